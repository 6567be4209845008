// Factorisation over the integers: contents and monomial content, Yun's square-free
// decomposition, and per square-free part Wang's method: an integer evaluation point for all
// but the main variable, the univariate image factored, the factors of the leading
// coefficient distributed among the image factors by Wang's divisor test, and the
// multivariate factors recovered by EEZ Hensel lifting with imposed leading coefficients,
// first modulo one prime near 2^62 (a guess read off in the symmetric range), else modulo
// p^k under a coefficient bound. Every factor is proved by exact division.
#include <algorithm>
#include <bit>
#include <climits>
#include <optional>
#include <string>
#include <tuple>

#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "core/interrupt.hpp"
#include "hensel.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/mul.hpp"
#include "poly/factor.hpp"

namespace mpoly::factor {

namespace {

using poly::UniPolyZ;
using FactorList = std::vector<std::pair<ZPoly, std::uint64_t>>;

// An error message that ends the factorisation; caught at the entry.
struct Fail {
    std::string message;
};

template <class T>
T take(qn::Result<T> r) {
    if (!r) throw Fail{r.error()};
    return std::move(r).value();
}

// ---- helpers on integer polynomials

std::vector<Term> terms(const ZPoly& f) {
    std::vector<Term> t;
    t.reserve(f.len());
    for (std::size_t i = 0; i < f.len(); ++i) t.push_back({unpack(f.exps[i], f.nvars, f.bits), f.coeffs.value(i)});
    return t;
}

// Rebuilding never needs wider fields than the input had.
ZPoly make(std::size_t n, std::vector<Term> t) {
    auto r = ZPoly::from_terms(n, std::move(t));
    if (!r) qn::panic("factor: exponents too large: " + r.error());
    return std::move(r).value();
}

bool is_constant(const ZPoly& f) { return f.len() == 0 || (f.len() == 1 && f.exps[0] == 0); }

bool contains(const ZPoly& f, std::size_t k) {
    for (std::size_t i = 0; i < f.len(); ++i)
        if (f.exponent(i, k) != 0) return true;
    return false;
}

std::uint64_t deg(const ZPoly& f, std::size_t k) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < f.len(); ++i) d = std::max(d, f.exponent(i, k));
    return d;
}

ZPoly var(std::size_t n, std::size_t i) {
    std::vector<std::uint64_t> e(n, 0);
    e[i] = 1;
    return make(n, {{std::move(e), BigInt(1)}});
}

ZPoly constant(std::size_t n, const BigInt& c) {
    if (c.is_zero()) return ZPoly::zero(n);
    return make(n, {{std::vector<std::uint64_t>(n, 0), c}});
}

// z at the narrowest width that holds its largest exponent (at least 1), with word
// coefficients when all fit: the packing `make` gives.
ZPoly narrowed(ZPoly z) {
    std::uint64_t largest = 0;
    for (auto e : z.degrees()) largest = std::max(largest, e);
    const std::uint32_t width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::bit_width(largest)));
    return std::move(z).repack(width).shrunk();
}

std::uint64_t field_shift(const ZPoly& f, std::size_t k) { return static_cast<std::uint64_t>(f.nvars - 1 - k) * f.bits; }

// The coefficient of x_k^i, a polynomial without x_k: the terms of that degree keep their
// order once the field of x_k is cleared.
ZPoly coeff_in(const ZPoly& f, std::size_t k, std::uint64_t i) {
    const std::uint64_t drop = i << field_shift(f, k);
    ZPoly r;
    r.nvars = f.nvars;
    r.bits = f.bits;
    std::vector<std::int64_t> small;
    std::vector<BigInt> big;
    for (std::size_t j = 0; j < f.len(); ++j) {
        if (f.exponent(j, k) != i) continue;
        r.exps.push_back(f.exps[j] - drop);
        if (f.coeffs.is_big()) big.push_back(f.coeffs.big()[j]);
        else small.push_back(f.coeffs.small()[j]);
    }
    r.coeffs = f.coeffs.is_big() ? Coeffs(std::move(big)) : Coeffs(std::move(small));
    return narrowed(std::move(r));
}

// Cheap modular images: the prime of the quick tests and its point generator's seed.
constexpr std::uint64_t IMAGE_PRIME = (std::uint64_t{1} << 62) - 57;
constexpr std::uint64_t IMAGE_SEED = 0x2545f4914f6cdd1dULL;

