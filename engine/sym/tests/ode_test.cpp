// Differential equations: a table of first- and second-order equations and initial-value
// problems against SymPy's dsolve (fixture from scripts/oracles/desolve_sympy.py), each
// answer checked here by its own residual, its constants counted, and initial-value answers
// compared with SymPy's by value; the failures and their order; the renaming of reserved
// names; the bases and particular solutions of the linear methods.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "bigint/xorshift.hpp"
#include "sym/api.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/ode.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "sym/simplify.hpp"

namespace ode_test {

using namespace sym;

namespace {

Expr P(const std::string& s) { return parse::parse(s); }

using Cplx = std::complex<double>;

// Values of the constants and points of this test, unrelated to the solver's own.
eval::Env env_at(double x, double yv = NAN) {
    return [x, yv](std::string_view n) -> std::optional<C64> {
        if (n == "x") return C64{x, 0.0};
        if (n == "Y" && !std::isnan(yv)) return C64{yv, 0.0};
        if (n == "_C") return C64{0.83, 0.0};
        if (n == "_K1") return C64{-1.27, 0.0};
        if (n == "_K2") return C64{0.58, 0.0};
        return std::nullopt;
    };
}

std::optional<Cplx> value(const Expr& e, const eval::Env& env) {
    auto v = eval::to_c64_env(e, env);
    if (!v || !std::isfinite(v->re) || !std::isfinite(v->im)) return std::nullopt;
    return Cplx(v->re, v->im);
}

constexpr double POINTS[] = {0.3, 0.8, 1.2};

// |lhs - rhs| small against |lhs| + |rhs| at every point where both have values; at least
// two such points.
::testing::AssertionResult holds(const Expr& rel, double yv = NAN) {
    int seen = 0;
    for (double x : POINTS) {
        const auto l = value(rel->lhs(), env_at(x, yv)), r = value(rel->rhs(), env_at(x, yv));
        if (!l || !r) continue;
        ++seen;
        if (std::abs(*l - *r) > 1e-8 * (1 + std::abs(*l) + std::abs(*r)))
            return ::testing::AssertionFailure() << print::str(rel) << " fails at x = " << x << ": " << *l << " vs " << *r;
    }
    if (seen < 2) return ::testing::AssertionFailure() << print::str(rel) << " has no value at the points";
    return ::testing::AssertionSuccess();
}

// The equation with y(x), y'(x), y''(x) replaced by y and its derivatives.
Expr substituted(const Expr& eq, const Expr& y) {
    const Expr d1 = diff::diff(y, "x");
    return expr::subs(eq, {{P("y(x)"), y}, {P("diff(y(x), x)"), d1}, {P("diff(y(x), x, 2)"), diff::diff(d1, "x")}});
}

// An implicit first-order answer G(x, y) = 0 satisfies the equation where y' = -G_x/G_y.
::testing::AssertionResult implicit_holds(const Expr& eq, const Expr& answer) {
    const Expr Y = expr::sym("Y");
    const Expr G = expr::subs(expr::sub(answer->lhs(), answer->rhs()), {{P("y(x)"), Y}});
    const Expr dy = expr::neg(expr::div(diff::diff(G, "x"), diff::diff(G, "Y")));
    const Expr r = expr::subs(eq, {{P("y(x)"), Y}, {P("diff(y(x), x)"), dy}});
    return holds(r, 0.7);
}

std::vector<std::string> constants(const Expr& e) {
    std::vector<std::string> out;
    for (const std::string& n : expr::free_symbols(e))
        if (n == "_C" || n == "_K1" || n == "_K2") out.push_back(n);
    return out;
}

std::string error_of(const std::string& eq, const std::vector<std::string>& ics = {}) {
    std::vector<Expr> v;
    for (const auto& t : ics) v.push_back(P(t));
    try {
        return "ok " + print::str(ode::desolve(P(eq), "y", "x", v));
    } catch (const SymError& e) {
        return std::string(e.kind_name()) + ": " + e.text();
    }
}

}  // namespace

TEST(Desolve, AgainstSympy) {
    int rows = 0, solved = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/desolve_cases.txt")) {
        const auto col = qn_testing::fields(line, '\t');
        ASSERT_EQ(col.size(), 6u) << line;
        ++rows;
        SCOPED_TRACE(col[0] + " | " + col[1]);
        const Expr eq = P(col[0]);
        std::vector<Expr> ics;
        if (col[1] != "-")
            for (const auto& t : qn_testing::fields(col[1], ';')) ics.push_back(P(t));
        const std::size_t order = std::stoul(col[2]);
        std::optional<Expr> got;
        try {
            got = ode::desolve(eq, "y", "x", ics);
        } catch (const SymError& e) {
            // Out of reach: only the solver's own refusals.
            EXPECT_EQ(e.kind(), SymError::Kind::NotImplemented) << e.text();
            EXPECT_NE(col[3], "solve") << e.text();
            continue;
        }
        ++solved;
        const Expr& y = *got;
        const std::vector<std::string> want_constants =
            !ics.empty() ? std::vector<std::string>{} : order == 1 ? std::vector<std::string>{"_C"} : std::vector<std::string>{"_K1", "_K2"};
        EXPECT_EQ(constants(y), want_constants) << print::str(y);

        if (y->is_rel()) {
            ASSERT_EQ(order, 1u);
            if (ics.empty()) {
                EXPECT_TRUE(implicit_holds(eq, y));
            } else {
                // SymPy's explicit solution lies on our curve.
                bool any = false;
                for (const auto& s : qn_testing::fields(col[5], ';'))
                    any = any || holds(expr::subs(y, {{P("y(x)"), P(s)}}));
                EXPECT_TRUE(any) << print::str(y) << " vs " << col[5];
            }
            continue;
        }
        EXPECT_TRUE(holds(substituted(eq, y)));
        if (!ics.empty()) {
            bool any = false;
            for (const auto& s : qn_testing::fields(col[5], ';'))
                any = any || holds(expr::relation(Rel::Eq, y, P(s)));
            EXPECT_TRUE(any) << print::str(y) << " vs " << col[5];
        }
    }
    EXPECT_GE(rows, 30);
    EXPECT_GE(solved, 30);
}

