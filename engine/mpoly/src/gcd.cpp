// Brown's dense modular gcd over GF(p): the last active variable is given values, the gcds
// of the images come from the recursion, and the gcd and both cofactors are rebuilt by
// Newton interpolation; one variable is left to the univariate gcd.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "arith/nmod_poly.hpp"
#include "core/interrupt.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/mul.hpp"

namespace mpoly::gcd {

namespace {

using Poly = nmod_poly::Poly;
// A polynomial in one main variable: monomial word with that field cleared -> the dense
// coefficients in the main variable (no zero polynomial stored).
using SplitPoly = std::map<std::uint64_t, Poly>;

std::uint64_t shift_of(std::uint64_t n, std::uint32_t bits, std::uint64_t v) {
    return static_cast<std::uint64_t>(bits) * (n - 1 - v);
}

SplitPoly split(std::uint64_t n, std::uint32_t bits, const TermsModP& terms, std::uint64_t v) {
    const std::uint64_t shift = shift_of(n, bits, v);
    const std::uint64_t mask = field_mask(bits);
    const std::uint64_t field = shift >= 64 ? 0 : mask << shift;
    SplitPoly s;
    for (const auto& [word, c] : terms) {
        const std::uint64_t e = shift >= 64 ? 0 : (word >> shift) & mask;
        Poly& f = s[word & ~field];
        if (f.size() < e + 1) f.resize(e + 1, 0);
        f[e] = c;
    }
    return s;
}

TermsModP join(std::uint64_t n, std::uint32_t bits, const SplitPoly& s, std::uint64_t v) {
    const std::uint64_t shift = shift_of(n, bits, v);
    TermsModP out;
    for (const auto& [key, f] : s)
        for (std::size_t j = 0; j < f.size(); ++j)
            if (f[j] != 0) out.emplace_back(key | (shift >= 64 ? 0 : std::uint64_t{j} << shift), f[j]);
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    return out;
}

std::uint32_t bitlen(std::uint64_t x) { return x == 0 ? 0 : 64 - static_cast<std::uint32_t>(__builtin_clzll(x)); }

ZPoly from_terms_p(std::size_t n, std::uint32_t bits, const TermsModP& t) {
    ZPoly z;
    z.nvars = n;
    z.bits = bits;
    std::vector<std::int64_t> c;
    for (const auto& [w, v] : t) z.exps.push_back(w), c.push_back(static_cast<std::int64_t>(v));
    z.coeffs = Coeffs(std::move(c));
    return z;
}

Poly monic(Poly f, const nmod::Modulus& m) {
    nmod_poly::trim(f);
    if (f.empty() || f.back() == 1) return f;
    return nmod_poly::scale(f, *m.inv(f.back()), m);
}

// The monic gcd of all values; empty for none, [1] as soon as it is constant.
Poly ugcd_all(const SplitPoly& s, const nmod::Modulus& m) {
    Poly g;
    for (const auto& [key, f] : s) {
        if (g.empty()) g = monic(f, m);
        else g = nmod_poly::gcd(g, f, m);
        if (g.size() == 1) break;
    }
    return monic(std::move(g), m);
}

Poly quo(const Poly& a, const Poly& b, const nmod::Modulus& m) { return nmod_poly::divrem(a, b, m).first; }

// One Newton step: h becomes the interpolant that also takes the image's values at t.
bool newton(SplitPoly& h, const TermsModP& image, std::uint64_t t, const Poly& basis, const nmod::Modulus& m) {
    const std::uint64_t w = *m.inv(nmod_poly::evaluate(basis, t, m));
    std::map<std::uint64_t, std::uint64_t> img(image.begin(), image.end());
    std::vector<std::uint64_t> keys;
    keys.reserve(h.size() + img.size());
    for (const auto& [k, f] : h) keys.push_back(k);
    for (const auto& [k, c] : img) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    bool changed = false;
    for (std::uint64_t k : keys) {
        auto hit = h.find(k);
        const std::uint64_t e = hit == h.end() ? 0 : nmod_poly::evaluate(hit->second, t, m);
        auto iit = img.find(k);
        const std::uint64_t v = iit == img.end() ? 0 : iit->second;
        if (v == e) continue;
        changed = true;
        const Poly step = nmod_poly::scale(basis, m.mul(m.sub(v, e), w), m);
        if (hit == h.end()) {
            h.emplace(k, step);
        } else {
            hit->second = nmod_poly::add(hit->second, step, m);
            if (hit->second.empty()) h.erase(hit);
        }
    }
    return changed;
}

std::optional<SplitPoly> map_div(const SplitPoly& s, const Poly& d, const nmod::Modulus& m) {
    SplitPoly out;
    for (const auto& [k, f] : s) {
        auto [q, r] = nmod_poly::divrem(f, d, m);
        if (!r.empty()) return std::nullopt;
        out.emplace(k, std::move(q));
    }
    return out;
}

SplitPoly map_mul(const SplitPoly& s, const Poly& d, const nmod::Modulus& m) {
    SplitPoly out;
    for (const auto& [k, f] : s) {
        Poly p = nmod_poly::mul(f, d, m);
        if (!p.empty()) out.emplace(k, std::move(p));
    }
    return out;
}

std::size_t degree_max(const SplitPoly& s) {
    std::size_t d = 0;
    for (const auto& [k, f] : s) d = std::max(d, f.size() - 1);
    return d;
}

// The values of s at x = t, keys in descending order, zero values left out.
TermsModP evaluate_at(const SplitPoly& s, std::uint64_t t, const nmod::Modulus& m) {
    TermsModP out;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        const std::uint64_t v = nmod_poly::evaluate(it->second, t, m);
        if (v != 0) out.emplace_back(it->first, v);
    }
    return out;
}

std::optional<WithCofactors<TermsModP>> base_case(std::uint64_t n, std::uint32_t bits, const TermsModP& a,
                                                  const TermsModP& b, const nmod::Modulus& m) {
    const Poly a0 = split(n, bits, a, 0).begin()->second;
    const Poly b0 = split(n, bits, b, 0).begin()->second;
    const Poly g = monic(nmod_poly::gcd(a0, b0, m), m);
    return WithCofactors<TermsModP>{join(n, bits, {{0, g}}, 0), join(n, bits, {{0, quo(a0, g, m)}}, 0),
                                    join(n, bits, {{0, quo(b0, g, m)}}, 0)};
}

}  // namespace

