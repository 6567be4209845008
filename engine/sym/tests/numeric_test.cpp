// Numeric evaluation, interval enclosures and the domain tests. Reference values from
// mpmath at 50 digits (asin, acos, atanh of 2, erf, gamma) and from the definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "sym/domain.hpp"
#include "sym/eval.hpp"
#include "sym/interval.hpp"
#include "sym/parse.hpp"

namespace numeric_test {

using namespace sym;

namespace {
Expr P(const char* text) { return parse::parse(text); }
// Evaluates with no symbol bound, so an expression with a free symbol has no value.
std::optional<C64> V(const char* text) { return eval::to_c64_env(P(text), eval::empty_env); }
// Encloses the values of the expression as x runs over [lo, hi]. An empty result means that no
// enclosure is given.
std::optional<Iv> I(const char* text, double lo, double hi) { return interval::ival(P(text), "x", Iv{lo, hi}); }
}  // namespace

TEST(Eval, Values) {
    EXPECT_EQ(V("pi")->re, 3.141592653589793);
    EXPECT_EQ(V("e")->re, 2.718281828459045);
    EXPECT_EQ(V("euler_gamma")->re, 0.5772156649015329);
    EXPECT_EQ(V("oo")->re, HUGE_VAL);
    // The undefined constant evaluates to NaN, which is a value. The imaginary unit, a relation
    // and an unbound symbol give no value at all.
    EXPECT_TRUE(std::isnan(*eval::to_f64(expr::raw_const(Const::Undefined))));
    EXPECT_FALSE(eval::to_f64(P("I")));
    EXPECT_FALSE(V("x < 1"));
    EXPECT_FALSE(V("x + 1"));
    // raw_pow keeps the power unevaluated until the evaluator sees it. The principal cube root of
    // -8 is 1 + sqrt(3)*i, not -2.
    const Expr cube = expr::raw_pow(expr::int_(-8), expr::rat(1, 3));
    const auto c = eval::to_c64_env(cube, eval::empty_env);
    EXPECT_NEAR(c->re, 1.0, 1e-15);
    EXPECT_NEAR(c->im, 1.7320508075688772, 1e-15);
    // An integer exponent gives exactly -8, with no rounding from a logarithm.
    EXPECT_EQ(eval::to_c64_env(expr::raw_pow(expr::int_(-2), expr::int_(3)), eval::empty_env)->re, -8.0);
    const auto l = V("log(-1.0)");
    EXPECT_EQ(l->re, 0.0);
    EXPECT_EQ(l->im, 3.141592653589793);
    EXPECT_EQ(V("log(0.0)")->re, -HUGE_VAL);
    // mpmath: asin(2), acos(2), atanh(2) on the same branches.
    const auto as = V("asin(2.0)");
    EXPECT_NEAR(as->re, 1.5707963267948966, 1e-15);
    EXPECT_NEAR(as->im, -1.3169578969248166, 1e-15);
    // asin(2) and acos(2) have to add up to pi/2, so their imaginary parts are opposite.
    const auto ac = V("acos(2.0)");
    EXPECT_NEAR(ac->re, 0.0, 1e-15);
    EXPECT_NEAR(ac->im, 1.3169578969248166, 1e-15);
    const auto at = V("atanh(2.0)");
    EXPECT_NEAR(at->re, 0.5493061443340549, 1e-15);
    EXPECT_NEAR(at->im, -1.5707963267948966, 1e-15);
    // atanh is odd on the cut as well: both parts change sign together with the argument.
    const auto at2 = V("atanh(-2.0)");
    EXPECT_NEAR(at2->re, -0.5493061443340549, 1e-15);
    EXPECT_NEAR(at2->im, 1.5707963267948966, 1e-15);
    // These have to be refused rather than given some number. For instance, acoth(0.5) and
    // asech(2.0) have no real value, floor, gamma and erf are not evaluated at i, and heaviside
    // has none at its jump.
    for (const char* none : {"acoth(0.5)", "asech(2.0)", "asech(-0.5)", "acsch(I*1.0)", "floor(I*1.0)",
                             "gamma(I*1.0)", "erf(I*1.0)", "heaviside(0.0)"})
        EXPECT_FALSE(V(none)) << none;
    EXPECT_NEAR(V("acoth(2.0)")->re, 0.5493061443340549, 1e-15);
    EXPECT_EQ(V("heaviside(-3.0)")->re, 0.0);
    EXPECT_EQ(V("sgn(0.0)")->re, 0.0);
    EXPECT_NEAR(func::gamma(0.5), 1.7724538509055159, 1e-15);
    EXPECT_NEAR(func::gamma(5), 24.0, 1e-12);
    EXPECT_EQ(func::gamma(0), HUGE_VAL);
    // Beyond x = 142.5 the power t^(x+1/2) alone overflows; the value does not (mpmath).
    EXPECT_NEAR(func::gamma(150.0) / 3.8089226376496421e260, 1.0, 1e-10);
    // The gamma function passes the largest double shortly above 171, so 200 and 1000 both give
    // infinity.
    EXPECT_EQ(func::gamma(200.0), HUGE_VAL);
    EXPECT_EQ(func::gamma(1000.0), HUGE_VAL);
    EXPECT_EQ(func::erf(0.0), 0.0);
    // Exact equality: erf has to be odd to the last bit, not just within a tolerance.
    EXPECT_EQ(func::erf(-0.7), -func::erf(0.7));
    EXPECT_NEAR(func::erf(3.0), 0.9999779095030014, 1e-15);
    EXPECT_NEAR(func::erf(2.5), 0.9995930479825550, 1e-15);
    EXPECT_NEAR(func::erf(1.0), 0.8427007929497149, 1e-15);
    EXPECT_EQ(func::erf(HUGE_VAL), 1.0);
    EXPECT_EQ(func::erf(-HUGE_VAL), -1.0);
    EXPECT_NEAR(V("binomial(5.0, 2)")->re, 10.0, 1e-12);

    const auto m = eval::eval_many(P("x*I"), "x", {1, 2});
    EXPECT_TRUE(std::isnan(m[0]) && std::isnan(m[1]));
    EXPECT_TRUE(eval::eval_many(P("x"), "x", {}).empty());
    // An imaginary part of 1e-13 beside a real part of 1 counts as rounding noise and is dropped.
    const Expr near_real = expr::add({expr::pow(expr::sym("x"), expr::int_(2)), expr::num(Num::dbl(0.0, 1e-13))});
    EXPECT_EQ(eval::eval_many(near_real, "x", {1.0})[0], 1.0);
}

TEST(Eval, ManyPointsMatchOnePoint) {
    // eval_many runs a compiled program; it must give what the tree walk gives.
    const std::vector<double> xs = {-2.5, -1.0, 0.0, 0.3, 1.0, 2.0, 7.5};
    // Two of the expressions have no value at any point: y is unbound in one, and the other is a
    // relation. Several others leave the real line at some of the points, such as sqrt at negative
    // x.
    for (const char* t : {"sin(x)*exp(x) + x^3 - log(1 + x^2) + cos(2*x)/(1 + x^2)", "sqrt(x) + y", "x < 1",
                          "heaviside(x) + sgn(x)", "(-2)^x + x^(1/3)", "atan2(x, 1/2) + abs(x - I)",
                          "gamma(x) + erf(x) + floor(x)", "asin(x) + acosh(x)"}) {
        const Expr e = P(t);
        const auto many = eval::eval_many(e, "x", xs);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const auto one = eval::eval_many(e, "x", {xs[i]});
            auto v = eval::to_c64_env(e, [&](std::string_view n) -> std::optional<C64> {
                if (n == "x") return C64{xs[i], 0.0};
                return std::nullopt;
            });
            // A value counts as real when its imaginary part is at most 1e-12 times the larger of
            // 1 and the size of the real part. At a real part of 1000 that allows 1e-9.
            const bool real_v = v && 1e-12 * std::fmax(std::fabs(v->re), 1.0) >= std::fabs(v->im);
            if (real_v) EXPECT_EQ(many[i], v->re) << t << " at " << xs[i];
            else EXPECT_TRUE(std::isnan(many[i])) << t << " at " << xs[i];
        }
    }
}

