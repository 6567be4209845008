// Definite integrals: a table against SymPy and mpmath with the antiderivative given
// (fixture from scripts/oracles/definite_sympy.py), the zero and break-point searches on
// small cases worked by hand, the quadrature rule's exactness, and the checks on intervals.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "sym/definite.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/limit.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "sym/simplify.hpp"

namespace definite_test {

using namespace sym;
using namespace sym::definite;

namespace {

Expr P(const std::string& s) { return parse::parse(s); }

// Evaluates both ends numerically and packs them with their exact forms. The initialiser is
// positional: the two expressions, the two midpoints, the enclosure of a, the enclosure of b, then
// the two exactness flags. A change in the field order of Bounds must be repeated here.
Bounds interval_of(const char* a, const char* b) {
    const Expr ea = P(a), eb = P(b);
    auto A = bound(ea), B = bound(eb);
    EXPECT_TRUE(A && B);
    return Bounds{ea, eb, A->mid, B->mid, A->lo, A->hi, B->lo, B->hi, A->exact, B->exact};
}

// Tries the strictest test first: identical form, then a difference that simplifies to zero, and
// last agreement of the numeric values. The tolerance mixes absolute and relative error: it is
// 1e-12 near zero and about 1e-10 for a value of 100.
bool same_value(const Expr& a, const Expr& b) {
    if (a == b) return true;
    // Infinities are equal only when the forms are identical, since the difference of two
    // infinities has no value the later steps could judge.
    if (limit::has_infinity(a) || limit::has_infinity(b)) return false;
    if (simplify::simplify_full(expand::expand(expr::sub(a, b)))->is_zero()) return true;
    auto va = eval::to_c64_env(a, eval::empty_env), vb = eval::to_c64_env(b, eval::empty_env);
    // When either side has no numeric value, the two count as different.
    return va && vb && std::hypot(va->re - vb->re, va->im - vb->im) <= 1e-12 * (1 + std::hypot(vb->re, vb->im));
}

// The two words are spelled as in the last column of the fixture, so that an outcome without a
// value can be compared as text.
std::string outcome(const DefiniteResult& r) {
    switch (r.kind) {
        case DefiniteResult::Kind::Value: return print::str(r.value);
        case DefiniteResult::Kind::Divergent: return "divergent";
        case DefiniteResult::Kind::Undecided: return "undecided";
    }
    return "";
}

// The columns are the integrand, the lower end, the upper end, the antiderivative and the expected
// result.
TEST(Definite, AgainstSympy) {
    int rows = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/definite.tsv")) {
        const std::vector<std::string> col = qn_testing::fields(line, '\t');
        ASSERT_EQ(col.size(), 5u) << line;
        ++rows;
        const DefiniteResult r = definite::definite(P(col[0]), P(col[3]), "x", P(col[1]), P(col[2]));
        // Rows that expect no value are compared as text and left here, before the last column is
        // parsed as an expression.
        if (col[4] == "divergent" || col[4] == "undecided") {
            EXPECT_EQ(outcome(r), col[4]) << line;
            continue;
        }
        ASSERT_EQ(r.kind, DefiniteResult::Kind::Value) << line << " got " << outcome(r);
        EXPECT_TRUE(same_value(r.value, P(col[4]))) << line << " got " << outcome(r);
    }
    // Keeps the test from passing on an empty or truncated fixture.
    EXPECT_GE(rows, 50);
}

// The same table through the integrator's own antiderivatives.
TEST(Definite, ThroughTheIntegrator) {
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/definite.tsv")) {
        const std::vector<std::string> col = qn_testing::fields(line, '\t');
        std::string got;
        try {
            auto v = integrate::definite(P(col[0]), "x", P(col[1]), P(col[2]));
            got = v ? print::str(*v) : "undecided";
            // A result equal in value but different in form is replaced by the expected text, so
            // the single comparison below accepts it. A wrong value keeps its printed form and
            // appears in the failure message.
            if (v && col[4] != "divergent" && col[4] != "undecided" && same_value(*v, P(col[4]))) got = col[4];
        } catch (const SymError& e) {
            // Here divergence arrives as an exception and not as a result kind. It is recognised
            // by the exact text, full stop included, so rewording that message breaks this test.
            got = e.text() == "Integral is divergent." ? "divergent" : "error: " + e.text();
        }
        EXPECT_EQ(got, col[4]) << line;
    }
}