TermsModP scale(const TermsModP& f, std::uint64_t c, const nmod::Modulus& m) {
    TermsModP out = f;
    for (auto& t : out) t.second = m.mul(t.second, c);
    return out;
}

std::optional<WithCofactors<TermsModP>> pgcd(std::uint64_t n, std::uint32_t bits, const TermsModP& a,
                                             const TermsModP& b, std::uint64_t level, const nmod::Modulus& m) {
    if (a.empty() || b.empty()) {
        if (a.empty() && b.empty()) return WithCofactors<TermsModP>{};
        const TermsModP& f = a.empty() ? b : a;
        const std::uint64_t lc = f.front().second;
        TermsModP g = scale(f, *m.inv(lc), m);
        TermsModP unit{{0, lc}};
        if (a.empty()) return WithCofactors<TermsModP>{std::move(g), {}, std::move(unit)};
        return WithCofactors<TermsModP>{std::move(g), std::move(unit), {}};
    }
    interrupt::poll();
    // Without variables the operands are nonzero constants.
    if (level == 0) return WithCofactors<TermsModP>{{{0, 1}}, a, b};
    if (level == 1) return base_case(n, bits, a, b, m);

    const std::uint64_t v = level - 1;
    const SplitPoly A = split(n, bits, a, v), B = split(n, bits, b, v);
    const Poly contA = ugcd_all(A, m), contB = ugcd_all(B, m);
    const Poly contG = monic(nmod_poly::gcd(contA, contB, m), m);
    SplitPoly Ap, Bp;
    for (const auto& [k, f] : A) Ap.emplace(k, quo(f, contA, m));
    for (const auto& [k, f] : B) Bp.emplace(k, quo(f, contB, m));
    const Poly& lcA = Ap.rbegin()->second;
    const Poly& lcB = Bp.rbegin()->second;
    const Poly gamma = monic(nmod_poly::gcd(lcA, lcB, m), m);
    const std::uint64_t d = (gamma.size() - 1) + std::max(degree_max(Ap), degree_max(Bp));
    const std::uint64_t budget = 4 * d + 64;

    std::uint64_t s = (level * 0x9e3779b97f4a7c15ULL) ^ 0x2545f4914f6cdd1dULL ^ m.n();
    SplitPoly H, KA, KB;
    Poly basis{1};
    bool lm_set = false;
    std::uint64_t lm = 0, i = 0;
    std::unordered_set<std::uint64_t> drawn;
    // One draw: Next goes on with the next draw, Fail gives up, Done has the answer in `out`.
    enum class Step { Next, Fail, Done };
    std::optional<WithCofactors<TermsModP>> out;
    auto draw = [&]() -> Step {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        const std::uint64_t t = s % (m.n() - 1) + 1;
        if (!drawn.insert(t).second) return Step::Next;
        const std::uint64_t gt = nmod_poly::evaluate(gamma, t, m);
        if (gt == 0 || nmod_poly::evaluate(lcA, t, m) == 0 || nmod_poly::evaluate(lcB, t, m) == 0) return Step::Next;
        auto image = pgcd(n, bits, evaluate_at(Ap, t, m), evaluate_at(Bp, t, m), level - 1, m);
        if (!image) return Step::Next;
        const TermsModP ht = scale(image->g, gt, m);
        const std::uint64_t lmt = ht.front().first;
        if (lm_set && lmt > lm) return Step::Next;   // unlucky point
        if (lm_set && lmt == lm) {
            ++i;
        } else {   // every earlier point was unlucky
            H.clear(), KA.clear(), KB.clear();
            basis = Poly{1};
            lm = lmt, lm_set = true, i = 1;
        }
        bool changed = newton(H, ht, t, basis, m);
        changed = newton(KA, image->ca, t, basis, m) || changed;
        changed = newton(KB, image->cb, t, basis, m) || changed;
        basis = nmod_poly::mul(basis, Poly{m.n() - t, 1}, m);
        if (changed ? i <= d : i <= std::min<std::uint64_t>(d, 1)) return Step::Next;
        const Poly contH = ugcd_all(H, m);
        auto Gp = map_div(H, contH, m);
        const Poly& lcGp = Gp->rbegin()->second;
        auto CAp = map_div(KA, lcGp, m);
        auto CBp = map_div(KB, lcGp, m);
        if (!CAp || !CBp) return i > d ? Step::Fail : Step::Next;
        TermsModP G = join(n, bits, map_mul(*Gp, contG, m), v);
        TermsModP CA = join(n, bits, map_mul(*CAp, quo(contA, contG, m), m), v);
        TermsModP CB = join(n, bits, map_mul(*CBp, quo(contB, contG, m), m), v);
        const std::uint64_t lc = G.front().second;
        out = WithCofactors<TermsModP>{scale(G, *m.inv(lc), m), scale(CA, lc, m), scale(CB, lc, m)};
        return Step::Done;
    };
    for (std::uint64_t k = 1;; ++k) {
        if (drawn.size() >= m.n() - 1) return std::nullopt;
        const Step step = draw();
        if (step == Step::Done) return out;
        if (step == Step::Fail || k == budget) return std::nullopt;
    }
}

