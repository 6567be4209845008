// Linear second-order equations with constant coefficients: the basis from the roots of
// the characteristic polynomial a r^2 + b r + c, the Cauchy-Euler form reduced to it by
// x = e^t, and particular solutions by undetermined coefficients.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/ode.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"
#include "sym/solve.hpp"

namespace sym::ode {

namespace {

// A discriminant whose imaginary part is below this share of its size counts as real.
constexpr double REAL_TOL = 1e-14;

Expr E() { return expr::raw_const(Const::E); }
Expr e_to(const Expr& u) { return expr::pow(E(), u); }

bool same(const Expr& a, const Expr& b) { return a.same(b) || a == b; }

// The rate alpha and frequency omega of one term x^k e^(alpha x + u0) sin/cos(omega x) * c.
struct Group {
    // The terms of one group share alpha and omega and so share one trial in undetermined; omega
    // is zero when the group has no sine or cosine.
    Expr alpha, omega;
    std::vector<Expr> terms;
};

// Decides whether a term has the form the trial can handle and reads its rates:
// 3*x^2*e^(2x)*sin(5x) gives alpha = 2 and omega = 5. On false the two outputs may be partly
// filled and must not be used.
bool classify(const Expr& term, const Expr& x, std::string_view var, Expr& alpha, Expr& omega) {
    alpha = expr::zero();
    omega = expr::zero();
    for (const Expr& f : term->is_mul() ? term->children() : std::vector<Expr>{term}) {
        if (!diff::depends(f, var)) continue;
        const auto [b, ex] = expr::base_exp(f);
        if (same(b, x)) {
            // Only non-negative whole powers of x pass, so 1/x and the square root of x are
            // refused.
            const auto k = ex->is_num() ? ex->num().as_i64() : std::nullopt;
            if (!k || *k < 0) return false;
        } else if (f->is_pow()) {
            if (!f->base()->is_const(Const::E)) return false;
            const auto u = poly::coeffs(f->exponent(), var);
            // The exponent must be of degree one in the variable, so e^(x^2) is refused. Its slope
            // adds to alpha, which lets several exponentials in one term combine.
            if (!u || u->size() != 2) return false;
            alpha = expr::add({alpha, (*u)[1]});
        } else if (f->is_fun()) {
            if (!f->is_fun(FunKind::Sin) && !f->is_fun(FunKind::Cos)) return false;
            const auto u = poly::coeffs(f->args()[0], var);
            // The argument must be omega*x without a phase, and a second sine or cosine factor is
            // refused, because one term can carry only one frequency.
            if (!u || u->size() != 2 || !(*u)[0]->is_zero() || !omega->is_zero()) return false;
            omega = (*u)[1];
        } else {
            return false;
        }
    }
    return true;
}

// The degree of e as a polynomial in var (0 for zero), 0 when it is not one; read from the
// terms, so that a high power costs no dense coefficient list.
std::uint64_t degree_or_zero(const Expr& e, std::string_view var) {
    if (!poly::coefficient(e, var, 0)) return 0;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(poly::degree(e, var), 0));
}

// The equations kappa = 0 of every non-zero innermost coefficient of Z read in C, S and x.
bool collect(const Expr& Z, std::string_view cn, std::string_view sn, std::string_view var, std::vector<Expr>& eqs) {
    // Reads Z as a polynomial in the cosine symbol, then the sine symbol, then the variable.
    // Requiring each coefficient to vanish makes Z zero for all x; false means that Z is not such
    // a polynomial.
    const auto outer = poly::coeffs(Z, cn);
    if (!outer) return false;
    for (const Expr& a : *outer) {
        const auto mid = poly::coeffs(a, sn);
        if (!mid) return false;
        for (const Expr& b : *mid) {
            const auto inner = poly::coeffs(b, var);
            if (!inner) return false;
            for (const Expr& k : *inner)
                if (!k->is_zero()) eqs.push_back(expr::relation(Rel::Eq, k, expr::zero()));
        }
    }
    return true;
}

}  // namespace

