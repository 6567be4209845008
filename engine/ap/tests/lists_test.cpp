// Prime lists, a_p lists and Sato-Tate moments: values, thread independence, limits and
// cancellation.
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "qn_testing.hpp"
#include "ap/ap.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace {

using ap::EllipticCurve;

const EllipticCurve E11 = EllipticCurve::create({0, -1, 1, -10, -20}).value();
const EllipticCurve E37 = EllipticCurve::create({0, 0, 1, -1, 0}).value();

template <class F>
auto in_arena(int threads, F&& f) {
    return qn::run_in_pool(threads, std::forward<F>(f));
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Aplist, Values) {
    // PARI/GP ellap for 11a1; none at 11.
    const ap::ApList want = {{2, -2}, {3, -1}, {5, 1}, {7, -2}, {11, std::nullopt}, {13, 4}, {17, -2}, {19, 0}};
    EXPECT_EQ(ap::aplist(E11, 20).value(), want);
    EXPECT_TRUE(ap::aplist(E11, 0).value().empty());
    EXPECT_TRUE(ap::aplist(E11, 1).value().empty());

    const EllipticCurve curves[] = {E11, E37};
    const auto many = ap::aplist_many(curves, 20).value();
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[0], want);
    EXPECT_EQ(many[1], ap::aplist(E37, 20).value());
    EXPECT_EQ(ap::aplist_many(std::span<const EllipticCurve>(curves, 2), 1).value(), std::vector<ap::ApList>(2));
    EXPECT_TRUE(ap::aplist_many({}, 100).value().empty());
}

TEST(Aplist, IndependentOfThreadCount) {
    // 78498 primes below 10^6: 19 full chunks of 4096 and a short one.
    const auto one = in_arena(1, [] { return ap::aplist(E37, 1000000).value(); });
    const auto eight = in_arena(8, [] { return ap::aplist(E37, 1000000).value(); });
    EXPECT_EQ(one.size(), 78498u);
    EXPECT_EQ(one, eight);
    const EllipticCurve curves[] = {E11, E37, E11};
    const auto many = in_arena(8, [&] { return ap::aplist_many(curves, 100000).value(); });
    EXPECT_EQ(many[2], many[0]);
    EXPECT_EQ(many[1], std::vector(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(many[1].size())));
}

TEST(Moments, Values) {
    // Means of (a_p^2/p)^k over the 24 good primes below 100 (PARI/GP).
    const struct { const EllipticCurve* E; double means[4]; } cases[] = {
        {&E11, {0.81132, 1.20202, 2.22220, 4.56813}},
        {&E37, {0.90697, 1.64921, 3.62071, 8.73877}},
    };
    for (const auto& c : cases) {
        const auto m = ap::moments(*c.E, 100, 4).value();
        EXPECT_EQ(m.count, 24u);
        ASSERT_EQ(m.means.size(), 4u);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.means[k], c.means[k], 6e-6) << "k=" << k + 1;
    }
    // kmax = 0: primes are still counted.
    const auto none = ap::moments(E11, 100, 0).value();
    EXPECT_EQ(none.count, 24u);
    EXPECT_TRUE(none.means.empty());
    // No primes: -0.0 / 1.0; only bad primes (disc = -496 = -2^4 31, and 3 ... ): +0.0.
    const auto empty = ap::moments(E11, 1, 2).value();
    EXPECT_EQ(empty.count, 0u);
    EXPECT_TRUE(same_bits(empty.means[0], -0.0));
    const EllipticCurve bad = EllipticCurve::create({0, 0, 0, 0, 3}).value();   // disc = -3888 = -2^4 3^5
    const auto all_bad = ap::moments(bad, 3, 2).value();
    EXPECT_EQ(all_bad.count, 0u);
    EXPECT_TRUE(same_bits(all_bad.means[0], 0.0));
}

TEST(Moments, BitForBitAcrossThreadCounts) {
    const auto one = in_arena(1, [] { return ap::moments(E11, 400000, 6).value(); });
    const auto eight = in_arena(8, [] { return ap::moments(E11, 400000, 6).value(); });
    EXPECT_EQ(one.count, eight.count);
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(same_bits(one.means[k], eight.means[k])) << k;
}

TEST(Limits, RefusedBeforeAllocating) {
    EXPECT_EQ(ap::aplist(E11, 10000000001ull).error(), "a_p list bound above 10^10: n = 10000000001");
    const EllipticCurve curves[] = {E11, E37};
    // Several lists are bounded by what they hold, one entry per prime: pi is concave, so two
    // lists to n / 2 hold more than one list to n.
    EXPECT_EQ(ap::aplist_many(curves, 5000000001ull).error(),
              "a_p lists of 2 curves hold more than 545065633 entries in all: n = 5000000001");
    const std::vector<EllipticCurve> many(4000000, E11);
    EXPECT_EQ(ap::aplist_many(many, 10000).error(),
              "a_p lists of 4000000 curves hold more than 545065633 entries in all: n = 10000");
    EXPECT_EQ(ap::moments(E11, UINT64_MAX, 4).error(), "moments bound above 2^48: n = 18446744073709551615");
    EXPECT_EQ(ap::moments(E11, 100, 4097).error(), "number of moments above 4096: kmax = 4097");
    EXPECT_EQ(ap::moments(E11, 100, 4096).value().means.size(), 4096u);
}

TEST(Cancel, LongListsUnwindWithInterrupted) {
    // Each of these takes seconds uninterrupted; the flag is raised after 150 ms, when the
    // primes are sieved and the a_p loop runs.
    for (int threads : {1, 4}) {
        {
            const qn_testing::InterruptRequested stop(150);
            EXPECT_THROW(in_arena(threads, [] { return ap::aplist(E37, 10000000).value(); }), interrupt::Interrupted);
        }
        {
            const qn_testing::InterruptRequested stop(150);
            EXPECT_THROW(in_arena(threads, [] { return ap::moments(E37, 10000000, 4).value(); }), interrupt::Interrupted);
        }
        {
            const qn_testing::InterruptRequested stop(150);
            const EllipticCurve curves[] = {E11, E37};
            EXPECT_THROW(in_arena(threads, [&] { return ap::aplist_many(curves, 10000000).value(); }), interrupt::Interrupted);
        }
    }
    // The flag is clear again and a later call runs normally.
    EXPECT_EQ(ap::aplist(E11, 20).value().size(), 8u);
}

}  // namespace
