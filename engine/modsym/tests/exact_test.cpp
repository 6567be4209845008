#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qn_testing.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/exact.hpp"

namespace exact_test {

namespace {

using modsym::exact::Exact;
using modsym::exact::batch_exact;
using modsym::exact::exact_charpoly;

std::vector<BigInt> ints(std::initializer_list<long> v) { return {v.begin(), v.end()}; }

// f(x) modulo 2^61 - 1, the digest the oracle script writes.
std::uint64_t digest(const std::vector<BigInt>& f, std::uint64_t x) {
    const nmod::Modulus m((std::uint64_t{1} << 61) - 1);
    std::uint64_t e = 0;
    for (auto it = f.rbegin(); it != f.rend(); ++it) e = m.add(m.mul(e, m.reduce(x)), it->mod_u64(m));
    return e;
}

std::uint64_t largest_bits(const std::vector<BigInt>& f) {
    std::uint64_t b = 0;
    for (const auto& c : f) b = std::max<std::uint64_t>(b, c.bits());
    return b;
}

TEST(ExactCharpoly, LevelOne) {
    const Exact r = exact_charpoly(1, 2).value();
    EXPECT_EQ(r.dim, 0u);
    EXPECT_EQ(r.charpoly, ints({1}));
    EXPECT_EQ(r.primes_used, std::vector<std::uint64_t>{2147483647});
    EXPECT_EQ(r.checks, (std::vector<std::string>{"monic of degree 0: true",
                                                  "q + 1 is a root (an Eisenstein eigenvalue): true",
                                                  "largest coefficient has 1 bits, bound 2"}));
    EXPECT_EQ(r.status, "proven");
    EXPECT_EQ(r.bound_bits, 2.0);
}

TEST(ExactCharpoly, LevelElevenChecks) {
    const Exact r = exact_charpoly(11, 2).value();
    EXPECT_EQ(r.charpoly, ints({-6, -1, 1}));
    EXPECT_EQ((std::vector<std::uint64_t>{r.genus, r.cusps, r.eisenstein, r.dim}),
              (std::vector<std::uint64_t>{1, 2, 1, 2}));
    EXPECT_EQ(r.primes_used, std::vector<std::uint64_t>{2147483647});
    EXPECT_TRUE(r.wrong_dimension_primes.empty());
    // Eigenvalues 3 (Eisenstein) and -2: S = 13, X = 13 - 9 = 4, B = log2(3) + log2(4) + 2.
    EXPECT_NEAR(r.bound_bits, std::log2(3.0) + 4, 1e-12);
    EXPECT_EQ(r.checks, (std::vector<std::string>{"monic of degree 2: true",
                                                  "q + 1 is a root (an Eisenstein eigenvalue): true",
                                                  "largest coefficient has 3 bits, bound 6",
                                                  "bound from the sum of squares of the eigenvalues 13 (worst case 6 bits)"}));
    EXPECT_EQ(r.status, "proven");
}

// Dimension 1 never gives a sum-of-squares bound: three checks and B = W.
TEST(ExactCharpoly, DimensionOneKeepsTheWorstCase) {
    const Exact r = exact_charpoly(2, 3).value();   // (x - 4): only the Eisenstein series
    EXPECT_EQ(r.charpoly, ints({-4, 1}));
    EXPECT_EQ(r.checks.size(), 3u);
    EXPECT_NEAR(r.bound_bits, std::log2(5.0) + 2, 1e-12);
    EXPECT_EQ(r.status, "proven");
}

// Once 2 d (q + 1)^2 reaches the primes near 2^31 no residue gives the sum of squares: three
// checks and B = W. Expected polynomials from PARI/GP, charpoly(mshecke(msinit(N, 2, 1), 23173)).
TEST(ExactCharpoly, LargeHeckePrimeKeepsTheWorstCase) {
    const struct { std::uint64_t n; std::vector<BigInt> poly; double genus; } cases[] = {
        {11, ints({-3383404, -23028, 1}), 1},
        {23, ints({-469250326, 8038453, -23520, 1}), 2},
    };
    for (const auto& c : cases) {
        const Exact r = exact_charpoly(c.n, 23173).value();
        EXPECT_EQ(r.charpoly, c.poly) << c.n;
        EXPECT_EQ(r.checks.size(), 3u) << c.n;
        EXPECT_NEAR(r.bound_bits, c.genus * std::log2(2 * std::sqrt(23173.0) + 1) + std::log2(23175.0) + 2, 1e-9) << c.n;
        EXPECT_EQ(r.status, "proven") << c.n;
    }
}

// N = 27 is not squarefree: E (q + 1)^2 is added to S. With S = 27 (eigenvalues 3, 3, 3, 0)
// the sum-of-squares bound exceeds W, so B stays W; subtracting would have given 8 bits.
TEST(ExactCharpoly, NonSquarefreeLevelAddsTheEisensteinPart) {
    const Exact r = exact_charpoly(27, 2).value();
    EXPECT_EQ(r.charpoly, ints({0, -27, 27, -9, 1}));   // (x - 3)^3 x
    const double worst = std::log2(2 * std::sqrt(2.0) + 1) + 3 * std::log2(4.0) + 2;
    EXPECT_NEAR(r.bound_bits, worst, 1e-12);
    EXPECT_EQ(r.checks.back(), "bound from the sum of squares of the eigenvalues 27 (worst case 10 bits)");
    EXPECT_EQ(r.status, "proven");
}

TEST(ExactCharpoly, Refusals) {
    const struct { std::uint64_t n, q; const char* message; } cases[] = {
        {0, 2, "level N = 0 out of range"},
        {(std::uint64_t{1} << 31) + 1, 2, "level N = 2147483649 out of range"},
        {33, 3, "q = 3 must be a prime below 2^30 not dividing N = 33"},
        {11, (std::uint64_t{1} << 30) + 3, "q = 1073741827 must be a prime below 2^30 not dividing N = 11"},
        {11, 4, "q = 4 must be a prime below 2^30 not dividing N = 11"},
        // The Hecke images of a large q at a large level would not fit.
        {100003, 1000003, "level N = 100003 out of range: the computation would need more than 8 GiB of memory"},
        // 2^31 passes the range test but its dense matrices would not fit.
        {std::uint64_t{1} << 31, 3,
         "level N = 2147483648 out of range: the computation would need more than 8 GiB of memory"},
    };
    for (const auto& c : cases) EXPECT_EQ(exact_charpoly(c.n, c.q).error(), c.message) << c.n << " " << c.q;
}

// Exhausting the prime search is an error, never a result proven on too few primes.
TEST(ExactCharpoly, RunningOutOfPrimes) {
    // Only 2147483647 lies at or above 2147483630; level 389 needs two primes.
    EXPECT_EQ(modsym::exact::detail::exact_charpoly_from(389, 2, 2147483630).error(), "ran out of primes");
    EXPECT_EQ(modsym::exact::detail::exact_charpoly_from(11, 2, 2147483630).value().status, "proven");
}

TEST(ExactCharpoly, PollsTheInterruptFlag) {
    {
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW((void)exact_charpoly(389, 2), interrupt::Interrupted);
    }
    // Set while the batches run on the pool (level 5077 with q = 97 takes well over 50 ms):
    // the interrupt comes back out of the workers and nothing is returned.
    {
        const qn_testing::InterruptRequested later(50);
        EXPECT_THROW((void)exact_charpoly(5077, 97), interrupt::Interrupted);
    }
}

// Several batches (q = 97 at level 997 needs more than one) give the same result whatever
// the number of threads.
TEST(ExactCharpoly, IndependentOfThreads) {
    const Exact a = qn::run_in_pool(1, [] { return exact_charpoly(997, 97).value(); });
    const Exact b = qn::run_in_pool(4, [] { return exact_charpoly(997, 97).value(); });
    EXPECT_GT(a.primes_used.size(), 8u);
    EXPECT_EQ(a.primes_used, b.primes_used);
    EXPECT_EQ(a.charpoly, b.charpoly);
    EXPECT_EQ(a.checks, b.checks);
    EXPECT_EQ(a.status, "proven");
}

TEST(BatchExact, ResultsInOrder) {
    const std::vector<std::uint64_t> levels{11, 0, 37};
    const auto r = batch_exact(levels, 2).value();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].value().charpoly, ints({-6, -1, 1}));
    EXPECT_EQ(r[1].error(), "level N = 0 out of range");
    EXPECT_EQ(r[2].value().charpoly, ints({0, -6, -1, 1}));
    EXPECT_TRUE(batch_exact(std::vector<std::uint64_t>{}, 2).value().empty());
}

