// The JSON reader and writer: every reader message at its position, the number kinds,
// duplicate keys, the nesting limit, and the compact key-sorted writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "bigint/xorshift.hpp"
#include "web/call.hpp"
#include "web/json.hpp"

namespace json_test {

// g++ 12 reports the initialisation of the table of cases below as out of bounds (a false positive of its flow analysis).
#pragma GCC diagnostic ignored "-Warray-bounds"

namespace {

using web::Json;

// The reply of the frame with no functions at all: parse errors come back in full.
std::string reply(std::string_view request) { return web::call(std::span<const web::Entry>{}, request); }

// The message is not escaped here, so the table has to spell it as it appears inside the reply.
// That is why the control character text carries four backslashes in the source: two in the reply,
// which stand for one in the message.
std::string error_at(const std::string& message) { return "{\"error\":\"" + message + "\"}"; }

TEST(JsonReader, ErrorTextsAndPositions) {
    // One level more than the limit allows: the reader fails on opening the 128th list, hence
    // column 128, without ever reaching the end of input.
    const std::string deep(128, '[');
    // The same depth with an object as the innermost level shows that lists and objects share one
    // counter.
    std::string deep_object(127, '[');
    deep_object += '{';
    const struct {
        std::string request;
        std::string message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{\"fn\":\"ap\"} x", "trailing characters at line 1 column 13"},
        {"{\n\"fn\":\"x\"\n} y", "trailing characters at line 3 column 3"},
        {"1x", "trailing characters at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trUe", "expected ident at line 1 column 3"},
        {"falsy", "expected ident at line 1 column 5"},
        {"x", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"\"a\tb\"", "control character (\\\\u0000-\\\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\\\u0000-\\\\u001F) found while parsing a string at line 2 column 0"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"[1.7976931348623159e308]", "number out of range at line 1 column 23"},
        {"1e99999999999", "number out of range at line 1 column 12"},
        {deep, "recursion limit exceeded at line 1 column 128"},
        {deep_object, "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply(c.request), error_at(c.message)) << c.request;
}

// Parses one value that must succeed.
Json parse_ok(std::string_view text) {
    auto r = web::json::parse(text);
    // ADD_FAILURE does not stop the test. It puts the text and the message on record before
    // std::get below throws for a variant that holds the error.
    if (auto* e = std::get_if<web::json::ParseError>(&r)) ADD_FAILURE() << text << ": " << e->message;
    return std::get<Json>(r);
}

TEST(JsonReader, NestingAllowance) {
    // The deepest nesting that is still accepted, one level below the failing cases above.
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    // "missing fn" comes from the call frame, not from the reader, so this reply shows that the
    // text was parsed completely.
    EXPECT_EQ(reply(ok), error_at("missing fn"));
    std::string objects;
    // Objects are allowed the same 127 levels; each "a" holds the next object and the innermost
    // one holds 1.
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(parse_ok(objects).is_object());
}

TEST(JsonReader, NumberKinds) {
    using K = Json::Kind;
    // An integer literal stays exact while it fits: nonnegative up to 2^64 - 1, negative down to
    // -2^63. One step beyond either end it turns into a double, as does a literal with a fraction
    // or an exponent, even if its value is whole. "-0" is a Float because an integer could not
    // keep its sign.
    const struct {
        const char* text;
        K kind;
    } cases[] = {
        {"0", K::Unsigned},         {"18446744073709551615", K::Unsigned}, {"18446744073709551616", K::Float},
        {"-1", K::Negative},        {"-9223372036854775808", K::Negative}, {"-9223372036854775809", K::Float},
        {"-0", K::Float},           {"2.0", K::Float},                     {"1e3", K::Float},
        {"1E-3", K::Float},         {"-0.0", K::Float},                    {"123456789012345678901234567890", K::Float},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).kind(), c.kind) << c.text;
    EXPECT_EQ(parse_ok("18446744073709551615").as_unsigned(), UINT64_MAX);
    EXPECT_EQ(parse_ok("-9223372036854775808").as_negative(), INT64_MIN);
    // Comparing with 0.0 would not notice a lost sign, since -0.0 == 0.0.
    EXPECT_TRUE(std::signbit(parse_ok("-0").as_float()));
    // 2^64 is a power of two and therefore exact as a double.
    EXPECT_EQ(parse_ok("18446744073709551616").as_float(), 18446744073709551616.0);
    EXPECT_EQ(parse_ok("0.1").as_float(), 0.1);
    // Underflow is no error: too small a number becomes zero, whereas 1e400 is refused as out of
    // range. The exponents of eleven digits check that reading the exponent itself does not
    // overflow.
    EXPECT_EQ(parse_ok("1e-400").as_float(), 0.0);
    EXPECT_EQ(parse_ok("-1e-99999999999").as_float(), 0.0);
    // A zero mantissa stays zero whatever the exponent, so this must not be reported as out of
    // range.
    EXPECT_EQ(parse_ok("0e99999999999").as_float(), 0.0);
    // The smallest normal and the largest finite double are the ends where a rounding slip would
    // change the exponent or overflow.
    EXPECT_EQ(parse_ok("2.2250738585072014e-308").as_float(), std::numeric_limits<double>::min());
    EXPECT_EQ(parse_ok("1.7976931348623157e308").as_float(), std::numeric_limits<double>::max());
}

TEST(JsonReader, StringsAndEscapes) {
    EXPECT_EQ(parse_ok(R"("a\"\\\/\b\f\n\r\t")").as_string(), "a\"\\/\b\f\n\r\t");
    // The three escapes need one, two and three bytes in UTF-8, and hexadecimal digits are taken
    // in either case.
    EXPECT_EQ(parse_ok(R"("\u0041\u00e9\u20AC")").as_string(), "A\xc3\xa9\xe2\x82\xac");
    // A surrogate pair is joined before encoding: 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E, which
    // takes four bytes.
    EXPECT_EQ(parse_ok(R"("\uD834\uDD1E")").as_string(), "\xf0\x9d\x84\x9e");   // U+1D11E
    // Raw UTF-8 passes through unchanged, and so does the byte 0x7F, which lies outside the
    // refused range 0x00 to 0x1F.
    EXPECT_EQ(parse_ok("\"\xf0\x9d\x84\x9e \x7f\"").as_string(), "\xf0\x9d\x84\x9e \x7f");
}

TEST(JsonReader, DuplicateKeysKeepTheLastValue) {
    const Json v = parse_ok(R"({"a":1,"b":2,"a":[3]})");
    // The repeated "a" replaces the earlier value, even one of another kind, and does not add a
    // member.
    EXPECT_EQ(v.as_object().size(), 2u);
    EXPECT_EQ(*v.find("a"), Json(web::Array{Json(3)}));
}

// The reader charges what its values take in memory, not the length of their text: a list
// of small numbers costs about 40 times its text, one long string about its bytes.
TEST(JsonReader, MemoryBudget) {
    // Ten thousand ones in 2 + 9999 * 2 + 1 = 20001 bytes of text.
    std::string numbers = "[1";
    for (int i = 0; i < 9999; ++i) numbers += ",1";
    numbers += "]";
    // About the same length of text as the list, but a single value, so the two differ in the
    // memory charged and not in their size.
    const std::string text = "\"" + std::string(20000, 'x') + "\"";
    const std::uint64_t budget = 500000;   // 25 bytes per byte of the list's 20001 bytes
    const auto refused = web::json::parse(numbers, budget);
    ASSERT_TRUE(std::holds_alternative<web::json::ParseError>(refused));
    const auto& e = std::get<web::json::ParseError>(refused);
    EXPECT_EQ(e.message, "request too large: its values take more than 500000 bytes");
    EXPECT_EQ(e.line, 0u);   // reported without a position
    // At about 40 bytes per byte of text the list needs some 800000 bytes: too much for the
    // budget, but well within four times as much.
    EXPECT_TRUE(std::holds_alternative<web::Json>(web::json::parse(numbers, 4 * budget)));
    EXPECT_TRUE(std::holds_alternative<web::Json>(web::json::parse(text, budget)));
    // Keys are charged as well: this key alone has as many bytes as the whole budget, and its
    // value is the number 1.
    EXPECT_TRUE(std::holds_alternative<web::json::ParseError>(web::json::parse("{\"" + std::string(20000, 'k') + "\":1}", 20000)));
}

TEST(JsonWriter, CompactAndSortedByBytes) {
    // Byte order puts the capitals A and T before a and b, and the key with the lead byte 0xC3
    // after all of ASCII. The object inside the list must be sorted too.
    const Json v = parse_ok(R"( { "b" : [ {"z":1, "a":null} ], "T": true, "a": "x", "\u00e9": 1, "A": false } )");
    EXPECT_EQ(web::json::write(v), R"({"A":false,"T":true,"a":"x","b":[{"a":null,"z":1}],"é":1})");
}

TEST(JsonWriter, StringEscapes) {
    // The input has a backslash followed by the letter n and then a real newline. The first must
    // come out as two backslashes and an n, the second as the short escape; the slash, the byte
    // 0x7F and the two bytes of UTF-8 stay as they are.
    const Json s(std::string("q\"b\\n\n\x01\x1f\x7f\xc3\xa9/", 12));
    EXPECT_EQ(web::json::write(s), "\"q\\\"b\\\\n\\n\\u0001\\u001f\x7f\xc3\xa9/\"");
}

TEST(JsonWriter, Doubles) {
    // The text has the fewest digits that still read back to the same double, so 0.1 stays short
    // while 0.30000000000000004 needs all of its digits. Whole values keep ".0". The neighbours
    // 1e15 and 1e16, and 1e-5 and 1.25e-6, show where plain notation gives way to an exponent.
    const struct {
        double d;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {-2.0, "-2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {3.5e12, "3500000000000.0"},
        {1e-4, "0.0001"},
        {1e-5, "0.00001"},
        {1.25e-6, "1.25e-6"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::json::write(Json(c.d)), c.text) << c.d;
        // Every written double reads back as the same double, of the float kind.
        const Json back = parse_ok(c.text);
        // Without the ".0" a text such as "1" would come back as an integer kind.
        ASSERT_TRUE(back.is_float()) << c.text;
        EXPECT_EQ(back.as_float(), c.d);
        // The comparison above takes 0.0 and -0.0 as equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(back.as_float()), std::signbit(c.d));
    }
    // JSON has no notation for infinities or NaN; null keeps the output valid, although such a
    // value does not survive the round trip.
    EXPECT_EQ(web::json::write(Json(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(web::json::write(Json(std::nan(""))), "null");
}

TEST(JsonWriter, RoundTripOfRandomDoubles) {
    // Bit patterns from a fixed xorshift sequence cover every exponent range.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // The generator advances x in place. A xorshift state must not be zero, as zero would
        // repeat for good.
        nmod::xorshift_next(x);
        double d;
        // Copying the bytes reinterprets the pattern without breaking the aliasing rules that a
        // pointer cast would violate.
        std::memcpy(&d, &x, sizeof d);
        // Patterns with all exponent bits set are infinities or NaN, about one in 2048, and are
        // written as null.
        if (!std::isfinite(d)) continue;
        const std::string text = web::json::write(Json(d));
        const Json back = parse_ok(text);
        // ASSERT ends the test at the first failure, where EXPECT could print thousands.
        ASSERT_TRUE(back.is_float()) << text;
        ASSERT_EQ(back.as_float(), d) << text;
    }
}

TEST(JsonWriter, Integers) {
    // Both 64-bit extremes must keep every digit, which a detour through a double would lose.
    EXPECT_EQ(web::json::write(Json(web::Array{Json(UINT64_MAX), Json(INT64_MIN), Json(0), Json(-7)})),
              "[18446744073709551615,-9223372036854775808,0,-7]");
}

TEST(Utf8, StrictValidation) {
    // Each invalid row breaks one rule of the encoding; the row with 0x28 has a lead byte followed
    // by an ordinary character. The last row needs the explicit length, because a string made from
    // the bare literal would end at the zero byte and be empty.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9d\x84\x9e", true},
        {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
        {"\xff", false},
        {"\xc0\xaf", false},                 // overlong "/"
        {"\xe0\x80\xaf", false},             // overlong
        {"\xed\xa0\x80", false},             // surrogate U+D800
        {"\xf4\x90\x80\x80", false},         // above U+10FFFF
        {"\xc3", false},                     // truncated
        {"\xe2\x82", false},
        {"\x80", false},                     // lone continuation
        {"a\xc3\x28", false},
        {std::string("\0", 1), true},
    };
    // PrintToString escapes the bytes, so that a failure message is readable even for invalid
    // UTF-8.
    for (const auto& c : cases) EXPECT_EQ(web::valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    // Text that is not UTF-8 is answered as the empty request.
    EXPECT_EQ(reply("{\"fn\":\"\xff\"}"), error_at("EOF while parsing a value at line 1 column 0"));
}

}  // namespace

}  // namespace json_test
