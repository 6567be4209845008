// Multivariate factorisation over the rationals. The irreducible factors come from the
// engine's multivariate factoriser over Z; their order, and what a bounded search would have
// left unsplit, are those of the Kronecker recombination: the polynomial mapped to one
// variable (generator i to t^(w_i)), the image factored over the integers, and products of
// subsets of the univariate factors mapped back and kept when they divide what is left
// exactly, within a budget of candidates beyond which the rest is returned as one factor.
// That search is replayed from the univariate factors of each irreducible factor's image
// instead of being run on the image of the whole product. A polynomial in one generator, or
// one the multivariate factoriser refuses, takes the search itself.
#include <algorithm>

#include "arith/zpoly.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/zpoly.hpp"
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

// The order of the univariate factoriser's result: by degree, then by coefficients from the
// leading one down.
bool uni_before(const std::vector<BigInt>& a, const std::vector<BigInt>& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// Counts of candidates saturate here, far above the budget.
constexpr std::uint64_t COUNT_CAP = std::uint64_t{1} << 40;

std::uint64_t binomial_capped(std::uint64_t n, std::uint64_t k) {
    if (k > n) return 0;
    k = std::min(k, n - k);
    unsigned __int128 c = 1;
    // C(n, i + 1) = C(n, i) (n - i) / (i + 1) exactly, increasing while i < n / 2.
    for (std::uint64_t i = 0; i < k; ++i) {
        c = c * (n - i) / (i + 1);
        if (c >= COUNT_CAP) return COUNT_CAP;
    }
    return static_cast<std::uint64_t>(c);
}

// The position of the subset idx (increasing indices below m) among the subsets of its size
// in lexicographic order, capped.
std::uint64_t subset_rank(const std::vector<std::uint64_t>& idx, std::uint64_t m) {
    const std::uint64_t s = idx.size();
    std::uint64_t rank = 0, next = 0;
    for (std::uint64_t i = 0; i < s; ++i) {
        for (std::uint64_t v = next; v < idx[i]; ++v) {
            rank += binomial_capped(m - 1 - v, s - 1 - i);
            if (rank >= COUNT_CAP) return COUNT_CAP;
        }
        next = idx[i] + 1;
    }
    return rank;
}

// p over its generators with integer coefficients L p, the generators of degree 0 left out.
std::optional<::mpoly::ZPoly> to_zpoly(const MPoly& p, const std::vector<std::size_t>& active, const BigInt& L) {
    std::vector<::mpoly::Term> terms;
    terms.reserve(p.terms.size());
    for (const auto& [v, c] : p.terms) {
        std::vector<std::uint64_t> e(active.size());
        for (std::size_t k = 0; k < active.size(); ++k) e[k] = active[k] < v.size() ? v[active[k]] : 0;
        terms.push_back(::mpoly::Term{std::move(e), c.num() * (L / c.den())});
    }
    auto z = ::mpoly::ZPoly::from_terms(active.size(), std::move(terms));
    if (!z) return std::nullopt;
    return std::move(*z);
}

MPoly from_zpoly(const ::mpoly::ZPoly& z, const std::vector<Expr>& gens, const std::vector<std::size_t>& active) {
    MPoly q;
    q.gens = gens;
    for (std::size_t t = 0; t < z.len(); ++t) {
        Exps v(gens.size(), 0);
        for (std::size_t k = 0; k < active.size(); ++k) v[active[k]] = static_cast<std::uint32_t>(z.exponent(t, k));
        q.terms.emplace(std::move(v), Rational(z.coeffs.value(t)));
    }
    return q;
}

// The univariate irreducible factors of the Kronecker image of an irreducible f, with
// multiplicities (the image's content is a unit). A single generator x_i maps to t^(w_i).
std::vector<::poly::Factor> image_factors(const MPoly& f, const std::vector<std::uint64_t>& bounds) {
    const std::vector<BigInt> u = f.kronecker(bounds);
    std::size_t nonzero = 0;
    for (const BigInt& c : u) nonzero += !c.is_zero();
    if (nonzero == 1)
        return {::poly::Factor{{BigInt(0), BigInt(1)}, static_cast<std::uint32_t>(u.size() - 1)}};
    return ::poly::factor(u).factors;
}

// The image made primitive with a positive leading coefficient: for an irreducible image,
// its only univariate factor.
std::vector<BigInt> normalised_image(const MPoly& f, const std::vector<std::uint64_t>& bounds) {
    std::vector<BigInt> u = f.kronecker(bounds);
    while (!u.empty() && u.back().is_zero()) u.pop_back();
    return zpoly::primitive_part(u);
}

// The factor whose image is to be bounded instead of factored: of multiplicity 1, its image
// with at least two terms and last in the univariate order among all images. Absent when
// there is no such factor.
std::optional<std::size_t> last_candidate(const std::vector<MPoly>& F, const std::vector<std::uint64_t>& mult,
                                          const std::vector<std::uint64_t>& bounds) {
    std::optional<std::size_t> best;
    std::vector<BigInt> best_image;
    for (std::size_t k = 0; k < F.size(); ++k) {
        std::vector<BigInt> u = normalised_image(F[k], bounds);
        if (!best || uni_before(best_image, u)) {
            best = k;
            best_image = std::move(u);
        }
    }
    if (!best || mult[*best] != 1 || F[*best].terms.size() < 2) return std::nullopt;
    return best;
}

// The largest number t of univariate factors of the last factor's image for which the
// budget cannot run out: the others (`others` of them, counted with multiplicity, each with
// one univariate factor) cost at most others + t candidates each, and the last one, with t
// univariate factors, 2^t - 1 (every subset size below t without success, then the first
// subset of size t); with t = 1 it costs at most others + 1.
std::size_t count_limit(std::size_t others) {
    std::size_t t = 0;
    while (t < 30) {
        const std::uint64_t next = t + 1;
        const std::uint64_t cost = (others + 1) * (others + next) + (std::uint64_t{1} << next);
        if (cost >= RECOMBINATION_BUDGET) break;
        ++t;
    }
    return t;
}

// The factorisation of p (at least two generators of positive degree, degree bounds within
// the Kronecker bound) from the multivariate factoriser, with the list the Kronecker
// recombination would give. Absent when the factoriser refuses p.
//
// The replay rests on unique factorisation. The image of p is, up to a constant, the product
// of the images of its irreducible factors F_k, so its univariate factors are the union of
// theirs (one block of equal entries per distinct factor, in the univariate factoriser's
// order). A candidate divides what is left exactly when its image is the image of a product
// of factors not yet found, that is when its subset holds exactly the univariate factors of
// some of them. Factors whose images have fewer univariate factors are found first, so at
// subset size s the first success is the lexicographically first subset that picks, for one
// remaining F_k with s univariate factors, the first unused entries of each of its blocks;
// the candidates tried before it are counted by its rank, and a size without success costs
// every subset of that size.
std::optional<Factored> factor_shared(const MPoly& p, const std::vector<std::uint64_t>& bounds,
                                      const std::vector<std::size_t>& active) {
    BigInt L(1);
    for (const auto& [v, c] : p.terms)
        if (!c.is_integer()) L = L.lcm(c.den());
    const auto z = to_zpoly(p, active, L);
    if (!z) return std::nullopt;
    const auto zf = ::mpoly::factor::factor_z(*z);
    if (!zf) return std::nullopt;

    // Irreducible factors made primitive in this engine's term order; the signs go to the
    // content.
    Rational content = Rational(zf->unit) / Rational(L);
    std::vector<MPoly> F;
    std::vector<std::uint64_t> mult;
    for (const auto& [g, m] : zf->factors) {
        auto [c, f] = primitive(from_zpoly(g, p.gens, active));
        if (c.is_negative() && m % 2 == 1) content = -content;
        F.push_back(std::move(f));
        mult.push_back(m);
    }

    // The univariate factors of every image, as indices into one list of distinct factors in
    // the univariate factoriser's order. The last factor found needs fewer (see below).
    std::vector<std::vector<::poly::Factor>> images(F.size());
    const std::optional<std::size_t> last = last_candidate(F, mult, bounds);
    std::size_t others = 0;
    for (std::size_t k = 0; k < F.size(); ++k)
        if (!last || k != *last) others += mult[k];
    const std::size_t limit = count_limit(others);
    std::optional<std::size_t> last_count;
    qn::parallel_for(0, F.size(), [&](std::size_t k) {
        if (last && k == *last && limit > 0) last_count = ::poly::factor_count_at_most(F[k].kronecker(bounds), limit);
        else images[k] = image_factors(F[k], bounds);
    });
    if (last && limit > 0) {
        // With every other image irreducible, the factor whose image comes last in the
        // univariate order is found last whatever its image's factors: first, among the
        // factors of one univariate factor each, when its image is irreducible too, and
        // otherwise after all of them, once at least as many subsets have been tried as its
        // image has factors. When at most `limit` of those, the budget cannot run out (see
        // count_limit), and its image taken as irreducible gives the same order.
        std::vector<BigInt> u = normalised_image(F[*last], bounds);
        bool known = last_count.has_value();
        for (std::size_t k = 0; known && k < F.size(); ++k)
            known = k == *last || (images[k].size() == 1 && images[k][0].multiplicity == 1 &&
                                   uni_before(images[k][0].factor, u));
        if (known) images[*last] = {::poly::Factor{std::move(u), 1}};
        else images[*last] = image_factors(F[*last], bounds);
    }
    std::vector<std::vector<BigInt>> distinct;
    for (const auto& im : images)
        for (const auto& [g, e] : im)
            if (std::find(distinct.begin(), distinct.end(), g) == distinct.end()) distinct.push_back(g);
    std::stable_sort(distinct.begin(), distinct.end(), uni_before);
    std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> parts(F.size());
    std::vector<std::uint64_t> size(F.size(), 0), total(distinct.size(), 0);
    for (std::size_t k = 0; k < F.size(); ++k) {
        for (const auto& [g, e] : images[k]) {
            const auto j = static_cast<std::size_t>(std::find(distinct.begin(), distinct.end(), g) - distinct.begin());
            parts[k].emplace_back(j, e);
            size[k] += e;
            total[j] += mult[k] * e;
        }
        std::sort(parts[k].begin(), parts[k].end());
    }

    std::vector<std::uint64_t> used(distinct.size(), 0), left = mult;
    std::uint64_t m = 0;
    for (std::uint64_t t : total) m += t;
    std::uint64_t budget = RECOMBINATION_BUDGET;
    std::vector<std::size_t> order;
    bool exhausted = false;
    for (std::uint64_t s = 1; s <= m;) {
        interrupt::poll();
        std::vector<std::uint64_t> best;
        std::size_t best_k = 0;
        for (std::size_t k = 0; k < F.size(); ++k) {
            if (left[k] == 0 || size[k] != s) continue;
            std::vector<std::uint64_t> idx;
            std::uint64_t offset = 0;
            std::size_t j = 0;
            for (const auto& [b, e] : parts[k]) {
                for (; j < b; ++j) offset += total[j] - used[j];
                for (std::uint64_t i = 0; i < e; ++i) idx.push_back(offset + i);
            }
            if (best.empty() || idx < best) {
                best = std::move(idx);
                best_k = k;
            }
        }
        if (best.empty()) {
            const std::uint64_t cost = binomial_capped(m, s);
            if (budget < cost) {
                exhausted = true;
                break;
            }
            budget -= cost;
            ++s;
            continue;
        }
        const std::uint64_t rank = subset_rank(best, m);
        if (budget <= rank) {
            exhausted = true;
            break;
        }
        budget -= rank + 1;
        order.push_back(best_k);
        --left[best_k];
        for (const auto& [b, e] : parts[best_k]) used[b] += e;
        m -= s;
    }

    Factored out{content, {}, !exhausted};
    auto merge = [&out](const MPoly& g) {
        for (auto& [h, k] : out.factors) {
            if (h == g) {
                ++k;
                return;
            }
        }
        out.factors.emplace_back(g, 1);
    };
    for (std::size_t k : order) merge(F[k]);
    if (exhausted) {
        // What the budget left unsplit: the product of the factors not found, one factor.
        MPoly R = p;
        for (std::size_t k : order) R = *MPoly::divexact(R, F[k]);
        merge(primitive(R).second);
    }
    return out;
}

Factored factor_with(const MPoly& p, bool shared) {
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
        Factored r = factor_with(q, shared);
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

    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < bounds.size(); ++i)
        if (bounds[i] > 1) active.push_back(i);
    if (shared && active.size() >= 2)
        if (auto r = factor_shared(p, bounds, active)) return std::move(*r);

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

}  // namespace

Factored factor(const MPoly& p) { return factor_with(p, true); }

Factored factor_by_search(const MPoly& p) { return factor_with(p, false); }

}  // namespace sym::mpoly
