// The dispatcher frame: "fn" lookup, the frame's own messages, the reply envelope, and how a
// table of handlers is consulted.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "web/call.hpp"
#include "web/write.hpp"

namespace dispatch_test {

namespace {

using web::Json;

qn::Result<Json> echo(const Json& request) { return request; }
qn::Result<Json> fail(const Json&) { return qn::err("the level must be a positive integer"); }
// Keys are inserted out of order on purpose, "z" before "a" and "checks" before "T", so the
// expected reply can show that the writer sorts them by byte value, capitals first.
qn::Result<Json> record(const Json&) {
    web::Object inner{{"z", Json(1)}, {"a", Json(2.5)}};
    return Json(web::Object{{"checks", Json(web::Array{Json("x")})},
                            {"T", Json(web::Array{Json(web::Array{Json(2), Json(1)})})},
                            {"dim", Json(3)},
                            {"items", Json(web::Array{Json(inner)})},
                            {"big", Json(std::string("-98765432109876543210"))}});
}

// Two names may share one handler.
const web::Entry TABLE[] = {
    {"echo", echo}, {"fail", fail}, {"record", record}, {"weight2", record}, {"charpoly_exact", record},
};

// Passing TABLE explicitly keeps these tests independent of which engines the default table holds.
std::string reply(std::string_view request) { return web::call(TABLE, request); }

TEST(Dispatch, MissingFn) {
    for (const char* r : {"[1,2]", "{}", "{\"f\":\"ap\"}", "{\"fn\":5}", "{\"fn\":null}", "5", "\"fn\"", "null"})
        EXPECT_EQ(reply(r), "{\"error\":\"missing fn\"}") << r;
}

TEST(Dispatch, UnknownFnQuotesTheNameAsSpelled) {
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"fn":"nope"})", R"({"error":"unknown fn 'nope'"})"},
        {R"({"fn":"AP"})", R"({"error":"unknown fn 'AP'"})"},
        {R"({"fn":"Echo"})", R"({"error":"unknown fn 'Echo'"})"},
        {R"({"fn":"echo "})", R"({"error":"unknown fn 'echo '"})"},
        {R"({"fn":""})", R"({"error":"unknown fn ''"})"},
        {R"({"fn":"a\"b\u00e9"})", "{\"error\":\"unknown fn 'a\\\"b\xc3\xa9'\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply(c.request), c.reply) << c.request;
    // A long name is quoted whole, without truncation.
    const std::string long_name(5000, 'q');
    EXPECT_EQ(reply("{\"fn\":\"" + long_name + "\"}"), "{\"error\":\"unknown fn '" + long_name + "'\"}");
}

TEST(Dispatch, FunctionsWithoutTheirEngineAreUnknown) {
    // The default table holds only functions whose engines are joined to the call.
    for (const char* fn : {"dims", "charpoly", "ap", "is_prime", "perm_group"}) {
        // A name that is in the default table is skipped, so joining its engine to the call does
        // not break this test.
        bool present = false;
        for (const auto& e : web::functions()) present |= e.fn == fn;
        if (present) continue;
        EXPECT_EQ(web::call("{\"fn\":\"" + std::string(fn) + "\"}"),
                  "{\"error\":\"unknown fn '" + std::string(fn) + "'\"}");
    }
}

TEST(Dispatch, EnvelopeAndKeyOrder) {
    EXPECT_EQ(reply(R"({"fn":"record"})"),
              R"({"ok":{"T":[[2,1]],"big":"-98765432109876543210","checks":["x"],"dim":3,"items":[{"a":2.5,"z":1}]}})");
    EXPECT_EQ(reply(R"({"fn":"fail","n":0})"), R"({"error":"the level must be a positive integer"})");
    // Two names of one handler answer identically.
    EXPECT_EQ(reply(R"({"fn":"weight2","n":11,"q":2})"), reply(R"({"fn":"charpoly_exact","n":11,"q":2})"));
}

TEST(Dispatch, RequestShapes) {
    // Whitespace after the object is allowed; "fn" given twice is dispatched by the last one.
    EXPECT_EQ(reply("{\"fn\":\"echo\"} \t\r\n "), R"({"ok":{"fn":"echo"}})");
    // The echoed object shows that the earlier "fn" is replaced rather than kept beside the later
    // one, and that nested keys are sorted too.
    EXPECT_EQ(reply(R"({"fn":"nope","x":[1,{"b":1,"a":2}],"fn":"echo"})"),
              R"({"ok":{"fn":"echo","x":[1,{"a":2,"b":1}]}})");
    // A member no handler reads changes nothing.
    EXPECT_EQ(reply(R"({"fn":"record","extra":{"deep":[1,2,3]}})"), reply(R"({"fn":"record"})"));
}

TEST(Dispatch, OversizedRequestIsRefusedBeforeReading) {
    // Untouched zero pages: the text is refused without being read.
    const std::size_t n = web::MAX_REQUEST + 1;
    // The limit is 2^28 bytes and the mapping is one byte longer. MAP_NORESERVE and the untouched
    // pages keep the test from needing that much real memory.
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    EXPECT_EQ(reply(std::string_view(static_cast<const char*>(p), n)),
              "{\"error\":\"request too large: 268435457 bytes (at most 268435456)\"}");
    munmap(p, n);
}

// Inputs a fuzzer would try: each gets an error reply and nothing crashes.
TEST(Dispatch, MalformedInputsGetErrorReplies) {
    const std::string valid = R"({"fn":"echo","a":[1,-2,3.5e-3,"x\u00e9",{"b":[true,false,null]}]})";
    std::vector<std::string> inputs;
    // The bound k < size leaves out the complete text, and k = 0 gives the empty request.
    for (std::size_t k = 0; k < valid.size(); ++k) inputs.push_back(valid.substr(0, k));   // every truncation
    // Deep nesting would exhaust the stack of a parser that recursed without a depth limit.
    inputs.push_back(std::string(100000, '['));
    inputs.push_back(std::string(100000, '{'));
    inputs.push_back("[" + std::string(100000, '9') + "]");
    inputs.push_back("[1e" + std::string(100000, '9') + "]");
    inputs.push_back("[-0." + std::string(100000, '0') + "1e-99999]");
    inputs.push_back("\"" + std::string(1000, '\\'));
    // The explicit length 14 keeps the NUL after the 13 visible characters; building from a plain
    // C string would stop before it.
    inputs.push_back(std::string("{\"fn\":\"echo\"}\0", 14));
    for (const auto& in : inputs) {
        const std::string r = reply(in);
        // Either envelope is accepted, because the loop checks only that a well-formed kind of
        // reply comes back; exact messages are pinned below.
        EXPECT_TRUE(r.rfind("{\"error\":", 0) == 0 || r.rfind("{\"ok\":", 0) == 0) << r.substr(0, 80);
        EXPECT_TRUE(web::valid_utf8(r));
    }
    // A double reaches about 1.8e308, so 300 digits still parse and the request fails only for
    // want of "fn", while 400 digits overflow. Column 401 is the last digit, as the bracket takes
    // column 1.
    EXPECT_EQ(reply("[" + std::string(300, '9') + "]"), R"({"error":"missing fn"})");
    EXPECT_EQ(reply("[" + std::string(400, '9') + "]"), R"({"error":"number out of range at line 1 column 401"})");
    // The exponent starts at column 4, so column 13 is its tenth digit: the error is placed there
    // and not at the end of the 100000 digits.
    EXPECT_EQ(reply("[1e" + std::string(100000, '9') + "]"), R"({"error":"number out of range at line 1 column 13"})");
}

}  // namespace

}  // namespace dispatch_test