// An empty list proves that there are no zeros only if the flag is false; with the flag set, some
// may have been missed. The flag is overwritten on every call, so one variable can serve many
// calls.
std::vector<std::string> points(const char* e, const char* a, const char* b, bool* undecided = nullptr) {
    BreakPoints bp;
    zeros(P(e), "x", interval_of(a, b), bp);
    if (undecided) *undecided = bp.undecided;
    std::vector<std::string> r;
    for (const Pt& p : bp.points) r.push_back(print::str(p.at));
    return r;
}

// Float endpoints beyond the double range are the infinities they overflowed to; a value
// that overflows, or a NaN endpoint, gives no answer rather than a NaN.
TEST(Definite, FloatEndpoints) {
    const Expr nan = expr::num(Num::dbl(std::nan(""), 0.0));
    // For the integrand x the value is half the square of the upper end: 1e100 gives 5e199, which
    // fits a double, while 1e200 would give 5e399, which does not.
    const struct {
        Expr f, a, b;
        const char* want;  // the value, "divergent" or "undecided"
    } cases[] = {
        {P("e^(-x)"), P("0"), P("1e400"), "1"},
        {P("e^x"), P("-1e400"), P("0"), "1"},
        {P("1/(1 + x^2)"), P("-1e400"), P("1e400"), "pi"},
        {P("x"), P("0"), P("1e400"), "divergent"},
        {P("x"), P("0"), P("1e200"), "undecided"},  // 5e399 has no double
        {P("x"), P("0"), P("1e100"), "5e199"},
        {P("x"), P("0"), nan, "undecided"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            auto v = integrate::definite(c.f, "x", c.a, c.b);
            got = !v ? "undecided" : same_value(*v, P(c.want)) ? c.want : print::str(*v);
        } catch (const SymError& e) {
            got = e.text() == "Integral is divergent." ? "divergent" : "error: " + e.text();
        }
        EXPECT_EQ(got, c.want) << print::str(c.f) << " over [" << print::str(c.a) << ", " << print::str(c.b) << "]";
    }
}

TEST(Definite, Zeros) {
    bool und = false;
    // The zeros are the multiples of pi from -3 pi to 3 pi, since 3 pi is about 9.42 and 4 pi lies
    // outside.
    EXPECT_EQ(points("sin(x)", "-10", "10", &und).size(), 7u);
    EXPECT_FALSE(und);
    EXPECT_EQ(points("cos(x) - 1", "-10", "10", &und).size(), 6u);   // 2n pi twice each, n = -1, 0, 1
    EXPECT_TRUE(points("sin(x) - 2", "0", "10", &und).empty());
    EXPECT_FALSE(und);
    EXPECT_TRUE(points("sin(x^2) - 2", "0", "3", &und).empty());
    EXPECT_FALSE(und);
    // The real root is about 1.26, inside the interval, but it is not pinned down exactly. Only
    // the flag is checked, not the points returned.
    points("x^3 - 2", "0", "2", &und);
    EXPECT_TRUE(und);
    // Beyond 2 the cube is at least 8, so a zero can be excluded without solving for the root.
    EXPECT_TRUE(points("x^3 - 2", "2", "3", &und).empty());
    EXPECT_FALSE(und);
    EXPECT_TRUE(points("e^x + 1", "-5", "5", &und).empty());
    EXPECT_FALSE(und);
    EXPECT_EQ(points("e^x - 1", "-1", "1", &und), std::vector<std::string>{"0"});
    EXPECT_TRUE(points("x - 1", "0", "1", &und).empty());   // a root on an end is no break point
    EXPECT_FALSE(und);
    EXPECT_TRUE(points("x", "1", "oo", &und).empty());      // a half-line past every root
    EXPECT_FALSE(und);
    // Of the roots 2 and -2 only the negative one lies on this half-line.
    EXPECT_EQ(points("x^2 - 4", "-oo", "0", &und), std::vector<std::string>{"-2"});
    // The root log(2), about 0.69, lies inside and is left undecided, whereas e^x - 1 above gives
    // its root 0 exactly.
    points("e^x - 2", "0", "1", &und);
    EXPECT_TRUE(und);
    EXPECT_EQ(points("x^2 - 2", "0", "2", &und), std::vector<std::string>{"sqrt(2)"});
    // The root 1 lies inside, yet no point is returned. The flag is what keeps the caller from
    // reading the empty list as proof.
    EXPECT_EQ(points("x^1000000000000 - 1", "0", "2", &und).size(), 0u);
    EXPECT_TRUE(und);
}