std::uint64_t step(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// The image of f modulo IMAGE_PRIME in x_w, every other variable j at a[j].
nmod_poly::Poly image_in(const ZPoly& f, std::size_t w, const std::vector<std::uint64_t>& a, const nmod::Modulus& m) {
    const std::size_t n = f.nvars;
    const BigInt P(m.n());
    nmod_poly::Poly img;
    for (std::size_t i = 0; i < f.len(); ++i) {
        std::uint64_t t;
        if (f.coeffs.is_big()) {
            t = *f.coeffs.big()[i].mod_floor(P).to_u64();
        } else {
            const std::int64_t v = f.coeffs.small()[i];
            t = v >= 0 ? static_cast<std::uint64_t>(v) % m.n() : m.n() - 1 - static_cast<std::uint64_t>(-(v + 1)) % m.n();
        }
        for (std::size_t j = 0; j < n; ++j)
            if (j != w) {
                const std::uint64_t e = f.exponent(i, j);
                if (e) t = m.mul(t, m.pow(a[j], e));
            }
        const std::uint64_t e = f.exponent(i, w);
        if (img.size() <= e) img.resize(e + 1, 0);
        img[e] = m.add(img[e], t);
    }
    nmod_poly::trim(img);
    return img;
}

// True when a and b are proved coprime by images: for every variable w of a, the images of
// a and b in x_w at a point where a keeps its degree in x_w have a constant gcd modulo a
// prime, so no common factor can involve x_w (its image would keep positive degree).
bool coprime_by_images(const ZPoly& a, const ZPoly& b) {
    const nmod::Modulus m(IMAGE_PRIME);
    std::uint64_t state = IMAGE_SEED;
    std::vector<std::uint64_t> point(a.nvars);
    for (auto& x : point) x = step(state) % IMAGE_PRIME;
    const auto da = a.degrees();
    for (std::size_t w = 0; w < a.nvars; ++w) {
        if (da[w] == 0) continue;
        const auto ia = image_in(a, w, point, m);
        if (ia.size() != da[w] + 1) return false;
        if (nmod_poly::gcd(ia, image_in(b, w, point, m), m).size() != 1) return false;
    }
    return true;
}

// The gcd of all of cs, given g = gcd(c_0, ..., c_{s-1}) (not constant; s = 1 or 2) and at
// least two more c_i, by one more gcd: h = gcd(g, c_s + 2 c_{s+1} + 3 c_{s+2} + ...) is a
// multiple of the gcd G of all, and equals it up to its integer content when its primitive
// part divides every c_i. A constant h proves G constant. Absent when the combination picked
// up a spurious factor. Otherwise the result is the one the pairwise fold gcd(...
// gcd(gcd(0, c_0), c_1) ..., c_k) gives, in that fold's packing: the gcd of the contents of
// the c_i times the primitive part, one bit wider than the largest exponent of the c_i needs.
std::optional<ZPoly> content_by_combination(const std::vector<ZPoly>& cs, const ZPoly& g, std::size_t s) {
    const std::size_t n = cs[0].nvars;
    ZPoly comb = cs[s];
    for (std::size_t i = s + 1; i < cs.size(); ++i)
        comb = ZPoly::add_signed(comb, cs[i].scale(BigInt(static_cast<std::uint64_t>(i - s + 1))), false);
    if (s == 1) {
        // Before the first pair, the combination may hold what that pair never met: only
        // what the gcd packs and holds densely.
        std::uint64_t top = 0;
        for (const ZPoly* q : {&g, static_cast<const ZPoly*>(&comb)})
            for (auto e : q->degrees()) top = std::max(top, e);
        const std::uint32_t w = std::max({top == 0 ? 2u : static_cast<std::uint32_t>(std::bit_width(top)) + 1, g.bits, comb.bits});
        if (n * w > 64 || !gcd::dense_box_fits(g, comb)) return std::nullopt;
    }
    const ZPoly h = take(gcd::gcd_z(g, comb));
    if (is_constant(h)) return constant(n, BigInt(1));
    const ZPoly pp = h.divexact_scalar(h.content());
    BigInt c(0);
    std::uint64_t top = 0;
    std::uint32_t bits = 1;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        if (i >= s && !divide::divexact(cs[i], pp)) return std::nullopt;
        c = c.gcd(cs[i].content());
        for (auto e : cs[i].degrees()) top = std::max(top, e);
        bits = std::max(bits, cs[i].bits);
    }
    bits = std::max(bits, top == 0 ? 2u : static_cast<std::uint32_t>(std::bit_width(top)) + 1);
    return std::move(pp.scale(c).repack(bits)).shrunk();
}

ZPoly content_in(const ZPoly& f, std::size_t k) {
    std::vector<ZPoly> cs;
    const std::uint64_t d = deg(f, k);
    for (std::uint64_t i = 0; i <= d; ++i) {
        ZPoly c = coeff_in(f, k, i);
        if (!c.is_zero()) cs.push_back(std::move(c));
    }
    std::stable_sort(cs.begin(), cs.end(), [](const ZPoly& a, const ZPoly& b) { return a.len() < b.len(); });
    // Callers only ask whether the content is constant: a constant coefficient settles that,
    // and so, usually, do coprime images.
    for (const ZPoly& c : cs)
        if (is_constant(c)) return constant(f.nvars, BigInt(1));
    if (cs.size() >= 2 && coprime_by_images(cs[0], cs[1])) return constant(f.nvars, BigInt(1));
    // One gcd of the shortest coefficient with a combination of the others usually settles
    // it; past the first pair, one more gcd with a combination of the rest.
    if (cs.size() >= 3 && !is_constant(cs[0]))
        if (auto all = content_by_combination(cs, cs[0], 1)) return std::move(*all);
    ZPoly g = ZPoly::zero(f.nvars);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        g = take(gcd::gcd_z(g, cs[i]));
        if (is_constant(g)) break;
        if (i == 1 && cs.size() >= 4)
            if (auto all = content_by_combination(cs, g, 2)) return std::move(*all);
    }
    return g;
}

ZPoly normalize(ZPoly f) {
    f = f.divexact_scalar(f.content());
    if (f.coeffs.value(0).is_negative()) f = f.neg();
    return f;
}

// d f / d x_k: the terms with x_k keep their order once one x_k is taken off.
ZPoly derivative(const ZPoly& f, std::size_t k) {
    const std::uint64_t one = std::uint64_t{1} << field_shift(f, k);
    ZPoly r;
    r.nvars = f.nvars;
    r.bits = f.bits;
    std::vector<std::int64_t> small;
    std::vector<BigInt> big;
    bool fits = !f.coeffs.is_big();
    for (std::size_t i = 0; i < f.len(); ++i) {
        const std::uint64_t e = f.exponent(i, k);
        if (e == 0) continue;
        r.exps.push_back(f.exps[i] - one);
        if (fits) {
            std::int64_t c;
            if (e <= static_cast<std::uint64_t>(INT64_MAX) &&
                !__builtin_mul_overflow(f.coeffs.small()[i], static_cast<std::int64_t>(e), &c)) {
                small.push_back(c);
                continue;
            }
            fits = false;
            for (std::size_t j = 0; j < small.size(); ++j) big.emplace_back(small[j]);
        }
        big.push_back(f.coeffs.value(i) * BigInt(e));
    }
    r.coeffs = fits ? Coeffs(std::move(small)) : Coeffs(std::move(big));
    return narrowed(std::move(r));
}

