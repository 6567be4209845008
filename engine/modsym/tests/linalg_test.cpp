// The modular-symbol layer over the dense elimination: its bound on the prime.
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "modsym/linalg.hpp"

namespace linalg_test {

namespace {

namespace la = modsym::linalg;
using V = std::vector<std::uint64_t>;

TEST(Charpoly, ModulusBound) {
    try {
        la::charpoly({{1}}, std::uint64_t{1} << 31);
        FAIL();
    } catch (const qn::Panic& e) {
        EXPECT_STREQ(e.what(), "assertion failed: p < 1 << 31");
    }
    EXPECT_EQ(la::charpoly({{5}}, 2147483647), (V{2147483642, 1}));
    EXPECT_THROW(la::charpoly({{5}}, 0), qn::Panic);   // a zero modulus unwinds, never traps
    EXPECT_EQ(la::charpoly({}, 0), V{1});
}

}  // namespace

}  // namespace linalg_test