TEST(Desolve, Failures) {
    // The messages and kinds of the refusals, in the order the checks run.
    const struct { const char* eq; std::vector<std::string> ics; const char* want; } cases[] = {
        {"x < y(x)", {}, "ValueError: desolve: an equation (==) is needed"},
        {"diff(y(x), x) == y(2*x)", {}, "NotImplementedError: desolve: the function appears with other arguments"},
        {"diff(y(x), x) == y(x)", {"0"}, "ValueError: desolve: ics must be [x0, y0]"},
        {"diff(y(x), x) == y(x)", {"0", "1", "2"}, "ValueError: desolve: ics must be [x0, y0]"},
        {"diff(y(x), x, 3) == 0", {"0", "1", "2"}, "ValueError: desolve: ics must be [x0, y0, y'(x0)]"},
        {"diff(y(x), x, 3) == 0", {"0", "1", "2", "3"}, "NotImplementedError: desolve: equations of order above 2"},
        {"diff(y(x), x, 3) == 0", {}, "NotImplementedError: desolve: equations of order above 2"},
        {"y(x)^2 == x", {}, "ValueError: desolve: no derivative of the function in the equation"},
        {"y(x)^2 == x", {"0"}, "ValueError: desolve: no derivative of the function in the equation"},
        // outside every method: Riccati, Airy, nonlinear second order, degree 2 in y'
        {"diff(y(x), x) == y(x)^2 + x", {}, "NotImplementedError: desolve: this type of equation is not supported yet"},
        {"diff(y(x), x, 2) + x*y(x) == 0", {}, "NotImplementedError: desolve: this type of equation is not supported yet"},
        {"diff(y(x), x, 2) == y(x)^2", {}, "NotImplementedError: desolve: this type of equation is not supported yet"},
        {"diff(y(x), x)^2 == x", {}, "NotImplementedError: desolve: this type of equation is not supported yet"},
        {"diff(y(x), x, 2) + k*y(x) == 0", {}, "NotImplementedError: desolve: this type of equation is not supported yet"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.eq, c.ics), c.want) << c.eq;
}