UniPolyZ univ(const ZPoly& f, std::size_t k) {
    UniPolyZ u(deg(f, k) + 1, BigInt(0));
    for (std::size_t i = 0; i < f.len(); ++i) u[f.exponent(i, k)] += f.coeffs.value(i);
    return u;
}

ZPoly from_univ(const UniPolyZ& c, std::size_t n, std::size_t k) {
    std::vector<Term> t;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i].is_zero()) continue;
        std::vector<std::uint64_t> e(n, 0);
        e[k] = i;
        t.push_back({std::move(e), c[i]});
    }
    return make(n, std::move(t));
}

// eval_var in words: every c a^e fits a signed word, sums are taken in 128 bits. Absent
// when a product does not fit.
std::optional<ZPoly> eval_var_small(const ZPoly& g, std::size_t v, std::int64_t a) {
    if (g.coeffs.is_big()) return std::nullopt;
    const std::uint64_t shift = field_shift(g, v), field = field_mask(g.bits) << shift;
    std::vector<std::int64_t> pw{1};
    std::vector<std::pair<std::uint64_t, __int128>> t;
    t.reserve(g.len());
    for (std::size_t i = 0; i < g.len(); ++i) {
        const std::uint64_t e = g.exponent(i, v);
        while (pw.size() <= e) {
            std::int64_t next;
            if (__builtin_mul_overflow(pw.back(), a, &next)) return std::nullopt;
            pw.push_back(next);
        }
        std::int64_t c;
        if (__builtin_mul_overflow(g.coeffs.small()[i], pw[e], &c)) return std::nullopt;
        if (c != 0) t.emplace_back(g.exps[i] & ~field, c);
    }
    std::stable_sort(t.begin(), t.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    ZPoly r;
    r.nvars = g.nvars;
    r.bits = g.bits;
    std::vector<__int128> sums;
    for (const auto& [w, c] : t) {
        if (!r.exps.empty() && r.exps.back() == w) {
            sums.back() += c;
        } else {
            r.exps.push_back(w);
            sums.push_back(c);
        }
    }
    std::size_t k = 0;
    bool fits = true;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (sums[i] == 0) continue;
        r.exps[k] = r.exps[i];
        sums[k++] = sums[i];
        fits = fits && sums[i] >= INT64_MIN && sums[i] <= INT64_MAX;
    }
    r.exps.resize(k);
    sums.resize(k);
    if (fits) {
        r.coeffs = Coeffs(std::vector<std::int64_t>(sums.begin(), sums.end()));
    } else {
        std::vector<BigInt> big;
        for (const __int128 x : sums) {
            const bool neg = x < 0;
            const unsigned __int128 u = neg ? -static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x);
            BigInt b = (BigInt(static_cast<std::uint64_t>(u >> 64)) << 64) + BigInt(static_cast<std::uint64_t>(u));
            big.push_back(neg ? -b : b);
        }
        r.coeffs = Coeffs(std::move(big));
    }
    return narrowed(std::move(r));
}

ZPoly eval_var(const ZPoly& g, std::size_t v, const BigInt& a) {
    if (const auto aw = a.to_i64())
        if (auto r = eval_var_small(g, v, *aw)) return std::move(*r);
    std::vector<BigInt> pw{BigInt(1)};
    std::vector<Term> t;
    for (std::size_t i = 0; i < g.len(); ++i) {
        auto e = unpack(g.exps[i], g.nvars, g.bits);
        while (pw.size() <= e[v]) pw.push_back(pw.back() * a);
        BigInt c = g.coeffs.value(i) * pw[e[v]];
        if (c.is_zero()) continue;
        e[v] = 0;
        t.push_back({std::move(e), std::move(c)});
    }
    return make(g.nvars, std::move(t));
}

ZPoly mul_var(const ZPoly& g, std::size_t v, std::uint64_t k) {
    auto t = terms(g);
    for (auto& term : t) term.exps[v] += k;
    return make(g.nvars, std::move(t));
}

ZPoly truncate(const ZPoly& g, std::size_t v, std::uint64_t d) {
    std::vector<Term> t;
    for (std::size_t i = 0; i < g.len(); ++i)
        if (g.exponent(i, v) <= d) t.push_back({unpack(g.exps[i], g.nvars, g.bits), g.coeffs.value(i)});
    return make(g.nvars, std::move(t));
}

BigInt smod(const BigInt& c, const BigInt& P, const BigInt& half) {
    BigInt r = c.mod_floor(P);
    if (r > half) r -= P;
    return r;
}

ZPoly smod(const ZPoly& g, const BigInt& P) {
    const BigInt half = P / BigInt(2);
    std::vector<Term> t;
    for (std::size_t i = 0; i < g.len(); ++i) {
        BigInt c = smod(g.coeffs.value(i), P, half);
        if (!c.is_zero()) t.push_back({unpack(g.exps[i], g.nvars, g.bits), std::move(c)});
    }
    return make(g.nvars, std::move(t));
}

ZPoly times(const ZPoly& a, const ZPoly& b) {
    auto r = mpoly::mul(a, b);
    if (!r) qn::panic("factor: " + r.error());
    return std::move(r).value();
}

ZPoly plus(const ZPoly& a, const ZPoly& b) { return ZPoly::add_signed(a, b, false); }
ZPoly minus(const ZPoly& a, const ZPoly& b) { return ZPoly::add_signed(a, b, true); }

