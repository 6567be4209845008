// Multivariate gcds over the integers and over GF(p): the engine entries' edge cases, the
// binary call, Singular's gcds (data/mpoly_gcd_factor.txt, written by
// scripts/oracles/mpoly_gcd_factor.py) and seeded products with known common factors.
#include <gtest/gtest.h>

#include "arith/nmod_mat.hpp"
#include "bigint/xorshift.hpp"
#include "gcd_ext.hpp"
#include "mpoly/call.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/mul.hpp"
#include "mpoly_testing.hpp"
#include "qn_testing.hpp"

namespace gcd_test {

namespace {

using namespace mpoly_testing;
using mpoly::gcd::TermsModP;

ZPoly zp(std::size_t n, std::uint64_t p, const std::string& text) { return qp(n, p, text).num; }

ZPoly times(const ZPoly& a, const ZPoly& b) { return mpoly::mul(a, b).value(); }

// The gcd made monic modulo p (the engine's normal form).
ZPoly monic_mod(const ZPoly& f, std::uint64_t p) {
    if (f.is_zero()) return f;
    const BigInt P(p);
    const BigInt inv = *f.coeffs.value(0).mod_floor(P).modinv(P);
    return f.scale(inv).reduce_mod(p);
}

struct Triple {
    ZPoly g, a, b;
};

Triple cof(const ZPoly& f, const ZPoly& g) {
    auto r = mpoly::gcd::gcd_cofactors(f, g).value();
    return {r.g, r.ca, r.cb};
}

void expect_eq(const ZPoly& got, const ZPoly& want, const std::string& what) {
    EXPECT_TRUE(got.equals(want)) << what << ": got " << QPoly{got}.to_text() << ", want " << QPoly{want}.to_text();
}

TEST(GcdZ, EdgeCases) {
    const ZPoly zero = ZPoly::zero(2);
    auto t = cof(zero, zero);
    EXPECT_TRUE(t.g.is_zero() && t.a.is_zero() && t.b.is_zero());
    EXPECT_EQ(t.a.bits, 1u);
    const ZPoly g = z(2, "1,0:-1;0,0:-1");   // -x - 1
    t = cof(zero, g);
    expect_eq(t.g, z(2, "1,0:1;0,0:1"), "gcd(0, -x-1)");
    EXPECT_TRUE(t.a.is_zero());
    expect_eq(t.b, z(2, "0,0:-1"), "cofactor");
    t = cof(z(2, "1,0:1"), zero);
    expect_eq(t.g, z(2, "1,0:1"), "gcd(x, 0)");
    expect_eq(t.a, z(2, "0,0:1"), "cofactor");
    // Constants, monomials and content only: no prime needed.
    t = cof(z(0, ":6"), z(0, ":-4"));
    expect_eq(t.g, z(0, ":2"), "gcd(6, -4)");
    expect_eq(t.a, z(0, ":3"), "6 / 2");
    expect_eq(t.b, z(0, ":-2"), "-4 / 2");
    t = cof(z(2, "2,1:6"), z(2, "1,3:4"));
    expect_eq(t.g, z(2, "1,1:2"), "gcd(6x^2y, 4xy^3)");
    expect_eq(t.a, z(2, "1,0:3"), "cofactor");
    expect_eq(t.b, z(2, "0,2:2"), "cofactor");
    t = cof(g, z(2, "1,0:1;0,0:1"));
    expect_eq(t.g, z(2, "1,0:1;0,0:1"), "gcd(-x-1, x+1)");
    expect_eq(t.a, z(2, "0,0:-1"), "cofactor");
    expect_eq(t.b, z(2, "0,0:1"), "cofactor");
    // One variable: x^(2^62 - 1) and x^5 by the single-term shortcut, at width 63.
    const BigInt big_e = pow2(62) - 1;
    t = cof(z(1, big_e.to_string() + ":1"), z(1, "5:1"));
    expect_eq(t.g, z(1, "5:1"), "gcd of powers");
    expect_eq(t.a, z(1, (big_e - 5).to_string() + ":1"), "cofactor");
    // Two variables with an exponent 2^31 need 33-bit fields: 66 bits do not pack.
    const std::string e31 = pow2(31).to_string();
    EXPECT_EQ(mpoly::gcd::gcd_z(z(2, e31 + ",0:1;0,1:1"), z(2, "1,0:1;0,0:1")).error(), "exponents too large to pack");
}

TEST(GcdZ, KnownGcdsAndLargeCoefficients) {
    // (x+y)^3 (x-y) (x^2+y^2+1)^2 and (x+y)^2 (x+2y) (x^2+y^2+1): (x+y)^2 (x^2+y^2+1).
    const ZPoly s = z(2, "1,0:1;0,1:1"), d = z(2, "1,0:1;0,1:-1"), q = z(2, "2,0:1;0,2:1;0,0:1");
    const ZPoly f = times(times(times(times(s, s), s), d), times(q, q));
    const ZPoly g = times(times(times(s, s), z(2, "1,0:1;0,1:2")), q);
    const auto t = cof(f, g);
    expect_eq(t.g, times(times(s, s), q), "gcd");
    expect_eq(times(t.g, t.a), f, "f = g * ca");
    expect_eq(times(t.g, t.b), g, "g = g * cb");
    // Coefficients far beyond one prime need several primes.
    const std::string big = (pow2(300) + 7).to_string();
    const ZPoly h = z(3, "1,1,0:" + big + ";0,0,1:-3;0,0,0:1");
    const ZPoly u = times(h, z(3, "2,0,0:" + big + ";0,1,1:5")), v = times(h, z(3, "0,2,0:-7;1,0,0:1;0,0,0:" + big));
    expect_eq(mpoly::gcd::gcd_z(u, v).value(), h, "gcd with 300-bit coefficients");
}

TEST(GcdP, EdgeCases) {
    const std::uint64_t p = 1048583;
    // Small fields have too few points for Brown's gcd: the subresultant gcd answers. Modulo
    // 2: gcd((x + y)^2 (x y + 1), (x + y)(x + 1)^3) = x + y.
    const ZPoly s = z(2, "1,0:1;0,1:1");
    const ZPoly u = times(times(s, s), z(2, "1,1:1;0,0:1")), v = times(s, z(2, "3,0:1;2,0:3;1,0:3;0,0:1"));
    expect_eq(mpoly::gcd::gcd_p(u.reduce_mod(2), v.reduce_mod(2), 2).value(), s, "gcd modulo 2");
    expect_eq(mpoly::gcd::gcd_p(z(1, "1:1"), z(1, "1:1"), (1u << 20) - 3).value(), z(1, "1:1"), "below 2^20");
    // A composite modulus has zero divisors, whatever its size: an error, never an abort.
    for (const std::uint64_t n : {std::uint64_t{1} << 20, std::uint64_t{(1u << 20) - 1}, std::uint64_t{3} * 1048583})
        EXPECT_EQ(mpoly::gcd::gcd_p(z(2, "2,0:1;0,2:6"), z(2, "1,0:2;0,1:4"), n).error(),
                  "gcd over GF(p) needs a prime modulus: " + std::to_string(n));
    const ZPoly g = mpoly::gcd::gcd_p(zp(2, p, "1,1:2;0,1:2"), zp(2, p, "0,1:3"), p).value();
    expect_eq(g, z(2, "0,1:1"), "gcd(2xy + 2y, 3y)");
    EXPECT_EQ(g.bits, 2u);
    const ZPoly zero = mpoly::gcd::gcd_p(ZPoly::zero(2), z(2, "1,0:7"), p).value();
    expect_eq(zero, z(2, "1,0:1"), "gcd(0, 7x)");
    EXPECT_TRUE(mpoly::gcd::gcd_p(ZPoly::zero(2), ZPoly::zero(2), p).value().is_zero());
    // Multiples of p vanish.
    EXPECT_TRUE(mpoly::gcd::gcd_p(z(2, "1,0:" + std::to_string(p)), ZPoly::zero(2), p).value().is_zero());
    // Widths: exponents up to 3 need width 3; 32 variables of 3 bits do not pack, 21 do.
    EXPECT_EQ(mpoly::gcd::gcd_p(zp(2, p, "3,0:1"), zp(2, p, "1,0:1"), p).value().bits, 3u);
    auto power = [](std::size_t n, std::uint64_t e) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + std::string(i == 0 ? std::to_string(e) : "0");
        return t + ":1";
    };
    EXPECT_EQ(mpoly::gcd::gcd_p(z(32, power(32, 2)), z(32, power(32, 1)), p).error(), "exponents too large to pack");
    expect_eq(mpoly::gcd::gcd_p(z(21, power(21, 2)), z(21, power(21, 1)), p).value(), z(21, power(21, 1)), "21 variables");
    // A dense box beyond the limit is refused before anything is allocated.
    EXPECT_EQ(mpoly::gcd::gcd_p(z(2, "100000,100000:1;0,0:1"), z(2, "1,1:1;0,0:1"), p).error(),
              mpoly::gcd::DENSE_MESSAGE);
}

TEST(Pgcd, ZeroOperandsAndCoprimeInputs) {
    const nmod::Modulus m(101);
    const TermsModP a{{2u << 4, 3}, {0, 5}};   // 3x^2 + 5 in two variables of 4 bits, x = x0
    auto r = mpoly::gcd::pgcd(2, 4, a, {}, 2, m).value();
    EXPECT_EQ(r.g, (TermsModP{{2u << 4, 1}, {0, 5 * 34 % 101}}));   // 3^-1 = 34 mod 101
    EXPECT_EQ(r.ca, (TermsModP{{0, 3}}));
    EXPECT_TRUE(r.cb.empty());
    const TermsModP b{{1, 1}, {0, 1}};   // y + 1
    r = mpoly::gcd::pgcd(2, 4, a, b, 2, m).value();
    EXPECT_EQ(r.g, (TermsModP{{0, 1}}));
    EXPECT_EQ(r.ca, a);
    EXPECT_EQ(r.cb, b);
}

TEST(Gcd, AgreesWithSingular) {
    std::size_t cases = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/mpoly/tests/data/mpoly_gcd_factor.txt")) {
        if (line.rfind("gcd|", 0) != 0) continue;
        const auto f = split(line, '|');
        const std::uint64_t p = f[1] == "Z" ? 0 : std::stoull(f[1]);
        const std::size_t n = std::stoull(f[2]);
        if (p == 0) {
            const ZPoly a = z(n, f[3]), b = z(n, f[4]);
            ZPoly want = z(n, f[6]);
            if (want.coeffs.value(0).is_negative()) want = want.neg();
            const auto t = cof(a, b);
            expect_eq(t.g, want, line.substr(0, 60));
            expect_eq(times(t.g, t.a), a, "cofactor of " + line.substr(0, 60));
            expect_eq(times(t.g, t.b), b, "cofactor of " + line.substr(0, 60));
        } else {
            // With and without the vector kernels.
            for (const bool portable : {false, true}) {
                const bool was = nmod_mat::force_portable(portable);
                const ZPoly got = mpoly::gcd::gcd_p(zp(n, p, f[3]), zp(n, p, f[4]), p).value();
                expect_eq(got, monic_mod(zp(n, p, f[6]), p), line.substr(0, 60) + (portable ? " portable" : ""));
                nmod_mat::force_portable(was);
            }
        }
        ++cases;
    }
    EXPECT_GE(cases, 60u);
}

