// The Galois-group driver: argument checks and messages, the log, proof modes, and agreement
// with PARI/GP polgalois, GAP GaloisType and theorems on committed fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "galois/galois.hpp"
#include "qn_testing.hpp"

namespace galois_test {

using namespace galois;

namespace {

std::vector<BigInt> Z(std::initializer_list<long> v) {
    std::vector<BigInt> r;
    for (auto x : v) r.emplace_back(x);
    return r;
}

std::string error_of(const std::vector<BigInt>& f, std::uint8_t proof = PROOF_CHEAP) {
    auto r = galois_group_with(f, proof);
    return r ? std::string("ok") : r.error();
}

struct Case {
    std::vector<BigInt> f;
    std::size_t n, k;
    std::string source;
};

std::vector<Case> fixture(const std::string& name) {
    std::vector<Case> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/galois/tests/data/" + name)) {
        std::istringstream s(line);
        Case c;
        std::string tok;
        while (s >> tok && tok != ";") c.f.push_back(BigInt::from_str(tok).value());
        s >> c.n >> tok >> c.k >> tok;
        std::getline(s, c.source);
        out.push_back(std::move(c));
    }
    return out;
}

std::string poly_str(const std::vector<BigInt>& f) {
    std::string s;
    for (const auto& c : f) s += c.to_string() + " ";
    return s;
}

}  // namespace

TEST(Galois, ArgumentErrors) {
    const std::string deg = "the polynomial must have positive degree";
    EXPECT_EQ(error_of({}), deg);
    EXPECT_EQ(error_of(Z({5})), deg);
    EXPECT_EQ(error_of(Z({0, 0})), deg);
    EXPECT_EQ(error_of(Z({1, 0, 0})), deg);
    std::vector<BigInt> x14(15, BigInt(0));
    x14[0] = BigInt(-2);
    x14[14] = BigInt(1);
    EXPECT_EQ(error_of(x14), "Galois groups are implemented for degrees 1 to 13, 17, 19 and 23 so far, not 14");
    std::vector<BigInt> x24(25, BigInt(0));
    x24[24] = BigInt(1);
    EXPECT_EQ(error_of(x24), "Galois groups are implemented for degrees 1 to 13, 17, 19 and 23 so far, not 24");
    // The degree is checked before irreducibility.
    std::vector<BigInt> red14(15, BigInt(0));
    red14[14] = BigInt(1);
    EXPECT_EQ(error_of(red14), "Galois groups are implemented for degrees 1 to 13, 17, 19 and 23 so far, not 14");
    EXPECT_EQ(error_of(Z({-1, 0, 1})), "the polynomial must be irreducible");
    // Coefficients are bounded before any arithmetic grows them.
    EXPECT_EQ(error_of({BigInt(1), BigInt(1) << 262144}), "the coefficients must have at most 262144 bits, not 262145");
    EXPECT_EQ(error_of(Z({-2, 0, 2})), "the polynomial must be irreducible");
    EXPECT_EQ(error_of(Z({0, 1, 1})), "the polynomial must be irreducible");
}

TEST(Galois, SmallAnswersAndLog) {
    auto lin = galois_group_with(Z({4, 2}), PROOF_CHEAP);
    ASSERT_TRUE(lin);
    EXPECT_EQ(lin->n, 1u);
    EXPECT_EQ(lin->k, 1u);
    EXPECT_EQ(lin->name, "1");
    EXPECT_TRUE(lin->order == 1 && lin->proven && lin->log.empty());
    auto q = galois_group_with(Z({1, 0, 1}), PROOF_CHEAP);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->k, 1u);
    EXPECT_TRUE(q->proven);
    EXPECT_EQ(q->log, (std::vector<std::string>{"discriminant is not a square",
                                                "2 Frobenius cycle types from 120 primes leave 1 candidate: 2T1"}));
    // The cyclic cubic: square discriminant, 3T2 fails the parity test.
    auto c3 = galois_group_with(Z({1, -3, 0, 1}), PROOF_CHEAP);
    ASSERT_TRUE(c3);
    EXPECT_EQ(c3->k, 1u);
    EXPECT_EQ(c3->log[0], "discriminant is a square");
    // A negative leading coefficient and a non-monic polynomial give the group of the monic one.
    for (auto f : {Z({2, 0, 0, 0, -1}), Z({-2, 0, 0, 0, 1}), Z({-1, 0, 0, 0, 2}), Z({3, 0, 0, 0, 0, 5})}) {
        auto r = galois_group_with(f, PROOF_CHEAP);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->n == 4 ? r->k : r->k + 100, r->n == 4 ? 3u : 103u) << poly_str(f);
    }
}

