// Multivariate factorisation over Z and GF(p): Singular's factorisations
// (data/mpoly_gcd_factor.txt, written by scripts/oracles/mpoly_gcd_factor.py), known
// answers, errors, the binary call, and seeded products multiplied back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "mpoly/call.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/mul.hpp"
#include "mpoly_testing.hpp"
#include "qn_testing.hpp"

namespace factor_test {

namespace {

using namespace mpoly_testing;
using Factors = std::vector<std::pair<std::string, std::uint64_t>>;

constexpr const char* SMALL_FIELD = "factorization over this small field (no good evaluation point) is not in the engine";
constexpr const char* NO_LUCKY = "factorization over GF(p): no lucky evaluation (not in the engine)";

// Over Z primitive with a positive leading coefficient, over GF(p) monic; as text.
std::string normal(const ZPoly& f, std::uint64_t p) {
    ZPoly g;
    if (p == 0) {
        BigInt c = f.content();
        if (f.coeffs.value(0).is_negative()) c = -c;
        g = f.divexact_scalar(c);
    } else {
        const BigInt P(p);
        g = f.scale(*f.coeffs.value(0).mod_floor(P).modinv(P)).reduce_mod(p);
    }
    return QPoly{g}.to_text();
}

Factors sorted(Factors f) {
    std::sort(f.begin(), f.end());
    return f;
}

Factors ours(const ZPoly& f, std::uint64_t p) {
    auto r = p ? mpoly::factor::factor_p(f, p) : mpoly::factor::factor_z(f);
    if (!r) {
        ADD_FAILURE() << r.error() << " for " << QPoly{f}.to_text().substr(0, 80);
        return {};
    }
    Factors out;
    for (const auto& [g, e] : r->factors) out.emplace_back(normal(g, p), e);
    return sorted(out);
}

// unit * prod factor^e == f.
void expect_product(const ZPoly& f, std::uint64_t p) {
    auto r = p ? mpoly::factor::factor_p(f, p) : mpoly::factor::factor_z(f);
    ASSERT_TRUE(r) << r.error();
    ZPoly prod = ZPoly::constant(f.nvars, r->unit);
    for (const auto& [g, e] : r->factors)
        for (std::uint64_t i = 0; i < e; ++i) prod = p ? mpoly::mul_mod(prod, g, p).value() : mpoly::mul(prod, g).value();
    const ZPoly want = p ? f.reduce_mod(p) : f;
    EXPECT_TRUE(prod.equals(want)) << QPoly{f}.to_text().substr(0, 80);
}

TEST(Factor, AgreesWithSingular) {
    std::size_t cases = 0, tiny_fields = 0, refused = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/mpoly/tests/data/mpoly_gcd_factor.txt")) {
        if (line.rfind("factor|", 0) != 0) continue;
        const auto f = split(line, '|');
        const std::uint64_t p = f[1] == "Z" ? 0 : std::stoull(f[1]);
        const std::size_t n = std::stoull(f[2]);
        const ZPoly poly = p ? QPoly::modp(z(n, f[3]), p).num : z(n, f[3]);
        Factors want;
        for (std::size_t i = 5; i + 1 < f.size(); i += 2) want.emplace_back(normal(z(n, f[i]), p), std::stoull(f[i + 1]));
        // Singular may list one factor twice; merge.
        Factors merged;
        for (auto& [t, e] : sorted(want)) {
            if (!merged.empty() && merged.back().first == t) merged.back().second += e;
            else merged.emplace_back(t, e);
        }
        ++cases;
        // Below 10 the engine may refuse a polynomial whose images need more points than
        // the field has; it never answers wrongly.
        if (p != 0 && p < 10) {
            auto r = mpoly::factor::factor_p(poly, p);
            if (!r) {
                EXPECT_TRUE(r.error() == SMALL_FIELD || r.error() == NO_LUCKY) << r.error() << ": " << line.substr(0, 100);
                ++refused;
                continue;
            }
            ++tiny_fields;
        }
        EXPECT_EQ(ours(poly, p), merged) << line.substr(0, 100);
        expect_product(poly, p);
    }
    EXPECT_GE(cases, 60u);
    EXPECT_GE(tiny_fields, 10u);
    EXPECT_LE(refused, 4u);
    std::printf("factorisations over GF(2..7): %zu answered, %zu refused\n", tiny_fields, refused);
}

TEST(Factor, KnownAnswersAndUnits) {
    // -2x^2y - 4xy = -2 * x * y * (x + 2).
    auto r = mpoly::factor::factor_z(z(2, "2,1:-2;1,1:-4")).value();
    EXPECT_EQ(r.unit, BigInt(-2));
    EXPECT_EQ(ours(z(2, "2,1:-2;1,1:-4"), 0), sorted({{"1,0:1", 1}, {"0,1:1", 1}, {"1,0:1;0,0:2", 1}}));
    // x^3 y^2 modulo any p: variables in order; 5x^2y modulo 7 has the unit 5.
    r = mpoly::factor::factor_p(z(2, "3,2:1"), 7).value();
    EXPECT_EQ(r.unit, BigInt(1));
    ASSERT_EQ(r.factors.size(), 2u);
    EXPECT_EQ(QPoly{r.factors[0].first}.to_text(), "1,0:1");
    EXPECT_EQ(r.factors[0].second, 3u);
    EXPECT_EQ(mpoly::factor::factor_p(z(2, "2,1:5"), 7).value().unit, BigInt(5));
    // Constants: the unit alone.
    r = mpoly::factor::factor_z(z(3, "0,0,0:-12")).value();
    EXPECT_EQ(r.unit, BigInt(-12));
    EXPECT_TRUE(r.factors.empty());
    EXPECT_TRUE(mpoly::factor::factor_p(z(0, ":9"), 7).value().factors.empty());
    // p-th powers over GF(p): (x + y)^2 modulo 2 and (x^3 + y) ^ 3 modulo 3.
    EXPECT_EQ(ours(z(2, "2,0:1;0,2:1"), 2), (Factors{{"1,0:1;0,1:1", 2}}));
    EXPECT_EQ(ours(z(2, "9,0:1;0,3:1"), 3), (Factors{{"3,0:1;0,1:1", 3}}));
}

ZPoly pow(const ZPoly& f, std::uint64_t e) { return f.pow(e).value(); }
ZPoly times(const ZPoly& a, const ZPoly& b) { return mpoly::mul(a, b).value(); }

TEST(Factor, IntegerFactorisationsWithKnownFactors) {
    // Products of polynomials irreducible over Z (linear in some variable and primitive, or
    // as noted), with the factorisation known by construction.
    const ZPoly u = z(3, "1,0,0:1;0,1,0:1;0,0,1:1;0,0,0:1");             // x + y + z + 1
    const ZPoly q = z(3, "2,0,0:1;0,1,1:-1;0,0,0:1");                     // x^2 - yz + 1
    const ZPoly s = z(3, "1,1,1:1;1,0,0:1;0,1,0:1;0,0,1:1;0,0,0:3");      // xyz + x + y + z + 3
    const std::string two70 = "1180591620717411303424";
    // Coefficients beyond a word prime: the factors come from the p-adic lifting.
    const ZPoly a = z(3, "1,1,0:" + two70 + ";0,0,1:1;0,0,0:1"), b = z(3, "1,0,0:1;0,0,1:-" + two70 + ";0,0,0:3");
    // Nine variables with a degree that leaves no room to pack the lifting in one word.
    const ZPoly c = z(9, "22,0,0,0,0,0,0,0,0:1;0,1,0,0,0,0,0,0,0:1;0,0,1,0,0,0,0,0,0:1;0,0,0,1,0,0,0,0,0:-1;0,0,0,0,0,0,0,0,0:1");
    const ZPoly d = z(9, "1,0,0,0,0,0,0,0,0:1;0,0,0,0,1,0,0,0,0:1;0,0,0,0,0,1,1,0,0:1;0,0,0,0,0,0,0,1,1:-2;0,0,0,0,0,0,0,0,0:2");
    // Leading coefficients in every variable are polynomials: (xy + z)(xz + y + 1)(yz + x + 2).
    const ZPoly l1 = z(3, "1,1,0:1;0,0,1:1"), l2 = z(3, "1,0,1:1;0,1,0:1;0,0,0:1"), l3 = z(3, "0,1,1:1;1,0,0:1;0,0,0:2");
    const struct {
        ZPoly f;
        Factors want;
    } cases[] = {
        {times(times(pow(u, 10), pow(q, 5)), pow(s, 2)), sorted({{normal(u, 0), 10}, {normal(q, 0), 5}, {normal(s, 0), 2}})},
        {times(a, b), sorted({{normal(a, 0), 1}, {normal(b, 0), 1}})},
        {times(c, d), sorted({{normal(c, 0), 1}, {normal(d, 0), 1}})},
        {times(times(l1, l2), times(l3, pow(l1, 2))), sorted({{normal(l1, 0), 3}, {normal(l2, 0), 1}, {normal(l3, 0), 1}})},
    };
    for (const auto& k : cases) EXPECT_EQ(ours(k.f, 0), k.want) << QPoly{k.f}.to_text().substr(0, 80);
    // The factors of a content in the first variable come first: (y + 1)(x + y).
    const auto r = mpoly::factor::factor_z(z(2, "1,1:1;1,0:1;0,2:1;0,1:1")).value();
    ASSERT_EQ(r.factors.size(), 2u);
    EXPECT_EQ(QPoly{r.factors[0].first}.to_text(), "0,1:1;0,0:1");
}

TEST(Factor, ManyFactorsWithPolynomialLeadingCoefficientsModP) {
    // Four factors, each linear in one variable with a coprime coefficient (so irreducible),
    // whose leading coefficients in the main variable x0 are polynomials; the lift to all
    // variables starts from four bivariate factors. Singular's factorize agrees.
    const ZPoly g[] = {z(4, "2,1,0,0:1;2,0,1,0:1;0,0,1,1:1;1,0,0,0:1;0,0,0,0:1"),
                       z(4, "1,0,0,1:1;0,2,1,0:1;0,1,0,0:1;0,0,0,0:2"),
                       z(4, "1,1,0,0:1;1,0,0,1:2;0,0,2,1:1;0,0,0,1:1;0,0,0,0:3"),
                       z(4, "1,0,0,2:1;1,1,0,0:-1;0,1,1,0:1;0,0,1,0:1;0,0,0,0:4")};
    const ZPoly f = times(times(g[0], g[1]), times(g[2], g[3]));
    for (const std::uint64_t p : {101ull, 32003ull, 4294967291ull}) {
        Factors want;
        for (const auto& h : g) want.emplace_back(normal(h.reduce_mod(p), p), 1);
        EXPECT_EQ(ours(f.reduce_mod(p), p), sorted(want)) << "p=" << p;
    }
}

TEST(Factor, VariablesOfDegreeOne) {
    // Linear in x1 with a coprime coefficient, so irreducible whatever the degree in x0: up to
    // 2^30 - 1, the largest exponent that packs in two variables modulo a prime.
    const std::string top = std::to_string((std::uint64_t{1} << 30) - 1);
    // x0^N x1 + x0^N + 1 too: its Newton polygon, a triangle whose edges have lattice lengths
    // 1, 1 and N, is indecomposable.
    for (const std::string& f : {top + ",0:1;0,1:1", top + ",1:1;0,1:1;0,0:1", top + ",1:1;" + top + ",0:1;0,0:1"}) {
        const auto r = mpoly::factor::factor_p(z(2, f), 7).value();
        ASSERT_EQ(r.factors.size(), 1u) << f;
        EXPECT_EQ(QPoly{r.factors[0].first}.to_text(), f);
        EXPECT_EQ(r.factors[0].second, 1u);
    }
    // A linear polynomial whose coefficients share a factor: the content's factors and the
    // primitive part, over Z and modulo 32003: (x0^2 + 1)(x0^5 x1 + 3).
    const ZPoly g = times(z(2, "2,0:1;0,0:1"), z(2, "5,1:1;0,0:3"));
    EXPECT_EQ(ours(g, 0), sorted({{"2,0:1;0,0:1", 1}, {"5,1:1;0,0:3", 1}}));
    EXPECT_EQ(ours(g, 32003), sorted({{"2,0:1;0,0:1", 1}, {"5,1:1;0,0:3", 1}}));
    // (x0^N + 1)(x1 + 1): coefficients of degree 2^30 - 1 with a common factor need a dense
    // gcd: refused.
    EXPECT_EQ(mpoly::factor::factor_p(z(2, top + ",1:1;" + top + ",0:1;0,1:1;0,0:1"), 7).error(),
              "factorization: polynomial too large for the engine");
}

TEST(Factor, Errors) {
    EXPECT_EQ(mpoly::factor::factor_z(ZPoly::zero(2)).error(), "factor(0)");
    EXPECT_EQ(mpoly::factor::factor_p(z(2, "1,0:7"), 7).error(), "factor(0)");
    EXPECT_EQ(mpoly::factor::factor_p(z(2, "1,0:1"), std::uint64_t{1} << 32).error(),
              "factorization over GF(p) for p >= 2^32 is not in the engine");
}

TEST(Factor, SeededProductsMultiplyBack) {
    nmod::Xorshift rng{0xfac7};
    for (int k = 0; k < 10; ++k) {
        const std::size_t n = 2 + k % 3;
        ZPoly f = ZPoly::constant(n, BigInt(3));
        for (int j = 0; j < 3; ++j) {
            const ZPoly g = ZPoly::add_signed(random(rng, n, 3, 3, 20), ZPoly::constant(n, BigInt(1)), false);
            f = mpoly::mul(f, g).value();
            if (j == k % 3) f = mpoly::mul(f, g).value();
        }
        expect_product(f, 0);
        expect_product(f, 1000003);
        expect_product(f, 101);
    }
}

TEST(Factor, BinaryCall) {
    auto call = [](const std::string& op, const std::vector<std::string>& args) {
        std::vector<std::string_view> v(args.begin(), args.end());
        return mpoly::call(op, v);
    };
    // (2x + 2)/3: the unit 2/3, then x + 1 with multiplicity 1.
    auto r = call("factor", {q(1, "1:2/3;0:2/3").to_bytes()}).value();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(QPoly::from_bytes(r[0]).value().to_text(), "0:2/3");
    EXPECT_EQ(QPoly::from_bytes(r[1]).value().to_text(), "1:1;0:1");
    EXPECT_EQ(r[2], "1");
    r = call("factor", {qp(2, 7, "2,1:5").to_bytes()}).value();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(QPoly::from_bytes(r[0]).value().modulus, 7u);
    EXPECT_EQ(QPoly::from_bytes(r[0]).value().to_text(), "0,0:5");
    EXPECT_EQ(call("factor", {q(2, "").to_bytes()}).error(), "factor(0)");
    EXPECT_EQ(call("factor", {qp(1, 4294967311ULL, "1:1").to_bytes()}).error(),
              "factorization over GF(p) for p >= 2^32 is not in the engine");
}

}  // namespace

}  // namespace factor_test
