// Multivariate factorisation over the rationals by Kronecker substitution: the polynomial is
// mapped to one variable (generator i to t^(w_i)), the image is factored over the integers,
// and products of subsets of the univariate factors are mapped back and kept when they
// divide what is left exactly. The search is bounded by the image length and by a budget of
// candidates, beyond which the rest is returned as one factor.
#include "arith/zpoly.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "sym/mpoly.hpp"

namespace sym::mpoly {

namespace {

MPoly generator(const std::vector<Expr>& gens, std::size_t i) {
    MPoly g;
    g.gens = gens;
    Exps v(gens.size(), 0);
    v[i] = 1;
    g.terms.emplace(std::move(v), Rational(1));
    return g;
}

// The polynomial whose term c_j t^j becomes c_j times the monomial with the mixed-radix
// digits of j in the bounds.
MPoly unkronecker(const std::vector<BigInt>& u, const std::vector<Expr>& gens, const std::vector<std::uint64_t>& bounds) {
    MPoly r;
    r.gens = gens;
    for (std::size_t j = 0; j < u.size(); ++j) {
        if (u[j].is_zero()) continue;
        Exps v(gens.size(), 0);
        std::uint64_t k = j;
        for (std::size_t i = 0; i < gens.size(); ++i) {
            v[i] = static_cast<std::uint32_t>(k % bounds[i]);
            k /= bounds[i];
        }
        r.terms.emplace(std::move(v), Rational(u[j]));
    }
    return r;
}

// The factors of the Kronecker image split off R one by one: subsets of the remaining
// univariate factors by size, lexicographically within a size, restarting the size after
// every success. What the budget leaves unsplit stays in R.
void recombine(MPoly& R, const std::vector<std::vector<BigInt>>& flat, const std::vector<std::uint64_t>& bounds,
               std::vector<MPoly>& found) {
    std::vector<std::size_t> remaining(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) remaining[i] = i;
    std::uint32_t budget = RECOMBINATION_BUDGET;
    std::size_t s = 1;
    while (s <= remaining.size()) {
        interrupt::poll();
        std::vector<std::size_t> idx(s);
        for (std::size_t i = 0; i < s; ++i) idx[i] = i;
        bool split = false;
        for (;;) {
            if (budget == 0) return;
            --budget;
            std::vector<BigInt> prod{BigInt(1)};
            for (std::size_t i : idx) prod = zpoly::mul(prod, flat[remaining[i]]);
            MPoly cand = unkronecker(prod, R.gens, bounds);
            if (!is_constant(cand)) {
                if (auto q = MPoly::divexact(R, cand)) {
                    found.push_back(std::move(cand));
                    R = std::move(*q);
                    std::vector<std::size_t> rest;
                    for (std::size_t i = 0, k = 0; i < remaining.size(); ++i) {
                        if (k < s && idx[k] == i) ++k;
                        else rest.push_back(remaining[i]);
                    }
                    remaining = std::move(rest);
                    split = true;
                    break;
                }
            }
            interrupt::poll();
            // the next s-subset of 0 .. remaining - 1
            std::size_t i = s;
            while (i > 0 && idx[i - 1] == remaining.size() - s + i - 1) --i;
            if (i == 0) break;
            ++idx[i - 1];
            for (std::size_t j = i; j < s; ++j) idx[j] = idx[j - 1] + 1;
        }
        if (!split) ++s;
    }
}

}  // namespace

Factored factor(const MPoly& p) {
    if (p.gens.empty()) return {p.terms.empty() ? Rational() : p.terms.begin()->second, {}};
    if (p.terms.empty()) return {Rational(), {}};

    // A monomial common to every term comes off first.
    std::vector<std::uint32_t> low(p.gens.size(), ~std::uint32_t{0});
    for (const auto& [v, c] : p.terms)
        for (std::size_t i = 0; i < low.size(); ++i) low[i] = std::min(low[i], i < v.size() ? v[i] : 0);
    bool shifted = false;
    for (std::uint32_t m : low) shifted = shifted || m > 0;
    if (shifted && p.terms.size() >= 2) {
        MPoly q;
        q.gens = p.gens;
        for (const auto& [v, c] : p.terms) {
            Exps w(v);
            for (std::size_t i = 0; i < w.size() && i < low.size(); ++i) w[i] -= low[i];
            q.terms.emplace(std::move(w), c);
        }
        Factored r = factor(q);
        for (std::size_t i = 0; i < low.size(); ++i)
            if (low[i] > 0) r.factors.emplace_back(generator(p.gens, i), low[i]);
        return r;
    }

    std::vector<std::uint64_t> bounds(p.gens.size(), 1);
    for (const auto& [v, c] : p.terms)
        for (std::size_t i = 0; i < v.size() && i < bounds.size(); ++i)
            bounds[i] = std::max<std::uint64_t>(bounds[i], std::uint64_t{v[i]} + 1);
    // Every bound is at most 2^32, so the product stays within 64 bits until it passes 4000.
    std::uint64_t B = 1;
    for (std::uint64_t b : bounds) {
        B *= b;
        if (B > KRONECKER_BOUND) break;
    }
    if (B > KRONECKER_BOUND) return {Rational(1), {{p, 1}}, false};

    const auto image = ::poly::factor(p.kronecker(bounds));
    std::vector<std::vector<BigInt>> flat;
    for (const auto& f : image.factors)
        for (std::uint32_t k = 0; k < f.multiplicity; ++k) flat.push_back(f.factor);

    MPoly R = p;
    std::vector<MPoly> found;
    recombine(R, flat, bounds, found);

    Factored out{Rational(1), {}, true};
    if (!is_constant(R)) {
        found.push_back(std::move(R));
        out.complete = false;
    }
    else if (!R.terms.empty()) out.content = R.terms.begin()->second;
    for (const MPoly& f : found) {
        auto [c, g] = primitive(f);
        out.content *= c;
        bool merged = false;
        for (auto& [h, m] : out.factors) {
            if (h == g) {
                ++m;
                merged = true;
                break;
            }
        }
        if (!merged) out.factors.emplace_back(std::move(g), 1);
    }
    return out;
}

}  // namespace sym::mpoly
