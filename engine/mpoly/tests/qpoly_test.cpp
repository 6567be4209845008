/*
 * Checks QPoly, a polynomial held as an integer numerator, a denominator and an optional modulus,
 * through its byte form, its text form, normalisation and addition. The byte tests build their
 * input by hand from small little-endian helpers and compare it with what to_bytes writes and
 * from_bytes reads, so an error shared by writer and reader would still show. The tables of bad
 * input pin the exact error text, and with it which check answers first. Most other expectations
 * compare stored forms, so they also check that results come back in lowest terms.
 */
#include "mpoly/qpoly.hpp"

#include <gtest/gtest.h>

#include "mpoly_testing.hpp"

namespace qpoly_test {

namespace {

using namespace mpoly_testing;

// Makes raw bytes readable in failure messages. The loop variable is unsigned because a byte such
// as 0xff held in a signed char would give a negative index into the digits.
std::string hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Little-endian words as they appear in MP1.
std::string le(std::uint64_t v, int n) {
    std::string s;
    // Byte i is bits 8i to 8i + 7, so le(258, 4) is 2, 1, 0, 0. n may be at most 8, since shifting
    // a 64-bit word by 64 is undefined.
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// The fixed part takes 3 + 1 + 4 + 4 + 8 = 20 bytes, and the denominator follows directly. Flag 1
// marks big-integer coefficients, flag 2 a modulus word after the denominator.
std::string header(std::uint8_t flags, std::uint32_t nvars, std::uint32_t bits, std::uint64_t n) {
    return std::string("MP1") + static_cast<char>(flags) + le(nvars, 4) + le(bits, 4) + le(n, 8);
}

TEST(Mp1, Encodings) {
    QPoly zero;
    zero.num = ZPoly::zero(2);
    const std::string z = zero.to_bytes();
    EXPECT_EQ(z.size(), 32u);
    // Zero still carries its denominator 1: 20 header bytes, a 4-byte length word and one 8-byte
    // limb make 32.
    EXPECT_EQ(z, header(0, 2, 1, 0) + le(2, 4) + le(1, 8));
    // Over GF(7): flags 2 and the modulus right after the denominator.
    const QPoly p = qp(1, 7, "1:3");
    // The monomial words come before the coefficients: the last two words are the exponent 1 and
    // the coefficient 3.
    EXPECT_EQ(p.to_bytes(), header(2, 1, 1, 1) + le(2, 4) + le(1, 8) + le(7, 8) + le(1, 8) + le(3, 8));
    // -1 as a big integer: header 3, limb 1; 2^64: header 4, limbs 0 and 1.
    std::string out;
    // The length word is twice the number of limbs, plus 1 for a negative number, and the limbs
    // hold the magnitude. Zero has no limbs, so it is the length word alone.
    mpoly::put_big(out, BigInt(-1));
    EXPECT_EQ(out, le(3, 4) + le(1, 8));
    out.clear();
    mpoly::put_big(out, pow2(64));
    EXPECT_EQ(out, le(4, 4) + le(0, 8) + le(1, 8));
    out.clear();
    mpoly::put_big(out, BigInt(0));
    EXPECT_EQ(out, le(0, 4));
}

TEST(Mp1, RoundTrips) {
    // The values sit at the edges of the format: 2^64 needs big coefficients, -2^63 is the lowest
    // that fits a word, and with no variables a term has an empty exponent list.
    for (const QPoly& x : {q(2, "2,1:3;0,0:-1/2"), q(3, "5,0,1:18446744073709551616;0,0,0:-7/3"), q(0, ":5"),
                           q(0, ""), qp(2, 101, "3,3:-1;0,0:5"), q(1, "0:-9223372036854775808")}) {
        // The header and the length words say where the polynomial ends, so bytes after it are
        // ignored and must not fail the read.
        const auto back = QPoly::from_bytes(x.to_bytes() + "trailing bytes");
        ASSERT_TRUE(back.ok()) << x.to_text() << ": " << back.error();
        EXPECT_TRUE(back->equals(x)) << x.to_text();
        // The choice between words and big integers must survive too, not just the values.
        EXPECT_EQ(back->num.coeffs.is_big(), x.num.coeffs.is_big());
    }
}

TEST(Mp1, BigIntegerReadsAcceptHighZeroLimbsAndNegativeZero) {
    const std::string base = header(1, 1, 1, 1);
    // Denominator: header 1 with no limbs reads as 0, so the polynomial is refused for it;
    // a coefficient 5 with a high zero limb reads as 5.
    const auto zero_den = QPoly::from_bytes(base + le(1, 4) + le(0, 8) + le(2, 4) + le(5, 8) + le(0, 8));
    ASSERT_FALSE(zero_den.ok());
    EXPECT_EQ(zero_den.error(), "zero denominator");
    // Length word 4 announces two limbs, 5 and 0, which stand for 5 + 0 * 2^64. The reader has to
    // drop the high zero to arrive at plain 5.
    const auto r = QPoly::from_bytes(base + le(2, 4) + le(1, 8) + le(0, 8) + le(4, 4) + le(5, 8) + le(0, 8));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->num.coeffs.value(0), BigInt(5));
}

TEST(Mp1, TruncatedAndForeignBytes) {
    const std::string good = q(2, "1,0:1;0,1:2").to_bytes();
    // The tag is judged only once three bytes are there: "XY" is truncated, "XYZ" is foreign.
    // "MP1" and 16 zeros are 19 bytes, one short of the fixed part, and the cut at 24 bytes leaves
    // the denominator's length word without its limb.
    const struct { std::string bytes; const char* error; } cases[] = {
        {"", "truncated polynomial"},
        {"M", "truncated polynomial"},
        {"XY", "truncated polynomial"},
        {"XYZ", "not a Quorlin polynomial"},
        {"MP2" + std::string(40, '\0'), "not a Quorlin polynomial"},
        {"MP1" + std::string(16, '\0'), "truncated polynomial"},
        {good.substr(0, good.size() - 1), "truncated polynomial"},
        {good.substr(0, 24), "truncated polynomial"},
        // 2^40 terms announced in a 40-byte input: refused before anything is reserved.
        {header(0, 1, 1, std::uint64_t{1} << 40) + le(2, 4) + le(1, 8) + std::string(8, '\0'), "truncated polynomial"},
        // A denominator announcing 2^31 - 1 limbs.
        {header(0, 1, 1, 0) + le(0xffffffff, 4), "truncated polynomial"},
        // The modulus flag without the modulus.
        {header(2, 1, 1, 0) + le(2, 4) + le(1, 8), "truncated polynomial"},
    };
    for (const auto& c : cases) {
        const auto r = QPoly::from_bytes(c.bytes);
        ASSERT_FALSE(r.ok()) << hex(c.bytes);
        EXPECT_EQ(r.error(), c.error) << hex(c.bytes);
    }
}

TEST(Mp1, MalformedPolynomialsAreRefused) {
    // Builds a polynomial with word coefficients and no checks of its own, so that a case can
    // break one rule at a time. The modulus is written only if flag 2 is set.
    auto poly = [](std::uint8_t flags, std::uint32_t nvars, std::uint32_t bits, std::vector<std::uint64_t> monos,
                   std::vector<std::int64_t> cs, std::uint64_t den = 1, std::uint64_t modulus = 0) {
        // A zero denominator is the bare length word 0; any other takes length word 2 and one
        // limb.
        std::string b = header(flags, nvars, bits, monos.size()) + le(den == 0 ? 0 : 2, 4) + (den ? le(den, 8) : "");
        if (flags & 2) b += le(modulus, 8);
        for (auto m : monos) b += le(m, 8);
        for (auto c : cs) b += le(static_cast<std::uint64_t>(c), 8);
        return b;
    };
    // Two variables of 4 bits fill bits 0 to 7, so 0x100 lies outside them. x is 0x10 and y is
    // 0x01, and monomials must strictly decrease, so a repeated monomial counts as out of order.
    // With no variables 0 is the only monomial, hence at most one term.
    const struct { std::string bytes; const char* error; } cases[] = {
        {poly(0, 1, 0, {}, {}), "the packing width must be in [1, 64]: 0"},
        {poly(0, 1, 65, {}, {}), "the packing width must be in [1, 64]: 65"},
        {poly(0, 9, 8, {}, {}), "exponents too large to pack (9 variables of 8 bits)"},
        {poly(0, 4294967295u, 1, {}, {}), "exponents too large to pack (4294967295 variables of 1 bits)"},
        {poly(0, 2, 4, {0x100}, {1}), "monomial outside its exponent fields at term 0"},
        {poly(0, 0, 3, {1}, {1}), "monomial outside its exponent fields at term 0"},
        {poly(0, 0, 3, {0, 0}, {1, 1}), "terms out of order at term 1"},
        {poly(0, 2, 4, {0x01, 0x10}, {1, 1}), "terms out of order at term 1"},
        {poly(0, 2, 4, {0x10, 0x10}, {1, 1}), "terms out of order at term 1"},
        {poly(0, 2, 4, {0x10, 0x01}, {1, 0}), "zero coefficient at term 1"},
        {poly(0, 1, 1, {1}, {1}, 0), "zero denominator"},
        {poly(2, 1, 1, {1}, {1}, 1, 1), "the modulus must be in [2, 2^62)"},
        {poly(2, 1, 1, {1}, {1}, 1, std::uint64_t{1} << 62), "the modulus must be in [2, 2^62)"},
        {poly(2, 1, 1, {1}, {1}, 3, 7), "coefficients over GF(p) must be integers"},
        {poly(2, 1, 1, {1}, {7}, 1, 7), "residue outside [0, modulus) at term 0"},
        {poly(2, 1, 1, {1}, {-1}, 1, 7), "residue outside [0, modulus) at term 0"},
    };
    for (const auto& c : cases) {
        const auto r = QPoly::from_bytes(c.bytes);
        ASSERT_FALSE(r.ok()) << hex(c.bytes);
        EXPECT_EQ(r.error(), c.error) << hex(c.bytes);
    }
    // Not normalised but well formed: read as stored.
    const auto r = QPoly::from_bytes(poly(0, 1, 1, {1}, {2}, 4));
    ASSERT_TRUE(r.ok());
    // 2x/4 keeps its denominator 4, so a caller that wants to compare it with equals has to
    // normalise it first.
    EXPECT_EQ(r->den, BigInt(4));
    EXPECT_TRUE(QPoly::from_bytes(poly(2, 1, 1, {1}, {3}, 1, 4)).ok());   // a composite modulus
}

TEST(Normalize, CanonicalForms) {
    QPoly a;
    // (-4x - 6)/-8: the common factor 2 is divided out and the sign moves to the numerator, giving
    // (2x + 3)/4.
    a.num = z(1, "1:-4;0:-6");
    a.den = BigInt(-8);
    const QPoly n = QPoly::normalize(a);
    EXPECT_TRUE(n.num.equals(z(1, "1:2;0:3")));
    EXPECT_EQ(n.den, BigInt(4));
    QPoly zero;
    zero.num = ZPoly::zero(1);
    // Zero has a single form, 0/1, whatever denominator it came with.
    zero.den = BigInt(5);
    EXPECT_EQ(QPoly::normalize(zero).den, BigInt(1));
    QPoly m;
    // Modulo 5, 7 becomes 2 and -1 becomes 4, the residue in [0, 5).
    m.num = z(1, "1:7;0:-1");
    m.modulus = 5;
    const QPoly mn = QPoly::normalize(m);
    EXPECT_TRUE(mn.num.equals(z(1, "1:2;0:4")));
    // x/2 and 2x/4 differ as stored and agree once normalised.
    QPoly half;
    half.num = z(1, "1:1");
    half.den = BigInt(2);
    QPoly two_quarters;
    two_quarters.num = z(1, "1:2");
    two_quarters.den = BigInt(4);
    EXPECT_FALSE(half.equals(two_quarters));
    EXPECT_TRUE(half.equals(QPoly::normalize(two_quarters)));
    // The numerators agree, but a polynomial over the rationals is not equal to one over GF(7).
    EXPECT_FALSE(q(1, "1:1").equals(qp(1, 7, "1:1")));
}

TEST(Text, Reading) {
    EXPECT_TRUE(q(2, "").is_zero());
    // Empty pieces between semicolons are skipped, which also allows a trailing semicolon.
    EXPECT_TRUE(q(2, ";;").is_zero());
    EXPECT_TRUE(q(2, "1,0:1;").num.equals(z(2, "1,0:1")));
    EXPECT_TRUE(q(0, ":5;:-2").num.equals(z(0, ":3")));
    // Terms with the same monomial are added as fractions: x/2 + x/2 is x with denominator 1.
    EXPECT_TRUE(q(2, "1,0:1/2;1,0:1/2").equals(q(2, "1,0:1")));
    const QPoly sixth = q(2, "1,0:1/2;0,0:1/3");
    // The fractions are brought over the common denominator 6: x/2 + 1/3 = (3x + 2)/6.
    EXPECT_EQ(sixth.den, BigInt(6));
    EXPECT_TRUE(sixth.num.equals(z(2, "1,0:3;0,0:2")));
    EXPECT_EQ(q(2, "+1,0:+3").to_text(), "1,0:3");
    // 2^64 - 1 is the largest exponent that a single variable can hold; one more is a bad exponent
    // in the table below.
    EXPECT_EQ(q(1, "18446744073709551615:1").num.degrees()[0], ~std::uint64_t{0});
    // One plus sign is accepted, two are not. 4194304 is 2^22 and needs 23 bits, and three fields
    // of 23 bits make 69, more than a word.
    const struct { std::size_t nvars; const char* text; const char* error; } bad[] = {
        {2, "1,0", "bad term"},
        {2, "1,:1", "bad exponent"},
        {2, "1,-1:1", "bad exponent"},
        {2, "1,++1:1", "bad exponent"},
        {1, "18446744073709551616:1", "bad exponent"},
        {2, "1:1", "wrong number of exponents"},
        {2, "1,2,3:1", "wrong number of exponents"},
        {0, "0:5", "wrong number of exponents"},
        {2, "1,0:x", "bad coefficient"},
        {2, "1,0:1/", "bad coefficient"},
        {2, "1,0:1/2/3", "bad coefficient"},
        {2, "1,0:1/0", "zero denominator"},
        {3, "4194304,0,0:1", "exponents too large to pack (3 variables of 23 bits)"},
        {2, "1,0:1;x", "bad term"},
    };
    for (const auto& c : bad) {
        const auto r = QPoly::from_text(c.nvars, c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(Text, WritingInLowestTerms) {
    EXPECT_EQ(q(2, "0,0:-1/2;2,1:3").to_text(), "2,1:3;0,0:-1/2");
    EXPECT_EQ(q(2, "1,0:1/-2").to_text(), "1,0:-1/2");
    // Over the common denominator this is (x + 2y + 3)/6, so the writer reduces each coefficient
    // separately, such as 2/6 to 1/3.
    EXPECT_EQ(q(2, "1,0:1/6;0,1:1/3;0,0:1/2").to_text(), "1,0:1/6;0,1:1/3;0,0:1/2");
    EXPECT_EQ(qp(1, 7, "1:-1").to_text(), "1:6");
    EXPECT_EQ(q(0, ":-7/21").to_text(), ":-1/3");
    EXPECT_EQ(q(2, "").to_text(), "");
}

TEST(Add, OverTheRationalsAndModuloP) {
    // The last argument chooses subtraction when true.
    EXPECT_TRUE(QPoly::add_signed(q(1, "1:1/2"), q(1, "1:1/3"), false).equals(q(1, "1:5/6")));
    const QPoly zero = QPoly::add_signed(q(1, "1:1/2"), q(1, "1:1/2"), true);
    EXPECT_TRUE(zero.is_zero());
    EXPECT_EQ(zero.den, BigInt(1));
    // The constants cancel and leave 2x/2, so the sum has to be reduced again to get denominator
    // 1.
    const QPoly x = QPoly::add_signed(q(1, "1:1/2;0:1/2"), q(1, "1:1/2;0:-1/2"), false);
    EXPECT_TRUE(x.equals(q(1, "1:1")));
    EXPECT_EQ(x.den, BigInt(1));
    // 3 + 4 = 7 vanishes modulo 7 and takes its term along; 5 + 4 = 9 leaves 2.
    EXPECT_TRUE(QPoly::add_signed(qp(1, 7, "1:3;0:5"), qp(1, 7, "1:4;0:4"), false).equals(qp(1, 7, "0:2")));
}

}  // namespace

}  // namespace qpoly_test
