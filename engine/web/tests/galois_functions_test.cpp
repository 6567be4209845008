// "galois_group" and "transitive_group": reply shapes, key order and messages.
#include <gtest/gtest.h>

#include <string>

#include "web/call.hpp"

namespace galois_functions_test {

namespace {

// The payload goes in verbatim, so it must already be compact JSON with sorted keys; error() below
// does not escape its message either.
std::string ok(const std::string& v) { return "{\"ok\":" + v + "}"; }
std::string error(const std::string& m) { return "{\"error\":\"" + m + "\"}"; }

TEST(GaloisFunctions, TransitiveGroup) {
    // The delimiter j is needed because a name such as "D(4)" has a parenthesis right before a
    // quote, which would end a plain raw string. A "k" that is negative, textual, null or
    // fractional counts as absent, so degree 4 answers its number of groups, 5. The integer 0 does
    // count as given and is refused as out of range.
    const struct {
        std::string request, reply;
    } rows[] = {
        {R"j({"fn":"transitive_group","n":4})j", ok("5")},
        {R"j({"fn":"transitive_group","n":4,"k":-1})j", ok("5")},
        {R"j({"fn":"transitive_group","n":4,"k":"2"})j", ok("5")},
        {R"j({"fn":"transitive_group","n":4,"k":null})j", ok("5")},
        {R"j({"fn":"transitive_group","n":4,"k":1.5})j", ok("5")},
        {R"j({"fn":"transitive_group","n":12})j", ok("301")},
        {R"j({"fn":"transitive_group","n":4,"k":6})j", error("there are 5 transitive groups of degree 4, not 6")},
        {R"j({"fn":"transitive_group","n":4,"k":0})j", error("there are 5 transitive groups of degree 4, not 0")},
        {R"j({"fn":"transitive_group","n":14})j",
         error("transitive groups are available for degrees 1 to 13, 17, 19 and 23, not 14")},
        {R"j({"fn":"transitive_group","n":0})j",
         error("transitive groups are available for degrees 1 to 13, 17, 19 and 23, not 0")},
        {R"j({"fn":"transitive_group","n":1048577})j", error("'n' = 1048577 is too large (at most 1048576)")},
        {R"j({"fn":"transitive_group"})j", error("missing integer argument 'n'")},
        {R"j({"fn":"transitive_group","n":1,"k":1})j", ok(R"j({"gens":[],"k":1,"n":1,"name":"1","order":"1"})j")},
        {R"j({"fn":"transitive_group","n":4,"k":3})j",
         ok(R"j({"gens":[[1,0,3,2],[2,3,0,1],[1,0,2,3]],"k":3,"n":4,"name":"D(4)","order":"8"})j")},
        {R"j({"fn":"transitive_group","n":23,"k":6})j", "prefix"},
    };
    for (const auto& r : rows) {
        const std::string got = web::call(r.request);
        // A marker, not a reply: for A23 just the end of the text is searched for, which leaves
        // its generators unpinned. The order 23!/2 exceeds 64 bits and is written as a string.
        if (r.reply == "prefix") {
            EXPECT_NE(got.find(R"j("name":"A23","order":"12926008369442488320000"})j"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, r.reply) << r.request;
        }
    }
}

TEST(GaloisFunctions, GaloisGroup) {
    // Coefficients run from the constant term up, so [1,0,1] is x^2 + 1. Its discriminant -4 is
    // not a square, which rules out a subgroup of A2.
    EXPECT_EQ(web::call(R"j({"fn":"galois_group","f":[1,0,1]})j"),
              ok(R"j({"gens":[[1,0]],"k":1,"log":["discriminant is not a square","2 Frobenius cycle types from 120 primes leave 1 candidate: 2T1"],"n":2,"name":"S2","order":"2","proven":true})j"));
    // x^2 - 1 = (x - 1)(x + 1).
    EXPECT_EQ(web::call(R"j({"fn":"galois_group","f":[-1,0,1]})j"), error("the polynomial must be irreducible"));
    EXPECT_EQ(web::call(R"j({"fn":"galois_group","f":[5]})j"), error("the polynomial must have positive degree"));
    // x^14 - 2 is irreducible by Eisenstein's criterion at 2, so the degree is the one thing left
    // to refuse.
    EXPECT_EQ(web::call(R"j({"fn":"galois_group","f":[-2,0,0,0,0,0,0,0,0,0,0,0,0,0,1]})j"),
              error("Galois groups are implemented for degrees 1 to 13, 17, 19 and 23 so far, not 14"));
    // x^4 - 2: the same group and generators as the catalogue entry; "proof" only as a boolean.
    const std::string d4 = web::call(R"j({"fn":"galois_group","f":"-2,0,0,0,1"})j");
    // "log" sorts between "k" and "n", so the reply is matched in two pieces around it.
    EXPECT_NE(d4.find(R"j("gens":[[1,0,3,2],[2,3,0,1],[1,0,2,3]],"k":3,)j"), std::string::npos) << d4;
    EXPECT_NE(d4.find(R"j("n":4,"name":"D(4)","order":"8","proven":true})j"), std::string::npos) << d4;
    EXPECT_EQ(web::call(R"j({"fn":"galois_group","f":[-2,0,0,0,1],"proof":"yes"})j"), d4);
    // With the proof switched off the same polynomial must report "proven":false, and no log entry
    // may claim otherwise.
    const std::string never = web::call(R"j({"fn":"galois_group","f":[-2,0,0,0,1],"proof":false})j");
    EXPECT_NE(never.find(R"j("proven":false})j"), std::string::npos) << never;
    EXPECT_EQ(never.find(", proven"), std::string::npos) << never;
}

}  // namespace

}  // namespace galois_functions_test
