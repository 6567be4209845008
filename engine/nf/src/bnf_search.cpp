#include <chrono>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "bnf_internal.hpp"
#include "classgroup/linalg.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "poly/modp.hpp"
#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "short_vectors.hpp"

namespace nf::bnf {

std::atomic<std::uint64_t> T_MUL{0}, T_LLL{0}, T_FAC{0}, N_CAND{0};

namespace {

std::uint64_t step(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

std::uint64_t nanos_since(std::chrono::steady_clock::time_point t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count());
}

constexpr std::size_t NORM_PRIMES = 8;
constexpr double PI = 3.141592653589793;
// The enumeration of short vectors stops after this many times the candidates asked for, or
// after trying this many times as many coordinate values.
constexpr std::size_t SHORT_VECTOR_LIMIT = 8;
constexpr std::size_t SHORT_VECTOR_STEPS = 256;

// n zeros of T, on the stack up to Inline of them (the usual degrees), else on the heap: the
// search makes these per candidate, where allocations would cost more than the arithmetic.
template <class T, std::size_t Inline>
class Scratch {
public:
    explicit Scratch(std::size_t n) : n_(n) {
        if (n <= Inline) {
            std::fill(small_.begin(), small_.begin() + static_cast<std::ptrdiff_t>(n), T{});
            p_ = small_.data();
        } else {
            big_.assign(n, T{});
            p_ = big_.data();
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() { return p_; }
    T& operator[](std::size_t i) { return p_[i]; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }

private:
    std::size_t n_;
    std::array<T, Inline> small_;
    std::vector<T> big_;
    T* p_;
};

double as_double(const BigInt& x) { return x.to_f64(); }
double as_double(std::int64_t x) { return static_cast<double>(x); }   // correctly rounded, as to_f64

std::uint64_t residue(const BigInt& x, const nmod::Modulus& md) { return x.mod_u64(md.n()); }
std::uint64_t residue(std::int64_t x, const nmod::Modulus& md) {
    if (x >= 0) return md.reduce(static_cast<std::uint64_t>(x));
    const std::uint64_t r = md.reduce(std::uint64_t{0} - static_cast<std::uint64_t>(x));
    return r == 0 ? 0 : md.n() - r;
}

std::uint64_t magnitude(std::int64_t x) { return x < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x); }

// The coordinates of w_i beta, row i after row i, exactly in 128 bits from the table in words
// when n max|beta| max|table| < 2^126; nothing otherwise.
// table_max: max(1, max |table entry|).
std::optional<std::vector<__int128>> basis_times(std::size_t n, const std::vector<std::int64_t>& table, std::uint64_t table_max,
                                                 const Elem& beta) {
    if (table.size() != n * n * n || beta.size() < n) return std::nullopt;
    std::vector<std::int64_t> b(n);
    std::uint64_t bmax = 1;
    const std::uint64_t tmax = table_max;
    for (std::size_t l = 0; l < n; ++l) {
        const auto w = beta[l].to_i64();
        if (!w || *w == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        b[l] = *w;
        bmax = std::max(bmax, magnitude(*w));
    }
    const int bits = (64 - __builtin_clzll(bmax)) + (64 - __builtin_clzll(tmax)) + (64 - __builtin_clzll(static_cast<std::uint64_t>(n)));
    if (bits > 126) return std::nullopt;
    // w_i beta = sum_l beta_l table(i, l).
    std::vector<__int128> out(n * n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t l = 0; l < n; ++l) {
            if (b[l] == 0) continue;
            const std::int64_t* t = &table[(i * n + l) * n];
            for (std::size_t k = 0; k < n; ++k) out[i * n + k] += static_cast<__int128>(b[l]) * t[k];
        }
    return out;
}

std::uint64_t residue(__int128 x, const nmod::Modulus& md) {
    const bool negative = x < 0;
    const std::uint64_t r = md.reduce_wide(negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(x)
                                                    : static_cast<unsigned __int128>(x));
    return negative && r != 0 ? md.n() - r : r;
}

}  // namespace

NormContext::NormContext(const Order& o, const Embeddings& e) {
    const std::size_t n = o.n();
    nmod::Primes ps(nmod::BOUND_62);
    for (std::size_t i = 0; i < NORM_PRIMES; ++i) primes.push_back(ps.next());
    table_words = o.table_words();
    for (const std::int64_t t : table_words) table_max = std::max(table_max, magnitude(t));
    for (const std::uint64_t p : primes) {
        std::vector<std::uint64_t> t(n * n * n);
        if (table_words.size() == t.size()) {
            const nmod::Modulus md(p);
            for (std::size_t e = 0; e < t.size(); ++e) t[e] = residue(table_words[e], md);
        } else {
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t j = 0; j < n; ++j)
                    for (std::size_t m = 0; m < n; ++m) t[(k * n + j) * n + m] = o.table(k, j)[m].mod_u64(p);
        }
        tables.push_back(std::move(t));
    }
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (const BigInt& c : o.table(k, j)) max_entry = std::max(max_entry, std::abs(c.to_f64()));
    first_inverse = nmod::Modulus(primes[1]).inv(primes[0] % primes[1]).value_or(0);
    crts.reserve(NORM_PRIMES);
    for (std::size_t i = 1; i <= NORM_PRIMES; ++i) {
        crts.emplace_back(std::span<const std::uint64_t>(primes.data(), i));
        products.push_back((i == 1 ? BigInt(1) : products.back()) * BigInt(primes[i - 1]));
    }
    for (const std::uint64_t p : primes) {
        std::vector<std::uint64_t> fp, bp(n * n);
        for (const BigInt& c : o.f()) fp.push_back(c.mod_u64(p));
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) bp[j * n + k] = o.basis()[j][k].mod_u64(p);
        const nmod::Modulus md(p);
        const std::uint64_t dn = md.pow(o.den().mod_u64(p), n);
        f_mod.push_back(std::move(fp));
        basis_mod.push_back(std::move(bp));
        den_inv.push_back(md.inv(dn).value_or(0));
    }
    const std::size_t places = e.r1 + e.r2;
    abs_values.assign(n * places, 0.0);
    for (std::size_t j = 0; j < n && j < e.basis_values.size(); ++j)
        for (std::size_t k = 0; k < places; ++k)
            abs_values[j * places + k] = std::hypot(e.basis_values[j][k].re, e.basis_values[j][k].im);
}

std::optional<BigInt> NormContext::norm(const Elem& x, const Embeddings& e, std::span<const CDouble> s) const {
    return norm_of(x, e, s);
}

std::optional<BigInt> NormContext::norm(std::span<const std::int64_t> x, const Embeddings& e,
                                        std::span<const CDouble> s) const {
    return norm_of(x, e, s);
}

template <class Coords>
std::optional<BigInt> NormContext::norm_of(const Coords& x, const Embeddings& e, std::span<const CDouble> s) const {
    const std::size_t n = x.size();
    // Every entry of the matrix of multiplication by x is at most n max|x| max|table|; its
    // determinant at most (sqrt(n) times that)^n (Hadamard), with a margin for rounding.
    const std::size_t nplaces = e.r1 + e.r2;
    std::vector<double> xd(n);
    double mx = 0, xsum = 0;
    for (std::size_t j = 0; j < n; ++j) {
        xd[j] = as_double(x[j]);
        mx = std::max(mx, std::abs(xd[j]));
        xsum += std::abs(xd[j]);
    }
    double log2_bound =
        static_cast<double>(n) * std::log2(std::sqrt(static_cast<double>(n)) * static_cast<double>(n) * mx * max_entry * 1.01) + 2;
    // prod_k t_k^(m_k) for t_k = sum_j |x_j| |sigma_k(w_j)| and m_k the place's multiplicity.
    double places = 1;
    const std::size_t rows = std::min(n, e.basis_values.size());
    // |N(x)| in [lo, hi] from the images s, when s is given and no image is near 0.
    bool interval = s.size() == nplaces && rows == n && n <= 64;
    double lo = 1, hi = 1;
    int sign = 1;
    constexpr double REL = 0x1p-44, ABS = 0x1p-70, ROUND = 0x1p-50;
    for (std::size_t k = 0; k < nplaces; ++k) {
        double t = 0;
        for (std::size_t j = 0; j < rows; ++j) t += std::abs(xd[j]) * abs_values[j * nplaces + k];
        places *= k < e.r1 ? t * 1.01 : (t * 1.01) * (t * 1.01);
        if (!interval) continue;
        // s_k is sum_j x_j sigma_k(w_j) in doubles from doubles: x_j rounded once, sigma_k(w_j)
        // within 2^-51 relatively and far below 2^-70 absolutely, n <= 64 products summed;
        // each part of s_k is then off by less than 2^-46 t + 2^-70 sum_j |x_j| (t is the sum
        // above, itself rounded by far less than 1%).
        const double a = k < e.r1 ? std::abs(s[k].re) : std::hypot(s[k].re, s[k].im);
        const double err = 2 * (REL * t + ABS * xsum) + ROUND * a;
        if (!(a > 2 * err) || !(a < 1e300)) {
            interval = false;
            continue;
        }
        if (k < e.r1) {
            if (s[k].re < 0) sign = -sign;
            lo *= a - err;
            hi *= a + err;
        } else {
            lo *= (a - err) * (a - err);
            hi *= (a + err) * (a + err);
        }
    }
    if (std::log2(places) + 2 < log2_bound) log2_bound = std::log2(places) + 2;
    std::size_t k = static_cast<std::size_t>(std::ceil(std::max(log2_bound, 1.0) / 61.0));
    if (!(log2_bound < 61.0 * NORM_PRIMES) || k > NORM_PRIMES) k = NORM_PRIMES + 1;
    // The roundings of the products (at most 2n of 2^-53 each) inside a factor 1 + 2^-40.
    constexpr double WIDEN = 0x1p-40;
    lo *= 1 - WIDEN;
    hi *= 1 + WIDEN;
    std::size_t k_interval = NORM_PRIMES + 1;
    if (interval && std::isfinite(hi) && lo > 0) {
        // The primes exceed 2^61: their product passes 4 (hi - lo) + 4, so one class modulo
        // it meets [lo, hi] at most once.
        const double width = std::log2((hi - lo) * (1 + WIDEN) + 1) + 2;
        k_interval = static_cast<std::size_t>(std::ceil(std::max(width, 1.0) / 61.0));
    }
    const std::size_t k_bound = k;
    const bool lift = k_interval < k_bound;
    if (lift) k = k_interval;
    if (k > NORM_PRIMES) return std::nullopt;
    std::array<std::uint64_t, NORM_PRIMES> residues;
    std::size_t count = 0;
    Scratch<std::uint64_t, 32> xs(2 * n);
    std::vector<std::uint64_t> a;
    std::uint64_t* const v = xs.data() + n;
    Scratch<unsigned __int128, 16> acc(n);
    std::vector<unsigned __int128> wide;
    // Products of residues below 2^62 are below 2^124: sixteen of them fit 128 bits.
    constexpr std::size_t LAZY_TERMS = 16;
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint64_t p = primes[i];
        const nmod::Modulus& md = crts[NORM_PRIMES - 1].moduli()[i];
        for (std::size_t j = 0; j < n; ++j) xs[j] = residue(x[j], md);
        if (den_inv[i] != 0) {
            // v = x den as a polynomial in theta: sum_j x_j (row j of the basis).
            std::fill(acc.begin(), acc.end(), 0);
            const std::uint64_t* bp = basis_mod[i].data();
            std::size_t terms = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (xs[j] == 0) continue;
                if (terms == LAZY_TERMS) {
                    for (std::size_t k = 0; k < n; ++k) acc[k] = md.reduce_wide(acc[k]);
                    terms = 1;
                }
                ++terms;
                for (std::size_t k = 0; k < n; ++k) acc[k] += static_cast<unsigned __int128>(xs[j]) * bp[j * n + k];
            }
            for (std::size_t k = 0; k < n; ++k) v[k] = md.reduce_wide(acc[k]);
            residues[count++] = md.mul(nmod_poly::resultant(f_mod[i], std::span<const std::uint64_t>(v, n), md), den_inv[i]);
        } else {
            // Row j: x w_j = sum_k x_k table(k, j), summed in 128 bits and reduced once.
            wide.assign(n * n, 0);
            a.resize(n * n);
            const auto& t = tables[i];
            std::size_t terms = 0;
            for (std::size_t kk = 0; kk < n; ++kk) {
                if (xs[kk] == 0) continue;
                if (terms == LAZY_TERMS) {
                    for (auto& v : wide) v = md.reduce_wide(v);
                    terms = 1;
                }
                ++terms;
                const std::uint64_t* row = &t[kk * n * n];
                for (std::size_t e = 0; e < n * n; ++e) wide[e] += static_cast<unsigned __int128>(xs[kk]) * row[e];
            }
            for (std::size_t e = 0; e < n * n; ++e) a[e] = md.reduce_wide(wide[e]);
            // Elimination without a division per pivot: row r becomes piv row r - a[r][c] row c,
            // which multiplies the determinant by piv; the product of those factors is divided
            // out once at the end.
            std::uint64_t det = 1, scale = 1;
            for (std::size_t c = 0; c < n && det != 0; ++c) {
                std::size_t piv = c;
                while (piv < n && a[piv * n + c] == 0) ++piv;
                if (piv == n) {
                    det = 0;
                    break;
                }
                if (piv != c) {
                    for (std::size_t m = 0; m < n; ++m) std::swap(a[piv * n + m], a[c * n + m]);
                    det = md.sub(0, det);
                }
                const std::uint64_t pv = a[c * n + c];
                det = md.mul(det, pv);
                for (std::size_t r = c + 1; r < n; ++r) {
                    const std::uint64_t f = a[r * n + c];
                    if (f == 0) continue;
                    const std::uint64_t nf = p - f;
                    scale = md.mul(scale, pv);
                    for (std::size_t m = c + 1; m < n; ++m)
                        a[r * n + m] = md.reduce_wide(static_cast<unsigned __int128>(pv) * a[r * n + m] +
                                                      static_cast<unsigned __int128>(nf) * a[c * n + m]);
                    a[r * n + c] = 0;
                }
            }
            if (det != 0) det = md.mul(det, *md.inv(scale));
            residues[count++] = det;
        }
        if (i + 1 < k || count == k_bound) continue;
        // |N(x)| = sign N(x) is the element of [lo, hi] congruent to sign r modulo M; should
        // it fall outside, the bound's count of primes is taken after all.
        if (k == 1 && hi < 0x1p120) {
            // In 128 bits: floor(lo) is an integer below 2^120, converted exactly.
            const std::uint64_t p = primes[0];
            std::uint64_t r = residues[0];
            if (sign < 0 && r != 0) r = p - r;
            const unsigned __int128 low = static_cast<unsigned __int128>(std::floor(lo));
            const std::uint64_t lm = md.reduce_wide(low);
            const unsigned __int128 N = low + (r >= lm ? r - lm : r + (p - lm));
            if (static_cast<double>(N) <= hi) return BigInt(N);
        } else if (k == 2 && hi < 0x1p120 && first_inverse != 0) {
            // The same in 128 bits, r by Garner's step: r = r_0 + p_0 t with
            // t = (r_1 - r_0) p_0^-1 modulo p_1, below p_0 p_1 < 2^124.
            const std::uint64_t p0 = primes[0];
            const nmod::Modulus& m1 = crts[NORM_PRIMES - 1].moduli()[1];
            const std::uint64_t t = m1.mul(m1.sub(residues[1], m1.reduce(residues[0])), first_inverse);
            const unsigned __int128 M = static_cast<unsigned __int128>(p0) * m1.n();
            unsigned __int128 r = residues[0] + static_cast<unsigned __int128>(p0) * t;
            if (sign < 0 && r != 0) r = M - r;
            const unsigned __int128 low = static_cast<unsigned __int128>(std::floor(lo));
            const unsigned __int128 lm = low % M;
            const unsigned __int128 N = low + (r >= lm ? r - lm : r + (M - lm));
            if (static_cast<double>(N) <= hi) return BigInt(N);
        } else {
            BigInt r = crts[k - 1].reconstruct(std::span<const std::uint64_t>(residues.data(), count));
            if (sign < 0) r = -r;
            const BigInt low = BigInt::from_f64(std::floor(lo));
            BigInt N = low + (r - low).mod_floor(products[k - 1]);
            if (N.to_f64() <= hi) return N;
        }
        if (k_bound > NORM_PRIMES) return std::nullopt;
        k = k_bound;
    }
    return crts[k - 1].reconstruct(std::span<const std::uint64_t>(residues.data(), count)).abs();
}

