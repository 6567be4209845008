/*
 * Computes triangular bases of lattices spanned by integer rows, and the diagonal divisors of
 * integer matrices. The modular routines start from d times the identity and fold in one row at a
 * time, so the result describes the rows' lattice together with d Z^n and entries never outgrow d.
 * The big-integer routine lowers its modulus as the basis diagonal shrinks, then passes its basis
 * and the remaining rows to the word-sized routine. The routines without a modulus divide by the
 * smallest remaining entry until the remainders vanish, by rows for the echelon form and by rows
 * and columns for the divisors.
 */
#include "arith/hnf.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "bigint/ntheory.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace hnf {

namespace {

using i128 = __int128;

// Rows are compared with the target every STOP_STRIDE rows; the big-integer modulus shrinks
// every SHRINK_STRIDE rows.
constexpr std::size_t STOP_STRIDE = 8;
constexpr std::size_t SHRINK_STRIDE = 16;

// The 256-bit product of two 128-bit words as (high, low).
std::pair<u128, u128> mul_wide(u128 a, u128 b) {
    const u128 m64 = ~std::uint64_t{0};
    const u128 a0 = a & m64, a1 = a >> 64, b0 = b & m64, b1 = b >> 64;
    const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Each of the three terms is below 2^64, so mid cannot overflow; what it holds above bit 64 is
    // the carry added into hi.
    const u128 mid = (p00 >> 64) + (p01 & m64) + (p10 & m64);
    const u128 lo = (p00 & m64) | (mid << 64);
    const u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    return {hi, lo};
}

// (hi, lo) >> s for 0 < s < 128, truncated to the low word.
u128 shift_wide(u128 hi, u128 lo, std::uint32_t s) { return (lo >> s) | (hi << (128 - s)); }

// The words are taken lowest first, hence the walk down from the top. The sign is dropped, and a
// magnitude of 2^128 or more would lose its upper words.
u128 to_u128(const BigInt& x) {
    const auto [sign, words] = x.to_u64_digits();
    u128 r = 0;
    for (std::size_t i = words.size(); i-- > 0;) r = (r << 64) | words[i];
    return r;
}

// x mod d in [0, d) for a signed word x.
template <class W>
W floor_mod(std::int64_t x, W d) {
    if (x >= 0) return static_cast<W>(static_cast<std::uint64_t>(x)) % d;
    // Negating in unsigned arithmetic also covers the minimum int64 value, whose negative has no
    // signed form. For x = -7 and d = 5 the magnitude leaves 2, and 5 - 2 = 3 is returned.
    const W r = static_cast<W>(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(x)) % d;
    return r == 0 ? 0 : d - r;
}

template <class W>
W reduce_signed(i128 x, W d) {
    // The remainder takes the sign of x, so a negative one is lifted by d. The cast needs d below
    // 2^127, which both modulus constructors guarantee.
    const i128 r = x % static_cast<i128>(d);
    return static_cast<W>(r < 0 ? r + static_cast<i128>(d) : r);
}

// Adds the reduced row w to the Hermite basis H (row-major n x n), clearing w.
template <class W, class M>
void add_row(std::vector<W>& H, std::vector<W>& w, std::size_t n, const M& m) {
    const W d = m.d;
    for (std::size_t k = 0; k < n; ++k) {
        const W a = w[k];
        if (a == 0) continue;
        W* hk = &H[k * n];
        const W b = hk[k];
        w[k] = 0;
        if (a % b == 0) {
            // The diagonal entry already divides a, so row k stays as it is and only w changes.
            // With d = 12, b = 2 and a = 6, c is 9, and 6 + 9 * 2 = 24 vanishes mod 12.
            const W c = (d - a / b) % d;
            for (std::size_t j = k + 1; j < n; ++j) w[j] = m.add(w[j], m.mul(c, hk[j]));
            continue;
        }
        // b, a > 0: s b + t a = g > 0.
        const auto e = ntheory::xgcd(static_cast<i128>(b), static_cast<i128>(a));
        const W s = reduce_signed<W>(e.x, d), t = reduce_signed<W>(e.y, d);
        // For b = 6 and a = 4, g = 2, u = 3 and v = 2, so the new w at column k would be 3 * 4 - 2
        // * 6 = 0. Since s u + t v = 1 the step is invertible and preserves the span of the two
        // rows. While the diagonal is still d, u can equal d, hence the reduction before it is
        // multiplied.
        const W u = static_cast<W>(static_cast<i128>(b) / e.g);
        const W v = static_cast<W>(static_cast<i128>(a) / e.g);
        const W minus_v = (d - v % d) % d;
        const W u_red = u % d;
        for (std::size_t j = k + 1; j < n; ++j) {
            const W h = hk[j], x = w[j];
            hk[j] = m.add(m.mul(s, h), m.mul(t, x));
            w[j] = m.add(m.mul(u_red, x), m.mul(minus_v, h));
        }
        hk[k] = static_cast<W>(e.g);
    }
}

// Off-diagonal entries of the result are reduced mod d only, not by the diagonal entry of their
// column.
template <class W, class M>
std::vector<std::vector<u128>> hnf_words(std::span<const Row> rows, std::size_t n, const M& m, double target) {
    std::vector<W> H(n * n, 0);
    // The diagonal holds d itself rather than its residue 0: row i stands for d times the i-th
    // unit vector, and add_row needs a non-zero divisor there.
    for (std::size_t i = 0; i < n; ++i) H[i * n + i] = m.d;
    std::vector<W> w(n);
    for (std::size_t l = 0; l < rows.size(); ++l) {
        interrupt::poll();
        // The diagonal product is the index of the current lattice and can only fall as rows are
        // added. Once it is down to target the remaining rows are not read; a target of 0 turns
        // the test off.
        if (l % STOP_STRIDE == STOP_STRIDE - 1 && l >= n && target > 0) {
            double p = 1.0;
            for (std::size_t i = 0; i < n; ++i) p *= static_cast<double>(H[i * n + i]);
            if (target >= p) break;
        }
        qn::check(rows[l].size() >= n, "relation row shorter than the column count");
        for (std::size_t j = 0; j < n; ++j) w[j] = floor_mod<W>(rows[l][j], m.d);
        add_row(H, w, n, m);
    }
    std::vector<std::vector<u128>> out(n, std::vector<u128>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) out[i][j] = H[i * n + j];
    return out;
}

}  // namespace

