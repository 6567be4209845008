// The JSON functions over integers, lattices, complex roots and prime ideals, through the whole
// call: the examples worked out by hand or with PARI/GP (factor, isprime, ispseudoprime,
// mathnf, matsnf, qflll, polroots, idealprimedec), the readers' and engines' messages and
// their order.
#include <gtest/gtest.h>

#include <string>

#include "bigint/bigint.hpp"
#include "web/call.hpp"

namespace nf_functions_test {

namespace {

// One request with the complete text it must produce. The reply is an owning string because many
// expected texts are built at run time by error().
struct Case {
    std::string request;
    std::string reply;
};

// Wraps a message in the error envelope without JSON escaping, so a message holding a double quote
// or a backslash would have to be passed already escaped.
std::string error(std::string_view message) { return "{\"error\":\"" + std::string(message) + "\"}"; }

// Taking a span lets each test pass a local array of its own length. EXPECT_EQ carries on after a
// mismatch, and the streamed request tells which row failed, since all rows share this one line.
void expect_replies(std::span<const Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

// Factoring ignores the sign and gives [prime, exponent] pairs, so -12 yields 2^2 and 3, both
// units yield an empty list, and 0 is an error. Values too large for a JSON number are passed as
// strings. 4293001441 = 65521^2 checks a repeated factor, and the primes 2^64 - 59 and 2^64 + 13
// lie on either side of the 64-bit boundary. For is_prime, negatives and 1 are plain false, not
// errors.
TEST(NfFunctions, Integers) {
    const Case cases[] = {
        {R"({"fn":"factor_integer","n":-12})", R"({"ok":[["2",2],["3",1]]})"},
        {R"({"fn":"factor_integer","n":1})", R"({"ok":[]})"},
        {R"({"fn":"factor_integer","n":"-1"})", R"({"ok":[]})"},
        {R"({"fn":"factor_integer","n":0})", error("factor of 0")},
        {R"({"fn":"factor_integer","n":"340282366920938463463374607431768211457"})",
         R"({"ok":[["59649589127497217",1],["5704689200685129054721",1]]})"},
        {R"({"fn":"factor_integer","n":"4293001441"})", R"({"ok":[["65521",2]]})"},
        {R"({"fn":"factor_integer"})", error("missing integer argument")},
        {R"({"fn":"is_prime","n":"18446744073709551557"})", R"({"ok":true})"},
        {R"({"fn":"is_prime","n":"18446744073709551629"})", R"({"ok":true})"},
        {R"({"fn":"is_prime","n":"1506334550815795554361"})", R"({"ok":false})"},
        {R"({"fn":"is_prime","n":"618970019642690137449562111"})", R"({"ok":true})"},
        {R"({"fn":"is_prime","n":-7})", R"({"ok":false})"},
        {R"({"fn":"is_prime","n":1})", R"({"ok":false})"},
        {R"({"fn":"is_prime","n":2})", R"({"ok":true})"},
    };
    expect_replies(cases);
    // Beyond 2^18 bits "factor_integer" refuses before any work; "is_prime" answers every n
    // (2^262145 and 3 10^80000 + 3 are settled by trial division).
    const std::string huge = "1" + std::string(80000, '0');
    // 10^80000 has only the prime factors 2 and 5, yet it is refused: the size alone decides, as
    // 265755 bits exceed 2^18 = 262144.
    EXPECT_EQ(web::call(R"({"fn":"factor_integer","n":")" + huge + "\"}"),
              error("n must have at most 262144 bits, not 265755"));
    // The number is odd with digit sum 6, so 3 divides it while 2 does not; the power of two below
    // covers the even case.
    const std::string huge_odd = "3" + std::string(79999, '0') + "3";
    EXPECT_EQ(web::call(R"({"fn":"is_prime","n":")" + (BigInt(1) << 262145).to_string() + "\"}"), R"({"ok":false})");
    EXPECT_EQ(web::call(R"({"fn":"is_prime","n":")" + huge_odd + "\"}"), R"({"ok":false})");
}

