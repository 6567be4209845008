// Factorisation modulo a prime p < 2^32 by the Cantor-Zassenhaus pipeline: square-free
// factorisation (with p-th roots), distinct-degree factorisation by x^(p^d) - x, and
// random equal-degree splitting (a^((p^d - 1)/2) - 1 for odd p, the trace map for p = 2).
//
// Everything runs on the GF(p)[x] arithmetic of nmod_poly (transform products, remainders
// through a precomputed inverse, half-gcd). Long inputs apply the Frobenius h -> h^p as a
// matrix: x^(p^d) follows from x^(p^(d-1)) by one vector-matrix product instead of about
// 1.5 log2(p) products modulo f, and the norms a^(1 + p + ... + p^(d-1)) of the equal-degree
// splitting likewise. The results do not depend on the route: the distinct-degree parts are
// unique, the splitting draws the same random polynomials, and the factors are sorted.
#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <utility>

#include "arith/nmod_mat.hpp"
#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "poly/modp.hpp"
#include "zfactor.hpp"

namespace poly {

namespace {

// The moduli of this component: every product of two residues plus a residue fits a word.
void check_modulus(std::uint64_t p) {
    qn::check(p >= 2 && p < (std::uint64_t{1} << 32), "assertion failed: p >= 2 && p < 1 << 32");
}

long deg(const UniPolyModP& a) { return static_cast<long>(a.size()) - 1; }

void trim(UniPolyModP& a) { nmod_poly::trim(a); }

const UniPolyModP ONE{1};
const UniPolyModP X{0, 1};


// The Frobenius matrix holds deg^2 words: above this degree (512 MiB) the powers are taken
// one product at a time, in memory linear in the degree.
constexpr std::uint64_t FROBENIUS_MAX_DEGREE = 8192;

// Whether the Frobenius matrix of a polynomial of degree n pays off for `powers` raisings to
// the p-th power: building it costs about n products modulo f and one raising 1.5 log2(p),
// each later raising one vector-matrix product instead of 1.5 log2(p) products. A prime below
// the degree builds its rows by shifts instead of products (x^p is its own remainder), at
// the cost of a few vector-matrix products.
bool frobenius_pays(std::uint64_t n, std::uint64_t powers, std::uint64_t p) {
    const std::uint64_t bits = std::bit_width(p);
    const std::uint64_t build = p < n && p < nmod_mat::SMALL_PRIME_BOUND ? 4 : n;
    return n >= 8 && n <= FROBENIUS_MAX_DEGREE && 2 * (build + powers) + 3 * bits < 3 * powers * bits;
}

// Distinct-degree factorisation by baby steps and giant steps (Shoup): with the baby steps
// h_i = x^(p^i), 0 <= i < l, and the giant steps H_j = x^(p^(l j)), an irreducible factor of
// degree d in (l (j - 1), l j] divides H_j - h_i for i = l j - d; so one gcd of g with the
// product of the H_j - h_i over all i finds every factor with its degree in that interval,
// and gcds with the single differences then sort them by degree, in increasing order. The
// powers come from the Frobenius matrix of f, one vector-matrix product each; remainders
// modulo f serve the shrinking g, which divides f. Leaves in g what no interval reached (one
// irreducible factor of degree above half of g's, or nothing).
bool ddf_baby_giant(UniPolyModP& g, const nmod::Modulus& m, std::vector<DdfPart>& out, DdfWatch watch) {
    const std::uint64_t p = m.n();
    const nmod_poly::Reducer rf(g, m);
    const nmod_poly::Frobenius frob(rf);
    const std::uint64_t n = rf.degree();
    std::uint64_t l = 1;
    while (l * l < (n + 1) / 2) ++l;
    std::vector<UniPolyModP> baby{X};
    baby.push_back(frob.x_to_p());
    for (std::uint64_t i = 2; i < l; ++i) {
        interrupt::poll();
        baby.push_back(frob.apply(baby.back()));
    }
    baby.resize(l);
    UniPolyModP giant = l == 1 ? frob.x_to_p() : frob.apply(baby.back());
    for (std::uint64_t j = 1; 2 * l * (j - 1) < static_cast<std::uint64_t>(std::max(deg(g), 0L)); ++j) {
        interrupt::poll();
        if (j > 1)
            for (std::uint64_t i = 0; i < l; ++i) giant = frob.apply(giant);
        UniPolyModP product{1};
        for (std::uint64_t i = 0; i < l; ++i) {
            interrupt::poll_every(i, 15);
            product = rf.mulmod(product, nmod_poly::sub(giant, baby[i], p));
        }
        UniPolyModP c = nmod_poly::gcd(g, product, m);
        if (deg(c) >= 1) {
            g = nmod_poly::divrem(g, c, m).first;
            for (std::uint64_t i = l; i-- > 0 && deg(c) >= 1;) {
                const std::uint64_t d = l * j - i;
                UniPolyModP part = deg(c) == static_cast<long>(d)
                                       ? c
                                       : nmod_poly::gcd(c, nmod_poly::divrem(nmod_poly::sub(giant, baby[i], p), c, m).second, m);
                if (deg(part) < 1) continue;
                c = nmod_poly::divrem(c, part, m).first;
                out.push_back({std::move(part), d});
            }
        }
        if (watch && (*watch)(out, l * j, static_cast<std::uint64_t>(std::max(deg(g), 0L)))) return false;
    }
    return true;
}

// Up to this degree the distinct-degree split of a monic polynomial runs on fixed arrays:
// schoolbook products with 128-bit column sums, one reduction per coefficient, and the
// Frobenius map h -> h^p as the n x n matrix of x^(i p) mod f. The number-field code asks for
// the splitting types of thousands of small polynomials, where the general route's allocations
// and transforms cost more than the arithmetic.
constexpr std::size_t SMALL_DDF_DEGREE = 16;
// Below this modulus a product of residues is below 2^42, and every column sum of the
// products and folds below (at most 32 terms) stays below 2^47: the sums fit one word.
constexpr std::uint64_t WORD_SUM_MODULUS = std::uint64_t{1} << 21;
// Below this modulus the top columns need no reduction before they are folded: a column sum
// is below 16 p^2 < 2^36, times a residue below 2^52, and 16 of those and a column below 2^57.
constexpr std::uint64_t LAZY_FOLD_MODULUS = std::uint64_t{1} << 16;

// Acc holds the column sums: unsigned __int128 for any p < 2^32, a word below
// WORD_SUM_MODULUS. N > 0 fixes the degree at compile time, so that every loop over the
// coefficients unrolls and the column arrays shrink to the degree (the number-field code runs
// thousands of these on polynomials of degree up to 8); N = 0 takes it from f. Lazy (a word
// Acc and p below LAZY_FOLD_MODULUS) folds the top columns unreduced.
template <class Acc, std::size_t N = 0, bool Lazy = false>
class SmallRing {
public:
    static constexpr std::size_t CAP = N > 0 ? N : SMALL_DDF_DEGREE;
    using Vec = std::array<std::uint64_t, CAP>;
    using Wide = std::array<std::uint64_t, CAP + 1>;

