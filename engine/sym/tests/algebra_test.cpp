// Canonical sums, products and powers, function application and the special values, on
// the examples of their definitions (checked against SymPy where the two agree).
#include <gtest/gtest.h>

#include <cmath>

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/expr.hpp"
#include "sym/func.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"

namespace algebra_test {

using namespace sym;

namespace {
// Parsing builds the tree and printing turns it back to text, so comparing strings tests the
// canonical form and its printed order together.
std::string S(const char* text) { return print::str(parse::parse(text)); }
Expr P(const char* text) { return parse::parse(text); }
}  // namespace

// Each row states the printed form that an input must reach just by being built, without a call to
// simplify or expand.
TEST(Constructors, Table) {
    // The rows also fix where canonicalisation stops. A number is distributed over a sum, as in
    // 2*(x + y), but 2*x*(x + y) stays a product. x^2 and x^2.0 are not merged, because an exact
    // and a double exponent differ. 2^x*2^y stays apart while e^x*e^y combines. (x^2)^(1/2) is not
    // x, since that fails for negative x. (-8*x)^(1/3) keeps its sign inside, while (8*x)^(1/3)
    // gives up the 2.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // sums
        {"x + x", "2*x"},
        {"2*x*y + 3*x*y", "5*x*y"},
        {"(x + 1) + (y + 2)", "x + y + 3"},
        {"1/2 + 0.5", "1.00000000000000"},
        {"x + 2 - 1.0*x", "2.00000000000000"},
        {"x - 1.0*x", "0.000000000000000"},
        {"1.0*x + x", "2.00000000000000*x"},
        {"x^2 + x^2.0", "x^2.00000000000000 + x^2"},
        {"oo + x", "+Infinity"},
        {"oo + oo", "+Infinity"},
        {"oo - oo", "NaN"},
        {"x*oo + 1", "+Infinity*x + 1"},
        // products
        {"a - (b + c)", "a - b - c"},
        {"x*x", "x^2"},
        {"x*x^-1", "1"},
        {"x^a*x^b", "x^(a + b)"},
        {"e^x*e^y", "e^(x + y)"},
        {"2^(1/2)*2^(1/2)", "2"},
        {"2^(1/2)*3^(1/2)", "sqrt(3)*sqrt(2)"},
        {"2*2^(1/2)", "2*sqrt(2)"},
        {"2^x*2^y", "2^x*2^y"},
        {"I*I", "-1"},
        {"2*I*x", "2*I*x"},
        {"0*x", "0"},
        {"0.0*x", "0.000000000000000"},
        {"0*oo", "NaN"},
        {"0.0*oo", "NaN"},
        {"2*oo", "+Infinity"},
        {"-2*oo", "-Infinity"},
        {"-oo*-oo", "+Infinity"},
        {"I*oo", "Infinity"},
        {"2*(x + y)", "2*x + 2*y"},
        {"-(x + y)", "-x - y"},
        {"2*x*(x + y)", "2*(x + y)*x"},
        {"x/x", "1"},
        // powers
        {"x^0", "1"},
        {"0^0", "1"},
        {"x^1", "x"},
        {"1^x", "1"},
        {"1^oo", "1"},
        {"0^2", "0"},
        {"0.0^2", "0"},
        {"0^x", "0^x"},
        {"0^I", "0^I"},
        {"e^log(x)", "x"},
        {"e^(3*log(x))", "x^3"},
        {"e^(x*log(2))", "2^x"},
        {"e^(x*log(y))", "e^(x*log(y))"},
        {"e^(log(x)*log(y))", "e^(log(x)*log(y))"},
        {"e^2", "e^2"},
        {"e^0.5", "1.64872127070013"},
        {"oo^2", "+Infinity"},
        {"oo^-1", "0"},
        {"oo^I", "+Infinity^I"},
        {"(x^2)^3", "x^6"},
        {"(x^(1/2))^2", "x"},
        {"(x^2)^(1/2)", "sqrt(x^2)"},
        {"(x*y)^2", "x^2*y^2"},
        {"(4*x)^(1/2)", "2*sqrt(x)"},
        {"(8*x)^(1/3)", "2*x^(1/3)"},
        {"(-8*x)^(1/3)", "(-8*x)^(1/3)"},
        {"(x*y)^(1/2)", "sqrt(x*y)"},
        {"4^(1/2)", "2"},
        {"2^(1/2)", "sqrt(2)"},
        {"12^(1/2)", "2*sqrt(3)"},
        {"8^(2/3)", "4"},
        {"18^(1/3)", "18^(1/3)"},
        {"2^(-1/2)", "1/2*sqrt(2)"},
        {"(12/5)^(1/2)", "2*sqrt(3)/sqrt(5)"},
        {"(1/4)^(1/2)", "1/2"},
        {"2^(5/2)", "4*sqrt(2)"},
        {"(-4)^(1/2)", "2*I"},
        {"(-8)^(1/3)", "2*(-1)^(1/3)"},
        {"(-1)^(2/3)", "(-1)^(2/3)"},
        {"(-1)^(1/2)", "I"},
        {"(-2)^(3/2)", "-2*I*sqrt(2)"},
        {"6^(1/2)", "sqrt(6)"},
        {"2^(1/4294967296)", "2^(1/4294967296)"},
        {"2^(1/4294967295)", "2^(1/4294967295)"},
        {"100140049^(1/2)", "10007"},
        {"(1 + 2*I)^2", "4*I - 3"},
        {"(1 + 2*I)^(1/2)", "sqrt(2*I + 1)"},
        {"2.0^0.5", "1.41421356237310"},
        {"x^0.0", "x^0.000000000000000"},
        {"1.0^x", "1.00000000000000^x"},
        {"2^(10^12)", "2^1000000000000"},
    };
    // The input is appended to the message, so a failure names its row.
    for (const auto& c : cases) EXPECT_EQ(S(c.in), c.out) << c.in;
    // (10007^16)^(1/3) = 10007^4 * (10007^2)^(2/3): the cofactor is a perfect 8th power.
    const BigInt p(10007);
    const Expr r = expr::pow(expr::big(p.pow(16)), expr::rat(1, 3));
    // The exponents add up as 4 + 2*(2/3) = 16/3. raw_pow fixes the expected tree exactly,
    // independent of how pow would rewrite it.
    const Expr want = expr::mul({expr::big(p.pow(4)), expr::raw_pow(expr::big(p.pow(2)), expr::rat(2, 3))});
    EXPECT_TRUE(r == want) << print::str(r);
    // A double base gives the principal complex cube root, 2*e^(i*pi/3) = 1 + sqrt(3)*i, not the
    // real root -2. The exact (-8)^(1/3) in the table stays symbolic as 2*(-1)^(1/3).
    const Expr cube = P("(-8.0)^(1/3)");
    EXPECT_NEAR(cube->num().x(), 1.0, 1e-15);
    EXPECT_NEAR(cube->num().y(), 1.732050807568877, 1e-15);
    // Building the power is what throws, so the parse itself must fail.
    EXPECT_THROW(P("0^(-0.5)"), SymError);
    // x*x^-1*oo keeps the raw power x^0.
    const Expr x = expr::sym("x");
    // The exponents of x sum to 1 - 1 = 0. The expected side is assembled with raw constructors,
    // because pow would turn x^0 into 1.
    const Expr k = expr::mul({x, expr::raw_pow(x, expr::int_(-1)), expr::raw_const(Const::PosInf)});
    EXPECT_TRUE(k == expr::raw_mul({expr::raw_pow(x, expr::zero()), expr::raw_const(Const::PosInf)}));
    // same asks for the identical node, a stronger claim than ==: a single operand is handed back,
    // not rebuilt.
    EXPECT_TRUE(expr::add({x}).same(x));
    EXPECT_TRUE(expr::mul({x}).same(x));
    EXPECT_TRUE(expr::neg(expr::neg(x)) == x);
    EXPECT_TRUE(expr::add({})->is_zero());
    // 0.0*x stays a product; only the sum around it folds the double zero.
    const Expr zx = expr::mul2(expr::num(Num::dbl(0.0)), x);
    // An assertion is used here so that the test stops if the node is not the product that the
    // next lines describe.
    ASSERT_TRUE(zx->is_mul());
    EXPECT_EQ(print::str(zx), "0.000000000000000*x");
    // The factor 1.0 is kept too: dropping it would hide that the value is inexact. An exact 1
    // disappears, as the row x^1*x^0 style of result shows in the table's x/x.
    EXPECT_TRUE(expr::mul2(expr::num(Num::dbl(1.0)), x)->is_mul());
}

