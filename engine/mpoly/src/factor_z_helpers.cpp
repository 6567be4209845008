// The integer polynomial helpers of the factorisation over the integers: terms, one
// variable, the coefficient of a power of one variable, contents in one variable (coprime
// images first, then gcds), the normal form, derivatives, dense univariate images,
// evaluation of one variable, truncation, symmetric residues and the Taylor shift.
#include <algorithm>
#include <bit>
#include <climits>

#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "factor_z.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/mul.hpp"

namespace mpoly::factor {

namespace {

std::uint64_t field_shift(const ZPoly& f, std::size_t k) { return static_cast<std::uint64_t>(f.nvars - 1 - k) * f.bits; }

// The image of f modulo IMAGE_PRIME in x_w, every other variable j at a[j].
nmod_poly::Poly image_in(const ZPoly& f, std::size_t w, const std::vector<std::uint64_t>& a, const nmod::Modulus& m) {
    const std::size_t n = f.nvars;
    nmod_poly::Poly img;
    for (std::size_t i = 0; i < f.len(); ++i) {
        std::uint64_t t;
        if (f.coeffs.is_big()) {
            t = f.coeffs.big()[i].mod_u64(m);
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
    for (auto& x : point) x = nmod::xorshift_next(state) % IMAGE_PRIME;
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

BigInt smod(const BigInt& c, const BigInt& P, const BigInt& half) {
    BigInt r = c.mod_floor(P);
    if (r > half) r -= P;
    return r;
}

}  // namespace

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
ZPoly at_origin(ZPoly g, const std::vector<std::size_t>& vars) {
    for (auto v : vars) g = eval_var(g, v, BigInt(0));
    return g;
}

BigInt value_of(const ZPoly& g) {
    if (g.len() != 1 || g.exps[0] != 0) qn::panic("factor: leading coefficient vanishes at the point");
    return g.coeffs.value(0);
}

}  // namespace mpoly::factor