    // f monic of degree n, 1 <= n <= CAP (n = N when N > 0).
    SmallRing(const UniPolyModP& f, const nmod::Modulus& m)
        : m_(m), p_(m.n()), n_(f.size() - 1), barrett_(m.n()) {
        for (std::size_t i = 0; i < n(); ++i) neg_f_[i] = f[i] == 0 ? 0 : m.n() - f[i];
        // Only the rows below n are set and read; a degree fixed at compile time sets all.
        if constexpr (N == 0) high_ = {};
        high_[0] = neg_f_;
        for (std::size_t k = 1; k < n(); ++k) high_[k] = mul_x(high_[k - 1]);
    }

    // a b mod f. Every product of residues is below 2^64 (p < 2^32), so a column of at most
    // 2n - 1 of them, and the multiples of f folded into it, fit 128 bits.
    Vec mul(const Vec& a, const Vec& b) const {
        Acc t[2 * CAP - 1] = {};
        each([&](std::size_t i) __attribute__((always_inline)) {
            if (N == 0 && a[i] == 0) return;
            each([&](std::size_t j) __attribute__((always_inline)) { t[i + j] += static_cast<Acc>(a[i] * b[j]); });
        });
        return fold(t);
    }

    // a^2 mod f: each cross product once, doubled.
    Vec sqr(const Vec& a) const {
        Acc t[2 * CAP - 1] = {};
        each([&](std::size_t i) __attribute__((always_inline)) {
            if (N == 0 && a[i] == 0) return;
            each([&](std::size_t j) __attribute__((always_inline)) {
                if (j > i) t[i + j] += static_cast<Acc>(a[i] * a[j]);
            });
        });
        each([&](std::size_t i) __attribute__((always_inline)) {
            t[2 * i] = (t[2 * i] << 1) + static_cast<Acc>(a[i] * a[i]);
            if (i + 1 < n()) t[2 * i + 1] <<= 1;
        });
        return fold(t);
    }

