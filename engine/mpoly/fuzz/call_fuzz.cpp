// The fuzz loop of the binary polynomial call as a program, built with AddressSanitizer and
// UndefinedBehaviorSanitizer: `mpoly_call_fuzz [frames] [seed]`. Exits non-zero on a
// malformed reply; a sanitizer report ends it on its own.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fuzz_frames.hpp"

int main(int argc, char** argv) {
    const std::size_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 0x9E3779B97F4A7C15ULL;
    const auto st = mpoly_fuzz::fuzz_frames(seed, frames);
    std::printf("frames %zu: ok %zu, er %zu, cancelled %zu\n", st.frames, st.ok, st.er, st.cancelled);
    if (!st.failure.empty()) {
        std::printf("malformed reply: %s\n", st.failure.c_str());
        return 1;
    }
    return 0;
}
