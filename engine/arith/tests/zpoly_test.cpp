/*
 * Exercises polynomials with BigInt coefficients: products, gcds, exact division, resultants, real
 * root counts and arithmetic modulo an integer. Coefficients are stored from the constant term up,
 * and the zero polynomial is the empty vector. Expected values come from a plain schoolbook
 * product, from identities the results must satisfy, from small cases worked by hand, and from
 * tables made with PARI/GP. Random inputs come from generators with fixed seeds, created inside
 * each test that uses them, so tests share no state.
 */
#include "arith/zpoly.hpp"
#include "arith/zpoly_mod.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "qn_testing.hpp"

namespace zpoly_test {

namespace {

using zpoly::Poly;

// Stores the list as given, constant term first and without trimming, so P({0}) keeps a stored
// zero and can test how non-canonical input is handled. Coefficients must fit a long.
Poly P(std::initializer_list<long> v) {
    Poly r;
    for (long c : v) r.emplace_back(c);
    return r;
}

Poly ref_mul(const Poly& a, const Poly& b) {
    // Two empty inputs would otherwise make the size 0 + 0 - 1 wrap around.
    if (a.empty() || b.empty()) return {};
    Poly r(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return zpoly::trim(std::move(r));
}

// Coefficients of exactly `bits` bits (the top bit set), random signs.
Poly random_poly(nmod::Xorshift& rng, std::size_t len, std::uint64_t bits) {
    // For bits > 0 the last coefficient is non-zero, so the result is already trimmed and its
    // degree is exactly len - 1; several tests below compare or count on that. With bits = 0 it is
    // len stored zeros.
    Poly r(len);
    for (auto& c : r) {
        BigInt x(0);
        for (std::uint64_t b = 0; b < bits; b += 64) {
            x <<= 64;
            x += BigInt(rng());
        }
        // The loop drew whole words, so the surplus low bits are dropped: for bits = 70 it drew
        // 128 bits and this shifts by 128 - 70 = 58.
        x = x >> ((bits + 63) / 64 * 64 - bits);
        // Shifting down and back up leaves zero exactly when the top bit is clear, and then
        // 2^(bits - 1) is added. The guard keeps bits - 1 from wrapping at zero.
        if (bits > 0) x = (x >> (bits - 1) << (bits - 1)) == 0 ? x + (BigInt(1) << (bits - 1)) : x;
        // The sign comes last because >> on BigInt rounds towards minus infinity, which would
        // disturb the bit count of a negative value.
        if (rng() & 1) x = -x;
        c = x;
    }
    return r;
}

TEST(ZPolyMul, EveryMethodMatchesSchoolbook) {
    nmod::Xorshift rng{21};
    // (shorter, longer, bits of a, bits of b): schoolbook (128-bit and big), mul_small with one
    // to three primes, Kronecker (wide word coefficients and short wide operands), multimodular.
    const struct { std::size_t la, lb; std::uint64_t A, B; } cases[] = {
        {8, 30, 60, 60},  {8, 8, 63, 62},   {5, 9, 200, 3},   {9, 9, 20, 20},   {20, 100, 29, 25},
        {40, 40, 50, 60}, {9, 40, 62, 62},  {16, 16, 62, 62}, {9, 50, 63, 10},  {62, 62, 62, 62},
        {63, 63, 63, 60}, {12, 12, 150, 60}, {15, 30, 200, 200}, {16, 40, 150, 100}, {50, 70, 300, 5},
        {1, 200, 400, 400}, {9, 9, 0, 5},
        // A bound of 184 bits stays with Kronecker substitution, 185 goes multimodular.
        {16, 20, 100, 79}, {16, 20, 100, 80}};
    // The 184-bit case adds up as follows: at most 16 products, each below 2^179, sum to less than
    // 2^183, and the sign takes one more bit. The case with bits 0 makes a all stored zeros, where
    // the product must come out empty.
    for (auto c : cases) {
        const Poly a = random_poly(rng, c.la, c.A), b = random_poly(rng, c.lb, c.B);
        EXPECT_EQ(zpoly::mul(a, b), ref_mul(a, b)) << c.la << " " << c.lb << " " << c.A << " " << c.B;
        EXPECT_EQ(zpoly::mul(b, a), ref_mul(a, b));
        EXPECT_EQ(zpoly::mul(a, a), ref_mul(a, a)) << "square " << c.la << " " << c.A;
        // An equal polynomial at another address: the product must not depend on whether both
        // arguments are the same object.
        const Poly copy = a;
        EXPECT_EQ(zpoly::mul(a, copy), zpoly::mul(a, a));
    }
}

TEST(ZPolyMul, EdgesOfTheRepresentations) {
    EXPECT_TRUE(zpoly::mul({}, P({1, 2})).empty());
    EXPECT_TRUE(zpoly::mul(P({0}), P({1, 2})).empty());
    // -2^63 still fits a signed word while +2^63 does not, so the two checks sit on either side of
    // the int64 limit.
    const BigInt two63 = BigInt(1) << 63;
    EXPECT_EQ(zpoly::mul(Poly{-two63}, P({1})), Poly{-two63});
    EXPECT_EQ(zpoly::mul(Poly{two63}, P({1})), Poly{two63});
    // A negative leading coefficient of the product through Kronecker substitution.
    Poly a(10, BigInt(1) << 100), b(10, BigInt(-3));
    a[3] = -a[3];
    EXPECT_EQ(zpoly::mul(a, b), ref_mul(a, b));
    // mul_small at the edges of the symmetric ranges.
    const std::int64_t big = (std::int64_t{1} << 59) - 1;
    // The middle coefficient is 2 * big = 2^60 - 2, which is 60 bits long, so the smallest bound
    // is just met. Larger bounds must give the same product.
    for (std::uint64_t bound : {60u, 61u, 122u, 123u, 184u}) {
        const std::vector<std::int64_t> x{big, -big}, y{-1, 1};
        EXPECT_EQ(zpoly::mul_small(x, y, bound), (Poly{BigInt(-big), BigInt(2 * big), BigInt(-big)})) << bound;
    }
    const std::int64_t w62 = (std::int64_t{1} << 61) + 12345;
    // The square has coefficients w^2, -2w^2, 3w^2, -2w^2, w^2 for w = w62. The middle one is a
    // little over 3 * 2^122, so it has 124 bits, and the sign brings the bound to 125.
    const std::vector<std::int64_t> x{w62, -w62, w62};
    Poly expect = ref_mul(Poly{BigInt(w62), BigInt(-w62), BigInt(w62)}, Poly{BigInt(w62), BigInt(-w62), BigInt(w62)});
    EXPECT_EQ(zpoly::mul_small(x, x, 125), expect);
}

TEST(ZPolyMul, PackAndUnpack) {
    for (std::uint64_t w : {2u, 5u, 64u, 100u, 126u, 127u, 200u}) {
        // 2^w - 1 is the packing of -1 + x: for w = 5, 31 = 1 * 32 - 1. Unpacking must read the
        // low slot as -1 and carry one into the next slot, not return 31 and 0.
        const BigInt x = (BigInt(1) << w) - BigInt(1);
        EXPECT_EQ(zpoly::unpack(x, 2, w), P({-1, 1})) << w;
        EXPECT_EQ(zpoly::unpack(-x, 2, w), P({1, -1})) << w;
        EXPECT_EQ(zpoly::pack(P({-1, 1}), w), x) << w;
    }
    nmod::Xorshift rng{4};
    for (std::uint64_t w : {40u, 64u, 126u, 127u, 190u}) {
        // With w - 2 bits each magnitude stays below half a slot, so the signed reading of the
        // slots is unique and the round trip is exact.
        Poly a = random_poly(rng, 7, w - 2);
        EXPECT_EQ(zpoly::unpack(zpoly::pack(a, w), 7, w), a) << w;
    }
    // Coefficients wider than the slot take Horner's rule.
    EXPECT_EQ(zpoly::pack(P({5, 1}), 2), BigInt(9));
    EXPECT_TRUE(zpoly::trim(P({0, 0})).empty());
    EXPECT_EQ(zpoly::trim(P({1, 0, 2, 0})), P({1, 0, 2}));
    const std::vector<std::uint64_t> words{0xffff'0000'0000'0001ull, 0x3};
    // Bits 60 to 67 straddle both words: the top four bits of the first give 0xf and the low four
    // of the second give 3, hence 0x3f.
    EXPECT_EQ(zpoly::extract(words, 60, 8), (std::vector<std::uint64_t>{0x3f}));
    // Bits past the end read as zero, and the result still has the two words that 80 bits need.
    EXPECT_EQ(zpoly::extract(words, 64, 80), (std::vector<std::uint64_t>{3, 0}));
    EXPECT_TRUE(zpoly::extract(words, 3, 0).empty());
}

TEST(ZPolyGcd, SmallCases) {
    EXPECT_TRUE(zpoly::gcd({}, {}).empty());
    // The gcd over the integers includes the content and has a positive leading coefficient, so
    // gcd(0, -2 - 4x) is 2 + 4x, neither 1 + 2x nor its negative.
    EXPECT_EQ(zpoly::gcd({}, P({-2, -4})), P({2, 4}));
    EXPECT_EQ(zpoly::gcd(P({6}), P({4, 2})), P({2}));
    EXPECT_EQ(zpoly::gcd(P({-1, 0, 1}), P({-1, 1})), P({-1, 1}));
    EXPECT_EQ(zpoly::gcd(P({-2, 0, 2}), P({-4, 4})), P({-2, 2}));
    EXPECT_EQ(zpoly::gcd(P({-2, 0, 2, 0, 0}), P({-4, 4, 0})), P({-2, 2}));
    // The primitive parts x + 1 and x^2 + 1 are coprime, so just the gcd of the contents 6 and 4
    // is left.
    EXPECT_EQ(zpoly::gcd(P({6, 6}), P({4, 0, 4})), P({2}));
    EXPECT_EQ(zpoly::gcd(P({1, 0, -1}), P({1, -1})), P({-1, 1}));
    EXPECT_TRUE(zpoly::primitive_part(P({0, 0})).empty());
    EXPECT_EQ(zpoly::primitive_part(P({4, -6})), P({-2, 3}));
    EXPECT_EQ(zpoly::primitive_sign(P({1, -1})), P({-1, 1}));
}

// Coefficients of 127 bits or more skip the Kronecker heuristic; the modular road must find
// the same gcd.
TEST(ZPolyGcd, ModularRoadForWideCoefficients) {
    nmod::Xorshift rng{9};
    // With 20 bits the products stay far below 127 bits. With 140, the leading coefficient of u or
    // v alone gives each product a coefficient of at least 140 bits.
    for (std::uint64_t bits : {20u, 140u}) {
        Poly g = random_poly(rng, 6, bits), u = random_poly(rng, 9, bits), v = random_poly(rng, 7, bits);
        g = zpoly::primitive_part(g);
        const Poly a = zpoly::mul(g, u), b = zpoly::mul(g, v);
        // u and v may share a factor, so h need not equal g. The checks rely on what defines a gcd
        // instead: it is a multiple of g, it divides both inputs, and what remains has no common
        // factor of positive degree.
        const Poly h = zpoly::gcd(a, b);
        ASSERT_FALSE(h.empty());
        EXPECT_TRUE(zpoly::divexact(h, g).has_value()) << bits;   // g divides the gcd
        const auto qa = zpoly::divexact(a, h), qb = zpoly::divexact(b, h);
        ASSERT_TRUE(qa && qb) << bits;
        const Poly one = zpoly::gcd(*qa, *qb);
        EXPECT_EQ(one.size(), 1u) << bits;   // the cofactors are coprime
    }
}

TEST(ZPolyDivexact, ClassicalAndMultimodularAgree) {
    EXPECT_EQ(qn_testing::panic_message([] { zpoly::divexact(P({1, 2}), {}); }), "division by zero polynomial");
    // A zero dividend yields an engaged optional holding the empty polynomial, which differs from
    // the nullopt of a failed division.
    EXPECT_EQ(zpoly::divexact({}, P({1, 2})), Poly{});
    EXPECT_FALSE(zpoly::divexact(P({1}), P({1, 2})));
    EXPECT_EQ(zpoly::divexact(P({2, 2}), P({2})), P({1, 1}));
    EXPECT_FALSE(zpoly::divexact(P({1, 1}), P({2})));
    EXPECT_FALSE(zpoly::divexact(P({1, 0, 1}), P({1, 1})));
    nmod::Xorshift rng{31};
    const std::pair<std::size_t, std::size_t> shapes[] = {{32, 40}, {33, 31}, {33, 33}, {40, 50}, {3, 60}};
    for (auto [k, ql] : shapes) {
        const Poly d = random_poly(rng, k, 70), q = random_poly(rng, ql, 50);
        const Poly a = zpoly::mul(d, q);
        EXPECT_EQ(zpoly::divexact(a, d), q) << k << " " << ql;
        Poly b = a;
        // This adds x^(k/2). Were b still a multiple of d, d would divide that monomial, which is
        // impossible because d has the larger degree k - 1.
        b[k / 2] += 1;
        EXPECT_FALSE(zpoly::divexact(b, d)) << k << " " << ql;
        // A rational but non-integral quotient: 2a / (2d + ...) style, via doubling the divisor.
        Poly d2 = d;
        for (auto& c : d2) c *= BigInt(2);
        Poly a2 = a;
        a2.front() *= BigInt(2);
        a2.back() *= BigInt(2);
        // The rational quotient is q / 2, which is integral only if each coefficient of q is even.
        EXPECT_FALSE(zpoly::divexact(a, d2)) << k << " " << ql;
    }
}

// A cancellation request unwinds the modular gcd, the multimodular product and the exact
// division; nothing is returned.
TEST(ZPolyInterrupt, LongRoadsUnwind) {
    nmod::Xorshift rng{41};
    const Poly g = random_poly(rng, 5, 150), u = random_poly(rng, 40, 150), v = random_poly(rng, 35, 150);
    const Poly a = zpoly::mul(g, u), b = zpoly::mul(g, v);
    const Poly d = random_poly(rng, 40, 20), q = random_poly(rng, 40, 20);
    const Poly e = zpoly::mul(d, q);
    // The products above must be built before this object exists, since mul itself throws while
    // the request stands.
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(zpoly::gcd(a, b), interrupt::Interrupted);
    // Two 150-bit factors give a bound above 300 bits, well past the 184 where the multimodular
    // product takes over.
    EXPECT_THROW(zpoly::mul(u, v), interrupt::Interrupted);
    EXPECT_THROW(zpoly::divexact(e, d), interrupt::Interrupted);
    EXPECT_THROW(zpoly::divexact(e, P({1, 1})), interrupt::Interrupted);
}

std::vector<Poly> parse_fields(const std::string& line, std::string& kind) {
    std::vector<Poly> out;
    std::stringstream ss(line);
    std::string field;
    std::getline(ss, kind, ';');
    // An empty field becomes the zero polynomial, but getline reports no field after a final ';',
    // so a caller must pad the line to keep an empty last one.
    while (std::getline(ss, field, ';')) {
        Poly p;
        std::stringstream fs(field);
        std::string tok;
        while (fs >> tok) p.push_back(BigInt::from_str(tok).value());
        out.push_back(std::move(p));
    }
    return out;
}

// Gcds, contents and exact quotients computed by PARI/GP (scripts/oracles/zpoly_gp.py).
TEST(ZPolyFixture, AgreesWithPari) {
    int count = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/arith/tests/data/zpoly_gp.txt")) {
        std::string kind;
        // The added space keeps an empty last field. Without it, a "div" line with quotient zero
        // would have two fields and be read as not divisible.
        const auto f = parse_fields(line + " ", kind);
        ++count;
        if (kind == "gcd") {
            ASSERT_EQ(f.size(), 3u) << line;
            EXPECT_EQ(zpoly::gcd(f[0], f[1]), f[2]) << line;
        } else if (kind == "div") {
            ASSERT_GE(f.size(), 2u) << line;
            const auto q = zpoly::divexact(f[0], f[1]);
            // Two fields mean that no integral quotient exists; a third field is the quotient.
            if (f.size() == 2) EXPECT_FALSE(q) << line;
            else EXPECT_EQ(q, f[2]) << line;
        }
    }
    // Keeps the test from passing when the fixture yields few or no lines.
    EXPECT_GT(count, 20);
}

// Reads coefficients from text, constant term first, because several are too large for the long
// values that P takes.
Poly from_text(const std::string& s) {
    Poly r;
    std::istringstream in(s);
    std::string c;
    while (in >> c) r.push_back(BigInt::from_str(c).value());
    return r;
}

// Resultants from PARI/GP's polresultant (scripts/oracles/zpoly_resultant.gp): non-monic and
// negative leading coefficients, a common root, coefficients beyond a word, constants.
TEST(ZPoly, ResultantAgreesWithPari) {
    // The second case by hand: 4x has the root 0, so the resultant with 1 + 2x^2 is 4^2 * (1 + 0)
    // = 16. A constant c against degree n gives c^n, as in 5^3 = 125.
    const struct {
        const char *a, *b, *res;
    } cases[] = {
        {"-2 0 0 1", "1 1 1", "1"},
        {"1 0 2", "0 4", "16"},
        {"7 -3 0 0 0 1", "-1 0 11 0 -6", "-18343007"},
        {"1 -2 1", "-2 2", "0"},
        {"5 -1 0 10000000000000000000000000000000000000007", "-1000000000000000000000000000001 0 3",
         "-100000000000000000000000000000300000000140000000000000000000300000000360000000049000000000100000000"
         "300000000105000000000000000000080000000071999999999999999999999999999341"},
        {"1180591620717411303424 0 0 -17 0 0 0 0 1", "1 0 0 0 0 0 0 1",
         "319667051552357604493475556330820229708656449808893045847978065667554963320135046507463095351576391"
         "6056864041738985945771749030152890568845856949618"},
        {"5", "1 1 0 1", "125"},
        {"6 -3", "7", "7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zpoly::resultant(from_text(c.a), from_text(c.b)), BigInt::from_str(c.res).value()) << c.a << " | " << c.b;
    }
    EXPECT_EQ(zpoly::resultant({}, P({1, 1})), BigInt(0));
    // Two constants give the empty product, 3^0 * 4^0 = 1.
    EXPECT_EQ(zpoly::resultant(P({3}), P({4})), BigInt(1));
    // Res(a, b) = (-1)^(deg a deg b) Res(b, a), and Res(a, b c) = Res(a, b) Res(a, c).
    nmod::Xorshift rng{43};
    for (int i = 0; i < 20; ++i) {
        // The compiler may evaluate the two rng() draws of one call in either order, so inputs can
        // differ between compilers; the identities hold regardless. The lengths keep a and b at
        // degree 1 or more, while c may be constant.
        const Poly a = random_poly(rng, 2 + rng() % 6, 1 + rng() % 90), b = random_poly(rng, 2 + rng() % 6, 40),
                   c = random_poly(rng, 1 + rng() % 4, 70);
        const bool odd = (a.size() - 1) * (b.size() - 1) % 2 == 1;
        EXPECT_EQ(zpoly::resultant(b, a), odd ? -zpoly::resultant(a, b) : zpoly::resultant(a, b));
        EXPECT_EQ(zpoly::resultant(a, zpoly::mul(b, c)), zpoly::resultant(a, b) * zpoly::resultant(a, c));
    }
}

// Distinct real roots in (lo, hi]: PARI/GP's polsturm where no endpoint is a root (repeated
// roots counted once), and endpoints on roots, where the interval's ends decide.
TEST(ZPoly, RealRootCounts) {
    const auto q = [](std::int64_t n, std::int64_t d) { return Rational::ratio(n, d); };
    const Poly triple = from_text("-40 -8 60 12 -30 -6 5 1");   // (x^2 - 2)^3 (x + 5)
    // The row "0 1 -1001 1000" is x (x - 1)(1000x - 1): its roots 0 and 1/1000 lie close together
    // and must be counted separately, while 1 is outside the interval.
    const struct {
        Poly f;
        Rational lo, hi;
        std::size_t count;
    } cases[] = {
        {from_text("1 4 0 -5 0 1"), q(-3, 1), q(3, 1), 5},
        {triple, q(-10, 1), q(10, 1), 3},
        {triple, q(0, 1), q(10, 1), 1},
        {from_text("1 0 0 0 1"), q(-100, 1), q(100, 1), 0},
        {from_text("3 -7 0 0 0 0 0 1"), q(-1, 3), q(1, 2), 1},
        {from_text("0 1 -1001 1000"), q(-1, 7), q(1, 2), 2},
        {P({-1, 0, 1}), q(-1, 1), q(1, 1), 1},      // the root at hi counts, the one at lo not
        {P({-1, 0, 1}), q(-2, 1), q(-1, 1), 1},
        {P({-1, 0, 1}), q(-1, 1), q(0, 1), 0},
        {P({1, -2, 1}), q(0, 1), q(1, 1), 1},
        {P({-1, 0, 1}), q(1, 1), q(-1, 1), 0},      // empty interval
        {P({7}), q(-1, 1), q(1, 1), 0},
        {P({-1, -3}), q(-1, 2), q(-1, 3), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zpoly::count_real_roots(c.f, c.lo, c.hi), c.count) << c.lo.to_string() << " " << c.hi.to_string();
    EXPECT_EQ(qn_testing::panic_message([] { (void)zpoly::count_real_roots({}, Rational(0), Rational(1)); }),
              "real roots of the zero polynomial");
}

// Arithmetic modulo m against the integer operations reduced afterwards, and division by
// monic and non-monic divisors.
TEST(ZPoly, ArithmeticModuloAnInteger) {
    // A prime power, so non-zero residues divisible by 7 have no inverse. It has 85 bits, fewer
    // than the 100-bit and 90-bit coefficients below, so reduction has real work to do.
    const BigInt m = BigInt(7).pow(30);
    nmod::Xorshift rng{47};
    for (int i = 0; i < 30; ++i) {
        const Poly a = random_poly(rng, 1 + rng() % 20, 100), b = random_poly(rng, 1 + rng() % 8, 90);
        EXPECT_EQ(zpoly::mul_mod(a, b, m), zpoly::reduce_mod(ref_mul(a, b), m));
        EXPECT_EQ(zpoly::sub_mod(a, b, m), zpoly::reduce_mod(zpoly::sub(a, b), m));
        EXPECT_EQ(zpoly::add_mod(a, b, m), zpoly::reduce_mod(zpoly::add(a, b), m));
        Poly d = zpoly::reduce_mod(b, m);
        // Reduction drops leading zeros, so a b that vanishes modulo m would leave no divisor.
        if (d.empty()) continue;
        // divrem_mod needs an invertible leading coefficient. In the odd rounds, adding 1 to a
        // multiple of 7 gives a unit, and the sum stays below m because such a multiple is at most
        // m - 7.
        if (i % 2 == 0) d.back() = BigInt(1);                          // monic
        else if (d.back().mod_u64(7) == 0) d.back() += BigInt(1);      // a unit modulo m
        const auto [quo, rem] = zpoly::divrem_mod(a, d, m);
        // A constant divisor therefore forces an empty remainder.
        EXPECT_LT(rem.size(), d.size());
        EXPECT_EQ(zpoly::add_mod(zpoly::mul_mod(quo, d, m), rem, m), zpoly::reduce_mod(a, m));
        for (const BigInt& c : quo) EXPECT_TRUE(c.signum() >= 0 && c < m);
    }
    EXPECT_EQ(zpoly::reduce_mod(P({-1, 14, 9}), BigInt(7)), P({6, 0, 2}));
    // Both coefficients vanish modulo 9, so the result must be trimmed to the empty polynomial.
    EXPECT_EQ(zpoly::reduce_mod(P({9, -18}), BigInt(9)), Poly{});
    const auto [q1, r1] = zpoly::divrem_mod(P({1, 1}), P({0, 0, 1}), BigInt(9));
    EXPECT_EQ(q1, Poly{});
    EXPECT_EQ(r1, P({1, 1}));
    const auto [q2, r2] = zpoly::divrem_mod(P({1, 0, 1}), P({1, 1}), BigInt(9));   // x^2 + 1 = (x - 1)(x + 1) + 2
    // The quotient x - 1 appears with -1 as its residue 8 in [0, 9).
    EXPECT_EQ(q2, P({8, 1}));
    EXPECT_EQ(r2, P({2}));
    EXPECT_EQ(zpoly::scale_mod(P({3, 5}), BigInt(-2), BigInt(7)), P({1, 4}));
    // 7 is non-zero modulo 49 but shares a factor with it, so it has no inverse. The next check
    // uses 49, which reduces to zero and so counts as a zero divisor with its own message.
    EXPECT_EQ(qn_testing::panic_message([] { (void)zpoly::divrem_mod(P({1, 1}), P({0, 7}), BigInt(49)); }),
              "leading coefficient not invertible");
    EXPECT_EQ(qn_testing::panic_message([] { (void)zpoly::divrem_mod(P({1, 1}), P({49}), BigInt(49)); }),
              "division by zero polynomial");
    EXPECT_EQ(qn_testing::panic_message([] { (void)zpoly::reduce_mod(P({1}), BigInt(0)); }), "modulus must be positive");
}

}  // namespace

}  // namespace zpoly_test
