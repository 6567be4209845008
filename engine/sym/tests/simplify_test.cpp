// Rational, trigonometric and general simplification and the factorisation of expressions:
// the examples of their definitions, the mended zero denominators and exponent overflows,
// and SymPy's values, factorisations and cancelled forms on a fixture of expressions
// (scripts/oracles/sym_simplify_fixture.py).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "sym/api.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/mpoly.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "sym/simplify.hpp"
#include "qn_testing.hpp"

namespace simplify_test {

using namespace sym;

namespace {

Expr P(const std::string& t) { return parse::parse(t); }
std::string S(const Expr& e) { return print::str(e); }

// Gives the kind and message of a SymError as one string, so both are checked by a single
// comparison. Other exception types are not caught and fail the test by themselves.
std::string failure(auto&& f) {
    try {
        f();
    } catch (const SymError& e) {
        return std::string(e.kind_name()) + ": " + e.text();
    }
    return "no failure";
}

// Empty text gives an empty vector, and an empty piece after the last separator is dropped, so
// callers must not rely on a trailing empty field.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> r;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, sep)) r.push_back(f);
    return r;
}

// True when the terms cancel on expansion. A false result means just that they did not cancel, not
// that the expression is nonzero.
bool zero(const Expr& e) { return expand::expand(e)->is_zero(); }

}  // namespace

TEST(Simplify, Together) {
    const struct {
        const char* e;
        const char* n;
        const char* d;
    } cases[] = {
        {"1/x + 1/y", "x + y", "x*y"},
        {"x/y + 1/y", "x + 1", "y"},
        {"1/x + 1/(x*y)", "x*y + x", "x^2*y"},
        {"3/4", "3", "4"},
        {"x^(-2)", "1", "x^2"},
        {"x^(-1/2)", "1", "sqrt(x)"},
        {"x^y", "x^y", "1"},
        {"(x/y)^3", "x^3", "y^3"},
        {"(x/y)^(-2)", "y^2", "x^2"},
        {"2.5*x", "2.50000000000000*x", "1"},
    };
    for (const auto& c : cases) {
        // together forms a common denominator without cancelling: 1/x + 1/(x*y) keeps the factor x
        // in both parts, as (x*y + x)/(x^2*y). Negative powers move to the denominator with their
        // sign flipped, while a symbolic power such as x^y stays in the numerator.
        auto [n, d] = simplify::together(P(c.e));
        EXPECT_EQ(S(n) + " | " + S(d), std::string(c.n) + " | " + c.d) << c.e;
    }
}

TEST(Simplify, Rational) {
    const struct {
        const char* e;
        const char* r;
    } cases[] = {
        {"(x^2 - 1)/(x - 1)", "x + 1"},
        {"1/x + 1/y", "(x + y)/(x*y)"},
        {"x/(2*y)", "1/2*x/y"},
        {"(x^2 - 1)/(x^3 + 3*x^2 + 3*x + 1)", "(x - 1)/(x^2 + 2*x + 1)"},
        {"((x + 1)^2 - x^2 - 2*x - 1)/(x + 2)", "0"},
        {"6/4", "3/2"},
        {"1 + 2*I", "2*I + 1"},
        {"2.5", "2.50000000000000"},
        {"sin((x^2 - 1)/(x - 1))", "sin(x + 1)"},
        {"1/x^(1/2) + 1", "(sqrt(x) + 1)/sqrt(x)"},
        {"(x - y)/(y - x)", "(x - y)/(-x + y)"},
        {"(x^2 - 1)/(x - 1) == y", "x + 1 == y"},
        // exponents past 32 bits are not polynomial: the expression comes back as it is
        {"x^4294967296 + 1", "x^4294967296 + 1"},
        {"x^4294967297", "x^4294967297"},
        {"x^4294967295*y/y^2", "x^4294967295/y"},
    };
    // Common polynomial factors are cancelled: (x^2 - 1)/(x + 1)^3 loses one x + 1. The
    // simplification also reaches function arguments and both sides of an equation. 4294967295 is
    // the largest exponent that fits 32 bits, and with it y/y^2 is still cancelled.
    for (const auto& c : cases) EXPECT_EQ(S(simplify::simplify_rational(P(c.e))), c.r) << c.e;
    // The same handle for a number and for what no step changes.
    const Expr two = P("2");
    EXPECT_EQ(S(simplify::simplify_rational(two)), "2");
}

