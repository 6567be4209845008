// The equation solver: equations and linear systems against SymPy's solve (fixture from
// scripts/oracles/solve_sympy.py), the behaviour at its edges worked out by hand, its
// failures and bounds, and the "solve" operation of the symbolic call.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/interrupt.hpp"
#include "sym/api.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "sym/simplify.hpp"
#include "sym/solve.hpp"

namespace solve_test {

using namespace sym;

namespace {

Expr P(const std::string& s) { return parse::parse(s); }

// Parameters of the fixture's equations take these values in numeric comparisons.
std::optional<C64> params(std::string_view name) {
    if (name == "a") return C64{1.3, 0.0};
    if (name == "b") return C64{0.7, 0.0};
    if (name == "c") return C64{-2.1, 0.0};
    return std::nullopt;
}

std::optional<C64> value(const Expr& e) { return eval::to_c64_env(e, params); }

bool close(C64 u, C64 v) {
    return std::hypot(u.re - v.re, u.im - v.im) <= 1e-9 * (1 + std::hypot(u.re, u.im) + std::hypot(v.re, v.im));
}

bool same_value(const Expr& a, const Expr& b) {
    if (a == b || simplify::simplify_full(expr::sub(a, b))->is_zero()) return true;
    const auto u = value(a), v = value(b);
    return u && v && close(*u, *v);
}

// Whether x = r satisfies lhs = rhs numerically (parameters at their fixed values).
bool satisfies(const Expr& eq, const Expr& r) {
    const Expr x = expr::sym("x");
    const Expr l = eq->is_rel() ? eq->lhs() : eq, rr = eq->is_rel() ? eq->rhs() : expr::zero();
    const auto u = value(expr::subs(l, {{x, r}})), v = value(expr::subs(rr, {{x, r}}));
    return u && v && close(*u, *v);
}

bool among(const Expr& r, const std::vector<Expr>& set) {
    for (const Expr& s : set)
        if (same_value(r, s)) return true;
    return false;
}

std::string show(const std::vector<Expr>& v) {
    std::string s = "[";
    for (const Expr& e : v) s += (s.size() > 1 ? ", " : "") + print::str(e);
    return s + "]";
}

struct Split {
    std::vector<Expr> roots, unsolved;
};

Split split(const std::vector<Expr>& answer, std::string_view x) {
    Split s;
    for (const Expr& rel : answer) {
        EXPECT_TRUE(rel->is_rel() && rel->rel() == Rel::Eq);
        if (rel->lhs()->is_sym() && rel->lhs()->name() == x) s.roots.push_back(rel->rhs());
        else if (rel->lhs()->is_zero()) s.unsolved.push_back(rel->rhs());
        else ADD_FAILURE() << "unexpected entry " << print::str(rel);
    }
    return s;
}

std::string solve_error(const std::vector<std::string>& eqs, const std::vector<std::string>& xs) {
    std::vector<Expr> es;
    for (const auto& e : eqs) es.push_back(P(e));
    try {
        solve::solve(es, xs);
    } catch (const SymError& err) {
        return err.text();
    }
    return "no error";
}

const std::string NOT_LINEAR = "solve: only linear systems are supported for several equations";
const std::string NOT_EQUATION = "solve: only equations (==) are supported";

}  // namespace

TEST(Solve, AgainstSympy) {
    int lines = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/solve_sympy.txt")) {
        const std::vector<std::string> col = qn_testing::fields(line, '\t');
        ASSERT_EQ(col.size(), 4u) << line;
        ++lines;
        const std::string& kind = col[0];
        std::vector<std::string> xs;
        for (std::size_t a = 0, b;; a = b + 1) {
            b = col[1].find(',', a);
            xs.push_back(col[1].substr(a, b - a));
            if (b == std::string::npos) break;
        }
        std::vector<Expr> eqs, want;
        for (std::size_t a = 0, b; !col[2].empty(); a = b + 2) {
            b = col[2].find("; ", a);
            eqs.push_back(P(col[2].substr(a, b - a)));
            if (b == std::string::npos) break;
        }
        std::vector<std::string> want_text;
        for (std::size_t a = 0, b; !col[3].empty(); a = b + 2) {
            b = col[3].find("; ", a);
            want_text.push_back(col[3].substr(a, b - a));
            if (b == std::string::npos) break;
        }

        if (kind == "sys" || kind == "none" || kind == "error") {
            std::vector<std::vector<Expr>> got;
            std::string why;
            try {
                got = solve::solve(eqs, xs);
            } catch (const SymError& err) {
                why = err.text();
            }
            if (kind == "error") {
                EXPECT_EQ(why, NOT_LINEAR) << line;
                continue;
            }
            ASSERT_EQ(why, "") << line;
            if (kind == "none") {
                EXPECT_TRUE(got.empty()) << line;
                continue;
            }
            ASSERT_EQ(got.size(), 1u) << line;
            ASSERT_EQ(got[0].size(), xs.size()) << line;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const std::string& w = want_text[i];
                ASSERT_EQ(w.substr(0, xs[i].size() + 1), xs[i] + "=") << line;
                EXPECT_TRUE(got[0][i]->lhs() == expr::sym(xs[i])) << line;
                EXPECT_TRUE(same_value(got[0][i]->rhs(), P(w.substr(xs[i].size() + 1))))
                    << line << " got " << print::str(got[0][i]);
            }
            continue;
        }

