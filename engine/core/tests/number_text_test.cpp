// The printf/strtod forms of the number texts (used where the standard library has no
// floating-point to_chars/from_chars) against std::to_chars and std::from_chars.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace {

// Steps s by a fixed odd constant and scrambles the sum, so a fixed seed yields the same test
// inputs on every run.
std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double from_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

std::string to_chars_text(double x, std::chars_format f) {
    char buf[1200];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, f);
    return std::string(buf, r.ptr);
}

// Powers of two (whose rounding interval is lopsided), both signs, the ends of the range,
// decimal-looking values and random bit patterns.
std::vector<double> samples(int lo_exp, int hi_exp, int random_count, int max_random_exp) {
    // 9007199254740993 is 2^53 + 1, which no double holds; it is stored as 2^53. The next row
    // starts with the least subnormal, the least normal and the largest finite double.
    std::vector<double> xs = {0.0, -0.0, 0.1, 0.3, 1e23, 9007199254740993.0, 123456789012345680.0,
                              5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 4.35, 2.5e-7};
    for (int e = lo_exp; e <= hi_exp; ++e) {
        xs.push_back(std::ldexp(1.0, e));
        xs.push_back(-std::ldexp(1.0, e));
    }
    std::uint64_t s = 12345;
    while (random_count > 0) {
        const double d = from_bits(splitmix(s));
        // A rejected draw does not lower random_count, so the count asked for is the count kept.
        // With max_random_exp 1024 the bound is infinite and drops nothing more.
        if (!std::isfinite(d) || std::fabs(d) > std::ldexp(1.0, max_random_exp)) continue;
        xs.push_back(d);
        --random_count;
    }
    return xs;
}

TEST(NumberText, ShortestScientificMatchesToChars) {
    for (double x : samples(-1074, 1023, 20000, 1024))
        ASSERT_EQ(qn::detail::shortest_scientific_printf(x), to_chars_text(x, std::chars_format::scientific))
            << x;
}

TEST(NumberText, ShortestFixedMatchesToChars) {
    for (double x : samples(-80, 200, 3000, 200)) {
        // shortest_fixed_printf tries precisions 0, 1, 2 and so on, so a value near 1e-300 would
        // need about 300 rounds. Zero reads back at precision 0 and stays in.
        if (std::fabs(x) != 0 && std::fabs(x) < 1e-80) continue;
        ASSERT_EQ(qn::detail::shortest_fixed_printf(x), to_chars_text(x, std::chars_format::fixed)) << x;
    }
}

TEST(NumberText, ShortestGeneralMatchesToChars) {
    for (double x : samples(-80, 200, 3000, 200)) {
        if (std::fabs(x) != 0 && std::fabs(x) < 1e-80) continue;
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, x);
        // On equal length the fixed text wins: 10000 stays "10000" against "1e+04", while 100000
        // becomes "1e+05".
        ASSERT_EQ(qn::detail::shortest_general_printf(x), std::string(buf, r.ptr)) << x;
    }
}

TEST(NumberText, ReadDoubleMatchesFromChars) {
    // The last digit decides at both ends: 2.4703282292062328e-324 rounds up to the least
    // subnormal, while 2.4703282292062327e-324 rounds to zero and is out of range;
    // 1.7976931348623158e308 rounds to the largest double, while 1.7976931348623159e308 overflows.
    std::vector<std::string> texts = {"0", "-0", "0.000", "0e999", "1e400", "-1e400", "1e-400", "-1e-400",
                                      "1e-310", "2.4703282292062328e-324", "2.4703282292062327e-324",
                                      "1.7976931348623158e308", "1.7976931348623159e308",
                                      "123456789012345678901234567890", "0.1", "1.5e-7"};
    std::uint64_t s = 99;
    for (int i = 0; i < 5000; ++i) {
        // Up to 25 random digits with a random point and exponent.
        std::string t = (splitmix(s) & 1) ? "-" : "";
        const int n = 1 + static_cast<int>(splitmix(s) % 25);
        t += static_cast<char>('1' + splitmix(s) % 9);
        for (int k = 1; k < n; ++k) t += static_cast<char>('0' + splitmix(s) % 10);
        // n counts digits without the sign. The point lands after digit 1 to n - 1, one place
        // further when a minus leads: "-123" becomes "-1.23" or "-12.3".
        if (n > 1 && (splitmix(s) & 1)) t.insert(1 + splitmix(s) % (n - 1) + (t[0] == '-'), ".");
        t += "e" + std::to_string(static_cast<int>(splitmix(s) % 700) - 350);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double want = -1, got = -1;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), want);
        ASSERT_EQ(qn::detail::read_double_strtod(t, got), r.ec) << t;
        if (r.ec == std::errc()) {
            // Compares bytes because == holds for 0.0 and -0.0, and "-0" must keep its sign.
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t;
        }
    }
}

TEST(NumberText, ReadDoubleTakesOnlyAWholeDecimalText) {
    // strtod alone would skip the blank in " 1", take "+1", "inf" and "0x10", and stop early in
    // "1.2.3"; decimal_text turns them away first, so v keeps its 7.
    for (const char* t : {"", "-", ".", "+1", " 1", "1 ", "inf", "nan", "0x10", "1.2.3", "1e", "1e+", "--1", "1e5.0"}) {
        double v = 7;
        EXPECT_EQ(qn::read_double(t, v), std::errc::invalid_argument) << t;
        EXPECT_EQ(qn::detail::read_double_strtod(t, v), std::errc::invalid_argument) << t;
        EXPECT_EQ(v, 7) << t;
    }
    for (const char* t : {"1.", ".5", "-.5e3", "1E+2", "007"}) {
        double a = 0, b = 0;
        EXPECT_EQ(qn::read_double(t, a), std::errc()) << t;
        EXPECT_EQ(qn::detail::read_double_strtod(t, b), std::errc()) << t;
        EXPECT_EQ(a, std::strtod(t, nullptr)) << t;
        EXPECT_EQ(b, a) << t;
    }
}

TEST(NumberText, ExponentForms) {
    EXPECT_EQ(qn::exponent_shortest(3.5e12), "3.5e12");
    EXPECT_EQ(qn::exponent_shortest(1e-5), "1e-5");
    EXPECT_EQ(qn::exponent_form(12345), "1.23e4");
    // shortest_scientific keeps the sign and the two-digit exponent that the exponent_ functions
    // strip.
    EXPECT_EQ(qn::shortest_scientific(0.0), "0e+00");
}

TEST(NumberText, FixedForms) {
    EXPECT_EQ(qn::fixed_form(2.5, 4), "2.5000");
    // Rounds to zero but keeps the minus sign.
    EXPECT_EQ(qn::fixed_form(-0.04999, 1), "-0.0");
    EXPECT_EQ(qn::fixed_form(1e20, 0), "100000000000000000000");
    // Past any small buffer: all 101 digits of 1e100 (as the double holds it) and 4 decimals.
    const std::string big = qn::fixed_form(1e100, 4);
    EXPECT_EQ(big.size(), 106u);
    EXPECT_EQ(big.substr(0, 12), "100000000000");
    EXPECT_EQ(big.substr(big.size() - 5), ".0000");
}

}  // namespace
