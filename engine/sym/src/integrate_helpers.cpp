// Helpers shared by the integration rules: small tests, polynomial readings and expansions
// bounded in degree and size, the linear test, the power rewriter, the square root over
// factors, the constant split and the conservative positivity test.
#include <limits>

#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"

namespace sym::integrate {

namespace {

// Expansions and polynomial readings are kept affordable here by estimating their cost from the
// expression tree first. The term count, and for coefficient lists also the degree in x, is
// compared with a limit before the costly call; together_b instead combines first and measures its
// result. The linear test and the expanded-form test build on these bounded readings. An absent
// result can mean either the wrong form or too large a size, and callers cannot tell which.
constexpr std::uint64_t SAT = std::numeric_limits<std::uint64_t>::max();

// Overflow gives the maximum, since a wrapped sum could look small and slip under a limit.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? SAT : r;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? SAT : r;
}

// binomial(n + m - 1, m - 1): the number of monomials of a sum of m terms to the power n,
// saturating.
std::uint64_t multinomial_terms(std::uint64_t m, std::uint64_t n) {
    if (m <= 1) return 1;
    unsigned __int128 b = 1;
    const std::uint64_t k = std::min(m - 1, n);
    const std::uint64_t top = std::max(m - 1, n);
    for (std::uint64_t i = 1; i <= k; ++i) {
        // After step i, b is binomial(top + i, i), so the division is exact. For m = 3 and n = 4,
        // k is 2 and top is 4: b goes 5, then 5*6/2 = 15.
        b = b * (top + i) / i;
        if (b > SAT / 4) return SAT;
    }
    return static_cast<std::uint64_t>(b);
}

// The magnitude of an exact real exponent rounded up, or absent.
std::optional<std::uint64_t> exponent_size(const Expr& x) {
    if (!x->is_num() || !x->num().is_exact() || !x->num().im().is_zero()) return std::nullopt;
    const Rational q = x->num().re().abs();
    const BigInt c = q.ceil();
    // -5/2 gives 3, and a magnitude beyond 64 bits gives SAT. Absence is kept for exponents that
    // are symbolic, inexact or complex.
    const auto v = c.to_u64();
    return v ? *v : SAT;
}

// The number of outward terms of the expansion of e; inner records the largest expansion
// met inside function arguments and non-integer powers.
std::uint64_t outward_terms(const Expr& e, std::uint64_t& inner) {
    switch (e->kind()) {
        case Kind::Add: {
            std::uint64_t s = 0;
            for (const Expr& t : e->args()) s = sat_add(s, outward_terms(t, inner));
            return s;
        }
        case Kind::Mul: {
            std::uint64_t p = 1;
            // Counts multiply before like terms are merged, so (x + 1)*(x + 2) counts 4 though it
            // expands to 3 terms.
            for (const Expr& f : e->args()) p = sat_mul(p, outward_terms(f, inner));
            return p;
        }
        case Kind::Pow: {
            const std::uint64_t b = outward_terms(e->base(), inner);
            // Called only for what it adds to inner; its own count is dropped.
            outward_terms(e->exponent(), inner);
            const Expr& x = e->exponent();
            if (x->is_num() && x->num().is_integer()) {
                const auto n = exponent_size(x);
                return multinomial_terms(b, n ? *n : SAT);
            }
            // A power such as (x + 1)^(1/2) stays one term outside, but its base may be expanded
            // on its own, so that size goes to inner.
            inner = std::max(inner, b);
            return 1;
        }
        case Kind::Fun:
        case Kind::Rel: {
            for (const Expr& a : e->args()) inner = std::max(inner, outward_terms(a, inner));
            return 1;
        }
        default: return 1;
    }
}

// An upper bound of the degree in x of the expansion of e, or absent when e is certainly not
// a polynomial in x (a function of x, or x under a non-numeric exponent).
std::optional<std::uint64_t> degree_bound(const Expr& e, std::string_view x) {
    switch (e->kind()) {
        case Kind::Sym: return e->name() == x ? 1 : 0;
        case Kind::Num:
        case Kind::Const: return 0;
        case Kind::Add: {
            std::uint64_t d = 0;
            for (const Expr& t : e->args()) {
                auto k = degree_bound(t, x);
                if (!k) return std::nullopt;
                d = std::max(d, *k);
            }
            return d;
        }
        case Kind::Mul: {
            std::uint64_t d = 0;
            for (const Expr& f : e->args()) {
                auto k = degree_bound(f, x);
                if (!k) return std::nullopt;
                d = sat_add(d, *k);
            }
            return d;
        }
        case Kind::Pow: {
            auto b = degree_bound(e->base(), x);
            if (!b) return std::nullopt;
            // A base free of x does not suffice: 2^x has no degree.
            if (*b == 0) return diff::depends(e->exponent(), x) ? std::nullopt : std::optional<std::uint64_t>(0);
            auto n = exponent_size(e->exponent());
            if (!n) return std::nullopt;
            // (x^2 + 1)^3 gives 2*3 = 6. Negative and fractional exponents get a bound too, 1 for
            // x^(-1), so a bound does not prove a polynomial; poly::coeffs makes that decision.
            return sat_mul(*b, *n);
        }
        default: return diff::depends(e, x) ? std::nullopt : std::optional<std::uint64_t>(0);
    }
}

bool small_enough(const Expr& e) { return expansion_bound(e) <= MAX_EXPAND_TERMS; }

}  // namespace