// The extension fields of the small-field gcd: GF(p^k) is a field of p^k elements in which
// the residues of GF(p) keep their arithmetic and x^(p^k) = x.
TEST(Gcd, ExtensionFieldsAreFields) {
    for (const auto& [p, k] : std::vector<std::pair<std::uint64_t, std::uint32_t>>{{2, 12}, {3, 8}, {5, 6}, {7, 5}, {1021, 2}}) {
        const mpoly::gcd::ExtField F(p, k);
        const nmod::Modulus m(p);
        std::uint64_t q = 1;
        for (std::uint32_t i = 0; i < k; ++i) q *= p;
        ASSERT_EQ(F.size(), q);
        // Residues: sums and products as modulo p, and p * 1 = 0.
        for (std::uint64_t a = 0; a < std::min<std::uint64_t>(p, 40); ++a)
            for (std::uint64_t b = 0; b < std::min<std::uint64_t>(p, 40); ++b) {
                EXPECT_EQ(F.residue(F.add(F.embed(a), F.embed(b))), m.add(a, b));
                EXPECT_EQ(F.residue(F.mul(F.embed(a), F.embed(b))), m.mul(a, b));
            }
        std::uint64_t s = 0;
        for (std::uint64_t i = 0; i < p; ++i) s = F.add(s, F.one());
        EXPECT_EQ(s, 0u);
        nmod::Xorshift rng{p * 1000 + k};
        for (int t = 0; t < 200; ++t) {
            const std::uint64_t a = rng() % q, b = rng() % q, c = rng() % q;
            EXPECT_EQ(F.mul(F.add(a, b), c), F.add(F.mul(a, c), F.mul(b, c)));
            EXPECT_EQ(F.add(F.add(a, b), c), F.add(a, F.add(b, c)));
            EXPECT_EQ(F.sub(F.add(a, b), b), a);
            if (a != 0) {
                EXPECT_EQ(F.mul(a, F.inv(a)), F.one());
            }
            // Frobenius: a^q = a.
            std::uint64_t x = F.one(), base = a;
            for (std::uint64_t e = q; e; e >>= 1, base = F.mul(base, base))
                if (e & 1) x = F.mul(x, base);
            EXPECT_EQ(x, a);
        }
        // Exactly the residues lie in the prime field.
        std::uint64_t in_prime = 0;
        for (std::uint64_t a = 0; a < q; ++a) in_prime += F.residue(a).has_value();
        EXPECT_EQ(in_prime, p);
    }
}

