// Argument readers and value writers: accepted forms, defaults, limits and their messages.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "modsym/requests.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace read_test {

namespace {

using web::Json;

// Turns a request text into the Json object the readers take. A text that does not parse is first
// recorded as a failure with its text, then std::get throws and ends the test, so a mistyped
// request cannot pass for a reader's error. The value is returned as a copy because the parse
// result is local.
Json req(std::string_view text) {
    auto r = web::json::parse(text);
    EXPECT_TRUE(std::holds_alternative<Json>(r)) << text;
    return std::get<Json>(r);
}

// A reader outcome as one comparable text: the value, or "error: message".
template <class T>
std::string show(const qn::Result<T>& r) {
    // The error comes first because *r holds a value only on success.
    if (!r) return "error: " + r.error();
    // The branch is chosen at compile time, so the code for the other types is discarded and need
    // not compile for this T.
    if constexpr (std::is_same_v<T, BigInt>) {
        return r->to_string();
    } else if constexpr (std::is_same_v<T, std::vector<BigInt>>) {
        std::string s = "[";
        for (std::size_t i = 0; i < r->size(); ++i) s += (i ? "," : "") + (*r)[i].to_string();
        return s + "]";
    } else if constexpr (std::is_same_v<T, web::Rows>) {
        // Rows keep their own brackets, so an empty row stays visible: "1,2;" shows as [[1,2],[]],
        // which a flat list could not tell from [[1,2]].
        std::string s = "[";
        for (std::size_t i = 0; i < r->size(); ++i) {
            s += i ? ",[" : "[";
            for (std::size_t j = 0; j < (*r)[i].size(); ++j) s += (j ? "," : "") + (*r)[i][j].to_string();
            s += "]";
        }
        return s + "]";
    } else if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>) {
        std::string s = "[";
        for (std::size_t i = 0; i < r->size(); ++i) s += (i ? "," : "") + std::to_string((*r)[i]);
        return s + "]";
    } else {
        // The plain integers end here, signed or unsigned, so a sign of -1 prints as "-1".
        return std::to_string(*r);
    }
}

// One table row for the reader tests: the request text, and what show() must give for it, either
// the value or "error: " and the message.
struct Case {
    const char* request;
    std::string want;
};