// g with x_v replaced by x_v + a, by Horner's scheme.
ZPoly shift_var(const ZPoly& g, std::size_t v, const BigInt& a) {
    if (a.is_zero()) return g;
    const std::size_t n = g.nvars;
    const ZPoly s = plus(var(n, v), constant(n, a));
    ZPoly acc = ZPoly::zero(n);
    for (std::uint64_t i = deg(g, v) + 1; i-- > 0;) acc = plus(times(acc, s), coeff_in(g, v, i));
    return acc;
}

// ---- univariate arithmetic modulo m (a prime or a prime power)

UniPolyZ umod(UniPolyZ a, const BigInt& m) {
    for (auto& c : a) c = c.mod_floor(m);
    while (!a.empty() && a.back().is_zero()) a.pop_back();
    return a;
}

UniPolyZ uadd(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) {
    UniPolyZ s(std::max(a.size(), b.size()), BigInt(0));
    for (std::size_t i = 0; i < a.size(); ++i) s[i] += a[i];
    for (std::size_t i = 0; i < b.size(); ++i) s[i] += b[i];
    return umod(std::move(s), m);
}

UniPolyZ umul(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) {
    if (a.empty() || b.empty()) return {};
    UniPolyZ s(a.size() + b.size() - 1, BigInt(0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) s[i + j] += a[i] * b[j];
    }
    return umod(std::move(s), m);
}

UniPolyZ uscale(UniPolyZ a, const BigInt& c, const BigInt& m) {
    for (auto& x : a) x *= c;
    return umod(std::move(a), m);
}

UniPolyZ urem(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) {
    UniPolyZ r = umod(a, m);
    if (b.empty()) qn::panic("factor: division by the zero polynomial");
    const auto inv = b.back().modinv(m);
    if (!inv) qn::panic("leading coefficient not invertible");
    while (r.size() >= b.size()) {
        const BigInt q = (r.back() * *inv).mod_floor(m);
        const std::size_t off = r.size() - b.size();
        for (std::size_t j = 0; j < b.size(); ++j) r[off + j] -= q * b[j];
        r = umod(std::move(r), m);
    }
    return r;
}

struct Xgcd {
    UniPolyZ g, s, t;
};

UniPolyZ neg(UniPolyZ a) {
    for (auto& c : a) c = -c;
    return a;
}

Xgcd uxgcd_p(const UniPolyZ& a, const UniPolyZ& b, const BigInt& p) {
    UniPolyZ r0 = umod(a, p), r1 = umod(b, p), s0{BigInt(1)}, s1, t0, t1{BigInt(1)};
    while (!r1.empty()) {
        interrupt::poll();
        const auto inv = r1.back().modinv(p);
        if (!inv) qn::panic("leading coefficient not invertible");
        UniPolyZ q(std::max<std::size_t>(1, r0.size() >= r1.size() ? r0.size() - r1.size() + 1 : 1), BigInt(0));
        UniPolyZ r = r0;
        while (r.size() >= r1.size()) {
            const BigInt c = (r.back() * *inv).mod_floor(p);
            const std::size_t off = r.size() - r1.size();
            q[off] = c;
            for (std::size_t j = 0; j < r1.size(); ++j) r[off + j] -= c * r1[j];
            r = umod(std::move(r), p);
        }
        q = umod(std::move(q), p);
        UniPolyZ s2 = uadd(s0, neg(umul(q, s1, p)), p), t2 = uadd(t0, neg(umul(q, t1, p)), p);
        r0 = std::move(r1), r1 = std::move(r);
        s0 = std::move(s1), s1 = std::move(s2);
        t0 = std::move(t1), t1 = std::move(t2);
    }
    if (r0.empty()) qn::panic("factor: gcd of two zero polynomials");
    const BigInt inv = *r0.back().modinv(p);
    return {uscale(r0, inv, p), uscale(s0, inv, p), uscale(t0, inv, p)};
}

std::vector<UniPolyZ> bezout_lifted(const std::vector<UniPolyZ>& us, const BigInt& p, const BigInt& m) {
    const std::size_t r = us.size();
    std::vector<UniPolyZ> sigma(r);
    for (std::size_t i = 0; i < r; ++i) {
        const UniPolyZ ui = umod(us[i], p);
        UniPolyZ P{BigInt(1)};
        for (std::size_t j = 0; j < r; ++j)
            if (j != i) P = umul(P, umod(us[j], p), p);
        sigma[i] = urem(uxgcd_p(P, ui, p).s, ui, p);
    }
    BigInt q = p;
    while (q < m) {
        interrupt::poll();
        q = q * q;
        if (q > m) q = m;
        UniPolyZ E;
        for (std::size_t i = 0; i < r; ++i) {
            UniPolyZ P{BigInt(1)};
            for (std::size_t j = 0; j < r; ++j)
                if (j != i) P = umul(P, us[j], q);
            E = uadd(E, umul(sigma[i], P, q), q);
        }
        UniPolyZ c = neg(E);
        if (c.empty()) c.push_back(BigInt(0));
        c[0] += BigInt(1);
        c = uadd(umod(std::move(c), q), {BigInt(1)}, q);
        for (std::size_t i = 0; i < r; ++i) sigma[i] = urem(umul(sigma[i], c, q), us[i], q);
    }
    return sigma;
}

// ---- multivariate Hensel lifting modulo p^k

struct Lift {
    std::vector<UniPolyZ> bez, us;
    BigInt m;
    std::size_t n, x;

    ZPoly lc_of(const ZPoly& u) const { return constant(n, u.coeffs.value(0)); }