// Arguments with a known closed form are evaluated when the function is applied; others come back
// as a function call, under its printed name, such as arccos(2).
TEST(Functions, SpecialValues) {
    // Several rows mark limits. sin(pi/7) has no table entry. factorial(10^9) and floor(10^20*pi)
    // stay symbolic. coth(0) is left alone although cot(0) gives Infinity. A negative number is
    // moved out of an odd function, so sin(-1) is -sin(1), but sin(-x) with a symbol is unchanged.
    // atan2 picks the quadrant from both signs: (1, -1) gives 3/4*pi and (-1, -1) gives -3/4*pi.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"sin(pi)", "0"},
        {"cos(pi)", "-1"},
        {"sin(pi/6)", "1/2"},
        {"sin(0)", "0"},
        {"sin(pi/7)", "sin(1/7*pi)"},
        {"sin(pi*x)", "sin(pi*x)"},
        {"tan(0)", "0"},
        {"tan(pi/3)", "sqrt(3)"},
        {"tan(pi/2)", "Infinity"},
        {"sec(pi/3)", "2"},
        {"cot(0)", "Infinity"},
        {"csc(pi)", "Infinity"},
        {"sin(7*pi/6)", "-1/2"},
        {"sin(-pi/6)", "-1/2"},
        {"sin(13*pi/6)", "1/2"},
        {"cos(2*pi/3)", "-1/2"},
        {"cos(pi/12)", "1/4*sqrt(6) + 1/4*sqrt(2)"},
        {"sin(pi/5)", "1/4*sqrt(-2*sqrt(5) + 10)"},
        {"asin(1)", "1/2*pi"},
        {"acos(1/2)", "1/3*pi"},
        {"acos(2)", "arccos(2)"},
        {"atan(oo)", "1/2*pi"},
        {"atan(-oo)", "-1/2*pi"},
        {"atan(1)", "1/4*pi"},
        {"acot(0)", "1/2*pi"},
        {"acot(1)", "1/4*pi"},
        {"acot(-1)", "-1/4*pi"},
        {"asin(sqrt(2)/2)", "1/4*pi"},
        {"atan(2 - sqrt(3))", "1/12*pi"},
        {"atan(sqrt(2) - 1)", "1/8*pi"},
        {"sinh(0)", "0"},
        {"cosh(0)", "1"},
        {"coth(0)", "coth(0)"},
        {"sinh(I*pi/2)", "I"},
        {"cosh(I*pi)", "-1"},
        {"cosh(I*pi/3)", "1/2"},
        {"coth(I*pi/2)", "0"},
        {"tanh(I*pi/2)", "Infinity"},
        {"sinh(2*I)", "sinh(2*I)"},
        {"log(1)", "0"},
        {"log(0)", "-Infinity"},
        {"log(e)", "1"},
        {"log(oo)", "+Infinity"},
        {"log(-1)", "I*pi"},
        {"log(e^3)", "3"},
        {"log(2)", "log(2)"},
        {"log(-oo)", "log(-Infinity)"},
        {"abs(-5/2)", "5/2"},
        {"abs(3 + 4*I)", "5"},
        {"abs(1 + I)", "sqrt(2)"},
        {"abs(2*I)", "2"},
        {"abs(pi)", "pi"},
        {"abs(euler_gamma)", "abs(euler_gamma)"},
        {"abs(-2*x)", "2*abs(x)"},
        {"abs(-x)", "abs(x)"},
        {"abs(x^3)", "abs(x)^3"},
        {"abs(x + 1)", "abs(x + 1)"},
        {"abs(abs(x))", "abs(x)"},
        {"sign(-3)", "-1"},
        {"sign(0)", "0"},
        {"sign(2*I)", "1"},
        {"heaviside(-2)", "0"},
        {"heaviside(0)", "heaviside(0)"},
        {"heaviside(1/2)", "1"},
        {"floor(7/2)", "3"},
        {"ceil(7/2)", "4"},
        {"floor(-7/2)", "-4"},
        {"floor(pi)", "3"},
        {"floor(-pi)", "-4"},
        {"ceil(e)", "3"},
        {"floor(2^(1/2))", "1"},
        {"floor(10^20*pi)", "floor(100000000000000000000*pi)"},
        {"floor(x)", "floor(x)"},
        {"floor(I)", "floor(I)"},
        {"factorial(0)", "1"},
        {"factorial(5)", "120"},
        {"factorial(-1)", "factorial(-1)"},
        {"factorial(5/2)", "factorial(5/2)"},
        {"factorial(10^9)", "factorial(1000000000)"},
        {"binomial(5, 2)", "10"},
        {"binomial(5, 7)", "0"},
        {"binomial(5, -1)", "0"},
        {"binomial(-5, 2)", "binomial(-5, 2)"},
        {"binomial(-5, -1)", "binomial(-5, -1)"},
        {"binomial(10^30, 10^29)", "binomial(1000000000000000000000000000000, 100000000000000000000000000000)"},
        {"gamma(5)", "24"},
        {"gamma(0)", "Infinity"},
        {"gamma(-3)", "Infinity"},
        {"gamma(1/2)", "sqrt(pi)"},
        {"gamma(5/2)", "3/4*sqrt(pi)"},
        {"gamma(-1/2)", "-2*sqrt(pi)"},
        {"gamma(123/2)", "gamma(123/2)"},
        {"gamma(-61/2)", "gamma(-61/2)"},
        {"gamma(1/3)", "gamma(1/3)"},
        {"conjugate(2 + 3*I)", "-3*I + 2"},
        {"real(2 + 3*I)", "2"},
        {"imag(2 + 3*I)", "3"},
        {"conjugate(x)", "conjugate(x)"},
        {"atan2(1, 1)", "1/4*pi"},
        {"atan2(1, -1)", "3/4*pi"},
        {"atan2(-1, -1)", "-3/4*pi"},
        {"atan2(0, -1)", "pi"},
        {"atan2(pi, 0)", "1/2*pi"},
        {"atan2(0, -e)", "pi"},
        {"atan2(0, 0)", "arctan2(0, 0)"},
        // parity
        {"sin(-1)", "-sin(1)"},
        {"cos(-2)", "cos(2)"},
        {"erf(-1/2)", "-erf(1/2)"},
        {"abs(-3)", "3"},
        {"sin(-x)", "sin(-x)"},
        {"sin(2)", "sin(2)"},
        {"sin(0.5)", "0.479425538604203"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(c.in), c.out) << c.in;
    const Expr c0 = P("cos(0.0)");
    // signbit is needed because -0.0 == 0.0 holds, so the equality alone would accept a negative
    // zero in the imaginary part.
    EXPECT_TRUE(c0->num().x() == 1.0 && c0->num().y() == 0.0 && !std::signbit(c0->num().y()));
    // Together with the table row for gamma(123/2), which stays a call, this pins the largest
    // half-integer argument that is still evaluated.
    EXPECT_TRUE(P("gamma(121/2)")->is_mul());
    // sin_pi and cos_pi at the table's edges.
    EXPECT_EQ(print::str(*func::sin_pi(Rational::ratio(3, 2))), "-1");
    // A full turn must wrap to 0, not stay at 2.
    EXPECT_EQ(print::str(*func::sin_pi(Rational(2))), "0");
    // 5/6 is mirrored about 1/2 onto the key 1/6.
    EXPECT_EQ(print::str(*func::sin_pi(Rational::ratio(5, 6))), "1/2");
    // Fractions within the right range but absent from the keys must give no value, not a
    // neighbouring one.
    EXPECT_FALSE(func::sin_pi(Rational::ratio(1, 9)));
    EXPECT_FALSE(func::sin_pi(Rational::ratio(1, 24)));
    EXPECT_EQ(print::str(*func::cos_pi(Rational(1))), "-1");
    // -1 is found as the negation of the last entry, sin(pi/2).
    EXPECT_EQ(*func::asin_table(P("-1")), Rational::ratio(-1, 2));
    EXPECT_EQ(*func::asin_table(P("0")), Rational(0));
    EXPECT_FALSE(func::asin_table(P("2")));
    // sqrt(3) belongs to the tangent table but exceeds 1, so no sine entry may match it.
    EXPECT_FALSE(func::asin_table(P("sqrt(3)")));
    EXPECT_EQ(*func::atan_table(P("sqrt(3)/3")), Rational::ratio(1, 6));
    // The argument is the negated tree of sqrt(2) - 1, which checks that negation gives the form
    // atan_table compares with.
    EXPECT_EQ(*func::atan_table(expr::neg(P("sqrt(2) - 1"))), Rational::ratio(-1, 8));
    EXPECT_FALSE(func::atan_table(P("sqrt(5)")));
}