    // x a^2 mod f: the columns of the square one place up, so that a set bit of an exponent
    // costs one more folded column instead of a product by x. Every column still gains at
    // most n products from the fold.
    Vec sqr_x(const Vec& a) const {
        Acc t[2 * CAP] = {};
        each([&](std::size_t i) __attribute__((always_inline)) {
            if (N == 0 && a[i] == 0) return;
            each([&](std::size_t j) __attribute__((always_inline)) {
                if (j > i) t[i + j + 1] += static_cast<Acc>(a[i] * a[j]);
            });
        });
        each([&](std::size_t i) __attribute__((always_inline)) {
            t[2 * i + 1] = (t[2 * i + 1] << 1) + static_cast<Acc>(a[i] * a[i]);
            if (i + 1 < n()) t[2 * i + 2] <<= 1;
        });
        return fold<true>(t);
    }

    // x a mod f.
    Vec mul_x(const Vec& a) const {
        Vec r{};
        const std::uint64_t top = a[n() - 1];
        each([&](std::size_t i) __attribute__((always_inline)) {
            const std::uint64_t s = word_rem(top * neg_f_[i]);
            r[i] = i == 0 ? s : add(a[i - 1], s);
        });
        return r;
    }

    // x^e mod f, e >= 1.
    Vec x_pow(std::uint64_t e) const {
        // The leading bits of e, while their value j stays below 2n - 1, give x^j directly (a
        // monomial below n, a row of the fold table above); the remaining bits square and shift.
        int b = static_cast<int>(std::bit_width(e)) - 1;
        while (b > 0 && (e >> (b - 1)) < 2 * n() - 1) --b;
        Vec r{};
        if ((e >> b) < n()) {
            r[e >> b] = 1;
        } else if ((e >> b) < 2 * n() - 1) {
            r = high_[(e >> b) - n()];
        } else {
            r[0] = 1;
            b = static_cast<int>(std::bit_width(e));
        }
        for (int i = b - 1; i >= 0; --i) r = (e >> i) & 1 ? sqr_x(r) : sqr(r);
        return r;
    }

    // sum of h_i rows_i, the rows given one after another.
    Vec apply(const Vec* rows, const Vec& h) const {
        Acc t[CAP] = {};
        each([&](std::size_t i) __attribute__((always_inline)) {
            if (N == 0 && h[i] == 0) return;
            each([&](std::size_t j) __attribute__((always_inline)) { t[j] += static_cast<Acc>(h[i] * rows[i][j]); });
        });
        Vec r{};
        each([&](std::size_t j) __attribute__((always_inline)) { r[j] = red(t[j]); });
        return r;
    }

    // The monic gcd of g (degree 1 .. n, no zero top entry) and h: Euclid with every remainder
    // step scaled by the divisor's top coefficient instead of divided by it, so that only the
    // final normalisation takes an inverse.
    UniPolyModP gcd(const UniPolyModP& g, const Vec& h) const {
        Wide a{};
        const std::size_t la = euclid(g, h, a);
        UniPolyModP r(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la));
        return nmod_poly::monic(std::move(r), m_);
    }

    // The degree of gcd(g, h), g as in `gcd`.
    std::size_t gcd_degree(const UniPolyModP& g, const Vec& h) const {
        Wide a{};
        const std::size_t la = euclid(g, h, a);
        return la == 0 ? 0 : la - 1;
    }

    UniPolyModP poly(const Vec& a) const {
        UniPolyModP r(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n()));
        trim(r);
        return r;
    }

private:
    std::size_t n() const {
        if constexpr (N > 0) return N;
        else return n_;
    }

    // f(0), ..., f(n - 1); written out one call after another when the degree is fixed, so
    // that every index is a constant.
    template <class F>
    __attribute__((always_inline)) void each(F&& f) const {
        if constexpr (N > 0) {
            [&]<std::size_t... J>(std::index_sequence<J...>) __attribute__((always_inline)) { (f(J), ...); }(std::make_index_sequence<N>{});
        } else {
            for (std::size_t j = 0; j < n_; ++j) f(j);
        }
    }

    // The same for f(0), ..., f(n - 2).
    template <class F>
    __attribute__((always_inline)) void each_high(F&& f) const {
        if constexpr (N > 0) {
            [&]<std::size_t... J>(std::index_sequence<J...>) __attribute__((always_inline)) { (f(J), ...); }(std::make_index_sequence<N - 1>{});
        } else {
            for (std::size_t j = 0; j + 1 < n_; ++j) f(j);
        }
    }