    std::vector<ZPoly> diophant(const std::vector<ZPoly>& cur, const ZPoly& c,
                                const std::vector<std::pair<std::size_t, std::uint64_t>>& degs, std::size_t index) const {
        const std::size_t r = cur.size();
        std::vector<ZPoly> delta(r);
        if (index == 0) {
            const UniPolyZ cu = umod(univ(c, x), m);
            for (std::size_t i = 0; i < r; ++i) {
                BigInt lam(1);
                for (std::size_t j = 0; j < r; ++j)
                    if (j != i) lam = (lam * cur[j].coeffs.value(0)).mod_floor(m);
                const auto inv = lam.modinv(m);
                if (!inv) qn::panic("lc not invertible mod p^k");
                delta[i] = smod(from_univ(uscale(urem(umul(cu, bez[i], m), us[i], m), *inv, m), n, x), m);
            }
            return delta;
        }
        const std::size_t y = degs[index - 1].first;
        const std::uint64_t D = degs[index - 1].second;
        std::vector<ZPoly> cur0(r);
        for (std::size_t i = 0; i < r; ++i) cur0[i] = eval_var(cur[i], y, BigInt(0));
        delta = diophant(cur0, eval_var(c, y, BigInt(0)), degs, index - 1);
        std::vector<ZPoly> B(r);
        for (std::size_t i = 0; i < r; ++i) {
            ZPoly b = constant(n, BigInt(1));
            for (std::size_t j = 0; j < r; ++j)
                if (j != i) b = truncate(times(b, cur[j]), y, D);
            B[i] = smod(b, m);
        }
        auto error = [&] {
            ZPoly s = ZPoly::zero(n);
            for (std::size_t i = 0; i < r; ++i) s = plus(s, truncate(times(delta[i], B[i]), y, D));
            return smod(minus(c, s), m);
        };
        ZPoly e = error();
        for (std::uint64_t k = 1; k <= D; ++k) {
            if (e.is_zero()) break;
            const ZPoly ck = coeff_in(e, y, k);
            if (ck.is_zero()) continue;
            const auto d2 = diophant(cur0, ck, degs, index - 1);
            for (std::size_t i = 0; i < r; ++i) delta[i] = smod(plus(delta[i], mul_var(d2[i], y, k)), m);
            e = error();
        }
        return delta;
    }
};

ZPoly at_origin(ZPoly g, const std::vector<std::size_t>& vars) {
    for (auto v : vars) g = eval_var(g, v, BigInt(0));
    return g;
}

BigInt value_of(const ZPoly& g) {
    if (g.len() != 1 || g.exps[0] != 0) qn::panic("factor: leading coefficient vanishes at the point");
    return g.coeffs.value(0);
}

std::optional<std::vector<ZPoly>> hensel_pk(const ZPoly& F, std::size_t x, const std::vector<std::size_t>& vars,
                                            const std::vector<UniPolyZ>& us, const std::vector<ZPoly>& lcs,
                                            const BigInt& p, const BigInt& P) {
    const std::size_t r = us.size(), n = F.nvars;
    std::vector<UniPolyZ> U(r);
    for (std::size_t i = 0; i < r; ++i) {
        const BigInt l = value_of(at_origin(lcs[i], vars)).mod_floor(P);
        U[i] = umod(us[i], P);
        if (U[i].empty()) qn::panic("factor: empty univariate factor");
        const auto inv = U[i].back().modinv(P);
        if (!inv) return std::nullopt;
        U[i] = uscale(U[i], (l * *inv).mod_floor(P), P);
    }
    const UniPolyZ F0 = univ(at_origin(F, vars), x);
    // Linear lifting of the univariate factors from p to P.
    std::vector<UniPolyZ> V(r);
    for (std::size_t i = 0; i < r; ++i) {
        V[i] = umod(U[i], p);
        if (V[i].empty()) return std::nullopt;
        const auto inv = V[i].back().modinv(p);
        if (!inv) return std::nullopt;
        V[i] = uscale(V[i], *inv, p);
    }
    const auto sigma = bezout_lifted(V, p, p);
    BigInt m = p;
    while (m < P) {
        interrupt::poll();
        BigInt m2 = m * p;
        if (m2 > P) m2 = P;
        UniPolyZ prod{BigInt(1)};
        for (const auto& u : U) prod = umul(prod, u, m2);
        const UniPolyZ E = uadd(umod(F0, m2), neg(prod), m2);
        UniPolyZ c;
        for (const auto& e : E) c.push_back((e / m).mod_floor(p));
        while (!c.empty() && c.back().is_zero()) c.pop_back();
        for (std::size_t i = 0; i < r; ++i) {
            BigInt lam(1);
            for (std::size_t j = 0; j < r; ++j)
                if (j != i) lam = (lam * U[j].back()).mod_floor(p);
            const auto inv = lam.modinv(p);
            if (!inv) return std::nullopt;
            const UniPolyZ d = uscale(urem(umul(c, sigma[i], p), V[i], p), *inv, p);
            // Kept modulo P, not m2: reducing modulo m2 would also reduce the imposed leading
            // coefficient, which the next steps could no longer correct.
            U[i] = uadd(U[i], uscale(d, m, P), P);
        }
        m = std::move(m2);
    }
    std::vector<UniPolyZ> M(r);
    for (std::size_t i = 0; i < r; ++i) {
        const auto inv = U[i].back().modinv(P);
        if (!inv) qn::panic("factor: lifted leading coefficient not invertible");
        M[i] = uscale(U[i], *inv, P);
    }
    std::vector<ZPoly> W(r);
    for (std::size_t i = 0; i < r; ++i) W[i] = smod(from_univ(U[i], n, x), P);
    if (vars.empty()) return W;
    const Lift L{bezout_lifted(M, p, P), M, P, n, x};
    for (std::size_t j = 0; j < vars.size(); ++j) {
        const std::size_t y = vars[j];
        const std::vector<std::size_t> later(vars.begin() + static_cast<std::ptrdiff_t>(j) + 1, vars.end());
        const ZPoly G = at_origin(F, later);
        const std::uint64_t D = G.is_zero() ? 0 : deg(G, y);
        for (std::size_t i = 0; i < r; ++i) {
            const ZPoly Lc = at_origin(lcs[i], later);
            const std::uint64_t d = deg(W[i], x);
            W[i] = smod(plus(minus(W[i], mul_var(coeff_in(W[i], x, d), x, d)), mul_var(Lc, x, d)), P);
        }
        std::vector<std::pair<std::size_t, std::uint64_t>> degs;
        for (std::size_t t = 0; t < j; ++t) degs.emplace_back(vars[t], deg(F, vars[t]));
        std::vector<ZPoly> I(r);
        for (std::size_t i = 0; i < r; ++i) I[i] = eval_var(W[i], y, BigInt(0));
        auto error = [&] {
            ZPoly prod = constant(n, BigInt(1));
            for (const auto& w : W) prod = truncate(times(prod, w), y, D);
            return smod(minus(G, smod(prod, P)), P);
        };
        ZPoly E = error();
        for (std::uint64_t k = 1; k <= D; ++k) {
            interrupt::poll();
            if (E.is_zero()) break;
            const ZPoly c = coeff_in(E, y, k);
            if (c.is_zero()) continue;
            const auto delta = L.diophant(I, c, degs, j);
            for (std::size_t i = 0; i < r; ++i) W[i] = smod(plus(W[i], mul_var(delta[i], y, k)), P);
            E = error();
        }
    }
    return W;
}