TEST(Eval, ManyPointsMatchOnePointOnEveryPath) {
    // Real arithmetic serves the points where every value is real, finite and non-zero; the
    // others go through complex doubles. Both must give what the tree walk gives, bit for
    // bit, at zeros of either sign, overflows, branch points and poles, and across chunks.
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 1e-320, -1e-320, 700.0, -700.0, 1e308, -1e308};
    // Steps of 1/150 from -30 up to just below 30. Such a long list also meets whole numbers
    // exactly, for instance x = 1 at i = 4650, where 1/(x - 1) has its pole.
    for (int i = 0; i < 9000; ++i) xs.push_back(-30.0 + 60.0 * i / 9000.0);
    for (const char* t : {"log(x) + 1/(x - 1)", "tan(x)*sinh(x) + cosh(x)/tanh(x)", "exp(2*x)*exp(-2*x) - 1",
                          "x^(-2) + atan(x) + (x - 2)^(1/2)", "sin(x)^2 + cos(x)^2 - 1", "x^3 - x + abs(x)",
                          "log(1 + x^2)*cos(3*x) - x*exp(-x^2)"}) {
        const Expr e = P(t);
        const auto many = eval::eval_many(e, "x", xs);
        ASSERT_EQ(many.size(), xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            auto v = eval::to_c64_env(e, [&](std::string_view n) -> std::optional<C64> {
                if (n == "x") return C64{xs[i], 0.0};
                return std::nullopt;
            });
            const bool real_v = v && 1e-12 * std::fmax(std::fabs(v->re), 1.0) >= std::fabs(v->im);
            // The NaN test is needed on its own: fmax ignores a NaN, so a value with real part NaN
            // and imaginary part 0 passes the test above, and NaN equals nothing in a comparison.
            if (!real_v || std::isnan(v->re)) {
                EXPECT_TRUE(std::isnan(many[i])) << t << " at " << xs[i];
                continue;
            }
            EXPECT_EQ(many[i], v->re) << t << " at " << xs[i];
            // 0.0 and -0.0 compare equal, so the sign is checked separately.
            EXPECT_EQ(std::signbit(many[i]), std::signbit(v->re)) << t << " at " << xs[i];
        }
    }
}