    // A gcd of g and h, up to a unit factor, left in a; returns its length.
    std::size_t euclid(const UniPolyModP& g, const Vec& h, Wide& a) const {
        Wide b{};
        std::size_t la = g.size(), lb = n();   // lengths: top entries non-zero
        std::copy(g.begin(), g.end(), a.begin());
        std::copy(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(n()), b.begin());
        while (lb > 0 && b[lb - 1] == 0) --lb;
        // a mod b, scaled, with b non-zero.
        const auto reduce = [&](Wide& x, std::size_t& lx, const Wide& y, std::size_t ly) {
            while (lx >= ly) {
                const std::uint64_t top = y[ly - 1], neg = p_ - x[lx - 1];
                const std::size_t k = lx - ly;
                for (std::size_t j = 0; j < k; ++j) x[j] = word_rem(top * x[j]);
                // Below WORD_SUM_MODULUS (a word Acc) the two products and their sum stay
                // below 2^43: one reduction.
                if constexpr (sizeof(Acc) == sizeof(std::uint64_t))
                    for (std::size_t j = k; j + 1 < lx; ++j) x[j] = word_rem(top * x[j] + neg * y[j - k]);
                else
                    for (std::size_t j = k; j + 1 < lx; ++j) x[j] = add(word_rem(top * x[j]), word_rem(neg * y[j - k]));
                --lx;
                while (lx > 0 && x[lx - 1] == 0) --lx;
            }
        };
        while (lb > 0) {
            reduce(a, la, b, lb);
            std::swap(a, b);
            std::swap(la, lb);
        }
        return la;
    }

    std::uint64_t red(Acc x) const {
        if constexpr (sizeof(Acc) == sizeof(std::uint64_t)) return word_rem(x);
        else return m_.reduce_wide(x);
    }

    // x mod p for a word x.
    std::uint64_t word_rem(std::uint64_t x) const { return barrett_.reduce(x); }

    std::uint64_t add(std::uint64_t a, std::uint64_t b) const {
        const std::uint64_t s = a + b;
        return s >= p_ ? s - p_ : s;
    }

    // The residue mod f of the column sums t[0 .. 2n - 1), or t[0 .. 2n) with Top: the
    // columns from n up, reduced, times x^n, ..., x^(2n - 2) (x^(2n - 1) with Top) mod f.
    // Every column then gains at most n - 1 more products (n with Top).
    template <bool Top = false>
    __attribute__((always_inline)) Vec fold(Acc* t) const {
        const auto column = [&](std::size_t k) __attribute__((always_inline)) {
            const Acc q = Lazy ? t[n() + k] : static_cast<Acc>(red(t[n() + k]));
            if (N == 0 && q == 0) return;
            each([&](std::size_t j) __attribute__((always_inline)) { t[j] += q * static_cast<Acc>(high_[k][j]); });
        };
        if constexpr (Top) each(column);
        else each_high(column);
        Vec r{};
        each([&](std::size_t j) __attribute__((always_inline)) { r[j] = red(t[j]); });
        return r;
    }

    const nmod::Modulus& m_;
    const std::uint64_t p_;   // the modulus, held here: stores to the column sums cannot change it
    std::size_t n_;
    nmod::Barrett barrett_;
    Vec neg_f_{};   // -f_i, so that x^n = sum of neg_f_i x^i modulo f
    std::array<Vec, CAP> high_;   // x^(n + k) mod f, k < n (set by the constructor)
};

// The distinct-degree split of a monic square-free g of degree 2 .. SMALL_DDF_DEGREE: h runs
// through x^(p^d) mod the original g, which serves every later divisor of it.
template <class Acc>
void ddf_small_with(UniPolyModP& g, const nmod::Modulus& m, std::vector<DdfPart>& out) {
    using Ring = SmallRing<Acc>;
    using Vec = typename Ring::Vec;
    const std::uint64_t p = m.n();
    const Ring ring(g, m);
    const std::size_t n = g.size() - 1;
    std::array<Vec, Ring::CAP> rows{};
    rows[0][0] = 1;
    const Vec xp = ring.x_pow(p);
    for (std::size_t i = 1; i < n; ++i) rows[i] = ring.mul(rows[i - 1], xp);
    Vec h = xp;
    for (std::uint64_t d = 1; 2 * d <= static_cast<std::uint64_t>(std::max(deg(g), 0L)); ++d) {
        if (d > 1) h = ring.apply(rows.data(), h);
        Vec hx = h;
        hx[1] = m.sub(hx[1], 1);
        UniPolyModP c = ring.gcd(g, hx);
        if (deg(c) >= 1) {
            g = nmod_poly::divrem(g, c, m).first;
            out.push_back({std::move(c), d});
        }
    }
}