std::vector<std::vector<std::uint64_t>> beta_tables(const Order& o, const std::vector<PrimeIdeal>& fb, const NormContext& norms) {
    const std::size_t n = o.n();
    std::vector<std::vector<std::uint64_t>> out;
    out.reserve(fb.size());
    for (const PrimeIdeal& P : fb) {
        interrupt::poll();
        std::vector<std::uint64_t> t(n * n);
        if (const auto exact = basis_times(n, norms.table_words, norms.table_max, P.beta)) {
            const nmod::Modulus md(P.p);
            for (std::size_t e = 0; e < n * n; ++e) t[e] = residue((*exact)[e], md);
            out.push_back(std::move(t));
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            Elem w(n, BigInt(0));
            w[i] = BigInt(1);
            const Elem wb = o.mul(w, P.beta);
            for (std::size_t k = 0; k < n; ++k) t[i * n + k] = wb[k].mod_u64(P.p);
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::uint32_t column_valuation(const Field& field, std::size_t col, const Elem& x, std::span<const std::int64_t> xw) {
    const PrimeIdeal& P = field.fb[col];
    const std::vector<std::uint64_t>& t = field.beta_mod_p[col];
    const std::size_t n = field.order.n();
    // p < 2^32: each product is below 2^64 and a sum of n of them fits 128 bits.
    const nmod::Modulus md(P.p);
    Scratch<unsigned __int128, 16> acc(n);
    // x in words when the caller has them.
    const bool in_words = xw.size() == n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t xi = in_words ? residue(xw[i], md) : x[i].mod_u64(P.p);
        if (xi == 0) continue;
        for (std::size_t k = 0; k < n; ++k) acc[k] += static_cast<unsigned __int128>(xi * t[i * n + k]);
    }
    for (const unsigned __int128 a : acc)
        if (md.reduce_wide(a) != 0) return 0;
    // v_P(x) is the number of times x can be replaced by x beta / p and stay integral; x beta
    // is the product with the rows w_i beta.
    std::vector<BigInt>& M = field.beta_exact[col];
    if (M.empty()) {
        M.reserve(n * n);
        if (const auto exact = basis_times(n, field.norms.table_words, field.norms.table_max, P.beta))
            for (const __int128 c : *exact) M.emplace_back(c);
    }
    if (M.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            Elem w(n, BigInt(0));
            w[i] = BigInt(1);
            for (BigInt& c : field.order.mul(w, P.beta)) M.push_back(std::move(c));
        }
    }
    const unsigned long p = static_cast<unsigned long>(P.p);
    std::uint32_t k = 0;
    Elem y;   // x after k divisions, when the words do not hold it
    // In words while the coordinates and the rows fit: |z_j| <= n max|y| max|M| < 2^126.
    std::vector<std::int64_t>& Mw = field.beta_words[col];
    if (Mw.empty()) {
        for (const BigInt& c : M) {
            const auto v = c.to_i64();
            if (!v || *v == std::numeric_limits<std::int64_t>::min()) {
                Mw.assign(1, 0);   // marks "does not fit"
                break;
            }
            Mw.push_back(*v);
        }
    }
    if (Mw.size() == n * n) {
        Scratch<std::int64_t, 16> yw(n);
        bool words = true;
        for (std::size_t i = 0; i < n && words; ++i) {
            const auto v = in_words ? std::optional<std::int64_t>(xw[i]) : x[i].to_i64();
            words = v && *v != std::numeric_limits<std::int64_t>::min();
            if (words) yw[i] = *v;
        }
        // The bits of the largest row entry and of n, once per column.
        if (field.beta_bits.size() != field.fb.size()) field.beta_bits.assign(field.fb.size(), -1);
        int& mbits = field.beta_bits[col];
        if (mbits < 0) {
            std::uint64_t mmax = 1;
            for (const std::int64_t c : Mw) mmax = std::max<std::uint64_t>(mmax, static_cast<std::uint64_t>(c < 0 ? -c : c));
            mbits = 64 - __builtin_clzll(mmax) + (64 - __builtin_clzll(static_cast<std::uint64_t>(n)));
        }
        Scratch<__int128, 16> zw(n);
        while (words) {
            interrupt::poll();
            std::uint64_t ymax = 1;
            for (const std::int64_t c : yw) ymax = std::max<std::uint64_t>(ymax, static_cast<std::uint64_t>(c < 0 ? -c : c));
            if (64 - __builtin_clzll(ymax) + mbits > 126) break;
            std::fill(zw.begin(), zw.end(), 0);
            for (std::size_t i = 0; i < n; ++i) {
                if (yw[i] == 0) continue;
                for (std::size_t j = 0; j < n; ++j) zw[j] += static_cast<__int128>(yw[i]) * Mw[i * n + j];
            }
            for (std::size_t j = 0; j < n; ++j) {
                // In one word where the entry fits one (the same quotient and remainder).
                if (zw[j] >= std::numeric_limits<std::int64_t>::min() && zw[j] <= std::numeric_limits<std::int64_t>::max()) {
                    const auto z = static_cast<std::int64_t>(zw[j]);
                    const auto q = static_cast<std::int64_t>(p);
                    if (z % q != 0) return k;
                    zw[j] = z / q;
                    continue;
                }
                if (zw[j] % static_cast<__int128>(p) != 0) return k;
                zw[j] /= static_cast<__int128>(p);
            }
            ++k;
            for (std::size_t j = 0; j < n && words; ++j) {
                words = zw[j] > std::numeric_limits<std::int64_t>::min() && zw[j] <= std::numeric_limits<std::int64_t>::max();
                if (words) yw[j] = static_cast<std::int64_t>(zw[j]);
            }
            if (!words)
                for (std::size_t j = 0; j < n; ++j) y.emplace_back(zw[j]);
        }
        if (words)
            for (std::size_t j = 0; j < n; ++j) y.emplace_back(yw[j]);
    }
    if (y.empty()) y = x;
    Elem z(n);
    for (;; ++k) {
        interrupt::poll();
        for (BigInt& c : z) c = BigInt(0);
        for (std::size_t i = 0; i < n; ++i) {
            if (y[i].is_zero()) continue;
            for (std::size_t j = 0; j < n; ++j)
                if (!M[i * n + j].is_zero()) addmul(z[j], y[i], M[i * n + j]);
        }
        for (BigInt& c : z) {
            if (!mpz_divisible_ui_p(c.raw(), p)) return k;
            mpz_divexact_ui(c.raw(), c.raw(), p);
        }
        std::swap(y, z);
    }
}

namespace {

// Up to this many primes in the factor base, smoothness is tested by trial division.
constexpr std::size_t TRIAL_PRIMES = 32;

// The low 128 bits of a non-negative x.
unsigned __int128 low_words(const BigInt& x) {
    return (static_cast<unsigned __int128>(mpz_getlimbn(x.raw(), 1)) << 64) | mpz_getlimbn(x.raw(), 0);
}

std::uint64_t remainder(unsigned __int128 x, std::uint64_t p) {
    if ((x >> 64) == 0) return static_cast<std::uint64_t>(x) % p;
    return static_cast<std::uint64_t>(x % p);
}

}  // namespace

namespace {

// Steps d to k of the relation search for one candidate x of an ideal of log-norm log_norm:
// the norm estimate, the exact norm, smoothness, valuations and the row. When xw is not empty
// it holds x in words, and x is made from it only where the big integers are needed.
void consider(const Field& field, double log_norm, Elem& x, std::span<const std::int64_t> xw, std::set<Row>& seen,
              std::vector<Row>& rels, std::vector<Elem>& elems) {
    const Order& o = field.order;
    const std::size_t n = o.n();
    const std::size_t r1 = field.emb.r1;
    const bool in_words = !xw.empty();
    const auto materialise = [&] {
        if (x.empty()) x.assign(xw.begin(), xw.end());
    };
    const std::vector<CDouble> s = in_words ? field.emb.sigma(xw) : field.emb.sigma(x);
    double E = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double a2 = s[k].re * s[k].re + s[k].im * s[k].im;
        E += k < r1 ? std::log(std::max(std::sqrt(a2), 1e-300)) : std::log(std::max(a2, 1e-300));
    }
    if (E - log_norm > 5 * field.log_bound) return;
    const auto t0 = std::chrono::steady_clock::now();
    BigInt N;
    if (auto fast = in_words ? field.norms.norm(xw, field.emb, s) : field.norms.norm(x, field.emb, s)) {
        N = std::move(*fast);
    } else {
        materialise();
        std::vector<std::vector<BigInt>> M;
        M.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            Elem w(n, BigInt(0));
            w[j] = BigInt(1);
            M.push_back(o.mul(x, w));
        }
        N = classgroup::linalg::det(M).abs();
    }
    const auto done = [&] {
        T_FAC += nanos_since(t0);
        ++N_CAND;
    };
    if (N.is_one() || N.is_zero()) {
        done();
        return;
    }
    // Smooth when N has no prime factor outside the factor base; g is the product of the
    // primes of the base that divide N. In two words while N fits them (g divides N); by
    // trial division when N is a word and the base has few primes, else by gcds with their
    // product.
    const bool words = N.bits() <= 128;
    BigInt g;
    unsigned __int128 g_w = 0;
    if (N.bits() <= 64 && field.by_prime.size() <= TRIAL_PRIMES) {
        std::uint64_t rest_w = *N.to_u64();
        g_w = 1;
        for (const auto& [p, columns] : field.by_prime) {
            if (rest_w % p != 0) continue;
            g_w *= p;
            do rest_w /= p;
            while (rest_w % p == 0);
        }
        if (rest_w != 1) {
            done();
            return;
        }
    } else {
        g = field.prime_product.gcd(N);
        BigInt rest = N;
        for (BigInt h = rest.gcd(g); !h.is_one(); h = rest.gcd(g)) rest /= h;
        if (!rest.is_one()) {
            done();
            return;
        }
        if (words) g_w = low_words(g);
    }
    materialise();
    Row row;
    bool ok = true;
    BigInt left;
    if (!words) left = N;
    unsigned __int128 left_w = words ? low_words(N) : 0;
    for (const auto& [p, columns] : field.by_prime) {
        std::uint64_t vp = 0;
        if (words) {
            if (g_w == 1) break;
            if (remainder(g_w, p) != 0) continue;
            g_w /= p;   // g is square-free
            while (remainder(left_w, p) == 0) {
                left_w /= p;
                ++vp;
            }
        } else {
            if (g.is_one()) break;
            if (g.mod_u64(p) != 0) continue;
            const BigInt bp(p);
            g /= bp;   // g is square-free
            while (left.mod_u64(p) == 0) {
                left /= bp;
                ++vp;
            }
        }
        std::uint64_t S = 0;
        for (std::size_t ci = 0; ci < columns.size(); ++ci) {
            const std::size_t col = columns[ci];
            const PrimeIdeal& P = field.fb[col];
            std::uint64_t e;
            if (ci + 1 == columns.size() && S + P.f == vp) e = 1;
            else e = column_valuation(field, col, x, xw);
            if (e != 0) {
                row.emplace_back(col, static_cast<std::int64_t>(e));
                S += P.f * e;
            }
        }
        if (S != vp) {
            ok = false;
            break;
        }
    }
    if (ok && !(words ? left_w == 1 : left.is_one())) ok = false;
    if (ok) {
        std::sort(row.begin(), row.end());
        for (const auto& [col, e] : row) ok = ok && col < field.n_fb;
        if (ok && !row.empty() && seen.insert(row).second) {
            rels.push_back(row);
            elems.push_back(x);
        }
    }
    done();
}