TEST(Galois, DescentLogAndProofModes) {
    // x^4 - 2: D(4), reached from S4 in one step whose proof is cheap.
    const auto f = Z({-2, 0, 0, 0, 1});
    auto r0 = galois_group_with(f, PROOF_CHEAP);
    ASSERT_TRUE(r0);
    ASSERT_EQ(r0->log.size(), 5u);
    EXPECT_EQ(r0->log[2].rfind("p-adic roots: p = ", 0), 0u);
    EXPECT_EQ(r0->log[3].rfind("4T5 -> 4T3 (index 3, ", 0), 0u);
    EXPECT_EQ(r0->log[3].substr(r0->log[3].size() - 8), ", proven");
    EXPECT_EQ(r0->log[4], "4T3: no maximal subgroup is a candidate");
    EXPECT_TRUE(r0->proven);
    auto r2 = galois_group_with(f, PROOF_NEVER);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->k, 3u);
    EXPECT_FALSE(r2->proven);
    EXPECT_EQ(r2->log[3].find("proven"), std::string::npos);
    auto r1 = galois_group_with(f, PROOF_ALWAYS);
    ASSERT_TRUE(r1);
    EXPECT_TRUE(r1->proven);
    // The same input gives the same log.
    EXPECT_EQ(galois_group_with(f, PROOF_CHEAP)->log, r0->log);
    // S_n reached by the descent is proven in every mode: x^7 - x - 1 has a single candidate,
    // x^6 + 24x - 20 (6T15 = A6 by PARI) descends with no step taken.
    // Proof mode 1 refuses a step whose index is too large to compare all cosets.
    const auto x13 = Z({-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(error_of(x13, PROOF_ALWAYS),
              "proof=True: the step 13T9 -> 13T6 has index 39916800, too large to compare the values at all "
              "cosets; use proof=None for the unproven answer");
    auto x13c = galois_group_with(x13, PROOF_CHEAP);
    ASSERT_TRUE(x13c);
    EXPECT_EQ(x13c->k, 6u);
    EXPECT_FALSE(x13c->proven);
}

TEST(Galois, FixturesAgreeWithPeers) {
    // PARI/GP polgalois (degrees 2..11), GAP GaloisType (12, 13), theorems (17, 19, 23):
    // scripts/oracles/galois_gp.gp and galois_gap.g.
    auto cases = fixture("galois_gp.txt");
    const auto gap = fixture("galois_gap.txt");
    cases.insert(cases.end(), gap.begin(), gap.end());
    ASSERT_GE(cases.size(), 80u);
    for (const auto& c : cases) {
        auto r = galois_group_with(c.f, PROOF_CHEAP);
        ASSERT_TRUE(r) << poly_str(c.f) << ": " << r.error();
        EXPECT_EQ(r->n, c.n) << poly_str(c.f);
        EXPECT_EQ(r->k, c.k) << poly_str(c.f) << " (" << c.source << ")";
        // Proven exactly when every step was proven: no step, or every L5 line says so.
        bool all = true;
        for (const auto& l : r->log)
            if (l.find(" -> ") != std::string::npos && l.find(", proven") == std::string::npos) all = false;
        EXPECT_EQ(r->proven, all) << poly_str(c.f);
    }
}

// Coefficients of thousands of bits (x^3 + x + 10^1300 and others): PARI/GP polgalois,
// scripts/oracles/galois_large_gp.gp.
TEST(Galois, LargeCoefficientsAgreeWithPari) {
    const auto cases = fixture("galois_large.txt");
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        auto r = galois_group_with(c.f, PROOF_CHEAP);
        ASSERT_TRUE(r) << poly_str(c.f).substr(0, 40) << ": " << r.error();
        EXPECT_EQ(r->n, c.n);
        EXPECT_EQ(r->k, c.k) << poly_str(c.f).substr(0, 40);
    }
}