// Barrett constants: with k the bit width of d, mu = floor(2^(2k) / d) is at most 2^(k+1), so for
// d below 2^62 it fits 64 bits.
ModD::ModD(std::uint64_t d_) : d(d_) {
    qn::check(d_ > 0 && d_ < (std::uint64_t{1} << 62), "assertion failed: d > 0 && d < 1 << 62");
    k = static_cast<std::uint32_t>(std::bit_width(d_));
    mu = static_cast<std::uint64_t>((u128{1} << (2 * k)) / d_);
}

// Needs a and b below d. The estimate q is never too large and at most 2 too small, so r starts
// below 3d, which fits 64 bits. For d = 7, k = 3 and mu = 9: 6 * 5 = 30 gives q = (7 * 9) >> 4 =
// 3, r = 9, and one subtraction leaves 2.
std::uint64_t ModD::mul(std::uint64_t a, std::uint64_t b) const {
    const u128 x = static_cast<u128>(a) * b;
    const u128 q = ((x >> (k - 1)) * mu) >> (k + 1);
    std::uint64_t r = static_cast<std::uint64_t>(x - q * d);
    while (r >= d) r -= d;
    return r;
}

ModD128::ModD128(u128 d_) : d(d_) {
    qn::check(d_ > 1 && d_ < (u128{1} << 126), "assertion failed: d > 1 && d < 1 << 126");
    k = static_cast<std::uint32_t>(std::bit_width(d_));
    // 2^(2k) can reach 2^252, so the division runs on big integers; the quotient is at most 2^127
    // and fits back into one word.
    mu = to_u128((BigInt(1) << (2 * k)) / BigInt(d_));
}