// The splitting type of a monic square-free g of degree 2 .. SMALL_DDF_DEGREE: with N_e
// irreducible factors of degree e, deg gcd(g, x^(p^d) - x) = sum over e | d of e N_e, so the
// degrees of those gcds give every N_d without dividing g. What no d <= (degree left) / 2
// reached is one irreducible factor.
// With the Legendre symbol s = (disc g / p) given (s = +-1, p odd), the number r of irreducible
// factors satisfies (-1)^(n - r) = s (Stickelberger). Once what is left has degree 2d or
// 2d + 1 for some d >= 2, with no factor of degree below d, it is one irreducible factor or
// two (of degrees d and the rest), and the parity of r tells which, without the gcd.
template <class Acc, std::size_t N, bool Lazy = false>
void ddf_degrees_small_with(const UniPolyModP& g, const nmod::Modulus& m, std::vector<std::uint64_t>& out, int symbol) {
    using Ring = SmallRing<Acc, N, Lazy>;
    using Vec = typename Ring::Vec;
    const std::uint64_t p = m.n();
    const Ring ring(g, m);
    const std::size_t n = g.size() - 1;
    std::array<std::uint64_t, Ring::CAP / 2 + 1> count{};   // d <= n / 2
    std::uint64_t left = n;
    const Vec xp = ring.x_pow(p);
    // x^(ip) mod g, made when d = 2 is reached (most primes end before).
    std::array<Vec, Ring::CAP> rows;
    Vec h = xp;
    const std::size_t first = out.size();
    for (std::uint64_t d = 1; 2 * d <= left; ++d) {
        if (symbol != 0 && d >= 2 && left <= 2 * d + 1) {
            // Two factors make r = (factors so far) + 2, of the parity of n exactly when s = 1.
            const std::uint64_t r_two = out.size() - first + 2;
            if ((((n - r_two) % 2 == 0) ? 1 : -1) == symbol) {
                out.push_back(d);
                out.push_back(left - d);
            } else {
                out.push_back(left);
            }
            return;
        }
        if (d == 2) {
            // x^(ip): the even rows as squares, the odd ones as products with x^p.
            rows[0] = Vec{};
            rows[0][0] = 1;
            for (std::size_t i = 1; i < n; ++i) rows[i] = i % 2 == 0 ? ring.sqr(rows[i / 2]) : ring.mul(rows[i - 1], xp);
        }
        if (d > 1) h = ring.apply(rows.data(), h);
        if (n == 6 && d == 2 && left == 6 && symbol != 0) {
            // A sextic without roots splits as 2 + 2 + 2 or 6 (three factors or one) when the
            // symbol is -1, as 2 + 4 or 3 + 3 when it is 1; x^(p^2) = x exactly for the first,
            // x^(p^3) = x exactly for 3 + 3. No gcd then.
            const Vec power = symbol < 0 ? h : ring.apply(rows.data(), h);
            bool is_x = true;
            for (std::size_t j = 0; j < n; ++j) is_x = is_x && power[j] == (j == 1 ? 1 : 0);
            if (symbol < 0) {
                if (is_x) out.insert(out.end(), {2, 2, 2});
                else out.push_back(6);
            } else if (is_x) {
                out.insert(out.end(), {3, 3});
            } else {
                out.insert(out.end(), {2, 4});
            }
            return;
        }
        Vec hx = h;
        hx[1] = m.sub(hx[1], 1);
        std::uint64_t below = 0;
        for (std::uint64_t e = 1; e < d; ++e)
            if (d % e == 0) below += e * count[e];
        count[d] = (ring.gcd_degree(g, hx) - below) / d;
        for (std::uint64_t i = 0; i < count[d]; ++i) out.push_back(d);
        left -= d * count[d];
    }
    if (left > 0) out.push_back(left);
}

// The same with the degree fixed at compile time up to 8, where most calls fall.
template <class Acc, bool Lazy>
void ddf_degrees_small(const UniPolyModP& g, const nmod::Modulus& m, std::vector<std::uint64_t>& out, int symbol) {
    switch (g.size() - 1) {
        case 2: return ddf_degrees_small_with<Acc, 2, Lazy>(g, m, out, symbol);
        case 3: return ddf_degrees_small_with<Acc, 3, Lazy>(g, m, out, symbol);
        case 4: return ddf_degrees_small_with<Acc, 4, Lazy>(g, m, out, symbol);
        case 5: return ddf_degrees_small_with<Acc, 5, Lazy>(g, m, out, symbol);
        case 6: return ddf_degrees_small_with<Acc, 6, Lazy>(g, m, out, symbol);
        case 7: return ddf_degrees_small_with<Acc, 7, Lazy>(g, m, out, symbol);
        case 8: return ddf_degrees_small_with<Acc, 8, Lazy>(g, m, out, symbol);
        default: return ddf_degrees_small_with<Acc, 0, Lazy>(g, m, out, symbol);
    }
}

void ddf_small(UniPolyModP& g, const nmod::Modulus& m, std::vector<DdfPart>& out) {
    if (m.n() < WORD_SUM_MODULUS) ddf_small_with<std::uint64_t>(g, m, out);
    else ddf_small_with<unsigned __int128>(g, m, out);
}

}  // namespace


