// The modular gcd over the integers: contents and the common monomial split off, the
// primitive parts' gcd and cofactors modulo 62-bit primes by the dense gcd modulo p, images
// of equal leading monomial combined by Chinese remaindering, lifted once a prime changes
// nothing, and accepted after exact trial multiplication.
#include <algorithm>
#include <bit>
#include <map>
#include <optional>

#include "mpoly/gcd.hpp"
#include "mpoly/mul.hpp"

namespace mpoly::gcd {

namespace {

// (word, value) with decreasing words: residues modulo M, each strictly between -M/2 and M.
using Residues = std::vector<std::pair<std::uint64_t, BigInt>>;

constexpr std::size_t MAX_PRIMES = 2000;

ZPoly one(std::size_t n, std::uint32_t bits) {
    ZPoly z;
    z.nvars = n;
    z.bits = bits;
    z.exps = {0};
    z.coeffs = Coeffs(std::vector<std::int64_t>{1});
    return z;
}

ZPoly constant_w1(std::size_t n, std::int64_t c) {
    ZPoly z = ZPoly::zero(n);
    if (c != 0) {
        z.exps = {0};
        z.coeffs = Coeffs(std::vector<std::int64_t>{c});
    }
    return z;
}

ZPoly shift(ZPoly r, std::uint64_t m, bool up) {
    if (m != 0)
        for (auto& w : r.exps) w = up ? w + m : w - m;
    return r;
}

// p / d and p * k; a unit d or k on word coefficients leaves p as it is (the copy is what
// the big-coefficient forms would shrink).
ZPoly divexact_by(ZPoly p, const BigInt& d) {
    if (d.is_one() && !p.coeffs.is_big()) return p;
    return p.divexact_scalar(d);
}

ZPoly scaled_by(ZPoly p, const BigInt& k) {
    if (k.is_one() && !p.coeffs.is_big()) return p;
    return p.scale(k);
}

// Fieldwise a - b for words with a >= b in every field.
std::uint64_t word_sub(std::uint64_t a, std::uint64_t b) { return a - b; }

std::uint64_t word_min(std::uint64_t a, std::uint64_t b, std::size_t n, std::uint32_t bits) {
    std::vector<std::uint64_t> e(n);
    for (std::size_t i = 0; i < n; ++i)
        e[i] = std::min(exponent(a, i, n, bits), exponent(b, i, n, bits));
    return pack(e, bits);
}

Residues start(const TermsModP& t) {
    Residues r;
    r.reserve(t.size());
    for (const auto& [w, c] : t) r.emplace_back(w, BigInt(c));
    return r;
}

bool crt(Residues& res, const BigInt& M, const TermsModP& image, const nmod::Modulus& m) {
    std::map<std::uint64_t, std::uint64_t, std::greater<>> img(image.begin(), image.end());
    std::vector<std::uint64_t> keys;
    for (const auto& [w, v] : res) keys.push_back(w);
    for (const auto& [w, c] : img) keys.push_back(w);
    std::sort(keys.begin(), keys.end(), std::greater<>());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const std::uint64_t r = M.mod_u64(m);
    const std::uint64_t w = *m.inv(r);
    const BigInt half = M >> 1;
    std::map<std::uint64_t, BigInt, std::greater<>> old;
    for (auto& [k, v] : res) old.emplace(k, std::move(v));
    res.clear();
    bool changed = false;
    for (std::uint64_t k : keys) {
        auto oit = old.find(k);
        BigInt vs = oit == old.end() ? BigInt(0) : oit->second;
        if (vs > half) vs = vs - M;
        const std::uint64_t x = vs.mod_u64(m);
        auto iit = img.find(k);
        const std::uint64_t y = iit == img.end() ? 0 : iit->second;
        if (y != x) changed = true;
        const std::uint64_t t = m.mul(m.sub(y, x), w);
        BigInt nv = vs + BigInt(t) * M;
        if (!nv.is_zero()) res.emplace_back(k, std::move(nv));
    }
    return changed;
}

ZPoly lift_sym(std::size_t n, std::uint32_t bits, const Residues& res, const BigInt& M) {
    const BigInt half = M >> 1;
    ZPoly z;
    z.nvars = n;
    z.bits = bits;
    std::vector<BigInt> c;
    for (const auto& [w, v] : res) {
        BigInt s = v > half ? v - M : v;
        if (s.is_zero()) continue;
        z.exps.push_back(w);
        c.push_back(std::move(s));
    }
    z.coeffs = Coeffs(std::move(c));
    return std::move(z).shrunk();
}

bool all_divisible(const BigInt& d, const ZPoly& p) {
    const BigInt ad = d.abs();
    if (ad.is_one()) return true;
    for (std::size_t i = 0; i < p.len(); ++i)
        if (!p.coeffs.value(i).abs().mod_floor(ad).is_zero()) return false;
    return true;
}

// The symmetric lift of a first image is tried at once when every residue is below
// p / 2^SMALL_MARGIN in size: a wrong lift has residues of about p / 2, and small
// coefficients are then usually read off the first prime already.
constexpr std::uint32_t SMALL_MARGIN = 8;

// The image modulo p < 2^63 lifted to the symmetric range, when every residue is small.
std::optional<ZPoly> lift_small(std::size_t n, std::uint32_t bits, const TermsModP& t, std::uint64_t p) {
    const std::uint64_t limit = p >> SMALL_MARGIN;
    ZPoly z;
    z.nvars = n;
    z.bits = bits;
    z.exps.reserve(t.size());
    std::vector<std::int64_t> c;
    c.reserve(t.size());
    for (const auto& [w, v] : t) {
        const bool negative = v > p / 2;
        const std::uint64_t mag = negative ? p - v : v;
        if (mag > limit) return std::nullopt;
        z.exps.push_back(w);
        c.push_back(negative ? -static_cast<std::int64_t>(mag) : static_cast<std::int64_t>(mag));
    }
    z.coeffs = Coeffs(std::move(c));
    return z;
}

// The lifted images h1 (the gcd up to a constant) and A1, B1 (the cofactors times the
// leading coefficient of the primitive gcd H) give H, A = F / H and B = G / H, accepted only
// when H A = F and H B = G hold exactly. With that check passed H is the gcd: H divides
// gcd(F, G), whose image divides the image gcd that H lifts, and the leading monomials
// agree because no prime used divides lc(F).
std::optional<WithCofactors<ZPoly>> check(const ZPoly& F, const ZPoly& G, ZPoly h1, ZPoly A1, ZPoly B1) {
    const BigInt ch = h1.content();
    const ZPoly H = divexact_by(std::move(h1), ch);
    const BigInt l = H.coeffs.value(0);
    if (!all_divisible(l, A1) || !all_divisible(l, B1)) return std::nullopt;
    ZPoly A = divexact_by(std::move(A1), l), B = divexact_by(std::move(B1), l);
    auto ha = mul(H, A);
    if (!ha || !ha->equals(F)) return std::nullopt;
    auto hb = mul(H, B);
    if (!hb || !hb->equals(G)) return std::nullopt;
    return WithCofactors<ZPoly>{H, std::move(A), std::move(B)};
}

qn::Result<WithCofactors<ZPoly>> modular(const ZPoly& F, const ZPoly& G, std::size_t n, std::uint32_t W) {
    const BigInt lf = F.coeffs.value(0), lg = G.coeffs.value(0);
    const BigInt gamma = lf.gcd(lg);
    Primes primes(START_62);
    bool present = false;
    std::uint64_t lm = 0;
    Residues h, a, b;
    BigInt M;
    for (std::size_t count = 0; count < MAX_PRIMES; ++count) {
        const std::uint64_t p = primes.next();
        const nmod::Modulus m(p);
        if (lf.mod_u64(m) == 0 || lg.mod_u64(m) == 0) continue;
        auto r = pgcd(n, W, reduce(F, p), reduce(G, p), n, m);
        if (!r) continue;
        if (r->g.size() == 1 && r->g.front().first == 0) return WithCofactors<ZPoly>{one(n, W), F, G};
        const TermsModP hp = scale(r->g, gamma.mod_u64(m), m);
        const std::uint64_t L = hp.front().first;
        if (present && lm < L) continue;   // unlucky prime
        if (!present || L < lm) {
            present = true;
            lm = L;
            M = BigInt(p);
            if (auto h1 = lift_small(n, W, hp, p))
                if (auto a1 = lift_small(n, W, r->ca, p))
                    if (auto b1 = lift_small(n, W, r->cb, p))
                        if (auto done = check(F, G, std::move(*h1), std::move(*a1), std::move(*b1)))
                            return std::move(*done);
            h = start(hp), a = start(r->ca), b = start(r->cb);
            continue;
        }
        bool changed = crt(h, M, hp, m);
        changed = crt(a, M, r->ca, m) || changed;
        changed = crt(b, M, r->cb, m) || changed;
        M = M * BigInt(p);
        if (changed) continue;
        if (auto done = check(F, G, lift_sym(n, W, h, M), lift_sym(n, W, a, M), lift_sym(n, W, b, M)))
            return std::move(*done);
        present = false;
    }
    return qn::err("gcd: too many primes");
}

}  // namespace

std::uint64_t monomial_content(std::size_t n, std::uint32_t bits, const std::vector<std::uint64_t>& words) {
    if (n == 0 || words.empty()) return 0;
    std::vector<std::uint64_t> e(n, ~std::uint64_t{0});
    for (std::uint64_t w : words)
        for (std::size_t i = 0; i < n; ++i) e[i] = std::min(e[i], exponent(w, i, n, bits));
    return pack(e, bits);
}

qn::Result<WithCofactors<ZPoly>> gcd_cofactors(const ZPoly& f, const ZPoly& g) {
    const std::size_t n = f.nvars;
    if (f.is_zero() || g.is_zero()) {
        if (f.is_zero() && g.is_zero()) return WithCofactors<ZPoly>{g, ZPoly::zero(n), ZPoly::zero(n)};
        const ZPoly& other = f.is_zero() ? g : f;
        const bool negative = other.coeffs.value(0).is_negative();
        ZPoly gc = negative ? other.neg() : other;
        ZPoly s = constant_w1(n, negative ? -1 : 1);
        if (f.is_zero()) return WithCofactors<ZPoly>{std::move(gc), ZPoly::zero(n), std::move(s)};
        return WithCofactors<ZPoly>{std::move(gc), std::move(s), ZPoly::zero(n)};
    }
    std::uint64_t top = 0;
    for (auto e : f.degrees()) top = std::max(top, e);
    for (auto e : g.degrees()) top = std::max(top, e);
    const std::uint32_t W = std::max({top == 0 ? 2u : static_cast<std::uint32_t>(std::bit_width(top)) + 1, f.bits, g.bits});
    if (n * W > 64) return qn::err("exponents too large to pack");
    ZPoly fw = f.repack(W), gw = g.repack(W);
    const BigInt cf = fw.content(), cg = gw.content(), c = cf.gcd(cg);
    const std::uint64_t df = monomial_content(n, W, fw.exps), dg = monomial_content(n, W, gw.exps);
    const std::uint64_t u = word_min(df, dg, n, W);
    const ZPoly F = shift(divexact_by(std::move(fw), cf), df, false);
    const ZPoly G = shift(divexact_by(std::move(gw), cg), dg, false);
    WithCofactors<ZPoly> r;
    if (F.len() == 1 || G.len() == 1) {
        r = WithCofactors<ZPoly>{one(n, W), F, G};
    } else {
        if (!dense_box_fits(F, G)) return qn::err(DENSE_MESSAGE);
        auto mr = modular(F, G, n, W);
        if (!mr) return qn::err(mr.error());
        r = std::move(mr).value();
    }
    WithCofactors<ZPoly> out{scaled_by(shift(std::move(r.g), u, true), c),
                             scaled_by(shift(std::move(r.ca), word_sub(df, u), true), cf / c),
                             scaled_by(shift(std::move(r.cb), word_sub(dg, u), true), cg / c)};
    if (out.g.coeffs.value(0).is_negative()) {
        out.g = out.g.neg();
        out.ca = out.ca.neg();
        out.cb = out.cb.neg();
    }
    return out;
}

qn::Result<ZPoly> gcd_z(const ZPoly& f, const ZPoly& g) {
    auto r = gcd_cofactors(f, g);
    if (!r) return qn::err(r.error());
    return std::move(r).value().g;
}

}  // namespace mpoly::gcd
