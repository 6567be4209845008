// The square-free parts of the factorisation over the integers: Wang's evaluation points
// for all but the main variable, the images that keep the degree and stay square-free (in
// words where the values fit), the univariate image factored, the factors of the leading
// coefficient distributed among the image factors by Wang's divisor test, and the EEZ
// lifting (factor_z_eez.cpp) of the best image of a pass.
#include <algorithm>

#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/wide.hpp"
#include "factor_z.hpp"
#include "mpoly/mul.hpp"

namespace mpoly::factor {

namespace {

// Whether the univariate u is square-free: proved at once when u modulo IMAGE_PRIME keeps
// its degree and is coprime to its derivative, else decided over the integers.
bool squarefree_image(const UniPolyZ& u) {
    const nmod::Modulus m(IMAGE_PRIME);
    const BigInt P(IMAGE_PRIME);
    nmod_poly::Poly img(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) img[i] = u[i].mod_u64(IMAGE_PRIME);
    if (!img.empty() && img.back() != 0 && nmod_poly::gcd(img, nmod_poly::derivative(img, m), m).size() == 1)
        return true;
    const auto sq = poly::squarefree(u);
    return sq.size() == 1 && sq[0].multiplicity == 1;
}

// Exact values at a point of small integers without big integers: the powers of every
// coordinate as signed words, a coefficient times powers as a word, sums in 128 bits (a sum
// of fewer than 2^63 words cannot leave them). Absent when some product leaves a word; the
// caller then computes with big integers.
// The tables are kept between points (`reset`), so drawing many points allocates nothing.
class WordPoint {
public:
    WordPoint(std::size_t n, const std::vector<std::size_t>& vars, const std::vector<std::uint64_t>& maxe)
        : vars_(vars), maxe_(maxe), pw_(n) {}

    WordPoint(std::size_t n, const std::vector<std::size_t>& vars, const std::vector<std::int64_t>& a,
              const std::vector<std::uint64_t>& maxe)
        : WordPoint(n, vars, maxe) {
        reset(a);
    }

    // Moves to the point a (a[j] the value of vars[j]).
    void reset(const std::vector<std::int64_t>& a) {
        for (std::size_t j = 0; j < vars_.size(); ++j) {
            auto& t = pw_[vars_[j]];
            t.clear();
            t.push_back(1);
            for (std::uint64_t e = 0; e < maxe_[vars_[j]]; ++e) {
                std::int64_t next;
                if (__builtin_mul_overflow(t.back(), a[j], &next)) break;
                t.push_back(next);
            }
        }
    }

    // The coefficient of term i of g times the powers of its exponents in the point's
    // variables.
    std::optional<std::int64_t> term(const ZPoly& g, std::size_t i) const {
        std::int64_t c = g.coeffs.small()[i];
        for (auto j : vars_) {
            const std::uint64_t e = g.exponent(i, j);
            if (e == 0) continue;
            if (e >= pw_[j].size() || __builtin_mul_overflow(c, pw_[j][e], &c)) return std::nullopt;
        }
        return c;
    }

    // The value of g, a polynomial in the point's variables alone.
    std::optional<__int128> value(const ZPoly& g) const {
        if (g.coeffs.is_big()) return std::nullopt;
        __int128 sum = 0;
        for (std::size_t i = 0; i < g.len(); ++i) {
            const auto t = term(g, i);
            if (!t) return std::nullopt;
            sum += *t;
        }
        return sum;
    }