// At level 100003 with q = 97 a result holds 8335 coefficients of up to some 36000 bits
// (about 38 MB); 300 of them would exceed the memory limit, so the batch is refused before
// anything is computed.
TEST(BatchExact, RefusesABatchTooLarge) {
    const std::vector<std::uint64_t> levels(300, 100003);
    EXPECT_EQ(batch_exact(levels, 97).error(),
              "batch of 300 levels out of range: the results would need more than 8 GiB of memory");
}

// Characteristic polynomials over Z from PARI/GP, charpoly(mshecke(msinit(N, 2, 1), q))
// (scripts/oracles/modsym_exact.gp): the digest of every case, the full coefficients of some.
TEST(ExactCharpoly, AgreesWithPari) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<BigInt>> coefficients;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/modsym_exact_full.txt")) {
        std::istringstream fields(line);
        std::uint64_t n, q, degree;
        fields >> n >> q >> degree;
        std::vector<BigInt> c;
        std::string word;
        while (fields >> word) c.push_back(BigInt::from_str(word).value());
        ASSERT_EQ(c.size(), degree + 1) << line.substr(0, 40);
        coefficients[{n, q}] = c;
    }
    int cases = 0, compared = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/modsym_exact_digest.txt")) {
        std::istringstream fields(line);
        std::uint64_t n, q, degree, bits, h1, h2;
        fields >> n >> q >> degree >> bits >> h1 >> h2;
        ASSERT_TRUE(fields) << line;
        if (n == 5077) continue;   // below, one case at a time
        const auto r = exact_charpoly(n, q);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status, "proven") << "N=" << n << " q=" << q;
        EXPECT_EQ(r->dim, degree) << "N=" << n << " q=" << q;
        EXPECT_EQ(largest_bits(r->charpoly), bits) << "N=" << n << " q=" << q;
        EXPECT_EQ(digest(r->charpoly, 1000003), h1) << "N=" << n << " q=" << q;
        EXPECT_EQ(digest(r->charpoly, (std::uint64_t{1} << 40) + 15), h2) << "N=" << n << " q=" << q;
        if (auto it = coefficients.find({n, q}); it != coefficients.end()) {
            EXPECT_EQ(r->charpoly, it->second) << "N=" << n << " q=" << q;
            ++compared;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 598);
    EXPECT_EQ(compared, 73);
}

}  // namespace

