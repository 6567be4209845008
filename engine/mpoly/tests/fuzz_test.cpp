// The seeded fuzzing of the binary polynomial call; the AddressSanitizer build runs the same
// loop on many more frames (fuzz/call_fuzz.cpp).
#include <gtest/gtest.h>

#include "fuzz_frames.hpp"

namespace fuzz_test {

TEST(Fuzz, MutatedFramesGetWellFormedReplies) {
    const auto st = mpoly_fuzz::fuzz_frames(0x2545F4914F6CDD1DULL, 20000);
    EXPECT_EQ(st.failure, "");
    EXPECT_GT(st.frames, 19000u);
    // The mutations keep enough frames valid to reach the operations.
    EXPECT_GT(st.ok, st.frames / 10);
}

}  // namespace fuzz_test
