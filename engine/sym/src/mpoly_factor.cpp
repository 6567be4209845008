// Multivariate factorisation over the rationals. The irreducible factors come from the
// engine's factorisers: the univariate one for a polynomial in one generator, the
// multivariate one over Z otherwise. Their order is that of the Kronecker search: the
// polynomial mapped to one variable (generator i to t^(w_i)), the image factored over the
// integers, and products of subsets of the univariate factors (smallest subsets first,
// lexicographically within a size, from the first subset again after every success) mapped
// back and split off when they divide what is left. That order is replayed from the
// univariate factors of each irreducible factor's image instead of being searched for. A
// polynomial whose image would be too long to form has its factors ordered by degree.
#include <algorithm>

#include "arith/zpoly.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "integer_image.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/zpoly.hpp"
#include "poly/factor.hpp"
#include "sym/err.hpp"
#include "sym/mpoly.hpp"

namespace sym::mpoly {

namespace {

// Polynomials in one generator of a higher degree are refused, as the multivariate
// factoriser refuses higher degrees in any variable.
constexpr std::uint64_t MAX_UNIVARIATE_DEGREE = std::uint64_t{1} << 16;

MPoly generator(const std::vector<Expr>& gens, std::size_t i) {
    MPoly g;
    g.gens = gens;
    Exps v(gens.size(), 0);
    v[i] = 1;
    g.terms.emplace(std::move(v), Rational(1));
    return g;
}

// The order of the univariate factoriser's result: by degree, then by coefficients from the
// leading one down.
bool uni_before(const std::vector<BigInt>& a, const std::vector<BigInt>& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// The image of f made primitive with a positive leading coefficient.
std::vector<BigInt> normalised_image(const MPoly& f, const std::vector<std::uint64_t>& bounds) {
    std::vector<BigInt> u = f.kronecker(bounds);
    while (!u.empty() && u.back().is_zero()) u.pop_back();
    return zpoly::primitive_part(u);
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

// The order in which the Kronecker search splits the irreducible factors F (multiplicities
// mult) off their product: indices into F, each as often as its multiplicity.
//
// The image of the product is, up to a constant, the product of the images of the F_k, so
// its univariate factors are the union of theirs (one block of equal entries per distinct
// univariate factor, in the univariate factoriser's order). A candidate divides what is left
// exactly when its subset holds exactly the univariate factors of some factors not yet
// split off. Factors whose images have fewer univariate factors are found first, and at
// subset size s the first success is the lexicographically first subset that picks, for
// one remaining F_k with s univariate factors, the first unused entries of each block.
std::vector<std::size_t> search_order(const std::vector<MPoly>& F, const std::vector<std::uint64_t>& mult,
                                      const std::vector<std::uint64_t>& bounds) {
    // The factor whose image comes last in the univariate order is found last whenever
    // every other image is irreducible, and then its own image need not be factored.
    std::size_t last = 0;
    std::vector<BigInt> last_image;
    for (std::size_t k = 0; k < F.size(); ++k) {
        std::vector<BigInt> u = normalised_image(F[k], bounds);
        if (k == 0 || uni_before(last_image, u)) {
            last = k;
            last_image = std::move(u);
        }
    }
    std::vector<std::vector<::poly::Factor>> images(F.size());
    qn::parallel_for(0, F.size(), [&](std::size_t k) {
        if (k != last) images[k] = image_factors(F[k], bounds);
    });
    bool others_irreducible = true;
    for (std::size_t k = 0; k < F.size() && others_irreducible; ++k)
        others_irreducible = k == last || (images[k].size() == 1 && images[k][0].multiplicity == 1);
    if (others_irreducible && F[last].terms.size() >= 2) images[last] = {::poly::Factor{std::move(last_image), 1}};
    else images[last] = image_factors(F[last], bounds);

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
    std::vector<std::size_t> order;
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
            ++s;
            continue;
        }
        order.push_back(best_k);
        --left[best_k];
        for (const auto& [b, e] : parts[best_k]) used[b] += e;
        m -= s;
    }
    return order;
}

// Factors whose image would be too long to form: by total degree, then by their terms from
// the leading one down (exponent vector, then coefficient).
std::vector<std::size_t> degree_order(const std::vector<MPoly>& F) {
    std::vector<std::uint64_t> degree(F.size(), 0);
    for (std::size_t k = 0; k < F.size(); ++k)
        for (const auto& [v, c] : F[k].terms) {
            std::uint64_t d = 0;
            for (std::uint32_t x : v) d += x;
            degree[k] = std::max(degree[k], d);
        }
    std::vector<std::size_t> order(F.size());
    for (std::size_t k = 0; k < F.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (degree[a] != degree[b]) return degree[a] < degree[b];
        return std::lexicographical_compare(F[a].terms.rbegin(), F[a].terms.rend(), F[b].terms.rbegin(),
                                            F[b].terms.rend());
    });
    return order;
}

// p in at least two generators of positive degree, without a monomial factor.
Factored factor_multivariate(const MPoly& p, const std::vector<std::uint64_t>& bounds,
                             const std::vector<std::size_t>& active, bool kronecker_order) {
    const BigInt L = common_denominator(p);
    auto z = to_zpoly(p, active, L);
    if (!z) err::value_error(z.error());
    const auto zf = ::mpoly::factor::factor_z(*z);
    if (!zf) err::value_error(zf.error());

    // Irreducible factors made primitive in this engine's term order; the signs go to the
    // content.
    Rational content = Rational(zf->unit) / Rational(L);
    std::vector<MPoly> F;
    std::vector<std::uint64_t> mult;
    for (const auto& [g, m] : zf->factors) {
        auto [c, f] = primitive(from_zpoly(g, p.gens, active, Rational(1)));
        if (c.is_negative() && m % 2 == 1) content = -content;
        F.push_back(std::move(f));
        mult.push_back(m);
    }

    Factored out{content, {}};
    if (kronecker_order) {
        // Each factor once, where the search first splits it off.
        std::vector<bool> listed(F.size(), false);
        for (std::size_t k : search_order(F, mult, bounds)) {
            if (listed[k]) continue;
            listed[k] = true;
            out.factors.emplace_back(F[k], static_cast<std::uint32_t>(mult[k]));
        }
    } else {
        for (std::size_t k : degree_order(F)) out.factors.emplace_back(F[k], static_cast<std::uint32_t>(mult[k]));
    }
    return out;
}

}  // namespace