u128 ModD128::mul(u128 a, u128 b) const {
    const auto [xh, xl] = mul_wide(a, b);
    // x < 2^(2k), so x >> (k - 1) < 2^(k + 1) fits one 128-bit word.
    const u128 x1 = k == 1 ? xl : shift_wide(xh, xl, k - 1);
    const auto [ph, pl] = mul_wide(x1, mu);
    // The bound d < 2^126 keeps k + 1 at 127 or less, within the range shift_wide accepts, and q
    // itself below 2^128.
    const u128 q = shift_wide(ph, pl, k + 1);
    // The remainder is below 3d < 2^128, so the low words suffice.
    u128 r = xl - q * d;
    while (r >= d) r -= d;
    return r;
}

std::vector<std::vector<u128>> hnf_mod_until(std::span<const Row> rows, std::size_t n, const ModD& m,
                                             double target) {
    return hnf_words<std::uint64_t>(rows, n, m, target);
}

std::vector<std::vector<u128>> hnf_mod_until(std::span<const Row> rows, std::size_t n, const ModD128& m,
                                             double target) {
    return hnf_words<u128>(rows, n, m, target);
}

// Returns the basis together with the modulus in force at the end, which may be smaller than the d
// passed in.
BigHnf hnf_mod_big(std::span<const Row> rows, std::size_t n, BigInt d) {
    qn::check(d.is_positive(), "hermite modulus must be positive");
    std::vector<std::vector<BigInt>> H(n, std::vector<BigInt>(n));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = d;
    std::vector<BigInt> w(n);
    const BigInt word_limit = BigInt(1) << 62;
    for (std::size_t c = 0; c < rows.size(); ++c) {
        interrupt::poll();
        if (c % SHRINK_STRIDE == SHRINK_STRIDE - 1) {
            BigInt p(1);
            for (std::size_t i = 0; i < n; ++i) p *= H[i][i];
            // p is the index of the current lattice in Z^n, so p times any integer vector already
            // lies in it, and p can replace d without changing the lattice.
            if (p < d) {
                d = std::move(p);
                for (auto& row : H)
                    for (auto& e : row) e = e.mod_floor(d);
                // A diagonal entry equal to the new modulus was just reduced to 0 and must be
                // restored: the diagonal 1, 6, 1 gives d = 6 and turns the middle entry into 0.
                for (std::size_t i = 0; i < n; ++i)
                    if (H[i][i].is_zero()) H[i][i] = d;
                if (d < word_limit) {
                    // The basis itself goes first: its rows span L + d Z^n together with d I.
                    std::vector<std::vector<std::int64_t>> words(n, std::vector<std::int64_t>(n));
                    for (std::size_t i = 0; i < n; ++i)
                        for (std::size_t j = 0; j < n; ++j) words[i][j] = *H[i][j].to_i64();
                    std::vector<Row> rest;
                    rest.reserve(n + rows.size() - c);
                    for (const auto& r : words) rest.emplace_back(r);
                    for (std::size_t l = c; l < rows.size(); ++l) rest.push_back(rows[l]);
                    const ModD m(*d.to_u64());
                    // Target 0 makes the word routine take in every remaining row. Row c is among
                    // them, as it has not been folded in yet.
                    const auto h = hnf_mod_until(rest, n, m, 0.0);
                    BigHnf out{std::vector<std::vector<BigInt>>(n, std::vector<BigInt>(n)), d};
                    for (std::size_t i = 0; i < n; ++i)
                        for (std::size_t j = 0; j < n; ++j) out.h[i][j] = BigInt(h[i][j]);
                    return out;
                }
            }
        }
        qn::check(rows[c].size() >= n, "relation row shorter than the column count");
        for (std::size_t j = 0; j < n; ++j) w[j] = BigInt(rows[c][j]).mod_floor(d);
        for (std::size_t k = 0; k < n; ++k) {
            if (w[k].is_zero()) continue;
            const auto e = H[k][k].extended_gcd(w[k]);
            const BigInt u = H[k][k] / e.g, v = w[k] / e.g;
            for (std::size_t j = k; j < n; ++j) {
                // The next line still needs the old H[k][j], so the new value waits in h. At j = k
                // that line yields u w[k] - v H[k][k] = 0, which clears the entry.
                BigInt h = (e.x * H[k][j] + e.y * w[j]).mod_floor(d);
                w[j] = (u * w[j] - v * H[k][j]).mod_floor(d);
                H[k][j] = std::move(h);
            }
            H[k][k] = e.g;
        }
    }
    return {std::move(H), std::move(d)};
}

