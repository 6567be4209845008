// "groebner" of the binary polynomial call.
#include <gtest/gtest.h>

#include "mpoly/call.hpp"
#include "mpoly_testing.hpp"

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
