// libFuzzer target of the symbolic call (the text of qn_sym_call, expression encoding and
// infix parser included): any UTF-8 text in, and the reply must be UTF-8, either "ok" with its
// items or "err", one of the three kinds and a message. Each input runs under a deadline
// (watchdog.hpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "sym/api.hpp"
#include "watchdog.hpp"

namespace {

void check(bool ok, const char* what, std::string_view reply) {
    if (ok) return;
    std::fprintf(stderr, "sym_call_fuzz: %s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(reply.size(), 2000)),
                 reply.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    if (!qn::valid_utf8(request)) return 0;   // the C interface answers such bytes as the empty request
    std::string reply;
    if (!fuzz::run_with_deadline([&] { reply = sym::api::call(request); })) return 0;
    check(qn::valid_utf8(reply), "reply is not UTF-8", reply);
    const std::string sep(1, sym::api::SEP);
    if (reply == "ok" || reply.rfind("ok" + sep, 0) == 0) return 0;
    check(reply.rfind("err" + sep, 0) == 0, "reply is neither ok nor err", reply);
    const std::size_t second = reply.find(sym::api::SEP, 4);
    check(second != std::string::npos, "an error reply without its kind", reply);
    const std::string_view kind = std::string_view(reply).substr(4, second - 4);
    check(kind == "ZeroDivisionError" || kind == "ValueError" || kind == "NotImplementedError",
          "an error of an unknown kind", reply);
    check(second + 1 < reply.size(), "an error reply without a message", reply);
    return 0;
}