std::vector<SqfPart> sqf_mod(const UniPolyModP& f, std::uint64_t p) {
    check_modulus(p);
    const nmod::Modulus m(p);
    std::vector<SqfPart> out;
    UniPolyModP c = nmod_poly::gcd(f, nmod_poly::derivative(f, m), m);
    // A square-free f is its own single part (what the loop below gives too).
    if (deg(c) == 0 && deg(f) >= 1) return {{nmod_poly::monic(f, m), 1}};
    UniPolyModP w = nmod_poly::divrem(f, c, m).first;
    std::uint32_t i = 1;
    while (deg(w) >= 1) {
        UniPolyModP y = nmod_poly::gcd(w, c, m);
        UniPolyModP z = nmod_poly::divrem(w, y, m).first;
        if (deg(z) >= 1) out.push_back({nmod_poly::monic(std::move(z), m), i});
        c = nmod_poly::divrem(c, y, m).first;
        w = std::move(y);
        ++i;
    }
    if (deg(c) >= 1) {
        // c' = 0, so c is a polynomial in x^p, and over GF(p) each coefficient is its own
        // p-th power: c = r(x)^p with r read off the entries 0, p, 2p, ...
        UniPolyModP r((c.size() - 1) / p + 1);
        for (std::size_t j = 0; j < r.size(); ++j) r[j] = c[j * p];
        for (auto& [t, k] : sqf_mod(nmod_poly::monic(std::move(r), m), p))
            out.push_back({std::move(t), static_cast<std::uint32_t>(k * p)});
    }
    return out;
}

std::vector<DdfPart> ddf(const UniPolyModP& f, std::uint64_t p) { return *ddf_watched(f, p, nullptr); }

std::optional<std::vector<DdfPart>> ddf_watched(const UniPolyModP& f, std::uint64_t p, DdfWatch watch) {
    check_modulus(p);
    interrupt::poll();
    const nmod::Modulus m(p);
    std::vector<DdfPart> out;
    UniPolyModP g = f;
    trim(g);
    const std::uint64_t n = g.empty() ? 0 : g.size() - 1;
    if (n >= 2 && n <= SMALL_DDF_DEGREE && g.back() == 1) {
        ddf_small(g, m, out);
    } else if (n >= 2 && frobenius_pays(n, n / 2, p)) {
        if (!ddf_baby_giant(g, m, out, watch)) return std::nullopt;
    } else {
        UniPolyModP h = X;
        for (std::uint64_t d = 1; 2 * d <= static_cast<std::uint64_t>(std::max(deg(g), 0L)); ++d) {
            interrupt::poll();
            const nmod_poly::Reducer rg(g, m);
            h = rg.powmod(rg.rem(h), p);   // x^(p^d) mod g
            UniPolyModP c = nmod_poly::gcd(g, nmod_poly::sub(h, X, p), m);
            if (deg(c) >= 1) {
                g = nmod_poly::divrem(g, c, m).first;
                h = nmod_poly::divrem(h, g, m).second;
                out.push_back({std::move(c), d});
            }
            if (watch && (*watch)(out, d, static_cast<std::uint64_t>(std::max(deg(g), 0L)))) return std::nullopt;
        }
    }
    if (deg(g) >= 1) {
        const std::uint64_t d = static_cast<std::uint64_t>(deg(g));
        out.push_back({std::move(g), d});
    }
    return out;
}

std::vector<std::uint64_t> ddf_degrees(const UniPolyModP& f, std::uint64_t p) { return ddf_degrees(f, p, 0); }

std::vector<std::uint64_t> ddf_degrees(const UniPolyModP& f, std::uint64_t p, int disc_symbol) {
    std::vector<std::uint64_t> out;
    ddf_degrees(f, p, disc_symbol, out);
    return out;
}

void ddf_degrees(const UniPolyModP& f, std::uint64_t p, int disc_symbol, std::vector<std::uint64_t>& out) {
    check_modulus(p);
    out.clear();
    qn::check(disc_symbol == 0 || ((disc_symbol == 1 || disc_symbol == -1) && p % 2 == 1),
              "ddf_degrees: the symbol of the discriminant is +-1 at an odd prime");
    // A copy only when f has zero entries on top to drop.
    UniPolyModP trimmed;
    if (!f.empty() && f.back() == 0) {
        trimmed = f;
        trim(trimmed);
    }
    const UniPolyModP& g = !f.empty() && f.back() == 0 ? trimmed : f;
    const std::uint64_t n = g.empty() ? 0 : g.size() - 1;
    if (n >= 2 && n <= SMALL_DDF_DEGREE && g.back() == 1) {
        interrupt::poll();
        const nmod::Modulus m(p);
        out.reserve(n);
        if (p < LAZY_FOLD_MODULUS) ddf_degrees_small<std::uint64_t, true>(g, m, out, disc_symbol);
        else if (p < WORD_SUM_MODULUS) ddf_degrees_small<std::uint64_t, false>(g, m, out, disc_symbol);
        else ddf_degrees_small<unsigned __int128, false>(g, m, out, disc_symbol);
        return;
    }
    for (const auto& part : ddf(g, p))
        for (std::uint64_t i = 0; i < (part.part.size() - 1) / part.degree; ++i) out.push_back(part.degree);
}

