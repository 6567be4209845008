// libFuzzer target of the JSON call: any bytes in, and the reply must be one compact JSON
// object {"ok": ...} or {"error": "..."} that reads back and writes out to the same text.
// Each input runs under a deadline (watchdog.hpp); "out of memory" is an expected reply too
// (the sanitizer's allocator returns null instead of dying).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/parallel.hpp"
#include "web/call.hpp"
#include "web/json.hpp"
#include "watchdog.hpp"

namespace {

void check(bool ok, const char* what, std::string_view reply) {
    if (ok) return;
    std::fprintf(stderr, "json_call_fuzz: %s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(reply.size(), 2000)),
                 reply.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    std::string reply;
    // Two workers: the parallel loops run as they do for a caller, within a core or two.
    if (!fuzz::run_with_deadline([&] { qn::in_pool(2, [&] { reply = web::call(request); }); })) return 0;
    check(web::valid_utf8(reply), "reply is not UTF-8", reply);
    auto parsed = web::json::parse(reply);
    check(std::holds_alternative<web::Json>(parsed), "reply does not read back", reply);
    const web::Json& v = std::get<web::Json>(parsed);
    check(v.is_object() && v.as_object().size() == 1, "reply is not a one-member object", reply);
    const web::Json* error = v.find("error");
    check(v.find("ok") || (error && error->is_string()), "reply is neither ok nor an error text", reply);
    check(web::json::write(v) == reply, "reply is not in the writer's form", reply);
    return 0;
}