// The sign of the discriminant D selects the basis. For y'' - 3y' + 2y, D is 1 and r0 is 3/2, so
// the roots are 2 and 1. For y'' + 2y' + 5y, D is -16, r0 is -1 and beta is 2, giving e^(-x) times
// sin 2x and cos 2x.
std::optional<std::pair<Expr, Expr>> constant_coefficients(const Expr& a, const Expr& b, const Expr& c, const Expr& x) {
    const Expr D = simplify::simplify_full(expr::sub(expr::pow(b, expr::int_(2)), expr::mul({expr::int_(4), a, c})));
    const Expr two_a = expr::mul({expr::int_(2), a});
    const Expr r0 = simplify::simplify_full(expr::neg(expr::div(b, two_a)));
    // A double root yields only one exponential, so the second, independent solution is x times
    // the first.
    if (D->is_zero()) {
        const Expr y = e_to(expr::mul({r0, x}));
        return std::pair{y, expr::mul({x, y})};
    }
    // The sign is read from a numeric value, so a D that cannot be evaluated without symbol values
    // leads to nullopt.
    const auto v = eval::to_c64_env(D, eval::empty_env);
    if (!v) return std::nullopt;
    // Written as a negated comparison so that a NaN also ends here instead of passing as real.
    if (!(std::fabs(v->im) <= REAL_TOL * std::max(std::fabs(v->re), 1.0))) return std::nullopt;
    if (v->re > 0.0) {
        const Expr s = expr::div(expr::sqrt(D), two_a);
        const Expr r1 = simplify::simplify_full(expr::add2(r0, s)), r2 = simplify::simplify_full(expr::sub(r0, s));
        return std::pair{e_to(expr::mul({r1, x})), e_to(expr::mul({r2, x}))};
    }
    const Expr beta = simplify::simplify_full(expr::div(expr::sqrt(expr::neg(D)), two_a));
    const Expr Ex = e_to(expr::mul({r0, x}));
    const Expr bx = expr::mul({beta, x});
    return std::pair{expr::mul({Ex, func::eval(Fun(FunKind::Sin), {bx})}), expr::mul({Ex, func::eval(Fun(FunKind::Cos), {bx})})};
}

// With x = e^t the equation A*x^2*y'' + B*x*y' + p0*y = 0 becomes A*u'' + (B - A)*u' + p0*u = 0.
// For x^2*y'' - 2*y this is u'' - u' - 2*u, with roots 2 and -1, hence x^2 and 1/x.
std::optional<std::pair<Expr, Expr>> cauchy_euler(const Expr& p2, const Expr& p1, const Expr& p0, std::string_view var) {
    const Expr x = expr::sym(var);
    const Expr A = simplify::simplify_rational(expr::div(p2, expr::pow(x, expr::int_(2))));
    const Expr B = simplify::simplify_rational(expr::div(p1, x));
    // The reduction holds only if p2 is a constant times x^2, p1 a constant times x and p0 a
    // constant.
    if (diff::depends(A, var) || diff::depends(B, var) || diff::depends(p0, var)) return std::nullopt;
    const Expr t = expr::sym("__ode_t");
    const auto u = constant_coefficients(A, expr::sub(B, A), p0, t);
    if (!u) return std::nullopt;
    const Expr logx = func::eval(Fun(FunKind::Log), {x});
    // Puts log x back for t; the simplifier can then turn e^(2*log x) into a power of x.
    auto back = [&](const Expr& ui) { return simplify::simplify_full(expr::subs(ui, {{t, logx}})); };
    return std::pair{back(u->first), back(u->second)};
}

