#include "mpoly/mul.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mpoly_testing.hpp"

namespace mul_test {

namespace {

using namespace mpoly_testing;
using mpoly::mul;

ZPoly z3(const char* t) { return z(1, t); }

TEST(Mul, SmallCases) {
    const ZPoly zero = mul(ZPoly::zero(3), z(3, "5,5,5:1")).value();
    EXPECT_TRUE(zero.is_zero());
    EXPECT_EQ(zero.nvars, 3u);
    EXPECT_EQ(zero.bits, 1u);
    const ZPoly c = mul(z(0, ":6"), z(0, ":-7")).value();
    EXPECT_TRUE(c.equals(z(0, ":-42")));
    EXPECT_EQ(c.bits, 1u);
    // (x + 1)(x - 1): the x terms cancel and are not stored.
    EXPECT_TRUE(mul(z(1, "1:1;0:1"), z(1, "1:1;0:-1")).value().equals(z(1, "2:1;0:-1")));
    // The product's width holds the degree sums: 7 needs 3 bits, 8 needs 4.
    EXPECT_EQ(mul(z(1, "3:1"), z(1, "4:1")).value().bits, 3u);
    EXPECT_EQ(mul(z(1, "4:1"), z(1, "4:1")).value().bits, 4u);
    EXPECT_TRUE(mul(z(2, "1,0:3;0,1:-1"), z(2, "1,0:1;0,1:2")).value().equals(z(2, "2,0:3;1,1:5;0,2:-2")));
}

TEST(Mul, PackingErrors) {
    std::string e128;
    for (int i = 0; i < 8; ++i) e128 += (i ? ",128" : "128");
    auto r = mul(z(8, e128 + ":1"), z(8, e128 + ":1"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "exponents too large to pack (8 variables of 9 bits)");
    auto o = mul(z(1, "18446744073709551615:1"), z(1, "1:1"));
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), "exponents too large to pack");
}

TEST(Mul, CoefficientsBeyondWords) {
    // (2^62 x + 2^62)(4x + 4) = 2^64 x^2 + 2^65 x + 2^64.
    const ZPoly p = mul(z(1, "1:4611686018427387904;0:4611686018427387904"), z(1, "1:4;0:4")).value();
    EXPECT_TRUE(p.coeffs.is_big());
    EXPECT_TRUE(p.equals(z(1, "2:18446744073709551616;1:36893488147419103232;0:18446744073709551616")));
    // (2^62 x + 1)(4x - 4): Small and Big never mix in one polynomial.
    const ZPoly m = mul(z(1, "1:4611686018427387904;0:1"), z(1, "1:4;0:-4")).value();
    EXPECT_TRUE(m.coeffs.is_big());
    EXPECT_EQ(dict(m), schoolbook(z(1, "1:4611686018427387904;0:1"), z(1, "1:4;0:-4")));
    // Big operands with small values give word coefficients.
    ZPoly a = z(2, "1,0:3;0,1:-2");
    a.coeffs = mpoly::Coeffs(a.coeffs.to_big());
    EXPECT_FALSE(mul(a, a).value().coeffs.is_big());
}

TEST(Mul, HugeCancellingSumsAreExact) {
    // x^15 collects 16 products of about 2^126 each, the first eight negative: the running
    // sum wraps past -2^127 before the total comes back to 0.
    const std::string c = "9223372036854775807";
    std::string a, b;
    for (int i = 0; i < 16; ++i) {
        a += (i ? ";" : "") + std::to_string(i) + ":" + c;
        b += (i ? ";" : "") + std::to_string(i) + ":" + (i < 8 ? "" : "-") + c;
    }
    for (std::size_t nvars : {1, 2}) {   // the dense product, then the heap product
        std::string a2 = a, b2 = b;
        if (nvars == 2) {
            // y^5000 spreads the operands past the dense box.
            auto lift = [](std::string s) {
                std::string out;
                for (std::size_t i = 0; i < s.size(); ++i) {
                    out += s[i];
                    if (s[i] == ':' ) out.insert(out.size() - 1, ",5000");
                }
                return out;
            };
            a2 = lift(a) + ";0,0:1";
            b2 = lift(b) + ";0,0:1";
        }
        const ZPoly x = z(nvars, a2), y = z(nvars, b2);
        const ZPoly p = mul(x, y).value();
        EXPECT_EQ(dict(p), schoolbook(x, y)) << nvars;
    }
}

TEST(Mul, RandomProductsAgreeWithSchoolbook) {
    nmod::Xorshift rng{0x9E3779B97F4A7C15};
    const struct { std::size_t nvars, terms; std::uint64_t deg, bits; } shapes[] = {
        {1, 40, 60, 20},  {1, 30, 5000, 62},  {2, 60, 20, 63},  {3, 50, 8, 40},   {3, 40, 1000, 10},
        {4, 80, 6, 64},   {5, 60, 30, 100},   {6, 50, 4, 3},    {2, 30, 100, 200}, {0, 1, 1, 70},
    };
    for (const auto& s : shapes) {
        for (int rep = 0; rep < 3; ++rep) {
            const ZPoly a = random(rng, s.nvars, s.terms, s.deg, s.bits);
            const ZPoly b = random(rng, s.nvars, s.terms / 2 + 1, s.deg, s.bits);
            const ZPoly p = mul(a, b).value();
            EXPECT_EQ(dict(p), schoolbook(a, b)) << s.nvars << " " << s.terms << " " << s.deg << " " << s.bits;
            for (std::size_t i = 1; i < p.len(); ++i) ASSERT_GT(p.exps[i - 1], p.exps[i]);
        }
    }
}

TEST(Mul, OperandsFillingTheirBoxes) {
    // Operands filling their boxes, with word and with big coefficients, against the
    // schoolbook product: random signs; all coefficients at the largest magnitude of their
    // width and negative, so that the middle term of a product of 2^k - 1 by 2^k - 1 terms
    // comes within a factor (2^k - 1) / 2^k of the bound on the product's coefficients; and
    // columns that cancel to zero.
    nmod::Xorshift rng{31415};
    auto box = [&](std::size_t nvars, std::uint64_t deg, std::uint64_t bits, int sign) {
        std::vector<mpoly::Term> t;
        std::vector<std::uint64_t> e(nvars, 0);
        for (;;) {
            BigInt c = random_int(rng, bits);
            if (sign < 0) c = -(pow2(bits) - BigInt(1));
            t.push_back({e, c});
            std::size_t i = 0;
            while (i < nvars && ++e[i] == deg) e[i++] = 0;
            if (i == nvars) break;
        }
        return ZPoly::from_terms(nvars, std::move(t)).value();
    };
    const ZPoly cases[][2] = {
        {box(2, 20, 100, 0), box(2, 18, 70, 0)},
        {box(3, 7, 65, 0), box(3, 9, 190, 0)},
        {box(2, 16, 64, -1), box(2, 16, 64, -1)},
        {box(1, 255, 130, -1), box(1, 255, 64, -1)},
    };
    for (const auto& c : cases) EXPECT_EQ(dict(mul(c[0], c[1]).value()), schoolbook(c[0], c[1]));
    // Long univariate operands with word coefficients, against their convolution.
    auto convolution = [](const ZPoly& x, const ZPoly& y) {
        std::vector<BigInt> c(x.degrees()[0] + y.degrees()[0] + 1);
        for (std::size_t i = 0; i < x.len(); ++i)
            for (std::size_t j = 0; j < y.len(); ++j)
                bigint::addmul(c[x.exponent(i, 0) + y.exponent(j, 0)], x.coeffs.value(i), y.coeffs.value(j));
        Dict d;
        for (std::size_t e = 0; e < c.size(); ++e)
            if (!c[e].is_zero()) d[{e}] = c[e];
        return d;
    };
    const ZPoly words[][2] = {
        {box(1, 1023, 40, -1), box(1, 1023, 30, -1)},
        {box(1, 1500, 50, 0), box(1, 1500, 62, 0)},
    };
    for (const auto& c : words) EXPECT_EQ(dict(mul(c[0], c[1]).value()), convolution(c[0], c[1]));
    // (x - y) times a symmetric box: the diagonal cancels.
    ZPoly sym = box(2, 12, 90, 0);
    sym = ZPoly::add_signed(sym, ZPoly::from_terms(2, [&] {
                                     std::vector<mpoly::Term> t;
                                     for (std::size_t i = 0; i < sym.len(); ++i) {
                                         auto e = mpoly::unpack(sym.exps[i], 2, sym.bits);
                                         t.push_back({{e[1], e[0]}, sym.coeffs.value(i)});
                                     }
                                     return t;
                                 }()).value(), false);
    const ZPoly diff = ZPoly::add_signed(z(2, "1,0:1"), z(2, "0,1:1"), true);
    EXPECT_EQ(dict(mul(sym, diff).value()), schoolbook(sym, diff));
    // Dense blocks in y at sparse powers of x, and a few lone terms beside them.
    auto spread = [&](std::uint64_t bits) {
        ZPoly s = ZPoly::zero(2);
        for (std::uint64_t xe : {0, 1000, 2000}) {
            std::vector<mpoly::Term> t;
            for (std::uint64_t ye = 0; ye < 150; ++ye) t.push_back({{xe, ye}, random_int(rng, bits)});
            s = ZPoly::add_signed(s, ZPoly::from_terms(2, std::move(t)).value(), false);
        }
        return ZPoly::add_signed(s, z(2, "500,7:-3;1500,140:" + pow2(bits).to_string()), false);
    };
    const ZPoly a = spread(80), b = spread(120);
    EXPECT_EQ(dict(mul(a, b).value()), schoolbook(a, b));
}

TEST(Mul, SimplexOperandsWithGaps) {
    // Terms x^i y^j z^k with i + j + k <= d: each row in z is a run of consecutive cells whose
    // length falls with i + j. Some terms are dropped, which cuts rows into shorter runs, and
    // some rows keep a single term. Word cells (small coefficients), 128-bit cells and 192-bit
    // cells, random signs, against the schoolbook product.
    nmod::Xorshift rng{2718281};
    auto simplex = [&](std::uint64_t d, std::uint64_t bits, unsigned drop) {
        std::vector<mpoly::Term> t;
        for (std::uint64_t i = 0; i <= d; ++i)
            for (std::uint64_t j = 0; i + j <= d; ++j)
                for (std::uint64_t k = 0; i + j + k <= d; ++k)
                    if (drop == 0 || rng() % drop != 0) t.push_back({{i, j, k}, random_int(rng, bits)});
        return ZPoly::from_terms(3, std::move(t)).value();
    };
    const struct { std::uint64_t da, db, bits; unsigned drop; } cases[] = {
        {9, 7, 20, 0}, {9, 7, 20, 4}, {12, 10, 50, 0}, {12, 10, 62, 3}, {6, 14, 45, 2},
        // Pairs of runs of every length from 1 to 15 against each other: short and long runs.
        {16, 14, 20, 0}, {16, 14, 50, 0}, {16, 14, 50, 5},
    };
    for (const auto& c : cases) {
        const ZPoly a = simplex(c.da, c.bits, c.drop), b = simplex(c.db, c.bits, c.drop);
        EXPECT_EQ(dict(mul(a, b).value()), schoolbook(a, b)) << c.da << " " << c.db << " " << c.bits;
    }
}

TEST(Mul, HeapProductsWithCoincidingMonomials) {
    // Exponents 4097 k + r with small k and r: beyond the dense box, and most products meet
    // others on their monomial, in the heap or on its way in. Word, wide and big sums.
    nmod::Xorshift rng{4097};
    for (std::uint64_t bits : {10, 40, 62, 100}) {
        for (std::size_t nvars : {1, 2}) {
            auto sparse = [&](std::size_t terms) {
                std::vector<mpoly::Term> t;
                for (std::size_t i = 0; i < terms; ++i) {
                    std::vector<std::uint64_t> e(nvars);
                    for (auto& x : e) x = 4097 * (rng() % 3) + rng() % 6;
                    t.push_back({e, random_int(rng, bits)});
                }
                return ZPoly::from_terms(nvars, std::move(t)).value();
            };
            const ZPoly a = sparse(40), b = sparse(25);
            EXPECT_EQ(dict(mul(a, b).value()), schoolbook(a, b)) << bits << " " << nvars;
        }
    }
}

TEST(Mul, ModularProductsEqualReducedProducts) {
    nmod::Xorshift rng{2718};
    for (std::uint64_t p : {std::uint64_t{2}, std::uint64_t{7}, std::uint64_t{2147483647}, (std::uint64_t{1} << 62) - 57}) {
        for (const auto& s : {std::pair{2, 30}, std::pair{3, 8}, std::pair{1, 9000}}) {
            const ZPoly a = random(rng, s.first, 40, s.second, 70), b = random(rng, s.first, 30, s.second, 64);
            const ZPoly want = mpoly::mul(a, b).value().reduce_mod(p);
            const ZPoly got = mpoly::mul_mod(a, b, p).value();
            EXPECT_TRUE(got.equals(want)) << p;
            EXPECT_EQ(got.bits, want.bits) << p;
            EXPECT_FALSE(got.coeffs.is_big());
        }
    }
    // A product that vanishes modulo p keeps the product's width, as the reduced product does.
    const ZPoly z = mpoly::mul_mod(z3("3:1"), z3("3:7"), 7).value();
    EXPECT_TRUE(z.is_zero());
    EXPECT_EQ(z.bits, 3u);
}

TEST(Mul, DenseBoundaries) {
    // Degrees 4095 and 4096 (bound 8192) are dense; x^4000 + 1 times x^4000 - 1 too.
    EXPECT_TRUE(mul(z(1, "4000:1;0:1"), z(1, "4000:1;0:-1")).value().equals(z(1, "8000:1;0:-1")));
    EXPECT_TRUE(mul(z(1, "4095:1;0:1"), z(1, "4096:1;0:1")).value().equals(z(1, "8191:1;4096:1;4095:1;0:1")));
    // (1 + y^4000)(1 + x + ... + x^9) squared: the dense attempt declines, the heap answers.
    std::string t;
    for (int i = 0; i < 10; ++i) t += std::to_string(i) + ",4000:1;" + std::to_string(i) + ",0:1;";
    const ZPoly a = z(2, t);
    EXPECT_EQ(dict(mul(a, a).value()), schoolbook(a, a));
    // Beyond the box, the heap: (1 + y^5000)^2, whose last product, 1 * 1, meets an empty heap.
    EXPECT_TRUE(mul(z(2, "0,5000:1;0,0:1"), z(2, "0,5000:1;0,0:1")).value().equals(z(2, "0,10000:1;0,5000:2;0,0:1")));
    // (x^2 - 1)(x^2 + 1) has no zero terms.
    EXPECT_EQ(mul(z(1, "2:1;0:-1"), z(1, "2:1;0:1")).value().len(), 2u);
}

TEST(Mul, ThreadCountDoesNotChangeTheProduct) {
    // 5000 x 5000 terms: beyond the threshold of the threaded dense product.
    nmod::Xorshift rng{12345};
    const ZPoly a = random(rng, 3, 5000, 40, 20), b = random(rng, 3, 5000, 40, 20);
    ASSERT_GT(a.len() * b.len(), 19'999'999u);
    const char* saved = std::getenv("QUORLIN_THREADS");
    const std::string keep = saved ? saved : "";
    std::vector<ZPoly> products;
    for (const char* t : {"1", "2", "16"}) {
        setenv("QUORLIN_THREADS", t, 1);
        products.push_back(mul(a, b).value());
    }
    if (saved) setenv("QUORLIN_THREADS", keep.c_str(), 1);
    else unsetenv("QUORLIN_THREADS");
    EXPECT_EQ(products[0].exps, products[1].exps);
    EXPECT_EQ(products[0].exps, products[2].exps);
    EXPECT_EQ(products[0].coeffs.small(), products[1].coeffs.small());
    EXPECT_EQ(products[0].coeffs.small(), products[2].coeffs.small());
}

}  // namespace

}  // namespace mul_test