TEST(Interval, Enclosures) {
    // The variable itself and an integer constant come back without widening.
    EXPECT_EQ(I("x", 1, 2)->lo, 1.0);
    EXPECT_EQ(I("x", 1, 2)->hi, 2.0);
    EXPECT_FALSE(I("y", 1, 2));
    EXPECT_EQ(I("7", 0, 0)->lo, 7.0);
    EXPECT_EQ(I("7", 0, 0)->hi, 7.0);
    // 1/3 is not a double, so the bounds have to lie strictly on either side of the nearest one
    // and still be close together.
    const auto t = *I("1/3", 0, 0);
    EXPECT_TRUE(t.lo < 1.0 / 3 && 1.0 / 3 < t.hi && t.hi - t.lo < 1e-15);
    EXPECT_TRUE(interval::tight(P("pi")));
    EXPECT_FALSE(interval::tight(P("oo")));
    EXPECT_FALSE(interval::tight(P("I")));
    const auto sq = *I("x^2", -1, 2);
    // The square reaches its minimum 0 inside the interval. Bounds are rounded outwards, so the
    // lower one is the next double below zero, and the upper one lies slightly above 4.
    EXPECT_EQ(sq.lo, -4.9406564584124654e-324);
    EXPECT_TRUE(sq.hi > 4 && sq.hi < 4.0001);
    // The denominator takes the value 0 inside the interval, so the quotient is unbounded and gets
    // no enclosure.
    EXPECT_FALSE(I("1/x", -1, 1));
    EXPECT_NEAR(I("1/x", 1, 2)->lo, 0.5, 1e-12);
    // Touching 0 with an endpoint is enough for a refusal here, while [1, 4] is accepted.
    EXPECT_FALSE(I("sqrt(x)", 0, 1));
    EXPECT_NEAR(I("sqrt(x)", 1, 4)->hi, 2.0, 1e-12);
    const auto s4 = *I("sin(x)", 0, 4);
    // pi/2 lies in [0, 4], so the upper bound is exactly 1. The minimum is at the endpoint 4 and
    // is only rounded outwards.
    EXPECT_EQ(s4.hi, 1.0);
    EXPECT_TRUE(s4.lo < std::sin(4.0) && s4.lo > std::sin(4.0) - 1e-12);
    // 3*pi/2, about 4.71, lies in [0, 7], so the minimum -1 is reached.
    EXPECT_EQ(I("sin(x)", 0, 7)->lo, -1.0);
    // Sine falls across this interval from about 0.42, so 1 is a coarse bound and not the maximum,
    // yet it still encloses every value.
    EXPECT_EQ(I("sin(x)", 1e7, 1e7 + 1)->hi, 1.0);
    // The pole at pi/2, about 1.571, lies between 1 and 2.
    EXPECT_FALSE(I("tan(x)", 1, 2));
    EXPECT_FALSE(I("asin(x)", -2, 0));
    EXPECT_FALSE(I("log(x)", 0, 1));
    const auto ac = *I("acos(x)", 0, 1);
    // acos decreases, so the lower bound comes from x = 1 and the upper one from x = 0.
    EXPECT_TRUE(ac.lo <= 0 && ac.hi >= 1.5707963267948966 && ac.hi < 1.5708);
    const auto ch = *I("cosh(x)", -1, 2);
    // The minimum of cosh is 1 at x = 0, inside the interval, so looking at the endpoints alone
    // would miss it.
    EXPECT_TRUE(ch.lo < 1 && ch.lo > 0.999999);
    const auto ab = *I("abs(x)", -2, 1);
    EXPECT_EQ(ab.lo, -4.9406564584124654e-324);
    EXPECT_TRUE(ab.hi > 2 && ab.hi < 2.000001);
    EXPECT_FALSE(I("atan2(x, 1)", 0, 1));
    // The power 0 is 1 even over the whole real line.
    EXPECT_EQ(interval::powi(Iv{-HUGE_VAL, HUGE_VAL}, 0)->lo, 1.0);
    // The exponent 2^20 + 1 is refused even over a harmless interval.
    EXPECT_FALSE(interval::powi(Iv{1, 2}, 1048577));
    // A zero at either end is enough to refuse a reciprocal.
    EXPECT_FALSE(interval::recip(Iv{0, 1}));
    EXPECT_FALSE(interval::recip(Iv{-1, 0}));
    // The corner product 0 times infinity has no value, so the whole product is refused.
    EXPECT_FALSE(interval::mul(Iv{0, 1}, Iv{1, HUGE_VAL}));
}