// ln N(I) from the diagonal of the Hermite basis of I.
double log_norm_of(const std::vector<Elem>& basis, std::size_t n) {
    double log_norm = 0;
    for (std::size_t i = 0; i < basis.size() && i < n; ++i) log_norm += std::log(std::max(std::abs(basis[i][i].to_f64()), 1.0));
    return log_norm;
}

}  // namespace

void relations_weighted(const Field& field, const std::vector<Elem>& basis, std::size_t count,
                        const std::vector<double>& weights, std::set<Row>& seen, std::vector<Row>& rels,
                        std::vector<Elem>& elems, std::uint64_t& state) {
    const Order& o = field.order;
    const std::size_t n = o.n();
    const double log_norm = log_norm_of(basis, n);
    auto t0 = std::chrono::steady_clock::now();
    // The reduction in words where it runs in words (the rows then stay words).
    std::vector<Elem> v;
    auto reduced_words = embed::lll_weighted_words(basis, field.emb, weights);
    if (!reduced_words) v = embed::lll_weighted(basis, field.emb, weights);
    T_LLL += nanos_since(t0);
    const std::size_t r = reduced_words ? reduced_words->size() : v.size();
    // The reduced basis in words when every combination below (coefficients in -2..2) fits
    // one: |x_j| <= 2 r max |v_kj| < 2^62.
    std::vector<std::int64_t> vw;
    {
        bool words = true;
        if (reduced_words) {
            const std::uint64_t limit = (std::uint64_t{1} << 62) / static_cast<std::uint64_t>(2 * r + 1);
            for (std::size_t k = 0; k < r && words; ++k)
                for (std::size_t j = 0; j < n && words; ++j) {
                    words = j < (*reduced_words)[k].size() && magnitude((*reduced_words)[k][j]) < limit;
                    if (words) vw.push_back((*reduced_words)[k][j]);
                }
        } else {
            const BigInt limit = BigInt(std::int64_t{1} << 62) / BigInt(static_cast<std::int64_t>(2 * r + 1));
            for (std::size_t k = 0; k < r && words; ++k)
                for (std::size_t j = 0; j < n && words; ++j) {
                    words = j < v[k].size() && v[k][j].abs() < limit;
                    if (words) vw.push_back(*v[k][j].to_i64());
                }
        }
        if (!words) vw.clear();
        // The big-integer rows, where the combinations need them.
        if (!words && reduced_words) {
            v.resize(r);
            for (std::size_t k = 0; k < r; ++k) v[k].assign((*reduced_words)[k].begin(), (*reduced_words)[k].end());
        }
    }
    std::vector<std::int64_t> xw(n);
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        std::vector<std::int64_t> c(r, 0);
        if (i < r) {
            c[i] = 1;
        } else {
            for (auto& ck : c) ck = static_cast<std::int64_t>(step(state) % 5) - 2;
        }
        bool nonzero = false;
        for (const auto ck : c) nonzero = nonzero || ck != 0;
        if (!nonzero) continue;
        Elem x;
        if (!vw.empty()) {
            std::fill(xw.begin(), xw.end(), 0);
            for (std::size_t k = 0; k < r; ++k)
                if (c[k] != 0)
                    for (std::size_t j = 0; j < n; ++j) xw[j] += c[k] * vw[k * n + j];
        } else {
            x.assign(n, BigInt(0));
            for (std::size_t k = 0; k < r; ++k)
                if (c[k] != 0)
                    for (std::size_t j = 0; j < n; ++j) x[j] += BigInt(c[k]) * v[k][j];
        }
        consider(field, log_norm, x, vw.empty() ? std::span<const std::int64_t>() : std::span<const std::int64_t>(xw), seen,
                 rels, elems);
    }
}