// Matrices come as nested arrays or as text with ';' between rows, and the rows generate the
// lattice. The Hermite form makes pivots positive, drops zero rows and reduces the entries above a
// pivot: in "2,5;0,3" the 5 becomes 5 - 3 = 2. Elementary divisors keep their zeros, one entry for
// each of min(rows, columns), so the 2 x 3 zero matrix gives two. lll also keeps zero rows and
// puts them first. In its 3 x 4 case the first output row is r1 + r2 - 9 r3, whose last entry is
// 1345 + 35 - 1386 = -6.
TEST(NfFunctions, Lattices) {
    const Case cases[] = {
        {R"({"fn":"hermite_form","m":[[0,-3,6]]})", R"({"ok":[["0","3","-6"]]})"},
        {R"({"fn":"hermite_form","m":"2,5;0,3"})", R"({"ok":[["2","2"],["0","3"]]})"},
        {R"({"fn":"hermite_form","m":[[1,2],[2,4]]})", R"({"ok":[["1","2"]]})"},
        {R"({"fn":"hermite_form","m":[]})", R"({"ok":[]})"},
        {R"({"fn":"elementary_divisors","m":[[2,0],[0,3]]})", R"({"ok":["1","6"]})"},
        {R"({"fn":"elementary_divisors","m":[[4,6]]})", R"({"ok":["2"]})"},
        {R"({"fn":"elementary_divisors","m":[[0,2],[0,0]]})", R"({"ok":["2","0"]})"},
        {R"({"fn":"elementary_divisors","m":[[0,0,0],[0,0,0]]})", R"({"ok":["0","0"]})"},
        {R"({"fn":"lll","m":[[1,1],[1,2]]})", R"({"ok":[["-1","0"],["0","1"]]})"},
        {R"({"fn":"lll","m":[[1,0,0,1345],[0,1,0,35],[0,0,1,154]]})",
         R"({"ok":[["1","1","-9","-6"],["0","9","-2","7"],["1","-3","-8","8"]]})"},
        {R"({"fn":"lll","m":[[2,3],[2,3]]})", R"({"ok":[["0","0"],["2","3"]]})"},
        {R"({"fn":"lll","m":[]})", R"({"ok":[]})"},
        {R"({"fn":"lll","m":[[1,2],[3]]})", error("matrix rows of different lengths")},
        {R"({"fn":"hermite_form","m":[[1],[3,4]]})", error("matrix rows of different lengths")},
        {R"({"fn":"elementary_divisors","m":"1,2;3"})", error("matrix rows of different lengths")},
    };
    expect_replies(cases);
}

// Coefficients run from the constant term up, so [-2,0,0,1] is x^3 - 2. Each root is [real,
// imaginary, multiplicity], with 15 significant digits unless "digits" says otherwise, and a real
// root has the imaginary part "0". Trailing zero coefficients are ignored: "-1,1,0,0" is x - 1. A
// nonzero constant has no roots, while the zero polynomial is an error.
TEST(NfFunctions, ComplexRoots) {
    const Case cases[] = {
        {R"({"fn":"complex_roots","f":[-2,0,0,1]})",
         R"({"ok":[["1.25992104989487","0",1],["-0.629960524947437","-1.09112363597172",1],["-0.629960524947437","1.09112363597172",1]]})"},
        {R"({"fn":"complex_roots","f":[1,2,1]})", R"({"ok":[["-1.00000000000000","0",2]]})"},
        {R"({"fn":"complex_roots","f":"-1,1,0,0","digits":3})", R"({"ok":[["1.00","0",1]]})"},
        {R"({"fn":"complex_roots","f":[5]})", R"({"ok":[]})"},
        {R"({"fn":"complex_roots","f":[0,0]})", error("the roots of the zero polynomial")},
        // "digits" is read (and refused) before "f".
        {R"({"fn":"complex_roots","digits":100001})", error("'digits' = 100001 is too large (at most 100000)")},
        {R"({"fn":"complex_roots","digits":5})", error("missing integer list")},
    };
    expect_replies(cases);
}

