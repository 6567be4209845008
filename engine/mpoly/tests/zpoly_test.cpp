/*
 * Checks ZPoly, a polynomial with integer coefficients and exponents packed into 64-bit words,
 * together with the layers beneath it: packing, monomial orders and word primes. Construction,
 * scaling and addition are tested where coefficients pass between words and big integers and where
 * the packing width matters. The order tests compare the packed keys with a plain comparison of
 * exponent vectors, so the fast form is measured against the definition. Random inputs come from
 * fixed seeds and repeat from run to run.
 */
#include "mpoly/zpoly.hpp"

#include <gtest/gtest.h>

#include <random>

#include "mpoly/gcd.hpp"
#include "mpoly/order.hpp"

namespace zpoly_test {

namespace {

using mpoly::Term;
using mpoly::ZPoly;

BigInt pow2(std::uint64_t k) { return BigInt(1) << k; }

// Unwraps the result at once, so it is for exponents that fit; a test of a refusal calls
// from_terms itself.
ZPoly make(std::size_t nvars, std::vector<Term> terms) { return ZPoly::from_terms(nvars, std::move(terms)).value(); }

TEST(FromTerms, MergesSortsAndPicksTheNarrowestWidth) {
    // x^2 y - x^2 y + 5y: the cancelling terms vanish, the width still holds exponent 2.
    const ZPoly z = make(2, {{{2, 1}, 3}, {{2, 1}, -3}, {{0, 1}, 5}});
    EXPECT_EQ(z.len(), 1u);
    EXPECT_EQ(z.bits, 2u);
    // The last variable sits in the lowest field, so y packs to the word 1.
    EXPECT_EQ(z.exps[0], 1u);
    // The width is at least 1, even with no terms or with only zero exponents.
    EXPECT_EQ(make(2, {}).bits, 1u);
    EXPECT_EQ(make(2, {{{0, 0}, 4}}).bits, 1u);
    // x > y^5 > y > 1 whatever the input order.
    const ZPoly s = make(2, {{{0, 1}, 1}, {{0, 0}, 1}, {{1, 0}, 1}, {{0, 5}, 1}});
    ASSERT_EQ(s.len(), 4u);
    // The largest exponent is 5, which takes 3 bits, and every field gets that width.
    EXPECT_EQ(s.bits, 3u);
    EXPECT_EQ(mpoly::unpack(s.exps[0], 2, 3), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(mpoly::unpack(s.exps[1], 2, 3), (std::vector<std::uint64_t>{0, 5}));
    EXPECT_EQ(mpoly::unpack(s.exps[2], 2, 3), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(s.exps[3], 0u);
}

TEST(Packing, RepackWordsNarrowsAndWidensEveryField) {
    // (nvars, from, to, exponents): each word repacked equals the exponents packed at `to`,
    // in place and into another buffer, including fields that fill the whole word.
    const struct {
        std::size_t nvars;
        std::uint32_t from, to;
        std::vector<std::uint64_t> e;
    } cases[] = {
        {5, 8, 3, {7, 0, 5, 1, 6}},   {5, 3, 8, {7, 0, 5, 1, 6}},     {6, 10, 4, {15, 0, 9, 1, 3, 8}},
        {2, 32, 1, {1, 0}},           {1, 1, 64, {1}},                {8, 8, 7, {127, 1, 2, 3, 0, 64, 5, 100}},
        {3, 21, 2, {3, 2, 1}},        {4, 16, 16, {65535, 0, 7, 1}},
    };
    for (const auto& c : cases) {
        // The second word is zero, so the call has to go past the first word and keep the monomial
        // 1 as it is.
        const std::vector<std::uint64_t> in{mpoly::pack(c.e, c.from), 0};
        // The output starts as 99s so that a word left unwritten shows up.
        std::vector<std::uint64_t> out(2, 99), same = in;
        mpoly::repack_words(in.data(), in.size(), out.data(), c.nvars, c.from, c.to);
        // Input and output are the same buffer here, so each word must be read whole before it is
        // overwritten.
        mpoly::repack_words(same.data(), same.size(), same.data(), c.nvars, c.from, c.to);
        const std::vector<std::uint64_t> want{mpoly::pack(c.e, c.to), 0};
        EXPECT_EQ(out, want) << c.nvars << " " << c.from << " -> " << c.to;
        EXPECT_EQ(same, want) << c.nvars << " " << c.from << " -> " << c.to;
    }
}

TEST(FromTerms, ZeroVariablesAndPackingLimits) {
    // With no variables all terms share the empty monomial, so 2 and -2 merge and cancel.
    EXPECT_TRUE(make(0, {{{}, 2}, {{}, -2}}).is_zero());
    const ZPoly five = make(0, {{{}, 2}, {{}, 3}});
    EXPECT_EQ(five.len(), 1u);
    EXPECT_EQ(five.coeffs.value(0), BigInt(5));
    // 2^21 needs 22 bits, and three fields of 22 bits make 66, more than a word. 2^20 - 1 needs 20
    // bits and fits in 60.
    auto bad = ZPoly::from_terms(3, {{{std::uint64_t{1} << 21, 0, 0}, 1}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "exponents too large to pack (3 variables of 22 bits)");
    EXPECT_TRUE(ZPoly::from_terms(3, {{{(std::uint64_t{1} << 20) - 1, 0, 0}, 1}}).ok());
}

TEST(Coefficients, WordsWhileTheyFit) {
    // -2^63 is the lowest value a word holds, but its negation 2^63 is one above the highest. neg
    // has to switch to big integers there, and negating again returns to words.
    const ZPoly m = make(1, {{{1}, BigInt(INT64_MIN)}});
    EXPECT_FALSE(m.coeffs.is_big());
    const ZPoly n = m.neg();
    EXPECT_TRUE(n.coeffs.is_big());
    EXPECT_EQ(n.coeffs.value(0), pow2(63));
    EXPECT_FALSE(n.neg().coeffs.is_big());
    const ZPoly s = make(1, {{{1}, BigInt(INT64_MAX)}}).scale(BigInt(3));
    EXPECT_TRUE(s.coeffs.is_big());
    EXPECT_EQ(s.coeffs.value(0), BigInt(INT64_MAX) * BigInt(3));
    // Scaling by zero leaves no terms and puts the width back to 1, although exponent 3 had needed
    // 2 bits.
    const ZPoly z = make(1, {{{3}, 1}}).scale(BigInt(0));
    EXPECT_TRUE(z.is_zero());
    EXPECT_EQ(z.bits, 1u);
    // Dividing 3(2^63 - 1) by 3 brings the value back into range, and the result is stored in
    // words again.
    EXPECT_EQ(s.divexact_scalar(BigInt(3)).coeffs.value(0), BigInt(INT64_MAX));
    EXPECT_FALSE(s.divexact_scalar(BigInt(3)).coeffs.is_big());
}

TEST(Equality, ComparesValuesAcrossWidthsAndForms) {
    const ZPoly a = make(2, {{{3, 1}, 7}, {{0, 0}, -1}});
    const ZPoly wide = a.repack(8);
    EXPECT_TRUE(a.equals(wide));
    ZPoly b = a;
    // Forces small values into the big form, which shows that equality looks at the values and not
    // at how they are held.
    b.coeffs = mpoly::Coeffs(a.coeffs.to_big());
    EXPECT_TRUE(b.equals(a));
    EXPECT_FALSE(a.equals(make(2, {{{3, 1}, 7}, {{0, 0}, 1}})));
    // The extra variable has exponent 0 throughout, yet polynomials in different numbers of
    // variables are unequal.
    EXPECT_FALSE(a.equals(make(3, {{{3, 1, 0}, 7}, {{0, 0, 0}, -1}})));
    // b is moved from here, so this check must stay the last use of it.
    EXPECT_EQ(std::move(b).shrunk().coeffs.is_big(), false);
}

TEST(Content, AndReductionModuloAWord) {
    // The content is positive even with a negative coefficient: gcd(6, 4, 10) = 2. For zero it is
    // 0.
    EXPECT_EQ(make(2, {{{1, 0}, 6}, {{0, 1}, 4}, {{0, 0}, -10}}).content(), BigInt(2));
    EXPECT_EQ(ZPoly::zero(2).content(), BigInt(0));
    // gcd(6 * 2^80, 9 * 2^70) = 2^70 * gcd(6144, 9) = 2^70 * 3.
    EXPECT_EQ(make(1, {{{1}, pow2(80) * BigInt(6)}, {{0}, pow2(70) * BigInt(-9)}}).content(), pow2(70) * BigInt(3));
    // 3x - 10 mod 7 = 3x + 4; 7x + 1 mod 7 = 1.
    const ZPoly r = make(1, {{{1}, 3}, {{0}, -10}}).reduce_mod(7);
    EXPECT_EQ(r.coeffs.small(), (std::vector<std::int64_t>{3, 4}));
    // 7x vanishes modulo 7, and its term must go rather than stay with coefficient 0.
    EXPECT_EQ(make(1, {{{1}, 7}, {{0}, 1}}).reduce_mod(7).len(), 1u);
    // A big negative coefficient takes the floored residue: -(2^70) mod 7 = 5.
    EXPECT_EQ(mpoly::gcd::reduce(make(1, {{{0}, -pow2(70)}}), 7), (mpoly::gcd::TermsModP{{0, 5}}));
    EXPECT_TRUE(mpoly::gcd::reduce(ZPoly::zero(1), 7).empty());
}

TEST(Addition, MergesInWordsAndFallsBackToBigIntegers) {
    const ZPoly x1 = make(2, {{{1, 0}, 1}, {{0, 0}, 1}});
    const ZPoly d = ZPoly::add_signed(x1, x1, true);
    EXPECT_TRUE(d.is_zero());
    EXPECT_FALSE(d.coeffs.is_big());
    // x^3 (width 2) + y (width 1) keeps width 2, also after x^3 cancels.
    const ZPoly x3 = make(2, {{{3, 0}, 1}}), y = make(2, {{{0, 1}, 1}});
    const ZPoly s = ZPoly::add_signed(x3, y, false);
    // The sum takes the wider of the two widths, here the 2 bits that exponent 3 needs.
    EXPECT_EQ(s.bits, 2u);
    EXPECT_EQ(s.len(), 2u);
    const ZPoly back = ZPoly::add_signed(s, x3, true);
    EXPECT_TRUE(back.equals(y));
    // y alone would fit in 1 bit, but the subtraction does not narrow the result. Code that
    // compares packed words of two polynomials must therefore bring them to one width first.
    EXPECT_EQ(back.bits, 2u);
    // (2^63 - 1)x + x = 2^63 x (big); adding -x gives words again.
    const ZPoly m = make(1, {{{1}, BigInt(INT64_MAX)}}), x = make(1, {{{1}, 1}});
    const ZPoly big = ZPoly::add_signed(m, x, false);
    EXPECT_TRUE(big.coeffs.is_big());
    EXPECT_EQ(big.coeffs.value(0), pow2(63));
    const ZPoly small = ZPoly::add_signed(big, x, true);
    EXPECT_FALSE(small.coeffs.is_big());
    EXPECT_EQ(small.coeffs.value(0), BigInt(INT64_MAX));
    // 0 - (-2^63) = 2^63.
    const ZPoly neg = ZPoly::add_signed(ZPoly::zero(1), make(1, {{{0}, BigInt(INT64_MIN)}}), true);
    // The term has no partner on the left, so the subtraction must negate it alone, and 2^63 no
    // longer fits a word.
    EXPECT_EQ(neg.coeffs.value(0), pow2(63));
}

TEST(Orders, KeysCompareAsTheOrders) {
    using mpoly::order::Order;
    using mpoly::order::Packing;
    // x y^2 and x^2 z in (x, y, z), width 4.
    const std::uint64_t xy2 = mpoly::pack({1, 2, 0}, 4), x2z = mpoly::pack({2, 0, 1}, 4);
    auto key = [](Order o, std::uint64_t m) { return Packing{3, 4, o}.key(m); };
    // Both monomials have degree 3, so the graded orders fall through to their tie-break. Lex and
    // DegLex look at x first, where 2 beats 1. From the last variable, z has exponents 0 and 1:
    // DegRevLex prefers the smaller, x y^2, and InvLex the larger, x^2 z.
    EXPECT_GT(key(Order::Lex, x2z), key(Order::Lex, xy2));
    EXPECT_GT(key(Order::DegLex, x2z), key(Order::DegLex, xy2));
    EXPECT_GT(key(Order::DegRevLex, xy2), key(Order::DegRevLex, x2z));
    EXPECT_GT(key(Order::InvLex, x2z), key(Order::InvLex, xy2));
    // Degree first in the graded orders; x above y^100 in Lex.
    const std::uint64_t x = mpoly::pack({1, 0}, 8), y100 = mpoly::pack({0, 100}, 8), y2 = mpoly::pack({0, 2}, 8);
    EXPECT_GT(Packing({2, 8, Order::Lex}).key(x), Packing({2, 8, Order::Lex}).key(y100));
    // y^2 has degree 2 and x has degree 1, so the degree decides before any variable is looked at.
    for (Order o : {Order::DegLex, Order::DegRevLex}) EXPECT_GT(Packing({2, 8, o}).key(y2), Packing({2, 8, o}).key(x));
    // One variable of 64 bits: x^k keys as (k, NOT k).
    const auto k = Packing{1, 64, Order::DegRevLex}.key(5);
    // The key has 128 bits: the degree in the high half, the complemented exponents in the low
    // half.
    EXPECT_EQ(static_cast<std::uint64_t>(k >> 64), 5u);
    EXPECT_EQ(static_cast<std::uint64_t>(k), ~std::uint64_t{5});
    EXPECT_EQ(Packing({0, 1, Order::InvLex}).key(0), mpoly::order::Key{0});
}

// Keys against the orders' definitions on exponent vectors, for random monomials over every
// width that packs: equal keys exactly for equal monomials, and the larger key for the larger
// monomial.
TEST(Orders, KeysFollowTheDefinitions) {
    using mpoly::order::Order;
    using mpoly::order::Packing;
    using Exps = std::vector<std::uint64_t>;
    // The sum cannot wrap: only a single variable can have 64 bits, and two or more have at most
    // 32 bits each.
    auto deg = [](const Exps& a) {
        std::uint64_t d = 0;
        for (const auto e : a) d += e;
        return d;
    };
    // -1, 0 or 1 as a < b, a = b, a > b in the order.
    auto cmp = [&](Order o, const Exps& a, const Exps& b) {
        // Signed, because the loop from the last variable ends when i falls below 0.
        const int n = static_cast<int>(a.size());
        if ((o == Order::DegLex || o == Order::DegRevLex) && deg(a) != deg(b)) return deg(a) < deg(b) ? -1 : 1;
        if (o == Order::Lex || o == Order::DegLex) {
            for (int i = 0; i < n; ++i)
                if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        } else {
            // From the last variable: the larger exponent wins in InvLex, the smaller in DegRevLex.
            for (int i = n - 1; i >= 0; --i)
                if (a[i] != b[i]) return (a[i] < b[i]) == (o == Order::InvLex) ? -1 : 1;
        }
        // No field differs, so the monomials are the same.
        return 0;
    };
    // The standard fixes the output of this generator for a given seed, so a failure repeats
    // everywhere.
    std::mt19937_64 rng(20261217);
    for (const std::size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 64}) {
        // Every width at which n fields fit into 64 bits; for n = 64 that is 1 bit alone.
        for (std::uint32_t bits = 1; n * bits <= 64; ++bits) {
            const std::uint64_t top = mpoly::field_mask(bits);
            auto draw = [&] {
                Exps e(n);
                // Small exponents half the time, so that ties are met.
                for (auto& x : e) x = rng() % 2 ? std::min<std::uint64_t>(rng() % 3, top) : rng() & top;
                return e;
            };
            for (int t = 0; t < 200; ++t) {
                // Every tenth pair is equal on purpose, since two random draws with wide fields
                // would seldom meet that case.
                const Exps a = draw(), b = t % 10 == 0 ? a : draw();
                for (const Order o : {Order::Lex, Order::DegLex, Order::DegRevLex, Order::InvLex}) {
                    const Packing pk{n, bits, o};
                    const auto ka = pk.key(mpoly::pack(a, bits)), kb = pk.key(mpoly::pack(b, bits));
                    const int want = cmp(o, a, b);
                    // Brings the key comparison to the same -1, 0 or 1, so an equal key for
                    // different monomials fails as well as a wrong order.
                    EXPECT_EQ(ka < kb ? -1 : ka > kb ? 1 : 0, want)
                        << "n=" << n << " bits=" << bits << " order=" << static_cast<int>(o);
                }
            }
        }
    }
}

// The DegRevLex key as (degree, the fields complemented in reverse order), from key() and
// from for_each_key, at the widths with a fast path and around them, on any words.
TEST(Orders, DegRevLexKeysAreDegreeAndReversedComplement) {
    using mpoly::order::Key;
    using mpoly::order::Order;
    using mpoly::order::Packing;
    std::mt19937_64 rng(20261218);
    for (std::size_t n = 2; n <= 12; ++n) {
        for (const std::uint32_t bits : {4u, 5u, 7u, 8u, 9u, 16u}) {
            if (n * bits > 64) continue;
            const std::uint64_t mask = mpoly::field_mask(bits);
            const Packing pk{n, bits, Order::DegRevLex};
            std::vector<std::uint64_t> words(64);
            // The first two words are all zeros and all ones, the rest random. Bits above the n
            // fields may be set, and the keys must not depend on them.
            for (std::size_t t = 0; t < words.size(); ++t) words[t] = t < 2 ? (t ? ~std::uint64_t{0} : 0) : rng();
            std::vector<Key> got(words.size());
            mpoly::order::for_each_key(pk, words.data(), words.size(), [&](std::size_t t, Key k) { got[t] = k; });
            for (std::size_t t = 0; t < words.size(); ++t) {
                std::uint64_t deg = 0, rev = 0;
                for (std::size_t j = 0; j < n; ++j) {
                    const std::uint64_t f = (words[t] >> (j * bits)) & mask;
                    deg += f;
                    // Field 0 belongs to the last variable and moves to the top, so it is compared
                    // first after the degree. The complement makes the smaller exponent win. For n
                    // = 2, 4 bits and the word 0x12 the degree is 3 and the low half 0xde.
                    rev |= (mask - f) << ((n - 1 - j) * bits);
                }
                const Key want = (static_cast<Key>(deg) << 64) | rev;
                EXPECT_TRUE(got[t] == want) << n << " " << bits << " " << t;
                EXPECT_TRUE(pk.key(words[t]) == want) << n << " " << bits << " " << t;
            }
        }
    }
}

TEST(Orders, Names) {
    using mpoly::order::Order;
    using mpoly::order::parse;
    const struct { const char* name; Order order; } cases[] = {
        {"lp", Order::Lex},         {"lex", Order::Lex},         {"Dp", Order::DegLex},
        {"deglex", Order::DegLex},  {"dp", Order::DegRevLex},    {"grevlex", Order::DegRevLex},
        {"degrevlex", Order::DegRevLex}, {"rp", Order::InvLex}, {"invlex", Order::InvLex},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.name), c.order) << c.name;
    // Names match exactly: "Dp" and "dp" are different orders, so ignoring case would mix them up,
    // and spaces are not trimmed.
    for (const char* bad : {"LP", "Lex", " lp", "lex ", "", "DP", "RP"}) EXPECT_FALSE(parse(bad)) << bad;
}

TEST(WordPrimes, PrimalityAndDescendingStreams) {
    // 1369 is 37^2, and 3215031751 is a composite that passes the Miller-Rabin test for the bases
    // 2, 3, 5 and 7, so more bases than these are needed.
    for (std::uint64_t n : {0ull, 1ull, 4ull, 1369ull, 3215031751ull}) EXPECT_FALSE(mpoly::gcd::is_prime_u64(n)) << n;
    for (std::uint64_t n : {2ull, 37ull, 41ull, (1ull << 31) - 1, (1ull << 61) - 1, (1ull << 62) - 57,
                            18446744073709551557ull})
        EXPECT_TRUE(mpoly::gcd::is_prime_u64(n)) << n;
    mpoly::gcd::Primes p31(mpoly::gcd::START_31);
    // The stream runs downwards and may return its start: 2^31 - 1 is prime, then come the primes
    // 18 and 60 below it.
    EXPECT_EQ(p31.next(), 2147483647u);
    EXPECT_EQ(p31.next(), 2147483629u);
    EXPECT_EQ(p31.next(), 2147483587u);
    mpoly::gcd::Primes p62(mpoly::gcd::START_62);
    EXPECT_EQ(p62.next(), mpoly::gcd::START_62);
    mpoly::gcd::Primes p100(100);
    // 100 is not prime, so the stream skips down to 97 and then over the composites to 89.
    EXPECT_EQ(p100.next(), 97u);
    EXPECT_EQ(p100.next(), 89u);
}

}  // namespace

}  // namespace zpoly_test