// A denominator that expands to zero without being the number 0 is a division by zero: the
// zero-division failure, or complex infinity inside a soft-division region.
TEST(Simplify, ZeroDenominator) {
    // The parts are divided as they stand: the denominator is a sum whose terms cancel only when
    // expanded, so building the quotient succeeds and the zero is met inside the simplifiers.
    const Expr e = expr::div(P("1"), P("(x + 1)^2 - x^2 - 2*x - 1"));
    const std::string zd = "ZeroDivisionError: Symbolic division by zero";
    EXPECT_EQ(failure([&] { simplify::simplify_rational(e); }), zd);
    EXPECT_EQ(failure([&] { simplify::factor(e); }), zd);
    EXPECT_EQ(failure([&] { simplify::simplify_full(e); }), zd);
    {
        // The soft region lasts as long as this object, so the two calls within the braces return
        // infinity where the same calls above throw.
        err::Soft soft;
        EXPECT_EQ(S(simplify::simplify_rational(e)), "Infinity");
        EXPECT_EQ(S(simplify::factor(e)), "Infinity");
    }
    // a zero numerator wins over the zero denominator
    const Expr z = expr::div(P("(x + 2)^2 - x^2 - 4*x - 4"), P("(x + 1)^2 - x^2 - 2*x - 1"));
    EXPECT_EQ(S(simplify::simplify_rational(z)), "0");
}

// A quotient with 10^9 terms is refused rather than built.
TEST(Simplify, HugeQuotient) {
    // The full quotient is x^999999999 + ... + x + 1. The message names 1048577 terms, which is
    // 2^20 + 1, and not that full length.
    EXPECT_EQ(failure([] { simplify::simplify_rational(P("(x^1000000000 - 1)/(x - 1)")); }),
              "ValueError: polynomial division too large: 1048577 terms");
    // Beyond the factorisers: an error, not the polynomial presented as irreducible.
    EXPECT_EQ(failure([] { simplify::factor(P("x^1000000000 - 1")); }),
              "ValueError: factorization: polynomial too large for the engine");
}

TEST(Simplify, Factor) {
    const struct {
        const char* e;
        const char* f;
    } cases[] = {
        {"0", "0"},
        {"3/4", "3/4"},
        {"x^2 - 1", "(x + 1)*(x - 1)"},
        {"2*x + 2", "2*(x + 1)"},
        {"(x^2 - 1)/(x + 1)", "x - 1"},
        {"(x + 1)/(x + 1)^3", "(x + 1)^(-2)"},
        {"(2*x + 2)/(4*y)", "1/2*(x + 1)/y"},
        {"(2*x + 2)/(2*y)", "(x + 1)/y"},
        {"-x^2 + y^2", "-(x + y)*(x - y)"},
        {"1/x^(1/2) + 1", "1/sqrt(x) + 1"},
        {"x^4294967296 - 1", "x^4294967296 - 1"},
    };
    // Constants of numerator and denominator are merged into one: (2*x + 2)/(4*y) gives 1/2, and
    // for 2*y the constant is 1 and disappears. The last case has an exponent past 32 bits and
    // comes back unchanged, whereas x^1000000000 - 1, which fits, is refused with an error in the
    // test above.
    for (const auto& c : cases) EXPECT_EQ(S(simplify::factor(P(c.e))), c.f) << c.e;
    // an expression with no polynomial form is returned as the very same node
    const Expr e = P("1/x^(1/2) + 1");
    EXPECT_TRUE(simplify::factor(e).same(e));
    // the constant stays a separate factor, never distributed over the sum
    const Expr two = simplify::factor(P("2*x + 2"));
    // This assertion comes first because the argument list is indexed below. The constant is
    // argument 0 and the sum argument 1.
    ASSERT_TRUE(two->is_mul());
    EXPECT_EQ(two->args().size(), 2u);
    EXPECT_TRUE(two->args()[1]->is_add());
}

