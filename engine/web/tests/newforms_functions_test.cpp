// The JSON call's rational newforms: reply shapes, the bound's fallback, "details" and
// messages. Coefficients of 11a and 37a, 37b from PARI/GP (ellap).
#include <gtest/gtest.h>

#include <string>

#include "web/call.hpp"
#include "web/json.hpp"

namespace newforms_functions_test {

namespace {

// Each request goes through web::call as raw text and the whole reply is compared, so key order,
// spacing and number format are part of what is pinned. A change to the wording of a check or
// message must be made here too.
TEST(NewformsFunctions, RepliesAndMessages) {
    // The adjacent raw literals join into one JSON array, brackets included. It is spliced
    // unquoted into the details reply, so each piece must keep its trailing space.
    const std::string checks =
        R"(["every a_p (p <= 13) within the Hasse bound","the same newform coefficients and old components )"
        R"((dimensions and eigenvalues) modulo 2147483629 and 2147483587; the lower levels' newforms, shared )"
        R"(by both, were checked the same way"])";
    // Forms are lists of [p, a_p] that skip primes dividing the level: for n = 11 and bound 13 the
    // pairs go from 7 straight to 13. With "details" 1 or true the list moves under "forms"; false
    // keeps the bare list.
    const struct {
        std::string request, reply;
    } cases[] = {
        {R"({"fn":"rational_newforms","n":11,"bound":13})", R"({"ok":[[[2,-2],[3,-1],[5,1],[7,-2],[13,4]]]})"},
        {R"({"fn":"rational_newforms","n":37,"bound":7,"details":1})", R"({"ok":[[[2,-2],[3,-3],[5,-2],[7,-1]],[[2,0],[3,1],[5,0],[7,-1]]]})"},
        {R"({"fn":"rational_newforms","n":11,"bound":13,"details":true})",
         R"({"ok":{"checks":)" + checks + R"(,"forms":[[[2,-2],[3,-1],[5,1],[7,-2],[13,4]]],"status":"checked"}})"},
        {R"({"fn":"rational_newforms","n":22,"bound":13,"details":false})", R"({"ok":[]})"},
        {R"({"fn":"rational_newforms","n":0})", R"({"error":"the level must be a positive integer"})"},
        {R"({"fn":"rational_newforms"})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"rational_newforms","n":11,"bound":20000000})",
         R"x({"error":"'bound' = 20000000 is too large (at most 10000000)"})x"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

// A negative or quoted bound acts as if absent, unlike 20000000, which is refused. The explicit
// 1000 ties that default to its number.
TEST(NewformsFunctions, MalformedBoundFallsBackTo1000) {
    const std::string want = web::call(R"({"fn":"rational_newforms","n":11})");
    EXPECT_EQ(web::call(R"({"fn":"rational_newforms","n":11,"bound":-1})"), want);
    EXPECT_EQ(web::call(R"({"fn":"rational_newforms","n":11,"bound":"7"})"), want);
    EXPECT_EQ(web::call(R"({"fn":"rational_newforms","n":11,"bound":1000})"), want);
    // 167 primes up to 1000 other than 11; the last is 997, where a_997 = 38 (ellap).
    EXPECT_NE(want.find("[997,38]]]}"), std::string::npos) << want.substr(want.size() - 40);
}

}  // namespace

}  // namespace newforms_functions_test