// ---- EEZ lifting

// The largest degree in one variable.
constexpr std::uint64_t MAX_DEGREE = std::uint64_t{1} << 16;

std::uint64_t bitlen(std::uint64_t m) { return m == 0 ? 0 : 64 - static_cast<std::uint64_t>(__builtin_clzll(m)); }

// Route count of candidate primes near 2^62 tried by the word-prime lifting.
constexpr int WORD_PRIMES = 20;
// The first prime of the p-adic route.
constexpr std::uint64_t PADIC_START = 32003;

std::optional<std::vector<ZPoly>> eez_p(const ZPoly& f, const ZPoly& F, std::size_t x,
                                        const std::vector<std::size_t>& vars, const std::vector<BigInt>& point,
                                        const std::vector<UniPolyZ>& us, const std::vector<ZPoly>& lcs,
                                        std::uint32_t h) {
    const std::size_t r = us.size(), n = f.nvars;
    std::vector<BigInt> lcv(r);
    for (std::size_t i = 0; i < r; ++i) {
        ZPoly e = lcs[i];
        for (std::size_t j = 0; j < vars.size(); ++j) e = eval_var(e, vars[j], point[j]);
        lcv[i] = value_of(e);
    }
    gcd::Primes primes(gcd::START_62);
    std::optional<nmod::Modulus> mod;
    std::vector<hensel::Uni> ub(r);
    for (int tries = 0; tries < WORD_PRIMES && !mod; ++tries) {
        const std::uint64_t p = primes.next();
        const BigInt P(p);
        bool ok = true;
        for (std::size_t i = 0; i < r && ok; ++i) ok = !lcv[i].mod_floor(P).is_zero() && !us[i].back().mod_floor(P).is_zero();
        if (!ok) continue;
        const nmod::Modulus m(p);
        for (std::size_t i = 0; i < r; ++i) {
            ub[i].resize(us[i].size());
            for (std::size_t e = 0; e < us[i].size(); ++e) ub[i][e] = *us[i][e].mod_floor(P).to_u64();
        }
        for (std::size_t i = 0; i < r && ok; ++i)
            for (std::size_t j = i + 1; j < r && ok; ++j) ok = nmod_poly::gcd(ub[i], ub[j], m).size() == 1;
        if (ok) mod.emplace(p);
    }
    if (!mod) return std::nullopt;
    const nmod::Modulus& m = *mod;
    const std::uint64_t p = m.n();
    const BigInt P(p);
    for (std::size_t i = 0; i < r; ++i)
        ub[i] = nmod_poly::scale(ub[i], m.mul(*lcv[i].mod_floor(P).to_u64(), *m.inv(ub[i].back())), m);
    std::vector<std::uint64_t> degs(vars.size()), a(vars.size());
    const auto dF = F.degrees();
    for (std::size_t i = 0; i < vars.size(); ++i) degs[i] = dF[vars[i]], a[i] = *point[i].mod_floor(P).to_u64();
    const hensel::Packing pk{n, h};
    auto image = [&](const ZPoly& g) {
        auto t = gcd::reduce(g.repack(h), p);
        for (std::size_t i = 0; i < vars.size(); ++i) t = hensel::taylor_shift(pk, t, vars[i], a[i], m);
        return t;
    };
    std::vector<hensel::TermsModP> lb(r);
    for (std::size_t i = 0; i < r; ++i) lb[i] = image(lcs[i]);
    const auto lifted = hensel::lift(pk, m, image(F), x, vars, degs, ub, lb);
    if (!lifted) return std::nullopt;
    std::vector<ZPoly> out;
    ZPoly q = f;
    const std::uint64_t half = p / 2;
    for (auto g : *lifted) {
        for (std::size_t i = 0; i < vars.size(); ++i) g = hensel::taylor_shift(pk, g, vars[i], a[i] ? p - a[i] : 0, m);
        ZPoly z;
        z.nvars = n;
        z.bits = h;
        std::vector<std::int64_t> c;
        for (const auto& [w, v] : g) {
            z.exps.push_back(w);
            c.push_back(v > half ? static_cast<std::int64_t>(v) - static_cast<std::int64_t>(p) : static_cast<std::int64_t>(v));
        }
        z.coeffs = Coeffs(std::move(c));
        if (z.is_zero()) return std::nullopt;
        z = normalize(std::move(z));
        auto quo = divide::divexact(q, z);
        if (!quo) return std::nullopt;
        q = std::move(*quo);
        out.push_back(std::move(z));
    }
    if (!is_constant(q)) return std::nullopt;
    return out;
}