TEST(Galois, ProofModesOnFixtures) {
    // Mode 1 proves every answer it gives; mode 2 proves none reached by a step.
    for (const auto& c : fixture("galois_gp.txt")) {
        if (c.n > 8) continue;
        auto r1 = galois_group_with(c.f, PROOF_ALWAYS);
        ASSERT_TRUE(r1) << poly_str(c.f) << ": " << r1.error();
        EXPECT_EQ(r1->k, c.k) << poly_str(c.f);
        EXPECT_TRUE(r1->proven) << poly_str(c.f);
        auto r2 = galois_group_with(c.f, PROOF_NEVER);
        ASSERT_TRUE(r2);
        EXPECT_EQ(r2->k, c.k);
        bool stepped = false;
        for (const auto& l : r2->log) stepped = stepped || l.find(" -> ") != std::string::npos;
        EXPECT_EQ(r2->proven, !stepped) << poly_str(c.f);
    }
}

TEST(Galois, TraceAndSelfCheck) {
    // Trace lines go to standard error only while the variable is present (even empty).
    const auto f = Z({-2, 0, 0, 0, 0, 1});
    unsetenv("QUORLIN_GALOIS_TRACE");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(galois_group_with(f, PROOF_CHEAP));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setenv("QUORLIN_GALOIS_TRACE", "", 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(galois_group_with(f, PROOF_CHEAP));
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QUORLIN_GALOIS_TRACE");
    EXPECT_EQ(err.rfind("[galois] 120 primes factored at ", 0), 0u) << err;
    EXPECT_NE(err.find("[galois] at 5T5 ("), std::string::npos) << err;
    EXPECT_NE(err.find("[galois] 5T3 in 5T5: invariant of degree "), std::string::npos) << err;
    // The self-check: the invariant's images under all coset representatives are distinct.
    setenv("QUORLIN_GALOIS_CHECK", "1", 1);
    for (const auto& c : fixture("galois_gp.txt")) {
        if (c.n > 9) continue;
        auto r = galois_group_with(c.f, PROOF_CHEAP);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->k, c.k);
    }
    unsetenv("QUORLIN_GALOIS_CHECK");
}

TEST(Galois, TransitiveRequests) {
    auto count = transitive_group({12, std::nullopt});
    ASSERT_TRUE(count);
    EXPECT_EQ(count->count, 301u);
    EXPECT_EQ(count->entry, nullptr);
    auto e = transitive_group({5, 3});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->entry->name, "F(5) = 5:4");
    EXPECT_EQ(transitive_group({4, 6}).error(), "there are 5 transitive groups of degree 4, not 6");
    EXPECT_EQ(transitive_group({4, 0}).error(), "there are 5 transitive groups of degree 4, not 0");
    EXPECT_EQ(transitive_group({14, 1}).error(),
              "transitive groups are available for degrees 1 to 13, 17, 19 and 23, not 14");
    auto g = galois_group(GaloisRequest{Z({-2, 0, 0, 0, 1}), PROOF_NEVER});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->k, 3u);
    EXPECT_FALSE(g->proven);
}

}  // namespace galois_test
