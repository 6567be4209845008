// Exact characteristic polynomials over Z[zeta_m]: the worked level-11 cases, the argument
// errors, agreement with PARI/GP over a grid of levels, weights, signs and characters, and
// independence from the number of threads.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "qn_testing.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/character.hpp"
#include "modsym/general.hpp"
#include "modsym/general_exact.hpp"

namespace general_exact_test {

namespace {

using modsym::Character;
using modsym::general_exact::exact_charpoly;
using modsym::general_exact::ExactGeneral;
using Coeffs = std::vector<std::vector<BigInt>>;

// One row per coefficient, constant term first, and in each row the coordinates on the powers of
// zeta_m. Rows are compared whole, so zero coordinates must be written out: {1, 0} is the number 1
// for m = 4.
Coeffs ints(std::vector<std::vector<long>> v) {
    Coeffs out;
    for (const auto& row : v) {
        out.emplace_back();
        for (long x : row) out.back().emplace_back(x);
    }
    return out;
}

TEST(ExactCharpoly, LevelElevenWorkedCases) {
    const Character t = Character::trivial(11);
    const auto zero = exact_charpoly(11, 2, t, 0, 2).value();
    // x^3 + x^2 - 8x - 12 = (x + 2)^2 (x - 3): without a sign the cusp form eigenvalue -2 counts
    // twice and the Eisenstein eigenvalue 2 + 1 = 3 once.
    EXPECT_EQ(zero.coeffs, ints({{-12}, {-8}, {1}, {1}}));
    EXPECT_EQ(zero.dim, 3u);
    EXPECT_EQ(zero.m, 1u);
    EXPECT_EQ(zero.status, "proven");
    EXPECT_EQ(zero.primes_used, std::vector<std::uint64_t>{2147483647});
    // More than 6 bits are needed and the first prime already has 31, so the result is proven
    // after one prime.
    EXPECT_EQ(zero.need_bits, 6.0);
    EXPECT_EQ(zero.checks, (std::vector<std::string>{
                               "monic of degree 3: true",
                               "largest coordinate has 4 bits; modulus 31 bits, need > 6",
                               "dimension 3 at all 1 primes x 1 embeddings; certified: dim M = 2 dim S_k + dim E_k = 3 "
                               "(Cohen-Oesterle, regular cusps)"}));
    const auto plus = exact_charpoly(11, 2, t, 1, 2).value();
    // (x - 3)(x + 2) here and x + 2 for sign -1: the Eisenstein factor falls to the plus space,
    // and the two products together give the polynomial of sign 0.
    EXPECT_EQ(plus.coeffs, ints({{-6}, {-1}, {1}}));
    // The dimension formula covers only the whole space, so a signed space is certified by adding
    // the dimension of the opposite sign: 2 + 1 = 3.
    EXPECT_EQ(plus.checks[2], "dimension 2 at all 1 primes x 1 embeddings; certified: dim M^+ + dim M^- = 2 + 1 = "
                              "3 = 2 dim S_k + dim E_k at ell = 2147483647");
    const auto minus = exact_charpoly(11, 2, t, -1, 2).value();
    EXPECT_EQ(minus.coeffs, ints({{2}, {1}}));
    EXPECT_EQ(minus.checks[2], "dimension 1 at all 1 primes x 1 embeddings; certified: dim M^- + dim M^+ = 1 + 2 = "
                               "3 = 2 dim S_k + dim E_k at ell = 2147483647");
}

TEST(ExactCharpoly, EmptySpaceAndErrors) {
    // An odd character in even weight: dimension 0, the polynomial 1 in every coordinate.
    const Character odd13 = Character::from_generators(13, 4, std::vector<std::uint64_t>{2},
                                                       std::vector<std::uint64_t>{1}).value();
    // 2^6 = -1 modulo 13, so this character sends -1 to i^6 = -1, while weight 2 requires +1.
    const auto empty = exact_charpoly(13, 2, odd13, 0, 2).value();
    EXPECT_EQ(empty.dim, 0u);
    // The constant 1 still has phi(4) = 2 coordinates, as any coefficient over Z[zeta_4] has.
    EXPECT_EQ(empty.coeffs, ints({{1, 0}}));
    EXPECT_EQ(empty.checks[0], "monic of degree 0: true");
    EXPECT_EQ(empty.status, "proven");

    const Character t = Character::trivial(11);
    // Unlike the trivial-character routine, this one does not ask that q be prime to N; the PARI
    // cases below include many with q dividing N.
    for (std::uint64_t q : {std::uint64_t{4}, std::uint64_t{1}, (std::uint64_t{1} << 30) + 1})
        EXPECT_EQ(exact_charpoly(11, 2, t, 0, q).error(), "q = " + std::to_string(q) + " must be a prime below 2^30");
    const std::string space = "need k >= 2, a character mod N and sign in {-1, 0, 1}";
    EXPECT_EQ(exact_charpoly(11, 1, t, 0, 2).error(), space);
    EXPECT_EQ(exact_charpoly(11, 2, t, 2, 2).error(), space);
    // `t` is a character modulo 11, and it is refused at level 22 although 11 divides 22: the
    // modulus must equal the level.
    EXPECT_EQ(exact_charpoly(22, 2, t, 0, 2).error(), space);
    EXPECT_EQ(exact_charpoly(1, 3000000, Character::trivial(1), 0, 2).error(),
              "weight-k space too large for 8 GiB of memory: N = 1, k = 3000000");
    // `rfind` from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(exact_charpoly(11, 20000, t, 0, 1073741789).error().rfind("weight-k space too large", 0), 0u);
    // A faithful character modulo the prime 40961 (3 is a primitive root): phi(40960) = 16384.
    const Character big = Character::from_generators(40961, 40960, std::vector<std::uint64_t>{3},
                                                     std::vector<std::uint64_t>{1}).value();
    EXPECT_EQ(big.order, 40960u);
    // The limit is on phi(m), not m: 40960 = 2^13 * 5 gives 4096 * 4 = 16384 embeddings.
    EXPECT_EQ(exact_charpoly(40961, 2, big, 0, 2).error(),
              "character order too large: phi(m) = 16384 embeddings for m = 40960");
    // A weight of 2^40 must reach the message unchanged, so the size check may not wrap or narrow
    // it.
    EXPECT_EQ(exact_charpoly(1, std::uint64_t{1} << 40, Character::trivial(1), 0, 2).error(),
              "weight-k space too large for 8 GiB of memory: N = 1, k = 1099511627776");
    // The space itself passes the size check here. What is refused is the size of the
    // coefficients: the Eisenstein eigenvalue 1 + q^3999 alone has about 120000 bits.
    EXPECT_EQ(exact_charpoly(1, 4000, Character::trivial(1), 0, 1073741789).error(),
              "coefficient bound too large for memory: N = 1, k = 4000, q = 1073741789");
}

TEST(ExactCharpoly, BasisConstant) {
    using modsym::general_exact::basis_constant;
    EXPECT_EQ(static_cast<long>(basis_constant(1)), 1);
    EXPECT_EQ(static_cast<long>(basis_constant(2)), 1);
    EXPECT_EQ(static_cast<long>(basis_constant(3)), 1);
    EXPECT_EQ(static_cast<long>(basis_constant(4)), 1);
    EXPECT_EQ(static_cast<long>(basis_constant(6)), 2);   // x^2 = x - 1 modulo Phi_6
    // The exponents are the units modulo m in ascending order, phi(m) of them; for m = 1 the
    // single residue is 0.
    EXPECT_EQ(modsym::general_exact::embedding_exponents(1), std::vector<std::uint64_t>{0});
    EXPECT_EQ(modsym::general_exact::embedding_exponents(2), std::vector<std::uint64_t>{1});
    EXPECT_EQ(modsym::general_exact::embedding_exponents(12), (std::vector<std::uint64_t>{1, 5, 7, 11}));
}

// One line of the PARI fixture. `gens` and `vals` run in parallel, the character sending gens[i]
// to zeta_m^vals[i], and both are empty for the trivial character.
struct Case {
    std::uint64_t n, k, q, m;
    int sign;
    std::vector<std::uint64_t> gens, vals;
    Coeffs coeffs;
    std::string line;
};

std::vector<std::uint64_t> split_u64(const std::string& s) {
    std::vector<std::uint64_t> out;
    // The columns are separated by blanks, so an empty list needs the placeholder "-" or the later
    // fields would shift.
    if (s == "-") return out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(std::stoull(item));
    return out;
}

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/general_charpoly.txt")) {
        std::istringstream ls(line);
        Case c;
        std::string gens, vals;
        std::uint64_t d;
        // The degree `d` closes the fixed columns; the rest of the line is d + 1 coefficients,
        // each with its coordinates joined by ':'.
        ls >> c.n >> c.k >> c.sign >> c.q >> c.m >> gens >> vals >> d;
        c.gens = split_u64(gens), c.vals = split_u64(vals);
        std::string coeff;
        while (ls >> coeff) {
            c.coeffs.emplace_back();
            std::stringstream cs(coeff);
            std::string part;
            while (std::getline(cs, part, ':')) c.coeffs.back().push_back(BigInt::from_str(part).value());
        }
        // A fatal ASSERT needs a function returning void, so a malformed line is only recorded as
        // a failure here and the case is still returned.
        EXPECT_EQ(c.coeffs.size(), d + 1) << line;
        c.line = line.substr(0, 40);
        cases.push_back(std::move(c));
    }
    return cases;
}

