// Function heads on the examples of their definition.
#include <gtest/gtest.h>

#include "sym/heads.hpp"

namespace heads_test {

using namespace sym;

// Checks the mapping between spellings and heads in both directions, then equality and the debug
// form.
TEST(Fun, Names) {
    EXPECT_EQ(Fun::from_name("ln")->kind, FunKind::Log);
    EXPECT_EQ(Fun::from_name("unit_step")->kind, FunKind::Heaviside);
    EXPECT_EQ(Fun::from_name("real")->kind, FunKind::RealPart);
    EXPECT_EQ(Fun::from_name("atan2")->kind, FunKind::Atan2);
    // "Sin" shows that case matters, and "arctan2xx" that a known name followed by extra letters
    // is refused.
    for (const char* bad : {"Sin", "exp", "sqrt", "", "integrate", "limit", "arctan2xx"})
        EXPECT_FALSE(Fun::from_name(bad)) << bad;
    // The text name can differ from the enumerator: Asin is written "arcsin".
    EXPECT_EQ(Fun(FunKind::Asin).fun_name(), "arcsin");
    EXPECT_EQ(Fun(FunKind::Sign).fun_name(), "sgn");
    EXPECT_FALSE(Fun::user("f") == Fun::user("g"));
    EXPECT_TRUE(Fun::deriv("f", {0}) == Fun::deriv("f", {0}));
    // The index list takes part in equality, repeats included, so {0} and {0, 0} are different
    // heads.
    EXPECT_FALSE(Fun::deriv("f", {0}) == Fun::deriv("f", {0, 0}));
    EXPECT_EQ(Fun::user("f").fmt(), "User(\"f\")");
    EXPECT_EQ(Fun(FunKind::Atan2).fmt(), "Atan2");
    EXPECT_EQ(Fun::deriv("f", {0, 1}).fmt(), "Deriv(\"f\", [0, 1])");
    // Every one of the 56 spellings maps back through its own text name.
    int count = 0;
    for (const char* s : {"sin", "cos", "tan", "cot", "sec", "csc", "asin", "arcsin", "acos", "arccos", "atan", "arctan",
                          "acot", "arccot", "asec", "arcsec", "acsc", "arccsc", "atan2", "arctan2", "sinh", "cosh", "tanh",
                          "coth", "sech", "csch", "asinh", "arcsinh", "acosh", "arccosh", "atanh", "arctanh", "acoth",
                          "arccoth", "asech", "arcsech", "acsch", "arccsch", "log", "ln", "abs", "sgn", "sign", "floor",
                          "ceil", "gamma", "factorial", "binomial", "erf", "conjugate", "real", "real_part", "imag",
                          "imag_part", "heaviside", "unit_step"}) {
        // Kinds are compared rather than spellings because aliases share one head: "ln" gives Log,
        // whose own text name must lead back to Log.
        auto f = Fun::from_name(s);
        // Stops the test before an empty result would be dereferenced below.
        ASSERT_TRUE(f) << s;
        EXPECT_EQ(Fun::from_name(f->fun_name())->kind, f->kind);
        ++count;
    }
    // Guards the list itself, so a spelling dropped from it is noticed.
    EXPECT_EQ(count, 56);
}

}  // namespace heads_test
