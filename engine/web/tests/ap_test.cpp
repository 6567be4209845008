// The JSON functions over elliptic curves: replies against PARI/GP (fixtures made by
// scripts/oracles/web_ap_gp.gp), the argument order and messages, and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "web/call.hpp"
#include "qn_testing.hpp"

namespace ap_test {

namespace {

// Reads lines of the form request, tab, expected reply. The split is at the first tab, so later
// tabs would stay in the second part. A line without a tab is reported with its text, and reading
// goes on.
std::vector<std::pair<std::string, std::string>> fixture(const char* name) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& line : qn_testing::fixture_lines(std::string("engine/web/tests/data/") + name)) {
        const auto tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

// Replies are compared as whole strings, so spacing, number format and nesting count as well as
// the values.
TEST(ApJson, RepliesMatchPari) {
    // a_p lists up to 300 of eight curves (with and without CM, one non-minimal model),
    // aplist_many, single primes up to 2^62 - 57 and every prime of bad reduction.
    const auto rows = fixture("ap_calls.txt");
    // Guards against an empty or cut-down fixture file, with which the loop below would check
    // little or nothing and still pass.
    EXPECT_GT(rows.size(), 40u);
    for (const auto& [request, reply] : rows) EXPECT_EQ(web::call(request), reply) << request;
}

// The expected side is a count followed by six numbers, separated by whitespace. The count must
// agree exactly and the means within a tolerance, because sums of doubles taken in another order
// can differ in their last digits.
TEST(ApJson, MomentsMatchPari) {
    // PARI sums in its own precision and order; ours in doubles chunk by chunk.
    const auto rows = fixture("ap_moments.txt");
    EXPECT_EQ(rows.size(), 8u);
    for (const auto& [request, expected] : rows) {
        std::istringstream want(expected);
        std::uint64_t count;
        want >> count;
        std::string reply = web::call(request);
        // For a count of 4 the head is {"ok":[4,[ and the first mean starts right after it. The
        // comparison is an ASSERT because the parsing below relies on that position.
        const std::string head = "{\"ok\":[" + std::to_string(count) + ",[";
        ASSERT_EQ(reply.substr(0, head.size()), head) << request << " -> " << reply;
        std::istringstream got(reply.substr(head.size()));
        // Reads one number and the character after it per round. Expecting a comma after the first
        // five and a closing bracket after the sixth also proves that the reply holds exactly six
        // means.
        for (int k = 1; k <= 6; ++k) {
            double w, g;
            char sep;
            want >> w;
            got >> g >> sep;
            // The tolerance is relative, since the means grow with k and one absolute bound would
            // not suit them all. The means are of nonnegative numbers, so the bound cannot be
            // negative.
            EXPECT_NEAR(g, w, 1e-12 * w) << request << " k=" << k;
            EXPECT_EQ(sep, k < 6 ? ',' : ']');
        }
    }
}

// Many requests here carry two faults or leave an argument out, so that the reply shows which
// check runs first. With p = 0 and the curve [0], for example, the message is about p. Changing
// the order of checks in a function therefore breaks these cases even if every valid request still
// works.
TEST(ApJson, ArgumentsInOrderAndTheirMessages) {
    // The coefficients [a1, a2, a3, a4, a6] of y^2 + y = x^3 - x, kept as text to be spliced into
    // the requests. Its reduction is bad at 37, which is why a_37 is expected to be null.
    const std::string E37 = "[0,0,1,-1,0]";
    // Several numbers sit right at a limit. 4611686018427387904 is 2^62 itself, so that bound is
    // strict; 281474976710657 is 2^48 + 1 and 1000000001 is 10^9 + 1, each the first value
    // refused. 9223372036854775808 is 2^63, one past the signed 64-bit range, while the pair
    // 9223372036854775807 and -9223372036854775808 fits and is refused later, for the size of the
    // coefficients.
    const struct {
        std::string request, reply;
    } cases[] = {
        // "ap": the prime is checked before the curve is read.
        {R"({"fn":"ap","p":4})", R"({"error":"p = 4 must be a prime below 2^62"})"},
        {R"({"fn":"ap","p":0,"a":[0]})", R"({"error":"p = 0 must be a prime below 2^62"})"},
        {R"({"fn":"ap","p":1})", R"({"error":"p = 1 must be a prime below 2^62"})"},
        {R"({"fn":"ap","p":4611686018427387904})", R"({"error":"p = 4611686018427387904 must be a prime below 2^62"})"},
        {R"({"fn":"ap","p":18446744073709551557})", R"({"error":"p = 18446744073709551557 must be a prime below 2^62"})"},
        {R"({"fn":"ap","p":"7","a":)" + E37 + "}", R"({"error":"missing integer argument 'p'"})"},
        {R"({"fn":"ap","p":7.0})", R"({"error":"missing integer argument 'p'"})"},
        {R"({"fn":"ap","p":-7})", R"({"error":"missing integer argument 'p'"})"},
        {R"({"fn":"ap","p":7})", R"({"error":"missing a"})"},
        {R"({"fn":"ap","p":2,"a":)" + E37 + "}", R"({"ok":-2})"},
        {R"({"fn":"ap","p":37,"a":)" + E37 + "}", R"({"ok":null})"},
        // The curve reader: the elements are tried before the count.
        {R"({"fn":"ap","p":7,"a":{"a":1}})", R"({"error":"missing a"})"},
        {R"({"fn":"ap","p":7,"a":"0,0,1,-1,0"})", R"({"error":"missing a"})"},
        {R"({"fn":"ap","p":7,"a":null})", R"({"error":"missing a"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,1,-1]})", R"({"error":"a curve is [a1, a2, a3, a4, a6]"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,1,-1,0,0]})", R"({"error":"a curve is [a1, a2, a3, a4, a6]"})"},
        {R"({"fn":"ap","p":7,"a":[]})", R"({"error":"a curve is [a1, a2, a3, a4, a6]"})"},
        {R"({"fn":"ap","p":7,"a":[0,"0",1,-1,0]})", R"({"error":"a curve is [a1, a2, a3, a4, a6], integers"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,1,-1,0,0,1.5]})", R"({"error":"a curve is [a1, a2, a3, a4, a6], integers"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,1,-1,9223372036854775808]})",
         R"({"error":"a curve is [a1, a2, a3, a4, a6], integers"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,1,null,0]})", R"({"error":"a curve is [a1, a2, a3, a4, a6], integers"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,0,0,0]})", R"({"error":"[0, 0, 0, 0, 0] is singular"})"},
        {R"({"fn":"ap","p":7,"a":[0,0,0,9223372036854775807,-9223372036854775808]})",
         R"({"error":"coefficients of [0, 0, 0, 9223372036854775807, -9223372036854775808] are too large"})"},
        // "aplist": the curve, then n.
        {R"({"fn":"aplist","n":5})", R"({"error":"missing a"})"},
        {R"({"fn":"aplist","a":[1,2]})", R"({"error":"a curve is [a1, a2, a3, a4, a6]"})"},
        {R"({"fn":"aplist","a":)" + E37 + "}", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"aplist","a":)" + E37 + R"(,"n":-1})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"aplist","a":)" + E37 + R"(,"n":0})", R"({"ok":[]})"},
        {R"({"fn":"aplist","a":)" + E37 + R"(,"n":1})", R"({"ok":[]})"},
        {R"({"fn":"aplist","a":)" + E37 + R"(,"n":2})", R"({"ok":[[2,-2]]})"},
        {R"({"fn":"aplist","a":)" + E37 + R"(,"n":1000000001})", R"({"error":"a_p list bound above 10^9: n = 1000000001"})"},
        // "aplist_many": the curves, each in turn, then n.
        {R"({"fn":"aplist_many","n":5})", R"({"error":"missing curves"})"},
        {R"({"fn":"aplist_many","curves":5,"n":5})", R"({"error":"missing curves"})"},
        {R"({"fn":"aplist_many","curves":)" + E37 + R"(,"n":5})", R"({"error":"missing a"})"},
        {R"({"fn":"aplist_many","curves":[)" + E37 + R"(,[1,1]]})", R"({"error":"a curve is [a1, a2, a3, a4, a6]"})"},
        {R"({"fn":"aplist_many","curves":[]})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"aplist_many","curves":[],"n":100})", R"({"ok":[]})"},
        {R"({"fn":"aplist_many","curves":[)" + E37 + "," + E37 + R"(],"n":3})", R"({"ok":[[[2,-2],[3,-3]],[[2,-2],[3,-3]]]})"},
        {R"({"fn":"aplist_many","curves":[)" + E37 + "," + E37 + R"(],"n":500000001})",
         R"({"error":"a_p lists of 2 curves hold more than 60562849 entries in all: n = 500000001"})"},
        // 78498 primes to 10^6 for each of 1000 curves: counted in primes, not as 1000 * n.
        {R"({"fn":"aplist_many","curves":[)" + [&] {
             // Starts from one copy and appends 999 more, giving 1000 curves. At 78498 primes each
             // that makes 78498000 entries, above the limit of 60562849, although n = 1000000 is
             // far below the bound for a single list.
             std::string list = E37;
             for (int i = 1; i < 1000; ++i) list += "," + E37;
             return list;
         }() + R"(],"n":1000000})",
         R"({"error":"a_p lists of 1000 curves hold more than 60562849 entries in all: n = 1000000"})"},
        // "moments": the curve, n, then kmax (default 4, at most 64).
        {R"({"fn":"moments","n":5})", R"({"error":"missing a"})"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"kmax":2})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":10,"kmax":65})", R"x({"error":"'kmax' = 65 is too large (at most 64)"})x"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":10,"kmax":"4"})", R"({"error":"'kmax' must be a nonnegative integer"})"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":10,"kmax":0})", R"({"ok":[4,[]]})"},
        // a_2..a_7 of 37a1 are -2, -3, -2, -1: the first mean is (4/2 + 9/3 + 4/5 + 1/7) / 4.
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":10,"kmax":1})", R"({"ok":[4,[1.4857142857142858]]})"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":1})", R"({"ok":[0,[0.0,0.0,0.0,0.0]]})"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":1,"kmax":null})", R"({"ok":[0,[0.0,0.0,0.0,0.0]]})"},
        {R"({"fn":"moments","a":)" + E37 + R"(,"n":281474976710657,"kmax":1})",
         R"({"error":"moments bound above 2^48: n = 281474976710657"})"},
    };
    // EXPECT lets the remaining cases run after a failure, and the request is printed to tell
    // which one failed.
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