Character character_of(const Case& c) {
    if (c.gens.empty()) return Character::trivial(c.n);
    return Character::from_generators(c.n, c.m, c.gens, c.vals).value();
}

// PARI/GP: msinit/mshecke for the trivial character with a sign, f_S^2 f_E from mfheckemat
// for sign 0 (scripts/oracles/modsym_general_charpoly.gp).
TEST(ExactCharpoly, AgreesWithPari) {
    const std::vector<Case> cases = load_cases();
    // Guards against a missing or cut fixture, with which the loop below would pass without
    // comparing anything.
    ASSERT_GT(cases.size(), 500u);
    int weights[13] = {}, signs[3] = {}, characters = 0, dividing = 0;
    for (const Case& c : cases) {
        // PARI leaves the Eisenstein symbol out of the space at level 1, weight 4 with a sign.
        if (c.n == 1 && c.k == 4 && c.sign != 0) continue;
        const Character chi = character_of(c);
        // The order must be exactly m, otherwise the rows would have a different number of
        // coordinates from those PARI wrote.
        ASSERT_EQ(chi.order, c.m) << c.line;
        const auto r = exact_charpoly(c.n, c.k, chi, c.sign, c.q);
        ASSERT_TRUE(r.ok()) << c.line << ": " << r.error();
        EXPECT_EQ(r->coeffs, c.coeffs) << c.line;
        EXPECT_EQ(r->status, "proven") << c.line;
        EXPECT_EQ(r->m, c.m);
        // `weights` ends at index 12; cases of higher weight are compared like the others but not
        // counted.
        if (c.k <= 12) ++weights[c.k];
        ++signs[c.sign + 1];
        characters += c.m > 1;
        dividing += c.n % c.q == 0;
    }
    // The tallies keep the fixture varied: losing all cases of a weight or sign, or nearly all
    // with a character or with q dividing N, fails the test.
    for (int k : {2, 4, 6, 12}) EXPECT_GT(weights[k], 0) << k;
    for (int s : signs) EXPECT_GT(s, 0);
    EXPECT_GT(characters, 30);
    EXPECT_GT(dividing, 50);
}

