// The differential-equation driver: reserved-name renaming, reading the equation in the
// reserved symbols, choosing the method by order, fitting the constants to initial
// conditions, and the verification every explicit answer passes before it is returned.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/ode.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"
#include "sym/solve.hpp"

namespace sym::ode {

namespace {

// Y, Y1 and Y2 stand for the unknown function and its first two derivatives once to_symbols::walk
// has run. HIGH covers the higher derivatives together, since desolve_inner refuses orders above 2
// and needs no distinction among them.
constexpr std::string_view Y = "__ode_y", Y1 = "__ode_y1", Y2 = "__ode_y2", HIGH = "__ode_high";

// Sample abscissae of the numeric check, and the shift of the other symbols' values at the
// odd points (sqrt 2 - 1, so that the two sets of values share no simple relation).
constexpr double SAMPLE_X[4] = {0.37, 1.13, 2.71, 0.61};
constexpr double SHIFT = 0.4142135623730951;
// A residual counts as zero against the sum of the moduli of the equation's terms.
constexpr double REL_TOL = 1e-9;

Expr S(std::string_view name) { return expr::sym(name); }

// A user symbol with one of these names would merge with the solver's own. The prefix test also
// covers helper names such as __ode_t and __ode_v, which the methods create.
bool reserved(const std::string& n) {
    return (n.size() >= 5 && n.compare(0, 5, "__ode") == 0) || n == "_C" || n == "_K1" || n == "_K2";
}

void append_names(std::vector<std::string>& names, const Expr& e) {
    for (std::string& n : expr::free_symbols(e)) names.push_back(std::move(n));
}

bool contains_any_y(const Expr& e) { return diff::depends(e, Y) || diff::depends(e, Y1) || diff::depends(e, Y2); }

std::vector<Expr> terms_of(const Expr& e) { return e->is_add() ? e->children() : std::vector<Expr>{e}; }

// e with x replaced by x0.
Expr at(const Expr& e, const Expr& x, const Expr& x0) { return expr::subs(e, {{x, x0}}); }

// Reads F as a2*y'' + a1*y' + a0*y - g by taking coefficients in Y2, then Y1, then Y. For y'' + y
// - x this gives a2 = 1, a1 = 0, a0 = 1 and a remainder -x, hence g = x. The answer is the
// homogeneous solution with _K1 and _K2 plus, for non-zero g, a particular one; nullopt means the
// form does not fit.
std::optional<Expr> second_order(const Expr& F, const Expr& x, std::string_view var) {
    const Expr E = expand::expand(F);
    const auto c2 = poly::coeffs(E, Y2);
    if (!c2 || c2->size() != 2) return std::nullopt;
    const Expr a2 = (*c2)[1];
    const auto c1 = poly::coeffs((*c2)[0], Y1);
    if (!c1 || c1->size() > 2) return std::nullopt;
    const Expr a1 = c1->size() >= 2 ? (*c1)[1] : expr::zero();
    const auto c0 = poly::coeffs((*c1)[0], Y);
    if (!c0 || c0->size() > 2) return std::nullopt;
    const Expr a0 = c0->size() >= 2 ? (*c0)[1] : expr::zero();
    const Expr g = expr::neg((*c0)[0]);
    // Linearity in each symbol separately is not enough: y*y'' is linear in Y2, but its
    // coefficient still holds Y.
    if (contains_any_y(a2) || contains_any_y(a1) || contains_any_y(a0) || contains_any_y(g)) return std::nullopt;

    // Coefficients free of the variable go to the characteristic equation; otherwise only the
    // Cauchy-Euler form is tried. Parameters other than the variable count as constant.
    const bool constant = !diff::depends(a2, var) && !diff::depends(a1, var) && !diff::depends(a0, var);
    const auto basis = constant ? constant_coefficients(a2, a1, a0, x) : cauchy_euler(a2, a1, a0, var);
    if (!basis) return std::nullopt;
    const auto& [y1, y2] = *basis;
    const Expr yh = expr::add2(expr::mul2(S("_K1"), y1), expr::mul2(S("_K2"), y2));
    if (g->is_zero()) return yh;
    // Undetermined coefficients declines a right side such as 1/x, and control then falls through
    // to variation of parameters.
    if (constant)
        if (auto yp = undetermined(a2, a1, a0, g, var)) return expr::add2(yh, *yp);

    // Variation of parameters: u1' = -y2 r / W, u2' = y1 r / W with the Wronskian W.
    const Expr W = simplify::simplify_full(expr::sub(expr::mul2(y1, diff::diff(y2, var)), expr::mul2(diff::diff(y1, var), y2)));
    // The formulas for u1' and u2' assume a leading coefficient of one, so g is divided by a2
    // first.
    const Expr r = expr::div(g, a2);
    const Expr u1 = int_or_unevaluated(simplify::simplify_full(expr::neg(expr::div(expr::mul2(y2, r), W))), var);
    const Expr u2 = int_or_unevaluated(simplify::simplify_full(expr::div(expr::mul2(y1, r), W)), var);
    const Expr yp = simplify::simplify_trig(simplify::simplify_full(expr::add2(expr::mul2(u1, y1), expr::mul2(u2, y2))));
    return expr::add2(yh, yp);
}

// Turns the condition y(x0) = y0 into an equation for _C. An implicit solution needs both the
// variable and Y replaced, while an explicit one is evaluated at x0 and compared with y0.
Expr fit_first(const Expr& sol, const Expr& x, const std::vector<Expr>& ics) {
    const Expr &x0 = ics[0], &y0 = ics[1];
    Expr cond;
    if (sol->is_rel()) {
        const std::vector<std::pair<Expr, Expr>> pairs = {{x, x0}, {S(Y), y0}};
        cond = expr::sub(expr::subs(sol->lhs(), pairs), expr::subs(sol->rhs(), pairs));
    } else {
        cond = expr::sub(at(sol, x, x0), y0);
    }
    for (const Expr& entry : solve::solve1(cond, "_C")) {
        // Entries that do not read _C = value are passed over, and the first usable one decides
        // the answer.
        if (entry->is_rel() && entry->lhs()->is_sym() && entry->lhs()->name() == "_C")
            return simplify_constants(expr::subs(sol, {{c(), entry->rhs()}}));
    }
    err::value_error("desolve: the initial condition cannot be met");
}

// The conditions y(x0) = ics[1] and y'(x0) = ics[2] form a system in _K1 and _K2. Only the first
// solution is used, and a constant it does not bind stays in the answer.
Expr fit_second(const Expr& sol, const Expr& x, std::string_view var, const std::vector<Expr>& ics) {
    const Expr e1 = expr::sub(at(sol, x, ics[0]), ics[1]);
    const Expr e2 = expr::sub(at(diff::diff(sol, var), x, ics[0]), ics[2]);
    const auto sols = solve::solve({e1, e2}, {"_K1", "_K2"});
    if (sols.empty()) err::value_error("desolve: the initial conditions cannot be met");
    std::vector<std::pair<Expr, Expr>> pairs;
    for (const Expr& entry : sols.front())
        if (entry->is_rel() && entry->rel() == Rel::Eq) pairs.emplace_back(entry->lhs(), entry->rhs());
    return simplify_constants(expr::subs(sol, pairs));
}

}  // namespace

// The integration constant of the first-order methods; fit_first solves for it by this spelling,
// so the two must agree.
Expr c() { return expr::sym("_C"); }

// Keeps the caller's symbols apart from the solver's. Without a clash the work goes straight to
// desolve_inner; otherwise the clashing symbols in the equation and conditions get fresh names,
// the renamed problem is solved, and the names are restored in the solution.
Expr desolve(const Expr& equation, std::string_view function, std::string_view variable, const std::vector<Expr>& ics) {
    std::vector<std::string> names;
    append_names(names, equation);
    for (const Expr& ic : ics) append_names(names, ic);
    names.emplace_back(variable);

    std::vector<std::string> clashes;
    for (const std::string& n : names)
        if (reserved(n) && std::find(clashes.begin(), clashes.end(), n) == clashes.end()) clashes.push_back(n);
    if (clashes.empty()) return desolve_inner(equation, function, variable, ics);

    std::vector<std::string> taken = names;
    std::vector<std::pair<Expr, Expr>> forward, backward;
    for (const std::string& c : clashes) {
        const std::string u = expr::fresh("u", taken);
        // Recording the new name keeps the next call of fresh from handing it out again.
        taken.push_back(u);
        forward.emplace_back(S(c), S(u));
        backward.emplace_back(S(u), S(c));
    }
    std::vector<Expr> ics2;
    for (const Expr& ic : ics) ics2.push_back(expr::subs(ic, forward));
    Expr sol = desolve_inner(expr::subs(equation, forward), function, variable, ics2);

    std::vector<std::pair<Expr, Expr>> constants;
    // Where the caller already uses _C, _K1 or _K2, the solver's own constant of that name must
    // move to a fresh one, or the two would become one symbol when the caller's name returns.
    for (const char* k : {"_C", "_K1", "_K2"}) {
        if (std::find(clashes.begin(), clashes.end(), k) == clashes.end()) continue;
        const std::string k2 = expr::fresh(k, taken);
        taken.push_back(k2);
        constants.emplace_back(S(k), S(k2));
    }
    // The order matters: the solver's constants are renamed first, while a _C in sol can only be
    // the solver's, and the caller's names are put back afterwards.
    return expr::subs(expr::subs(sol, constants), backward);
}

// Brings the equation to F = 0, replaces the function and its derivatives by symbols, solves by
// order, fits the constants and checks the result. It expects that reserved names have been
// cleared from the input, which desolve does.
Expr desolve_inner(const Expr& equation, std::string_view function, std::string_view variable, const std::vector<Expr>& ics) {
    Expr e = equation;
    if (e->is_rel()) {
        if (e->rel() != Rel::Eq) err::value_error("desolve: an equation (==) is needed");
        e = expr::sub(e->lhs(), e->rhs());
    }
    const Expr x = S(variable);
    std::uint64_t order = 0;
    const Expr F = to_symbols::walk(e, function, x, order);
    // The walk has replaced the function wherever its argument is exactly the variable, so an
    // occurrence left over has another argument, such as y(2x) or y(0).
    if (depends_on_y_badly(F, function)) err::not_implemented("desolve: the function appears with other arguments");
    const Expr yx = func::eval(Fun::user(std::string(function)), {x});

    // One abscissa plus one value per order: two entries for order 1, three for order 2. Order 0
    // is let through here because it gets its own error below.
    if (!ics.empty() && order != 0 && ics.size() != order + 1)
        err::value_error(order == 1 ? "desolve: ics must be [x0, y0]" : "desolve: ics must be [x0, y0, y'(x0)]");

    // Equilibrium: F = c0 + c1*y' with c0 vanishing at y = y0 while c1 does not.
    if (order == 1 && ics.size() == 2 && expr::free_symbols(ics[1]).empty()) {
        const Expr& y0 = ics[1];
        // For y' = y*(1 - y) with y0 = 1, F splits into c0 = -y*(1 - y) and c1 = 1; c0 vanishes at
        // 1, so the constant 1 is the answer. The separable method divides by y*(1 - y) and so
        // would not reach this solution by that route.
        const auto cs = poly::coeffs(F, Y1);
        if (cs && cs->size() == 2) {
            auto at_y0 = [&](const Expr& a) { return simplify::simplify_full(expr::subs(a, {{S(Y), y0}})); };
            if (at_y0((*cs)[0])->is_zero() && !at_y0((*cs)[1])->is_zero() && solves(F, y0, variable))
                return expr::subs(y0, {{S(Y), yx}});
        }
    }

    std::optional<Expr> sol;
    if (order == 0) err::value_error("desolve: no derivative of the function in the equation");
    if (order > 2) err::not_implemented("desolve: equations of order above 2");
    sol = order == 1 ? first_order(F, variable) : second_order(F, x, variable);
    if (!sol) err::not_implemented("desolve: this type of equation is not supported yet");

    // The constants are fitted before the check below, so what gets verified is the fitted answer.
    if (!ics.empty()) *sol = order == 1 ? fit_first(*sol, x, ics) : fit_second(*sol, x, variable, ics);

    // An implicit relation skips the check, because solves needs an explicit expression for y to
    // differentiate and substitute.
    if (!(*sol)->is_rel() && !solves(F, *sol, variable)) err::not_implemented("desolve: no verified solution found");
    // An implicit solution still contains Y, which becomes the function applied to the variable
    // again.
    return expr::subs(*sol, {{S(Y), yx}});
}

namespace to_symbols {

// Rebuilds the tree bottom-up with symbols in place of the function and its derivatives at x. The
// reference order is only ever raised, so a caller starts it at 0 and reads the highest derivative
// found after the outermost call.
Expr walk(const Expr& e, std::string_view function, const Expr& x, std::uint64_t& order) {
    if (e->is_fun()) {
        const Fun& f = e->fun();
        const bool on_x = e->args().size() == 1 && e->args()[0] == x;
        if (f.kind == FunKind::User && f.name == function && on_x) return S(Y);
        if (f.kind == FunKind::Deriv && f.name == function && on_x) {
            // The number of entries in pos serves as the order of the derivative.
            const std::uint64_t k = f.pos.size();
            order = std::max(order, k);
            return S(k == 1 ? Y1 : k == 2 ? Y2 : HIGH);
        }
    }
    if (e->args().empty()) return e;
    std::vector<Expr> kids;
    kids.reserve(e->args().size());
    for (const Expr& k : e->args()) kids.push_back(walk(k, function, x, order));
    return expr::rebuild(e, std::move(kids));
}

}  // namespace to_symbols

// Searches the whole tree and stops at the first remaining call or derivative of the function,
// whatever its arguments.
bool depends_on_y_badly(const Expr& F, std::string_view function) {
    if (F->is_fun() && (F->fun().kind == FunKind::User || F->fun().kind == FunKind::Deriv) && F->fun().name == function)
        return true;
    for (const Expr& k : F->args())
        if (depends_on_y_badly(k, function)) return true;
    return false;
}

// Gives the variable the sample point and each other symbol a value derived from its name. The
// same name and shift thus give the same value in the residual and in its terms, and from one run
// to the next.
C64 verify_env(std::string_view variable, double x, double shift, std::string_view name) {
    if (name == variable) return {x, 0.0};
    double c = 0.8160439540077032;
    if (!name.empty()) {
        std::uint32_t h = 2166136261u;   // 32-bit FNV-1a
        for (unsigned char b : name) {
            h ^= b;
            h *= 16777619u;
        }
        c = static_cast<double>(h) * 0x1p-32 * 1.618033988749895;
    }
    const double z = shift + c;
    // Only the fractional part of z is used, which places the value between 0.31 and 2.21:
    // positive and away from zero, so a logarithm or root of a bare symbol stays real.
    return {(z - std::trunc(z)) * 1.9 + 0.31, 0.0};
}

// Substitutes y and its derivatives into F and accepts when the result simplifies to zero. If the
// simplifier cannot show that, the residual is evaluated at four sample points: one clear miss
// rejects y, and at least two hits are needed to accept it.
bool solves(const Expr& F, const Expr& y, std::string_view variable) {
    const Expr dy = diff::diff(y, variable), ddy = diff::diff(dy, variable);
    const std::vector<std::pair<Expr, Expr>> pairs = {{S(Y), y}, {S(Y1), dy}, {S(Y2), ddy}};
    const Expr s = expr::subs(F, pairs);
    if (s->is_zero() || simplify::simplify_full(s)->is_zero()) return true;

    std::vector<Expr> terms;
    // F is split into terms before the substitution, so that terms which cancel still contribute
    // their size. With two terms of modulus 1000 the sum is 2000, and a residual up to 2e-6 passes
    // as rounding error.
    for (const Expr& t : terms_of(expand::expand(F))) terms.push_back(expr::subs(t, pairs));
    int passed = 0;
    for (int k = 0; k < 4; ++k) {
        interrupt::poll();
        const double xk = SAMPLE_X[k], shift = k % 2 ? SHIFT : 0.0;
        const eval::Env env = [&](std::string_view n) -> std::optional<C64> { return verify_env(variable, xk, shift, n); };
        const auto v = eval::to_c64_env(s, env);
        // A point where the residual has no finite value, at a pole for instance, counts neither
        // for nor against the solution.
        if (!v || !std::isfinite(v->re) || !std::isfinite(v->im)) continue;
        double sum = 0.0;
        for (const Expr& t : terms) {
            const auto tv = eval::to_c64_env(t, env);
            // A term without a value makes the sum NaN, and the finiteness test below then skips
            // the point.
            sum += tv ? std::hypot(tv->re, tv->im) : NAN;
        }
        if (!std::isfinite(sum)) continue;
        if (std::hypot(v->re, v->im) > REL_TOL * sum) return false;
        ++passed;
    }
    // If too many points were skipped the answer is false: lack of evidence is treated as failure.
    return passed >= 2;
}

// Tidies an expression after the constants have been put in. Both sides of a relation are treated
// separately.
Expr simplify_constants(const Expr& e) {
    if (e->is_rel()) return expr::relation(e->rel(), simplify_constants(e->lhs()), simplify_constants(e->rhs()));
    const Expr r = expand::expand(e);
    const auto [n, d] = simplify::together(r);
    // Without a denominator the expanded sum is kept; only a real fraction goes through the
    // rational simplifier.
    if (d->is_num() && d->num().is_one()) return r;
    return simplify::simplify_rational(expr::div(n, d));
}

}  // namespace sym::ode