void relations_short(const Field& field, const std::vector<Elem>& basis, std::size_t count, const std::vector<double>& weights,
                     std::set<Row>& seen, std::vector<Row>& rels, std::vector<Elem>& elems) {
    const std::size_t n = field.order.n();
    const double log_norm = log_norm_of(basis, n);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::vector<std::int64_t>> rw;   // the reduced rows in words, when they are words
    std::vector<Elem> v;                         // the same as big integers, made when needed
    if (auto w = embed::lll_weighted_words(basis, field.emb, weights)) {
        rw = std::move(*w);
    } else {
        v = embed::lll_weighted(basis, field.emb, weights);
        bool words = true;
        for (const Elem& row : v)
            for (const BigInt& c : row) words = words && c.to_i64().has_value();
        if (words)
            for (const Elem& row : v) {
                rw.emplace_back();
                for (const BigInt& c : row) rw.back().push_back(*c.to_i64());
            }
    }
    const std::size_t r = rw.empty() ? v.size() : rw.size();
    // The shortest vectors under the weighted form: a bound that the Gaussian heuristic expects
    // to hold about `count` pairs +-x, at least the first reduced vector.
    lattice::Matrix q = rw.empty() ? embed::weighted_gram(v, field.emb, weights) : embed::weighted_gram(rw, field.emb, weights);
    lattice::cholesky_form(q);
    // A form that the doubles do not see as definite (under extreme weights the images of the
    // rows fall onto fewer dimensions) gives the reduced rows alone.
    bool definite = r > 0;
    double log_det = 0;
    for (std::size_t i = 0; i < r; ++i) {
        definite = definite && q[i][i] > 0 && std::isfinite(q[i][i]) && q[i][i] >= q[0][0] * 0x1p-60;
        log_det += std::log(q[i][i]);
    }
    const double half = static_cast<double>(r) / 2;
    const double log_ball = half * std::log(PI) - std::lgamma(half + 1);
    const double c = std::max(std::exp((std::log(2.0 * static_cast<double>(count)) + log_det / 2 - log_ball) / half),
                              q[0][0] * (1 + 1e-9));
    T_LLL += nanos_since(t0);
    std::vector<std::vector<std::int64_t>> found;
    if (definite && std::isfinite(c)) {
        found = lattice::short_vectors(q, c, SHORT_VECTOR_LIMIT * count, SHORT_VECTOR_STEPS * count);
    } else {
        for (std::size_t i = 0; i < r; ++i) {
            found.emplace_back(r, 0);
            found.back()[i] = 1;
        }
    }
    // One of each pair +-x (the last non-zero coordinate positive), the shortest first.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& x = found[i];
        std::size_t last = r;
        while (last > 0 && x[last - 1] == 0) --last;
        if (last == 0 || x[last - 1] < 0) continue;
        double Q = 0;
        for (std::size_t a = 0; a < r; ++a) {
            double t = static_cast<double>(x[a]);
            for (std::size_t b = a + 1; b < r; ++b) t += q[a][b] * static_cast<double>(x[b]);
            Q += q[a][a] * t * t;
        }
        order.emplace_back(Q, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (order.size() > count) order.resize(count);
    // 1 in words, to recognise rational integers: their rows are sums of the rows of rational
    // primes that the first round took, and a lattice of norm near sqrt|d| in a quadratic
    // field has its own norm among its shortest elements.
    const Elem& one = field.one;
    std::size_t lead = 0;
    while (lead < n && one[lead].is_zero()) ++lead;
    std::vector<std::int64_t> one_w;
    for (const BigInt& u : one)
        if (const auto w = u.to_i64(); w && one_w.size() < n) one_w.push_back(*w);
    const auto rational_w = [&](std::span<const std::int64_t> x) {
        for (std::size_t j = 0; j < n; ++j)
            if (static_cast<__int128>(x[j]) * one_w[lead] != static_cast<__int128>(x[lead]) * one_w[j]) return false;
        return true;
    };
    const auto rational = [&](const Elem& x) {
        for (std::size_t j = 0; j < n; ++j)
            if (x[j] * one[lead] != x[lead] * one[j]) return false;
        return true;
    };
    std::vector<std::int64_t> xw(n);
    for (const auto& [Q, i] : order) {
        interrupt::poll();
        const auto& c = found[i];
        // In words when every coordinate stays below 2^62.
        bool words = !rw.empty();
        for (std::size_t j = 0; j < n && words; ++j) {
            __int128 t = 0;
            for (std::size_t k = 0; k < r; ++k) t += static_cast<__int128>(c[k]) * rw[k][j];
            words = t > -(static_cast<__int128>(1) << 62) && t < (static_cast<__int128>(1) << 62);
            if (words) xw[j] = static_cast<std::int64_t>(t);
        }
        Elem x;
        if (!words) {
            if (v.empty())
                for (const auto& row : rw) v.emplace_back(row.begin(), row.end());
            x.assign(n, BigInt(0));
            for (std::size_t k = 0; k < r; ++k)
                if (c[k] != 0)
                    for (std::size_t j = 0; j < n; ++j) addmul(x[j], BigInt(c[k]), v[k][j]);
        }
        if (words ? one_w.size() == n && rational_w(xw) : rational(x)) continue;
        consider(field, log_norm, x, words ? std::span<const std::int64_t>(xw) : std::span<const std::int64_t>(), seen, rels,
                 elems);
    }
}

namespace {

// (g, s, t) with g = s a + t b >= 0 for words below 2^31.
std::tuple<std::int64_t, std::int64_t, std::int64_t> xgcd(std::int64_t a, std::int64_t b) {
    std::int64_t r0 = a, r1 = b, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        r0 -= q * r1;
        std::swap(r0, r1);
        s0 -= q * s1;
        std::swap(s0, s1);
        t0 -= q * t1;
        std::swap(t0, t1);
    }
    if (r0 < 0) return {-r0, -s0, -t0};
    return {r0, s0, t0};
}

// The Hermite rows modulo D of the products, for a norm D below 2^31: the same insertion as
// below in word arithmetic. The products a_i b_j for one i span a_i B, an O-module since B is
// one, so the rows a_0 .. a_i give (a_0, .., a_i) B; once the lattice spanned so far has
// determinant D = N(A) N(B) it is AB, and the remaining rows add nothing to its Hermite form.
zlin::ZMatrix ideal_mul_word(const Order& o, const NormContext& c, const zlin::ZMatrix& a, const zlin::ZMatrix& b,
                             std::uint64_t D) {
    const std::size_t n = o.n();
    if (D == 1) {
        zlin::ZMatrix one(n, zlin::ZRow(n, BigInt(0)));
        for (std::size_t i = 0; i < n; ++i) one[i][i] = BigInt(1);
        return one;
    }
    const nmod::Modulus md(D);
    const std::int64_t d = static_cast<std::int64_t>(D);
    // x mod D in [0, D) for |x| < 2^63.
    const auto mod = [&](std::int64_t x) {
        if (x >= 0) return static_cast<std::int64_t>(md.reduce(static_cast<std::uint64_t>(x)));
        const std::uint64_t r = md.reduce(static_cast<std::uint64_t>(-x));
        return r == 0 ? std::int64_t{0} : static_cast<std::int64_t>(D - r);
    };
    std::vector<std::uint64_t> table(n * n * n);
    if (c.table_words.size() == table.size()) {
        for (std::size_t e = 0; e < table.size(); ++e) {
            const std::int64_t t = c.table_words[e];
            table[e] = t == std::numeric_limits<std::int64_t>::min() ? BigInt(t).mod_u64(D)
                                                                      : static_cast<std::uint64_t>(mod(t));
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < n; ++k)
                    table[(i * n + j) * n + k] = o.table(i, j)[k].mod_u64(D);
    }
    std::vector<std::uint64_t> A(n * n), B(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            A[i * n + k] = a[i][k].mod_u64(D);
            B[i * n + k] = b[i][k].mod_u64(D);
        }
    std::vector<std::vector<std::int64_t>> H(n, std::vector<std::int64_t>(n, 0));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = d;
    // Residues below 2^31: products below 2^62, and sums of up to 2^66 of them fit 128 bits.
    std::vector<unsigned __int128> acc(n * n);
    std::vector<std::uint64_t> M(n * n);
    std::vector<std::int64_t> v(n), h(n);
    for (std::size_t i = 0; i < n; ++i) {
        // M = the matrix of multiplication by a_i: row l = a_i w_l = sum_k a_ik table(k, l).
        std::fill(acc.begin(), acc.end(), 0);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t x = A[i * n + k];
            if (x == 0) continue;
            const std::uint64_t* t = &table[k * n * n];
            for (std::size_t e = 0; e < n * n; ++e) acc[e] += static_cast<unsigned __int128>(x * t[e]);
        }
        for (std::size_t e = 0; e < n * n; ++e) M[e] = md.reduce_wide(acc[e]);
        for (std::size_t j = 0; j < n; ++j) {
            // v = a_i b_j = sum_l b_jl (row l of M).
            std::fill(acc.begin(), acc.end(), 0);
            for (std::size_t l = 0; l < n; ++l) {
                const std::uint64_t x = B[j * n + l];
                if (x == 0) continue;
                const std::uint64_t* row = &M[l * n];
                for (std::size_t m = 0; m < n; ++m) acc[m] += static_cast<unsigned __int128>(x * row[m]);
            }
            for (std::size_t m = 0; m < n; ++m) v[m] = static_cast<std::int64_t>(md.reduce_wide(acc[m]));
            for (std::size_t p = 0; p < n; ++p) {
                if (v[p] == 0) continue;
                if (H[p][p] == 1) {
                    // g = 1 = 1 h_pp + 0 v_p: row p stays, v loses v_p times it.
                    const std::int64_t vp = v[p];
                    for (std::size_t q = p; q < n; ++q) v[q] = mod(v[q] - vp * H[p][q]);
                    continue;
                }
                const auto [g, s, t] = xgcd(H[p][p], v[p]);
                h = H[p];
                const std::int64_t hp = h[p] / g, vp = v[p] / g;
                // Entries lie in [0, d) with d < 2^31 and |s|, |t| <= d: each sum of two
                // products stays below 2^63 in magnitude.
                for (std::size_t q = p; q < n; ++q) {
                    H[p][q] = mod(s * h[q] + t * v[q]);
                    v[q] = mod(hp * v[q] - vp * h[q]);
                }
                H[p][p] = g;
            }
        }
        // L = rows(H) + D Z^n lies in AB, so det AB = D divides det L, which divides the
        // determinant prod_p H_pp of the triangular rows: once that is D, L is AB.
        std::int64_t det = 1;
        for (std::size_t p = 0; p < n && det <= d; ++p) det *= H[p][p];
        if (det == d) break;
    }
    // H is upper triangular and L = rows(H) + D Z^n with D = det L. The Hermite rows follow
    // from the diagonal down with a shrinking modulus R (Cohen, A Course in Computational
    // Algebraic Number Theory, Algorithm 2.4.8): with g = u h_pp + v R, row p is u H_p modulo
    // R with g at the diagonal, and R becomes R / g, the determinant of what is left.
    std::vector<std::vector<std::int64_t>> W(n, std::vector<std::int64_t>(n, 0));
    std::int64_t R = d;
    for (std::size_t p = 0; p < n; ++p) {
        const auto [g, u, w] = xgcd(H[p][p], R);
        for (std::size_t q = p + 1; q < n; ++q) {
            const std::int64_t x = (u * H[p][q]) % R;
            W[p][q] = x < 0 ? x + R : x;
        }
        W[p][p] = g;
        R /= g;
    }
    // Entries above each diagonal entry reduced into [0, diagonal), column after column; the
    // entries to the right stay reduced modulo D (D e_k lies in L), so every product of a
    // quotient and an entry stays below 2^62.
    for (std::size_t j = 1; j < n; ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const std::int64_t q = W[i][j] / W[j][j];
            if (q == 0) continue;
            W[i][j] -= q * W[j][j];
            for (std::size_t k = j + 1; k < n; ++k) W[i][k] = mod(W[i][k] - q * W[j][k]);
        }
    zlin::ZMatrix out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].reserve(n);
        for (const auto x : W[i]) out[i].emplace_back(x);
    }
    return out;
}

}  // namespace

