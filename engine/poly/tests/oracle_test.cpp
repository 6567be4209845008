// Agreement with PARI/GP on a committed fixture (scripts/oracles/poly_factor.py): cyclotomic
// products, prod (x - i), Swinnerton-Dyer polynomials, high multiplicities, big coefficients
// and random products, over the integers and modulo primes from 2 to 2^32 - 5.
#include <gtest/gtest.h>

#include <sstream>

#include "helpers.hpp"
#include "qn_testing.hpp"

namespace poly {
namespace {

// Coefficients run from the constant term up, so "-1,0,1" is x^2 - 1; empty text gives the zero
// polynomial without being split.
UniPolyZ parse_z(const std::string& s) { return s.empty() ? UniPolyZ{} : test::Z(qn_testing::fields(s, ',')); }

TEST(Oracle, AgreesWithPariGp) {
    int integer_cases = 0, modular_cases = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/poly/tests/data/factor_cases.txt")) {
        const auto t = qn_testing::fields(line);
        // Fields 0 to 3 are read unconditionally or by the integer branch; factors start at field
        // 4, so a line of exactly four expects none.
        ASSERT_GE(t.size(), 4u) << line;
        const UniPolyZ f = parse_z(t[2]);
        // Parsed before the ring is known, so integer lines need a number here too, or stoull
        // throws.
        const std::uint64_t p = std::stoull(t[1]);
        const std::string shown = line.substr(0, 80);
        if (t[0] == "Z") {
            std::vector<Factor> expected;
            for (std::size_t i = 4; i < t.size(); ++i) {
                // Each factor is written coefficients^multiplicity: "1,1^2" means (x + 1)^2.
                const auto qm = qn_testing::fields(t[i], '^');
                expected.push_back({parse_z(qm[0]), static_cast<std::uint32_t>(std::stoul(qm[1]))});
            }
            const auto r = factor(f);
            EXPECT_EQ(r.content, BigInt::from_str(t[3]).value()) << shown;
            // Vectors compare element by element, so the fixture must list factors in the order
            // factor returns them.
            EXPECT_EQ(r.factors, expected) << shown;
            ++integer_cases;
        } else {
            std::vector<FactorModP> expected;
            for (std::size_t i = 4; i < t.size(); ++i) {
                const auto qm = qn_testing::fields(t[i], '^');
                UniPolyModP q;
                for (const auto& c : qn_testing::fields(qm[0], ',')) q.push_back(std::stoull(c));
                expected.push_back({q, static_cast<std::uint32_t>(std::stoul(qm[1]))});
            }
            EXPECT_EQ(factor_mod(f, p), expected) << shown;
            ++modular_cases;
        }
    }
    // Without these minimums, an empty or truncated fixture would pass with few or no comparisons
    // made.
    EXPECT_GE(integer_cases + modular_cases, 50);
    EXPECT_GE(modular_cases, 20);
}

}  // namespace
}  // namespace poly
