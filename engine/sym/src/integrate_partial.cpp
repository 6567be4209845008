// Partial-fraction rules: rational functions with rational coefficients (exactly, through the
// rational integrator), a numerator of degree at most 1 over a quadratic with parameters,
// and distinct linear factors with parameters by their residues.
#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/func.hpp"
#include "sym/qpoly.hpp"
#include "sym/ratint.hpp"

namespace sym::integrate {

// Brings e over one denominator and reads both halves as dense polynomials in x with rational
// coefficients; a parameter in either half makes it decline. The variable is an argument because
// weierstrass calls this rule directly with its own symbol t.
Opt Ctx::rational(std::string_view x, const Expr& e) {
    auto nd = together_b(e);
    if (!nd) return std::nullopt;
    auto nc = rational_coeffs(nd->first, x);
    if (!nc) return std::nullopt;
    auto dc = rational_coeffs(nd->second, x);
    if (!dc) return std::nullopt;
    const QPoly N(std::move(*nc)), D(std::move(*dc));
    // A zero numerator over a constant is declined before a step is opened.
    if (D.len() <= 1 && N.is_zero()) return std::nullopt;
    const char* rule = D.degree() >= 1 ? "partial fractions" : "polynomial";
    const Expr X = expr::sym(x);
    return step(rule, x, e, [&]() -> Opt { return ratint::integrate_rational(N, D, X); });
}

// Splits the numerator a1 x + a0 into a1/(2a) times the denominator's derivative O = 2ax + b,
// which integrates to a logarithm, and a constant k. For (3x + 5)/(x^2 + 2x + 5), k = 5 - 3*2/2 =
// 2, Delta = 4*5 - 2^2 = 16 and s = 4, so the answer is 3/2 log(den) + atan((2x + 2)/4).
Opt Ctx::quadratic_param(std::string_view x, const Expr& e) {
    auto nd = together_b(e);
    if (!nd) return std::nullopt;
    const Expr& den = nd->second;
    auto dc = coeffs(den, x);
    if (!dc) return std::nullopt;
    auto nc = coeffs(nd->first, x);
    if (!nc || dc->size() != 3 || nc->size() > 2) return std::nullopt;
    // The formulas below treat the coefficients as constants, so one that still holds x would make
    // them false.
    for (const Expr& c : *dc)
        if (diff::depends(c, x)) return std::nullopt;
    for (const Expr& c : *nc)
        if (diff::depends(c, x)) return std::nullopt;
    if (nc->size() == 1 && is_zero_num((*nc)[0])) return std::nullopt;
    const Expr &a = (*dc)[2], &b = (*dc)[1], &c = (*dc)[0];
    const Expr a1 = nc->size() == 2 ? (*nc)[1] : expr::zero();
    const Expr& a0 = (*nc)[0];
    const Expr delta0 = expr::sub(expr::mul({expr::int_(4), c, a}), expr::pow(b, expr::int_(2)));
    const Opt Delta = expand_b(delta0);
    if (!Delta) return std::nullopt;
    const Expr X = expr::sym(x);
    const Expr O = expr::add2(expr::mul({expr::int_(2), a, X}), b);
    const Expr two_a = expr::mul2(expr::int_(2), a);
    const Expr k = expr::sub(a0, expr::div(expr::mul2(a1, b), two_a));
    std::vector<Expr> terms;
    if (!is_zero_num(a1)) terms.push_back(expr::mul2(expr::div(a1, two_a), expr::log(den)));
    if (!is_zero_num(k)) {
        // The sign of Delta picks atan or log and must be provable even with parameters: if
        // neither Delta nor its negative passes, the rule declines.
        if (positive(*Delta)) {
            const Expr s = sqrt_pos(*Delta);
            terms.push_back(
                expr::mul({expr::int_(2), k, expr::recip(s), expr::fun1(FunKind::Atan, expr::div(O, s))}));
        } else if (const Expr nD = expr::neg(*Delta); positive(nD)) {
            const Expr s = sqrt_pos(nD);
            terms.push_back(expr::mul({k, expr::recip(s), expr::log(expr::div(expr::sub(O, s), expr::add2(O, s)))}));
        } else {
            return std::nullopt;
        }
    }
    return step("partial fractions (quadratic)", x, e, [&]() -> Opt { return expr::add(terms); });
}

// Integrates by residues: a factor f with root ri contributes num(ri)/Di * log(f). For 1/((x +
// 1)(2x + 3)) the root -1 gives Di = 1 and log(x + 1), and the root -3/2 gives Di = 2*(-1/2) = -1
// and -log(2x + 3).
Opt Ctx::linear_factors(std::string_view x, const Expr& e) {
    auto nd = together_b(e);
    if (!nd) return std::nullopt;
    const Expr& num = nd->first;
    auto nc = coeffs(num, x);
    if (!nc) return std::nullopt;
    for (const Expr& c : *nc)
        if (diff::depends(c, x)) return std::nullopt;
    struct Record {
        Expr a, b, f;
    };
    std::vector<Record> recs;
    std::vector<Expr> consts;
    for (const Expr& f : factors(nd->second)) {
        if (!diff::depends(f, x)) {
            consts.push_back(f);
            continue;
        }
        auto ab = linear(f, x);
        if (!ab) return std::nullopt;
        recs.push_back(Record{ab->first, ab->second, f});
    }
    // The numerator's degree must stay below the number of linear factors; otherwise there is a
    // polynomial part, which the residues miss.
    if (recs.size() < 2 || nc->size() > recs.size()) return std::nullopt;
    for (const Record& r : recs) {
        std::size_t n = 0;
        // A factor matches itself once; a second match means a repeated factor, whose root would
        // make Di zero.
        for (const Record& o : recs) n += same(r.f, o.f) ? 1 : 0;
        if (n != 1) return std::nullopt;
    }
    const Expr C = expr::mul(consts);
    const Expr X = expr::sym(x);
    std::vector<Expr> terms;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const Expr ri = expr::neg(expr::div(recs[i].b, recs[i].a));
        // Di is the derivative of the whole denominator at ri: the slope of factor i, the constant
        // factors, and the other factors evaluated there.
        Expr Di = expr::mul2(recs[i].a, C);
        for (std::size_t j = 0; j < recs.size(); ++j)
            if (j != i) Di = expr::mul2(Di, expr::add2(expr::mul2(recs[j].a, ri), recs[j].b));
        const Expr ci = cancel(expr::div(expr::subs(num, {{X, ri}}), Di));
        terms.push_back(expr::mul2(ci, expr::log(recs[i].f)));
    }
    return step("partial fractions (linear factors)", x, e, [&]() -> Opt { return expr::add(terms); });
}

}  // namespace sym::integrate
