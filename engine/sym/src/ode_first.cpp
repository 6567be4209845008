// First-order equations M + N*y' = 0: the linear, separable, exact, homogeneous and
// Bernoulli methods, tried in that order; the first that applies gives the answer.
#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/expand.hpp"
#include "sym/integrate.hpp"
#include "sym/ode.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"

namespace sym::ode {

namespace {

// These spellings must match those in ode.cpp, because the walk there puts the symbols into F and
// the methods here look them up by name.
constexpr std::string_view Y = "__ode_y", Y1 = "__ode_y1";

Expr E() { return expr::raw_const(Const::E); }

std::vector<Expr> factors_of(const Expr& e) { return e->is_mul() ? e->children() : std::vector<Expr>{e}; }
std::vector<Expr> terms_of(const Expr& e) { return e->is_add() ? e->children() : std::vector<Expr>{e}; }

// f = c0 + c1*y with c0, c1 free of y.
std::optional<Expr> linear(const Expr& f, std::string_view var) {
    const auto cs = poly::coeffs(f, Y);
    if (!cs || cs->size() > 2) return std::nullopt;
    // The coefficient list alone does not prove linearity, since a coefficient may still contain Y
    // inside another function.
    for (const Expr& k : *cs)
        if (diff::depends(k, Y)) return std::nullopt;
    const Expr c1 = cs->size() == 2 ? (*cs)[1] : expr::zero();
    // y' = c0 + c1*y is passed on as y' - c1*y = c0: for y' = x + 2*y the arguments are p = -2 and
    // q = x.
    return linear_first(expr::neg(c1), (*cs)[0], var);
}

// f = g(x)*h(y): Eq(int 1/h dy, int g dx + C).
std::optional<Expr> separable(const Expr& f, std::string_view var) {
    std::vector<Expr> fs;
    for (const Expr& fac : factors_of(simplify::factor(f))) {
        // An exponential of a sum is split into one factor per term. Otherwise e^(x + y) would
        // count as a single factor holding both variables and be refused, although it equals e^x *
        // e^y.
        if (fac->is_pow() && fac->base()->is_const(Const::E)) {
            const Expr u = expand::expand(fac->exponent());
            if (u->is_add()) {
                for (const Expr& t : u->args()) fs.push_back(expr::pow(E(), t));
                continue;
            }
        }
        fs.push_back(fac);
    }
    std::vector<Expr> xs, ys;
    for (const Expr& fac : fs) {
        const bool has_y = diff::depends(fac, Y), has_x = diff::depends(fac, var);
        // One factor with both variables ends the attempt. Factors with neither go to the x side,
        // so numeric constants end up in g.
        if (has_x && has_y) return std::nullopt;
        (has_y ? ys : xs).push_back(fac);
    }
    if (ys.empty()) return std::nullopt;
    const Expr g = expr::mul(std::move(xs)), h = expr::mul(std::move(ys));
    // For y' = x*y^2 the sides are the integral of y^(-2), which is -1/y, and x^2/2 + C. The
    // result stays implicit.
    return expr::relation(Rel::Eq, int_or_unevaluated(expr::recip(h), Y), expr::add({int_or_unevaluated(g, var), c()}));
}

// M dx + N dy exact: Eq(Phi + int g dy, C).
std::optional<Expr> exact(const Expr& M, const Expr& N, std::string_view var) {
    // The equation is exact when dM/dy equals dN/dx; a difference that the simplifier cannot
    // reduce to zero counts as not exact.
    if (!simplify::simplify_full(expr::sub(diff::diff(M, Y), diff::diff(N, var)))->is_zero()) return std::nullopt;
    const Expr Phi = int_or_unevaluated(M, var);
    // Integrating M over x loses a function of y alone, and g is its derivative. For M = 2*x*y and
    // N = x^2 + 1, Phi is x^2*y and g is 1, giving x^2*y + y = C.
    const Expr g = simplify::simplify_full(expr::sub(N, diff::diff(Phi, Y)));
    if (diff::depends(g, var)) return std::nullopt;
    return expr::relation(Rel::Eq, expr::add({Phi, int_or_unevaluated(g, Y)}), c());
}

// f(t x, t y) = f(x, y): y = v x separates.
std::optional<Expr> homogeneous(const Expr& f, std::string_view var) {
    const Expr x = expr::sym(var), y = expr::sym(Y), t = expr::sym("__ode_t"), v = expr::sym("__ode_v");
    // Scaling both variables by t must leave f unchanged; the difference has to simplify to
    // exactly zero for the method to apply.
    const Expr scaled = expr::subs(f, {{x, expr::mul2(t, x)}, {y, expr::mul2(t, y)}});
    if (!simplify::simplify_full(expr::sub(scaled, f))->is_zero()) return std::nullopt;
    const Expr H = simplify::simplify_full(expr::subs(f, {{y, expr::mul2(v, x)}}));
    // For a homogeneous f the ratio form does not depend on x, so setting x to 1 removes what the
    // simplifier may have left of it.
    const Expr G = expr::subs(H, {{x, expr::one()}});
    if (diff::depends(G, var)) return std::nullopt;
    // With y = v*x the equation becomes x*v' = G(v) - v, so the integral of 1/(G - v) over v
    // equals log x + C; v is then replaced by y/x.
    const Expr I = int_or_unevaluated(expr::recip(expr::sub(G, v)), "__ode_v");
    return expr::relation(Rel::Eq, expr::subs(I, {{v, expr::div(y, x)}}), expr::add2(expr::log(x), c()));
}

// f = P*y + R*y^n with n other than 0 and 1: w = y^(1-n) is linear.
std::optional<Expr> bernoulli(const Expr& f, std::string_view var) {
    // Reads the equation as y' + P*y = R*y^n. For y' = y + x*y^3 this gives P = -1, R = x, n = 3
    // and m = -2, and w = y^(-2) satisfies w' + 2*w = -2*x.
    Expr P = expr::zero(), R = expr::zero();
    std::optional<Expr> n;
    std::uint64_t i = 0;
    for (const Expr& term : terms_of(expand::expand(f))) {
        interrupt::poll_every(i++, 63);
        Expr k = expr::zero();
        std::vector<Expr> rest;
        for (const Expr& fac : factors_of(term)) {
            const auto [b, ex] = expr::base_exp(fac);
            // Exponents of Y are summed over the factors of a term, so k is its total power. A
            // factor that holds Y in another way rules the method out.
            if (b->is_sym() && b->name() == Y && !diff::depends(ex, Y)) {
                k = expr::add({k, ex});
            } else if (diff::depends(fac, Y)) {
                return std::nullopt;
            } else {
                rest.push_back(fac);
            }
        }
        const Expr coef = expr::mul(std::move(rest));
        if (k->is_num() && k->num().is_one()) {
            P = expr::sub(P, coef);
        } else if (k->is_zero()) {
            // A term free of y has no place in the Bernoulli form.
            return std::nullopt;
        } else {
            // Only one power besides the first may occur; a second, different one ends the
            // attempt.
            if (n && !(*n == k)) return std::nullopt;
            n = k;
            R = expr::add({R, coef});
        }
    }
    // Without such a power there is no n to substitute with.
    if (!n) return std::nullopt;
    const Expr m = expr::sub(expr::one(), *n);
    const Expr w = linear_first(expr::mul({m, P}), expr::mul({m, R}), var);
    return expr::pow(w, expr::recip(m));
}

}  // namespace

// When no antiderivative is found the integral is returned as an unevaluated expression, so
// callers need no failure branch and the answer may contain integral signs.
Expr int_or_unevaluated(const Expr& e, std::string_view variable) {
    if (auto F = integrate::integrate(e, variable)) return *F;
    return func::eval(Fun(FunKind::Integral), {e, expr::sym(variable)});
}

Expr linear_first(const Expr& p, const Expr& q, std::string_view var) {
    const Expr I = int_or_unevaluated(p, var);
    const Expr mu = expr::pow(E(), I);
    const Expr S = q->is_zero() ? expr::zero() : int_or_unevaluated(simplify::simplify_full(expr::mul2(q, mu)), var);
    return expr::mul({expr::add({S, c()}), expr::pow(E(), expr::neg(I))});
}

// Splits F into M + N*y' and needs it to be exactly of degree one in y'. The methods work on f =
// -M/N, the right side of y' = f; nullopt tells the caller that none of them fits.
std::optional<Expr> first_order(const Expr& F, std::string_view var) {
    const auto cs = poly::coeffs(F, Y1);
    if (!cs || cs->size() != 2) return std::nullopt;
    const Expr &M = (*cs)[0], &N = (*cs)[1];
    const Expr f = simplify::simplify_rational(expr::neg(expr::div(M, N)));
    if (auto s = linear(f, var)) return s;
    interrupt::poll();
    if (auto s = separable(f, var)) return s;
    interrupt::poll();
    // This method gets M and N themselves rather than f, because exactness depends on the factors
    // that the division cancels.
    if (auto s = exact(M, N, var)) return s;
    interrupt::poll();
    if (auto s = homogeneous(f, var)) return s;
    interrupt::poll();
    return bernoulli(f, var);
}

}  // namespace sym::ode
