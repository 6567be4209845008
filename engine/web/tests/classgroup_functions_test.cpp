// "quadratic_class_group": reply shape, key order, the reader and the engine's messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "web/call.hpp"

namespace classgroup_functions_test {

namespace {

// Neither helper escapes its argument. Here v must already be JSON text, and in error below m must
// hold no quote or backslash.
std::string ok(const std::string& v) { return "{\"ok\":" + v + "}"; }
std::string error(const std::string& m) { return "{\"error\":\"" + m + "\"}"; }

// Where a group is returned, h is the product of cyc: 2 * 2 = 4 for -84, and the empty product 1
// for -3. The messages also pin the order of the checks: 3 and 4 are below 1000 too, yet they are
// answered as a non-discriminant and a square, so those tests come before the range test. The long
// literal is exactly 2^200, the smallest D refused at the upper end.
TEST(ClassGroupFunctions, QuadraticClassGroup) {
    const struct {
        std::string request, reply;
    } rows[] = {
        // h, cyc and R from PARI/GP quadclassunit.
        {R"j({"fn":"quadratic_class_group","d":-84})j",
         ok(R"j({"assumes":["GRH"],"certified":true,"cyc":["2","2"],"h":"4","regulator":null})j")},
        {R"j({"fn":"quadratic_class_group","d":"-3"})j",
         ok(R"j({"assumes":["GRH"],"certified":true,"cyc":[],"h":"1","regulator":null})j")},
        {R"j({"fn":"quadratic_class_group","d":1000,"wire":"csv"})j",
         ok(R"j({"assumes":["GRH"],"certified":true,"cyc":["2"],"h":"2","regulator":"9.0922322961603341174"})j")},
        {R"j({"fn":"quadratic_class_group","d":"1004"})j",
         ok(R"j({"assumes":["GRH"],"certified":true,"cyc":[],"h":"1","regulator":"15.810180938768241348"})j")},
        {R"j({"fn":"quadratic_class_group","d":5})j", error("D < 1000 is not supported yet")},
        {R"j({"fn":"quadratic_class_group","d":4})j", error("4 is a square")},
        {R"j({"fn":"quadratic_class_group","d":3})j", error("3 is not a positive discriminant")},
        {R"j({"fn":"quadratic_class_group","d":-1})j", error("-1 is not a negative discriminant")},
        {R"j({"fn":"quadratic_class_group","d":"1606938044258990275541962092341162602522202993782792835301376"})j",
         error("D >= 2^200 is not supported yet")},
        {R"j({"fn":"quadratic_class_group"})j", error("missing integer argument")},
        {R"j({"fn":"quadratic_class_group","d":[5]})j", error("missing integer argument")},
        {R"j({"fn":"quadratic_class_group","d":1.5})j", "error"},
    };
    for (const auto& r : rows) {
        const std::string got = web::call(r.request);
        // The bare word "error" marks a row where only the envelope is compared, not the message.
        // Searching backwards from position 0 can match only at the start, so rfind acts as a
        // prefix test.
        if (r.reply == "error") {
            EXPECT_EQ(got.rfind("{\"error\":", 0), 0u) << got;
        } else {
            EXPECT_EQ(got, r.reply) << r.request;
        }
    }
}

// Without the certificate the answer says what it rests on.
TEST(ClassGroupFunctions, UncertifiedAnswer) {
    // The environment belongs to the whole process, so the variable is removed straight after the
    // call; left set, it could reach other tests here that expect "certified":true.
    setenv("TLX_NOCERT", "", 1);
    const std::string got = web::call(R"j({"fn":"quadratic_class_group","d":-100003})j");
    unsetenv("TLX_NOCERT");
    EXPECT_EQ(got, ok(R"j({"assumes":["GRH","h R is near its estimate (uncertified stopping rule)"],"certified":false,"cyc":["39"],"h":"39","regulator":null})j"));
}

}  // namespace

}  // namespace classgroup_functions_test
