// "groebner" of the binary polynomial call.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpoly/call.hpp"
#include "groebner_fixture.hpp"
#include "mpoly_testing.hpp"

namespace call_groebner_test {

namespace {

using namespace mpoly_testing;

qn::Result<std::vector<std::string>> groebner(const std::vector<std::string>& args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    return mpoly::call("groebner", views);
}

// The basis as text items "<text> mod p", or "er:<message>".
std::vector<std::string> basis(const std::vector<std::string>& args) {
    const auto r = groebner(args);
    if (!r) return {"er:" + r.error()};
    std::vector<std::string> out;
    for (const auto& item : *r) {
        const auto q = QPoly::from_bytes(item).value();
        out.push_back(q.to_text() + " mod " + std::to_string(q.modulus));
    }
    return out;
}

std::string Pp(std::size_t n, std::uint64_t p, const std::string& t) { return qp(n, p, t).to_bytes(); }

TEST(CallGroebner, OrdersAndGenerators) {
    const std::string f = Pp(2, 7, "1,0:1;0,1:1"), g = Pp(2, 7, "0,2:1;0,0:-1");
    const std::vector<std::string> lex = {"1,0:1;0,1:1 mod 7", "0,2:1;0,0:6 mod 7"};
    EXPECT_EQ(basis({"lp", f, g}), lex);
    EXPECT_EQ(basis({"lex/noproof", f, g}), lex);
    for (const char* bad : {"/noproof", "LP", "lex ", "lp /noproof", "lp/noproof/noproof", ""})
        EXPECT_EQ(basis({bad, f, g}), std::vector<std::string>{"er:unsupported term order"}) << bad;
    // xz + y^2, xy + z^2 modulo 101: dp adds x^2z - yz^2, Dp adds y^3 - z^3 (Singular).
    const std::string h1 = Pp(3, 101, "1,0,1:1;0,2,0:1"), h2 = Pp(3, 101, "1,1,0:1;0,0,2:1");
    EXPECT_EQ(basis({"dp", h1, h2}),
              (std::vector<std::string>{"2,0,1:1;0,1,2:100 mod 101", "1,1,0:1;0,0,2:1 mod 101", "1,0,1:1;0,2,0:1 mod 101"}));
    EXPECT_EQ(basis({"Dp", h1, h2}),
              (std::vector<std::string>{"0,3,0:1;0,0,3:100 mod 101", "1,1,0:1;0,0,2:1 mod 101", "1,0,1:1;0,2,0:1 mod 101"}));
    EXPECT_EQ(basis({"rp", f, g}), basis({"invlex", f, g}));
    // The ring is the first generator's: a later generator's stored residues (y^2 + 10
    // modulo 11) are read as integers modulo 7.
    EXPECT_EQ(basis({"lp", f, Pp(2, 11, "0,2:1;0,0:10")}),
              (std::vector<std::string>{"1,0:1;0,1:1 mod 7", "0,2:1;0,0:3 mod 7"}));
    // Zero generators are dropped; no generator left gives the zero ideal.
    EXPECT_EQ(basis({"lp", Pp(2, 7, ""), Pp(2, 7, "")}), std::vector<std::string>{});
    EXPECT_EQ(basis({"dp"}), std::vector<std::string>{});
    EXPECT_EQ(basis({"dp", q(2, "").to_bytes()}), std::vector<std::string>{});
}

TEST(CallGroebner, Errors) {
    EXPECT_EQ(basis({}), std::vector<std::string>{"er:groebner: missing argument"});
    EXPECT_EQ(basis({"\xff", Pp(1, 7, "1:1")}), std::vector<std::string>{"er:bad text"});
    EXPECT_EQ(basis({"dp", "MP1"}), std::vector<std::string>{"er:truncated polynomial"});
    EXPECT_EQ(basis({"dp", Pp(1, 15, "1:1")}),
              std::vector<std::string>{"er:groebner over GF(p) needs a prime modulus below 2^63: 15"});
    EXPECT_EQ(basis({"dp", Pp(1, 7, "1:1"), Pp(2, 7, "1,0:1")}),
              std::vector<std::string>{"er:polynomials in different numbers of variables: 1 and 2"});
    // x^64 in 8 variables does not pack with its guard bits.
    EXPECT_EQ(basis({"dp", Pp(8, 7, "64,0,0,0,0,0,0,0:1")}), std::vector<std::string>{"er:exponents too large to pack"});
    // Over the rationals (no modulus on the first generator).
    EXPECT_EQ(basis({"dp", q(1, "1:1/2").to_bytes()}), std::vector<std::string>{"1:1 mod 0"});
}

}  // namespace

namespace {

// Lexicographic bases of zero-dimensional ideals come through FGLM; an element whose
// exponents do not pack into one word (katsura-8 has x8^256 in nine variables) is a "TXT"
// item, and the whole basis is Singular's (the fixture's hash of the canonical text).
TEST(CallGroebner, LexThroughFglm) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto& k8 = systems.at("katsura-8");
    std::vector<std::string> args{"lp"};
    for (const auto& g : groebner_fixture::generators(k8, 32003)) args.push_back(g.to_bytes());
    const auto r = groebner(args);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> elems;
    std::size_t text = 0;
    for (const auto& item : *r) {
        if (item.substr(0, 3) == "TXT") {
            elems.push_back(item.substr(3));   // lp lists the terms by decreasing exponent vector
            ++text;
        } else {
            elems.push_back(groebner_fixture::canonical({QPoly::from_bytes(item).value()}));
        }
    }
    std::sort(elems.begin(), elems.end());
    std::string canonical;
    for (std::size_t i = 0; i < elems.size(); ++i) canonical += (i ? "\n" : "") + elems[i];
    for (const auto& b : groebner_fixture::bases(QN_SOURCE_DIR))
        if (b.system == "katsura-8" && b.p == 32003 && b.order == "lp") {
            EXPECT_EQ(elems.size(), b.count);
            EXPECT_EQ(groebner_fixture::fnv1a(canonical), b.hash);
        }
    EXPECT_GE(text, 1u);
    // Over the rationals a text item keeps its coefficients' own fractions: x1^2 - x0, ...,
    // x8^2 - x7 and 2 x0^2 - 1 in nine variables have the lex basis x0 - x8^256,
    // x1 - x8^128, ..., x7 - x8^2, x8^512 - 1/2.
    std::vector<std::string> chain{"lp/noproof", q(9, "2,0,0,0,0,0,0,0,0:2;0,0,0,0,0,0,0,0,0:-1").to_bytes()};
    for (std::size_t v = 1; v < 9; ++v) {
        std::vector<std::uint64_t> sq(9, 0), lin(9, 0);
        sq[v] = 2;
        lin[v - 1] = 1;
        chain.push_back(QPoly::normalize({ZPoly::from_terms(9, {{sq, BigInt(1)}, {lin, BigInt(-1)}}).value(), BigInt(1), 0})
                            .to_bytes());
    }
    const auto rb = groebner(chain);
    ASSERT_TRUE(rb.ok()) << rb.error();
    ASSERT_EQ(rb->size(), 9u);
    EXPECT_EQ(rb->front(), "TXT1,0,0,0,0,0,0,0,0:1;0,0,0,0,0,0,0,0,256:-1");
    EXPECT_EQ(QPoly::from_bytes((*rb)[2]).value().to_text(), "0,0,1,0,0,0,0,0,0:1;0,0,0,0,0,0,0,0,64:-1");
    EXPECT_EQ(rb->back(), "TXT0,0,0,0,0,0,0,0,512:1;0,0,0,0,0,0,0,0,0:-1/2");
    const std::string f = Pp(2, 7, "1,0:1;0,1:1"), g = Pp(2, 7, "0,2:1;0,0:-1");
    {
        Env off("QN_FGLM", "0");
        EXPECT_EQ(basis({"lp", f, g}), (std::vector<std::string>{"1,0:1;0,1:1 mod 7", "0,2:1;0,0:6 mod 7"}));
    }
    // Not zero-dimensional: the direct route answers.
    EXPECT_EQ(basis({"lp", Pp(2, 7, "1,1:1;0,1:1")}), std::vector<std::string>{"1,1:1;0,1:1 mod 7"});
}

// Zero-dimensional ideals whose quotient ring is too large for the change of order in
// memory (x^140 - 1, y^140 - x has 19600 standard monomials): the basis comes from the
// direct computation in the lexicographic order, equal to Singular's (groebner_lex.txt; its
// large basis is the interreduction benchmark's, checked there).
TEST(CallGroebner, LexBeyondTheChangeOfOrder) {
    std::size_t cases = 0;
    for (const auto& c : groebner_fixture::lex_cases(QN_SOURCE_DIR)) {
        if (!c.basis.full) continue;
        std::vector<std::string> args{c.order};
        for (const auto& g : c.system.gens)
            args.push_back((c.p ? qp(c.system.nvars, c.p, g) : q(c.system.nvars, g)).to_bytes());
        // The text form lists the terms by decreasing exponent vector, as the fixture does.
        std::vector<std::string> got;
        for (const auto& item : basis(args)) got.push_back(item.substr(0, item.find(" mod ")));
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(groebner_fixture::matches_q(c.basis, got)) << c.system.name << " p=" << c.p << " " << c.order;
        ++cases;
    }
    EXPECT_EQ(cases, 4u);
}

}  // namespace

}  // namespace call_groebner_test