namespace {

// The equal-degree splitting of a monic f of degree up to SMALL_DDF_DEGREE on the fixed
// arrays of SmallRing: the same random draws and the same tests, a^e by squarings.
template <class Acc>
void edf_small(const UniPolyModP& f, std::uint64_t d, const BigInt& e, const nmod::Modulus& m, std::uint64_t& s,
               std::vector<UniPolyModP>& out) {
    using Ring = SmallRing<Acc>;
    using Vec = typename Ring::Vec;
    const std::uint64_t p = m.n();
    if (static_cast<std::uint64_t>(deg(f)) == d) {
        out.push_back(f);
        return;
    }
    const std::size_t n = f.size() - 1;
    const Ring ring(f, m);
    for (;;) {
        interrupt::poll();
        UniPolyModP a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = nmod::xorshift_next(s) % p;
        trim(a);
        if (deg(a) < 1) continue;
        Vec av{};
        std::copy(a.begin(), a.end(), av.begin());
        Vec v{};
        v[0] = 1;
        for (std::uint64_t i = e.bits(); i-- > 0;) {
            v = ring.sqr(v);
            if (e.bit(i)) v = ring.mul(v, av);
        }
        v[0] = m.sub(v[0], 1);
        UniPolyModP c = ring.gcd(f, v);
        if (deg(c) >= 1 && deg(c) < deg(f)) {
            UniPolyModP q = nmod_poly::divrem(f, c, m).first;
            edf_small<Acc>(c, d, e, m, s, out);
            edf_small<Acc>(nmod_poly::monic(std::move(q), m), d, e, m, s, out);
            return;
        }
    }
}

}  // namespace

void edf(const UniPolyModP& f, std::uint64_t d, std::uint64_t p, std::uint64_t& s, std::vector<UniPolyModP>& out) {
    check_modulus(p);
    if (static_cast<std::uint64_t>(deg(f)) == d) {
        out.push_back(f);
        return;
    }
    qn::check(d >= 1 && deg(f) > 0 && static_cast<std::uint64_t>(deg(f)) % d == 0,
              "equal-degree splitting needs a degree that divides deg f");
    // Half the order of GF(p^d)^*: a random a has a^e = 1 on about half the factors.
    const BigInt e = (BigInt(p).pow(static_cast<std::uint32_t>(d)) - BigInt(1)) >> 1;
    interrupt::poll();
    const std::size_t n = f.size() - 1;
    const nmod::Modulus m(p);
    if (n <= SMALL_DDF_DEGREE && f.back() == 1 && p % 2 == 1) {
        if (p < WORD_SUM_MODULUS) edf_small<std::uint64_t>(f, d, e, m, s, out);
        else edf_small<unsigned __int128>(f, d, e, m, s, out);
        return;
    }
    const nmod_poly::Reducer r(f, m);
    // a^e = (a^(1 + p + ... + p^(d-1)))^((p-1)/2): d - 1 Frobenius steps and d products
    // instead of d log2(p) squarings, when the matrix pays off.
    std::optional<nmod_poly::Frobenius> frob;
    if (frobenius_pays(n, 2 * (d - 1), p)) frob.emplace(r);
    for (;;) {
        UniPolyModP a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = nmod::xorshift_next(s) % p;
        trim(a);
        if (deg(a) < 1) {
            interrupt::poll();
            continue;
        }
        UniPolyModP v;
        if (frob) {
            UniPolyModP t = a, b = a;
            for (std::uint64_t i = 1; i < d; ++i) {
                t = frob->apply(t);
                b = r.mulmod(b, t);
            }
            v = r.powmod(b, (p - 1) / 2);
        } else {
            v = r.powmod_bits(a, e.bits(), [&](std::uint64_t i) { return e.bit(i); });
        }
        UniPolyModP c = nmod_poly::gcd(f, nmod_poly::sub(v, ONE, p), m);
        if (deg(c) >= 1 && deg(c) < deg(f)) {
            UniPolyModP q = nmod_poly::divrem(f, c, m).first;
            frob.reset();   // the factors build their own
            edf(c, d, p, s, out);
            edf(nmod_poly::monic(std::move(q), m), d, p, s, out);
            return;
        }
        interrupt::poll();
    }
}

