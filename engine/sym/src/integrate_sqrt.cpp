// Square roots of quadratics: closed forms for 1/sqrt(Q), sqrt(Q), (m x + q)/sqrt(Q) and
// Q^(-3/2); the exact reduction formula for a polynomial under sqrt(Q) and the inversion
// x = 1/t for negative powers of x; completing the square; and the sine, tangent and secant
// substitutions with their numeric check.
#include <cmath>

#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/print.hpp"
#include "sym/qpoly.hpp"

namespace sym::integrate {

namespace {

// An exact real exponent whose denominator is exactly 2.
std::optional<Rational> half_integer(const Expr& e) {
    auto q = exact_real(e);
    if (!q || q->den() != BigInt(2)) return std::nullopt;
    return q;
}

// The real value of a constant expression, when its imaginary part is negligible.
std::optional<double> real_value(const Expr& e) {
    // Evaluated with no symbol bound, since the callers need a definite sign and not a symbolic
    // one.
    const auto v = eval::to_c64_env(e, eval::empty_env);
    // The tolerance is relative above 1 and absolute below it. The test is written as a negated <=
    // so that a NaN also gives nothing.
    if (!v || !(std::fabs(v->im) <= 1e-14 * std::max(std::fabs(v->re), 1.0))) return std::nullopt;
    return v->re;
}

// The coefficients [c, b, a] of a quadratic in x, none of them depending on x.
std::optional<std::vector<Expr>> quadratic(const Expr& base, std::string_view x) {
    // Three coefficients mean degree exactly 2; a coefficient that still holds x would break the
    // closed forms built on them.
    auto cs = coeffs(base, x);
    if (!cs || cs->size() != 3) return std::nullopt;
    for (const Expr& c : *cs)
        if (diff::depends(c, x)) return std::nullopt;
    return cs;
}

Expr I2(std::int64_t v) { return expr::int_(v); }

}  // namespace

// Antiderivative of 1/sqrt(q), where q = a x^2 + b x + c is read as a u^2 + v with u = x + b/(2a).
// The signs of a and v choose between asin, asinh and log, so both must evaluate to real numbers.
// For q = 3 + 2x - x^2, v = 3 - 4/(-4) = 4 and u = x - 1, giving asin((x - 1)/2). Callers hold the
// coefficients as [c, b, a] but pass them here as a, b, c.
Opt inv_sqrt_quadratic(const Expr& q, const Expr& a, const Expr& b, const Expr& c, const Expr& x) {
    const auto A = real_value(a);
    if (!A) return std::nullopt;
    const Expr v = expr::sub(c, expr::div(expr::pow(b, I2(2)), expr::mul2(I2(4), a)));
    const auto V = real_value(v);
    if (!V) return std::nullopt;
    const Expr u = expr::add2(x, expr::div(b, expr::mul2(I2(2), a)));
    if (*A < 0 && *V > 0) {
        const Expr s = expr::sqrt(expr::neg(a));
        return expr::div(expr::fun1(FunKind::Asin, expr::div(expr::mul2(s, u), expr::sqrt(v))), s);
    }
    if (*A > 0 && *V > 0) {
        const Expr s = expr::sqrt(a);
        return expr::div(expr::fun1(FunKind::Asinh, expr::div(expr::mul2(s, u), expr::sqrt(v))), s);
    }
    // Here v is zero or negative, so the asinh form would divide by zero or by an imaginary root;
    // the logarithm needs only sqrt(a) and sqrt(q).
    if (*A > 0) {
        const Expr s = expr::sqrt(a);
        return expr::div(
            expr::log(expr::add({expr::mul({I2(2), s, expr::sqrt(q)}), expr::mul({I2(2), a, x}), b})), s);
    }
    // With a < 0 and v <= 0 the quadratic is nowhere positive, so there is no real form to give.
    return std::nullopt;
}

// Splits e into Q^k, the first half-integer power of a quadratic among its factors, and R, the
// product of the rest. R equal to 1 or linear is answered here in closed form for the exponents
// below; other cofactors of Q^(1/2) and Q^(-1/2) go to poly_sqrt first.
Opt Ctx::sqrt_quadratic(const Expr& e, std::uint32_t depth) const {
    const std::string_view x = var;
    const Expr X = xs();
    std::vector<Expr> co;
    Expr Q;
    Rational k;
    std::vector<Expr> cba;
    for (const Expr& f : factors(e)) {
        if (!Q && f->is_pow()) {
            if (auto h = half_integer(f->exponent())) {
                // A radical whose base has no polynomial reading ends the rule at once; one that
                // is polynomial but not quadratic just joins the cofactor.
                if (!coeffs(f->base(), x)) return std::nullopt;
                if (auto q = quadratic(f->base(), x)) {
                    Q = f->base();
                    k = *h;
                    cba = std::move(*q);
                    continue;
                }
            }
        }
        co.push_back(f);
    }
    if (!Q) return std::nullopt;
    const Expr R = expr::mul(co);
    const Rational half = Rational::ratio(1, 2);
    if ((k == half || k == -half) && !is_num_one(R) && !linear(R, x))
        if (Opt r = poly_sqrt(e, depth, Q, k, cba, R)) return r;

    const Expr &c = cba[0], &b = cba[1], &a = cba[2];
    const char* rule = "square root of a quadratic";
    const Expr sq = expr::sqrt(Q);
    if (k == -half) {
        Expr m, qq;
        if (is_num_one(R)) {
            m = expr::zero();
            qq = expr::one();
        } else if (auto mq = R->is_num() ? std::nullopt : linear(R, x)) {
            m = mq->first;
            qq = mq->second;
        } else {
            return std::nullopt;
        }
        return step(rule, x, e, [&]() -> Opt {
            std::vector<Expr> terms;
            if (!is_zero_num(m)) terms.push_back(expr::mul2(expr::div(m, a), sq));
            // Since (m/a) sqrt(Q) has the derivative (m x + m b/(2a))/sqrt(Q), the constant s left
            // over is qq - m b/(2a). For (2x + 5)/sqrt(x^2 + 2x + 5) that is 2 sqrt(Q) plus 3
            // times the integral of 1/sqrt(Q).
            const Expr s = expr::sub(qq, expr::div(expr::mul2(m, b), expr::mul2(I2(2), a)));
            if (!is_zero_num(s)) {
                const Opt I = inv_sqrt_quadratic(Q, a, b, c, X);
                if (!I) return std::nullopt;
                terms.push_back(expr::mul2(s, *I));
            }
            return expr::add(std::move(terms));
        });
    }
    if (!is_num_one(R)) return std::nullopt;
    // lin is Q' and disc is 4ac - b^2; both remaining forms are built from them. For Q = x^2 + 1,
    // lin = 2x and disc = 4, so sqrt(Q) integrates to x sqrt(Q)/2 + asinh(x)/2 and Q^(-3/2) to
    // x/sqrt(Q).
    const Expr lin = expr::add2(expr::mul({I2(2), a, X}), b);
    const Expr disc = expr::sub(expr::mul({I2(4), a, c}), expr::pow(b, I2(2)));
    if (k == half) {
        return step(rule, x, e, [&]() -> Opt {
            const Opt I = inv_sqrt_quadratic(Q, a, b, c, X);
            if (!I) return std::nullopt;
            return expr::add2(expr::div(expr::mul2(lin, sq), expr::mul2(I2(4), a)),
                              expr::mul2(expr::div(disc, expr::mul2(I2(8), a)), *I));
        });
    }
    if (k == Rational::ratio(-3, 2)) {
        return step(rule, x, e,
                    [&]() -> Opt { return expr::div(expr::mul2(I2(2), lin), expr::mul2(disc, sq)); });
    }
    return std::nullopt;
}

// Handles R Q^k for k = 1/2 or -1/2 in two ways. A polynomial R is solved by undetermined
// coefficients: the integral of Pt/sqrt(Q) is S sqrt(Q) + lambda times the integral of 1/sqrt(Q),
// so Pt = S' Q + S Q'/2 + lambda. A negative power of x goes through x = 1/t. The coefficients of
// Q must be exact rationals in both.
Opt Ctx::poly_sqrt(const Expr& e, std::uint32_t depth, const Expr& Q, const Rational& k, const std::vector<Expr>& cba,
                   const Expr& R) const {
    const std::string_view x = var;
    const Expr X = xs();
    std::vector<Rational> qc;
    for (const Expr& c : cba) {
        auto v = exact_real(c);
        if (!v) return std::nullopt;
        qc.push_back(std::move(*v));
    }
    const QPoly Qp(qc);
    const Expr &c = cba[0], &b = cba[1], &a = cba[2];
    if (auto pc = rational_coeffs(R, x)) {
        const QPoly P(std::move(*pc));
        // sqrt(Q) is Q/sqrt(Q), so multiplying P by Q brings k = 1/2 to the same form as k = -1/2.
        const QPoly Pt = k.is_positive() ? P.mul(Qp) : P;
        const std::size_t n = Pt.len();
        // A constant Pt has nothing to reduce, and stopping here also keeps the unsigned n - 1 and
        // n - 2 below from wrapping.
        if (n <= 1) return std::nullopt;
        const QPoly Qd = Qp.derivative();
        std::vector<Rational> S(n - 1);
        QPoly Rm = Pt;
        // Works from the top degree down. T is what x^i in S contributes, of degree j = i + 1, so
        // S[i] is fixed by the coefficient of x^j alone. For x^2/sqrt(x^2 + 1), j = 2 gives T =
        // 2x^2 + 1, S[1] = 1/2 and remainder -1/2; j = 1 gives S[0] = 0. The answer is x sqrt(Q)/2
        // - asinh(x)/2.
        for (std::size_t j = n - 1; j >= 1; --j) {
            const std::size_t i = j - 1;
            std::vector<Rational> mono(i + 1);
            mono[i] = Rational(1);
            const QPoly xi(std::move(mono));
            const QPoly T = xi.derivative().mul(Qp).add(xi.mul(Qd).scale(Rational::ratio(1, 2)));
            const Rational L = T.coeff(j);
            if (T.len() < j + 1 || L.is_zero()) return std::nullopt;
            S[i] = Rm.coeff(j) / L;
            Rm = Rm.sub(T.scale(S[i]));
        }
        // Whatever is left must be a constant, which becomes lambda.
        if (Rm.len() >= 2) return std::nullopt;
        const Rational lambda = Rm.coeff(0);
        const Expr Sx = QPoly(S).to_expr(X);
        return step("reduction formula for sqrt of a quadratic", x, e, [&]() -> Opt {
            const Opt first = expand_b(expr::mul2(Sx, expr::sqrt(Q)));
            if (!first) return std::nullopt;
            // Without a lambda term the answer needs no sign of a or v, so it is returned before
            // inv_sqrt_quadratic could decline.
            if (lambda.is_zero()) return expr::add({*first});
            const Opt I = inv_sqrt_quadratic(Q, a, b, c, X);
            if (!I) return std::nullopt;
            return expr::add({*first, expr::mul2(expr::qnum(lambda), *I)});
        });
    }
    // Inversion x = 1/t for R = x^n, n < 0, under Q^(-1/2).
    if (!R->is_pow() || !same(R->base(), X) || k != Rational::ratio(-1, 2)) return std::nullopt;
    const auto n = R->exponent()->is_num() ? R->exponent()->num().as_i64() : std::nullopt;
    // INT64_MIN is refused because its negation does not fit.
    if (!n || *n >= 0 || *n == INT64_MIN) return std::nullopt;
    const std::int64_t m = -*n;
    const Expr t = expr::sym(fresh_name(depth));
    // With x = 1/t, Q equals Rt/t^2, so the coefficients of Q appear in reverse order. Together
    // with dx = -dt/t^2 this turns x^(-m)/sqrt(Q) into -t^(m-1)/sqrt(Rt); for 1/(x sqrt(x^2 + 1))
    // it is -1/sqrt(t^2 + 1).
    const Expr Rt = expr::add({expr::mul2(c, expr::pow(t, I2(2))), expr::mul2(b, t), a});
    const Expr J = expr::neg(expr::div(expr::pow(t, I2(m - 1)), expr::sqrt(Rt)));
    return step("substitute x = 1/t", x, e, [&]() -> Opt {
        const Ctx sub{t->name(), bar_inverse, false};
        const Opt F = sub.int_(J, depth + 1);
        if (!F) return std::nullopt;
        // Powers of Rt go back first, as Q^ex x^(-2 ex); once t is replaced by 1/x they would no
        // longer match Rt.
        const Expr F2 = map_pow(
            *F,
            [&](const Expr& base, const Expr& ex) -> Opt {
                if (!same(base, Rt)) return std::nullopt;
                return expr::mul2(expr::pow(Q, ex), expr::pow(X, expr::neg(expr::mul2(I2(2), ex))));
            },
            t->name());
        const Expr cand = expr::subs(F2, {{t, expr::recip(X)}});
        // sqrt(Q) = sqrt(Rt)/t holds for positive t only, so the candidate is compared numerically
        // with e.
        if (!verify_numeric(e, cand, x)) return std::nullopt;
        return cand;
    });
}

// ------------------------------------------------------------------------------------------
// Trigonometric substitution

namespace {

// The one quadratic found under half-integer powers, with its coefficients as [c, b, a].
struct Radical {
    Expr base;
    std::vector<Expr> cba;
};

// Walks e for half-integer powers of quadratics. An empty pair means none so far, and one_base
// tells whether those seen share a base.
void scan_radicals(const Expr& e, std::string_view x, std::optional<Radical>& pair, bool& one_base) {
    if (!diff::depends(e, x)) return;
    if (e->is_pow() && half_integer(e->exponent())) {
        if (auto q = quadratic(e->base(), x)) {
            if (!pair) {
                pair = Radical{e->base(), std::move(*q)};
                one_base = true;
            } else if (same(pair->base, e->base())) {
                pair->cba = std::move(*q);
                one_base = true;
            } else {
                // A second, different base is final: the stored zero matches no quadratic met
                // later, so one_base stays false. The coefficient list is then empty, and the
                // caller must test one_base before indexing it.
                one_base = false;
                pair = Radical{expr::zero(), {}};
            }
            return;
        }
    }
    for (const Expr& k : e->args()) scan_radicals(k, x, pair, one_base);
}

}  // namespace

// Turns an integrand with one quadratic radical into a trigonometric one. A linear term is removed
// first by completing the square, and the shifted integrand goes back to the search; without one,
// the signs of a and c select x = r sin, r tan or r sec of a fresh angle.
Opt Ctx::trig_substitution(const Expr& e, std::uint32_t depth) const {
    const std::string_view x = var;
    const Expr X = xs();
    std::optional<Radical> rad;
    bool one_base = false;
    scan_radicals(e, x, rad, one_base);
    if (!rad || !one_base) return std::nullopt;
    const Expr B = rad->base;
    const Expr &c = rad->cba[0], &b = rad->cba[1], &a = rad->cba[2];

    if (!is_zero_num(b)) {
        const Expr u = expr::sym(fresh_name(depth));
        const Expr h = expr::div(b, expr::mul2(I2(2), a));
        const Expr shift = expr::sub(u, h);
        const Expr e1 = expr::subs(e, {{X, shift}});
        // Replacing x by u - h leaves the base as an unexpanded sum, so both sides are expanded
        // before they are compared. For x^2 + 2x + 5, h = 1 and the matching powers get the base
        // u^2 + 4.
        const Opt target = expand_b(expr::subs(B, {{X, shift}}));
        if (!target) return std::nullopt;
        const Expr completed = expr::add2(expr::mul2(a, expr::pow(u, I2(2))),
                                          expr::sub(c, expr::div(expr::pow(b, I2(2)), expr::mul2(I2(4), a))));
        const Expr e2 = map_pow(
            e1,
            [&](const Expr& base, const Expr& ex) -> Opt {
                const Opt eb = expand_b(base);
                if (!eb || !same(*eb, *target)) return std::nullopt;
                return expr::pow(completed, ex);
            },
            u->name());
        return step("complete the square", x, e, [&]() -> Opt {
            // Linear candidates are barred below, since one of them could undo the shift.
            const Ctx sub{u->name(), bar_inverse, true};
            const Opt F = sub.int_(e2, depth + 1);
            if (!F) return std::nullopt;
            return expr::subs(*F, {{u, expr::add2(X, h)}});
        });
    }

    const bool pa = positive(a), pc = positive(c), pna = positive(expr::neg(a)), pnc = positive(expr::neg(c));
    enum class Case { Sine, Tangent, Secant } which;
    if (pna && pc) which = Case::Sine;
    else if (pna) {
        if (!(pa && pnc)) return std::nullopt;
        which = Case::Secant;
    } else if (pa) {
        if (pc) which = Case::Tangent;
        else if (pnc) which = Case::Secant;
        else return std::nullopt;
    } else {
        return std::nullopt;
    }
    const Expr th = expr::sym(fresh_name(depth));
    const Expr S = expr::sin(th), C = expr::cos(th);
    const Expr C2 = expr::pow(C, I2(2));
    // Xt stands for x, W for sqrt(B) and D for dx/dth, with r chosen so that a Xt^2 + c = W^2. For
    // 4 - x^2 in the sine case, r = 2, Xt = 2 sin, and W and D are both 2 cos.
    Expr r, Xt, W, D;
    switch (which) {
        case Case::Sine:
            r = sqrt_pos(expr::div(c, expr::neg(a)));
            Xt = expr::mul2(r, S);
            W = expr::mul2(sqrt_pos(c), C);
            D = expr::mul2(r, C);
            break;
        case Case::Tangent:
            r = sqrt_pos(expr::div(c, a));
            Xt = expr::mul2(r, expr::div(S, C));
            W = expr::div(sqrt_pos(c), C);
            D = expr::div(r, C2);
            break;
        case Case::Secant:
            r = sqrt_pos(expr::div(expr::neg(c), a));
            Xt = expr::div(r, C);
            W = expr::mul2(sqrt_pos(expr::neg(c)), expr::div(S, C));
            D = expr::mul2(r, expr::div(S, C2));
            break;
    }
    const Expr G = map_pow(
        e,
        [&](const Expr& base, const Expr& ex) -> Opt {
            if (!same(base, B)) return std::nullopt;
            const auto q = exact_real(ex);
            // Integer powers of B are left for the plain substitution of x; a fractional one
            // becomes W^(2q), as (4 - x^2)^(-3/2) becomes (2 cos)^(-3).
            if (!q || q->is_integer()) return std::nullopt;
            return expr::pow(W, expr::qnum(Rational(2) * *q));
        },
        x);
    const Expr H = expr::subs(G, {{X, Xt}});
    if (diff::depends(H, x)) return std::nullopt;
    const Expr J = expr::mul2(H, D);
    const std::string rule = "trigonometric substitution x = " + print::str(expr::subs(Xt, {{th, expr::sym("t")}}));
    return step(rule, x, e, [&]() -> Opt {
        const Ctx sub{th->name(), bar_inverse, false};
        const Opt F = sub.int_(J, depth + 1);
        if (!F) return std::nullopt;
        const Opt F1 = expand_b(multiple_angles(*F, th));
        if (!F1) return std::nullopt;
        const Expr q = expr::div(X, r);
        const Expr sqB = expr::sqrt(B);
        // sin, cos and the angle itself written in x. In the tangent case s is the secant, so sin
        // = tan/sec; in the secant case T is the tangent and q the secant, which gives sin = T/q.
        Expr sv, cv, tv;
        switch (which) {
            case Case::Sine:
                sv = q;
                cv = expr::div(sqB, sqrt_pos(c));
                tv = expr::fun1(FunKind::Asin, q);
                break;
            case Case::Tangent: {
                const Expr s = expr::div(sqB, sqrt_pos(c));
                sv = expr::div(q, s);
                cv = expr::recip(s);
                tv = expr::fun1(FunKind::Atan, q);
                break;
            }
            case Case::Secant: {
                const Expr T = expr::div(sqB, sqrt_pos(expr::neg(c)));
                sv = expr::div(T, q);
                cv = expr::recip(q);
                tv = expr::fun1(FunKind::Atan, T);
                break;
            }
        }
        const Expr F2 = to_sin_cos(*F1, th);
        // sin(th) and cos(th) are replaced before the bare th; the other order would change their
        // arguments and they would no longer match S and C.
        const Expr F3 = expr::subs(F2, {{S, sv}, {C, cv}});
        const Expr F4 = expr::subs(F3, {{th, tv}});
        // W was taken without an absolute value and the angle from one branch, so the result has
        // to pass against e before it is returned.
        if (!verify_numeric(e, F4, x)) return std::nullopt;
        return F4;
    });
}

}  // namespace sym::integrate