// An end-to-end check that needs no fixture, since the limits are known in closed form. With
// complex multiplication a_p is 0 for about half of the primes, and the k-th limit is half the
// central binomial coefficient: 2, 6, 20, 70 halved is 1, 3, 10, 35.
TEST(ApJson, MomentsTendToTheSatoTateMeans) {
    // The means of (a_p^2/p)^k tend to the Catalan numbers 1, 2, 5, 14 for a curve without
    // complex multiplication, and to 1, 3, 10, 35 for one with it (y^2 = x^3 - x).
    const struct {
        const char* a;
        // One target for each k from 1 to 4. The length has to match the default kmax, because the
        // requests below leave kmax out.
        double want[4];
    } cases[] = {{"[0,0,1,-1,0]", {1, 2, 5, 14}}, {"[0,0,0,-1,0]", {1, 3, 10, 35}}};
    for (const auto& c : cases) {
        const std::string reply = web::call(std::string(R"({"fn":"moments","n":1000000,"a":)") + c.a + "}");
        // The 14 characters are the 7 of {"ok":[ then the 5 digits of the count and the 2 of ,[
        // before the first mean. A count with another number of digits would need a new length
        // here and in the next line.
        ASSERT_EQ(reply.substr(0, 14), "{\"ok\":[78497,[") << reply;   // pi(10^6) = 78498, less 37 or 2
        std::istringstream got(reply.substr(14));
        for (double w : c.want) {
            double g;
            char sep;
            got >> g >> sep;
            // The sum stops at a finite n, so the means are only near their limits. Five percent
            // allows 0.05 around the target 1 and 1.75 around 35, which still keeps the two
            // families apart from k = 2 on, where the targets are 2 and 3.
            EXPECT_NEAR(g, w, 0.05 * w) << c.a;
        }
    }
}

}  // namespace

}  // namespace ap_test