TEST(Rewriting, SubsExpandNumerDenom) {
    const Expr x = expr::sym("x"), y = expr::sym("y");
    // The parent is rebuilt through the constructors, so 2^2 is folded to 4 at once.
    EXPECT_EQ(print::str(expr::subs(P("x^2 + y"), {{x, expr::int_(2)}})), "y + 4");
    // Applying the pairs one after the other would give 2*x: first y + y, then x + x.
    EXPECT_EQ(print::str(expr::subs(P("x + y"), {{x, y}, {y, x}})), "x + y");
    EXPECT_EQ(print::str(expr::subs(P("sin(x)*y"), {{P("sin(x)"), expr::sym("z")}})), "y*z");
    const Expr xyz = P("x*y*z");
    // Identity is checked, not just equality: with no match the original node must come back.
    EXPECT_TRUE(expr::subs(xyz, {{P("x*y"), expr::sym("w")}}).same(xyz));
    // With the same symbol listed twice, the first pair decides.
    EXPECT_EQ(print::str(expr::subs(x, {{x, expr::one()}, {x, expr::int_(2)}})), "1");
    // x is the bound variable and also the upper bound, so one symbol plays two roles that
    // substitution must tell apart.
    const Expr defint = func::eval(Fun(FunKind::Integral), {P("x*y"), x, expr::zero(), x});
    // Only the bound at the end changes; the x inside the integrand is a different variable.
    EXPECT_EQ(print::str(expr::subs(defint, {{x, expr::int_(2)}})), "integrate(x*y, x, 0, 2)");
    // The incoming x would be captured, so the bound variable becomes x1 while the upper bound
    // keeps the outer x.
    EXPECT_EQ(print::str(expr::subs(defint, {{y, x}})), "integrate(x*x1, x1, 0, x)");
    const Expr indef = func::eval(Fun(FunKind::Integral), {P("x*y"), x});
    // With two arguments nothing is bound, and the substitution reaches the variable slot as well.
    EXPECT_EQ(print::str(expr::subs(indef, {{x, expr::int_(2)}})), "integrate(2*y, 2)");
    EXPECT_EQ(expr::fresh("u", {"v"}), "u");
    // The first unused number is taken, so the gap at 2 is filled and the search does not go on
    // past u3.
    EXPECT_EQ(expr::fresh("u", {"u", "u1", "u3"}), "u2");

    // Numbers split into numerator and denominator with the sign on top, doubles stay whole over
    // 1, and only a negative numeric exponent moves a factor below the line.
    const struct {
        const char* in;
        const char* num;
        const char* den;
    } nd[] = {{"3/4", "3", "4"},       {"-5", "-5", "1"},        {"0.5", "0.500000000000000", "1"},
              {"x^-2", "1", "x^2"},    {"x^-1", "1", "x"},       {"(3/4)*x*y^-2", "3*x", "4*y^2"},
              {"e^-x", "e^(-x)", "1"}, {"x + 1/x", "x + 1/x", "1"}};
    for (const auto& c : nd) {
        auto [n, d] = expr::numer_denom(P(c.in));
        EXPECT_EQ(print::str(n), c.num) << c.in;
        EXPECT_EQ(print::str(d), c.den) << c.in;
    }

    // Only integer exponents are multiplied out. A negative one expands the base under the
    // reciprocal, while 1/2 and the symbol n leave the power closed. Function arguments are
    // expanded too.
    const struct {
        const char* in;
        const char* out;
    } ex[] = {
        {"(x + 1)^2", "x^2 + 2*x + 1"},
        {"(x + y)^3", "x^3 + 3*x^2*y + 3*x*y^2 + y^3"},
        {"x*(x + 1)", "x^2 + x"},
        {"(x + 1)*(x - 1)", "x^2 - 1"},
        {"(a + b)*(c + d)", "a*c + a*d + b*c + b*d"},
        {"(x + 1)^(-2)", "1/(x^2 + 2*x + 1)"},
        {"sin((x + 1)^2)", "sin(x^2 + 2*x + 1)"},
        {"(x + 1)^(1/2)", "sqrt(x + 1)"},
        {"(x + 1)^n", "(x + 1)^n"},
    };
    for (const auto& c : ex) EXPECT_EQ(print::str(expand::expand(P(c.in))), c.out) << c.in;
    const Expr sq = expand::expand(P("(x + 1)^2"));
    ASSERT_TRUE(sq->is_add());
    // The number comes first among the stored arguments although printing puts it last, so code
    // that reads args() must not rely on printed order.
    EXPECT_TRUE(sq->args()[0]->is_num());
    // With nothing to expand the very same node must return. The double exponent 2.0 counts as
    // such a case, even though its value is whole.
    for (const char* same : {"x", "3", "sin(x)", "(x + 1)^2.0"}) {
        const Expr e = P(same);
        EXPECT_TRUE(expand::expand(e).same(e)) << same;
    }
    try {
        // The full result would have C(2003, 3) = 1337337001 terms, so it has to be refused, not
        // attempted.
        expand::expand(P("(x + y + z + w)^2000"));
        FAIL();
    } catch (const SymError& e) {
        // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
        // change.
        EXPECT_EQ(e.text().rfind("expansion too large", 0), 0u) << e.text();
    }
    // Just two terms in the base, but the expansion would have 100000001 of them, so the exponent
    // has to count towards the limit as well.
    EXPECT_THROW(expand::expand(P("(x + 1)^100000000")), SymError);
}