TEST(Desolve, VerificationDecides) {
    // Variation of parameters leaves integrals the integrator cannot do (sin(x)*e^(x^2)); the
    // answer holds them unevaluated, and it is right: its residual simplifies to zero.
    const Expr eq = P("diff(y(x), x, 2) + y(x) == e^(x^2)");
    const Expr y = ode::desolve(eq, "y", "x", {});
    EXPECT_NE(print::str(y).find("integrate("), std::string::npos) << print::str(y);
    const Expr r = substituted(eq, y);
    EXPECT_TRUE(simplify::simplify_full(expr::sub(r->lhs(), r->rhs()))->is_zero()) << print::str(y);
    // A wrong candidate fails the check; the right one passes it.
    const Expr F = P("__ode_y1 - __ode_y");
    EXPECT_TRUE(ode::solves(F, P("a*e^x"), "x"));
    EXPECT_FALSE(ode::solves(F, P("e^x + 1e-6"), "x"));
    EXPECT_FALSE(ode::solves(F, P("integrate(e^(x^2), x)"), "x"));
}

TEST(Desolve, ReservedNamesAreKeptApart) {
    // The user's _C stays theirs; the solver's constant comes back as _C1.
    const Expr y = ode::desolve(P("diff(y(x), x) == _C*y(x)"), "y", "x", {});
    EXPECT_EQ(expr::free_symbols(y), (std::vector<std::string>{"_C", "_C1", "x"})) << print::str(y);
    EXPECT_TRUE(holds(expr::subs(substituted(P("diff(y(x), x) == _C*y(x)"), y), {{P("_C1"), P("3")}})));
    // A user symbol with the solver's internal prefix.
    const Expr z = ode::desolve(P("diff(y(x), x) == __ode_y*x"), "y", "x", {P("0"), P("1")});
    EXPECT_EQ(expr::free_symbols(z), (std::vector<std::string>{"__ode_y", "x"})) << print::str(z);
}

TEST(Desolve, LinearBases) {
    const Expr x = P("x");
    const struct { const char *a, *b, *c, *y1, *y2; } cc[] = {
        {"1", "0", "1", "sin(x)", "cos(x)"},
        {"1", "-3", "2", "e^(2*x)", "e^x"},
        {"1", "-2", "1", "e^x", "x*e^x"},
        {"1", "2", "5", "e^(-x)*sin(2*x)", "e^(-x)*cos(2*x)"},
    };
    for (const auto& c : cc) {
        const auto basis = ode::constant_coefficients(P(c.a), P(c.b), P(c.c), x);
        ASSERT_TRUE(basis) << c.b << " " << c.c;
        EXPECT_EQ(basis->first, P(c.y1));
        EXPECT_EQ(basis->second, P(c.y2));
    }
    EXPECT_FALSE(ode::constant_coefficients(P("1"), P("0"), P("k"), x));   // sign of k unknown
    EXPECT_FALSE(ode::constant_coefficients(P("1"), P("1"), P("I"), x));   // complex discriminant
    const auto ce = ode::cauchy_euler(P("x^2"), P("x"), P("-1"), "x");
    ASSERT_TRUE(ce);
    EXPECT_EQ(simplify::simplify_full(ce->first), P("x"));
    EXPECT_EQ(simplify::simplify_full(ce->second), P("1/x"));
    EXPECT_FALSE(ode::cauchy_euler(P("x^2"), P("1"), P("1"), "x"));
}