    // The image of f in x_v: entry e sums the values of the terms of degree e in x_v.
    std::optional<std::vector<__int128>> image(const ZPoly& f, std::size_t v, std::uint64_t d) const {
        if (f.coeffs.is_big()) return std::nullopt;
        std::vector<__int128> u(d + 1, 0);
        for (std::size_t i = 0; i < f.len(); ++i) {
            const auto t = term(f, i);
            if (!t) return std::nullopt;
            u[f.exponent(i, v)] += *t;
        }
        return u;
    }

private:
    std::vector<std::size_t> vars_;
    std::vector<std::uint64_t> maxe_;
    std::vector<std::vector<std::int64_t>> pw_;   // by variable: 1, a, a^2, ... while they fit
};

unsigned __int128 gcd128(unsigned __int128 a, unsigned __int128 b) {
    while (b != 0) a %= b, std::swap(a, b);
    return a;
}

// True when up (primitive, degree >= 1) is shown not square-free from g, the monic gcd of
// its image modulo IMAGE_PRIME with the image's derivative (degree >= 1, the image keeping
// the degree of up): lc(up) g in the symmetric range, made primitive, divides up and up'
// over the integers. Usually it does: the points of a failed image are small, and so are the
// coefficients of the repeated factor. When it does not, nothing is decided.
bool repeated_factor_shown(const UniPolyZ& up, const nmod_poly::Poly& g, const nmod::Modulus& m) {
    const std::uint64_t lc = up.back().mod_u64(IMAGE_PRIME);
    UniPolyZ h(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) {
        const std::uint64_t r = m.mul(lc, g[i]);
        h[i] = r > IMAGE_PRIME / 2 ? -BigInt(IMAGE_PRIME - r) : BigInt(r);
    }
    h = zpoly::primitive_part(h);
    return zpoly::divexact(up, h) && zpoly::divexact(zpoly::derivative(up), h);
}

// Whether u (top entry nonzero) is square-free, u given by exact 128-bit entries: proved at
// once when its image modulo IMAGE_PRIME keeps the degree and is coprime to its derivative,
// else decided over the integers on the primitive part `up`.
bool squarefree_image_words(const std::vector<__int128>& u, const UniPolyZ& up) {
    const nmod::Modulus m(IMAGE_PRIME);
    nmod_poly::Poly img(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        const std::uint64_t r = static_cast<std::uint64_t>(qn::magnitude(u[i]) % IMAGE_PRIME);
        img[i] = u[i] < 0 && r != 0 ? IMAGE_PRIME - r : r;
    }
    if (img.back() != 0) {
        const auto g = nmod_poly::gcd(img, nmod_poly::derivative(img, m), m);
        if (g.size() == 1) return true;
        if (repeated_factor_shown(up, g, m)) return false;
    }
    const auto sq = poly::squarefree(up);
    return sq.size() == 1 && sq[0].multiplicity == 1;
}

struct Image {
    std::vector<BigInt> point;
    std::vector<UniPolyZ> us;
    std::vector<BigInt> Fv;   // the leading-coefficient factors at the point
    std::vector<BigInt> w;    // Wang's divisors
};

constexpr std::uint64_t WANG_SEED = 0x9e3779b97f4a7c15ULL;
constexpr int PASSES = 40;
constexpr int ATTEMPTS = 100;
constexpr int GOOD_IMAGES = 3;

}  // namespace

std::vector<ZPoly> factor_sqfree_in(const ZPoly& f, std::size_t v) {
    const std::size_t n = f.nvars;
    std::vector<std::size_t> others;
    for (std::size_t j = 0; j < n; ++j)
        if (j != v && contains(f, j)) others.push_back(j);
    if (others.empty()) {
        std::vector<ZPoly> out;
        for (const auto& fa : poly::factor(univ(f, v)).factors)
            for (std::uint32_t k = 0; k < fa.multiplicity; ++k) out.push_back(normalize(from_univ(fa.factor, n, v)));
        return out;
    }
    const std::uint64_t d = deg(f, v);
    if (d == 1) return {normalize(f)};
    const ZPoly lc = coeff_in(f, v, d);
    BigInt omega;
    std::vector<ZPoly> Fs;
    std::vector<std::uint64_t> es;
    if (!is_constant(lc)) {
        const Factored fl = factor_rec_entry(lc);
        omega = fl.unit;
        for (const auto& [g, e] : fl.factors) Fs.push_back(g), es.push_back(e);
    } else {
        omega = lc.coeffs.value(0);
    }
    const std::size_t k = Fs.size();
    std::vector<std::uint64_t> maxe(n, 0);
    for (auto j : others) maxe[j] = deg(f, j);
    // Wang's distribution of the leading-coefficient factors among the image's factors:
    // D_i times omega, or absent when some F_j cannot be placed.
    auto distribute = [&](const Image& im) -> std::optional<std::vector<ZPoly>> {
        const std::size_t m = im.us.size();
        std::vector<BigInt> R(m), A(m, BigInt(1));
        std::vector<ZPoly> D(m, constant(n, BigInt(1)));
        for (std::size_t i = 0; i < m; ++i) R[i] = im.us[i].back();
        for (std::size_t j = k; j-- > 0;) {
            std::uint64_t assigned = 0;
            for (std::size_t i = 0; i < m; ++i)
                while (assigned < es[j] && (R[i] % im.w[j]).is_zero()) {
                    D[i] = times(D[i], Fs[j]);
                    const BigInt t = A[i] * im.Fv[j], g = R[i].gcd(t);
                    R[i] = R[i] / g;
                    A[i] = t / g;
                    ++assigned;
                }
            if (assigned != es[j]) return std::nullopt;
        }
        for (auto& Di : D) Di = Di.scale(omega);
        return D;
    };
    std::uint64_t state = WANG_SEED;
    // The point's coordinates and their tables of powers, reused by every attempt.
    std::vector<std::int64_t> a(others.size(), 0);
    WordPoint wp(n, others, maxe);
    for (int pass = 0; pass < PASSES; ++pass) {
        const std::uint64_t B = 4 * static_cast<std::uint64_t>(pass) + 3, W = 2 * B + 1;
        const std::uint64_t K = pass < 2 ? 3 : static_cast<std::uint64_t>(pass % 3) + 2;
        std::optional<Image> best;
        bool best_is_first = false;
        std::optional<std::vector<ZPoly>> first_D;
        int good = 0;
        for (int c = 0; c < ATTEMPTS && good < GOOD_IMAGES; ++c) {
            interrupt::poll();
            std::fill(a.begin(), a.end(), 0);
            if (pass != 0 || c != 0)
                for (auto& x : a) {
                    const std::uint64_t hh = nmod::xorshift_next(state) % 2001 - 1000;
                    if (hh % K != 0) continue;
                    x = static_cast<std::int64_t>(nmod::xorshift_next(state) % W) - static_cast<std::int64_t>(B);
                }
            // Most points are refused by the first tests: the big-integer point is made
            // only when one is needed.
            std::vector<BigInt> point;
            auto big_point = [&]() -> const std::vector<BigInt>& {
                if (point.empty() && !a.empty()) {
                    point.reserve(a.size());
                    for (const auto x : a) point.emplace_back(x);
                }
                return point;
            };
            // The value of a polynomial in the other variables at the point.
            wp.reset(a);
            auto value_at = [&](const ZPoly& g) {
                if (const auto x = wp.value(g)) return BigInt(*x);
                ZPoly e = g;
                for (std::size_t j = 0; j < others.size(); ++j) e = eval_var(e, others[j], big_point()[j]);
                return e.is_zero() ? BigInt(0) : value_of(e);
            };
            // The conditions of a good image are independent tests, taken cheapest first.
            if (const auto lw = wp.value(lc); lw ? *lw == 0 : value_at(lc).is_zero()) continue;
            // The image in x_v, in words when it fits.
            const auto uw = wp.image(f, v, d);
            UniPolyZ u;
            if (uw) {
                if ((*uw)[d] == 0) continue;
            } else {
                std::vector<std::vector<BigInt>> pw(n);
                for (std::size_t j = 0; j < others.size(); ++j) {
                    auto& t = pw[others[j]];
                    t.push_back(BigInt(1));
                    for (std::uint64_t e = 0; e < maxe[others[j]]; ++e) t.push_back(t.back() * big_point()[j]);
                }
                u.assign(d + 1, BigInt(0));
                for (std::size_t i = 0; i < f.len(); ++i) {
                    BigInt t = f.coeffs.value(i);
                    for (auto j : others) t *= pw[j][f.exponent(i, j)];
                    u[f.exponent(i, v)] += t;
                }
                while (!u.empty() && u.back().is_zero()) u.pop_back();
                if (u.size() != d + 1) continue;
            }
            BigInt delta(0);
            if (uw) {
                unsigned __int128 g = 0;
                for (const auto x : *uw) g = gcd128(g, qn::magnitude(x));
                delta = BigInt(g);
            } else {
                for (const auto& c2 : u) delta = delta.gcd(c2);
            }
            std::vector<BigInt> Fv(k), w(k);
            std::vector<BigInt> L{(omega * delta).abs()};
            bool wang = true;
            for (std::size_t j = 0; j < k && wang; ++j) {
                Fv[j] = value_at(Fs[j]);
                if (Fv[j].is_zero()) qn::panic("factor: leading coefficient vanishes at the point");
                BigInt q = Fv[j].abs();
                if (q.is_one()) {
                    wang = false;
                    break;
                }
                for (std::size_t t = L.size(); t-- > 0;) {
                    BigInt g = L[t];
                    for (;;) {
                        g = g.gcd(q);
                        if (g.is_one()) break;
                        q = q / g;
                    }
                }
                if (q.is_one()) wang = false;
                else L.push_back(q), w[j] = q;
            }
            if (!wang) continue;
            if (uw) u.assign(uw->begin(), uw->end());
            const UniPolyZ up = zpoly::primitive_part(u);
            if (!(uw ? squarefree_image_words(*uw, up) : squarefree_image(up))) continue;
            std::vector<UniPolyZ> us;
            for (const auto& fa : poly::factor(u).factors)
                for (std::uint32_t t = 0; t < fa.multiplicity; ++t) us.push_back(fa.factor);
            if (us.size() == 1) return {normalize(f)};
            if (!best || us.size() < best->us.size()) {
                best = Image{big_point(), std::move(us), std::move(Fv), std::move(w)};
                best_is_first = good == 0;
            }
            // The first good image of a pass is lifted at once modulo a word prime. When that
            // gives m factors, each is irreducible (its image is one irreducible u_i), so no
            // image has fewer than m factors and the pass would keep this one as its best and
            // lift it the same way: the later images need not be drawn nor factored.
            if (good == 0) {
                first_D = distribute(*best);
                if (first_D)
                    if (auto res = eez_word(f, v, others, best->point, best->us, *first_D, omega)) return *res;
            }
            ++good;
        }
        if (!best) continue;
        if (best_is_first) {
            // Distributed and lifted modulo a word prime already: only the p-adic route is left.
            if (!first_D) continue;
            if (auto res = eez_padic(f, v, others, best->point, best->us, *first_D, omega)) return *res;
            continue;
        }
        const auto D = distribute(*best);
        if (!D) continue;
        if (auto res = eez(f, v, others, best->point, best->us, *D, omega)) return *res;
    }
    throw Fail{"factor: no good evaluation point"};
}

}  // namespace mpoly::factor
