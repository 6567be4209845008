/*
 * Pins the lists of Heilbronn matrices for small q and the Hecke matrices computed modulo a prime.
 * Literal lists are compared as vectors, so their order counts as much as their contents. One
 * helper builds presentation, space and matrix in turn for the level and thread-count tests; the
 * interrupt test builds the first two itself so that they are finished before the flag is raised.
 */
#include <gtest/gtest.h>

#include "qn_testing.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/heilbronn.hpp"
#include "modsym/space.hpp"

namespace heilbronn_test {

namespace {

using modsym::linalg::Heilbronn;
using modsym::linalg::heilbronn;
using List = std::vector<Heilbronn>;

TEST(Heilbronn, SmallLists) {
    EXPECT_EQ(heilbronn(2), (List{{1, 0, 0, 2}, {2, 0, 0, 1}, {2, 1, 0, 1}, {1, 0, 1, 2}}));
    // Entries may be negative while the determinant stays q: the last matrix gives (-1)(-3) - 0 *
    // 1 = 3.
    EXPECT_EQ(heilbronn(3), (List{{1, 0, 0, 3}, {3, 1, 0, 1}, {1, 0, 1, 3}, {3, 0, 0, 1}, {3, -1, 0, 1}, {-1, 0, 1, -3}}));
    EXPECT_EQ(heilbronn(5), (List{{1, 0, 0, 5}, {5, 2, 0, 1}, {2, 1, 1, 3}, {1, 0, 3, 5}, {5, 1, 0, 1}, {1, 0, 1, 5},
                                  {5, 0, 0, 1}, {5, -1, 0, 1}, {-1, 0, 1, -5}, {5, -2, 0, 1}, {-2, 1, 1, -3},
                                  {1, 0, -3, 5}}));
}

TEST(Heilbronn, SizesAndDeterminants) {
    const struct { std::int64_t q; std::size_t size; } cases[] = {{7, 18}, {11, 30}, {13, 38}, {97, 392}};
    for (const auto& c : cases) {
        const List h = heilbronn(c.q);
        EXPECT_EQ(h.size(), c.size) << c.q;
        for (const auto& m : h) {
            ASSERT_EQ(m[0] * m[3] - m[1] * m[2], c.q);
            for (auto x : m) ASSERT_LE(std::llabs(x), c.q);
        }
    }
}

TEST(Heilbronn, RejectsPrimesOutOfRange) {
    try {
        heilbronn(1);
        FAIL();
    } catch (const qn::Panic& e) {
        EXPECT_STREQ(e.what(), "Hecke prime 1 out of range");
    }
    try {
        heilbronn(std::int64_t{1} << 30);
        FAIL();
    } catch (const qn::Panic& e) {
        EXPECT_STREQ(e.what(), "Hecke prime 1073741824 out of range");
    }
    std::uint64_t count = 0;   // the largest accepted value starts its list normally
    // Throwing from the callback at the tenth matrix ends an enumeration that would otherwise be
    // huge. The int cannot be mistaken for the Panic of the range check. The argument is 2^30 - 1,
    // a multiple of 3, so this call tests the range and not primality.
    EXPECT_THROW(modsym::linalg::for_each_heilbronn((std::int64_t{1} << 30) - 1,
                                                    [&](const Heilbronn&) {
                                                        if (++count == 10) throw 1;
                                                    }),
                 int);
}

modsym::linalg::Matrix hecke(std::uint64_t n, std::uint64_t q, std::uint64_t p) {
    const modsym::Presentation pr(n);
    const modsym::Space s(pr, p);
    return s.hecke_matrix(pr, q);
}

TEST(HeckeMatrix, SmallLevels) {
    const std::uint64_t p = 67108859;
    using M = modsym::linalg::Matrix;
    // Entries are residues, so p - 2 stands for -2. The matrix is triangular with eigenvalues 3
    // and -2 on its diagonal.
    EXPECT_EQ(hecke(11, 2, p), (M{{3, p - 2}, {0, p - 2}}));
    EXPECT_EQ(hecke(11, 3, p), (M{{4, p - 2}, {0, p - 1}}));
    EXPECT_EQ(hecke(37, 2, p), (M{{3, 0, 2}, {0, p - 2, 0}, {0, 0, 0}}));
    EXPECT_TRUE(hecke(1, 2, p).empty());
}

// Levels whose dimensions meet the 64-column blocks (PARI msdim: 64 at 761, 65 at 773, 129
// at 1543), built at one thread and at eight.
TEST(HeckeMatrix, IndependentOfThreadCount) {
    const struct { std::uint64_t n, dim; } cases[] = {{761, 64}, {773, 65}, {1543, 129}};
    for (const auto& c : cases) {
        // The whole chain runs inside the pool, so presentation and space are rebuilt at each
        // thread count too.
        const auto a = qn::run_in_pool(1, [&] { return hecke(c.n, 3, 1000003); });
        const auto b = qn::run_in_pool(8, [&] { return hecke(c.n, 3, 1000003); });
        EXPECT_EQ(a.size(), c.dim);
        EXPECT_EQ(a, b) << c.n;
    }
}

// The Hecke matrix polls only inside its parallel tasks before the first column block, so a
// set flag must come back out of the pool as Interrupted.
TEST(HeckeMatrix, InterruptUnwindsOutOfThePool) {
    const modsym::Presentation pr(5077);
    const modsym::Space s(pr, 67108859);
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(qn::run_in_pool(8, [&] { return s.hecke_matrix(pr, 2); }), interrupt::Interrupted);
}

}  // namespace

}  // namespace heilbronn_test
