// Nodes and numbers: hashes (golden values from an independent SipHash-1-3), equality, the
// canonical order, the small views and the number arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "sym/api.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/interval.hpp"
#include "sym/expr.hpp"
#include "sym/func.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"

namespace node_test {

using namespace sym;

namespace {
Expr P(const char* s) { return parse::parse(s); }
Expr x() { return expr::sym("x"); }
}  // namespace

// Pins the hash of seven nodes, from numbers and a symbol to a sum and a function call. Any change
// to the hash function or to what a node feeds into it shows up here.
TEST(Node, HashGoldens) {
    // Independent Python SipHash-1-3 (checked on the reference SipHash vectors).
    EXPECT_EQ(expr::int_(5)->hash(), 0xfc57867473c9183eULL);
    EXPECT_EQ(expr::one()->hash(), 0xea09e0a69c1782a2ULL);
    EXPECT_EQ(expr::zero()->hash(), 0xa81c4230b1d55ac3ULL);
    EXPECT_EQ(x()->hash(), 0x2c1e8ef21d334406ULL);
    EXPECT_EQ(expr::constant(Const::Pi)->hash(), 0xc76aa09fbfb2ffdbULL);
    EXPECT_EQ(expr::raw_add({expr::one(), x()})->hash(), 0x20aac502fdb41208ULL);
    EXPECT_EQ(expr::sin(x())->hash(), 0xeac633accef4281fULL);
}

TEST(Node, EqualityAndOrder) {
    EXPECT_TRUE(P("x+1") == P("  1 + x "));
    EXPECT_EQ(expr::canon_cmp(P("x+1"), P("1+x")), 0);
    // The exact 1 and the double 1.0 are different nodes, and the canonical order puts the double
    // first instead of calling them a tie.
    const Expr one_d = expr::num(Num::dbl(1.0));
    EXPECT_FALSE(expr::one() == one_d);
    EXPECT_EQ(expr::canon_cmp(one_d, expr::one()), -1);
    // Zeros of opposite sign are unequal yet tie in the canonical order. A result of 0 from
    // canon_cmp therefore does not prove that two expressions are equal.
    const Expr z = expr::num(Num::dbl(0.0)), mz = expr::num(Num::dbl(-0.0));
    EXPECT_FALSE(z == mz);
    EXPECT_EQ(expr::canon_cmp(z, mz), 0);
    EXPECT_TRUE(z->is_zero() && mz->is_zero());

    std::vector<Expr> v = {x(), expr::int_(2), expr::constant(Const::Pi), P("x^2"), P("2*x"), P("x+1"), P("sin(x)"),
                           P("x < 1")};
    // The expected order is numbers, constants, the symbol x with its power and its multiple, then
    // the sum, the function call and the relation.
    expr::stable_sort(v, expr::canon_cmp);
    std::vector<std::string> got;
    for (auto& e : v) got.push_back(print::str(e));
    EXPECT_EQ(got, (std::vector<std::string>{"2", "pi", "x", "x^2", "2*x", "x + 1", "sin(x)", "x < 1"}));
    // Names compare character by character: a prefix comes before the longer name, and capitals
    // come before small letters.
    EXPECT_LT(expr::canon_cmp(expr::sym("a"), expr::sym("ab")), 0);
    EXPECT_LT(expr::canon_cmp(expr::sym("ab"), expr::sym("b")), 0);
    EXPECT_LT(expr::canon_cmp(expr::sym("B"), expr::sym("a")), 0);
}

TEST(Node, Views) {
    // The arguments are the integrand, the variable and the two limits. The integration variable x
    // is bound, which leaves y from the integrand and z from the upper limit.
    const Expr defint = func::eval(Fun(FunKind::Integral), {P("x*y"), x(), expr::zero(), expr::sym("z")});
    EXPECT_EQ(expr::free_symbols(defint), (std::vector<std::string>{"y", "z"}));
    // The same x in a limit lies outside the binding, so it counts as free again.
    const Expr defint2 = func::eval(Fun(FunKind::Integral), {P("x*y"), x(), expr::zero(), x()});
    EXPECT_EQ(expr::free_symbols(defint2), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(expr::free_symbols(P("f(t)")), (std::vector<std::string>{"t"}));
    auto [c, r] = expr::split_coeff(P("3*x*y"));
    EXPECT_TRUE(Num::same(c, Num::from_int(3)));
    EXPECT_TRUE(r == P("x*y"));
    // 6/3 reduces to the integer 2, while the double 2.0 further down is refused although its
    // value is whole.
    EXPECT_EQ(*P("6/3")->as_int(), BigInt(2));
    EXPECT_FALSE(P("1/2")->as_int());
    EXPECT_FALSE(P("2+3*I")->as_int());
    EXPECT_FALSE(P("2.0")->as_int());
}

TEST(Node, NumberArithmetic) {
    const Num half(Rational::ratio(1, 2)), third(Rational::ratio(1, 3));
    // An exact operand meeting a double gives a double. The second argument of Num::dbl is the
    // imaginary part.
    EXPECT_TRUE(Num::same(Num::add(half, Num::dbl(0.25)), Num::dbl(0.75, 0.0)));
    EXPECT_TRUE(Num::same(Num::add(half, third), Num(Rational::ratio(5, 6))));
    const Num i(Rational(0), Rational(1));
    EXPECT_TRUE(Num::same(Num::mul(i, i), Num::from_int(-1)));
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i.
    EXPECT_TRUE(Num::same(Num::mul(Num::dbl(1, 2), Num::dbl(3, 4)), Num::dbl(-5, 10)));
    // A zero part times an infinite one is a zero: -1 times the real infinity is real, and the
    // infinity times i lies on the imaginary axis.
    EXPECT_TRUE(Num::same(Num::mul(Num::from_int(-1), Num::dbl(HUGE_VAL)), Num::dbl(-HUGE_VAL, 0.0)));
    EXPECT_TRUE(Num::same(Num::mul(Num::dbl(HUGE_VAL), i), Num::dbl(0.0, HUGE_VAL)));
    EXPECT_TRUE(Num::same(Num::from_int(2).pow_int(-3), Num(Rational::ratio(1, 8))));
    // 1/(1 + i) = (1 - i)/2, which stays exact in both parts.
    EXPECT_TRUE(Num::same(Num(Rational(1), Rational(1)).pow_int(-1), Num(Rational::ratio(1, 2), Rational::ratio(-1, 2))));
    // Zero to the power 0 is 1 for exact and floating numbers alike, each in its own kind.
    EXPECT_TRUE(Num::same(Num().pow_int(0), Num::from_int(1)));
    EXPECT_TRUE(Num::same(Num::dbl(0.0).pow_int(0), Num::dbl(1.0, 0.0)));
    // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so this exponent catches
    // a plain negation.
    EXPECT_TRUE(Num::same(Num::from_int(1).pow_int(INT64_MIN), Num::from_int(1)));
    EXPECT_THROW(Num().pow_int(-1), SymError);
    EXPECT_THROW(Num::dbl(-0.0).pow_int(-1), SymError);
    // An exact third and its nearest double compare as equivalent, and so does NaN with 5. The
    // result is an ordering aid and no test of equality, which is what Num::same is for.
    EXPECT_EQ(Num::cmp(third, Num::dbl(0.3333333333333333)), std::partial_ordering::equivalent);
    EXPECT_EQ(Num::cmp(Num::dbl(NAN), Num::from_int(5)), std::partial_ordering::equivalent);
    // The smallest 64-bit value still converts, while 2^63 is one past the largest and is refused.
    EXPECT_EQ(*Num(Rational(BigInt(INT64_MIN))).as_i64(), INT64_MIN);
    EXPECT_FALSE(Num(Rational(BigInt(1) << 63)).as_i64());
    // q_to_f64, both steps.
    const BigInt t400 = BigInt(10).pow(400);
    EXPECT_EQ(num::q_to_f64(Rational::ratio(1, 3)), 0.3333333333333333);
    // Numerator and denominator both lie beyond the range of a double, so converting each alone
    // would give infinity over infinity. Their quotient is 10.
    EXPECT_EQ(num::q_to_f64(Rational(t400 + BigInt(1), BigInt(10).pow(399))), 10.0);
    EXPECT_EQ(num::q_to_f64(Rational(t400, BigInt(3))), HUGE_VAL);
    // -10^-400 is too small for a double and becomes a zero that keeps its minus sign.
    const double tiny = num::q_to_f64(Rational(BigInt(-1), t400));
    EXPECT_TRUE(tiny == 0.0 && std::signbit(tiny));
    // Dividing by 1e-290 makes the tolerance relative. Against the bare value, an absolute 1e-15
    // would accept even 0.
    EXPECT_NEAR(num::q_to_f64(Rational(t400 + BigInt(1), BigInt(10).pow(690))) / 1e-290, 1.0, 1e-15);
}

TEST(Errors, KindsAndLastRecord) {
    try {
        err::value_error("limit: too deep");
    } catch (const SymError& e) {
        EXPECT_EQ(e.text(), "limit: too deep");
        EXPECT_STREQ(e.kind_name(), "ValueError");
    }
    EXPECT_THROW(expr::div(x(), expr::zero()), SymError);
    {
        // While this object lives, division by zero yields complex infinity where it threw just
        // above. The braces end its effect before the throwing checks that follow.
        err::Soft soft;
        EXPECT_TRUE(expr::div(x(), expr::zero())->is_const(Const::ComplexInf));
        EXPECT_TRUE(expr::pow(expr::zero(), expr::int_(-1))->is_const(Const::ComplexInf));
    }
    err::install_quiet_hook();
    // Clears any record left by earlier errors, so that the one read below belongs to the division
    // that follows.
    err::take_last();
    EXPECT_THROW(expr::div(expr::one(), expr::zero()), SymError);
    auto last = err::take_last();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first, "ZeroDivisionError");
    EXPECT_EQ(last->second, "Symbolic division by zero");
    // Taking the record also removes it, so a second call finds nothing.
    EXPECT_FALSE(err::take_last());
}

TEST(Node, DeepestExpressionsWalkSafely) {
    // Every walk of the engine copes with the deepest expression that can exist.
    Expr e = x();
    // Each round adds one level to x, which has depth 1. Alternating sin with + 1 keeps the
    // nesting: a second + 1 right after the first could merge with it into + 2.
    for (std::uint32_t k = 1; k < MAX_DEPTH; ++k) e = k % 2 ? expr::sin(e) : expr::add2(e, expr::one());
    EXPECT_EQ(e->depth(), MAX_DEPTH);
    EXPECT_FALSE(print::str(e).empty());
    EXPECT_FALSE(print::latex(e).empty());
    EXPECT_TRUE(api::decode(api::enc(e)) == e);
    EXPECT_FALSE(api::pysrc(e).empty());
    EXPECT_TRUE(expand::expand(e).same(e));
    EXPECT_TRUE(eval::to_c64_env(e, [](std::string_view) -> std::optional<C64> { return C64{0.5, 0.0}; }));
    EXPECT_TRUE(interval::ival(e, "x", Iv{0.0, 1.0}));
    // The exact 2 leaves sin(2) unevaluated, so the substitution rebuilds the whole tower at full
    // depth.
    EXPECT_EQ(expr::subs(e, {{x(), expr::int_(2)}})->depth(), MAX_DEPTH);
}

TEST(Node, DepthIsBounded) {
    Expr e = x();
    // The builder has to throw somewhere within 2000 nestings. The failing call assigns nothing,
    // so e keeps the last expression that was built, and its depth is checked next.
    EXPECT_THROW(
        {
            for (int k = 0; k < 2000; ++k) e = expr::raw_fun(Fun::user("f"), {e});
        },
        SymError);
    EXPECT_LE(e->depth(), MAX_DEPTH);
}

}  // namespace node_test