// Finds a particular solution of a*y'' + b*y' + c*y = g. The terms of g are grouped by alpha and
// omega, each group gets a trial with unknown coefficients, and the partial solutions are added.
// One group that fails makes the whole result nullopt, and the caller then uses variation of
// parameters.
std::optional<Expr> undetermined(const Expr& a, const Expr& b, const Expr& c, const Expr& g, std::string_view var) {
    std::vector<std::string> used;
    for (const Expr* e : {&a, &b, &c, &g})
        for (std::string& n : expr::free_symbols(*e)) used.push_back(std::move(n));
    used.emplace_back(var);
    // Each name handed out is added to used, so the unknowns clash neither with symbols of the
    // equation nor with one another.
    auto fresh = [&](const std::string& base) {
        std::string n = expr::fresh(base, used);
        used.push_back(n);
        return n;
    };
    const Expr x = expr::sym(var);

    const Expr G = expand::expand(g);
    std::vector<Group> groups;
    std::uint64_t count = 0;
    for (const Expr& term : G->is_add() ? G->children() : std::vector<Expr>{G}) {
        interrupt::poll_every(count++, 63);
        Expr alpha, omega;
        if (!classify(term, x, var, alpha, omega)) return std::nullopt;
        // Merging equal rates lets e^x and x*e^x be matched by one trial of degree 1 instead of
        // two.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& gr) { return same(gr.alpha, alpha) && same(gr.omega, omega); });
        if (it == groups.end()) groups.push_back(Group{alpha, omega, {term}});
        else it->terms.push_back(term);
    }

    std::vector<Expr> parts;
    for (const Group& gr : groups) {
        interrupt::poll();
        const Expr S = expr::add(gr.terms);
        const Expr Ex = e_to(expr::mul({gr.alpha, x}));
        const Expr wx = expr::mul({gr.omega, x});
        const Expr s = func::eval(Fun(FunKind::Sin), {wx}), co = func::eval(Fun(FunKind::Cos), {wx});
        // Setting the exponential to one leaves the powers of x and the trigonometric factors,
        // from which the degree of the trial is read.
        const Expr h = expr::subs(S, {{Ex, expr::one()}});
        const std::uint64_t d = std::max(degree_or_zero(expr::subs(h, {{s, expr::one()}}), var),
                                         degree_or_zero(expr::subs(h, {{co, expr::one()}}), var));

        const Expr r = expr::add({gr.alpha, expr::mul({gr.omega, expr::i()})});
        const Expr p = expand::expand(expr::add({expr::mul({a, expr::pow(r, expr::int_(2))}), expr::mul({b, r}), c}));
        const Expr dp = expand::expand(expr::add({expr::mul({expr::int_(2), a, r}), b}));
        // m is the multiplicity of r = alpha + i*omega as a root of a*r^2 + b*r + c, tested by the
        // value p and the derivative dp. For y'' + y = sin x, r is i, p is 0 and dp is 2i, so m is
        // 1.
        const std::int64_t m = !p->is_zero() ? 0 : !dp->is_zero() ? 1 : 2;

        const bool trig = !gr.omega->is_zero();
        // A trial with more unknowns than the linear solver takes is not attempted: its
        // degree comes from the input and would otherwise set the size of the work.
        if ((trig ? 2 : 1) * (d + 1) > solve::MAX_UNKNOWNS) return std::nullopt;
        // Degree d needs d + 1 unknowns, or twice as many with sine and cosine: d = 1 with a
        // frequency uses a0, b0, a1 and b1.
        std::vector<std::string> names;
        std::vector<Expr> Ps, Qs;
        for (std::uint64_t i = 0; i <= d; ++i) {
            const Expr xi = expr::pow(x, expr::big(BigInt(static_cast<std::int64_t>(i))));
            names.push_back(fresh("__uc_a" + std::to_string(i)));
            Ps.push_back(expr::mul({expr::sym(names.back()), xi}));
            if (trig) {
                names.push_back(fresh("__uc_b" + std::to_string(i)));
                Qs.push_back(expr::mul({expr::sym(names.back()), xi}));
            }
        }
        // Cosine and sine both enter the trial even if g has only one of them, because the first
        // derivative turns each into the other.
        const Expr core = trig ? expr::add({expr::mul({expr::add(Ps), co}), expr::mul({expr::add(Qs), s})}) : expr::add(Ps);
        // The factor x^m lifts the trial out of the homogeneous solutions, for which L would
        // vanish and could not match S.
        const Expr Y = expr::mul({expr::pow(x, expr::int_(m)), Ex, core});
        const Expr dY = diff::diff(Y, var), ddY = diff::diff(dY, var);
        const Expr L = expr::add({expr::mul({a, ddY}), expr::mul({b, dY}), expr::mul({c, Y})});
        // Dividing the residual by e^(alpha*x) leaves powers of x, sines and cosines, which
        // collect can read as a polynomial.
        Expr Z = expand::expand(expr::mul({expr::sub(L, S), e_to(expr::neg(expr::mul({gr.alpha, x})))}));

        const std::string cn = fresh("__uc_C"), sn = fresh("__uc_S");
        // Plain symbols replace the sine and cosine so that coefficients can be taken with respect
        // to them; their arguments contain the variable and would otherwise block the split by
        // powers of x.
        if (trig) Z = expand::expand(expr::subs(Z, {{co, expr::sym(cn)}, {s, expr::sym(sn)}}));
        std::vector<Expr> eqs;
        if (!collect(Z, cn, sn, var, eqs)) return std::nullopt;

        const auto sols = solve::solve(eqs, names);
        // No solution means that the trial does not fit, which is reported as nullopt and not as
        // an error.
        if (sols.empty()) return std::nullopt;
        std::vector<std::pair<Expr, Expr>> pairs;
        for (const Expr& entry : sols.front())
            if (entry->is_rel() && entry->rel() == Rel::Eq) pairs.emplace_back(entry->lhs(), entry->rhs());
        for (const std::string& n : names) {
            // An unknown that the solver left without an equation is set to zero, so that its
            // helper name is replaced in Y as well.
            const bool bound = std::any_of(pairs.begin(), pairs.end(),
                                           [&](const auto& pr) { return pr.first->is_sym() && pr.first->name() == n; });
            if (!bound) pairs.emplace_back(expr::sym(n), expr::zero());
        }
        parts.push_back(expand::expand(expr::subs(Y, pairs)));
    }
    // The left side of the equation is linear, so the sum of the partial solutions solves it for
    // the sum of the groups.
    return expr::add(parts);
}

}  // namespace sym::ode