        ASSERT_EQ(eqs.size(), 1u) << line;
        const Split got = split(solve::solve1(eqs[0], "x"), "x");
        for (const Expr& r : got.roots) EXPECT_TRUE(satisfies(eqs[0], r)) << line << ": " << print::str(r);
        if (kind == "unsolved") {
            EXPECT_TRUE(got.roots.empty() && !got.unsolved.empty()) << line << " got " << show(got.roots);
            continue;
        }
        if (kind == "empty") {
            EXPECT_TRUE(got.roots.empty() && got.unsolved.empty()) << line << " got " << show(got.roots);
            continue;
        }
        for (const std::string& w : want_text) want.push_back(P(w));
        for (const Expr& r : got.roots) EXPECT_TRUE(among(r, want)) << line << ": " << print::str(r) << " not SymPy's";
        if (kind == "all") {
            EXPECT_TRUE(got.unsolved.empty()) << line << " left " << show(got.unsolved);
            EXPECT_EQ(got.roots.size(), want.size()) << line << " got " << show(got.roots);
            for (const Expr& w : want) EXPECT_TRUE(among(w, got.roots)) << line << ": missing " << print::str(w);
        } else if (kind == "sub") {
            EXPECT_FALSE(got.roots.empty()) << line;
            EXPECT_TRUE(got.unsolved.empty()) << line << " left " << show(got.unsolved);
        } else {
            ASSERT_EQ(kind.substr(0, 5), "part:") << line;
            EXPECT_EQ(got.unsolved.size(), std::stoul(kind.substr(5))) << line << " left " << show(got.unsolved);
        }
    }
    EXPECT_GE(lines, 50);
}

