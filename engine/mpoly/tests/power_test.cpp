#include <gtest/gtest.h>

#include "mpoly/divide.hpp"
#include "mpoly/mul.hpp"
#include "mpoly_testing.hpp"

namespace power_test {

namespace {

using namespace mpoly_testing;

std::string err(const qn::Result<QPoly>& r) { return r.ok() ? "ok" : r.error(); }

TEST(Pow, Basics) {
    const QPoly one = QPoly::pow(q(2, "1,0:1"), 0).value();
    EXPECT_TRUE(one.equals(q(2, "0,0:1")));
    EXPECT_EQ(one.num.bits, 1u);
    EXPECT_TRUE(QPoly::pow(q(2, ""), 0).value().equals(q(2, "0,0:1")));
    EXPECT_TRUE(QPoly::pow(qp(2, 7, ""), 0).value().equals(qp(2, 7, "0,0:1")));
    EXPECT_TRUE(QPoly::pow(q(2, ""), 5).value().is_zero());
    EXPECT_TRUE(QPoly::pow(q(1, "1:1/2"), 3).value().equals(q(1, "3:1/8")));
    const QPoly big = QPoly::pow(q(2, "1,0:1099511627776"), 2).value();
    EXPECT_TRUE(big.num.coeffs.is_big());
    EXPECT_TRUE(big.equals(q(2, "2,0:1208925819614629174706176")));
    // (x + y)^5 over Q and (x + 1)^7 = x^7 + 1 over GF(7).
    EXPECT_TRUE(QPoly::pow(q(2, "1,0:1;0,1:1"), 5).value().equals(
        q(2, "5,0:1;4,1:5;3,2:10;2,3:10;1,4:5;0,5:1")));
    EXPECT_TRUE(QPoly::pow(qp(1, 7, "1:1;0:1"), 7).value().equals(qp(1, 7, "7:1;0:1")));
    EXPECT_TRUE(QPoly::pow(q(1, "1:1/2;0:-1/3"), 2).value().equals(q(1, "2:1/4;1:-1/3;0:1/9")));
}

TEST(Pow, DensePowersWithBigCoefficients) {
    // f has the 216 monomials x^i y^j z^k, 0 <= i, j, k <= 5, with random coefficients c/d:
    // its powers have coefficients of hundreds of bits. f^10 must take f's value at a point
    // to the 10th power, and equal the square of f^5.
    nmod::Xorshift rng{216};
    std::string text;
    for (int i = 0; i < 216; ++i) {
        const std::int64_t c = static_cast<std::int64_t>(rng() % 19) - 9;
        text += (i ? ";" : "") + std::to_string(i / 36) + "," + std::to_string(i / 6 % 6) + "," + std::to_string(i % 6) +
                ":" + std::to_string(c == 0 ? 1 : c) + "/" + std::to_string(1 + rng() % 9);
    }
    const QPoly f = q(3, text);
    const QPoly g = QPoly::pow(f, 10).value();
    const BigInt points[][3] = {
        {BigInt(1), BigInt(-1), BigInt(2)}, {BigInt(3), BigInt(2), BigInt(-5)}, {BigInt(0), BigInt(7), BigInt(1)}};
    // The numerator's value at x (the value of p times its denominator).
    auto value = [](const QPoly& p, const BigInt* x) {
        std::vector<BigInt> powers[3];
        const auto degrees = p.num.degrees();
        for (std::size_t i = 0; i < 3; ++i)
            for (std::uint64_t e = 0; e <= degrees[i]; ++e) powers[i].push_back(e ? powers[i].back() * x[i] : BigInt(1));
        BigInt v(0);
        for (std::size_t t = 0; t < p.num.len(); ++t)
            v += p.num.coeffs.value(t) * powers[0][p.num.exponent(t, 0)] * powers[1][p.num.exponent(t, 1)] *
                 powers[2][p.num.exponent(t, 2)];
        return v;
    };
    for (const auto& x : points)
        EXPECT_EQ(value(g, x) * f.den.pow(10), value(f, x).pow(10) * g.den) << x[0] << " " << x[1] << " " << x[2];
    const QPoly f5 = QPoly::pow(f, 5).value();
    EXPECT_TRUE(g.equals(QPoly::mul(f5, f5).value()));
    EXPECT_EQ(g.num.len(), 51u * 51u * 51u);
}

TEST(Pow, WordPowerTimesBigPower) {
    // f: the 64 monomials x^i y^j z^k, 0 <= i, j, k <= 3, with random coefficients of 15
    // bits. f^2 still has word coefficients and f^4 does not, so the last product of
    // f^6 = f^2 * f^4 multiplies words by big integers (the road that once took a big-integer
    // product per pair of terms). It must equal the square of f^3 and take f's value at a
    // point to the 6th power.
    nmod::Xorshift rng{40};
    std::vector<mpoly::Term> terms;
    for (std::uint64_t i = 0; i < 64; ++i) terms.push_back({{i / 16, i / 4 % 4, i % 4}, random_int(rng, 15)});
    const ZPoly f = ZPoly::from_terms(3, std::move(terms)).value();
    ASSERT_FALSE(f.pow(2).value().coeffs.is_big());
    ASSERT_TRUE(f.pow(4).value().coeffs.is_big());
    const ZPoly f3 = f.pow(3).value(), f6 = f.pow(6).value();
    EXPECT_TRUE(f6.equals(mpoly::mul(f3, f3).value()));
    auto value = [](const ZPoly& p, const BigInt (&x)[3]) {
        BigInt v(0);
        for (std::size_t t = 0; t < p.len(); ++t)
            v += p.coeffs.value(t) * x[0].pow(static_cast<std::uint32_t>(p.exponent(t, 0))) *
                 x[1].pow(static_cast<std::uint32_t>(p.exponent(t, 1))) * x[2].pow(static_cast<std::uint32_t>(p.exponent(t, 2)));
        return v;
    };
    const BigInt x[3] = {BigInt(3), BigInt(-2), BigInt(5)};
    EXPECT_EQ(value(f6, x), value(f, x).pow(6));
}

TEST(Pow, Limits) {
    EXPECT_EQ(err(QPoly::pow(q(1, "0:1"), std::uint64_t{1} << 32)), "exponent too large");
    EXPECT_EQ(err(QPoly::pow(q(1, "1:1"), std::uint64_t{1} << 63)), "exponent too large");
    EXPECT_EQ(err(QPoly::pow(q(1, "1099511627776:1"), std::uint64_t{1} << 30)), "exponent too large");
    // A constant modulo p takes any exponent: 2^(2^63) = 2 mod 3.
    EXPECT_TRUE(QPoly::pow(qp(1, 3, "0:2"), std::uint64_t{1} << 63).value().equals(qp(1, 3, "0:1")));
    // Powers whose size is beyond memory are refused before they are built.
    EXPECT_EQ(err(QPoly::pow(q(2, "1,0:1;0,1:1"), 4000000000u)), "polynomial too large: more than 268435456 terms");
    EXPECT_EQ(err(QPoly::pow(q(1, "1:1048577"), 4000000000u)).rfind("polynomial too large: about", 0), 0u);
    EXPECT_EQ(err(QPoly::pow(q(1, "1:1;0:3"), 300000)).rfind("polynomial too large: about", 0), 0u);
    EXPECT_EQ(err(QPoly::pow(q(1, "1:1/1048577"), 4000000000u)).rfind("polynomial too large: about", 0), 0u);
    EXPECT_EQ(err(QPoly::pow(q(2, "1,0:1;0,1:1"), std::uint64_t{1} << 62)), "exponent too large");
    EXPECT_EQ(err(QPoly::pow(qp(2, 5, "3,0:2"), std::uint64_t{1} << 62)), "exponents too large to pack (2 variables of 33 bits)");
}

TEST(Reduce, ModuloPAndOverTheRationals) {
    // y * y mod (y^2 + 1) over GF(7) is -1 = 6; y^4 = 1; x^0 with a degree-1 relation is 1.
    const std::vector<std::uint64_t> f7{1, 0, 1};
    EXPECT_TRUE(QPoly::mul_reduce(qp(2, 7, "0,1:1"), qp(2, 7, "0,1:1"), f7).value().equals(qp(2, 7, "0,0:6")));
    EXPECT_TRUE(QPoly::pow_reduce(qp(2, 7, "0,1:1"), 4, f7).value().equals(qp(2, 7, "0,0:1")));
    EXPECT_TRUE(QPoly::pow_reduce(qp(2, 7, "0,1:1"), 0, {5, 1}).value().equals(qp(2, 7, "0,0:1")));
    // An entry p + 3 acts as 3: y^2 = -3 modulo y^2 + 3.
    EXPECT_TRUE(QPoly::mul_reduce(qp(1, 7, "1:1"), qp(1, 7, "1:1"), {10, 0, 1}).value().equals(qp(1, 7, "0:4")));
    const std::vector<BigInt> f2{BigInt(-2), BigInt(0), BigInt(1)};
    EXPECT_TRUE(QPoly::mul_reduce_z(q(2, "1,0:1;0,1:1"), q(2, "1,0:1;0,1:-1"), f2).value().equals(q(2, "2,0:1;0,0:-2")));
    EXPECT_TRUE(QPoly::pow_reduce_z(q(2, "0,1:1/3"), 2, f2).value().equals(q(2, "0,0:2/9")));
    // y^(2^62) modulo y^2 + 1 is 1: reduced after every product, the power stays small.
    const std::vector<BigInt> fi{BigInt(1), BigInt(0), BigInt(1)};
    EXPECT_TRUE(QPoly::pow_reduce_z(q(1, "1:1"), std::uint64_t{1} << 62, fi).value().equals(q(1, "0:1")));
    // A product below the relation's degree comes back as the plain product.
    EXPECT_TRUE(QPoly::mul_reduce_z(q(2, "1,0:1/2"), q(2, "1,1:4"), {BigInt(1), BigInt(0), BigInt(0), BigInt(1)})
                    .value()
                    .equals(q(2, "2,1:2")));
    // A huge degree in the last variable is refused rather than buffered.
    EXPECT_EQ(err(QPoly::mul_reduce(qp(1, 7, "1099511627776:1"), qp(1, 7, "1:1"), f7)),
              "polynomial too large: degree 1099511627777 in the last variable");
}

TEST(Reduce, AgreesWithRepeatedSubstitution) {
    // Reducing x^k y^m modulo y^3 - y - 1 by hand: y^3 -> y + 1, applied until no y-degree >= 3.
    nmod::Xorshift rng{77};
    const std::vector<BigInt> f{BigInt(-1), BigInt(-1), BigInt(0), BigInt(1)};
    const std::vector<std::uint64_t> fp{101 - 1, 101 - 1, 0, 1};
    for (int rep = 0; rep < 10; ++rep) {
        const ZPoly a = random(rng, 2, 6, 9, 20), b = random(rng, 2, 6, 9, 20);
        QPoly qa, qb;
        qa.num = a;
        qb.num = b;
        // Expected: the product with y^3 replaced by y + 1 repeatedly, through the division
        // by the relation (its quotient discarded).
        // With y the largest variable (InvLex) the division by the relation leaves exactly the
        // reduction in y.
        const QPoly prod = QPoly::mul(qa, qb).value();
        const QPoly rel = q(2, "0,3:1;0,1:-1;0,0:-1");
        const auto dr_inv = mpoly::divrem_q(prod, {rel}, mpoly::order::Order::InvLex).value();
        EXPECT_TRUE(QPoly::mul_reduce_z(qa, qb, f).value().equals(dr_inv.remainder));
        const QPoly pa = QPoly::modp(a, 101), pb = QPoly::modp(b, 101);
        const auto drp = mpoly::divrem_q(QPoly::mul(pa, pb).value(), {QPoly::modp(rel.num, 101)}, mpoly::order::Order::InvLex);
        EXPECT_TRUE(QPoly::mul_reduce(pa, pb, fp).value().equals(drp->remainder));
    }
}

}  // namespace

}  // namespace power_test