zlin::ZMatrix ideal_mul(const Field& field, const zlin::ZMatrix& a, const zlin::ZMatrix& b) {
    const auto t0 = std::chrono::steady_clock::now();
    const Order& o = field.order;
    const std::size_t n = o.n();
    BigInt D(1);
    for (std::size_t i = 0; i < n; ++i) D *= a[i][i] * b[i][i];
    D = D.abs();
    if (D.bits() <= 31) {
        zlin::ZMatrix out = ideal_mul_word(o, field.norms, a, b, *D.to_u64());
        T_MUL += nanos_since(t0);
        return out;
    }
    zlin::ZMatrix H(n, zlin::ZRow(n, BigInt(0)));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = D;
    const auto insert = [&](Elem v) {
        for (auto& x : v) x = x.mod_floor(D);
        for (std::size_t p = 0; p < n; ++p) {
            if (v[p].is_zero()) continue;
            const auto [g, s, t] = H[p][p].extended_gcd(v[p]);
            const zlin::ZRow h = H[p];
            const BigInt hp = h[p] / g, vp = v[p] / g;
            for (std::size_t i = p; i < n; ++i) {
                H[p][i] = (s * h[i] + t * v[i]).mod_floor(D);
                v[i] = (hp * v[i] - vp * h[i]).mod_floor(D);
            }
            H[p][p] = g;
        }
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) insert(o.mul(a[i], b[j]));
    for (std::size_t i = 0; i < n; ++i) {
        zlin::ZRow e(n, BigInt(0));
        e[i] = D;
        H.push_back(std::move(e));
    }
    zlin::ZMatrix out = zlin::hnf(H);
    T_MUL += nanos_since(t0);
    return out;
}