TEST(Rewriting, PowerOfMonomialSumsMatchesRepeatedProducts) {
    // Sums of monomials are raised by exponent arithmetic; the result must be the very tree
    // that multiplying the copies out through the constructors gives.
    for (const char* s : {"x + y + z + 1", "2*x - 3*y^2 + 1/2", "x*y + I*x + 1", "x^2 + x", "a + b",
                          "123456789012*x + 987654321098*y^3"}) {
        // The powers cover the trivial case, the square and a case with many equal products to
        // collect. In the last sum the coefficients outgrow 64 bits: 123456789012^5 is about
        // 2.9e55.
        for (int n : {1, 2, 5}) {
            const Expr base = P(s);
            std::vector<Expr> copies(static_cast<std::size_t>(n), base);
            const Expr fast = expand::expand(expr::pow(base, expr::int_(n)));
            // raw_mul keeps the copies as separate factors. mul would merge them into a power, and
            // both sides would then take the same path.
            const Expr slow = expand::expand(expr::raw_mul(copies));
            EXPECT_TRUE(fast == slow) << s << " ^ " << n << ": " << print::str(fast) << " vs " << print::str(slow);
        }
    }
}

TEST(Rewriting, ExpansionStopsOnRequest) {
    // Built before the flag goes up, so that only expand and diff run while it is set.
    const Expr big = P("(x + y + z)^200");
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(expand::expand(big), interrupt::Interrupted);
    // Relies on the request still standing after the first exception: throwing Interrupted must
    // not clear it.
    EXPECT_THROW(diff::diff(big, "x"), interrupt::Interrupted);
    // The flag is shared by the whole process, and later tests would be interrupted if it stayed
    // set. The checks above use EXPECT, not ASSERT, so a failure still reaches this line.
    interrupt::REQUESTED.store(false);
}

TEST(Rewriting, MapAndRebuild) {
    const Expr e = P("x + sin(y)");
    // An identity mapping must return the node itself, which is how callers can tell that nothing
    // changed.
    EXPECT_TRUE(expr::map(e, [](const Expr& k) { return k; }).same(e));
    // Rebuilding a function evaluates it, so sin with the child 0 collapses to the number 0.
    EXPECT_EQ(print::str(expr::rebuild(P("sin(x)"), {expr::zero()})), "0");
    // A relation is put back raw and is not decided, even between two numbers.
    EXPECT_EQ(print::str(expr::rebuild(P("x < 1"), {expr::one(), expr::int_(2)})), "1 < 2");
}

}  // namespace algebra_test