// A level of 0 has a message of its own, while a negative, fractional, quoted, null or absent one
// counts as missing. The top of the range is 2^64 - 1, so the value must not pass through a signed
// type or a double.
TEST(Readers, Level) {
    const Case cases[] = {
        {R"({"n":11})", "11"},
        {R"({"n":0})", "error: the level must be a positive integer"},
        {R"({"n":-3})", "error: missing integer argument 'n'"},
        {R"({"n":2.0})", "error: missing integer argument 'n'"},
        {R"({"n":"11"})", "error: missing integer argument 'n'"},
        {R"({"n":null})", "error: missing integer argument 'n'"},
        {R"({})", "error: missing integer argument 'n'"},
        {R"({"n":18446744073709551615})", "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(web::level(req(c.request))), c.want) << c.request;
    // The general reader puts the key it was given into its message, and it accepts 0, which the
    // level reader refuses.
    EXPECT_EQ(show(web::u(req(R"({"q":true})"), "q")), "error: missing integer argument 'q'");
    EXPECT_EQ(show(web::u(req(R"({"q":0})"), "q")), "0");
}

// An absent weight and a null one both mean 2. Everything else outside 2 to 2^31 - 1 gives the
// same message, whether the type or the range is wrong; 2147483647 is the last value accepted.
TEST(Readers, Weight) {
    const Case cases[] = {
        {R"({})", "2"},
        {R"({"k":null})", "2"},
        {R"({"k":2})", "2"},
        {R"({"k":2147483647})", "2147483647"},
        {R"({"k":1})", "error: the weight must be an integer 2 <= k < 2^31"},
        {R"({"k":0})", "error: the weight must be an integer 2 <= k < 2^31"},
        {R"({"k":2147483648})", "error: the weight must be an integer 2 <= k < 2^31"},
        {R"({"k":"2"})", "error: the weight must be an integer 2 <= k < 2^31"},
        {R"({"k":-2})", "error: the weight must be an integer 2 <= k < 2^31"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(web::weight(req(c.request))), c.want) << c.request;
}

TEST(Readers, Size) {
    // 2^24 = 16777216. The limit is inclusive, so the tables test this value and the one above it.
    constexpr std::uint64_t MAX = 1 << 24;
    // With a default, absent and null both give 100, but an explicit 0 is kept as 0.
    const Case with_default[] = {
        {R"({})", "100"},
        {R"({"bound":null})", "100"},
        {R"({"bound":0})", "0"},
        {R"({"bound":16777216})", "16777216"},
        {R"({"bound":16777217})", "error: 'bound' = 16777217 is too large (at most 16777216)"},
        {R"({"bound":"5"})", "error: 'bound' must be a nonnegative integer"},
        {R"({"bound":-1})", "error: 'bound' must be a nonnegative integer"},
        {R"({"bound":1.0})", "error: 'bound' must be a nonnegative integer"},
    };
    for (const auto& c : with_default) EXPECT_EQ(show(web::size(req(c.request), "bound", 100, MAX)), c.want) << c.request;
    // Without a default the two cases part: an absent key is a missing argument, while null is a
    // value of the wrong type and gets the other message.
    const Case without_default[] = {
        {R"({})", "error: missing integer argument 'bound'"},
        {R"({"bound":null})", "error: 'bound' must be a nonnegative integer"},
        {R"({"bound":7})", "7"},
    };
    for (const auto& c : without_default)
        EXPECT_EQ(show(web::size(req(c.request), "bound", std::nullopt, MAX)), c.want) << c.request;
    // The default itself is subject to the limit.
    EXPECT_EQ(show(web::size(req("{}"), "n", 10, 5)), "error: 'n' = 10 is too large (at most 5)");
}

// An absent sign is 0, but null is refused here, unlike in the weight reader. The number must be
// written as an integer: 1.0 fails although it equals 1.
TEST(Readers, Sign) {
    const Case cases[] = {
        {R"({})", "0"},
        {R"({"sign":1})", "1"},
        {R"({"sign":-1})", "-1"},
        {R"({"sign":0})", "0"},
        {R"({"sign":null})", "error: sign must be -1, 0 or 1"},
        {R"({"sign":2})", "error: sign must be -1, 0 or 1"},
        {R"({"sign":-2})", "error: sign must be -1, 0 or 1"},
        {R"({"sign":1.0})", "error: sign must be -1, 0 or 1"},
        {R"({"sign":"1"})", "error: sign must be -1, 0 or 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(web::sign(req(c.request))), c.want) << c.request;
}

// The reader gets the found value and a separate name for its message, which is why the key is "v"
// and the errors say "vals". One bad item refuses the whole list, and neither csv text nor quoted
// numbers are taken.
TEST(Readers, U64s) {
    const Case cases[] = {
        {R"({"v":[3,5,18446744073709551615]})", "[3,5,18446744073709551615]"},
        {R"({"v":[]})", "[]"},
        {R"({"v":[-1]})", "error: vals must be a list of nonnegative integers"},
        {R"({"v":[1,"2"]})", "error: vals must be a list of nonnegative integers"},
        {R"({"v":"1,2"})", "error: vals must be a list of nonnegative integers"},
        {R"({})", "error: vals must be a list of nonnegative integers"},
    };
    for (const auto& c : cases) {
        const Json r = req(c.request);
        EXPECT_EQ(show(web::u64s(r.find("v"), "vals")), c.want) << c.request;
    }
}

// A JSON number must fit the signed 64-bit range: 2^63 - 1 is read and 2^63 is a bad integer.
// Larger values have to come as decimal strings, so 2^64 - 1 fails as a number and works in
// quotes. Values that are neither number nor string get the same message as an absent argument.
TEST(Readers, Big1) {
    const Case cases[] = {
        {R"({"v":-5})", "-5"},
        {R"({"v":9223372036854775807})", "9223372036854775807"},
        {R"({"v":9223372036854775808})", "error: bad integer"},
        {R"({"v":18446744073709551615})", "error: bad integer"},
        {R"({"v":"18446744073709551615"})", "18446744073709551615"},
        {R"({"v":"-98765432109876543210"})", "-98765432109876543210"},
        {R"({"v":1.5})", "error: bad integer"},
        {R"({"v":"12a"})", "error: invalid big integer literal"},
        {R"({"v":""})", "error: invalid big integer literal"},
        {R"({"v":null})", "error: missing integer argument"},
        {R"({"v":true})", "error: missing integer argument"},
        {R"({"v":[1]})", "error: missing integer argument"},
        {R"({"v":{}})", "error: missing integer argument"},
        {R"({})", "error: missing integer argument"},
    };
    for (const auto& c : cases) {
        const Json r = req(c.request);
        EXPECT_EQ(show(web::big1(r.find("v"))), c.want) << c.request;
    }
}

// A list may be csv text or a JSON array, and an array may mix numbers and strings. The empty text
// is the empty list, not one empty item, yet a leading or trailing comma does leave an empty item
// and fails. Spaces are not skipped either. An item of the wrong type has its own message,
// distinct from that of a missing list.
TEST(Readers, Bigs) {
    const Case cases[] = {
        {R"({"v":"1,2,3"})", "[1,2,3]"},
        {R"({"v":""})", "[]"},
        {R"({"v":"-4"})", "[-4]"},
        {R"({"v":"1, 2"})", "error: invalid big integer literal"},
        {R"({"v":"1,2,"})", "error: invalid big integer literal"},
        {R"({"v":",1"})", "error: invalid big integer literal"},
        {R"({"v":[1,"-98765432109876543210"]})", "[1,-98765432109876543210]"},
        {R"({"v":[]})", "[]"},
        {R"({"v":[1.5]})", "error: bad integer"},
        {R"({"v":[9223372036854775808]})", "error: bad integer"},
        {R"({"v":[true]})", "error: integers are numbers or decimal strings"},
        {R"({"v":[null]})", "error: integers are numbers or decimal strings"},
        {R"({"v":[[1]]})", "error: integers are numbers or decimal strings"},
        {R"({"v":["x",1.5]})", "error: invalid big integer literal"},   // the first failure wins
        {R"({"v":5})", "error: missing integer list"},
        {R"({"v":null})", "error: missing integer list"},
        {R"({})", "error: missing integer list"},
    };
    for (const auto& c : cases) {
        const Json r = req(c.request);
        EXPECT_EQ(show(web::bigs(r.find("v"))), c.want) << c.request;
    }
}

// Rows are split at ";" and each is then read as an integer list, so row errors carry the messages
// of bigs. The empty text has no rows, while ";" has two empty ones. An array may hold rows in
// both forms.
TEST(Readers, MatrixAndRect) {
    const Case matrices[] = {
        {R"({"m":"1,2;3,4"})", "[[1,2],[3,4]]"},
        {R"({"m":""})", "[]"},
        {R"({"m":"1,2;"})", "[[1,2],[]]"},
        {R"({"m":";"})", "[[],[]]"},
        {R"({"m":[[1,2],"3,4",[]]})", "[[1,2],[3,4],[]]"},
        {R"({"m":[]})", "[]"},
        {R"({"m":"1,2;3,x"})", "error: invalid big integer literal"},
        {R"({"m":[[1],5]})", "error: missing integer list"},
        {R"({"m":[[1.5]]})", "error: bad integer"},
        {R"({"m":7})", "error: missing matrix (a list of rows)"},
        {R"({})", "error: missing matrix (a list of rows)"},
    };
    for (const auto& c : matrices) {
        const Json r = req(c.request);
        EXPECT_EQ(show(web::matrix(r.find("m"))), c.want) << c.request;
    }
    // rect adds the demand for equal row lengths. "1,2;" has rows of 2 and 0 entries and fails
    // here although matrix accepts it; ";" passes because both rows have length 0.
    const Case rects[] = {
        {R"({"m":"1,2;"})", "error: matrix rows of different lengths"},
        {R"({"m":[[1,2],[3]]})", "error: matrix rows of different lengths"},
        {R"({"m":";"})", "[[],[]]"},
        {R"({"m":[]})", "[]"},
        {R"({"m":"1,2;3,4"})", "[[1,2],[3,4]]"},
    };
    for (const auto& c : rects) {
        const Json r = req(c.request);
        EXPECT_EQ(show(web::rect(r.find("m"))), c.want) << c.request;
    }
}

// The writers look at the request itself: exactly "csv" selects the text form, and other values,
// even "CSV" or true, fall back to arrays of decimal strings.
TEST(Writers, WireOption) {
    const std::vector<BigInt> v{BigInt(1), BigInt(-2), BigInt(30)};
    // The matrix is flat and stored row by row; zrows gets the row and column counts separately.
    const std::vector<BigInt> m{BigInt(1), BigInt(2), BigInt(3), BigInt(4)};
    const struct {
        const char* request;
        const char* vec;
        const char* mat;
    } cases[] = {
        {R"({"wire":"csv"})", R"("1,-2,30")", R"("1,2;3,4")"},
        {R"({"wire":"CSV"})", R"(["1","-2","30"])", R"([["1","2"],["3","4"]])"},
        {R"({"wire":true})", R"(["1","-2","30"])", R"([["1","2"],["3","4"]])"},
        {R"({})", R"(["1","-2","30"])", R"([["1","2"],["3","4"]])"},
    };
    for (const auto& c : cases) {
        const Json r = req(c.request);
        EXPECT_EQ(web::json::write(web::zvec(v, r)), c.vec) << c.request;
        EXPECT_EQ(web::json::write(web::zrows(m, 2, 2, r)), c.mat) << c.request;
    }
    // Without entries the shape shows in the separators alone: 2 rows of 0 columns are ";", which
    // the matrix reader turns back into two empty rows.
    const Json csv = req(R"({"wire":"csv"})");
    EXPECT_EQ(web::json::write(web::zvec({}, csv)), R"("")");
    EXPECT_EQ(web::json::write(web::zrows({}, 0, 0, csv)), R"("")");
    EXPECT_EQ(web::json::write(web::zrows({}, 2, 0, csv)), R"(";")");
    EXPECT_EQ(web::json::write(web::zrows({}, 2, 0, req("{}"))), "[[],[]]");
    // A value far beyond 64 bits must keep every digit and its sign.
    const BigInt huge = BigInt::from_str("-123456789012345678901234567890").value();
    EXPECT_EQ(web::big(std::vector<BigInt>{huge, BigInt(0)}),
              (std::vector<std::string>{"-123456789012345678901234567890", "0"}));
}

// The hash is evaluated modulo 2^61 - 1 with the first coefficient as the highest, so order
// matters. Coefficients at or above the modulus are reduced even when alone, and 2^61 - 1 itself
// gives 0, the same as the empty list.
TEST(Writers, CharpolyHash) {
    // ((1 * 1000003 + 2) * 1000003 + 3) = 1000008000018; 2^64 - 1 = 8 (2^61 - 1) + 7.
    const struct {
        std::vector<std::uint64_t> coeffs;
        std::uint64_t hash;
    } cases[] = {
        {{}, 0},
        {{5}, 5},
        {{1, 2, 3}, 1000008000018},
        {{UINT64_MAX}, 7},
        {{(std::uint64_t{1} << 61) - 1}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(modsym::requests::charpoly_hash(c.coeffs), c.hash);
}

// GRH is listed in both cases. With both flags false two more assumptions follow, and then one
// line for each prime given, in that order.
TEST(Writers, AssumptionsAndDoubles) {
    EXPECT_EQ(web::json::write(web::assumes_with(true, true, {})), R"(["GRH"])");
    const std::vector<BigInt> primes{BigInt(7)};
    // The raw string needs the delimiter x because the text itself contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(web::json::write(web::assumes_with(false, false, primes)),
              R"x(["GRH","the roots of unity found are all","h R is near its estimate (uncertified stopping rule)","7 is prime (Baillie-PSW)"])x");
    // JSON has no infinity, so it is written as null.
    EXPECT_EQ(web::json::write(web::number(1.0 / 0.0)), "null");
    // A whole double keeps its ".0", so it still reads as a floating-point number.
    EXPECT_EQ(web::json::write(web::number(2.0)), "2.0");
}

}  // namespace

}  // namespace read_test
