// Rational newforms of weight 2 on Gamma0(N): the splitting modulo a prime, the checked
// answer and the level cache. Expected values: isogeny classes of elliptic curves of
// conductor N with their a_p (PARI/GP ellsearch and ellap, fixture by
// scripts/oracles/rational_newforms.gp), and the dimensions of the spaces.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

#include "qn_testing.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/modsym.hpp"
#include "modsym/newform_split.hpp"
#include "modsym/rational_newforms.hpp"

namespace modsym::newforms {
namespace {

using Forms = std::vector<Coefficients>;

Forms coefficient_lists(const Newforms& r) {
    Forms out;
    for (const auto& f : r.forms) out.push_back(f.coefficients);
    return out;
}

TEST(RationalNewforms, AgreeWithTheIsogenyClassesOfEllipticCurves) {
    int levels = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/rational_newforms.txt")) {
        std::istringstream s(line);
        std::uint64_t n, bound, count;
        s >> n >> bound >> count;
        std::vector<std::uint64_t> primes;
        for (std::uint64_t l = 2; l <= bound; ++l)
            if (n % l != 0 && exact::is_prime(l)) primes.push_back(l);
        Forms expected(count);
        for (auto& form : expected) {
            for (std::uint64_t l : primes) {
                std::int64_t a;
                s >> a;
                form.emplace_back(l, a);
            }
            std::string bar;
            s >> bar;
        }
        std::sort(expected.begin(), expected.end());
        const auto r = rational_newforms(n, bound);
        ASSERT_TRUE(r.ok()) << "N=" << n << ": " << r.error();
        EXPECT_EQ(coefficient_lists(*r), expected) << "N=" << n;
        EXPECT_EQ(r->status, "checked");
        EXPECT_EQ(r->level, n);
        ++levels;
    }
    EXPECT_EQ(levels, 205);
}

TEST(RationalNewforms, RecordAndCheckSentences) {
    // 11a: a_2..a_13 = -2, -1, 1, -2, 4 (ellap); the space has dimension genus 1 + 1 cusp form.
    const auto r = rational_newforms(11, 13);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(coefficient_lists(*r), (Forms{{{2, -2}, {3, -1}, {5, 1}, {7, -2}, {13, 4}}}));
    EXPECT_EQ(r->dim, 2u);
    EXPECT_EQ(r->primes, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(r->checks, (std::vector<std::string>{
                             "every a_p (p <= 13) within the Hasse bound",
                             "the same newform coefficients and old components (dimensions and eigenvalues) modulo "
                             "2147483629 and 2147483587; the lower levels' newforms, shared by both, were checked "
                             "the same way"}));
    // A bound below 2 leaves every form with an empty list; the sentence repeats the bound.
    const auto empty = rational_newforms(37, 1);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(coefficient_lists(*empty), (Forms{{}, {}}));
    EXPECT_EQ(empty->checks[0], "every a_p (p <= 1) within the Hasse bound");
}

TEST(RationalNewforms, OldFormsAreSetAside) {
    // Level 22: no newforms; 11a occurs twice (d(22/11) = 2) with a_3 = -1; the space is the
    // genus 2 plus the 3 Eisenstein dimensions of the 4 cusps. Splitting primes skip 2.
    const auto r = rational_newforms(22, 100);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->forms.empty());
    EXPECT_EQ(r->old, (std::vector<OldComponent>{{2, {{3, -1}}}}));
    EXPECT_EQ(r->primes, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(r->dim, 5u);
    EXPECT_EQ(r->status, "checked");
    EXPECT_EQ(r->checks.size(), 2u);
    // The cache holds the proper divisors, and only them: the prime level 389 (one rational
    // newform, 389a) is never cached by its own call.
    ASSERT_NE(cache_lookup(11), nullptr);
    EXPECT_EQ(cache_lookup(11)->size(), 1u);
    const auto top = rational_newforms(389, 5);
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(coefficient_lists(*top), (Forms{{{2, -2}, {3, -2}, {5, -3}}}));
    EXPECT_EQ(cache_lookup(389), nullptr);
}

TEST(RationalNewforms, ConcurrentCallsShareTheCache) {
    // Four levels with common divisors (11, 15, 22, 30, 33, ...) computed on four threads at
    // once, racing for the same lower levels, then again one after the other from the cache.
    const std::uint64_t levels[] = {330, 660, 990, 462};
    std::vector<Forms> parallel(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { parallel[i] = coefficient_lists(rational_newforms(levels[i], 30).value()); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(coefficient_lists(rational_newforms(levels[i], 30).value()), parallel[i]) << levels[i];
        EXPECT_FALSE(parallel[i].empty());
    }
    ASSERT_NE(cache_lookup(165), nullptr);
    EXPECT_EQ(cache_lookup(462), nullptr);   // divides none of the others
}

TEST(RationalNewforms, PollsTheInterruptFlag) {
    {
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW((void)rational_newforms(5077, 100), interrupt::Interrupted);
    }
    // Set while the coefficients run on the pool (a_l for every l < 10^6 would take minutes):
    // the interrupt comes back out of the workers.
    {
        const qn_testing::InterruptRequested later(50);
        EXPECT_THROW((void)rational_newforms(5077, 1000000), interrupt::Interrupted);
    }
}

TEST(RationalNewforms, Errors) {
    const struct { std::uint64_t n, bound; const char* message; } cases[] = {
        {0, 100, "level N = 0"},
        {(std::uint64_t{1} << 31) + 1, 100, "level N = 2147483649 out of range"},
        {11, 10000001, "'bound' = 10000001 is too large (at most 10000000)"},
    };
    for (const auto& c : cases) {
        const auto r = rational_newforms(c.n, c.bound);
        ASSERT_FALSE(r.ok()) << c.n;
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(NewformsMod, SmallLevelsAndSplittingPrimes) {
    // N = 1: empty space, nothing used. N = 6: Eisenstein part only (dimension 3), T_5 has
    // the single eigenvalue 6 > 2 sqrt 5, so nothing survives; the first prime skips 2 and 3.
    const auto one = newforms_mod(1, 50, FIRST_PRIME);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->dim, 0u);
    EXPECT_TRUE(one->forms.empty() && one->old.empty() && one->primes.empty());
    EXPECT_EQ(one->status, "unchecked");
    const auto six = newforms_mod(6, 50, FIRST_PRIME);
    ASSERT_TRUE(six.ok());
    EXPECT_EQ(six->dim, 3u);
    EXPECT_EQ(six->primes, (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(six->forms.empty() && six->old.empty());
}

TEST(NewformsMod, SymmetricRangeAndSortedForms) {
    // 57 = 3 * 19 has three classes (ellap): 57a (-2, -3, -5), 57b (1, -2, 0), 57c (-2, 1, 3)
    // at p = 2, 5, 7; they come sorted by a_2, then a_5, negative residues as negative numbers.
    const auto r = newforms_mod(57, 7, SECOND_PRIME);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->forms.size(), 3u);
    EXPECT_EQ(r->forms[0].coefficients, (Coefficients{{2, -2}, {5, -3}, {7, -5}}));
    EXPECT_EQ(r->forms[1].coefficients, (Coefficients{{2, -2}, {5, 1}, {7, 3}}));
    EXPECT_EQ(r->forms[2].coefficients, (Coefficients{{2, 1}, {5, -2}, {7, 0}}));
}

TEST(NewformsMod, ResultsDoNotDependOnThreadCount) {
    auto run = [](int threads) {
        return qn::run_in_pool(threads, [] { return newforms_mod(210, 60, FIRST_PRIME).value(); });
    };
    const Newforms a = run(1), b = run(4);
    EXPECT_EQ(a.forms, b.forms);
    EXPECT_EQ(a.old, b.old);
    EXPECT_EQ(a.primes, b.primes);
    EXPECT_EQ(a.forms.size(), 5u);
}

TEST(NewformsMod, KernelAndSettle) {
    constexpr std::uint64_t p = 7;
    // x + 2y + 3z = 0: kernel spanned by (-2, 1, 0) and (-3, 0, 1) mod 7.
    EXPECT_EQ(kernel({{1, 2, 3}}, 3, p), (linalg::Matrix{{5, 1, 0}, {4, 0, 1}}));
    EXPECT_EQ(kernel({}, 2, p), (linalg::Matrix{{1, 0}, {0, 1}}));
    EXPECT_TRUE(kernel({{1, 0}, {0, 1}}, 2, p).empty());

    // One old newform containing (2, -2), counted twice; a one-dimensional space cannot
    // hold it, a two-dimensional one is exactly old, a three-dimensional one is kept.
    auto forms = std::make_shared<const FormList>(FormList{{{2, -2}, {3, -1}}});
    const std::vector<OldLevel> levels{{forms, 2}};
    std::vector<OldComponent> old;
    auto sub = [](std::size_t d, Coefficients e) { return Sub{linalg::Matrix(d, linalg::Row(4, 0)), std::move(e)}; };
    const auto bad = settle({sub(1, {{2, -2}, {3, -1}})}, levels, old);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "old multiplicity 2 exceeds the dimension 1 at [(2, -2), (3, -1)]");
    const auto kept = settle({sub(2, {{2, -2}}), sub(3, {{2, -2}}), sub(1, {{2, 1}})}, levels, old);
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].basis.size(), 3u);
    EXPECT_EQ(old, (std::vector<OldComponent>{{2, {{2, -2}}}}));
}

TEST(NewformsMod, ProgressLines) {
    setenv("QUORLIN_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    const auto r = newforms_mod(1, 10, FIRST_PRIME);
    const std::string out = testing::internal::GetCapturedStderr();
    unsetenv("QUORLIN_DEBUG");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(qn_testing::matches(out, "  N=1{ +}{d+}.{d}{d}{d} s  space, dim 0\n"
                                         "  N=1{ +}{d+}.{d}{d}{d} s  old systems (lower levels)\n"))
        << out;
    // Invalid UTF-8 switches the lines off.
    setenv("QUORLIN_DEBUG", "\xff", 1);
    testing::internal::CaptureStderr();
    (void)newforms_mod(1, 10, FIRST_PRIME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("QUORLIN_DEBUG");
}

}  // namespace
}  // namespace modsym::newforms