Splitting splitting(const Order& o, const BigInt& d, const BigInt& index, std::uint64_t bound) {
    Splitting out;
    const BigInt disc_f = d * index * index;
    poly::UniPolyModP fp;
    std::vector<std::uint64_t> degrees;
    // The coefficients of f in words when they all fit, reduced by word division.
    std::vector<std::int64_t> words;
    for (const BigInt& c : o.f()) {
        const auto w = c.to_i64();
        if (!w) break;
        words.push_back(*w);
    }
    if (words.size() != o.f().size()) words.clear();
    const std::vector<std::uint64_t> primes = ntheory::primes_up_to(bound);
    out.reserve(primes.size());
    for (const std::uint64_t p : primes) {
        interrupt::poll_every(p, 255);
        classgroup::certify::PrimeSplit s{p, {}};
        if (const std::uint64_t disc_p = disc_f.mod_u64(p); disc_p != 0) {
            // f is square-free modulo p: its splitting type gives the residue degrees, in the
            // order of the full factorisation (by degree). At an odd p the symbol (disc f / p)
            // fixes the parity of the number of factors.
            fp.clear();
            const auto q = static_cast<std::int64_t>(p);
            for (const std::int64_t c : words) fp.push_back(static_cast<std::uint64_t>(c % q < 0 ? c % q + q : c % q));
            if (words.empty())
                for (const BigInt& c : o.f()) fp.push_back(c.mod_u64(p));
            const int symbol = p == 2 ? 0 : ntheory::jacobi(disc_p, p);
            poly::ddf_degrees(fp, p, symbol, degrees);
            s.ideals.reserve(degrees.size());
            for (const std::uint64_t deg : degrees) s.ideals.emplace_back(static_cast<std::uint32_t>(deg), 1);
        } else if (!index.mod_floor(BigInt(p)).is_zero()) {
            for (const auto& phi : poly::factor_mod(o.f(), p))
                s.ideals.emplace_back(static_cast<std::uint32_t>(phi.factor.size() - 1), phi.multiplicity);
        } else if (auto ideals = prime::decompose(o, d, p)) {
            for (const PrimeIdeal& P : *ideals) s.ideals.emplace_back(P.f, P.e);
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace nf::bnf
