// The JSON "newspace" and "newforms" functions: replies, labels and argument errors.
#include <gtest/gtest.h>

#include <string>

#include "web/call.hpp"

namespace newspace_functions_test {

namespace {

TEST(NewspaceFunctions, RepliesAndMessages) {
    struct Case {
        const char* request;
        std::string reply;
    };
    const std::string n11 =
        R"x("T":[[2,1],[3,1]],"checks":["dim M^+ at levels [1, 11]: [0, 2] (certified at ell = 2147483171)",)x"
        R"x("T = [(2, 1), (3, 1)]; h of degree 1 = 1 x 1 (phi(ord eps) x dim S_k^new); 1 primes, 0 rejected"],)x"
        R"x("dim":1,"orbit_charpolys":[["3","1"]],"orbit_dims":[1],"order":1,"status":"proven")x";
    std::string n11_newforms = n11;
    n11_newforms.insert(n11.find(R"("orbit_charpolys")"),
                        R"("newforms":[{"charpoly":["3","1"],"dim":1,"letter":"a","traces":["1","-2","-1","2","1"]}],)");
    const Case cases[] = {
        {R"({"fn":"newspace","n":11})", R"({"ok":{)" + n11 + "}}"},
        {R"({"fn":"newforms","n":11,"bound":5})",
         R"({"ok":{)" + n11_newforms + "}}"},
        {R"({"fn":"newforms","n":11,"bound":0})", R"({"error":"bound must be at least 1"})"},
        // The bound is checked with the other arguments, before the newspace is computed.
        {R"({"fn":"newforms","n":10000000,"bound":0})", R"({"error":"bound must be at least 1"})"},
        {R"({"fn":"newforms","n":10000000,"bound":16777217})",
         R"x({"error":"'bound' = 16777217 is too large (at most 16777216)"})x"},
        {R"({"fn":"newspace","n":11,"k":3})",
         R"({"ok":{"T":[],"checks":["eps(-1) != (-1)^k"],"dim":0,"orbit_charpolys":[],"orbit_dims":[],"order":1,"status":"proven"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

TEST(NewspaceFunctions, LettersFollowTheLabelledOrder) {
    // Level 35: T_2 + T_3 is not squarefree there, so T = T_2 + 3 T_3; orbits a and b.
    const std::string reply = web::call(R"({"fn":"newforms","n":35,"bound":3})");
    EXPECT_NE(reply.find(R"({"charpoly":["-3","1"],"dim":1,"letter":"a","traces":["1","0","1"]})"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find(R"("dim":2,"letter":"b","traces":["2","-1","-1"]})"), std::string::npos) << reply;
}

}  // namespace

}  // namespace newspace_functions_test
