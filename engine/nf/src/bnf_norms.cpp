// Norms and valuations of the candidates of the relation search. The exact norm N(x) comes
// from N(x) modulo a few word primes, each a resultant of f and x (or the determinant of the
// multiplication by x where the basis denominator is not a unit), and the images of x in
// doubles, which place |N(x)| in a short interval: one class modulo a product of fewer primes
// meets it once. The valuation at a factor-base ideal P = (p, beta) is the number of times x
// beta stays divisible by p, decided in word arithmetic while the numbers fit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "bnf_internal.hpp"
#include "core/interrupt.hpp"

namespace nf::bnf {

namespace {

constexpr std::size_t NORM_PRIMES = 8;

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

std::uint64_t residue(const BigInt& x, const nmod::Modulus& md) { return x.mod_u64(md); }
std::uint64_t residue(std::int64_t x, const nmod::Modulus& md) { return md.reduce_signed(x); }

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
    const int bits = std::bit_width(bmax) + std::bit_width(tmax) + std::bit_width(static_cast<std::uint64_t>(n));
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
            for (std::size_t at = 0; at < t.size(); ++at) t[at] = residue(table_words[at], md);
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
    // An interval that holds one integer only gives |N(x)| without any residue (below 2^52
    // every integer is a double, so the ceiling is exact).
    if (interval && lo > 0 && hi < 0x1p52) {
        const double c = std::ceil(lo);
        if (c <= hi && c + 1 > hi) return BigInt(static_cast<std::uint64_t>(c));
    }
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
                    for (std::size_t m = 0; m < n; ++m) acc[m] = md.reduce_wide(acc[m]);
                    terms = 1;
                }
                ++terms;
                for (std::size_t m = 0; m < n; ++m) acc[m] += static_cast<unsigned __int128>(xs[j]) * bp[j * n + m];
            }
            for (std::size_t m = 0; m < n; ++m) v[m] = md.reduce_wide(acc[m]);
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
                    for (auto& w : wide) w = md.reduce_wide(w);
                    terms = 1;
                }
                ++terms;
                const std::uint64_t* row = &t[kk * n * n];
                for (std::size_t at = 0; at < n * n; ++at) wide[at] += static_cast<unsigned __int128>(xs[kk]) * row[at];
            }
            for (std::size_t at = 0; at < n * n; ++at) a[at] = md.reduce_wide(wide[at]);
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
            // In 128 bits: floor(lo) is an integer below 2^120, converted exactly (here i = 0).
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
    // One prime: |N(x)| < p / 2 is the smaller of r and p - r.
    if (count == 1) return BigInt(std::min(residues[0], primes[0] - residues[0]));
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

std::uint32_t column_valuation(const Field& field, std::size_t col, const Elem& x, const WordPrime& wp,
                               std::span<const std::int64_t> xw) {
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
            mbits = std::bit_width(mmax) + std::bit_width(static_cast<std::uint64_t>(n));
        }
        Scratch<__int128, 16> zw(n);
        while (words) {
            interrupt::poll();
            std::uint64_t ymax = 1;
            for (const std::int64_t c : yw) ymax = std::max<std::uint64_t>(ymax, static_cast<std::uint64_t>(c < 0 ? -c : c));
            if (std::bit_width(ymax) + mbits > 126) break;
            std::fill(zw.begin(), zw.end(), 0);
            for (std::size_t i = 0; i < n; ++i) {
                if (yw[i] == 0) continue;
                for (std::size_t j = 0; j < n; ++j) zw[j] += static_cast<__int128>(yw[i]) * Mw[i * n + j];
            }
            for (std::size_t j = 0; j < n; ++j) {
                // In one word where the entry fits one (the same quotient and remainder).
                if (zw[j] >= std::numeric_limits<std::int64_t>::min() && zw[j] <= std::numeric_limits<std::int64_t>::max()) {
                    const auto z = static_cast<std::int64_t>(zw[j]);
                    const std::uint64_t u = z < 0 ? 0 - static_cast<std::uint64_t>(z) : static_cast<std::uint64_t>(z);
                    const std::optional<std::uint64_t> q = wp.quotient(u);
                    if (!q) return k;
                    zw[j] = z < 0 ? -static_cast<__int128>(*q) : static_cast<__int128>(*q);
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

}  // namespace nf::bnf