TEST(Gcd, SeededProductsShareTheirFactor) {
    nmod::Xorshift rng{0x5eed};
    const std::uint64_t p = (std::uint64_t{1} << 61) - 1;   // beyond Singular's characteristics
    for (int k = 0; k < 12; ++k) {
        const std::size_t n = 2 + k % 4;
        const ZPoly g = ZPoly::add_signed(random(rng, n, 4, 4, 40), ZPoly::constant(n, BigInt(1)), false);
        const ZPoly a = times(g, random(rng, n, 4, 3, 40)), b = times(g, random(rng, n, 4, 3, 40));
        const auto t = cof(a, b);
        // g divides the gcd, and the cofactors are exact.
        EXPECT_TRUE(mpoly::divide::divexact(t.g, g).has_value()) << k;
        expect_eq(times(t.g, t.a), a, "a");
        expect_eq(times(t.g, t.b), b, "b");
        const ZPoly gp = mpoly::gcd::gcd_p(a.reduce_mod(p), b.reduce_mod(p), p).value();
        EXPECT_TRUE(gp.equals(monic_mod(t.g, p))) << k;
    }
}

TEST(Gcd, BinaryCall) {
    auto frame = [](const std::string& op, const std::vector<std::string>& args) {
        std::vector<std::string_view> v(args.begin(), args.end());
        return mpoly::call(op, v);
    };
    // Over the rationals the denominators are ignored and the reply has denominator 1.
    auto r = frame("gcd", {q(2, "2,1:6/5").to_bytes(), q(2, "1,3:4/7").to_bytes()}).value();
    ASSERT_EQ(r.size(), 1u);
    const QPoly g = QPoly::from_bytes(r[0]).value();
    EXPECT_TRUE(g.den.is_one());
    expect_eq(g.num, z(2, "1,1:2"), "reply");
    r = frame("gcd", {qp(1, 101, "2:3;0:1").to_bytes(), qp(1, 101, "1:5").to_bytes()}).value();
    EXPECT_EQ(QPoly::from_bytes(r[0]).value().to_text(), "0:1");
    EXPECT_EQ(frame("gcd", {qp(2, 1048576, "2,0:1;0,2:6").to_bytes(), qp(2, 1048576, "1,0:2;0,1:4").to_bytes()}).error(),
              "gcd over GF(p) needs a prime modulus: 1048576");
    r = frame("gcd", {qp(2, 1048583, "1,1:2;0,1:2").to_bytes(), qp(2, 1048583, "0,1:3").to_bytes()}).value();
    EXPECT_EQ(QPoly::from_bytes(r[0]).value().modulus, 1048583u);
    EXPECT_EQ(frame("gcd", {q(1, "1:1").to_bytes(), q(2, "1,0:1").to_bytes()}).error(),
              "polynomials in different numbers of variables: 1 and 2");
}

}  // namespace

}  // namespace gcd_test