TEST(Domain, RealnessSignsAndCuts) {
    // abs(x) counts as real although x is unknown, since an absolute value is real for any
    // argument.
    for (const char* r : {"3/4", "pi", "euler_gamma", "sqrt(2)", "2^pi", "log(2)", "abs(x)"})
        EXPECT_TRUE(domain::real_const(P(r))) << r;
    for (const char* r : {"I", "oo", "x", "acos(2)", "(-2)^pi"}) EXPECT_FALSE(domain::real_const(P(r))) << r;
    EXPECT_EQ(domain::const_sign(P("-3/4")), -1);
    EXPECT_EQ(domain::const_sign(P("0")), 0);
    EXPECT_EQ(domain::const_sign(P("pi - 3")), 1);
    EXPECT_FALSE(domain::const_sign(P("I")));
    const Expr pi = P("pi");
    // The raw constructors keep pi - pi from cancelling. The sign is then reported as unknown and
    // not as 0, unlike that of the literal 0 above.
    EXPECT_FALSE(domain::const_sign(expr::raw_add({pi, expr::raw_mul({expr::int_(-1), pi})})));

    // The pair holds the enclosure of the real part and then that of the imaginary part. The exact
    // 2 keeps a sharp lower bound, while 3*pi has to be bracketed.
    const auto ce = *domain::complex_encl(P("2 + 3*I*pi"));
    EXPECT_EQ(ce.first.lo, 2.0);
    EXPECT_TRUE(ce.second.lo < 3 * 3.141592653589793 && ce.second.hi > 3 * 3.141592653589793);
    EXPECT_FALSE(domain::complex_encl(P("2.5*I")));
    // e^(2*pi*I/3 + log(2)) = -1 + sqrt(3)*I, and 2^(1/3)*e^(2*pi*I/3) cubed minus 2 is 0.
    const auto ue = *domain::complex_encl(P("e^(2*pi*I/3 + log(2))"));
    EXPECT_TRUE(ue.first.lo <= -1 && -1 <= ue.first.hi && ue.first.hi - ue.first.lo < 1e-12);
    EXPECT_TRUE(ue.second.lo <= std::sqrt(3.0) && std::sqrt(3.0) <= ue.second.hi && ue.second.hi - ue.second.lo < 1e-12);
    const auto z = *domain::complex_encl(P("(2^(1/3)*e^(2*pi*I/3))^3 - 2"));
    // Both parts have to contain 0. An enclosure can only allow for a zero, not prove one.
    EXPECT_TRUE(z.first.lo <= 0 && 0 <= z.first.hi && z.second.lo <= 0 && 0 <= z.second.hi);
    EXPECT_FALSE(domain::complex_encl(P("I*x")));
    EXPECT_TRUE(domain::certified_nonzero(P("1 + I")));
    EXPECT_TRUE(domain::certified_nonzero(P("-pi")));
    EXPECT_FALSE(domain::certified_nonzero(P("0")));
    // False means that no proof was found: x may or may not be zero.
    EXPECT_FALSE(domain::certified_nonzero(P("x")));

    // Reduces the answer to the number of the cut, with -1 for an expression that has none.
    auto cut = [](const char* s) {
        auto c = domain::cut_of(P(s));
        return c ? c->first : -1;
    };
    EXPECT_EQ(cut("log(x)"), 0);
    EXPECT_EQ(cut("sqrt(x)"), 0);
    // A power with a symbolic exponent shares number 0 with log and sqrt, while x^2 and e^x have
    // no cut.
    EXPECT_EQ(cut("x^y"), 0);
    EXPECT_EQ(cut("x^2"), -1);
    EXPECT_EQ(cut("e^x"), -1);
    EXPECT_EQ(cut("acos(x)"), 1);
    EXPECT_EQ(cut("acot(x)"), 6);
    EXPECT_EQ(cut("floor(x)"), 8);
    EXPECT_EQ(cut("sin(x)"), -1);
    EXPECT_EQ(cut("atan2(y, x)"), 9);
    EXPECT_FALSE(domain::off_cut(0, P("-1")));
    EXPECT_TRUE(domain::off_cut(0, P("2")));
    EXPECT_TRUE(domain::off_cut(0, P("-1 + I")));
    // For cut 1 the branch point 1 itself counts as on the cut, while 1/2 lies between the two
    // branch points.
    EXPECT_FALSE(domain::off_cut(1, P("1")));
    EXPECT_TRUE(domain::off_cut(1, P("1/2")));
    // Cut 8 belongs to floor, which jumps at the integers, so 5/2 is clear of it and 2 is not.
    EXPECT_TRUE(domain::off_cut(8, P("5/2")));
    EXPECT_FALSE(domain::off_cut(8, P("2")));
    EXPECT_FALSE(domain::off_cut(7, P("0")));
    EXPECT_FALSE(domain::off_cut(9, P("1")));
    // These kinds are refused whatever the expression, which is why log(x) can stand in for all of
    // them.
    for (int k : {2, 5, 6, 7, 8, 9}) EXPECT_FALSE(domain::along_cut_ok(P("log(x)"), k, P("1"))) << k;
    EXPECT_TRUE(domain::along_cut_ok(P("sqrt(x)"), 0, P("-1")));
    // atanh is infinite at 1, so that point is refused, while 2 on the cut and 1/2 beside it pass.
    // In the same way asech is refused at 0, where it is infinite.
    EXPECT_FALSE(domain::along_cut_ok(P("atanh(x)"), 1, P("1")));
    EXPECT_TRUE(domain::along_cut_ok(P("atanh(x)"), 1, P("2")));
    EXPECT_TRUE(domain::along_cut_ok(P("atanh(x)"), 1, P("1/2")));
    EXPECT_FALSE(domain::along_cut_ok(P("asech(x)"), 4, P("0")));
    EXPECT_TRUE(domain::along_cut_ok(P("asech(x)"), 4, P("1/2")));
    EXPECT_TRUE(domain::along_cut_ok(P("log(x)"), 0, P("0")));

    // The property has to hold for every real x. 2^x has a positive base, and abs makes even the
    // imaginary values of sqrt(x) real, but sqrt(x), log(x) and x^(1/3) turn complex at negative
    // x.
    for (const char* r : {"x^2 + sin(x)", "2^x", "abs(sqrt(x))"}) EXPECT_TRUE(domain::real_everywhere(P(r), "x")) << r;
    for (const char* r : {"sqrt(x)", "log(x)", "asin(x)", "x^(1/3)", "e^(I*x)"})
        EXPECT_FALSE(domain::real_everywhere(P(r), "x")) << r;
    // tan is sin/cos and so has a numerator of its own, sec is 1/cos and has none, and sin has no
    // poles to describe.
    EXPECT_TRUE(domain::pole_parts(FunKind::Tan)->has_numerator);
    EXPECT_FALSE(domain::pole_parts(FunKind::Sec)->has_numerator);
    EXPECT_FALSE(domain::pole_parts(FunKind::Sin));
}

}  // namespace numeric_test
