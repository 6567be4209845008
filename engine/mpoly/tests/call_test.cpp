/*
 * Drives mpoly::call_framed through its byte protocol and compares replies with hand-worked
 * values. frame builds a request, call_framed answers it, and items splits the reply into strings,
 * folding a failure into a single "er:" item. Most tests go through run, for results, or err, for
 * messages; the framing tests pass raw bytes instead. Polynomial arguments are serialized by P and
 * Pp, and txt turns a returned item back into text, so expected values can be written as
 * "exponents:coefficient" terms.
 */
#include "mpoly/call.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mpoly_testing.hpp"

namespace call_test {

namespace {

using namespace mpoly_testing;

// Least significant byte first. The cast keeps the low eight bits of each shift, so bits of v
// above 32 are dropped.
std::string u32(std::uint64_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// Layout: op length, op bytes, argument count, then a length and the bytes of each argument.
// Lengths are explicit, so arguments may hold zero bytes, as serialized polynomials can.
std::string frame(const std::string& op, const std::vector<std::string>& args) {
    std::string s = u32(op.size()) + op + u32(args.size());
    for (const auto& a : args) s += u32(a.size()) + a;
    return s;
}

// The items of an "ok" reply, or the message of an "er" reply prefixed with "er:".
std::vector<std::string> items(const std::string& reply) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (reply.rfind("er", 0) == 0) return {"er:" + reply.substr(2)};
    EXPECT_EQ(reply.substr(0, 2), "ok");
    std::vector<std::string> out;
    auto rd = [&](std::size_t pos) {
        std::uint32_t v = 0;
        // The step through unsigned char matters: where char is signed, a byte of 0x80 or more
        // would sign-extend and set the higher bits of v.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(reply[pos + i])) << (8 * i);
        return v;
    };
    const std::uint32_t m = rd(2);
    // Items start at byte 6, after the two status letters and the four-byte count.
    std::size_t pos = 6;
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::uint32_t len = rd(pos);
        out.push_back(reply.substr(pos + 4, len));
        pos += 4 + len;
    }
    // The items must use up the reply exactly; bytes left over after the last one fail here.
    EXPECT_EQ(pos, reply.size());
    return out;
}

std::vector<std::string> run(const std::string& op, const std::vector<std::string>& args) {
    return items(mpoly::call_framed(frame(op, args)));
}

// A reply that is not an error becomes "no error", so a call that unexpectedly succeeds shows up
// as a plain string mismatch.
std::string err(const std::string& op, const std::vector<std::string>& args) {
    const auto r = run(op, args);
    return r.size() == 1 && r[0].rfind("er:", 0) == 0 ? r[0].substr(3) : "no error";
}

// A polynomial item read back and printed in the text form (with its modulus, if any).
std::string txt(const std::string& item) {
    const auto q = QPoly::from_bytes(item);
    if (!q) return "not a polynomial: " + q.error();
    return q->to_text() + (q->modulus ? " mod " + std::to_string(q->modulus) : "");
}

std::string P(std::size_t n, const std::string& t) { return q(n, t).to_bytes(); }
std::string Pp(std::size_t n, std::uint64_t p, const std::string& t) { return qp(n, p, t).to_bytes(); }

TEST(Framing, TruncatedAndMalformedRequests) {
    for (std::size_t n = 0; n <= 3; ++n) EXPECT_EQ(mpoly::call_framed(std::string(n, 'x')), "ertruncated polynomial");
    EXPECT_EQ(mpoly::call_framed(u32(10) + "abc"), "ertruncated polynomial");
    // These two bytes are not valid UTF-8. The request also ends without an argument count, so the
    // op is checked before the count is read.
    EXPECT_EQ(mpoly::call_framed(u32(2) + "\xff\xfe"), "erbad op");
    EXPECT_EQ(mpoly::call_framed(u32(3) + "neg"), "ertruncated polynomial");
    EXPECT_EQ(mpoly::call_framed(u32(3) + "neg" + u32(5) + u32(1) + "a" + u32(1) + "b"), "ertruncated polynomial");
    // The eight zero bytes read as two empty arguments, after which the data runs out. A huge
    // count must end as a truncation, not as an attempt to hold four billion arguments.
    EXPECT_EQ(mpoly::call_framed(u32(3) + "neg" + u32(0xffffffff) + std::string(8, '\0')), "ertruncated polynomial");
    EXPECT_EQ(mpoly::call_framed(u32(3) + "neg" + u32(1) + u32(100) + "short"), "ertruncated polynomial");
    // Extra bytes after the last argument are ignored.
    const std::string x = P(1, "1:1");
    EXPECT_EQ(mpoly::call_framed(frame("neg", {x}) + "junk"), mpoly::call_framed(frame("neg", {x})));
}

TEST(Dispatch, NamesAndMissingArguments) {
    // Op names are case-sensitive: "EQ" and "Add" fail although "eq" and "add" exist. With no
    // arguments given, the unknown name is what gets reported.
    for (const char* name : {"EQ", "Add", "divexact2", "", "Groebner", "Factor"})
        EXPECT_EQ(err(name, {}), std::string("unknown polynomial operation ") + name);
    EXPECT_EQ(err("add", {}), "add: missing argument");
    // Surplus arguments are not even parsed: "junk" is no polynomial, yet neg succeeds.
    EXPECT_EQ(txt(run("neg", {P(1, "1:1"), "junk", "more"})[0]), "1:-1");
    EXPECT_EQ(err("neg", {"XYZ"}), "not a Quorlin polynomial");
    EXPECT_EQ(err("text", {"MP"}), "truncated polynomial");
    EXPECT_EQ(err("new", {"2", "\xff"}), "bad text");
    EXPECT_EQ(err("add", {P(1, "1:1"), P(2, "1,0:1")}), "polynomials in different numbers of variables: 1 and 2");
}

TEST(Ops, Arithmetic) {
    EXPECT_EQ(run("eq", {P(1, "1:1"), P(1, "1:1")}), std::vector<std::string>{"1"});
    // Equal terms under different moduli compare unequal. A differing number of variables also
    // gives "0" here, where add reports an error.
    EXPECT_EQ(run("eq", {P(1, "1:1"), Pp(1, 7, "1:1")}), std::vector<std::string>{"0"});
    EXPECT_EQ(run("eq", {P(1, "1:1"), P(2, "1,0:1")}), std::vector<std::string>{"0"});
    const auto n = run("new", {"2", "1,0:3;0,1:-1/2"});
    const auto nq = QPoly::from_bytes(n[0]).value();
    // The coefficients share one denominator: 3 and -1/2 are held as 6 and -1 over 2.
    EXPECT_EQ(nq.den, BigInt(2));
    EXPECT_EQ(txt(n[0]), "1,0:3;0,1:-1/2");
    EXPECT_EQ(err("new", {"", "1:1"}), "bad n");
    EXPECT_EQ(err("new", {"x", "1:1"}), "bad n");
    EXPECT_EQ(err("new", {"2", "1:1"}), "wrong number of exponents");
    EXPECT_EQ(txt(run("add", {P(1, "1:1/2"), P(1, "1:1/3")})[0]), "1:5/6");
    // 3 - 5 = -2, which is 5 modulo 7; results are given as residues from 0 to p - 1.
    EXPECT_EQ(txt(run("sub", {Pp(1, 7, "1:3"), Pp(1, 7, "1:5")})[0]), "1:5 mod 7");
    EXPECT_EQ(txt(run("mul", {P(1, "1:1;0:1"), P(1, "1:1;0:-1")})[0]), "2:1;0:-1");
    EXPECT_EQ(txt(run("neg", {Pp(1, 7, "1:3")})[0]), "1:4 mod 7");
    EXPECT_EQ(txt(run("neg", {P(1, "1:1/2")})[0]), "1:-1/2");
    EXPECT_EQ(run("len", {P(2, "")}), std::vector<std::string>{"0"});
    EXPECT_EQ(run("len", {P(2, "1,0:1;0,0:2")}), std::vector<std::string>{"2"});
    EXPECT_EQ(run("text", {P(2, "2,1:3;0,0:-1/2")}), std::vector<std::string>{"2,1:3;0,0:-1/2"});
    std::string e128;
    for (int i = 0; i < 8; ++i) e128 += (i ? ",128" : "128");
    // The product has exponent 128 + 128 = 256 in each variable, which takes 9 bits, and 8 * 9 =
    // 72 bits do not fit one 64-bit word.
    EXPECT_EQ(err("mul", {P(8, e128 + ":1"), P(8, e128 + ":1")}), "exponents too large to pack (8 variables of 9 bits)");
}

TEST(Ops, NewModP) {
    // The last value is 2^62 itself, the first one past the allowed range.
    for (const char* bad : {"0", "1", "4611686018427387904"})
        EXPECT_EQ(err("newp", {"1", bad, "1:1"}), "the modulus must be in [2, 2^62)");
    EXPECT_EQ(err("newp", {"1", "x", "1:1"}), "bad modulus");
    // 2^62 - 1 is the largest modulus accepted, and -1 becomes 2^62 - 2. Neither this modulus nor
    // the 4 below is prime, so primality is not demanded.
    EXPECT_EQ(txt(run("newp", {"1", "4611686018427387903", "1:-1"})[0]), "1:4611686018427387902 mod 4611686018427387903");
    EXPECT_EQ(txt(run("newp", {"1", "4", "1:5"})[0]), "1:1 mod 4");
    EXPECT_EQ(err("newp", {"1", "7", "1:1/2"}), "coefficients over GF(p) must be integers");
    EXPECT_EQ(txt(run("newp", {"2", "7", "1,0:-1"})[0]), "1,0:6 mod 7");
}

TEST(Ops, Pow) {
    EXPECT_EQ(txt(run("pow", {P(1, "1:1;0:1"), "+3"})[0]), "3:1;2:3;1:3;0:1");
    // The last value is 2^64, one more than an unsigned 64-bit word holds. 2^64 - 1 below does
    // parse and is refused later, with a different message.
    for (const char* bad : {"-1", " 3", "", "18446744073709551616"}) EXPECT_EQ(err("pow", {P(1, "1:1"), bad}), "bad exponent");
    // Both arguments are invalid; the message shows that the exponent is parsed before the
    // polynomial.
    EXPECT_EQ(err("pow", {"bad", "x"}), "bad exponent");
    EXPECT_EQ(err("pow", {P(1, "1:1"), "18446744073709551615"}), "exponent too large");
    EXPECT_EQ(err("pow", {P(1, "1:1")}), "pow: missing argument");
}

TEST(Ops, Scale) {
    EXPECT_EQ(txt(run("scale", {P(1, "1:1"), "3"})[0]), "1:3");
    // 6/4 is reduced to 3/2 first, so the common denominator is 2 and not 4.
    const auto r = QPoly::from_bytes(run("scale", {P(1, "1:1;0:1"), "6/4"})[0]).value();
    EXPECT_EQ(r.to_text(), "1:3/2;0:3/2");
    EXPECT_EQ(r.den, BigInt(2));
    EXPECT_EQ(err("scale", {P(1, "1:1"), "1/0"}), "division by zero");
    // 7 is zero modulo 7, so 1/7 has no value there. 1/3 does: 3 * 5 = 15 = 1, which gives the 5
    // below.
    EXPECT_EQ(err("scale", {Pp(1, 7, "1:1"), "1/7"}), "division by zero");
    EXPECT_EQ(txt(run("scale", {Pp(1, 7, "1:1"), "1/3"})[0]), "1:5 mod 7");
    for (const char* bad : {"x", "1/", "1/2/3"}) EXPECT_EQ(err("scale", {P(1, "1:1"), bad}), "bad scalar");
}

TEST(Ops, Divexact) {
    EXPECT_EQ(txt(run("divexact", {P(1, "2:1;0:-1"), P(1, "1:1;0:-1")})[0]), "1:1;0:1");
    // An inexact division is not an error: the reply is "ok" with no items, which callers must
    // tell apart from a zero quotient.
    EXPECT_TRUE(run("divexact", {P(1, "2:1;0:1"), P(1, "1:1;0:-1")}).empty());
    EXPECT_EQ(mpoly::call_framed(frame("divexact", {P(1, "2:1;0:1"), P(1, "1:1;0:-1")})), "ok" + u32(0));
    EXPECT_EQ(err("divexact", {P(1, ""), P(1, "")}), "division by zero");
}

TEST(Ops, Divrem) {
    const std::string f = P(2, "2,1:1;1,2:1;0,2:1"), g1 = P(2, "1,1:1;0,0:-1"), g2 = P(2, "0,2:1;0,0:-1");
    const auto r = run("divrem", {"lp", f, g1, g2});
    // One quotient per divisor, in the order given, then the remainder. With no divisors only the
    // remainder is left, hence the size of 1 below.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(txt(r[0]), "1,0:1;0,1:1");
    EXPECT_EQ(txt(r[1]), "0,0:1");
    EXPECT_EQ(txt(r[2]), "1,0:1;0,1:1;0,0:1");
    EXPECT_EQ(run("divrem", {"lex", f}).size(), 1u);
    EXPECT_EQ(err("divrem", {"lp", f, g1, P(2, "")}), "division by zero");
    // The order name is checked before the polynomials are read, since "bad" would fail as well.
    EXPECT_EQ(err("divrem", {"LP", "bad", "bad"}), "unsupported term order");
    EXPECT_EQ(err("divrem", {"lp", f, P(3, "1,0,0:1")}), "polynomials in different numbers of variables: 2 and 3");
}

TEST(Ops, ReducedProductsAndPowers) {
    const std::string y7 = Pp(2, 7, "0,1:1");
    // The last argument lists the defining polynomial's coefficients from the constant up, in the
    // last variable: y^2 + 1 makes y * y = -1 = 6 modulo 7.
    EXPECT_EQ(txt(run("mulred", {y7, y7, "1,0,1"})[0]), "0,0:6 mod 7");
    EXPECT_EQ(txt(run("powred", {y7, "4", "1,0,1"})[0]), "0,0:1 mod 7");
    // Here y^2 = 2, so (y/3)^2 = 2/9. The negative coefficient is accepted over the rationals,
    // while modulo 7 "1,-1" is refused below.
    EXPECT_EQ(txt(run("powred", {P(2, "0,1:1/3"), "2", "-2,0,1"})[0]), "0,0:2/9");
    EXPECT_EQ(txt(run("mulred", {P(2, "1,0:1;0,1:1"), P(2, "1,0:1;0,1:-1"), "-2,0,1"})[0]), "2,0:1;0,0:-2");
    EXPECT_EQ(err("mulred", {y7, y7, "1"}), "the defining polynomial must be monic");
    EXPECT_EQ(err("mulred", {y7, y7, "1,2"}), "the defining polynomial must be monic");
    // 8 is 1 modulo 7, but the leading coefficient has to be written as 1. The constant "1" is
    // refused too, although its only coefficient is 1.
    EXPECT_EQ(err("mulred", {y7, y7, "1,0,8"}), "the defining polynomial must be monic");
    EXPECT_EQ(err("mulred", {y7, y7, "1,0,1,"}), "bad modulus");
    EXPECT_EQ(err("mulred", {y7, y7, "1,-1"}), "bad modulus");
    EXPECT_EQ(err("mulred", {y7, y7, ""}), "bad modulus");
    // The defining polynomial is judged before the exponent: "x" is invalid too, but is reported
    // only once the polynomial is acceptable, as in the next line.
    EXPECT_EQ(err("powred", {y7, "x", "1"}), "the defining polynomial must be monic");
    EXPECT_EQ(err("powred", {y7, "-2", "1,1"}), "bad exponent");
}

}  // namespace

}  // namespace call_test