// ------------------------------------------------------------------------------------------
// Small tests

bool same(const Expr& a, const Expr& b) { return a.same(b) || Node::eq(*a, *b); }

// Only a literal number counts; an expression that would merely simplify to zero gives false.
bool is_zero_num(const Expr& e) { return e->is_num() && e->num().is_zero(); }

bool is_num_one(const Expr& e) { return e->is_num() && e->num().is_one(); }

std::optional<Rational> exact_real(const Expr& e) {
    if (!e->is_num() || !e->num().is_exact() || !e->num().im().is_zero()) return std::nullopt;
    return e->num().re();
}

// A rule names its variable by its own depth and searches one level deeper, so nested
// substitutions get distinct symbols, while two at equal depth share one.
std::string fresh_name(std::uint32_t depth) { return "_u" + std::to_string(depth); }

// ------------------------------------------------------------------------------------------
// Bounded readings

std::uint64_t expansion_bound(const Expr& e) {
    std::uint64_t inner = 0;
    const std::uint64_t out = outward_terms(e, inner);
    // For sin((x + 1)^3) the outer count is 1 and the inner one 4, so the bound is 4.
    return std::max(out, inner);
}

Opt expand_b(const Expr& e) {
    if (!small_enough(e)) return std::nullopt;
    return expand::expand(e);
}

std::optional<std::vector<Expr>> coeffs(const Expr& e, std::string_view x) {
    const auto d = degree_bound(e, x);
    // The degree needs its own limit: x^1000000 is a single term, yet its coefficient list would
    // have an entry for each power.
    if (!d || *d > MAX_POLY_DEGREE || !small_enough(e)) return std::nullopt;
    return poly::coeffs(e, x);
}

std::optional<std::vector<Rational>> rational_coeffs(const Expr& e, std::string_view x) {
    const auto d = degree_bound(e, x);
    if (!d || *d > MAX_POLY_DEGREE || !small_enough(e)) return std::nullopt;
    return poly::rational_coeffs(e, x);
}

std::optional<std::pair<Expr, Expr>> together_b(const Expr& e) {
    auto nd = simplify::together(e);
    if (!small_enough(nd.first) || !small_enough(nd.second)) return std::nullopt;
    return nd;
}

Opt simplify_rational_b(const Expr& e) {
    // The combined fraction is thrown away; the call serves only as the size test.
    if (!together_b(e)) return std::nullopt;
    return simplify::simplify_rational(e);
}

Opt simplify_full_b(const Expr& e) {
    // Both the expression as given and its sine and cosine form must pass, since the rewriting can
    // enlarge it.
    if (!together_b(e) || !together_b(simplify::trig_to_sincos(e))) return std::nullopt;
    return simplify::simplify_full(e);
}