// The polynomials of sign +1 and -1 multiply to the one of sign 0; compared modulo a prime
// ell = 1 (mod m) through zeta_m -> a root of unity modulo ell.
TEST(ExactCharpoly, SignsMultiplyToTheWholeSpace) {
    const struct {
        std::uint64_t n, k, order, q;
        std::vector<std::uint64_t> gens, vals;
    } cases[] = {
        {13, 2, 6, 2, {2}, {1}}, {13, 4, 6, 3, {2}, {1}}, {9, 3, 6, 2, {2}, {1}}, {16, 3, 4, 3, {15, 5}, {2, 1}},
        {7, 4, 3, 7, {3}, {2}},  {21, 2, 6, 3, {8, 10}, {3, 2}},
    };
    for (const auto& c : cases) {
        const Character chi = Character::from_generators(c.n, c.order, c.gens, c.vals).value();
        const auto zero = exact_charpoly(c.n, c.k, chi, 0, c.q).value();
        const auto plus = exact_charpoly(c.n, c.k, chi, 1, c.q).value();
        const auto minus = exact_charpoly(c.n, c.k, chi, -1, c.q).value();
        EXPECT_EQ(plus.status, "proven");
        EXPECT_EQ(minus.status, "proven");
        const std::uint64_t m = zero.m;
        const std::uint64_t ell = modsym::general::first_prime_one_mod(m);
        const std::uint64_t z = modsym::general::root_of_unity(m, ell);
        // Evaluates each row at zeta_m = z modulo ell. `mod_floor` gives a residue in [0, ell) for
        // negative coefficients too, so `to_u64` succeeds, and as ell < 2^31 a product stays below
        // 2^62 and the sum fits 64 bits.
        auto reduce = [&](const Coeffs& f) {
            std::vector<std::uint64_t> out;
            for (const auto& row : f) {
                std::uint64_t v = 0, zi = 1;
                for (const BigInt& x : row) {
                    v = (v + x.mod_floor(BigInt(ell)).to_u64().value() * zi) % ell;
                    zi = zi * z % ell;
                }
                out.push_back(v);
            }
            return out;
        };
        const auto a = reduce(plus.coeffs), b = reduce(minus.coeffs);
        // Degrees add, so the length is the sum of the lengths minus 1. The level-21 character is
        // odd in weight 2, so there both factors are the constant 1 and the length is 1 + 1 - 1 =
        // 1.
        std::vector<std::uint64_t> prod(a.size() + b.size() - 1, 0);
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j) prod[i + j] = (prod[i + j] + a[i] * b[j]) % ell;
        EXPECT_EQ(prod, reduce(zero.coeffs)) << c.n << " " << c.k << " order " << c.order;
    }
}

