/*
 * Pins the figures of two cost models, one for an exact characteristic polynomial of a Hecke
 * operator and one for newforms up to a bound. Integers such as dimensions, prime counts and bytes
 * of the first model are compared exactly, while seconds go through `EXPECT_SHOWN`, which rounds
 * the computed value to the digits of the quoted one. The Heilbronn count is held against the
 * enumerated list, and the dimensions against PARI/GP. Refused arguments to the two estimators
 * come back as error text that is matched word for word.
 */
#include "modsym/estimate.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "modsym/heilbronn.hpp"

namespace estimate_test {

namespace {

using modsym::estimate::estimate;
using modsym::estimate::newforms;

// x rounded to the significant digits of `shown`, the way a figure is quoted: a figure
// "about 2.915e-7" must round to exactly that.
double as_shown(double x, const char* shown) {
    // `shown` needs a nonzero digit: "0" would leave `sig` at 0 and pass precision -1, which
    // printf treats as no precision given.
    std::string digits(shown);
    const auto e = digits.find_first_of("eE");
    // Without an exponent `e` is npos, and `substr` then keeps the whole string.
    const std::string mantissa = digits.substr(0, e);
    int sig = 0;
    bool leading = true;
    // The point is skipped and zeros count only after the first nonzero digit: "0.06045" and
    // "12.90" both have four significant digits.
    for (char c : mantissa) {
        if (c < '0' || c > '9') continue;
        if (c == '0' && leading) continue;
        leading = false;
        ++sig;
    }
    char buf[64];
    // `%.*e` prints one digit before the point, so `sig - 1` after it gives `sig` in all. Reading
    // the text back yields the same double as the literal, which is why the macro can compare with
    // EXPECT_EQ.
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, x);
    return std::strtod(buf, nullptr);
}
// `shown` must be a literal, since its spelling sets the precision: stringizing keeps the last
// zero of 12.90, which the double itself would lose.
#define EXPECT_SHOWN(x, shown) EXPECT_EQ(as_shown((x), #shown), shown) << #x << " = " << (x)

TEST(Estimate, ExactCharpolyFigures) {
    const auto e11 = estimate(11, 2).value();
    EXPECT_EQ((std::vector<std::uint64_t>{e11.symbols, e11.dim, e11.genus, e11.primes, e11.primes_max}),
              (std::vector<std::uint64_t>{12, 2, 1, 1, 1}));
    // One prime suffices at level 11, so the exact run costs the same bytes and seconds as a
    // single run modulo p.
    EXPECT_EQ(e11.bytes_modp, 3000064);
    EXPECT_EQ(e11.bytes_exact, 3000064);
    EXPECT_SHOWN(e11.seconds_modp, 2.915e-7);
    EXPECT_EQ(e11.seconds_exact, e11.seconds_modp);

    const auto e389 = estimate(389, 2).value();
    EXPECT_EQ((std::vector<std::uint64_t>{e389.dim, e389.genus, e389.primes, e389.primes_max}),
              (std::vector<std::uint64_t>{33, 32, 2, 3}));
    EXPECT_EQ(e389.bytes_modp, 3030096);
    // Two primes are needed and both are held: 2 * 3030096 = 6060192.
    EXPECT_EQ(e389.bytes_exact, 6060192);
    EXPECT_SHOWN(e389.seconds_modp, 1.577e-4);

    const auto e5077 = estimate(5077, 2).value();
    EXPECT_EQ((std::vector<std::uint64_t>{e5077.dim, e5077.primes, e5077.primes_max}),
              (std::vector<std::uint64_t>{423, 18, 27}));
    EXPECT_EQ(e5077.bytes_modp, 8011704);
    // Memory stops following the prime count here: 18 primes are needed, yet the figure is 8 *
    // 8011704.
    EXPECT_EQ(e5077.bytes_exact, 64093632);   // 8 primes held
    EXPECT_SHOWN(e5077.seconds_modp, 0.06045);
    // Time still follows every prime: 18 * 0.06045 = 1.088, and for q = 97 below 48 * 0.2687 =
    // 12.90.
    EXPECT_SHOWN(e5077.seconds_exact, 1.088);

    const auto e97 = estimate(5077, 97).value();
    EXPECT_EQ(e97.primes, 48u);
    EXPECT_EQ(e97.primes_max, 60u);
    EXPECT_SHOWN(e97.seconds_modp, 0.2687);
    EXPECT_SHOWN(e97.seconds_exact, 12.90);

    // The empty space still takes one prime and the fixed 3000000 bytes, but no time.
    const auto e1 = estimate(1, 2).value();
    EXPECT_EQ(e1.dim, 0u);
    EXPECT_EQ(e1.primes, 1u);
    EXPECT_EQ(e1.bytes_modp, 3000000);
    EXPECT_EQ(e1.seconds_modp, 0);
    EXPECT_EQ(e1.seconds_exact, 0);
}

TEST(Estimate, Refusals) {
    EXPECT_EQ(estimate(0, 2).error(), "level N = 0 out of range");
    // 2 is a prime in range and fails only because it divides 22.
    EXPECT_EQ(estimate(22, 2).error(), "q = 2 must be a prime below 2^30 not dividing N = 22");
    EXPECT_EQ(estimate(11, std::uint64_t{1} << 30).error(),
              "q = 1073741824 must be a prime below 2^30 not dividing N = 11");
}

// The count agrees with the enumerated list, for primes and composites alike.
TEST(Estimate, HeilbronnCount) {
    EXPECT_EQ(modsym::estimate::heilbronn_count(97), 392u);
    for (std::uint64_t q = 2; q <= 600; ++q)
        EXPECT_EQ(modsym::estimate::heilbronn_count(q), modsym::linalg::heilbronn(static_cast<std::int64_t>(q)).size()) << q;
    // Arguments outside the range panic here instead of returning an error as `estimate` does.
    EXPECT_THROW(modsym::estimate::heilbronn_count(1), qn::Panic);
    EXPECT_THROW(modsym::estimate::heilbronn_count(std::uint64_t{1} << 30), qn::Panic);
}

TEST(NewformsEstimate, LevelEleven) {
    // The levels are the divisors 1 and 11, and the symbols add up over them: 1 + 12 = 13.
    const auto r = newforms(11, 2, 100).value();
    EXPECT_EQ((std::vector<std::uint64_t>{r.levels, r.dim_top, r.dim_new, r.primes, r.trace_primes}),
              (std::vector<std::uint64_t>{2, 2, 1, 1, 1}));
    EXPECT_EQ(r.symbols, 13);
    EXPECT_EQ(r.terms[0], 1);
    EXPECT_SHOWN(r.terms[1], 0.0042495);
    EXPECT_SHOWN(r.terms[2], 0.0042495);
    EXPECT_SHOWN(r.terms[3], 1.3e-5);
    EXPECT_SHOWN(r.terms[4], 8e-9);
    EXPECT_SHOWN(r.terms[5], 1.3e-5);
    EXPECT_SHOWN(r.terms[6], 8e-9);
    EXPECT_SHOWN(r.terms[7], 6.19e-9);
    EXPECT_SHOWN(r.terms[8], 1e-7);
    EXPECT_SHOWN(r.terms[9], 2.6e-5);
    EXPECT_SHOWN(r.terms[10], 1.6e-8);
    EXPECT_SHOWN(r.seconds, 0.002564);
    EXPECT_SHOWN(r.seconds_low, 0.001564);
    EXPECT_SHOWN(r.seconds_high, 0.004436);
    // All seven digits are significant, so this fixes the bytes to the unit, 3480 above the fixed
    // part that remains when there are no new forms.
    EXPECT_SHOWN(r.bytes, 1560680);
}

// Without new forms every term and the seconds are 0 and the bytes are the fixed part.
TEST(NewformsEstimate, NoNewForms) {
    const struct { std::uint64_t n, k; } cases[] = {{1, 2}, {2, 2}, {4, 2}, {1, 4}};
    for (const auto& c : cases) {
        const auto r = newforms(c.n, c.k, 100).value();
        EXPECT_EQ(r.dim_new, 0u) << c.n;
        EXPECT_EQ(r.primes, 0u) << c.n;
        EXPECT_EQ(r.trace_primes, 0u) << c.n;
        for (double t : r.terms) EXPECT_EQ(t, 0) << c.n;
        EXPECT_EQ(r.seconds, 0) << c.n;
        EXPECT_EQ(r.bytes, 1557200) << c.n;
    }
    const auto one = newforms(1, 2, 100).value();
    EXPECT_EQ(one.levels, 1u);
    EXPECT_EQ(one.dim_top, 0u);
    EXPECT_EQ(one.symbols, 1);
    EXPECT_EQ(newforms(11, 2, 0).value().trace_primes, 1u);   // a zero bound is answered
}

// New and full dimensions against PARI/GP: mfdim([N, k], 0), mfdim([N, k], 4), numdiv(N).
TEST(NewformsEstimate, DimensionsAgreeWithPari) {
    // At the prime level 5077 the only lower level is 1, which has no cusp forms of weight 2, so
    // all 422 cusp forms are new; one Eisenstein series makes the full dimension 423.
    const struct { std::uint64_t n, k, dim_new, dim_top, levels; } cases[] = {
        {100, 2, 1, 24, 9}, {64, 4, 5, 30, 7}, {210, 2, 5, 56, 16}, {12, 12, 2, 25, 6},
        {1, 12, 1, 2, 1}, {36, 6, 2, 36, 9}, {5077, 2, 422, 423, 2}, {720, 2, 10, 168, 30},
    };
    for (const auto& c : cases) {
        const auto r = newforms(c.n, c.k, 10).value();
        EXPECT_EQ(r.dim_new, c.dim_new) << c.n << " " << c.k;
        EXPECT_EQ(r.dim_top, c.dim_top) << c.n << " " << c.k;
        EXPECT_EQ(r.levels, c.levels) << c.n << " " << c.k;
    }
}

TEST(NewformsEstimate, Refusals) {
    EXPECT_EQ(newforms(0, 2, 100).error(), "level N = 0 out of range");
    EXPECT_EQ(newforms((std::uint64_t{1} << 30) + 1, 2, 100).error(), "level N = 1073741825 out of range");
    // Weights 1 and 2^31 lie just outside the two ends of the range and share one message.
    EXPECT_EQ(newforms(11, 1, 100).error(), "the weight must be an integer 2 <= k < 2^31");
    EXPECT_EQ(newforms(11, std::uint64_t{1} << 31, 100).error(), "the weight must be an integer 2 <= k < 2^31");
    // 2^24 itself is still allowed, so this is the smallest bound refused.
    EXPECT_EQ(newforms(11, 2, (std::uint64_t{1} << 24) + 1).error(), "'bound' = 16777217 is too large (at most 16777216)");
}

}  // namespace

}  // namespace estimate_test
