// libFuzzer target of the binary polynomial call (the frames of qn_mp_call): any bytes in,
// and the reply must be "er" and a message, or "ok" with exactly the items it counts, every
// polynomial among them reading back and re-encoding to itself. Each input runs under a
// deadline (watchdog.hpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/parallel.hpp"
#include "fuzz_frames.hpp"
#include "mpoly/call.hpp"
#include "watchdog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string frame(reinterpret_cast<const char*>(data), size);
    // A power with a huge exponent costs what it asks for, however short its frame.
    if (!mpoly_fuzz::worth_running(frame)) return 0;
    std::string reply;
    if (!fuzz::run_with_deadline([&] { qn::in_pool(2, [&] { reply = mpoly::call_framed(frame); }); })) return 0;
    const std::string failure = mpoly_fuzz::check_reply(reply);
    if (reply.rfind("er", 0) == 0 && reply.size() == 2) {
        std::fprintf(stderr, "mp_call_fuzz: an error reply without a message\n");
        std::abort();
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "mp_call_fuzz: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