// Answers worked out by hand, in the solver's order: checked roots sorted by real part, then
// imaginary part, then the unsolved parts.
TEST(Solve, OneEquation) {
    const struct {
        const char* eq;
        const char* x;
        std::vector<const char*> want;   // right-hand sides; "0 == u" for an unsolved part
    } cases[] = {
        {"x^2 - 1", "x", {"-1", "1"}},
        {"(x - 1)^2", "x", {"1"}},
        {"x^2 + 1", "x", {"-I", "I"}},
        {"x^2 - 2", "x", {"-sqrt(2)", "sqrt(2)"}},
        {"x == x", "x", {"r1"}},
        {"x == x", "r1", {"r2"}},
        {"sin(r1*x)^2 + cos(r1*x)^2 == 1", "x", {"r2"}},   // r1 is taken by the equation
        {"sin(x)^2 + cos(x)^2 == 1", "x", {"r1"}},
        {"1/x", "x", {}},
        {"sqrt(x) == -1", "x", {}},
        {"x^2/(x - 1) == 1/(x - 1)", "x", {"-1"}},
        {"x^3 + x + 1", "x", {"0 == x^3 + x + 1"}},
        {"y - 1", "x", {}},
        {"x - a", "x", {"a"}},
        {"(x - 1)^3", "x", {"1"}},
        {"e^x - 5", "x", {"log(5)"}},
        {"2^x - 8", "x", {"3"}},
        {"sin(2*x) - 1/2", "x", {"pi/12"}},
        {"x*e^x - 1", "x", {"0 == x*e^x - 1"}},
        {"(x^2 + 1)*(x^3 - 3*x + 1)", "x", {"-I", "I", "0 == x^3 - 3*x + 1"}},
    };
    for (const auto& c : cases) {
        const std::vector<Expr> got = solve::solve1(P(c.eq), c.x);
        ASSERT_EQ(got.size(), c.want.size()) << c.eq << " got " << show(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string w = c.want[i];
            if (w.rfind("0 == ", 0) == 0) {
                EXPECT_TRUE(got[i]->lhs()->is_zero()) << c.eq;
                EXPECT_TRUE(same_value(got[i]->rhs(), P(w.substr(5)))) << c.eq << " got " << print::str(got[i]);
            } else {
                EXPECT_TRUE(got[i]->lhs() == expr::sym(c.x)) << c.eq;
                EXPECT_TRUE(same_value(got[i]->rhs(), P(w))) << c.eq << " got " << print::str(got[i]);
            }
        }
    }
}

TEST(Solve, ChecksCandidates) {
    const Expr x = expr::sym("x");
    // Parameters are sampled: a = a^2 + 1 has no real solution a.
    EXPECT_TRUE(solve::check_root(P("x - a^2 + b"), x, P("a^2 - b")));
    EXPECT_FALSE(solve::check_root(P("x - a^2 - 1"), x, P("a")));
    EXPECT_TRUE(solve::check_root(P("x^2 - 2*a*x + a^2"), x, P("a")));
    // A candidate at a pole is rejected, not raised as a division by zero.
    EXPECT_FALSE(solve::check_root(P("1/(x - 1)"), x, P("1")));
    // Exact: the enclosure of sqrt(2)^2 - 2 contains 0; that of sqrt(2) - 1.41421356 does not.
    EXPECT_TRUE(solve::check_root(P("x^2 - 2"), x, P("sqrt(2)")));
    EXPECT_FALSE(solve::check_root(P("x - 141421356/100000000"), x, P("sqrt(2)")));
    // With a float in the equation, a relative error of 1e-12 is accepted.
    EXPECT_TRUE(solve::check_root(P("x^2 - 2.0"), x, expr::num(Num::dbl(std::sqrt(2.0)))));
    EXPECT_TRUE(solve::has_float(P("x + 2.5")));
    EXPECT_FALSE(solve::has_float(P("x + 5/2")));
}

TEST(Solve, PolyRoots) {
    auto ints = [](std::vector<std::int64_t> v) {
        std::vector<Expr> out;
        for (auto c : v) out.push_back(expr::int_(c));
        return out;
    };
    EXPECT_TRUE(solve::poly_roots(ints({5})).empty());
    EXPECT_TRUE(solve::poly_roots({}).empty());
    // x^4 + 1: the primitive 8th roots of unity e^(i pi (2k+1)/4), k = 0..3, in that order.
    const std::vector<Expr> r = solve::poly_roots(ints({1, 0, 0, 0, 1}));
    ASSERT_EQ(r.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const auto v = eval::to_c64_env(r[static_cast<std::size_t>(k)], eval::empty_env);
        ASSERT_TRUE(v);
        const double t = M_PI * (2 * k + 1) / 4;
        EXPECT_TRUE(close(*v, {std::cos(t), std::sin(t)})) << k;
    }
    // Not binomial: nothing (no cubic formula); a zero constant term: nothing either.
    EXPECT_TRUE(solve::poly_roots(ints({1, 1, 0, 1})).empty());
    EXPECT_TRUE(solve::poly_roots(ints({0, 0, 0, 1})).empty());
    // Binomials beyond the degree bound are left alone.
    std::vector<std::int64_t> big(solve::MAX_BINOMIAL_DEGREE + 2, 0);
    big.front() = -2;
    big.back() = 1;
    EXPECT_TRUE(solve::poly_roots(ints(big)).empty());
}

