// "perm_group" and "perm_group_named": reply shapes, key order and the readers' messages.
#include <gtest/gtest.h>

#include <string>

#include "web/call.hpp"

namespace group_functions_test {

namespace {

// The members come without the outer braces so that req() can append more. Images are zero-based:
// [1,2,0] is the 3-cycle 0 -> 1 -> 2 -> 0 and [1,0,2] swaps 0 and 1, which together generate all 6
// permutations.
const std::string S3 = R"("fn":"perm_group","n":3,"gens":[[1,2,0],[1,0,2]])";
// The argument must be empty or begin with a comma, since it is pasted directly after the last
// member.
std::string req(const std::string& rest) { return "{" + S3 + rest + "}"; }
std::string ok(const std::string& v) { return "{\"ok\":" + v + "}"; }
std::string error(const std::string& m) { return "{\"error\":\"" + m + "\"}"; }

TEST(PermGroup, Questions) {
    // Replies list the properties in key order, not in the order of "what". An absent "what" means
    // the order, a bare string works like a list of one name, and an empty list gives an empty
    // object. The cycle types of S3 add up to the group: 1 identity, 3 transpositions and 2
    // three-cycles. The stabiliser of point 2 has order 6 / 3 = 2 by the orbit length. In degree 0
    // the one element is the empty permutation, hence [[]].
    const struct {
        std::string request, reply;
    } rows[] = {
        {req(""), ok(R"({"order":"6"})")},
        {req(R"(,"what":["orbits","is_transitive"])"), ok(R"({"is_transitive":true,"orbits":[[0,1,2]]})")},
        {req(R"(,"what":[])"), ok("{}")},
        {req(R"(,"what":"order")"), ok(R"({"order":"6"})")},
        {req(R"(,"what":["cycle_type_counts"])"),
         ok(R"({"cycle_type_counts":{"counts":[[[1,1,1],1],[[2,1],3],[[3],2]],"exact":true}})")},
        {req(R"(,"what":["contains","is_abelian","is_solvable","is_primitive","transitivity"],"g":[2,1,0])"),
         ok(R"({"contains":true,"is_abelian":false,"is_primitive":true,"is_solvable":true,"transitivity":3})")},
        {req(R"(,"what":["derived_subgroup"])"), ok(R"({"derived_subgroup":{"gens":[[1,2,0]],"order":"3"}})")},
        {req(R"(,"what":["stabilizer","orbit"],"point":2)"),
         ok(R"({"orbit":[0,1,2],"stabilizer":{"gens":[[1,0,2]],"order":"2"}})")},
        {req(R"(,"what":["is_subgroup","is_normal"],"sub":[[1,0,2]])"), ok(R"({"is_normal":false,"is_subgroup":true})")},
        {req(R"(,"what":["is_normal"],"sub":[[1,2,0]])"), ok(R"({"is_normal":true})")},
        {req(R"(,"what":["normal_closure"],"sub":[[1,0,2]])"), ok(R"({"normal_closure":{"gens":[[1,0,2],[0,2,1]],"order":"6"}})")},
        {req(R"(,"what":["block_system","random"],"block":[],"count":0)"), ok(R"({"block_system":[[]],"random":[]})")},
        {req(R"(,"what":["elements"],"limit":5)"), error("the group has more than 5 elements")},
        {R"({"fn":"perm_group","n":3})", ok(R"({"order":"1"})")},
        {R"({"fn":"perm_group","n":4,"gens":[[1,2,3,0],[0,3,2,1]],"what":["min_block","blocks","block_system"],"block":[0,2],"point":0})",
         ok(R"({"block_system":[[0,2],[1,3]],"blocks":[[0,2]],"min_block":[0,2]})")},
        {R"({"fn":"perm_group","n":0,"what":["is_transitive","is_primitive","base","strong_gens","elements"]})",
         ok(R"({"base":[],"elements":[[]],"is_primitive":true,"is_transitive":true,"strong_gens":[]})")},
    };
    for (const auto& r : rows) EXPECT_EQ(web::call(r.request), r.reply) << r.request;
}

TEST(PermGroup, Messages) {
    // Bad input has to be named by the reader of the member concerned. The same point 3, out of
    // range in degree 3, gives "missing or bad point" for an orbit, which needs a point, but "bad
    // point" for blocks. An empty block is refused by min_block, although block_system accepts one
    // in the table of questions above.
    const struct {
        std::string request, message;
    } rows[] = {
        {req(R"(,"what":["order",5])"), "what must be names"},
        {req(R"(,"what":["Order"])"), "unknown permutation group property Order"},
        {R"({"fn":"perm_group","n":3,"gens":[[1,0]]})", "a permutation of 2 points, not 3"},
        {R"({"fn":"perm_group","n":3,"gens":[[0,0,1]]})", "not a permutation of 0..3: [0, 0, 1]"},
        {R"({"fn":"perm_group","n":3,"gens":[[0,-1,2]]})", "images are point numbers"},
        {R"({"fn":"perm_group","n":3,"gens":[5]})", "a permutation is a list of images"},
        {R"({"fn":"perm_group","n":3,"gens":"abc"})", "permutations are lists of images"},
        {R"({"fn":"perm_group","n":1048577})", "'n' = 1048577 is too large (at most 1048576)"},
        {req(R"(,"what":["orbit"],"point":3)"), "missing or bad point"},
        {req(R"(,"what":["orbit"])"), "missing or bad point"},
        {req(R"(,"what":["blocks"],"point":3)"), "bad point"},
        {req(R"(,"what":["min_block"],"block":[])"), "bad block"},
        {req(R"(,"what":["min_block"])"), "missing block"},
        {req(R"(,"what":["block_system"])"), "missing block"},
        {req(R"(,"what":["block_system"],"block":[0,7])"), "a block is a list of points"},
        {req(R"(,"what":["min_block"],"block":[0,-1])"), "block must be a list of nonnegative integers"},
        {req(R"(,"what":["contains"])"), "missing g"},
        {req(R"(,"what":["contains"],"g":[0,1])"), "a permutation of 2 points, not 3"},
        {req(R"(,"what":["random"],"count":1048577)"), "'count' = 1048577 is too large (at most 1048576)"},
        // A listing that would not fit in memory is refused before it is built.
        {R"({"fn":"perm_group","n":1048576,"what":["random"],"count":1048576})",
         "listing 1048576 permutations of degree 1048576 needs too much memory"},
    };
    for (const auto& r : rows) EXPECT_EQ(web::call(r.request), error(r.message)) << r.request;
}

TEST(PermGroup, SeedsAndSampling) {
    // Equal seeds must give equal samples, otherwise a reply could not be reproduced.
    const std::string a = web::call(req(R"(,"what":["random"],"count":5,"seed":7)"));
    EXPECT_EQ(a, web::call(req(R"(,"what":["random"],"count":5,"seed":7)")));
    // A textual seed is ignored rather than converted: "7" gives the samples of a request without
    // a seed.
    EXPECT_EQ(web::call(req(R"(,"what":["random"],"count":5,"seed":"7")")),
              web::call(req(R"(,"what":["random"],"count":5)")));
    // Sampling counts add up to the number of samples.
    const std::string s = web::call(req(R"(,"what":["cycle_type_counts"],"limit":0,"samples":100)"));
    // The limit 0 lies below the order 6, so the classes are sampled instead of enumerated, and
    // the reply has to say that its counts are not exact.
    EXPECT_NE(s.find("\"exact\":false"), std::string::npos) << s;
    // A transposition and a 9-cycle through adjacent points generate S9, with 9! = 362880
    // elements. That is above the default listing limit of 100000 and below the 400000 given
    // afterwards. The closing brace is left off so that a further member can follow.
    const std::string nine =
        R"({"fn":"perm_group","n":9,"gens":[[1,0,2,3,4,5,6,7,8],[1,2,3,4,5,6,7,8,0]],"what":["elements"])";
    EXPECT_EQ(web::call(nine + "}"), error("the group has more than 100000 elements"));
    const std::string all = web::call(nine + R"(,"limit":400000})");
    // Each listed permutation closes one bracket and the list around them closes one more;
    // "elements" is the single member, so no other bracket occurs.
    EXPECT_EQ(std::count(all.begin(), all.end(), ']'), 362880 + 1);
}

TEST(PermGroupNamed, Replies) {
    // The generators are the rotation i -> i + 1 and the reflection i -> -i modulo 5, which sends
    // 1 to 4 and 2 to 3.
    EXPECT_EQ(web::call(R"({"fn":"perm_group_named","n":5,"name":"dihedral"})"),
              ok(R"({"gens":[[1,2,3,4,0],[0,4,3,2,1]],"n":5})"));
    // The "n" of the reply is the number of points acted on, not the argument. For 2 the group is
    // generated by two disjoint swaps on 4 points.
    EXPECT_EQ(web::call(R"({"fn":"perm_group_named","n":2,"name":"dihedral"})"),
              ok(R"({"gens":[[1,0,2,3],[0,1,3,2]],"n":4})"));
    // The group over the field of 7 elements acts on the projective line, which has 7 + 1 = 8
    // points.
    EXPECT_NE(web::call(R"({"fn":"perm_group_named","n":7,"name":"psl2"})").find("\"n\":8"), std::string::npos);
    // Names are case sensitive, and a name that is not a string is reported as missing.
    const struct {
        std::string request, message;
    } rows[] = {
        {R"({"fn":"perm_group_named","n":8,"name":"psl2"})", "8 is not prime (only prime fields here)"},
        {R"({"fn":"perm_group_named","n":13,"name":"mathieu"})", "there is no Mathieu group M13"},
        {R"({"fn":"perm_group_named","n":3,"name":"Symmetric"})", "unknown group Symmetric"},
        {R"({"fn":"perm_group_named","n":3})", "missing name"},
        {R"({"fn":"perm_group_named","n":3,"name":3})", "missing name"},
    };
    for (const auto& r : rows) EXPECT_EQ(web::call(r.request), error(r.message)) << r.request;
}

// Only generators are asked for: no stabiliser chain is built, so the largest degrees are
// answered at once (a chain of the cyclic group of degree 2^20 would need 8 TiB).
TEST(PermGroupNamed, LargestDegreesWithoutAChain) {
    // 1048576 = 2^20 is the largest "n" the reader admits; one more is refused in the messages
    // above.
    for (const char* name : {"cyclic", "symmetric"}) {
        const std::string reply =
            web::call(std::string(R"({"fn":"perm_group_named","n":1048576,"name":")") + name + "\"}");
        // A single generator already has over a million images, so just the two ends of the reply
        // are compared: 16 characters here and 15 below. Printing the name instead of the reply
        // keeps a failure readable.
        EXPECT_EQ(reply.substr(0, 16), R"({"ok":{"gens":[[)") << name;
        EXPECT_EQ(reply.substr(reply.size() - 15), R"(],"n":1048576}})") << name;
    }
}

}  // namespace

}  // namespace group_functions_test