TermsModP mul_p(std::uint64_t n, std::uint32_t bits, const TermsModP& f, const TermsModP& g, std::uint64_t p) {
    auto prod = mul_mod(from_terms_p(n, bits, f), from_terms_p(n, bits, g), p);
    if (!prod) return {};
    TermsModP out;
    for (std::size_t i = 0; i < prod->len(); ++i) {
        const auto e = unpack(prod->exps[i], n, prod->bits);
        for (auto x : e)
            if (bits < 64 && x > field_mask(bits)) return {};
        out.emplace_back(pack(e, bits), static_cast<std::uint64_t>(prod->coeffs.small()[i]));
    }
    return out;
}

bool dense_box_fits(const ZPoly& a, const ZPoly& b) {
    const auto da = a.degrees(), db = b.degrees();
    unsigned __int128 cells = 1;
    for (std::size_t i = 0; i < da.size(); ++i) {
        cells *= static_cast<unsigned __int128>(std::max(da[i], i < db.size() ? db[i] : 0)) + 1;
        if (cells > DENSE_LIMIT) return false;
    }
    return true;
}

qn::Result<ZPoly> gcd_p(const ZPoly& a, const ZPoly& b, std::uint64_t p) {
    if (p < (std::uint64_t{1} << 20)) return qn::err("gcd over small prime fields: not in the engine");
    const std::size_t n = a.nvars;
    std::uint64_t top = 0;
    for (auto e : a.degrees()) top = std::max(top, e);
    for (auto e : b.degrees()) top = std::max(top, e);
    const std::uint32_t w = top == 0 ? 2 : bitlen(top) + 1;
    const std::uint32_t bits = std::max({w, a.bits, b.bits});
    if (n * bits > 64) return qn::err("exponents too large to pack");
    if (!dense_box_fits(a, b)) return qn::err(DENSE_MESSAGE);
    const nmod::Modulus m(p);
    const TermsModP ar = reduce(a.repack(bits), p), br = reduce(b.repack(bits), p);
    if (ar.empty() && br.empty()) return ZPoly::zero(n);
    auto r = pgcd(n, bits, ar, br, n, m);
    if (!r || mul_p(n, bits, r->g, r->ca, p) != ar || mul_p(n, bits, r->g, r->cb, p) != br)
        return qn::err("gcd: no lucky evaluation points");
    return from_terms_p(n, bits, r->g);
}

}  // namespace mpoly::gcd