TEST(Simplify, Trigonometric) {
    // Size counts the nodes of the expression tree: x + 1 has the sum and its two terms, and
    // sin(x)^2 has the power, the sine, x and the exponent 2.
    EXPECT_EQ(simplify::size(P("x")), 1u);
    EXPECT_EQ(simplify::size(P("x + 1")), 3u);
    EXPECT_EQ(simplify::size(P("sin(x)^2")), 4u);
    const struct {
        const char* e;
        const char* r;
    } to_sincos[] = {
        {"tan(x)", "sin(x)/cos(x)"},
        {"sec(x)", "1/cos(x)"},
        {"cot(2*x)", "cos(2*x)/sin(2*x)"},
        {"csc(x)", "1/sin(x)"},
        {"tan(tan(x))", "sin(sin(x)/cos(x))/cos(sin(x)/cos(x))"},
    };
    // The rewriting also goes into arguments, so both tangents of tan(tan(x)) are replaced.
    for (const auto& c : to_sincos) EXPECT_EQ(S(simplify::trig_to_sincos(P(c.e))), c.r) << c.e;
    for (const char* t : {"tanh(x)", "atan(x)", "sin(x)"}) {
        const Expr e = P(t);
        // An expression with nothing to rewrite must come back as the same node, not merely an
        // equal one.
        EXPECT_TRUE(simplify::trig_to_sincos(e).same(e)) << t;
    }
    const Fun sin(FunKind::Sin), cos(FunKind::Cos);
    // Squares of the first function are replaced by 1 minus the square of the second, so the order
    // of the last two arguments sets the direction. With different arguments x and y nothing
    // cancels and the replaced form stays visible.
    EXPECT_EQ(S(simplify::pythagoras(P("sin(x)^2 + cos(x)^2"), sin, cos)), "1");
    EXPECT_EQ(S(simplify::pythagoras(P("sin(x)^2 + cos(y)^2"), sin, cos)), "-cos(x)^2 + cos(y)^2 + 1");
    EXPECT_EQ(S(simplify::pythagoras(P("cos(x)^2 + y"), cos, sin)), "-sin(x)^2 + y + 1");
    // An odd power keeps one factor over: sin(u)^3 = (1 - cos(u)^2)*sin(u), while sin(u)^4 is
    // exactly two squares.
    EXPECT_EQ(S(simplify::pythagoras(P("sin(u)^3"), sin, cos)), "(-cos(u)^2 + 1)*sin(u)");
    EXPECT_EQ(S(simplify::pythagoras(P("sin(u)^4"), sin, cos)), "(-cos(u)^2 + 1)^2");
    // Exponents 1, -2 and 1/2 contain no positive whole square to replace, so the node is returned
    // untouched.
    for (const char* t : {"sin(u)", "sin(u)^(-2)", "sin(u)^(1/2)"}) {
        const Expr e = P(t);
        EXPECT_TRUE(simplify::pythagoras(e, sin, cos).same(e)) << t;
    }
    const struct {
        const char* e;
        const char* trig;
        const char* full;
    } cases[] = {
        {"sin(x)^2 + cos(x)^2", "1", "1"},
        {"tan(x)*cos(x)", "sin(x)", "sin(x)"},
        {"sec(x)^2 - tan(x)^2", "1", "1"},
        {"sin(x)^4 - cos(x)^4", "-2*cos(x)^2 + 1", "-2*cos(x)^2 + 1"},
        {"(x^2 - 1)/(x - 1)", "x + 1", "x + 1"},
        // sizes tie: the rational form
        {"sin(x)^2", "sin(x)^2", "sin(x)^2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(simplify::simplify_trig(P(c.e))), c.trig) << c.e;
        EXPECT_EQ(S(simplify::simplify_full(P(c.e))), c.full) << c.e;
    }
}

TEST(Simplify, Operations) {
    // Sends the operation name and one encoded expression as a single string and prints the
    // decoded answer. A reply that does not begin with "ok" is returned raw, so a failed
    // comparison shows the error it carried.
    auto call = [](const std::string& op, const char* e) {
        std::string r = api::call(op + api::SEP + api::enc(P(e)));
        const std::size_t s = r.find(api::SEP);
        if (r.compare(0, s, "ok") != 0) return r;
        return S(api::decode(r.substr(s + 1)));
    };
    EXPECT_EQ(call("factor", "x^2 - 1"), "(x + 1)*(x - 1)");
    // The quotient is returned uncancelled, with the factor x still in both parts.
    EXPECT_EQ(call("together", "1/x + 1/(x*y)"), "(x*y + x)/(x^2*y)");
    EXPECT_EQ(call("simplify_rational", "(x^2 - 1)/(x - 1)"), "x + 1");
    EXPECT_EQ(call("simplify_trig", "tan(x)*cos(x)"), "sin(x)");
    EXPECT_EQ(call("simplify_full", "sec(x)^2 - tan(x)^2"), "1");
    const std::string sep(1, api::SEP);
    // An error reply has three fields: "err", the kind and the message. The text "q" cannot be
    // decoded, and the call after it has no argument field, so each is answered with a message
    // instead of an exception.
    EXPECT_EQ(api::call("factor" + sep + "q"), "err" + sep + "ValueError" + sep + "malformed expression");
    EXPECT_EQ(api::call("together"), "err" + sep + "ValueError" + sep + "together: missing argument");
    const std::string zd = "err" + sep + "ZeroDivisionError" + sep + "Symbolic division by zero";
    const std::string bad = api::enc(expr::div(P("1"), P("(x + 1)^2 - x^2 - 2*x - 1")));
    EXPECT_EQ(api::call("factor" + sep + bad), zd);
    EXPECT_EQ(api::call("simplify_rational" + sep + bad), zd);
    // The payload is "1" for yes and "0" for no. In the const_sign call below, "0" is instead the
    // sign of a constant that is exactly zero.
    EXPECT_EQ(api::call("is_zero" + sep + api::enc(P("sin(x)^2 + cos(x)^2 - 1"))), "ok" + sep + "1");
    EXPECT_EQ(api::call("is_zero" + sep + api::enc(P("sin(x)^2 + cos(x)^2"))), "ok" + sep + "0");
    EXPECT_EQ(api::call("const_sign" + sep + api::enc(P("sin(1)^2 + cos(1)^2 - 1"))), "ok" + sep + "0");
}

// Every simplifier keeps the value of the input at three points, and where the result is
// promised canonical (a quotient of polynomials whose factorisation completes) it is SymPy's
// up to signs: the factors of "factor" are SymPy's
// factor_list of the cancelled numerator and denominator, and "simplify_rational" is SymPy's
// cancel with the same denominator up to sign.
TEST(Simplify, AgreesWithSympy) {
    // Two points are complex and the third is real, so that a rewriting valid only for some
    // arguments has more chances to show a wrong value.
    const std::vector<std::map<std::string, C64>> points = {
        {{"x", {0.7, 0.3}}, {"y", {-1.3, 0.45}}, {"z", {2.1, -0.8}}},
        {{"x", {-0.4, 1.1}}, {"y", {0.9, -0.6}}, {"z", {-1.7, 0.2}}},
        {{"x", {0.37, 0.0}}, {"y", {1.83, 0.0}}, {"z", {-0.61, 0.0}}},
    };
    int values = 0, factored = 0, cancelled = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/sym_simplify.tsv")) {
        const auto r = split(line, '\t');
        const Expr e = P(r[1]);
        auto [n0, d0] = simplify::together(e);
        const Expr N = expand::expand(n0), D = expand::expand(d0);
        // The generators are collected from the sum of both parts, so numerator and denominator
        // are read as polynomials over the same list, including a symbol that occurs in one of
        // them only.
        const auto g = mpoly::generators(expr::add({N, D}));
        const auto PN = MPoly::from_expr(N, g), PD = MPoly::from_expr(D, g);
        // Only quotients of polynomials have the promised form, so "fac" and "can" rows of other
        // expressions are skipped and not counted. The "val" rows do not depend on this.
        const bool polynomial = PN && PD;
        if (r[0] == "val") {
            // The five results are computed once per row, then evaluated at each point.
            const std::vector<std::pair<const char*, Expr>> results = {
                {"factor", simplify::factor(e)},
                {"together", expr::div(N, D)},
                {"simplify_rational", simplify::simplify_rational(e)},
                {"simplify_trig", simplify::simplify_trig(e)},
                {"simplify_full", simplify::simplify_full(e)},
            };
            for (std::size_t k = 0; k < points.size(); ++k) {
                // A field holding "none" gives no reference value for that point; otherwise it
                // holds the real and imaginary parts separated by a space.
                if (r[2 + k] == "none") continue;
                const auto parts = split(r[2 + k], ' ');
                const C64 want{std::stod(parts[0]), std::stod(parts[1])};
                // A name without a value at this point yields nothing, and the assertion below
                // then reports which operation and expression could not be evaluated.
                const eval::Env env = [&](std::string_view name) -> std::optional<C64> {
                    auto it = points[k].find(std::string(name));
                    if (it == points[k].end()) return std::nullopt;
                    return it->second;
                };
                for (const auto& [op, res] : results) {
                    const auto got = eval::to_c64_env(res, env);
                    ASSERT_TRUE(got) << op << " of " << r[1] << ": " << S(res);
                    const double err = std::hypot(got->re - want.re, got->im - want.im);
                    // The bound is relative for large values and close to absolute for small ones:
                    // 1e-8 when the value wanted is 0, and 1e-6 when its size is 99.
                    EXPECT_LE(err, 1e-8 * (1 + std::hypot(want.re, want.im))) << op << " of " << r[1] << ": " << S(res);
                }
            }
            ++values;
        } else if (r[0] == "fac" && polynomial) {
            // SymPy's factors: numerator ones with positive, denominator ones with negative
            // multiplicities.
            std::vector<std::pair<Expr, std::int64_t>> want;
            for (int side = 0; side < 2; ++side) {
                const auto items = split(r[2 + side], ';');
                // Item 0 is passed over, and each later item has the form factor:multiplicity. The
                // split is at the last colon, so "x + 1:2" in the denominator field is recorded as
                // x + 1 with -2.
                for (std::size_t i = 1; i < items.size(); ++i) {
                    const std::size_t colon = items[i].rfind(':');
                    const std::int64_t m = std::stoll(items[i].substr(colon + 1));
                    want.emplace_back(P(items[i].substr(0, colon)), side == 0 ? m : -m);
                }
            }
            const Expr F = simplify::factor(e);
            // A result with a single factor, such as (x + 1)^(-2), is not a product and is wrapped
            // in a list of one.
            std::vector<Expr> fs = F->is_mul() ? F->args() : std::vector<Expr>{F};
            std::vector<std::pair<Expr, std::int64_t>> got;
            for (const Expr& k : fs) {
                // Numeric constants are left out because only the polynomial factors are matched.
                // The others are split into base and exponent, and a denominator factor has a
                // negative exponent, which agrees with the sign convention of want.
                if (k->is_num()) continue;
                auto [b, x] = expr::base_exp(k);
                got.emplace_back(b, *x->num().as_i64());
            }
            EXPECT_EQ(got.size(), want.size()) << r[1] << ": " << S(F);
            // The order of factors is free, so each expected one is searched for among those
            // found; equal counts rule out extras. A base may differ by its sign, as x - y and y -
            // x do, but the multiplicity must be the same.
            for (const auto& [b, m] : want) {
                bool found = false;
                for (const auto& [h, k] : got)
                    found = found || (k == m && (zero(expr::sub(b, h)) || zero(expr::add({b, h}))));
                EXPECT_TRUE(found) << r[1] << ": " << S(F) << " lacks " << S(b) << "^" << m;
            }
            ++factored;
        } else if (r[0] == "can" && polynomial) {
            const Expr R = simplify::simplify_rational(e);
            auto [n, d] = expr::numer_denom(R);
            const Expr p = P(r[2]), q = P(r[3]);
            // Cross-multiplying tests n/d = p/q without a division. For 1/(1 - x) against -1/(x -
            // 1) it gives (x - 1) - (1 - x)*(-1) = 0.
            EXPECT_TRUE(zero(expr::sub(expr::mul({n, q}), expr::mul({d, p})))) << r[1] << ": " << S(R);
            // Equal values alone would also accept an uncancelled quotient, so the denominators
            // must match as well, up to sign.
            EXPECT_TRUE(zero(expr::sub(d, q)) || zero(expr::add({d, q}))) << r[1] << ": " << S(R) << " against " << r[3];
            ++cancelled;
        }
    }
    // The minimum counts make the test fail if the fixture is short or if too many rows are
    // skipped as not polynomial.
    EXPECT_GE(values, 120);
    EXPECT_GE(factored, 80);
    EXPECT_GE(cancelled, 80);
}

}  // namespace simplify_test