TEST(Definite, ExactDoubles) {
    // The conversion gives the exact value of the double, not the decimal it was written as: 0.1
    // is stored as 3602879701896397 / 2^55.
    EXPECT_EQ(q_from_f64(0.1), Rational(BigInt(3602879701896397), BigInt(36028797018963968)));
    EXPECT_EQ(q_from_f64(-2.0), Rational(-2));
    EXPECT_EQ(q_from_f64(-0.0), Rational());
    // The smallest positive double is 2^-1074, so the denominator needs big integers.
    EXPECT_EQ(q_from_f64(4.9406564584124654e-324), Rational(BigInt(1), BigInt(1) << 1074));
}

TEST(Definite, Quadrature) {
    // The Kronrod rule is exact for x^k, k <= 22, on [-1, 1].
    for (int k = 0; k <= 22; ++k) {
        // Odd powers cancel by symmetry and even ones give 2/(k + 1), for example 2/3 for k = 2.
        auto q = gk15([k](double v) -> std::optional<double> { return std::pow(v, k); }, -1.0, 1.0);
        ASSERT_TRUE(q);
        EXPECT_NEAR(q->value, k % 2 ? 0.0 : 2.0 / (k + 1), 1e-14) << k;
    }
    // The integrand is unbounded at 0 although the integral is finite, with the value 2. The
    // tolerance is therefore much looser than for the smooth integrands below.
    auto r = numeric(P("x^(-1/2)"), "x", {}, 0.0, 1.0);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->value, 2.0, 1e-6);
    auto g = numeric(P("e^(-x^2)"), "x", {}, -INFINITY, INFINITY);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->value, std::sqrt(M_PI), 1e-12);
    // The reported error must be small as well, not just the value right.
    EXPECT_LT(g->error, 1e-10);
    // The exact value is 2 pi / sqrt(3). The point pi handed in is where the integrand peaks, at
    // 1.
    auto s = numeric(P("1/(2 + cos(x))"), "x", {M_PI}, 0.0, 2 * M_PI);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->value, 2 * M_PI / std::sqrt(3.0), 1e-12);
    EXPECT_FALSE(numeric(P("sqrt(x)"), "x", {}, -1.0, 1.0));   // not real on the left
}

TEST(Definite, Checks) {
    const double inf = INFINITY;
    // The derivative of (x - 1)*e^x is x*e^x. In the next line the candidate x*e^x has the
    // derivative (x + 1)*e^x and must be rejected.
    EXPECT_TRUE(derivative_holds_on(P("x*e^x"), P("(x - 1)*e^x"), "x", {}, 0.0, 1.0));
    EXPECT_FALSE(derivative_holds_on(P("x*e^x"), P("x*e^x"), "x", {}, 0.0, 1.0));
    EXPECT_TRUE(derivative_holds_on(P("1/(1 + x^2)"), P("atan(x) + 0.0"), "x", {}, -inf, inf));
    // The function vanishes at both ends and still counts as positive, so the ends themselves are
    // not part of the condition.
    EXPECT_TRUE(positive_on(P("1 - x^2"), "x", interval_of("-1", "1")));
    EXPECT_FALSE(positive_on(P("x"), "x", interval_of("-1", "1")));
    EXPECT_TRUE(real_args(P("log(x + 2)"), "x", interval_of("-1", "1")));
    // A logarithm's argument need only be real (its zeros are break points); the base of a
    // fractional power inside it must be positive.
    EXPECT_TRUE(real_args(P("log(x - 2)"), "x", interval_of("0", "1")));
    EXPECT_FALSE(real_args(P("log(sqrt(x - 2))"), "x", interval_of("0", "1")));
    EXPECT_TRUE(real_args(P("log(sqrt(x + 2))"), "x", interval_of("0", "1")));
    EXPECT_TRUE(has_singular_parts(P("1/x"), "x"));
    EXPECT_FALSE(has_singular_parts(P("x^2*e^x + sin(x)"), "x"));
    // An exponent that is not real counts as a singular part, even though its real part is
    // positive.
    EXPECT_TRUE(has_singular_parts(P("x^(I + 1)"), "x"));
}

}  // namespace

}  // namespace definite_test