// For x^2 + 1 the sum of e times f over the entries must be the degree 2: 5 splits into two
// primes, 3 stays inert with f = 2, and 2 ramifies with e = 2. "pi" also lists its lowest
// coefficient first, so ["2","1"] is 2 + x, of norm 4 + 1 = 5. Here a trailing zero is not dropped
// as in complex_roots: [1,1,0] fails the monic test.
TEST(NfFunctions, PrimesAbove) {
    const Case cases[] = {
        {R"({"fn":"primes_above","f":[1,0,1],"p":5})",
         R"({"ok":[{"e":1,"f":1,"p":5,"pi":["2","1"],"pi_den":"1"},{"e":1,"f":1,"p":5,"pi":["-2","1"],"pi_den":"1"}]})"},
        {R"({"fn":"primes_above","f":[1,0,1],"p":3})", R"({"ok":[{"e":1,"f":2,"p":3,"pi":["3"],"pi_den":"1"}]})"},
        {R"({"fn":"primes_above","f":[1,0,1],"p":2})", R"({"ok":[{"e":2,"f":1,"p":2,"pi":["1","1"],"pi_den":"1"}]})"},
        {R"({"fn":"primes_above","f":[1,0,1],"p":1})", error("1 is not prime")},
        {R"({"fn":"primes_above","f":[1,0,1],"p":4294967311})",
         error("primes above p >= 2^32 are not supported (p = 4294967311)")},
        {R"({"fn":"primes_above","f":[0,0,1],"p":2})", error("the defining polynomial must be irreducible")},
        {R"({"fn":"primes_above","f":[1,1,0],"p":2})",
         error("the defining polynomial must be monic with integer coefficients, of degree >= 1")},
        {R"({"fn":"primes_above","f":[1,0,1]})", error("missing integer argument 'p'")},
    };
    expect_replies(cases);
    // x^2 - 5 at 2: one prime of degree 2. x^3 - x^2 - 2x - 8 at 2: three of degree 1.
    EXPECT_EQ(web::call(R"({"fn":"primes_above","f":[-5,0,1],"p":2})"),
              R"({"ok":[{"e":1,"f":2,"p":2,"pi":["2"],"pi_den":"1"}]})");
    // Modulo 2 there are only two monic linear polynomials, x and x + 1, so three primes of degree
    // 1 cannot be read off a factorisation of the defining polynomial modulo 2. A split into
    // degrees 1 and 2 would also add up to 3, hence the search for "f":2.
    const std::string three = web::call(R"({"fn":"primes_above","f":[-8,-2,-1,1],"p":2})");
    EXPECT_EQ(three.find("\"f\":2"), std::string::npos) << three;
    // A discriminant with a prime factor above 2^64: every entry names it.
    EXPECT_NE(web::call(R"({"fn":"primes_above","f":["-1237940039285380274899124191",0,1],"p":3})")
                  .find(R"x("assumes":["1237940039285380274899124191 is prime (Baillie-PSW)"])x"),
              std::string::npos);
}

// Basis rows are coefficient vectors over the common "den": for x^2 - 5 the rows [1,1] and [0,2]
// over 2 are (1 + x)/2 and x, which generate 1 as well. The values must agree with each other:
// disc times index^2 is the polynomial's discriminant, 5 * 4 = 20, and r1 + 2 r2 is the degree.
TEST(NfFunctions, NfData) {
    // x^2 - 5: disc 5, index 2, basis 1, (1 + x)/2; Q(i): w = 4 proven by the residue fields.
    const Case cases[] = {
        {R"({"fn":"nf_data","f":[-5,0,1]})",
         R"({"ok":{"assumes":[],"basis":[["1","1"],["0","2"]],"degree":2,"den":"2","disc":"5","index":"2","r1":2,"r2":0,"w":2,"w_proven":true}})"},
        {R"({"fn":"nf_data","f":[1,0,1]})",
         R"({"ok":{"assumes":[],"basis":[["1","0"],["0","1"]],"degree":2,"den":"1","disc":"-4","index":"1","r1":0,"r2":1,"w":4,"w_proven":true}})"},
        {R"({"fn":"nf_data","f":[-5,1]})",
         R"({"ok":{"assumes":[],"basis":[["1"]],"degree":1,"den":"1","disc":"1","index":"1","r1":1,"r2":0,"w":2,"w_proven":true}})"},
        {R"({"fn":"nf_data","f":[-1,0,1]})", error("the defining polynomial must be irreducible")},
        {R"({"fn":"nf_data"})", error("missing integer list")},
    };
    expect_replies(cases);
    // Passing Baillie-PSW is not a primality proof, so the reply has to carry the assumption along
    // with the field data.
    EXPECT_NE(web::call(R"({"fn":"nf_data","f":["-1237940039285380274899124191",0,1]})")
                  .find(R"x("assumes":["1237940039285380274899124191 is prime (Baillie-PSW)"])x"),
              std::string::npos);
}

