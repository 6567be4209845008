// Groebner bases over the rationals against Singular, and the "groebner" call over Q.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "groebner_fixture.hpp"
#include "mpoly/call.hpp"
#include "../src/certify.hpp"
#include "bigint/rational.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/mul.hpp"
#include "mpoly_testing.hpp"

namespace f4_q_test {

namespace {

using mpoly::order::Order;
using mpoly_testing::q;

using groebner_fixture::QBasis;

// Every element's terms "e1,...,en:c" by decreasing exponent vector (c in lowest terms),
// the elements sorted.
std::vector<std::string> canonical(const std::vector<mpoly::QPoly>& basis) {
    std::vector<std::string> out;
    for (const auto& g : basis) {
        std::vector<std::pair<std::vector<std::uint64_t>, std::string>> terms;
        for (std::size_t i = 0; i < g.num.len(); ++i) {
            const Rational c(g.num.coeffs.value(i), g.den);
            std::string t = c.num().to_string();
            if (!c.is_integer()) t += "/" + c.den().to_string();
            terms.emplace_back(mpoly::unpack(g.num.exps[i], g.num.nvars, g.num.bits), t);
        }
        std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string s;
        for (std::size_t t = 0; t < terms.size(); ++t) {
            if (t) s += ";";
            for (std::size_t v = 0; v < terms[t].first.size(); ++v) s += (v ? "," : "") + std::to_string(terms[t].first[v]);
            s += ":" + terms[t].second;
        }
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Bases too slow for the suite on the multimodular road (the benchmarks time them).
bool heavy(const QBasis& b) {
    static const std::set<std::string> names = {"cyclic-6", "katsura-5", "katsura-6", "eco-7"};
    return names.count(b.system) > 0 || (b.system == "eco-6" && b.order == "lp");
}

std::vector<mpoly::QPoly> rational_gens(const groebner_fixture::System& s) {
    std::vector<mpoly::QPoly> out;
    for (const auto& g : s.gens) out.push_back(mpoly::QPoly::from_text(s.nvars, g).value());
    return out;
}

TEST(GroebnerQ, AgreesWithSingular) {
    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto bases = groebner_fixture::q_bases(QN_SOURCE_DIR, systems);
    ASSERT_GT(bases.size(), 40u);
    for (const auto& b : bases) {
        if (heavy(b)) continue;
        const auto gens = rational_gens(systems.at(b.system));
        const Order o = b.order == "dp" ? Order::DegRevLex : Order::Lex;
        for (const bool proof : {true, false}) {
            const auto got = mpoly::f4::groebner_q_opt(gens, o, proof);
            ASSERT_TRUE(got.ok()) << b.system << " " << b.order << ": " << got.error();
            EXPECT_TRUE(groebner_fixture::matches_q(b, canonical(*got))) << b.system << " " << b.order << " proof " << proof;
        }
    }
}

TEST(GroebnerQ, SmallCases) {
    // Lex {x + y, 2y^2 - 1} -> {x + y, y^2 - 1/2}.
    const auto got = mpoly::f4::groebner_q_opt(std::vector{q(2, "1,0:1;0,1:1"), q(2, "0,2:2;0,0:-1")}, Order::Lex, true);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(canonical(*got), (std::vector<std::string>{"0,2:1;0,0:-1/2", "1,0:1;0,1:1"}));
    // A leading coefficient divisible by 2^31 - 1 skips that prime; denominators too.
    const auto big = mpoly::f4::groebner_q_opt(
        std::vector{q(2, "1,0:2147483647;0,1:1"), q(2, "0,2:1/4294967294;0,0:-3")}, Order::DegRevLex, true);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(canonical(*big), (std::vector<std::string>{"0,2:1;0,0:-12884901882", "1,0:1;0,1:1/2147483647"}));
    // Zero generators only, and constants.
    EXPECT_TRUE(mpoly::f4::groebner_q_opt(std::vector{q(2, "")}, Order::Lex, true)->empty());
    EXPECT_EQ(canonical(*mpoly::f4::groebner_q_opt(std::vector{q(2, "1,1:3"), q(2, "0,0:5/7")}, Order::DegRevLex, true)),
              std::vector<std::string>{"0,0:1"});
    // Inhomogeneous input of high degree beside a lower one: x^300 - x, x - 1 -> x - 1.
    EXPECT_EQ(canonical(*mpoly::f4::groebner_q_opt(std::vector{q(1, "300:1;1:-1"), q(1, "1:1;0:-1")}, Order::DegRevLex, true)),
              std::vector<std::string>{"1:1;0:-1"});
}

// Singular's bases pass the exact check; with 1 added to an element, or an element dropped,
// they fail it. The same with the certificate giving up at once (size gate 0), so that the
// exact row reduction decides the S-pairs.
TEST(GroebnerQ, VerificationOfBases) {
    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto bases = groebner_fixture::q_bases(QN_SOURCE_DIR, systems);
    for (const std::uint64_t gate : {mpoly::certify::SIZE_GATE, std::uint64_t{0}}) {
        mpoly::certify::set_size_gate_for_tests(gate);
        std::size_t checked = 0;
        for (const auto& b : bases) {
            if (!b.full || b.elems.size() < 2) continue;
            const auto& s = systems.at(b.system);
            const auto gens = rational_gens(s);
            const Order o = b.order == "dp" ? Order::DegRevLex : Order::Lex;
            std::vector<mpoly::QPoly> basis;
            for (const auto& e : b.elems) basis.push_back(mpoly::QPoly::from_text(s.nvars, e).value());
            EXPECT_TRUE(mpoly::f4::verify_q(gens, basis, o).value()) << b.system << " " << b.order << " gate " << gate;
            auto changed = basis;
            // The last element plus 1: an ideal with the same leading monomials that contains
            // the generators would be the generators' ideal and hold 1.
            changed.back() = mpoly::QPoly::from_text(s.nvars, b.elems.back()).value();
            changed.back().num = mpoly::ZPoly::add_signed(changed.back().num,
                                                          mpoly::ZPoly::constant(s.nvars, changed.back().den), false);
            changed.back() = mpoly::QPoly::normalize(changed.back());
            EXPECT_FALSE(mpoly::f4::verify_q(gens, changed, o).value()) << b.system << " " << b.order << " gate " << gate;
            std::vector<mpoly::QPoly> fewer(basis.begin() + 1, basis.end());
            EXPECT_FALSE(mpoly::f4::verify_q(gens, fewer, o).value()) << b.system << " " << b.order << " gate " << gate;
            ++checked;
        }
        EXPECT_GT(checked, 20u);
    }
    mpoly::certify::set_size_gate_for_tests(mpoly::certify::SIZE_GATE);
}

// Membership with coefficients from small words to values whose products leave a word, -2^63
// and values past a word. f = A x g1 + B z g2 lies in (g1, g2) for g1 = 3x^2 - 5yz + 7,
// g2 = 2y^2 - 11xz + 1; f + 1 and f + y do not, as both are non-zero at the common zero
// z = 0, x^2 = -7/3, y^2 = -1/2. The same for f = -2^63 x^3 + 3y g2 in (x^3, g2) (common
// zero x = 0, y^2 = -1/2, z = 0). With f among the generators, Singular's basis of the
// system still passes the exact check, and with f + 1 it does not; likewise for a basis with
// a coefficient past a word.
TEST(GroebnerQ, MembershipWithLargeCoefficients) {
    auto text = [](const std::vector<std::pair<std::string, BigInt>>& terms, const BigInt& den) {
        std::string s;
        for (const auto& [mono, c] : terms) {
            if (!s.empty()) s += ";";
            s += mono + ":" + c.to_string() + (den.is_one() ? "" : "/" + den.to_string());
        }
        return s;
    };
    const BigInt w63 = BigInt(1) << 63;
    const std::string g1 = "2,0,0:3;0,1,1:-5;0,0,0:7", g2 = "0,2,0:2;1,0,1:-11;0,0,0:1";
    const struct {
        const char *a, *b, *den;
    } cases[] = {
        {"3", "5", "1"},
        {"288230376151711771", "144115188075855877", "1"},  // 2^58 + 27, 2^57 + 5: products leave a word
        {"-288230376151711771", "144115188075855877", "7"},
        {"1267650600228229401496703205653", "-5", "3"},  // 2^100 + 277
    };
    for (const auto& c : cases) {
        const BigInt A = BigInt::from_str(c.a).value(), B = BigInt::from_str(c.b).value(), den = BigInt::from_str(c.den).value();
        const std::string f = text({{"3,0,0", A * BigInt(3)}, {"1,1,1", A * BigInt(-5)}, {"1,0,0", A * BigInt(7)},
                                    {"0,2,1", B * BigInt(2)}, {"1,0,2", B * BigInt(-11)}, {"0,0,1", B}},
                                   den);
        const std::vector gens = {q(3, g1), q(3, g2)};
        EXPECT_TRUE(mpoly::f4::in_ideal(gens, std::vector{q(3, f)}).value()) << c.a;
        EXPECT_FALSE(mpoly::f4::in_ideal(gens, std::vector{q(3, f + ";0,0,0:1")}).value()) << c.a;
        EXPECT_FALSE(mpoly::f4::in_ideal(gens, std::vector{q(3, f + ";0,1,0:1")}).value()) << c.a;
    }
    const std::string h = text({{"3,0,0", -w63}, {"0,3,0", BigInt(6)}, {"1,1,1", BigInt(-33)}, {"0,1,0", BigInt(3)}}, BigInt(1));
    const std::vector cubic = {q(3, "3,0,0:1"), q(3, g2)};
    EXPECT_TRUE(mpoly::f4::in_ideal(cubic, std::vector{q(3, h)}).value());
    EXPECT_FALSE(mpoly::f4::in_ideal(cubic, std::vector{q(3, h + ";0,0,0:1")}).value());

    // {x - C y, y^2} (C = 2^70 + 25) is a Groebner basis (coprime leading monomials); x y =
    // y (x - C y) + C y^2 lies in its ideal, x y + 1 does not.
    const std::vector wide = {q(2, "1,0:1;0,1:-1180591620717411303449"), q(2, "0,2:1")};
    EXPECT_TRUE(mpoly::f4::verify_q(std::vector{q(2, "1,1:1")}, wide, Order::DegRevLex).value());
    EXPECT_FALSE(mpoly::f4::verify_q(std::vector{q(2, "1,1:1;0,0:1")}, wide, Order::DegRevLex).value());

    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto bases = groebner_fixture::q_bases(QN_SOURCE_DIR, systems);
    std::size_t checked = 0;
    for (const auto& b : bases) {
        const auto& s = systems.at(b.system);
        if (!b.full || b.order != "dp" || b.elems.size() < 2 || s.gens.size() < 2 || s.nvars > 4) continue;
        auto gens = rational_gens(s);
        std::vector<mpoly::QPoly> basis;
        for (const auto& e : b.elems) basis.push_back(mpoly::QPoly::from_text(s.nvars, e).value());
        // A x_0 gens[0] + B x_(n-1) gens[1] (B < 0) lies in the generators' ideal; its
        // coefficients leave a word.
        const BigInt A = BigInt::from_str("288230376151711771").value(), B = BigInt::from_str("-144115188075855877").value();
        std::vector<std::uint64_t> e0(s.nvars, 0), e1(s.nvars, 0);
        e0[0] = 1;
        e1[s.nvars - 1] = 1;
        mpoly::ZPoly m0 = mpoly::ZPoly::from_terms(s.nvars, {{e0, A}}).value();
        mpoly::ZPoly m1 = mpoly::ZPoly::from_terms(s.nvars, {{e1, B}}).value();
        mpoly::QPoly f = gens[0];
        f.num = mpoly::ZPoly::add_signed(mpoly::mul(gens[0].num, m0).value(), mpoly::mul(gens[1].num, m1).value(), false);
        ASSERT_TRUE(gens[0].den.is_one() && gens[1].den.is_one()) << b.system;
        gens.push_back(mpoly::QPoly::normalize(f));
        EXPECT_TRUE(mpoly::f4::verify_q(gens, basis, Order::DegRevLex).value()) << b.system;
        gens.back().num = mpoly::ZPoly::add_signed(gens.back().num, mpoly::ZPoly::constant(s.nvars, gens.back().den), false);
        gens.back() = mpoly::QPoly::normalize(gens.back());
        EXPECT_FALSE(mpoly::f4::verify_q(gens, basis, Order::DegRevLex).value()) << b.system;
        ++checked;
    }
    EXPECT_GT(checked, 3u);
}

// Elements of many terms: {f} with f = (x + y + 1)^11 (78 terms) is a Groebner basis of (f),
// which holds x f and not f + 1.
TEST(GroebnerQ, VerificationOfLongElements) {
    mpoly::QPoly f = q(2, "1,0:1;0,1:1;0,0:1");
    f.num = f.num.pow(11).value();
    mpoly::QPoly xf = f;
    xf.num = mpoly::mul(f.num, q(2, "1,0:1").num).value();
    mpoly::QPoly f1 = f;
    f1.num = mpoly::ZPoly::add_signed(f.num, mpoly::ZPoly::constant(2, BigInt(1)), false);
    ASSERT_EQ(f.num.len(), 78u);
    for (const Order o : {Order::DegRevLex, Order::Lex}) {
        EXPECT_TRUE(mpoly::f4::verify_q(std::vector{xf}, std::vector{f}, o).value());
        EXPECT_FALSE(mpoly::f4::verify_q(std::vector{f1}, std::vector{f}, o).value());
    }
    EXPECT_TRUE(mpoly::f4::in_ideal(std::vector{f}, std::vector{xf}).value());
    EXPECT_FALSE(mpoly::f4::in_ideal(std::vector{f}, std::vector{f1}).value());
}

TEST(GroebnerQ, ThroughTheCall) {
    auto run = [](std::vector<std::string> args) {
        const std::vector<std::string_view> v(args.begin(), args.end());
        const auto r = mpoly::call("groebner", v);
        std::vector<std::string> out;
        if (!r) return std::vector<std::string>{"er:" + r.error()};
        std::vector<mpoly::QPoly> b;
        for (const auto& item : *r) b.push_back(mpoly::QPoly::from_bytes(item).value());
        return canonical(b);
    };
    const std::string f = q(2, "1,0:1;0,1:1").to_bytes(), g = q(2, "0,2:2;0,0:-1").to_bytes();
    const std::vector<std::string> lex = {"0,2:1;0,0:-1/2", "1,0:1;0,1:1"};
    EXPECT_EQ(run({"lp", f, g}), lex);
    EXPECT_EQ(run({"lp/noproof", f, g}), lex);
    EXPECT_EQ(run({"dp", f, q(3, "1,0,0:1").to_bytes()}),
              std::vector<std::string>{"er:polynomials in different numbers of variables: 2 and 3"});
}

}  // namespace

}  // namespace f4_q_test
