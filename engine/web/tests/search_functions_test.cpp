// The JSON functions of the point searches through the whole call: reply shapes, the
// argument checks in reading order and their messages, and the engines' messages.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "web/call.hpp"

namespace search_functions_test {

namespace {

// Both fields are std::string because some replies are built while the table is filled, by error()
// or by a second web::call whose answer serves as the expected text.
struct Case {
    std::string request;
    std::string reply;
};

// The span lets tables of different lengths share this loop; a mismatch prints its request and the
// loop goes on.
void expect_replies(std::span<const Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

// The message is not escaped: single quotes are fine, double quotes would break the JSON.
std::string error(std::string_view message) { return "{\"error\":\"" + std::string(message) + "\"}"; }

// A point needs 4x^3 + b2 x^2 + 2 b4 x + b6 to be a square: for [0,0,4], x = 2 gives 36. On 37a1,
// x = 6 gives 841 = 29^2 as well, but "limit":4 ends the list before it. The b-invariants must fit
// signed 128 bits, so 2^127 is refused and -2^127 accepted. An empty range is no error: smax 0
// gives an empty list.
TEST(SearchFunctions, EcPointSearch) {
    const Case cases[] = {
        // y^2 = x^3 + 1 and 37a1 (PARI/GP's ellratpoints lists the same x).
        {R"({"fn":"ec_point_search","b":[0,0,4],"rmax":5,"smax":2})", R"({"ok":[["-1",1],["0",1],["2",1]]})"},
        {R"({"fn":"ec_point_search","b":"0,-2,1","rmax":25,"smax":7,"limit":4})",
         R"({"ok":[["-1",1],["0",1],["1",1],["2",1]]})"},
        {R"({"fn":"ec_point_search","b":"1,2,3","rmax":0,"smax":0})", R"({"ok":[]})"},
        {R"({"fn":"ec_point_search","b":[0,0,"1329227995784915872903807060280344576"],"rmax":0,"smax":1})",
         R"({"ok":[["0",1]]})"},
        // The largest limit is accepted; the reply holds what was found.
        {R"({"fn":"ec_point_search","b":[0,0,4],"rmax":5,"smax":2,"limit":268435456})",
         R"({"ok":[["-1",1],["0",1],["2",1]]})"},
        {R"({"fn":"ec_point_search","b":[1,2],"rmax":5,"smax":2})", error("b is [b2, b4, b6]")},
        {R"({"fn":"ec_point_search","b":["170141183460469231731687303715884105728",0,0],"rmax":5,"smax":2})",
         error("b-invariants too large for the point search")},
        {R"({"fn":"ec_point_search","b":["-170141183460469231731687303715884105728",0,0],"rmax":0,"smax":0})",
         R"({"ok":[]})"},
        {R"({"fn":"ec_point_search","b":[0,0,4],"rmax":5,"smax":2,"limit":268435457})",
         error("'limit' = 268435457 is too large (at most 268435456)")},
        {R"({"fn":"ec_point_search","b":[0,0,4],"smax":2})", error("missing integer argument 'rmax'")},
        {R"({"fn":"ec_point_search","b":[0,0,4],"rmax":-5,"smax":2})", error("missing integer argument 'rmax'")},
        {R"({"fn":"ec_point_search","rmax":5,"smax":2})", error("missing integer list")},
        {R"({"fn":"ec_point_search","b":[0,0,0],"rmax":1357208808298,"smax":1})",
         error("the point search needs numbers beyond 128 bits")},
        {R"({"fn":"ec_point_search","b":[0,0,0],"rmax":0,"smax":18446744073709551615})",
         error("the point search is too large: 9.23e22 candidates (limit 1.76e13)")},
    };
    expect_replies(cases);
}

TEST(SearchFunctions, QuarticSearch) {
    // Kept for reuse: this reply, made with the default max_cost, is also the expected text for a
    // max_cost of the wrong type.
    const std::string ok48 = web::call(R"({"fn":"quartic_search","I":48,"J":0})");
    // The 23 characters end just before the cost, so its value is left open.
    EXPECT_EQ(ok48.substr(0, 23), R"({"ok":{"amax":3,"cost":)") << ok48;
    // Each quartic lists its coefficients from a to e and must have I = 12ae - 3bd + c^2 = 48: the
    // first gives 12 * 4, the other two 12 + 36. J is 0 for all three.
    EXPECT_NE(ok48.find(R"("quartics":[["1","0","0","0","4"],["1","0","6","0","1"],["1","0","-6","0","1"]],"work":)"),
              std::string::npos)
        << ok48;
    // The limit is inclusive: a cost of 132990668 is refused at 100000000 and runs when max_cost
    // equals it. J is tested one below -2^127, the first value that no longer fits signed 128
    // bits. The rows for -1 and 0.5 compare two calls, so they prove that both act as 0 without
    // fixing the message.
    const Case cases[] = {
        {R"({"fn":"quartic_search","I":"0","J":0})", error("the invariants are singular (4 I^3 = J^2)")},
        {R"({"fn":"quartic_search","I":"170141183460469231731687303715884105728","J":0})",
         error("I is too large for the quartic search")},
        {R"({"fn":"quartic_search","I":1,"J":"-170141183460469231731687303715884105729"})",
         error("J is too large for the quartic search")},
        {R"({"fn":"quartic_search","J":0})", error("missing integer argument")},
        {R"({"fn":"quartic_search","I":"1267650600228229401496703205376","J":0,"max_cost":1e30})",
         error("the quartic search needs numbers beyond 128 bits (|a| up to 27735944454183094054243270656, |H| up to "
               "6.5582955508667096e16)")},
        // Over the limit, the message gives the cost of all windows (132990668 for these).
        {R"({"fn":"quartic_search","I":1000000,"J":7,"max_cost":100000000})",
         error("the quartic search is too large: 1.33e8 candidates (limit 1.00e8)")},
        {R"({"fn":"quartic_search","I":1000000,"J":7,"max_cost":132990668})",
         R"({"ok":{"amax":386,"cost":132990668,"quartics":[],"work":32367}})"},
        // Windows are counted only up to 2^44 candidates, whatever the limit.
        {R"({"fn":"quartic_search","I":"10000000000000","J":"7","max_cost":1e300})",
         error("the quartic search is too large: 1.76e13 candidates (limit 1.76e13)")},
        {R"({"fn":"quartic_search","I":1.5,"J":0})", error("bad integer")},
        {R"({"fn":"quartic_search","I":"x","J":0})", error("invalid big integer literal")},
        // max_cost: -1 and 0.5 are 0; any window costs more.
        {R"({"fn":"quartic_search","I":48,"J":0,"max_cost":-1})",
         web::call(R"({"fn":"quartic_search","I":48,"J":0,"max_cost":0})")},
        {R"({"fn":"quartic_search","I":48,"J":0,"max_cost":0.5})",
         web::call(R"({"fn":"quartic_search","I":48,"J":0,"max_cost":0})")},
        // A text is not a number: the default applies.
        {R"({"fn":"quartic_search","I":48,"J":0,"max_cost":"100"})", ok48},
    };
    expect_replies(cases);
    // A fractional max_cost is cut down to a whole number, 2.5 to 2, as the limit in the message
    // shows. The search for a part of the text leaves the cost open.
    const std::string zero = web::call(R"({"fn":"quartic_search","I":48,"J":0,"max_cost":2.5})");
    EXPECT_NE(zero.find("candidates (limit 2.00e0)"), std::string::npos) << zero;
}

}  // namespace

}  // namespace search_functions_test