TEST(Desolve, UndeterminedCoefficients) {
    // Particular solutions of y'' + b y' + c y = g (by hand: substitute and compare).
    const struct { const char *b, *c, *g, *yp; } cases[] = {
        {"0", "1", "x", "x"},
        {"0", "-1", "e^x", "1/2*x*e^x"},
        {"0", "1", "sin(x)", "-1/2*x*cos(x)"},
        {"-2", "1", "e^x", "1/2*x^2*e^x"},
        {"0", "1", "-1", "-1"},
        {"0", "4", "cos(2*x)", "1/4*x*sin(2*x)"},
    };
    for (const auto& c : cases) {
        const auto yp = ode::undetermined(P("1"), P(c.b), P(c.c), P(c.g), "x");
        ASSERT_TRUE(yp) << c.g;
        EXPECT_TRUE(simplify::simplify_full(expand::expand(expr::sub(*yp, P(c.yp))))->is_zero()) << print::str(*yp);
    }
    // A forcing term of high degree is left to variation of parameters instead of a trial
    // with one unknown per power (degree 10^6 would be a million unknowns).
    EXPECT_TRUE(ode::undetermined(P("1"), P("0"), P("1"), P("x^5"), "x"));
    EXPECT_FALSE(ode::undetermined(P("1"), P("0"), P("1"), P("x^1000000"), "x"));
    for (const char* g : {"1/x", "tan(x)", "x^(1/2)", "sin(x)^2", "sin(x)*cos(x)", "sin(x + 1)", "x*sin(x) + x*cos(x)"})
        EXPECT_FALSE(ode::undetermined(P("1"), P("0"), P("1"), P(g), "x")) << g;
}

TEST(Desolve, SymbolicCall) {
    const std::string S(1, api::SEP);
    const std::string eq = api::enc(P("diff(y(x), x) == y(x)"));
    EXPECT_EQ(api::call("desolve" + S + eq + S + "y" + S + "x" + S + api::enc(P("0")) + S + api::enc(P("1"))),
              "ok" + S + api::enc(P("e^x")));
    EXPECT_EQ(api::call("desolve" + S + eq + S + "y"), "err" + S + "ValueError" + S + "desolve: missing argument");
    // The initial conditions are read before the equation.
    EXPECT_EQ(api::call("desolve" + S + "?" + S + "y" + S + "x" + S + "?"), "err" + S + "ValueError" + S + "malformed expression");
    EXPECT_EQ(api::call("desolve" + S + eq + S + "y" + S + "x" + S + api::enc(P("0"))),
              "err" + S + "ValueError" + S + "desolve: ics must be [x0, y0]");
}

TEST(Desolve, RandomEquations) {
    // Equations built from random pieces (fixed seed): each ends in an answer or a SymError
    // with a message, and every explicit answer satisfies its equation by this test's own
    // residual check.
    const std::vector<std::string> lhs = {"diff(y(x), x)", "diff(y(x), x, 2)", "x*diff(y(x), x)", "2*diff(y(x), x, 2) + diff(y(x), x)",
                                          "diff(y(x), x)*y(x)", "x^2*diff(y(x), x, 2)", "diff(y(x), x)^2"};
    const std::vector<std::string> pieces = {"y(x)", "x", "e^x", "sin(x)", "3", "y(x)^2", "1/x", "cos(2*x)", "x*y(x)",
                                             "e^(y(x))", "-2*y(x)", "x^2", "y(2*x)", "sqrt(x)", "y(x)/x", "diff(y(x), x)"};
    nmod::Xorshift rng{0xD1B54A32D192ED03ULL};
    int answers = 0;
    for (int i = 0; i < 60; ++i) {
        std::string rhs = pieces[rng() % pieces.size()];
        for (int k = static_cast<int>(rng() % 3); k > 0; --k)
            rhs += (rng() % 2 ? " + " : "*") + pieces[rng() % pieces.size()];
        const std::string text = lhs[rng() % lhs.size()] + " == " + rhs;
        const Expr eq = P(text);
        try {
            const Expr y = ode::desolve(eq, "y", "x", {});
            ++answers;
            if (!y->is_rel()) {
                EXPECT_TRUE(holds(substituted(eq, y))) << text;
            }
        } catch (const SymError& e) {
            EXPECT_FALSE(e.text().empty()) << text;
        }
    }
    EXPECT_GT(answers, 10);
}

}  // namespace ode_test