// ------------------------------------------------------------------------------------------
// Shared helpers

std::optional<std::pair<Expr, Expr>> linear(const Expr& e, std::string_view x) {
    if (!diff::depends(e, x)) return std::nullopt;
    auto cs = coeffs(e, x);
    if (!cs || cs->size() != 2) return std::nullopt;
    const Expr& b = (*cs)[0];
    const Expr& a = (*cs)[1];
    if (diff::depends(a, x) || diff::depends(b, x) || is_zero_num(a)) return std::nullopt;
    // The slope comes first, the reverse of the order in coeffs: 3 x + 5 gives {3, 5}. A zero
    // slope has been refused, which lets rational_exp divide by its rates.
    return std::pair<Expr, Expr>{a, b};
}

Expr map_pow(const Expr& e, const PowMap& f, std::string_view var) {
    if (!diff::depends(e, var)) return e;
    if (e->is_pow())
        if (Opt r = f(e->base(), e->exponent())) return *r;
    return expr::map(e, [&](const Expr& k) { return map_pow(k, f, var); });
}

Expr sqrt_pos(const Expr& e) {
    if (e->is_add()) return expr::sqrt(e);
    auto [n, rest] = expr::split_coeff(e);
    std::vector<Expr> out{expr::sqrt(expr::num(n))};
    for (const Expr& f : factors(rest)) {
        auto [base, ex] = expr::base_exp(f);
        const auto N = ex->is_num() ? ex->num().as_i64() : std::nullopt;
        if (N && *N % 2 == 0) {
            const std::int64_t h = *N / 2;
            const auto sign = domain::const_sign(base);
            // Since sqrt(x^2) is |x|, an odd half exponent needs Abs unless the base is known to
            // be positive; x^4 gives plain x^2. The test is != 0 because the remainder of a
            // negative odd h is -1.
            if (h % 2 != 0 && (!sign || *sign != 1))
                out.push_back(expr::pow(expr::fun1(FunKind::Abs, base), expr::int_(h)));
            else
                out.push_back(expr::pow(base, expr::int_(h)));
        } else {
            out.push_back(expr::sqrt(f));
        }
    }
    return expr::mul(std::move(out));
}

std::pair<Expr, Expr> split_const(const Expr& e, std::string_view x) {
    std::vector<Expr> c, r;
    // 3*y*sin(x) splits into 3*y and sin(x) for the variable x; the order of the factors is kept
    // within each part.
    for (const Expr& f : factors(e)) (diff::depends(f, x) ? r : c).push_back(f);
    return {expr::mul(std::move(c)), expr::mul(std::move(r))};
}

// False also covers an expansion over the limit. Being polynomial is not tested here; int_ asks
// only after it has read coefficients, and on false tries a substitution first.
bool is_expanded_poly(const Expr& e, std::string_view x) {
    if (!diff::depends(e, x)) return false;
    Opt E = expand_b(e);
    return E && same(*E, e);
}

namespace {

bool positive_term(const Expr& t) {
    auto [n, rest] = expr::split_coeff(t);
    const bool n_positive = n.is_exact() ? (n.im().is_zero() && n.re().is_positive()) : (n.y() == 0.0 && n.x() > 0.0);
    if (!n_positive) return false;
    for (const Expr& g : factors(rest)) {
        if (is_num_one(g)) continue;
        const Expr ex = expr::base_exp(g).second;
        if (ex->is_num()) {
            const auto N = ex->num().as_i64();
            // An even power is accepted whatever its base; other factors must be pi or e.
            if (N && *N % 2 == 0) continue;
        }
        if (g->is_const(Const::Pi) || g->is_const(Const::E)) continue;
        return false;
    }
    return true;
}

}  // namespace

// False means not shown, rather than negative: x^2 - 2 x + 2 fails on its middle term although it
// is positive for real x.
bool positive(const Expr& e) {
    if (e->is_num()) return !e->num().is_zero() && positive_term(e);
    if (e->is_add()) {
        for (const Expr& t : e->args())
            if (!positive_term(t)) return false;
        return true;
    }
    return positive_term(e);
}

}  // namespace sym::integrate