Factored factor(const MPoly& p) {
    if (p.gens.empty()) return {p.terms.empty() ? Rational() : p.terms.begin()->second, {}};
    if (p.terms.empty()) return {Rational(), {}};

    // A single term c x_0^e_0 x_1^e_1 ... is c times its generators in order: the search
    // finds x_i, whose image is t^(w_i), at subset size w_i, and the w_i grow with i.
    if (p.terms.size() == 1) {
        const auto& [v, c] = *p.terms.begin();
        Factored out{c, {}};
        for (std::size_t i = 0; i < v.size() && i < p.gens.size(); ++i)
            if (v[i] > 0) out.factors.emplace_back(generator(p.gens, i), v[i]);
        return out;
    }

    // A monomial common to every term comes off first.
    std::vector<std::uint32_t> low(p.gens.size(), ~std::uint32_t{0});
    for (const auto& [v, c] : p.terms)
        for (std::size_t i = 0; i < low.size(); ++i) low[i] = std::min(low[i], i < v.size() ? v[i] : 0);
    bool shifted = false;
    for (std::uint32_t m : low) shifted = shifted || m > 0;
    if (shifted) {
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
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < bounds.size(); ++i)
        if (bounds[i] > 1) active.push_back(i);
    if (active.size() >= 2) return factor_multivariate(p, bounds, active, B <= KRONECKER_BOUND);

    // At most one generator: the image is the polynomial itself in t, and the search splits
    // its univariate factors off one by one in the univariate factoriser's order.
    std::uint64_t degree = 0;
    for (const auto& [v, c] : p.terms) degree = std::max<std::uint64_t>(degree, active.empty() ? 0 : v[active[0]]);
    if (degree > MAX_UNIVARIATE_DEGREE) err::value_error("factorization: polynomial too large for the engine");
    std::vector<BigInt> u;
    const BigInt L = common_denominator(p);
    const std::size_t g = active.empty() ? 0 : active[0];
    for (const auto& [v, c] : p.terms) {
        const std::size_t k = g < v.size() ? v[g] : 0;
        if (u.size() <= k) u.resize(k + 1);
        u[k] = c.num() * (L / c.den());
    }
    const ::poly::Factorisation image = ::poly::factor(u);
    Factored out{Rational(image.content) / Rational(L), {}};
    for (const auto& [f, k] : image.factors) {
        MPoly h;
        h.gens = p.gens;
        for (std::size_t j = 0; j < f.size(); ++j) {
            if (f[j].is_zero()) continue;
            Exps v(p.gens.size(), 0);
            v[g] = static_cast<std::uint32_t>(j);
            h.terms.emplace(std::move(v), Rational(f[j]));
        }
        out.factors.emplace_back(std::move(h), k);
    }
    return out;
}

}  // namespace sym::mpoly