// "cyc" lists the cyclic factors of the class group and their product is "h", so an empty list
// goes with h = 1. bnf accepts degree 1, with regulator "1", but bnf_relations does not; [1,2],
// which is 2x + 1, gets the monic message rather than the degree one. Entries of "extra" must be
// integers or decimal strings that fit 64 bits: 7.0, "+" and 2^64 all share one message, whereas 9
// is read correctly and then fails as not prime.
TEST(NfFunctions, Bnf) {
    const Case cases[] = {
        {R"({"fn":"bnf","f":[0,1]})",
         R"({"ok":{"assumes":["GRH"],"certified":true,"cyc":[],"degree":1,"disc":"1","h":"1","r1":1,"r2":0,"regulator":"1","w":2,"w_proven":true}})"},
        // Q(sqrt(-23)): h = 3 (PARI bnfinit), certified against the lower bound for log h.
        {R"({"fn":"bnf","f":[23,0,1]})",
         R"({"ok":{"assumes":["GRH"],"certified":true,"cyc":["3"],"degree":2,"disc":"-23","h":"3","r1":0,"r2":1,"regulator":"1","w":2,"w_proven":true}})"},
        {R"({"fn":"bnf","f":[-1,0,1]})", error("the defining polynomial must be irreducible")},
        {R"({"fn":"bnf_relations","f":[0,1]})", error("the degree must be at least 2")},
        {R"({"fn":"bnf_relations","f":[1,2]})",
         error("the defining polynomial must be monic with integer coefficients, of degree >= 1")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":[-7]})", error("extra must be a list of primes")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":[7.0]})", error("extra must be a list of primes")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":[""]})", error("extra must be a list of primes")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":["+"]})", error("extra must be a list of primes")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":"7"})", error("extra must be a list of primes")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":["18446744073709551616"]})", error("extra must be a list of primes")},
        {R"({"fn":"bnf_relations","f":[1,0,1],"extra":[9]})", error("9 is not prime")},
        // "extra" is read before "f".
        {R"({"fn":"bnf_relations","extra":[-1]})", error("extra must be a list of primes")},
    };
    expect_replies(cases);
    // x^2 - 10: h = 2, regulator 1.8184464592320668... (PARI), certified.
    const std::string r = web::call(R"({"fn":"bnf","f":[-10,0,1]})");
    // These searches pin separate fragments, so the rest of the reply may change without failing
    // them.
    EXPECT_NE(r.find(R"("assumes":["GRH"],"certified":true)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("cyc":["2"])"), std::string::npos) << r;
    // The closing quote in the pattern fixes the length as well, at 18 significant digits. The
    // value is log(3 + sqrt(10)), from the fundamental unit 3 + x.
    EXPECT_NE(r.find(R"("regulator":"1.81844645923206682)"), std::string::npos) << r;
    // "extra": null, absent and [7, "+11"] are all accepted; 101 joins the factor base.
    EXPECT_EQ(web::call(R"({"fn":"bnf_relations","f":[1,0,1],"extra":null})"), web::call(R"({"fn":"bnf_relations","f":[1,0,1]})"));
    EXPECT_NE(web::call(R"({"fn":"bnf_relations","f":[1,0,1],"extra":[7,"+11"]})").find("\"ok\""), std::string::npos);
    // 101 is 1 modulo 4, so it splits in Q(i) into two primes of degree 1.
    EXPECT_NE(web::call(R"({"fn":"bnf_relations","f":[1,0,1],"extra":[101]})").find("[101,1,1]"), std::string::npos);
}

}  // namespace

}  // namespace nf_functions_test