void edf2(const UniPolyModP& f, std::uint64_t d, std::uint64_t& s, std::vector<UniPolyModP>& out) {
    if (static_cast<std::uint64_t>(deg(f)) == d) {
        out.push_back(f);
        return;
    }
    qn::check(d >= 1 && deg(f) > 0 && static_cast<std::uint64_t>(deg(f)) % d == 0,
              "equal-degree splitting needs a degree that divides deg f");
    interrupt::poll();
    const std::size_t n = f.size() - 1;
    const nmod::Modulus two(2);
    const nmod_poly::Reducer r(f, two);
    for (;;) {
        UniPolyModP a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = nmod::xorshift_next(s) & 1;
        trim(a);
        if (deg(a) < 1) {
            interrupt::poll();
            continue;
        }
        // Trace from GF(2^d) to GF(2): it takes the values 0 and 1 equally often on each
        // factor's field, so gcd(f, T) splits f with probability about 1/2.
        UniPolyModP t = a, sq = a;
        for (std::uint64_t i = 1; i < d; ++i) {
            interrupt::poll();
            sq = r.mulmod(sq, sq);
            t = nmod_poly::add(t, sq, two);
        }
        UniPolyModP c = nmod_poly::gcd(f, t, two);
        if (deg(c) >= 1 && deg(c) < deg(f)) {
            UniPolyModP q = nmod_poly::divrem(f, c, two).first;
            edf2(c, d, s, out);
            edf2(q, d, s, out);
            return;
        }
        interrupt::poll();
    }
}

namespace {

// Below this prime the roots of a product of distinct linear factors are found by evaluating it
// at every residue: p Horner steps of the degree cost less than the random splitting's powers.
constexpr std::uint64_t ROOT_SEARCH_PRIME = 256;

// The factors x - r of a monic product h of distinct linear factors modulo p < 2^16, from its
// values at 0, 1, ..., p - 1 (stopping once all deg h roots are found).
void linear_factors_by_search(const UniPolyModP& h, std::uint64_t p, std::vector<UniPolyModP>& out) {
    const std::size_t want = h.size() - 1;
    std::size_t found = 0;
    for (std::uint64_t r = 0; r < p && found < want; ++r) {
        std::uint64_t v = 0;
        for (std::size_t k = h.size(); k-- > 0;) v = (v * r + h[k]) % p;
        if (v != 0) continue;
        out.push_back({r == 0 ? 0 : p - r, 1});
        ++found;
    }
}


// The irreducible factors of a square-free part q of multiplicity m, appended to `result`.
void factor_part(const UniPolyModP& q, std::uint32_t multiplicity, const nmod::Modulus& m, std::uint64_t& s,
                 std::vector<FactorModP>& result) {
    const std::uint64_t p = m.n();
    for (const auto& [h, d] : ddf(q, p)) {
        std::vector<UniPolyModP> out;
        // The factors are sorted at the end, so the route to them does not show.
        if (d == 1 && p < ROOT_SEARCH_PRIME) linear_factors_by_search(h, p, out);
        else if (p == 2) edf2(h, d, s, out);
        else edf(h, d, p, s, out);
        for (auto& t : out) result.push_back({nmod_poly::monic(std::move(t), m), multiplicity});
    }
}

void sort_factors(std::vector<FactorModP>& result) {
    std::stable_sort(result.begin(), result.end(), [](const FactorModP& a, const FactorModP& b) {
        if (a.factor.size() != b.factor.size()) return a.factor.size() < b.factor.size();
        return std::lexicographical_compare(a.factor.begin(), a.factor.end(), b.factor.begin(), b.factor.end());
    });
}

}  // namespace

std::vector<FactorModP> factor_mod(const UniPolyZ& f, std::uint64_t p) {
    check_modulus(p);
    const nmod::Modulus m(p);
    const UniPolyModP g = nmod_poly::monic(zpoly::reduce(f, m), m);
    std::uint64_t s = p ^ FACTOR_MOD_SEED;
    std::vector<FactorModP> result;
    for (const auto& [q, e] : sqf_mod(g, p)) factor_part(q, e, m, s, result);
    sort_factors(result);
    return result;
}

std::vector<FactorModP> factor_mod_squarefree(const UniPolyZ& f, std::uint64_t p) {
    check_modulus(p);
    const nmod::Modulus m(p);
    const UniPolyModP g = nmod_poly::monic(zpoly::reduce(f, m), m);
    qn::check(g.size() >= 2, "factor_mod_squarefree: f is constant modulo p");
    std::uint64_t s = p ^ FACTOR_MOD_SEED;
    std::vector<FactorModP> result;
    factor_part(g, 1, m, s, result);
    sort_factors(result);
    return result;
}

}  // namespace poly