namespace {

// x - q y entry by entry from column `from` on (q != 0).
void sub_row(BigRow& x, const BigRow& y, const BigInt& q, std::size_t from) {
    for (std::size_t j = from; j < x.size(); ++j) submul(x[j], q, y[j]);
}

bool is_zero_row(const BigRow& r) {
    return std::all_of(r.begin(), r.end(), [](const BigInt& x) { return x.is_zero(); });
}

}  // namespace

// Returns the non-zero echelon rows, with positive pivots and the entries above each pivot reduced
// to 0 up to pivot - 1. Empty or all-zero input gives an empty result.
std::vector<BigRow> hnf(std::span<const BigRow> rows) {
    std::vector<BigRow> a;
    for (const BigRow& r : rows)
        if (!is_zero_row(r)) a.push_back(r);
    if (a.empty()) return a;
    const std::size_t cols = a[0].size();
    for (const BigRow& r : a) qn::check(r.size() == cols, "hnf: rows of different lengths");
    std::size_t P = 0;
    for (std::size_t c = 0; c < cols && P < a.size(); ++c) {
        for (;;) {
            interrupt::poll();
            // The smallest non-zero entry of the column from row P down, the earliest on ties.
            std::size_t best = a.size();
            for (std::size_t i = P; i < a.size(); ++i)
                if (!a[i][c].is_zero() && (best == a.size() || a[i][c].cmp_abs(a[best][c]) < 0)) best = i;
            if (best == a.size()) break;
            std::swap(a[P], a[best]);
            bool again = false;
            for (std::size_t k = P + 1; k < a.size(); ++k) {
                if (a[k][c].is_zero()) continue;
                // Each remainder is smaller in absolute value than the pivot, so a repeated pass
                // finds a smaller pivot and the loop ends. A column 6, 4 takes pivot 4 and leaves
                // 2, then takes pivot 2 and leaves 0.
                const BigInt q = a[k][c].div_mod_floor(a[P][c]).first;
                sub_row(a[k], a[P], q, c);
                again = again || !a[k][c].is_zero();
            }
            if (!again) break;
        }
        // The column is zero from row P down, so P stays put and the next column is tried for the
        // same row.
        if (a[P][c].is_zero()) continue;
        // The sign must be settled before the rows above are reduced, because floor remainders are
        // non-negative only for a positive pivot.
        if (a[P][c].is_negative())
            for (std::size_t j = c; j < cols; ++j) a[P][j] = -a[P][j];
        for (std::size_t l = 0; l < P; ++l) {
            const BigInt q = a[l][c].div_mod_floor(a[P][c]).first;
            if (!q.is_zero()) sub_row(a[l], a[P], q, c);
        }
        // Rows 0 to P hold pivots and are not zero, so erasing removes rows only below them and
        // leaves their indices valid.
        std::erase_if(a, is_zero_row);
        ++P;
    }
    a.resize(P);
    return a;
}

