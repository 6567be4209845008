// Differentiation on the examples of its definition (forms checked with SymPy where the
// two systems print the same closed form).
#include <gtest/gtest.h>

#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/func.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"

namespace diff_test {

using namespace sym;

namespace {
Expr P(const char* text) { return parse::parse(text); }
// Compares printed text, so the expected strings depend on the printer and its term order as well
// as on the derivative.
std::string D(const char* text, const char* var = "x") { return print::str(diff::diff(P(text), var)); }
}  // namespace

TEST(Diff, Rules) {
    // Step functions differentiate to 0, with their jumps ignored. The derivative of abs keeps
    // conjugates, because x is not assumed real. A function without a known rule stays as a formal
    // derivative. For f(x, x) each argument slot contributes its own term, written by slot number
    // because both slots hold the same variable. A relation is differentiated on both sides.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"5", "0"},
        {"pi", "0"},
        {"y", "0"},
        {"x", "1"},
        {"x^3", "3*x^2"},
        {"2^x", "2^x*log(2)"},
        {"e^x", "e^x"},
        {"x^x", "x^x*(log(x) + 1)"},
        {"sin(x)^2", "2*cos(x)*sin(x)"},
        {"sin(x^2)", "2*x*cos(x^2)"},
        {"sin(2)", "0"},
        {"sign(x)", "0"},
        {"floor(x)", "0"},
        {"heaviside(x)", "0"},
        {"abs(x)", "1/2*(x + conjugate(x))/abs(x)"},
        {"abs(x*y)", "1/2*(x*y*conjugate(y) + y*conjugate(x*y))/abs(x*y)"},
        {"gamma(x)", "diff(gamma(x), x)"},
        {"f(x, y)", "diff(f(x, y), x)"},
        {"f(x, x)", "D[0](f)(x, x) + D[1](f)(x, x)"},
        {"f(2)", "0"},
        {"tan(x)", "tan(x)^2 + 1"},
        {"atan(x)", "1/(x^2 + 1)"},
        {"asin(x)", "1/sqrt(-x^2 + 1)"},
        {"log(x)", "1/x"},
        {"erf(x)", "2*e^(-x^2)/sqrt(pi)"},
        {"atan2(y, x)", "-y/(x^2 + y^2)"},
        {"x^2 < y", "2*x < 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(D(c.in), c.out) << c.in;
    const Expr x = expr::sym("x"), y = expr::sym("y"), z = expr::sym("z");
    // Indices count from zero, so this is the derivative of f in its second argument, y.
    // Differentiating by x adds index 0, and the result prints as x, y.
    const Expr f1 = func::eval(Fun::deriv("f", {1}), {x, y});
    EXPECT_EQ(print::str(diff::diff(f1, "x")), "diff(f(x, y), x, y)");
    EXPECT_EQ(print::str(diff::diff(f1, "z")), "0");
    const Expr g = func::eval(Fun::user("g"), {x});
    // Differentiating an indefinite integral by its own variable returns the integrand itself.
    EXPECT_TRUE(diff::diff(func::eval(Fun(FunKind::Integral), {g, x}), "x") == g);
    EXPECT_EQ(print::str(diff::diff(func::eval(Fun(FunKind::Integral), {g, x}), "y")), "0");
    const Expr gy = func::eval(Fun::user("g"), {x, y});
    EXPECT_EQ(print::str(diff::diff(func::eval(Fun(FunKind::Integral), {gy, x}), "y")),
              "D[0](integrate)(integrate(g(x, y), x))");
    const Expr t = expr::sym("t");
    const Expr ft = func::eval(Fun::user("f"), {t});
    // The upper end moves with x, so the integrand is taken there: t becomes x. The constant lower
    // end adds nothing.
    EXPECT_EQ(print::str(diff::diff(func::eval(Fun(FunKind::Integral), {ft, t, expr::zero(), x}), "x")), "f(x)");
    // With fixed ends the derivative moves under the integral sign, where x*t becomes t.
    EXPECT_EQ(print::str(diff::diff(func::eval(Fun(FunKind::Integral), {P("x*t"), t, expr::zero(), expr::one()}), "x")),
              "integrate(t, t, 0, 1)");
    // The x inside the integral is bound, so only the x in the upper end contributes.
    EXPECT_EQ(print::str(diff::diff(func::eval(Fun(FunKind::Integral), {g, x, expr::zero(), x}), "x")), "g(x)");
    // Dependence is judged by occurrence: even the bound variable of a definite integral counts.
    EXPECT_TRUE(diff::depends(func::eval(Fun(FunKind::Integral), {t, t, expr::zero(), expr::one()}), "t"));
    // A function's name is not a symbol, so a function called x does not depend on x.
    EXPECT_FALSE(diff::depends(func::eval(Fun::user("x"), {y}), "x"));
    (void)z;
}

// A derivative of high order stops once nothing changes any more: at 0, or at a derivative
// equal to what it was taken of (e^x; a relation of constants settles at 0 = 0), however
// large the order; otherwise orders past MAX_ORDER are refused.
TEST(Diff, HighOrders) {
    // Far too many steps to carry out one by one, so the first three calls can finish only by
    // stopping early.
    const std::uint64_t huge = 44444444444444447ULL;
    EXPECT_EQ(print::str(diff::diff_n(P("x^3 + y"), "x", huge)), "0");
    EXPECT_EQ(print::str(diff::diff_n(P("5*e^x"), "x", huge)), "5*e^x");
    EXPECT_EQ(print::str(diff::diff_n(P("x^2 == y"), "x", huge)), "0 == 0");
    // The derivatives of sin repeat every four steps without two neighbours being equal, so all
    // six steps are taken and the sixth matches the second, -sin(x).
    EXPECT_EQ(print::str(diff::diff_n(P("sin(x)"), "x", 6)), "-sin(x)");
    try {
        diff::diff_n(P("sin(x)"), "x", huge);
        // Reached only if nothing was thrown; without it a missing refusal would pass unnoticed.
        FAIL();
    } catch (const SymError& e) {
        EXPECT_EQ(e.text(), "differentiation order too large: 44444444444444447");
    }
}

}  // namespace diff_test
