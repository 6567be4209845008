#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "qn_testing.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/dims.hpp"
#include "modsym/level.hpp"
#include "modsym/linalg.hpp"
#include "modsym/modsym.hpp"
#include "modsym/primes_good.hpp"

namespace modsym_test {

namespace {

using modsym::DEFAULT_P;
using modsym::hecke_charpoly;
using V = std::vector<std::uint64_t>;

std::string error_of(std::uint64_t n, std::uint64_t q, std::optional<std::uint64_t> p = std::nullopt) {
    return modsym::validate(n, q, p).value_or("");
}

TEST(Validate, LevelPrimeAndModulus) {
    const std::uint64_t big = std::uint64_t{1} << 31;
    EXPECT_EQ(error_of(0, 2), "level N = 0 out of range");
    EXPECT_EQ(error_of(big, 3), "");
    EXPECT_EQ(error_of(big + 1, 3), "level N = 2147483649 out of range");
    EXPECT_EQ(error_of(11, 11), "q = 11 must be a prime below 2^30 not dividing N = 11");
    for (std::uint64_t q : {std::uint64_t{1}, std::uint64_t{4}, std::uint64_t{1} << 30})
        EXPECT_EQ(error_of(11, q), "q = " + std::to_string(q) + " must be a prime below 2^30 not dividing N = 11");
    EXPECT_EQ(error_of(11, 1073741789), "");
    EXPECT_EQ(error_of(11, 2, 2), "p = 2 must be an odd prime below 2^31");
    EXPECT_EQ(error_of(11, 2, 2147483647), "");
    EXPECT_EQ(error_of(11, 2, 2147483648), "p = 2147483648 must be an odd prime below 2^31");
    EXPECT_EQ(error_of(11, 2, 9), "p = 9 must be an odd prime below 2^31");
    // The first failing test decides.
    EXPECT_EQ(error_of(0, 4, 2), "level N = 0 out of range");
    EXPECT_EQ(hecke_charpoly(11, 2, 9).error(), "p = 9 must be an odd prime below 2^31");
}

TEST(IsPrime, DeterministicCases) {
    using modsym::exact::is_prime;
    EXPECT_FALSE(is_prime(0));
    EXPECT_FALSE(is_prime(1));
    for (std::uint64_t p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) EXPECT_TRUE(is_prime(p)) << p;
    for (std::uint64_t c : {4ull, 39ull, 561ull, 3215031751ull}) EXPECT_FALSE(is_prime(c)) << c;
    EXPECT_TRUE(is_prime((std::uint64_t{1} << 61) - 1));
    EXPECT_TRUE(is_prime(18446744073709551557ull));
}

TEST(Factor, LevelFactorisation) {
    using FL = modsym::exact::FactorList;
    const struct {
        std::uint64_t n;
        FL f;
    } cases[] = {
        {0, {}},
        {1, {}},
        {2, {{2, 1}}},
        {720, {{2, 4}, {3, 2}, {5, 1}}},
        {2147483647, {{2147483647, 1}}},
        {1000003ull * 1000033ull, {{1000003, 1}, {1000033, 1}}},
        {std::uint64_t{1} << 63, {{2, 63}}},
        {~std::uint64_t{0}, {{3, 1}, {5, 1}, {17, 1}, {257, 1}, {641, 1}, {65537, 1}, {6700417, 1}}},
        {49, {{7, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(modsym::exact::factor(c.n), c.f) << "n=" << c.n;
}

// The level's loops that grow with N stop at a pending interrupt.
TEST(Cancellation, LevelLoopsPoll) {
    const auto chi = modsym::Character::trivial(1000);
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW((void)modsym::exact::factor(std::uint64_t{4294967291} * 2147483647), interrupt::Interrupted);
    EXPECT_THROW((void)modsym::dims::dim_cusp_forms(chi, 4), interrupt::Interrupted);
}

TEST(HeckeCharpoly, LevelOneAndEleven) {
    const auto one = hecke_charpoly(1, 2, DEFAULT_P);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->symbols, 1u);
    EXPECT_EQ(one->gens, 0u);
    EXPECT_EQ(one->dim, 0u);
    EXPECT_EQ(one->charpoly, V{1});
    EXPECT_FALSE(one->eisenstein_root());

    const auto eleven = hecke_charpoly(11, 2, DEFAULT_P);
    ASSERT_TRUE(eleven.ok());
    EXPECT_EQ(eleven->symbols, 12u);
    EXPECT_EQ(eleven->gens, 3u);
    EXPECT_EQ(eleven->dim, 2u);
    EXPECT_EQ(eleven->charpoly, (V{67108853, 67108858, 1}));   // (x - 3)(x + 2)
    EXPECT_EQ(eleven->n, 11u);
    EXPECT_EQ(eleven->q, 2u);
    EXPECT_EQ(eleven->p, DEFAULT_P);
    EXPECT_TRUE(eleven->eisenstein_root());
    for (double t : eleven->ms) EXPECT_GE(t, 0.0);
}

TEST(HeckeCharpoly, EisensteinRootHorner) {
    modsym::ModP m;
    m.q = 2, m.p = 7;
    m.charpoly = {4, 1};   // x - 3
    EXPECT_TRUE(m.eisenstein_root());
    m.charpoly = {5, 1};
    EXPECT_FALSE(m.eisenstein_root());
    m.charpoly = {};
    EXPECT_TRUE(m.eisenstein_root());
}

// Characteristic polynomials of T_q from PARI/GP, charpoly(mshecke(msinit(N, 2, 1), q))
// reduced modulo p (scripts/oracles/modsym_charpoly.gp): modulo 67108859 for every N <= 300
// with q in {2, 3, 5} not dividing N and for 389, 997, 1024 and 5077; modulo 2^31 - 1 for
// 389, 997, 1024 and 2310.
TEST(HeckeCharpoly, AgreesWithPari) {
    int cases = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/hecke_charpoly_mod_p.txt")) {
        std::istringstream fields(line);
        std::uint64_t n, q, p, degree;
        fields >> n >> q >> p >> degree;
        V expected(degree + 1);
        for (auto& c : expected) fields >> c;
        ASSERT_TRUE(fields) << line.substr(0, 40);
        const auto got = hecke_charpoly(n, q, p);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got->dim, degree) << "N=" << n << " q=" << q << " p=" << p;
        EXPECT_EQ(got->charpoly, expected) << "N=" << n << " q=" << q << " p=" << p;
        // Every level N > 1 has at least two cusps, hence an Eisenstein part.
        EXPECT_EQ(got->eisenstein_root(), n > 1) << "N=" << n << " q=" << q;
        ++cases;
    }
    EXPECT_EQ(cases, 599);
}

// Above 2^17 the Heilbronn matrices are regenerated per image instead of listed once; the
// first prime there, 131101, against PARI/GP's charpoly(mshecke(msinit(N, 2, 1), 131101)).
TEST(HeckeCharpoly, LargeHeckePrimeAgreesWithPari) {
    const struct { std::uint64_t n; V poly; } cases[] = {
        {11, {16649954, 66977630, 1}},
        {23, {41367820, 20567179, 66976579, 1}},
        {37, {3952611, 53705200, 66977859, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(hecke_charpoly(c.n, 131101, DEFAULT_P).value().charpoly, c.poly) << c.n;
}

TEST(HeckeCommute, Examples) {
    EXPECT_TRUE(modsym::hecke_commute(11, 2, 3, DEFAULT_P).value());
    EXPECT_TRUE(modsym::hecke_commute(1, 2, 3, DEFAULT_P).value());
    EXPECT_TRUE(modsym::hecke_commute(389, 3, 7, DEFAULT_P).value());
    EXPECT_EQ(modsym::hecke_commute(11, 2, 11, DEFAULT_P).error(),
              "q = 11 must be a prime below 2^30 not dividing N = 11");
    EXPECT_EQ(modsym::hecke_commute(11, 4, 3, DEFAULT_P).error(),
              "q = 4 must be a prime below 2^30 not dividing N = 11");
}

// A level whose tables and matrices cannot fit is refused before anything is allocated.
TEST(HeckeCharpoly, RefusesLevelsBeyondMemory) {
    const std::uint64_t n = 2147483629;   // prime: P^1 tables are small but dim is 1.8e8
    EXPECT_EQ(hecke_charpoly(n, 2, DEFAULT_P).error(),
              "level N = 2147483629 out of range: the computation would need more than 8 GiB of memory");
    EXPECT_EQ(hecke_charpoly(std::uint64_t{1} << 31, 3, DEFAULT_P).error(),
              "level N = 2147483648 out of range: the computation would need more than 8 GiB of memory");
    EXPECT_FALSE(modsym::hecke_commute(2147483629, 2, 3, DEFAULT_P).ok());
    // Prime levels up to about 270000 fit the characteristic polynomial.
    EXPECT_LT(modsym::estimated_bytes(262139, 2), modsym::MEMORY_LIMIT);
    // A level that fits for small q, but whose Hecke images for a large q reach nearly every
    // one of its 50000 generators: 8335 images of that size would not fit.
    EXPECT_FALSE(modsym::memory_error(100003, modsym::CHARPOLY_MATRICES, modsym::hecke_image_bytes(100003, 97)));
    EXPECT_EQ(hecke_charpoly(100003, 1000003, DEFAULT_P).error(),
              "level N = 100003 out of range: the computation would need more than 8 GiB of memory");
    EXPECT_FALSE(modsym::hecke_commute(100003, 2, 1000003, DEFAULT_P).ok());
    EXPECT_GT(modsym::estimated_bytes(300007, 2), modsym::MEMORY_LIMIT);
    // Many divisors: 720720 has 239 proper divisors (690 MB of index tables alone).
    EXPECT_GT(modsym::estimated_bytes(720720, 2), modsym::MEMORY_LIMIT);
}

TEST(HeckeCharpoly, SameResultAtOneAndEightThreadsAndBothKernels) {
    auto run = [](int threads) {
        return qn::run_in_pool(threads, [] { return hecke_charpoly(2310, 13, DEFAULT_P).value().charpoly; });
    };
    const V one = run(1), eight = run(8);
    EXPECT_EQ(one, eight);
    const bool old = nmod_mat::force_portable(true);
    const V portable = run(8);
    nmod_mat::force_portable(old);
    EXPECT_EQ(portable, eight);
}

TEST(HeckeCharpoly, InterruptBeforeTheCall) {
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW((void)hecke_charpoly(5077, 2, DEFAULT_P), interrupt::Interrupted);
}

// The flag set from another thread while the pool works on a long computation (several
// seconds uninterrupted at level 40009) unwinds the call with Interrupted out of the worker
// tasks; the delays land in the Hecke matrix and in the Hessenberg reduction.
TEST(HeckeCharpoly, InterruptDuringTheComputation) {
    for (int delay_ms : {100, 800}) {
        const qn_testing::InterruptRequested later(delay_ms);
        const auto start = std::chrono::steady_clock::now();
        bool interrupted = false;
        try {
            (void)hecke_charpoly(40009, 2, DEFAULT_P);
        } catch (const interrupt::Interrupted&) {
            interrupted = true;
        }
        EXPECT_TRUE(interrupted) << delay_ms;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << delay_ms;
    }
}

TEST(NextGoodPrime, AscendingPrimesNotDividingN) {
    auto take = [](std::uint64_t n, std::uint64_t start, std::uint64_t count) {
        modsym::estimate::next_good_prime it(n, start, count);
        V out;
        while (auto p = it.next()) out.push_back(*p);
        return out;
    };
    EXPECT_EQ(take(6, 2, 3), (V{5, 7, 11}));
    EXPECT_EQ(take(1, 2, 4), (V{2, 3, 5, 7}));
    EXPECT_EQ(take(1, 2, 0), V{});
    EXPECT_EQ(take(11, 2, 40).size(), 40u);
    EXPECT_EQ(take(11, 2, 40).back(), 179u);   // the 41st prime, skipping 11
}

}  // namespace

}  // namespace modsym_test