TEST(Solve, Systems) {
    EXPECT_EQ(solve_error({"x + y == 1"}, {"x", "y"}), NOT_LINEAR);
    EXPECT_EQ(solve_error({"x*y == 1", "x + y == 2"}, {"x", "y"}), NOT_LINEAR);
    EXPECT_EQ(solve_error({}, {"x"}), NOT_LINEAR);
    EXPECT_EQ(solve_error({"sin(x) + y", "x - y"}, {"x", "y"}), NOT_LINEAR);
    EXPECT_EQ(solve_error({"x < 1"}, {"x"}), NOT_EQUATION);
    EXPECT_EQ(solve_error({"x == 1", "y >= 1"}, {"x", "y"}), NOT_EQUATION);
    EXPECT_TRUE(solve::solve({P("x - 1")}, {}).empty());
    EXPECT_TRUE(solve::solve({}, {}).empty());
    std::vector<std::string> many;
    for (std::size_t i = 0; i <= solve::MAX_UNKNOWNS; ++i) many.push_back("x" + std::to_string(i));
    EXPECT_EQ(solve_error({"x0"}, many), "solve: too many unknowns: " + std::to_string(solve::MAX_UNKNOWNS + 1));
    // A pivot that is zero only after simplification is passed over: (a+1)^2 - a^2 - 2a - 1
    // is 0, so y is found from the second equation and x has no pivot.
    EXPECT_EQ(solve_error({"((a + 1)^2 - a^2 - 2*a - 1)*x + y == 1", "y == 1"}, {"x", "y"}), NOT_LINEAR);
    // A parameter on the right of a pivotless row makes the system inconsistent.
    EXPECT_TRUE(solve::solve({P("x == 1"), P("x == a")}, {"x"}).empty());
}

TEST(Solve, BoundsAndState) {
    // Nesting deeper than the bound is recorded as unsolved instead of recursing on.
    std::string deep = "x";
    for (int i = 0; i < 80; ++i) deep = "sin(" + deep + ")";
    const Split s = split(solve::solve1(P(deep + " - 1/2"), "x"), "x");
    EXPECT_TRUE(s.roots.empty());
    EXPECT_EQ(s.unsolved.size(), 1u);
    // Nothing recorded in one call reaches the next.
    solve::unsolved(P("x^5 + x + 3"));
    EXPECT_EQ(solve::solve1(P("x - 1"), "x").size(), 1u);
    EXPECT_TRUE(solve::UNSOLVED.empty());
    // A cancelled solve unwinds with the interrupt.
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(solve::solve1(P("x^2 - 2"), "x"), interrupt::Interrupted);
    EXPECT_THROW(solve::solve({P("x + y"), P("x - y - 1")}, {"x", "y"}), interrupt::Interrupted);
}

TEST(Solve, SymbolicCall) {
    const std::string S(1, api::SEP);
    // x^2 = 9: the roots -3 and 3, one solution each.
    const std::string eq = api::enc(P("x^2 == 9"));
    EXPECT_EQ(api::call("solve" + S + "1" + S + eq + S + "x"),
              "ok" + S + "2" + S + "1" + S + api::enc(P("x == -3")) + S + "1" + S + api::enc(P("x == 3")));
    EXPECT_EQ(api::call("solve" + S + "1" + S + api::enc(P("1/x")) + S + "x"), "ok" + S + "0");
    EXPECT_EQ(api::call("solve" + S + "3" + S + eq), "err" + S + "ValueError" + S + "solve: missing argument");
    EXPECT_EQ(api::call("solve" + S + "-1"), "err" + S + "ValueError" + S + "solve: missing argument");
    EXPECT_EQ(api::call("solve" + S + "1" + S + api::enc(P("x < 2")) + S + "x"),
              "err" + S + "ValueError" + S + NOT_EQUATION);
}

}  // namespace solve_test
