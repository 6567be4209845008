// Limits: a table of limits against SymPy and mpmath (fixture from
// scripts/oracles/limits_sympy.py, with the engine's own outcomes where its conventions
// differ), a sample of random limits SymPy agrees on (scripts/oracles/limits_random.py),
// the messages of the failures, the sign analysis and the per-thread state.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/interrupt.hpp"
#include "sym/api.hpp"
#include "sym/definite.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/limit.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "sym/series.hpp"
#include "sym/simplify.hpp"

namespace limit_test {

using namespace sym;

namespace {

Expr P(const std::string& s) { return parse::parse(s); }

std::string lim_text(const char* e, const char* p, std::uint8_t dir) {
    try {
        return print::str(limit::limit(P(e), "x", P(p), dir));
    } catch (const SymError& err) {
        return std::string("error: ") + err.text();
    }
}

bool same_value(const Expr& a, const Expr& b) {
    if (a == b) return true;
    if (limit::has_infinity(a) || limit::has_infinity(b)) return false;
    if (simplify::simplify_full(expand::expand(expr::sub(a, b)))->is_zero()) return true;
    auto va = eval::to_c64_env(a, eval::empty_env), vb = eval::to_c64_env(b, eval::empty_env);
    return va && vb && std::hypot(va->re - vb->re, va->im - vb->im) <= 1e-12 * (1 + std::hypot(vb->re, vb->im));
}

void against_fixture(const char* path, int min_rows) {
    int rows = 0;
    for (const std::string& line : qn_testing::fixture_lines(path)) {
        const std::vector<std::string> col = qn_testing::fields(line, '\t');
        ASSERT_EQ(col.size(), 4u) << line;
        ++rows;
        const auto dir = static_cast<std::uint8_t>(std::stoi(col[2]));
        std::optional<Expr> got;
        std::string why;
        try {
            got = limit::limit(P(col[0]), "x", P(col[1]), dir);
        } catch (const SymError& err) {
            why = err.text();
        }
        EXPECT_EQ(limit::depth(), 0u);
        if (col[3] == "error") {
            EXPECT_FALSE(got) << line << " got " << print::str(*got);
            continue;
        }
        if (!got) {
            ADD_FAILURE() << line << ": " << why;
            continue;
        }
        Expr want;
        if (col[3] == "zoo") want = expr::constant(Const::ComplexInf);
        else if (col[3] == "undefined") want = expr::constant(Const::Undefined);
        else want = P(col[3]);
        EXPECT_TRUE(same_value(*got, want)) << line << " got " << print::str(*got);
    }
    EXPECT_GE(rows, min_rows);
}

TEST(Limit, AgainstSympy) { against_fixture("engine/sym/tests/data/limits.tsv", 140); }

TEST(Limit, RandomAgainstSympy) { against_fixture("engine/sym/tests/data/limits_random.tsv", 80); }

TEST(Limit, Messages) {
    EXPECT_EQ(lim_text("sin(x)", "oo", 0), "error: limit does not exist (the function oscillates)");
    EXPECT_EQ(lim_text("floor(x)", "1", 2), "error: limit: the argument of floor(x) tends to its branch cut or jump");
    EXPECT_EQ(lim_text("e^(1/x)", "0", 0), "error: limit: the exponent tends to Infinity");
    EXPECT_EQ(lim_text("sign(sqrt(x))", "0", 2),
              "error: limit: sqrt(x) is not established to be real near the point");
    EXPECT_EQ(lim_text("log(-1 + I*x)", "0", 0),
              "error: limit: the argument of log(I*x - 1) tends to its branch cut or jump");
    EXPECT_EQ(lim_text("y", "0", 0), "y");
    EXPECT_EQ(lim_text("x", "oo", 0), "+Infinity");
    EXPECT_EQ(lim_text("floor(x)", "1/2", 0), "0");
    EXPECT_EQ(lim_text("tan(x)", "1", 0), "tan(1)");
    // The sign of (1/8)^x near +oo comes from its structure (a positive base), not from an
    // endless chain of derivatives that each tend to 0.
    EXPECT_EQ(lim_text("abs((1/8)^x)", "oo", 0), "0");
    EXPECT_EQ(lim_text("abs(x*e^(-x))", "oo", 0), "0");
    // An infinity beside a factor of unknown sign is no answer (it once came back as the
    // product +Infinity*y).
    EXPECT_EQ(lim_text("x*y", "oo", 0), "error: limit of x*y not found");
    // A bounded term does not let an oscillating one through when nothing grows beside it.
    EXPECT_EQ(lim_text("sin(x) + cos(x)", "oo", 0), "error: limit does not exist (the function oscillates)");
    // Sign analysis and the two arrangements of zero times infinity branch at every level:
    // the work of one limit is bounded, and its end is reported.
    EXPECT_EQ(lim_text("x*(x^(1/x) - 1)/log(x)", "oo", 0), "error: limit: too many steps");
    EXPECT_EQ(lim_text("x^2", "1e200", 0), "error: limit: the value leaves the floating-point range");
    // The base tends to -1 along the cut from the right and crosses below it on the left: no
    // two-sided limit (the right side's I was once the answer).
    EXPECT_EQ(lim_text("(-sqrt(x) - 1)^(1/2)", "0", 0), "error: limit: a fractional power's base tends to its branch cut");
    EXPECT_EQ(lim_text("(-sqrt(x) - 1)^(1/2)", "0", 1), "I");
    EXPECT_EQ(limit::depth(), 0u);
    EXPECT_EQ(err::soft(), 0u);
}

TEST(Limit, SignsAndHelpers) {
    const Expr one = P("1"), oo = expr::constant(Const::PosInf);
    EXPECT_EQ(limit::eventual_sign(P("x - 1"), "x", one, limit::LEFT, 0), -1);
    EXPECT_EQ(limit::eventual_sign(P("x - 1"), "x", one, limit::RIGHT, 0), 1);
    EXPECT_EQ(limit::eventual_sign(P("x - 1"), "x", one, limit::BOTH, 0), 1);
    EXPECT_TRUE(limit::bounded(P("sin(x)^2 + cos(3*x)"), "x"));
    EXPECT_FALSE(limit::bounded(P("sin(x)/x"), "x"));
    EXPECT_FALSE(limit::bounded(P("sin(sqrt(x))"), "x"));
    EXPECT_TRUE(limit::bounded(P("2^sin(x) + e^cos(x)*sqrt(cos(x))"), "x"));
    EXPECT_FALSE(limit::bounded(P("2^x"), "x"));
    EXPECT_EQ(print::str(limit::at_infinity(expr::add2(P("y"), func::eval(Fun(FunKind::Atan), {oo})))), "y + 1/2*pi");
    EXPECT_FALSE(limit::growth_limit(P("e^x + sqrt(2)*e^x"), "x"));
    EXPECT_FALSE(limit::growth_limit(P("x^2"), "x"));
    EXPECT_EQ(print::str(*limit::growth_limit(P("x^3*e^(-x^2)"), "x")), "0");
    auto r = limit::resolve_abs(P("abs(x + I)"), "x", P("0"), limit::RIGHT);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_value(r.value(), P("sqrt(x^2 + 1)")));
}

std::string call(std::vector<std::string> parts) {
    std::string r;
    for (std::size_t i = 0; i < parts.size(); ++i) r += (i ? std::string(1, api::SEP) : std::string()) + parts[i];
    return api::call(r);
}

// The symbolic call: the direction is "+", "-", or two-sided for anything else.
TEST(Limit, SymbolicCall) {
    const std::string inv = api::enc(P("1/x")), zero = api::enc(P("0"));
    const std::string ok = std::string("ok") + api::SEP;
    EXPECT_EQ(call({"limit", inv, "x", zero, "+"}), ok + api::enc(expr::constant(Const::PosInf)));
    EXPECT_EQ(call({"limit", inv, "x", zero, "-"}), ok + api::enc(expr::constant(Const::NegInf)));
    EXPECT_EQ(call({"limit", inv, "x", zero, "+-"}), ok + api::enc(expr::constant(Const::ComplexInf)));
    EXPECT_EQ(call({"limit", inv, "x", zero}), ok + api::enc(expr::constant(Const::ComplexInf)));
    EXPECT_EQ(call({"limit", api::enc(P("sin(x)")), "x", api::enc(expr::constant(Const::PosInf))}),
              std::string("err") + api::SEP + "ValueError" + api::SEP + "limit does not exist (the function oscillates)");
    EXPECT_EQ(call({"limit", inv, "x"}), std::string("err") + api::SEP + "ValueError" + api::SEP + "limit: missing argument");
    EXPECT_EQ(call({"taylor", api::enc(P("e^x")), "x", zero, "3"}), ok + api::enc(P("1 + x + x^2/2 + x^3/6")));
    EXPECT_EQ(call({"taylor", api::enc(P("abs(x)")), "x", zero, "3"}),
              std::string("err") + api::SEP + "NotImplementedError" + api::SEP + "series of abs(x)");
}

// Deep nesting ends with an error and leaves the per-thread state as it found it.
TEST(Limit, DepthAndState) {
    std::string e = "x";
    for (int i = 0; i < 80; ++i) e = "abs(" + e + " - 1/2)";
    try {
        limit::limit(P(e), "x", P("0"), limit::BOTH);
    } catch (const SymError&) {
    }
    EXPECT_EQ(limit::depth(), 0u);
    EXPECT_EQ(err::soft(), 0u);
    EXPECT_FALSE(series::positive_side());
}

// A cancellation unwinds through limits, expansions and definite integrals and leaves the
// per-thread state as it found it.
TEST(Limit, InterruptRestoresState) {
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(limit::limit(P("(1 + 1/x)^x"), "x", expr::constant(Const::PosInf), limit::BOTH), interrupt::Interrupted);
    {
        series::PositiveSide side;
        EXPECT_THROW(series::series(P("sin(x)"), "x", 4), interrupt::Interrupted);
    }
    EXPECT_THROW(integrate::definite(P("1/(2 + cos(x))"), "x", P("0"), P("2*pi")), interrupt::Interrupted);
    interrupt::REQUESTED.store(false);
    EXPECT_EQ(limit::depth(), 0u);
    EXPECT_EQ(err::soft(), 0u);
    EXPECT_FALSE(series::positive_side());
    EXPECT_EQ(print::str(limit::limit(P("(1 + 1/x)^x"), "x", expr::constant(Const::PosInf), limit::BOTH)), "e");
}

}  // namespace

}  // namespace limit_test