namespace {

// Level 5077 (the first rank-3 conductor): coefficients up to 352 bits for q = 2 (full
// coefficients from PARI/GP) and about 1166 bits for q = 97 (digest).
TEST(ExactCharpoly, Level5077AgreesWithPari) {
    std::vector<BigInt> expected;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/modsym_exact_full.txt"))
        if (line.rfind("5077 2 ", 0) == 0) {
            std::istringstream fields(line);
            std::string word;
            fields >> word >> word >> word;
            while (fields >> word) expected.push_back(BigInt::from_str(word).value());
        }
    ASSERT_EQ(expected.size(), 424u);
    int cases = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/modsym_exact_digest.txt")) {
        if (line.rfind("5077 ", 0) != 0) continue;
        std::istringstream fields(line);
        std::uint64_t n, q, degree, bits, h1, h2;
        fields >> n >> q >> degree >> bits >> h1 >> h2;
        const Exact r = exact_charpoly(n, q).value();
        EXPECT_EQ(r.status, "proven") << q;
        EXPECT_EQ(r.dim, degree);
        EXPECT_EQ(largest_bits(r.charpoly), bits) << q;
        EXPECT_EQ(digest(r.charpoly, 1000003), h1) << q;
        EXPECT_EQ(digest(r.charpoly, (std::uint64_t{1} << 40) + 15), h2) << q;
        if (q == 2) {
            EXPECT_EQ(r.charpoly, expected);
        }
        ++cases;
    }
    EXPECT_EQ(cases, 2);
}

}  // namespace

}  // namespace exact_test