// f times omega^(r - 1): the product of the factors with the imposed leading coefficients.
ZPoly scaled_for_lifting(const ZPoly& f, std::size_t r, const BigInt& omega) {
    ZPoly F = f;
    for (std::size_t i = 1; i < r; ++i) F = F.scale(omega);
    return F;
}

// The lifting modulo one word prime, when the packing it needs fits a word.
std::optional<std::vector<ZPoly>> eez_word(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                           const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                           const std::vector<ZPoly>& lcs, const BigInt& omega) {
    const std::size_t r = us.size(), n = f.nvars;
    const ZPoly F = scaled_for_lifting(f, r, omega);
    std::uint64_t t = 0;
    for (auto d : F.degrees()) t = std::max(t, d);
    const std::uint32_t h = t == 0 ? 2 : static_cast<std::uint32_t>(bitlen((r + 1) * t) + 1);
    if (n * h > 64) return std::nullopt;
    return eez_p(f, F, x, vars, point, us, lcs, h);
}

// The lifting modulo p^k under a coefficient bound.
std::optional<std::vector<ZPoly>> eez_padic(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                            const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                            const std::vector<ZPoly>& lcs, const BigInt& omega) {
    const std::size_t r = us.size(), n = f.nvars;
    const ZPoly F = scaled_for_lifting(f, r, omega);
    ZPoly Fs = F;
    std::vector<ZPoly> Ds = lcs;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        Fs = shift_var(Fs, vars[i], point[i]);
        for (auto& D : Ds) D = shift_var(D, vars[i], point[i]);
    }
    std::vector<BigInt> lcv(r);
    for (std::size_t i = 0; i < r; ++i) lcv[i] = value_of(at_origin(Ds[i], vars));
    BigInt S(0);
    for (std::size_t i = 0; i < Fs.len(); ++i) S += Fs.coeffs.value(i).abs();
    std::uint64_t Y = 0;
    for (auto d : Fs.degrees()) Y += d;
    const BigInt B = S * (BigInt(1) << (n + Y + 1));
    std::uint64_t pw = PADIC_START;
    for (;; ++pw) {
        interrupt::poll_every(pw, 255);
        if (!gcd::is_prime_u64(pw)) continue;
        const BigInt P(pw);
        bool ok = true;
        for (std::size_t i = 0; i < r && ok; ++i) ok = !lcv[i].mod_floor(P).is_zero() && !us[i].back().mod_floor(P).is_zero();
        for (std::size_t i = 0; i < r && ok; ++i)
            for (std::size_t j = i + 1; j < r && ok; ++j) ok = uxgcd_p(us[i], us[j], P).g.size() == 1;
        if (ok) break;
    }
    const BigInt p(pw);
    BigInt P = p;
    while (P < B * BigInt(2)) P *= p;
    const auto W = hensel_pk(Fs, x, vars, us, Ds, p, P);
    if (!W) return std::nullopt;
    std::vector<ZPoly> out;
    ZPoly q = f;
    for (ZPoly w : *W) {
        for (std::size_t i = 0; i < vars.size(); ++i) w = shift_var(w, vars[i], -point[i]);
        if (w.is_zero()) return std::nullopt;
        const ZPoly c = content_in(w, x);
        if (!is_constant(c)) {
            auto quo = divide::divexact(w, c);
            if (!quo) return std::nullopt;
            w = std::move(*quo);
        }
        ZPoly g = normalize(std::move(w));
        auto quo = divide::divexact(q, g);
        if (!quo) return std::nullopt;
        q = std::move(*quo);
        out.push_back(std::move(g));
    }
    if (!is_constant(q)) return std::nullopt;
    return out;
}

std::optional<std::vector<ZPoly>> eez(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                      const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                      const std::vector<ZPoly>& lcs, const BigInt& omega) {
    if (auto w = eez_word(f, x, vars, point, us, lcs, omega)) return w;
    return eez_padic(f, x, vars, point, us, lcs, omega);
}

// ---- square-free parts: evaluation images and Wang's leading coefficients

// Whether the univariate u is square-free: proved at once when u modulo IMAGE_PRIME keeps
// its degree and is coprime to its derivative, else decided over the integers.
bool squarefree_image(const UniPolyZ& u) {
    const nmod::Modulus m(IMAGE_PRIME);
    const BigInt P(IMAGE_PRIME);
    nmod_poly::Poly img(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) img[i] = *u[i].mod_floor(P).to_u64();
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

unsigned __int128 magnitude(__int128 x) { return x < 0 ? -static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x); }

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
    const std::uint64_t lc = *up.back().mod_floor(BigInt(IMAGE_PRIME)).to_u64();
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
        const std::uint64_t r = static_cast<std::uint64_t>(magnitude(u[i]) % IMAGE_PRIME);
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

Factored factor_rec_entry(const ZPoly& f);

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
                    const std::uint64_t hh = step(state) % 2001 - 1000;
                    if (hh % K != 0) continue;
                    x = static_cast<std::int64_t>(step(state) % W) - static_cast<std::int64_t>(B);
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
                for (const auto x : *uw) g = gcd128(g, magnitude(x));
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
            UniPolyZ up = u;
            for (auto& c2 : up) c2 = c2 / delta;
            if (up.back().is_negative()) up = neg(std::move(up));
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

