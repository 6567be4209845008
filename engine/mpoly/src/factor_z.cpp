// Factorisation over the integers: the entry (content, sign and monomial content), the
// recursion over contents in the first variable, Yun's square-free decomposition after a
// quick modular test, and the choice of the main variable of each square-free part, whose
// factors come from factor_z_images.cpp. Every factor is proved by exact division.
#include <algorithm>
#include <optional>
#include <tuple>

#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "factor_z.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/limits.hpp"

namespace mpoly::factor {

namespace {

// Images are dense in the main variable: degrees beyond this are refused up front.
constexpr std::uint64_t MAX_DEGREE = std::uint64_t{1} << 16;

FactorList squarefree(const ZPoly& f, std::size_t k) {
    const std::size_t n = f.nvars;
    {
        const nmod::Modulus m(IMAGE_PRIME);
        const BigInt P(IMAGE_PRIME);
        std::uint64_t state = IMAGE_SEED;
        std::vector<std::uint64_t> a(n);
        for (std::size_t j = 0; j < n; ++j) a[j] = nmod::xorshift_next(state) % IMAGE_PRIME;
        const std::uint64_t d = deg(f, k);
        nmod_poly::Poly img(d + 1, 0);
        for (std::size_t i = 0; i < f.len(); ++i) {
            std::uint64_t t = f.coeffs.value(i).mod_u64(m);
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
// fewest terms in it, then the highest degree, then the lowest index.
std::size_t main_variable(const ZPoly& p) {
    std::optional<std::size_t> best;
    std::tuple<bool, std::size_t, std::uint64_t> key{};
    for (std::size_t j = 0; j < p.nvars; ++j) {
        if (!contains(p, j)) continue;
        const std::uint64_t d = deg(p, j);
        const ZPoly lc = coeff_in(p, j, d);
        const std::tuple<bool, std::size_t, std::uint64_t> kj{!is_constant(lc), lc.len(), ~d};
        if (!best || kj < key) best = j, key = kj;
    }
    return *best;
}

// Whether the square-free part p is irreducible because it has degree 1 in some variable in
// which its content is constant: then no image is needed, whatever its degrees in the others
// (the factorisation in the main variable would give [p] too, after images of that degree).
bool linear_and_primitive(const ZPoly& p) {
    for (std::size_t j = 0; j < p.nvars; ++j)
        if (deg(p, j) == 1 && is_constant(content_in(p, j))) return true;
    return false;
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
        if (linear_and_primitive(p)) {
            F = {normalize(p)};
        } else if (v == k) {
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

}  // namespace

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