TEST(ExactCharpoly, InterruptUnwinds) {
    {
        const qn_testing::InterruptRequested flag;
        EXPECT_THROW((void)exact_charpoly(389, 2, Character::trivial(389), 0, 2), interrupt::Interrupted);
    }
    // The flag went out of scope with the block above, so this run must succeed: an interrupted
    // computation may leave nothing behind that stops the next one.
    EXPECT_TRUE(exact_charpoly(11, 2, Character::trivial(11), 0, 2).ok());
}

TEST(ExactCharpoly, SameResultOnOneAndFourThreads) {
    // 2 generates the units modulo 13, so the character has the full order 12. It is odd, as
    // weight 3 requires, and each coefficient has phi(12) = 4 coordinates.
    const Character chi = Character::from_generators(13, 12, std::vector<std::uint64_t>{2},
                                                     std::vector<std::uint64_t>{1}).value();
    auto run = [&](int threads) {
        return qn::run_in_pool(threads, [&] { return exact_charpoly(13, 3, chi, 0, 2).value(); });
    };
    const ExactGeneral one = run(1), four = run(4);
    // One space at a time instead of every (prime, embedding) pair of a pass.
    const ExactGeneral narrow = exact_charpoly(13, 3, chi, 0, 2, 1).value();
    EXPECT_EQ(narrow.coeffs, four.coeffs);
    // The list of primes must match as well as the polynomial, so the width of a pass may not
    // change which primes are taken or their order.
    EXPECT_EQ(narrow.primes_used, four.primes_used);
    EXPECT_EQ(one.coeffs, four.coeffs);
    EXPECT_EQ(one.primes_used, four.primes_used);
    EXPECT_EQ(one.checks, four.checks);
    EXPECT_EQ(one.m, 12u);
    EXPECT_EQ(one.coeffs[0].size(), 4u);
    EXPECT_EQ(one.status, "proven");
}

}  // namespace

}  // namespace general_exact_test
