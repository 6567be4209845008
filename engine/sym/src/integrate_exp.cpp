// Exponential rules: rational functions of e^(r x) with rational rates through w = e^(g x),
// the Gaussian integral by completing the square, and hyperbolic functions rewritten as
// exponentials.
#include <cmath>

#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/eval.hpp"
#include "sym/func.hpp"

namespace sym::integrate {

namespace {

// Integrands built on powers of e are turned here into forms that can be integrated. The rational
// rule walks the integrand twice: one pass collects the rates of its powers and refuses anything
// else in x, then, with g as the gcd of the rates, a second pass writes each power through a fresh
// symbol w. That result and the hyperbolic rewrite go back to int_ one level deeper, while the
// Gaussian rule builds its erf answer directly. An empty result sends the caller on to its next
// rule.
bool collect_exp_rates(const Expr& f, std::string_view x, std::vector<Rational>& rates) {
    if (!diff::depends(f, x)) return true;
    if (f->is_pow() && f->base()->is_const(Const::E)) {
        auto ab = linear(f->exponent(), x);
        if (!ab) return false;
        const auto a = exact_real(ab->first);
        // The constant part must be a literal zero: map_exp reads only the slope, so e^(2 x + 1)
        // would lose its factor e.
        if (!is_zero_num(ab->second) || !a) return false;
        rates.push_back(*a);
        return true;
    }
    if (f->is_pow()) {
        if (!f->exponent()->is_num() || !f->exponent()->num().as_i64()) return false;
        return collect_exp_rates(f->base(), x, rates);
    }
    if (f->is_add() || f->is_mul()) {
        for (const Expr& k : f->args())
            if (!collect_exp_rates(k, x, rates)) return false;
        return true;
    }
    // A bare x ends here, so x*e^x is refused: it is not a function of w alone.
    return false;
}

Expr map_exp(const Expr& f, std::string_view x, const Rational& g, const Expr& w, bool& flag) {
    if (!diff::depends(f, x)) return f;
    if (f->is_pow() && f->base()->is_const(Const::E)) {
        auto ab = linear(f->exponent(), x);
        const auto a = ab ? exact_real(ab->first) : std::nullopt;
        if (!a) {
            flag = false;
            return f;
        }
        // With g the gcd of the collected rates this quotient is an integer; the flag, once
        // cleared, is not set again and makes the caller drop the result.
        const Rational k = *a / g;
        if (!k.is_integer()) {
            flag = false;
            return f;
        }
        return expr::pow(w, expr::qnum(k));
    }
    return expr::map(f, [&](const Expr& c) { return map_exp(c, x, g, w, flag); });
}

Expr to_exp(const Expr& f, std::string_view x, bool& changed) {
    if (!diff::depends(f, x)) return f;
    if (f->is_fun() && f->args().size() == 1) {
        // The argument is rewritten first, so a hyperbolic function nested in another one is
        // converted as well.
        const Expr a = to_exp(f->args()[0], x, changed);
        const Expr E = expr::exp(a), Em = expr::exp(expr::neg(a));
        const Expr two = expr::int_(2);
        switch (f->fun().kind) {
            case FunKind::Sinh: changed = true; return expr::div(expr::sub(E, Em), two);
            case FunKind::Cosh: changed = true; return expr::div(expr::add2(E, Em), two);
            case FunKind::Tanh: changed = true; return expr::div(expr::sub(E, Em), expr::add2(E, Em));
            case FunKind::Coth: changed = true; return expr::div(expr::add2(E, Em), expr::sub(E, Em));
            case FunKind::Sech: changed = true; return expr::div(two, expr::add2(E, Em));
            case FunKind::Csch: changed = true; return expr::div(two, expr::sub(E, Em));
            default: break;
        }
    }
    return expr::map(f, [&](const Expr& c) { return to_exp(c, x, changed); });
}

// The rational gcd of p/q and s/t: gcd(p t, s q) / (q t).
Rational rational_gcd(const Rational& a, const Rational& b) {
    // For 3/2 and 1 this is gcd(3, 2)/2 = 1/2, so e^(3 x/2) becomes w^3 and e^x becomes w^2.
    return Rational((a.num() * b.den()).gcd(b.num() * a.den()), a.den() * b.den());
}

}  // namespace

Opt Ctx::rational_exp(const Expr& f, std::uint32_t depth) const {
    std::vector<Rational> rates;
    if (!collect_exp_rates(f, var, rates) || rates.empty()) return std::nullopt;
    Rational g = rates[0];
    for (std::size_t i = 1; i < rates.size(); ++i) g = rational_gcd(g, rates[i]);
    const Expr w = expr::sym(fresh_name(depth));
    bool flag = true;
    const Expr h = map_exp(f, var, g, w, flag);
    if (!flag || diff::depends(h, var)) return std::nullopt;
    const Expr gw = expr::qnum(g);
    // From w = e^(g x) follows dx = dw/(g w). For e^(2 x)/(1 + e^x), g is 1 and the new integrand
    // is w^2/(1 + w)/w.
    const Expr integrand = expr::div(h, expr::mul({gw, w}));
    return step("substitute w = e^x", var, f, [&]() -> Opt {
        const Ctx sub{w->name(), bar_inverse, false};
        const Opt F = sub.int_(integrand, depth + 1);
        if (!F) return std::nullopt;
        return expr::subs(*F, {{w, expr::pow(expr::constant(Const::E), expr::mul({gw, xs()}))}});
    });
}

Opt Ctx::gaussian(std::string_view x, const Expr& f) {
    if (!f->is_pow() || !f->base()->is_const(Const::E)) return std::nullopt;
    auto cs = coeffs(f->exponent(), x);
    // Three coefficients mean degree exactly two, listed from the constant upwards.
    if (!cs || cs->size() != 3) return std::nullopt;
    for (const Expr& c : *cs)
        if (diff::depends(c, x)) return std::nullopt;
    const Expr &c = (*cs)[0], &b = (*cs)[1], &a = (*cs)[2];
    const auto av = eval::to_c64_env(a, eval::empty_env);
    // Written as a negated <= so that a NaN also rejects the integrand.
    if (!av || !(std::fabs(av->im) <= 1e-14 * std::max(std::fabs(av->re), 1.0))) return std::nullopt;
    const Expr two = expr::int_(2);
    // Completing the square gives a (x + h)^2 + c - b^2/(4 a). For e^(2 x - x^2), h is -1 and C is
    // e, so the answer is e sqrt(pi)/2 erf(x - 1).
    const Expr h = expr::div(b, expr::mul2(two, a));
    const Expr C = expr::exp(expr::sub(c, expr::div(expr::pow(b, two), expr::mul2(expr::int_(4), a))));
    const Expr t = expr::add2(expr::sym(x), h);
    const Expr sqrt_pi = expr::sqrt(expr::constant(Const::Pi));
    Expr r;
    if (av->re < 0) {
        const Expr s = expr::sqrt(expr::neg(a));
        r = expr::mul({C, sqrt_pi, expr::recip(expr::mul2(two, s)), expr::fun1(FunKind::Erf, expr::mul2(s, t))});
    } else {
        const Expr s = expr::sqrt(a);
        // For positive a the argument of erf is imaginary, and the factor -i cancels the i that
        // its derivative brings out.
        r = expr::mul({expr::neg(expr::i()), C, sqrt_pi, expr::recip(expr::mul2(two, s)),
                       expr::fun1(FunKind::Erf, expr::mul({expr::i(), s, t}))});
    }
    return step("Gaussian integral (erf)", x, f, [&]() -> Opt { return r; });
}

Opt Ctx::hyperbolic_exp(const Expr& f, std::uint32_t depth) const {
    bool changed = false;
    const Expr q = to_exp(f, var, changed);
    // Without a rewritten function int_ would only meet the same integrand again.
    if (!changed) return std::nullopt;
    return step("rewrite with exponentials", var, f, [&]() -> Opt { return int_(q, depth + 1); });
}

}  // namespace sym::integrate
