// Truncated power series and Taylor polynomials: the series arithmetic on small cases worked
// by hand, the expansion's failures, and Taylor polynomials against SymPy (fixture from
// scripts/oracles/series_sympy.py, compared by expanding the difference).
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <string>

#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "sym/series.hpp"
#include "sym/simplify.hpp"

namespace series_test {

using namespace sym;
using series::Series;

namespace {

Expr P(const char* s) { return parse::parse(s); }

// Entry i of cs is the coefficient of x^(v + i), and the list's length sets the precision: {"1",
// "0"} with v = 1 means x + O(x^3). Normalizing strips leading zeros and raises the valuation to
// match.
Series S(std::vector<const char*> cs, std::int64_t v) {
    std::vector<Expr> c;
    for (const char* t : cs) c.push_back(P(t));
    return Series::normalize(std::move(c), v);
}

// A series with nothing after the colon is zero to the order shown, so "v3:" stands for O(x^3).
std::string show(const Series& s) {
    std::string r = "v" + std::to_string(s.valuation) + ":";
    for (const Expr& c : s.coefficients) r += " " + print::str(c);
    return r;
}

// Failures are turned into text as well, so one string comparison covers both outcomes.
std::string show(const Outcome<Series>& s) { return s.ok() ? show(s.value()) : "error: " + s.error().text(); }

TEST(Series, Arithmetic) {
    // The x terms cancel, and the sum is known only as far as its less precise operand, O(x^3),
    // which leaves "v3:". The product below is likewise cut to the two terms its shorter factor
    // supports.
    EXPECT_EQ(show(Series::add(S({"1", "0"}, 1), S({"-1", "0", "0", "0"}, 1))), "v3:");
    EXPECT_EQ(show(Series::mul(S({"1", "1"}, 0), S({"1", "1", "1"}, 0))), "v0: 1 2");
    EXPECT_EQ(show(Series::inv(S({"1", "1"}, 0))), "v0: 1 -1");
    // Inversion negates the valuation: x^2 + x^3 becomes x^(-2) - x^(-1).
    EXPECT_EQ(show(Series::inv(S({"1", "1"}, 2))), "v-2: 1 -1");
    EXPECT_EQ(show(Series::inv(S({}, 3))), "error: division by a series that vanishes to this order");
    EXPECT_EQ(show(Series::constant(P("0"), 5)), "v5:");
    EXPECT_EQ(show(Series::constant(P("7"), 0)), "v0: 7");
    // The second argument is an order, not a count of terms. Order 2 lies below the valuation 3,
    // so no coefficient remains, and the valuation stays at 3.
    EXPECT_EQ(show(Series::truncate(S({"1", "0", "0"}, 3), 2)), "v3:");
    EXPECT_EQ(show(Series::pow_rat(S({"4", "4"}, 0), Rational::ratio(1, 2))), "v0: 2 1");
    // Half of valuation 1 is not an integer. In the next case half of 2 is, but the root of x^2 is
    // x or -x depending on the side of 0, so it is refused unless a side has been chosen.
    EXPECT_EQ(show(Series::pow_rat(S({"1", "1"}, 1), Rational::ratio(1, 2))),
              "error: Puiseux series (fractional powers of the variable) are not supported");
    EXPECT_EQ(show(Series::pow_rat(S({"1", "0"}, 2), Rational::ratio(1, 2))),
              "error: expansion of a fractional power at a branch point or cut of its base (1)");
    {
        // The choice of the positive side lasts as long as this object lives, so the inner braces
        // matter; the check after them confirms that it has ended.
        series::PositiveSide side;
        EXPECT_EQ(show(Series::pow_rat(S({"1", "0"}, 2), Rational::ratio(1, 2))), "v1: 1 0");
    }
    EXPECT_FALSE(series::positive_side());
    // The root of x^4 is x^2 on both sides of 0, so no side needs to be chosen.
    EXPECT_EQ(show(Series::pow_rat(S({"1", "0"}, 4), Rational::ratio(1, 2))), "v2: 1 0");
    EXPECT_EQ(show(Series::pow_rat(S({"-1", "1"}, 0), Rational::ratio(1, 2))),
              "error: expansion of a fractional power at a branch point or cut of its base (-1)");
    // An integer exponent has no branch cut, so the leading -1 that stopped the square root is
    // accepted: (-1 + x)^2 = 1 - 2x + O(x^2).
    EXPECT_EQ(show(Series::pow_rat(S({"-1", "1"}, 0), Rational(2))), "v0: 1 -2");
    EXPECT_EQ(show(Series::compose(S({"1"}, -1), [](const Expr& y) { return expr::exp(y); }, 3)),
              "error: expansion of a function at a pole of its argument");
}

TEST(Series, Expansion) {
    struct Case {
        const char* e;
        std::int64_t n;
        const char* want;
    } cases[] = {
        {"x", 1, "v1: 1"},
        {"x", 5, "v1: 1 0 0 0"},
        {"y*x", 3, "v1: y 0"},
        {"sin(x)/x", 3, "v0: 1 0 -1/6"},
        {"cot(x)", 3, "v-1: 1 0 -1/3 0"},
        {"x^x", 3, "error: the expansion has a logarithmic term (log of something that vanishes)"},
        {"sqrt(x)", 3, "error: Puiseux series (fractional powers of the variable) are not supported"},
        {"(x^2 + x^3)^(1/2)", 3, "error: expansion of a fractional power at a branch point or cut of its base (1)"},
        {"abs(x)", 3, "error: series of abs(x)"},
        {"abs(y)", 2, "v0: abs(y) 0"},
        {"log(x - 1)", 3, "error: expansion of log(x - 1) on its branch cut"},
        {"exp(1/x)", 3, "error: expansion of a function at a pole of its argument"},
        {"sin(1/x)", 3, "error: expansion of a function at a pole of its argument"},
        {"x^pi", 3, "error: expansion of x^pi at a point where its base is on the cut (-oo, 0]"},
        {"x^(-1000000000000000000)", 3, "error: series: order too large"},
        {"(1 + x)^1000000000000", 2, "v0: 1 1000000000000"},
        {"x", 1000000, "error: series: order too large"},
        {"y", -5, "v0: y"},
    };
    // The order n is exclusive: x to order 5 lists the powers 1 to 4, and cot(x) to order 3 the
    // powers -1 to 2. An order too low for any term still gives the leading one, as y with order
    // -5 shows.
    for (const auto& c : cases) EXPECT_EQ(show(series::series(P(c.e), "x", c.n)), c.want) << c.e;
    {
        series::PositiveSide side;
        // On the positive side the root is x*sqrt(1 + x) = x + x^2/2 + O(x^3).
        EXPECT_EQ(show(series::series(P("(x^2 + x^3)^(1/2)"), "x", 3)), "v1: 1 1/2");
    }
}

// Huge powers are found to vanish past the order without multiplying the series out.
TEST(Series, HugePowers) {
    for (const char* e : {"(x + x^2)^1000000000000", "1/(1 + 1/x)^1000000000000"}) {
        auto s = series::series(P(e), "x", 5);
        ASSERT_TRUE(s.ok()) << e;
        EXPECT_TRUE(s.value().coefficients.empty()) << e;
        // Both inputs begin at x^1000000000000; the second equals (x/(1 + x))^1000000000000. The
        // test requires a valuation of at least 5 and leaves the exact value open.
        EXPECT_GE(s.value().valuation, 5) << e;
    }
}

TEST(Series, TaylorErrors) {
    EXPECT_THROW(series::taylor(P("sin(x)"), "x", P("0"), 1000000000000), SymError);
    // The messages name the caller's variable, not the expansion's own.
    const struct {
        const char *e, *a, *message;
    } failures[] = {
        {"abs(x)", "0", "series of abs(x)"},
        {"abs(x - 2)", "2", "series of abs(x - 2)"},
        {"log(x)", "-1", "expansion of log(x) on its branch cut"},
        {"x^pi", "0", "expansion of x^pi at a point where its base is on the cut (-oo, 0]"},
    };
    for (const auto& c : failures) {
        // The exception is caught by hand because its text is compared, which EXPECT_THROW alone
        // does not do. A missing failure is recorded and the loop goes on.
        try {
            series::taylor(P(c.e), "x", P(c.a), 3);
            ADD_FAILURE() << c.e << " expanded";
        } catch (const SymError& err) {
            EXPECT_EQ(err.text(), c.message);
        }
    }
    // Here the degree is inclusive, unlike the order of series::series: 3 keeps the x^3 term. At a
    // pole the negative powers are kept, so 1/x comes back as it is.
    EXPECT_EQ(print::str(series::taylor(P("sin(x)"), "x", P("0"), 3)), "-1/6*x^3 + x");
    EXPECT_EQ(print::str(series::taylor(P("1/x"), "x", P("0"), 2)), "1/x");
}

// Tries the cheap proofs first, expansion and then full simplification of the difference, and
// falls back on comparing values at two complex points, both of which must agree. A symbol other
// than x and y has no value here, so the numeric comparison then fails.
bool close(const Expr& a, const Expr& b) {
    const Expr d = expand::expand(expr::sub(a, b));
    if (d->is_zero() || simplify::simplify_full(d)->is_zero()) return true;
    for (double re : {0.37, -0.23}) {
        auto env = [re](std::string_view n) -> std::optional<C64> {
            if (n == "x") return C64{re, 0.21};
            if (n == "y") return C64{0.61, -0.1};
            return std::nullopt;
        };
        auto va = eval::to_c64_env(a, env), vb = eval::to_c64_env(b, env);
        if (!va || !vb) return false;
        // Adding 1 keeps the tolerance from shrinking to nothing near zero: it is 1e-12 for a
        // value of 0 and 1e-10 for one of size 99.
        const double scale = std::hypot(vb->re, vb->im) + 1.0;
        if (std::hypot(va->re - vb->re, va->im - vb->im) > 1e-12 * scale) return false;
    }
    return true;
}

TEST(Series, TaylorAgainstSympy) {
    int rows = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/series_taylor.tsv")) {
        const std::vector<std::string> col = qn_testing::fields(line, '\t');
        ASSERT_EQ(col.size(), 4u) << line;
        // Rows are counted before the error branch, so those that expect a failure count towards
        // the minimum at the end.
        ++rows;
        const Expr e = parse::parse(col[0]), at = parse::parse(col[1]);
        const std::int64_t n = std::stoll(col[2]);
        if (col[3] == "error") {
            EXPECT_THROW(series::taylor(e, "x", at, n), SymError) << line;
            continue;
        }
        Expr got;
        try {
            // An unexpected failure is reported with its row and skipped, so one bad row does not
            // hide the rows after it.
            got = series::taylor(e, "x", at, n);
        } catch (const SymError& err) {
            ADD_FAILURE() << line << ": " << err.text();
            continue;
        }
        EXPECT_TRUE(close(got, parse::parse(col[3]))) << line << " got " << print::str(got);
    }
    EXPECT_GE(rows, 45);
}

}  // namespace

}  // namespace series_test