// ---- recursion and square-free decomposition

FactorList squarefree(const ZPoly& f, std::size_t k) {
    const std::size_t n = f.nvars;
    {
        const nmod::Modulus m(IMAGE_PRIME);
        const BigInt P(IMAGE_PRIME);
        std::uint64_t state = IMAGE_SEED;
        std::vector<std::uint64_t> a(n);
        for (std::size_t j = 0; j < n; ++j) a[j] = step(state) % IMAGE_PRIME;
        const std::uint64_t d = deg(f, k);
        nmod_poly::Poly img(d + 1, 0);
        for (std::size_t i = 0; i < f.len(); ++i) {
            std::uint64_t t = *f.coeffs.value(i).mod_floor(P).to_u64();
            for (std::size_t j = 0; j < n; ++j)
                if (j != k) t = m.mul(t, m.pow(a[j], f.exponent(i, j)));
            auto& slot = img[f.exponent(i, k)];
            slot = m.add(slot, t);
        }
        if (img[d] != 0) {
            const auto g = nmod_poly::gcd(img, nmod_poly::derivative(img, m), m);
            if (g.size() == 1) return {{f, 1}};
        }
    }
    auto gc = take(gcd::gcd_cofactors(f, derivative(f, k)));
    if (is_constant(gc.g)) return {{f, 1}};
    FactorList out;
    ZPoly c = std::move(gc.ca), d = minus(gc.cb, derivative(c, k));
    for (std::uint64_t i = 1; contains(c, k); ++i) {
        auto r = take(gcd::gcd_cofactors(c, d));
        if (contains(r.g, k)) out.emplace_back(normalize(std::move(r.g)), i);
        c = std::move(r.ca);
        d = minus(r.cb, derivative(c, k));
    }
    return out;
}

// The main variable of a square-free part: an integer leading coefficient first, then the
// fewest terms in it, then the highest degree, then the lowest index. A variable of degree 1
// comes before all others: in it the part is its content times a linear, hence irreducible,
// polynomial, so its factors are those of the content and no image is needed.
std::size_t main_variable(const ZPoly& p) {
    std::optional<std::size_t> best;
    std::tuple<bool, bool, std::size_t, std::uint64_t> key{};
    for (std::size_t j = 0; j < p.nvars; ++j) {
        if (!contains(p, j)) continue;
        const std::uint64_t d = deg(p, j);
        const ZPoly lc = coeff_in(p, j, d);
        const std::tuple<bool, bool, std::size_t, std::uint64_t> kj{d != 1, !is_constant(lc), lc.len(), ~d};
        if (!best || kj < key) best = j, key = kj;
    }
    return *best;
}

void factor_rec(ZPoly f, FactorList& out) {
    if (is_constant(f)) return;
    std::size_t k = 0;
    while (!contains(f, k)) ++k;
    const ZPoly c = content_in(f, k);
    if (!is_constant(c)) {
        factor_rec(normalize(c), out);
        auto q = divide::divexact(f, c);
        if (!q) throw Fail{"content does not divide"};
        f = std::move(*q);
    }
    const ZPoly g = normalize(std::move(f));
    if (!contains(g, k)) return;
    for (const auto& [p, mult] : squarefree(g, k)) {
        const std::size_t v = main_variable(p);
        std::vector<ZPoly> F;
        if (v == k) {
            F = factor_sqfree_in(p, k);
        } else {
            const ZPoly c2 = content_in(p, v);
            if (!is_constant(c2)) {
                for (const auto& item : factor_rec_entry(c2).factors) F.push_back(item.first);
                auto q = divide::divexact(p, c2);
                if (!q) throw Fail{"content does not divide"};
                for (auto& h : factor_sqfree_in(normalize(std::move(*q)), v)) F.push_back(std::move(h));
            } else {
                F = factor_sqfree_in(p, v);
            }
        }
        for (auto& h : F) out.emplace_back(std::move(h), mult);
    }
}

Factored factor_rec_entry(const ZPoly& f) {
    Factored out;
    out.unit = f.content();
    if (f.coeffs.value(0).is_negative()) out.unit = -out.unit;
    ZPoly g = f.divexact_scalar(out.unit);
    const std::size_t n = g.nvars;
    FactorList list;
    if (n > 0) {
        std::vector<std::uint64_t> low(n, ~std::uint64_t{0});
        for (std::size_t i = 0; i < g.len(); ++i)
            for (std::size_t j = 0; j < n; ++j) low[j] = std::min(low[j], g.exponent(i, j));
        for (std::size_t j = 0; j < n; ++j)
            if (low[j] > 0) list.emplace_back(var(n, j), low[j]);
        // Dividing by the monomial keeps the order of the terms.
        const std::uint64_t m = pack(low, g.bits);
        for (auto& w : g.exps) w -= m;
        g = narrowed(std::move(g));
    }
    factor_rec(std::move(g), list);
    for (auto& item : list) {
        auto it = std::find_if(out.factors.begin(), out.factors.end(),
                               [&](const auto& o) { return o.first.equals(item.first); });
        if (it != out.factors.end()) it->second += item.second;
        else out.factors.emplace_back(std::move(item.first), item.second);
    }
    return out;
}

}  // namespace

qn::Result<Factored> factor_z(const ZPoly& f) {
    if (f.is_zero()) return qn::err("factor(0)");
    // Images are dense in the main variable: degrees beyond MAX_DEGREE are refused up front.
    for (auto d : f.degrees())
        if (d > MAX_DEGREE) return qn::err("factorization: polynomial too large for the engine");
    try {
        return size_guarded([&]() -> qn::Result<Factored> { return factor_rec_entry(f); });
    } catch (const Fail& e) {
        return qn::err(e.message);
    }
}

}  // namespace mpoly::factor
