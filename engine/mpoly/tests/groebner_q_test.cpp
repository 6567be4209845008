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
