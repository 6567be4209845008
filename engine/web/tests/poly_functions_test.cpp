// The JSON functions over the integer polynomial product, gcd and exact division, through the
// whole call: replies (values from PARI/GP or by hand), trimming, the csv wire, the zero
// divisor, and the size limits that refuse a request before it runs.
#include <gtest/gtest.h>

#include <string>

#include "web/call.hpp"

namespace poly_functions_test {

namespace {

// One request and the exact reply text expected from web::call. The reply is a std::string because
// error() builds some at run time, and the comparison is of whole texts, so spacing counts too.
struct Case {
    std::string request;
    std::string reply;
};

// The message goes in unescaped, so it must hold no double quote or backslash.
std::string error(std::string_view message) { return "{\"error\":\"" + std::string(message) + "\"}"; }

// Coefficients start at the constant term: [1,1] times "-1,1" is (1 + x)(-1 + x) = -1 + x^2. The
// gcd keeps the common integer factor and a positive leading coefficient, so [] with [-2,-4] gives
// ["2","4"]. An inexact quotient is null, not an error: 1 + x^2 leaves 2 over 1 + x.
TEST(PolyFunctions, Replies) {
    const Case cases[] = {
        {R"({"fn":"poly_mul","a":[1,1],"b":"-1,1"})", R"({"ok":["-1","0","1"]})"},
        {R"({"fn":"poly_mul","a":[1,1,0,0],"b":[2,0]})", R"({"ok":["2","2"]})"},
        {R"({"fn":"poly_mul","a":[0,0],"b":[1,2]})", R"({"ok":[]})"},
        {R"({"fn":"poly_mul","a":[],"b":[1,2]})", R"({"ok":[]})"},
        {R"({"fn":"poly_mul","a":["18446744073709551616"],"b":[-1,1],"wire":"csv"})",
         R"({"ok":"-18446744073709551616,18446744073709551616"})"},
        {R"({"fn":"poly_gcd","a":[-2,0,2],"b":[-4,4]})", R"({"ok":["-2","2"]})"},
        {R"({"fn":"poly_gcd","a":[-2,0,2,0],"b":[-4,4,0]})", R"({"ok":["-2","2"]})"},
        {R"({"fn":"poly_gcd","a":[],"b":[-2,-4]})", R"({"ok":["2","4"]})"},
        {R"({"fn":"poly_gcd","a":[0],"b":[]})", R"({"ok":[]})"},
        {R"({"fn":"poly_gcd","a":[6],"b":[4,2]})", R"({"ok":["2"]})"},
        {R"({"fn":"poly_divexact","a":[-1,0,1],"b":[1,1]})", R"({"ok":["-1","1"]})"},
        {R"({"fn":"poly_divexact","a":[-1,0,1],"b":[1,1],"wire":"csv"})", R"({"ok":"-1,1"})"},
        {R"({"fn":"poly_divexact","a":[1,0,1],"b":[1,1]})", R"({"ok":null})"},
        {R"({"fn":"poly_divexact","a":[1,0,1,0],"b":[1,0,1,0,0]})", R"({"ok":["1"]})"},
        {R"({"fn":"poly_divexact","a":[1,1],"b":[2]})", R"({"ok":null})"},
        {R"({"fn":"poly_divexact","a":[0,0],"b":[2]})", R"({"ok":[]})"},
        {R"({"fn":"poly_divexact","a":[1],"b":[0,0]})", error("division by zero polynomial")},
        {R"({"fn":"poly_divexact","a":[1],"b":[]})", error("division by zero polynomial")},
        {R"({"fn":"poly_mul","b":[1]})", error("missing integer list")},
        {R"({"fn":"poly_gcd","a":[1]})", error("missing integer list")},
        {R"({"fn":"poly_divexact","a":[1,1.5],"b":[1]})", error("bad integer")},
    };
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

// The csv text of x^zeros: 3 gives "0,0,0,1", which is 2 * 3 + 1 characters.
std::string zeros_then_one(std::size_t zeros) {
    std::string s;
    s.reserve(2 * zeros + 1);
    for (std::size_t i = 0; i < zeros; ++i) s += "0,";
    return s + "1";
}

// Sizes that would exhaust memory are refused before any engine runs; a request of the same
// shape below the limit runs.
TEST(PolyFunctions, SizeLimits) {
    // The quotes are part of the text, since integers this long must be JSON strings.
    const std::string wide = "\"" + std::string(3000, '9') + "\"";
    // The true product has one nonzero coefficient, but 200001 coefficients of 3000 digits would
    // be about 6e8 digits.
    const std::string refused_mul =
        web::call(R"({"fn":"poly_mul","a":")" + zeros_then_one(200000) + R"(","b":[)" + wide + "]}");
    // rfind from position 0 tests the prefix, leaving the rest of the message open.
    EXPECT_EQ(refused_mul.rfind(R"({"error":"poly_mul: too large)", 0), 0u) << refused_mul;
    // This is (1 + x^40000) / (x - 3), whose quotient coefficients grow to 3^39999.
    const std::string refused_div =
        web::call(R"({"fn":"poly_divexact","a":"1,)" + zeros_then_one(39999) + R"(","b":[-3,1]})");
    EXPECT_EQ(refused_div.rfind(R"({"error":"poly_divexact: too large)", 0), 0u) << refused_div;
    const std::string refused_gcd =
        web::call(R"({"fn":"poly_gcd","a":")" + zeros_then_one(40000) + R"(","b":")" + zeros_then_one(40000) + "\"}");
    EXPECT_EQ(refused_gcd.rfind(R"({"error":"poly_gcd: too large)", 0), 0u) << refused_gcd;
    // The remainder is 1 + 3^2000, so null shows that the division ran.
    EXPECT_EQ(web::call(R"({"fn":"poly_divexact","a":"1,)" + zeros_then_one(1999) + R"(","b":[-3,1]})"),
              R"({"ok":null})");
}

}  // namespace

}  // namespace poly_functions_test
