// Weight-k spaces with character modulo a prime: prime and root choice, the argument checks,
// and dimensions against the Cohen-Oesterle formula.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bigint/nmod.hpp"
#include "modsym/character.hpp"
#include "modsym/dims.hpp"
#include "modsym/general.hpp"

namespace general_test {

namespace {

using modsym::Character;
using modsym::GeneralSpace;
using V = std::vector<std::uint64_t>;

// 2^31 - 2 is divisible by 2, 3, 6 and 7 but not by 4, so this prime serves characters of those
// orders, while order 4 must move on to another one.
constexpr std::uint64_t P31 = 2147483647;   // 2^31 - 1

// Sends gens[i] to zeta^vals[i], where zeta has the given order; the arguments must be valid,
// since the result is unwrapped at once.
Character from_gens(std::uint64_t n, std::uint64_t order, V gens, V vals) {
    return Character::from_generators(n, order, gens, vals).value();
}

TEST(GeneralPrimes, SequencesAndBatches) {
    modsym::general::primes_one_mod one(1);
    // The generator keeps its place between calls: taking 0 uses up nothing, and the second pair
    // goes on below the first.
    EXPECT_EQ(one.take(0), V{});
    EXPECT_EQ(one.take(2), (V{2147483647, 2147483629}));
    EXPECT_EQ(one.take(2), (V{2147483587, 2147483579}));
    for (std::uint64_t m : {2, 3, 6}) EXPECT_EQ(modsym::general::first_prime_one_mod(m), P31) << m;
    // 2147483628 = 12 * 178956969, so the next prime down has roots of unity of both orders.
    for (std::uint64_t m : {4, 12}) EXPECT_EQ(modsym::general::first_prime_one_mod(m), 2147483629u) << m;
    // Every prime is 1 mod the order, descending.
    modsym::general::primes_one_mod seven(7);
    const V ps = seven.take(5);
    ASSERT_EQ(ps.size(), 5u);
    for (std::size_t i = 0; i < ps.size(); ++i) {
        EXPECT_EQ(ps[i] % 7, 1u);
        // Strict descent also rules out a repeated prime.
        if (i) {
            EXPECT_LT(ps[i], ps[i - 1]);
        }
    }
    // An order beyond 2^31 has no candidate at all.
    modsym::general::primes_one_mod none(std::uint64_t{1} << 32);
    // The primes lie below 2^31 and the least candidate would be 2^32 + 1, so a request for three
    // returns an empty list instead of failing.
    EXPECT_EQ(none.take(3), V{});
    EXPECT_TRUE(none.finished());
}

TEST(GeneralPrimes, RootOfUnityExactOrder) {
    using modsym::general::root_of_unity;
    EXPECT_EQ(root_of_unity(P31 - 1, P31), 7u);   // the least primitive root of 2^31 - 1
    // In a field -1 is the only element of order 2.
    EXPECT_EQ(root_of_unity(2, P31), P31 - 1);
    EXPECT_EQ(root_of_unity(1, P31), 1u);
    const std::uint64_t z = root_of_unity(6, P31);
    EXPECT_EQ(nmod::Modulus(P31).pow(z, 6), 1u);
    // Ruling out exponents 2 and 3 also rules out 1, which leaves exactly 6.
    EXPECT_NE(nmod::Modulus(P31).pow(z, 2), 1u);
    EXPECT_NE(nmod::Modulus(P31).pow(z, 3), 1u);
    EXPECT_THROW(root_of_unity(4, P31), qn::Panic);   // 4 does not divide 2^31 - 2
}

TEST(GeneralTransform, MonomialImages) {
    // (2X + 3Y)^1 (X - Y)^2 = 2X^3 - X^2 Y - 4 X Y^2 + 3 Y^3, by exponent of X from Y^3 up.
    std::vector<V> binomials;
    // Rows 0 to 4 of Pascal's triangle; each row starts as all ones, so only the inner entries are
    // summed.
    for (std::uint64_t r = 0; r < 5; ++r) {
        V row(r + 1, 1);
        for (std::uint64_t j = 1; j < r; ++j) row[j] = binomials[r - 1][j - 1] + binomials[r - 1][j];
        binomials.push_back(row);
    }
    const std::uint64_t p = 101;
    // Weight 5 means degree 5 - 2 = 3, and index 1 gives the first form exponent 1 and the second
    // 3 - 1 = 2. Negative coefficients come back reduced: -4 is 97 and -1 is 100 modulo 101.
    EXPECT_EQ(modsym::general::transform(5, 1, {2, 3, 1, -1}, binomials, p), (V{3, p - 4, p - 1, 2}));
    // In weight 2 the degree is 0 and the image is the constant 1, whatever the matrix.
    EXPECT_EQ(modsym::general::transform(2, 0, {2, 3, 1, -1}, binomials, p), V{1});
}

struct Dims {
    std::uint64_t classes, dim;
};

Dims dims_of(std::uint64_t n, std::uint64_t k, const Character& chi, int sign) {
    const auto s = GeneralSpace::create(n, k, chi, sign);
    EXPECT_TRUE(s.ok()) << (s ? "" : s.error());
    // EXPECT_TRUE does not stop the function, so a refused space returns zeros instead of being
    // read.
    return s ? Dims{s->class_count, s->dim()} : Dims{0, 0};
}

TEST(GeneralSpace, ClassesAndDimensions) {
    // The table below holds pointers to these characters, so they must outlive it.
    const Character t11 = Character::trivial(11), t5 = Character::trivial(5), t1 = Character::trivial(1);
    const struct {
        std::uint64_t n, k;
        const Character* chi;
        int sign;
        std::uint64_t classes, dim;
    } cases[] = {
        {11, 2, &t11, 1, 3, 2}, {11, 2, &t11, 0, 6, 3}, {11, 2, &t11, -1, 3, 1},
        {5, 4, &t5, 1, 5, 3},   {5, 4, &t5, 0, 10, 4},
    };
    for (const auto& c : cases) {
        const Dims d = dims_of(c.n, c.k, *c.chi, c.sign);
        EXPECT_EQ(d.classes, c.classes) << c.n << " " << c.k << " " << c.sign;
        EXPECT_EQ(d.dim, c.dim) << c.n << " " << c.k << " " << c.sign;
    }
    EXPECT_EQ(dims_of(1, 12, t1, 1).dim, 2u);
    // The weight-12 cusp form counts twice and the Eisenstein series once, 2 + 1 = 3; the plus
    // space above has one of each.
    EXPECT_EQ(dims_of(1, 12, t1, 0).dim, 3u);
    const auto s = GeneralSpace::create(7, 3, from_gens(7, 2, {3}, {1}), 0).value();
    EXPECT_EQ(s.ell, P31);
    EXPECT_EQ(s.zeta, P31 - 1);
    // A character of order 4 cannot use 2^31 - 1, so `create` takes the next prime that is 1
    // modulo 4.
    EXPECT_EQ(GeneralSpace::create(13, 2, from_gens(13, 4, {2}, {1}), 0).value().ell, 2147483629u);
}

TEST(GeneralSpace, SignZeroDimensionIsCohenOesterle) {
    // Every character modulo a few levels, weights 2 to 5: the sign-0 dimension modulo ell
    // equals 2 dim S_k + dim E_k, and the two signs add up to it.
    for (std::uint64_t n : {1, 7, 9, 12, 13, 16, 20}) {
        const modsym::DirichletGroup group(n);
        std::uint64_t count = 1;
        // The orders of the generators multiply to the size of the group, so `index` reaches every
        // character. At level 1 the empty product is 1 and leaves the trivial one.
        for (auto o : group.orders) count *= o;
        for (std::uint64_t index = 0; index < count; ++index) {
            const Character chi = group.character(group.vector(index));
            for (std::uint64_t k = 2; k <= 5; ++k) {
                // The formula is independent of ell, so agreement shows that reducing modulo the
                // chosen prime did not change the dimension.
                const std::uint64_t expect = modsym::dims::dim_modsym(chi, k);
                const std::uint64_t zero = dims_of(n, k, chi, 0).dim;
                EXPECT_EQ(zero, expect) << "N=" << n << " chi#" << index << " k=" << k;
                EXPECT_EQ(dims_of(n, k, chi, 1).dim + dims_of(n, k, chi, -1).dim, zero)
                    << "N=" << n << " chi#" << index << " k=" << k;
            }
        }
    }
}

TEST(GeneralSpace, ArgumentChecks) {
    const std::string field = "need a prime ell < 2^31 and zeta of order ord(eps) in F_ell";
    const std::string space = "need k >= 2, a character mod N and sign in {-1, 0, 1}";
    const Character quad = from_gens(7, 2, {3}, {1});
    // Returns "ok" on success, so accepted and refused arguments can be checked by the same
    // comparison.
    auto error = [](std::uint64_t n, std::uint64_t k, const Character& chi, int sign, std::uint64_t ell,
                    std::uint64_t zeta) {
        const auto r = GeneralSpace::create_mod(n, k, chi, sign, ell, zeta);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(error(7, 3, quad, 0, std::uint64_t{1} << 31, P31 - 1), field);
    // The only unit of F_2 is 1, so there is no zeta of order 2 for the quadratic character.
    EXPECT_EQ(error(7, 3, quad, 0, 2, 1), field);
    // zeta = ell - 1 is -1, which has the order 2 wanted; any suitable prime is accepted, not just
    // the one `create` would choose.
    EXPECT_EQ(error(7, 3, quad, 0, 2147483629, 2147483628), "ok");
    EXPECT_EQ(error(13, 2, from_gens(13, 4, {2}, {1}), 0, P31, 1), field);   // 4 does not divide ell - 1
    EXPECT_EQ(error(7, 3, quad, 0, P31, 1), field);                          // zeta of order 1, not 2
    EXPECT_EQ(error(7, 1, quad, 0, P31, P31 - 1), space);
    EXPECT_EQ(error(7, 3, quad, 2, P31, P31 - 1), space);
    // The character has modulus 7, and level 14 is refused even though 7 divides it.
    EXPECT_EQ(error(14, 3, quad, 0, P31, P31 - 1), space);
    // Too large for memory: refused before anything is built.
    EXPECT_EQ(error(1, 2000000, Character::trivial(1), 0, P31, 1),
              "weight-k space too large for 8 GiB of memory: N = 1, k = 2000000");
}

}  // namespace

}  // namespace general_test