// Returns min(r, c) values in ascending order, each dividing the next, followed by one zero for
// each missing rank.
std::vector<BigInt> elementary_divisors(std::span<const BigRow> rows) {
    if (rows.empty()) return {};
    const std::size_t r = rows.size(), c = rows[0].size(), t = std::min(r, c);
    std::vector<BigRow> a(rows.begin(), rows.end());
    for (const BigRow& row : a) qn::check(row.size() >= c, "elementary_divisors: a row shorter than the first");
    std::vector<BigInt> nonzero;
    std::size_t zeros = 0;
    for (std::size_t k = 0; k < t; ++k) {
        for (;;) {
            interrupt::poll();
            // Pivot: the non-zero entry of least absolute value, the first one row by row.
            std::size_t pi = r, pj = c;
            for (std::size_t i = k; i < r; ++i)
                for (std::size_t j = k; j < c; ++j)
                    if (!a[i][j].is_zero() && (pi == r || a[i][j].cmp_abs(a[pi][pj]) < 0)) {
                        pi = i;
                        pj = j;
                    }
            if (pi == r) {
                ++zeros;
                break;
            }
            std::swap(a[k], a[pi]);
            for (auto& row : a) std::swap(row[k], row[pj]);
            const BigInt p = a[k][k];
            for (std::size_t i = k + 1; i < r; ++i) {
                const BigInt q = a[i][k].div_mod_floor(p).first;
                if (!q.is_zero()) sub_row(a[i], a[k], q, k);
            }
            for (std::size_t j = k + 1; j < c; ++j) {
                const BigInt q = a[k][j].div_mod_floor(p).first;
                if (q.is_zero()) continue;
                // Finished rows above k are already zero in these columns, so the column step can
                // start at row k.
                for (std::size_t i = k; i < r; ++i) submul(a[i][j], q, a[i][k]);
            }
            bool clean = true;
            for (std::size_t i = k + 1; i < r && clean; ++i) clean = a[i][k].is_zero();
            for (std::size_t j = k + 1; j < c && clean; ++j) clean = a[k][j].is_zero();
            // Some remainder is left in row or column k, smaller than the pivot, so the next
            // search picks a smaller pivot.
            if (!clean) continue;
            // Divisibility: fold the first row with an entry not divisible by the pivot into row k.
            bool divisible = true;
            for (std::size_t i = k + 1; i < r && divisible; ++i)
                for (std::size_t j = k + 1; j < c; ++j) {
                    if (a[i][j].mod_floor(p).is_zero()) continue;
                    // Column k is zero in row i, so the pivot survives, while row k gains an entry
                    // it does not divide. For the diagonal 2, 3 row k becomes 2, 3, the column
                    // step leaves 2, 1, and the divisors come out as 1 and 6 instead of 2 and 3.
                    for (std::size_t jj = k; jj < c; ++jj) a[k][jj] += a[i][jj];
                    divisible = false;
                    break;
                }
            if (!divisible) continue;
            nonzero.push_back(p.abs());
            break;
        }
    }
    std::sort(nonzero.begin(), nonzero.end());
    // The zeros are appended after the sort, which would otherwise put them first.
    nonzero.resize(nonzero.size() + zeros);
    return nonzero;
}

// Uses only the leading n columns of the n rows; entries beyond them are ignored.
std::vector<BigInt> smith(std::span<const std::vector<BigInt>> rows) {
    const std::size_t n = rows.size();
    std::vector<BigRow> block(n);
    for (std::size_t i = 0; i < n; ++i) {
        qn::check(rows[i].size() >= n, "smith row shorter than the row count");
        block[i].assign(rows[i].begin(), rows[i].begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Descending, without the ones, the zeros (ascending they come last) still last.
    std::vector<BigInt> d = elementary_divisors(block);
    const auto zero = std::find_if(d.begin(), d.end(), [](const BigInt& x) { return x.is_zero(); });
    std::vector<BigInt> out;
    // Walks back from the first zero, or from the end if there is none: 1, 2, 6, 0 becomes 6, 2,
    // 0.
    for (auto it = zero; it != d.begin();) {
        --it;
        if (!it->is_one()) out.push_back(*it);
    }
    out.insert(out.end(), zero, d.end());
    return out;
}

}  // namespace hnf
