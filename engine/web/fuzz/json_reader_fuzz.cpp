// libFuzzer target of the JSON reader and writer, the model for the target of every parser of
// outside bytes: any bytes in; a text that reads must write out compactly and read back to
// the same value; a failure carries a message and a position inside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "web/json.hpp"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "json_reader_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!web::valid_utf8(text)) return 0;   // the callers answer such bytes as the empty text
    // A small budget, so that the budget's refusal is reached too.
    auto parsed = web::json::parse(text, std::uint64_t{1} << 20);
    if (auto* e = std::get_if<web::json::ParseError>(&parsed)) {
        check(!e->message.empty(), "a failure without a message");
        check(e->line <= size + 1 && e->column <= size, "a failure positioned outside the text");
        return 0;
    }
    const web::Json& v = std::get<web::Json>(parsed);
    const std::string written = web::json::write(v);
    auto again = web::json::parse(written);
    check(std::holds_alternative<web::Json>(again), "written text does not read back");
    // Doubles read back exactly (the writer's shortest form); NaN cannot be read, so equality
    // of the values is the check.
    check(std::get<web::Json>(again) == v, "written text reads back to another value");
    check(web::json::write(std::get<web::Json>(again)) == written, "writing is not stable");
    return 0;
}
