// The modular-forms functions of the JSON call: replies, key orders and messages, checked
// through web::call, with dimensions and characters compared against PARI/GP.
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "modsym/character.hpp"
#include "modsym/requests.hpp"
#include "web/call.hpp"
#include "web/json.hpp"
#include "web/modforms.hpp"
#include "web/write.hpp"
#include "qn_testing.hpp"

namespace modsym_functions_test {

namespace {

using web::Json;

// EXPECT records the failure with its text but does not return, so std::get then throws for a
// reply that is not JSON.
Json parse(const std::string& text) {
    auto r = web::json::parse(text);
    EXPECT_TRUE(std::holds_alternative<Json>(r)) << text;
    return std::get<Json>(r);
}

// A reply with the member "ms" (phase times, which vary from run to run) removed.
std::string without_ms(const std::string& reply) {
    Json j = parse(reply);
    // Errors, and results that are a list or a boolean, have no such member and pass unchanged.
    // The tests are made in this order because find("ok") may be null.
    if (j.is_object() && j.find("ok") && j.find("ok")->is_object()) {
        // The member is erased from the parsed value in place, hence the reference; a copy would
        // leave j as it was.
        auto& ok = j.as_object().find("ok")->second.as_object();
        ok.erase("ms");
    }
    // Writing the value again gives the compact, key-sorted form, so expected texts must be in
    // that form too.
    return web::json::write(j);
}

TEST(ModsymFunctions, RepliesAndMessages) {
    // The rows check one another. For level 37, "dim" is genus + cusps - 1 = 2 + 2 - 1 = 3, and
    // "modsym" is twice "cusp" plus "eisenstein", 3 for level 11. zeta_3^1 cannot be the value at
    // 2 modulo 5, since 2 has order 4 there. Modulo 7, x^2 - x - 6 has the coefficients 1, 6, 1
    // from the constant term up, and their hash is (1 * 1000003 + 6) * 1000003 + 1 =
    // 1000012000028.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        // Level invariants of X0(11) and X0(37) (PARI/GP: mfdim, msinit(N,2,1)).
        {R"({"fn":"level_data","n":11})", R"({"ok":{"cusps":2,"dim":2,"eisenstein":1,"genus":1,"psi":12}})"},
        {R"({"fn":"level_data","n":37})", R"({"ok":{"cusps":2,"dim":3,"eisenstein":1,"genus":2,"psi":38}})"},
        {R"({"fn":"level_data","n":0})", R"({"error":"the level must be a positive integer"})"},
        {R"({"fn":"level_data","n":-3})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"level_data","n":2.0})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"level_data","n":"11"})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"level_data"})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"level_data","n":18446744073709551615})",
         R"({"error":"level N = 18446744073709551615 out of range"})"},
        // dims(11, 2): S_2 = 1, E_2 = 1, 3 modular symbols, one newform (PARI/GP mfdim).
        {R"({"fn":"dims","n":11})", R"({"ok":{"conductor":1,"cusp":1,"eisenstein":1,"modsym":3,"new":1,"order":1}})"},
        {R"({"fn":"dims","n":11,"k":null,"chi":null})",
         R"({"ok":{"conductor":1,"cusp":1,"eisenstein":1,"modsym":3,"new":1,"order":1}})"},
        // A quadratic character mod 5 given with order 4 reports its exact order 2.
        {R"({"fn":"dims","n":5,"k":4,"chi":[4,[2],[2]]})",
         R"({"ok":{"conductor":5,"cusp":0,"eisenstein":2,"modsym":2,"new":0,"order":2}})"},
        {R"({"fn":"dims","n":0,"k":1})", R"({"error":"the level must be a positive integer"})"},
        {R"({"fn":"dims","n":11,"k":1})", R"({"error":"the weight must be an integer 2 <= k < 2^31"})"},
        {R"({"fn":"dims","n":11,"k":2147483648})", R"({"error":"the weight must be an integer 2 <= k < 2^31"})"},
        {R"({"fn":"dims","n":11,"k":"2"})", R"({"error":"the weight must be an integer 2 <= k < 2^31"})"},
        {R"({"fn":"dims","n":11,"chi":[2,[3],[]]})",
         R"({"error":"chi must be [order, gens, vals], gens and vals lists of the same length"})"},
        {R"({"fn":"dims","n":11,"chi":[0,[],[]]})",
         R"({"error":"chi must be [order, gens, vals], gens and vals lists of the same length"})"},
        {R"({"fn":"dims","n":11,"chi":[2,[3]]})",
         R"({"error":"chi must be [order, gens, vals], gens and vals lists of the same length"})"},
        {R"({"fn":"dims","n":11,"chi":{"order":2}})",
         R"({"error":"chi must be [order, gens, vals], gens and vals lists of the same length"})"},
        {R"({"fn":"dims","n":11,"chi":[2,[3],[-1]]})", R"({"error":"vals must be a list of nonnegative integers"})"},
        {R"({"fn":"dims","n":11,"chi":[2,5,[-1]]})", R"({"error":"gens must be a list of nonnegative integers"})"},
        {R"({"fn":"dims","n":5,"chi":[3,[2],[1]]})", R"({"error":"zeta_3^1 is not a value of a character mod 5"})"},
        {R"({"fn":"dims","n":5,"chi":[4,[2,2],[1,2]]})", R"({"error":"inconsistent values at 2"})"},
        // Levels whose character table the request may not build, checked after the weight.
        {R"({"fn":"dims","n":10000001})", R"({"error":"level N = 10000001 out of range"})"},
        {R"({"fn":"dims","n":4294967296,"k":1})", R"({"error":"the weight must be an integer 2 <= k < 2^31"})"},
        {R"({"fn":"dims","n":7,"chi":[2,[3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3],)"
         R"([0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]]})",
         R"({"error":"a character is given by at most 32 generators: 33"})"},
        // Characters.
        {R"({"fn":"characters","n":1})",
         R"({"ok":[{"chi":[1,[],[]],"conductor":1,"even":true,"gens":[],"order":1,"vals":[]}]})"},
        {R"({"fn":"characters","n":5})",
         R"({"ok":[{"chi":[1,[2],[0]],"conductor":1,"even":true,"gens":[2],"order":1,"vals":[0]},)"
         R"({"chi":[4,[2],[1]],"conductor":5,"even":false,"gens":[2],"order":4,"vals":[1]},)"
         R"({"chi":[2,[2],[1]],"conductor":5,"even":true,"gens":[2],"order":2,"vals":[1]}]})"},
        {R"({"fn":"characters","n":10000001})", R"({"error":"characters: the modulus must be at most 10^7"})"},
        {R"({"fn":"characters","n":0})", R"({"error":"the level must be a positive integer"})"},
        // Hecke polynomials modulo p: x^2 - x - 6 = (x - 3)(x + 2) on level 11, p = 2^26 - 5.
        {R"({"fn":"hecke_charpoly","n":11,"q":2})",
         R"({"ok":{"charpoly":[67108853,67108858,1],"dim":2,"eisenstein_root":true,"gens":3,)"
         R"("hash":239875495584181673,"symbols":12}})"},
        {R"({"fn":"hecke_charpoly","n":11,"q":2,"p":7})",
         R"({"ok":{"charpoly":[1,6,1],"dim":2,"eisenstein_root":true,"gens":3,"hash":1000012000028,"symbols":12}})"},
        {R"({"fn":"hecke_charpoly","n":11,"q":2,"p":4})", R"({"error":"p = 4 must be an odd prime below 2^31"})"},
        {R"({"fn":"hecke_charpoly","n":11,"q":11})",
         R"({"error":"q = 11 must be a prime below 2^30 not dividing N = 11"})"},
        {R"({"fn":"hecke_charpoly","n":11})", R"({"error":"missing integer argument 'q'"})"},
        {R"({"fn":"hecke_charpoly","n":4294967296,"q":3})", R"({"error":"level N = 4294967296 out of range"})"},
        {R"({"fn":"commute","n":37,"q":2,"r":3})", R"({"ok":true})"},
        {R"({"fn":"commute","n":37,"q":2,"r":3,"p":"7"})", R"({"ok":true})"},
        {R"({"fn":"commute","p":"x","q":2})", R"({"error":"missing integer argument 'n'"})"},
        {R"({"fn":"commute","n":37,"q":2})", R"({"error":"missing integer argument 'r'"})"},
        {R"({"fn":"commute","n":37,"q":2,"r":37})", R"({"error":"q = 37 must be a prime below 2^30 not dividing N = 37"})"},
        {R"({"fn":"commute","n":37,"q":2,"r":3,"p":9})", R"({"error":"p = 9 must be an odd prime below 2^31"})"},
    };
    // Texts are compared after removing the times; the other members must match exactly, including
    // their order.
    for (const auto& c : cases) EXPECT_EQ(without_ms(web::call(c.request)), c.reply) << c.request;
}

TEST(ModsymFunctions, HeckePrimeFallsBackSilently) {
    // An absent, negative or textual "p" all mean 2^26 - 5.
    const std::string want = without_ms(web::call(R"({"fn":"hecke_charpoly","n":23,"q":3})"));
    // The textual "7" and the float 7.0 matter most here: converting either to 7 would give other
    // coefficients, as the row for p = 7 above shows.
    for (const char* p : {"-5", "\"7\"", "null", "7.0"})
        EXPECT_EQ(without_ms(web::call(std::string(R"({"fn":"hecke_charpoly","n":23,"q":3,"p":)") + p + "}")), want)
            << p;
}

TEST(ModsymFunctions, HeckeReplyCarriesItsHashAndTimes) {
    // A larger level than in the table, so that the hash runs over many coefficients.
    const Json reply = parse(web::call(R"({"fn":"hecke_charpoly","n":389,"q":2})"));
    const Json& ok = *reply.find("ok");
    std::vector<std::uint64_t> coeffs;
    for (const auto& c : ok.find("charpoly")->as_array()) coeffs.push_back(c.as_unsigned());
    // A characteristic polynomial of degree "dim" has one coefficient more. ASSERT is needed here
    // because back() on an empty vector is undefined.
    ASSERT_EQ(coeffs.size(), ok.find("dim")->as_unsigned() + 1);
    // Coefficients run from the constant term up, so the last one is the leading 1.
    EXPECT_EQ(coeffs.back(), 1u);
    // The fingerprint rule, evaluated here independently in 128-bit arithmetic.
    unsigned __int128 h = 0;
    // Horner's rule in the base 1000003 modulo 2^61 - 1, from the constant term on. The
    // intermediate product can reach about 81 bits, which is why h has 128.
    for (auto c : coeffs) h = (h * 1000003 + c) % ((static_cast<unsigned __int128>(1) << 61) - 1);
    EXPECT_EQ(ok.find("hash")->as_unsigned(), static_cast<std::uint64_t>(h));
    const auto& ms = ok.find("ms")->as_array();
    ASSERT_EQ(ms.size(), 3u);
    // The times vary, so just their number, kind and sign are fixed. They must be floats even when
    // a phase takes no measurable time.
    for (const auto& t : ms) EXPECT_TRUE(t.is_float() && t.as_float() >= 0.0);
}

// One Galois orbit of characters from the PARI/GP fixture.
struct Orbit {
    // The order is the exact order of the character, since the tests compare it with the one in
    // the reply, which is reduced.
    std::uint64_t n, order, conductor;
    bool even;
    // Parallel lists: the character sends gens[i] to zeta^vals[i], with zeta a primitive root of
    // unity of the given order.
    std::vector<std::uint64_t> gens, vals;
    // The first index is k - 2.
    std::uint64_t dims[3][3];   // (cusp, eisenstein, new) for k = 2, 3, 4
};

// Reads one orbit per line, as tokens separated by blanks: level, order, conductor, parity and a
// count r, then r generators, r values, a separator and nine dimensions, three for each weight.
std::vector<Orbit> pari_orbits() {
    std::vector<Orbit> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/web/tests/data/modforms_dims.txt")) {
        std::istringstream s(line);
        Orbit o;
        std::size_t r;
        int even;
        s >> o.n >> o.order >> o.conductor >> even >> r;
        o.even = even == 1;
        // The loops below fill elements that already exist, so both lists need their length first.
        // With r = 0 they stay empty and nothing is read for them.
        o.gens.resize(r);
        o.vals.resize(r);
        for (auto& g : o.gens) s >> g;
        for (auto& v : o.vals) s >> v;
        std::string colon;
        // The separator has to be consumed as text. Reading it as a number would put the stream
        // into its failed state and leave the dimensions unread.
        s >> colon;
        for (auto& k : o.dims)
            for (auto& x : k) s >> x;
        out.push_back(o);
    }
    return out;
}

// Formats without blanks, so that the result can be pasted into a request as a JSON list; an empty
// vector gives "[]".
std::string list(const std::vector<std::uint64_t>& xs) {
    std::string s = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? "," : "") + std::to_string(xs[i]);
    return s + "]";
}

TEST(ModsymFunctions, DimsMatchPari) {
    const auto orbits = pari_orbits();
    // Without this check an empty or shortened fixture would let the loop below pass while testing
    // little or nothing.
    ASSERT_GT(orbits.size(), 600u);
    for (const auto& o : orbits) {
        // PARI's generators of (Z/NZ)* differ from ours; the reader takes any generators.
        const std::string chi = "[" + std::to_string(o.order) + "," + list(o.gens) + "," + list(o.vals) + "]";
        // All three weights are asked for each orbit, including those whose parity differs from
        // that of the character.
        for (int k = 2; k <= 4; ++k) {
            const auto& d = o.dims[k - 2];
            const std::string request = R"({"fn":"dims","n":)" + std::to_string(o.n) + R"(,"k":)" + std::to_string(k) +
                                        R"(,"chi":)" + chi + "}";
            // The expected reply is put together in key order. "modsym" is not in the fixture but
            // derived: each cusp form counts twice and each Eisenstein series once, so cusp 1 and
            // eisenstein 1 give 3.
            const std::string want = R"({"ok":{"conductor":)" + std::to_string(o.conductor) +
                                     R"(,"cusp":)" + std::to_string(d[0]) + R"(,"eisenstein":)" + std::to_string(d[1]) +
                                     R"(,"modsym":)" + std::to_string(2 * d[0] + d[1]) + R"(,"new":)" +
                                     std::to_string(d[2]) + R"(,"order":)" + std::to_string(o.order) + "}}";
            EXPECT_EQ(web::call(request), want) << request;
        }
    }
}

TEST(ModsymFunctions, CharactersMatchPariOrbits) {
    // Per level, the multiset of (order, conductor, parity) over the Galois orbits.
    std::map<std::uint64_t, std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>>> want;
    // The fixture has to hold every orbit of each level it mentions, because the comparison below
    // is for equality and not for inclusion.
    for (const auto& o : pari_orbits()) want[o.n].emplace_back(o.order, o.conductor, o.even);
    for (auto& [n, rows] : want) {
        // One request per level, however many orbits it has.
        const Json reply = parse(web::call(R"({"fn":"characters","n":)" + std::to_string(n) + "}"));
        std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> got;
        for (const auto& c : reply.find("ok")->as_array())
            got.emplace_back(c.find("order")->as_unsigned(), c.find("conductor")->as_unsigned(),
                             c.find("even")->as_bool());
        // The two sides may list the orbits differently, so both are sorted. Repeated triples
        // stay, so a missing or doubled orbit changes the length and is noticed.
        std::sort(rows.begin(), rows.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, rows) << "N=" << n;
    }
}

TEST(ModsymFunctions, CharacterRowsAgreeWithTheirTables) {
    // Order, conductor and parity are read off the exponent vectors; the character built
    // from each row's (order, gens, vals) must show the same ones, and its first row is the
    // trivial character.
    for (std::uint64_t n = 1; n <= 400; ++n) {
        // Called directly and not through web::call, which gives the generators and values as
        // integers that can be handed on without parsing.
        auto rows = modsym::requests::characters(n);
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ((*rows)[0].order, 1u);
        // Two independent routes are compared: the invariants stated in the row and those of the
        // character rebuilt from its generators. The level and the values in each message identify
        // a failing row.
        for (const auto& r : *rows) {
            auto chi = modsym::Character::from_generators(n, r.order, r.gens, r.vals);
            ASSERT_TRUE(chi.ok()) << "N=" << n;
            EXPECT_EQ(chi->order, r.order) << "N=" << n << " vals " << list(r.vals);
            EXPECT_EQ(chi->conductor(), r.conductor) << "N=" << n << " vals " << list(r.vals);
            EXPECT_EQ(chi->is_even(), r.even) << "N=" << n << " vals " << list(r.vals);
            // The table is indexed by the residue itself. Its entries are exponents of a root of
            // unity of order chi->order, so they can equal the row's values just because the
            // orders agree, as checked above.
            for (std::size_t j = 0; j < r.gens.size(); ++j) EXPECT_EQ(chi->exponents[r.gens[j]], r.vals[j]);
        }
    }
}

TEST(ModsymFunctions, EachCharacterGoesBackAsChi) {
    // The levels range from the trivial group of units modulo 1 to products of several cyclic
    // groups: modulo 8 the units need two generators, and 1001 = 7 * 11 * 13 needs three.
    for (std::uint64_t n : {1, 8, 63, 120, 1001}) {
        const Json reply = parse(web::call(R"({"fn":"characters","n":)" + std::to_string(n) + "}"));
        for (const auto& c : reply.find("ok")->as_array()) {
            // "chi" is sent back exactly as it was received. The weight 3 does not suit even
            // characters, but the order and conductor must be reported for them as well.
            const Json d = parse(web::call(R"({"fn":"dims","n":)" + std::to_string(n) + R"(,"k":3,"chi":)" +
                                           web::json::write(*c.find("chi")) + "}"));
            EXPECT_EQ(*d.find("ok")->find("order"), *c.find("order"));
            EXPECT_EQ(*d.find("ok")->find("conductor"), *c.find("conductor"));
        }
    }
}

TEST(ModsymFunctions, LargestModulusOfCharacters) {
    // 10^7 = 2^7 5^7: (Z/NZ)* = C2 x C32 x C62500 has 308 cyclic subgroups, one orbit of
    // characters each; the generators are the lifts of -1 and 5 mod 2^7 and of the least
    // primitive root 2 mod 5^7 (PARI/GP: charorder over znstar(10^7,1), chinese).
    const Json reply = parse(web::call(R"({"fn":"characters","n":10000000})"));
    const auto& rows = reply.find("ok")->as_array();
    // The largest modulus that is accepted; 10000001 is refused in the table of messages above.
    EXPECT_EQ(rows.size(), 308u);
    // Each generator is 1 modulo the other prime power. 4218751 is -1 modulo 128 and 1 modulo
    // 78125, 1562501 is 5 and 1, and 7109377 is 1 and 2.
    EXPECT_EQ(web::json::write(*rows[0].find("gens")), "[4218751,1562501,7109377]");
}

}  // namespace

namespace {

// The "ok" object of a reply, which must succeed.
Json ok_of(const std::string& request) {
    const Json reply = parse(web::call(request));
    // The whole reply is printed, so a failure shows the error message that came instead.
    EXPECT_TRUE(reply.find("ok")) << request << " -> " << web::json::write(reply);
    // EXPECT does not stop the test, so a missing "ok" must not be dereferenced; the caller then
    // gets a default value.
    return reply.find("ok") ? *reply.find("ok") : Json();
}

TEST(ExactFunctions, ExactPolynomials) {
    // Characteristic polynomials of T_2 on the weight-2 sign +1 symbols (PARI/GP:
    // charpoly(mshecke(msinit(N,2,1),2))), with the invariants of X0(N).
    const struct {
        // Coefficients are decimal strings from the constant term up, since exact ones may exceed
        // 64 bits. In each row 3 = 1 + 2 is a root, the Eisenstein eigenvalue: x^2 - x - 6 = (x -
        // 3)(x + 2) for 11, (x - 3)(x^2 + x - 1) for 23 and x(x - 3)(x + 2) for 37.
        std::uint64_t n;
        const char* charpoly;
        std::uint64_t genus, cusps;
    } cases[] = {
        {11, R"(["-6","-1","1"])", 1, 2},
        {23, R"(["3","-4","-2","1"])", 2, 2},
        {37, R"(["0","-6","-1","1"])", 2, 2},
    };
    for (const auto& c : cases) {
        const std::string request = R"({"fn":"charpoly_exact","n":)" + std::to_string(c.n) + R"(,"q":2})";
        const std::string reply = web::call(request);
        // The members in key order.
        EXPECT_EQ(reply.rfind(R"({"ok":{"bound_bits":)", 0), 0u) << reply;
        const Json ok = ok_of(request);
        std::string keys;
        for (const auto& [k, v] : ok.as_object()) keys += k + " ";
        // A full list of keys makes an added or removed member fail here; each key is followed by
        // one blank, the last one included.
        EXPECT_EQ(keys, "bound_bits charpoly checks cusps dim eisenstein genus n primes_used q status ");
        EXPECT_EQ(web::json::write(*ok.find("charpoly")), c.charpoly) << c.n;
        EXPECT_EQ(ok.find("genus")->as_unsigned(), c.genus);
        EXPECT_EQ(ok.find("cusps")->as_unsigned(), c.cusps);
        EXPECT_EQ(ok.find("eisenstein")->as_unsigned(), 1u);
        // With two cusps there is one Eisenstein series, and on the sign +1 space each cusp form
        // counts once, so genus 2 gives dimension 3.
        EXPECT_EQ(ok.find("dim")->as_unsigned(), c.genus + 1);
        EXPECT_EQ(ok.find("n")->as_unsigned(), c.n);
        EXPECT_EQ(ok.find("q")->as_unsigned(), 2u);
        EXPECT_EQ(*ok.find("status"), Json("proven"));
        // Just a lower bound, so that the number of primes may change without changing the result.
        EXPECT_GE(ok.find("primes_used")->as_unsigned(), 1u);
        EXPECT_TRUE(ok.find("bound_bits")->is_float());
        EXPECT_TRUE(ok.find("checks")->is_array());
        // The second name of the same function.
        EXPECT_EQ(web::call(R"({"fn":"weight2","n":)" + std::to_string(c.n) + R"(,"q":2})"), reply);
    }
}

TEST(ExactFunctions, Messages) {
    // Several rows fix the order of the checks. For batch_exact a level 0 is reported before the
    // missing "q", and with valid levels the "q" is asked for. A composite "q" is an error of each
    // level, listed inside "ok", while a malformed list fails the request as a whole. A textual
    // "bound" is refused, in contrast to the textual "p" of hecke_charpoly, which is ignored.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"fn":"charpoly_exact","n":0,"q":2})", R"({"error":"the level must be a positive integer"})"},
        {R"({"fn":"charpoly_exact","n":11})", R"({"error":"missing integer argument 'q'"})"},
        {R"({"fn":"weight2","n":22,"q":2})", R"({"error":"q = 2 must be a prime below 2^30 not dividing N = 22"})"},
        {R"({"fn":"charpoly_exact","n":2147483649,"q":2})", R"({"error":"level N = 2147483649 out of range"})"},
        {R"({"fn":"batch_exact","q":2})", R"({"error":"missing levels"})"},
        {R"({"fn":"batch_exact","levels":[11,0]})", R"({"error":"the level must be a positive integer"})"},
        {R"({"fn":"batch_exact","levels":[11,-1],"q":2})", R"({"error":"levels must be a list of nonnegative integers"})"},
        {R"({"fn":"batch_exact","levels":"11","q":2})", R"({"error":"levels must be a list of nonnegative integers"})"},
        {R"({"fn":"batch_exact","levels":[],"q":2})", R"({"ok":[]})"},
        {R"({"fn":"batch_exact","levels":[11]})", R"({"error":"missing integer argument 'q'"})"},
        {R"({"fn":"batch_exact","levels":[11,37],"q":4})",
         R"({"ok":[{"error":"q = 4 must be a prime below 2^30 not dividing N = 11","n":11},)"
         R"({"error":"q = 4 must be a prime below 2^30 not dividing N = 37","n":37}]})"},
        {R"({"fn":"estimate","n":0,"q":2})", R"({"error":"the level must be a positive integer"})"},
        {R"({"fn":"estimate","n":22,"q":2})", R"({"error":"q = 2 must be a prime below 2^30 not dividing N = 22"})"},
        {R"({"fn":"estimate","n":4294967296,"q":3})", R"({"error":"level N = 4294967296 out of range"})"},
        {R"({"fn":"estimate_newforms","n":11,"bound":16777217})",
         R"j({"error":"'bound' = 16777217 is too large (at most 16777216)"})j"},
        {R"({"fn":"estimate_newforms","n":11,"bound":"5"})", R"({"error":"'bound' must be a nonnegative integer"})"},
        {R"({"fn":"estimate_newforms","n":11,"k":1})", R"({"error":"the weight must be an integer 2 <= k < 2^31"})"},
        {R"({"fn":"estimate_newforms","n":10000001})", R"({"error":"level N = 10000001 out of range"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

TEST(ExactFunctions, BatchKeepsTheInputOrder) {
    // The levels are unsorted, one is repeated and one, 2^31 + 1, is out of range, so sorting,
    // merging or stopping at the first failure would each show.
    const Json ok = ok_of(R"({"fn":"batch_exact","levels":[37,11,2147483649,37],"q":2})");
    const auto& items = ok.as_array();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(web::json::write(*items[0].find("charpoly")), R"(["0","-6","-1","1"])");
    EXPECT_EQ(web::json::write(*items[1].find("charpoly")), R"(["-6","-1","1"])");
    // A failed level carries its "n", so that it can be told apart without counting positions, and
    // the level after it is still computed.
    EXPECT_EQ(web::json::write(items[2]), R"({"error":"level N = 2147483649 out of range","n":2147483649})");
    EXPECT_EQ(items[3], items[0]);
    // An item must equal the reply to the single request, with no member added by the batch.
    EXPECT_EQ(items[1], ok_of(R"({"fn":"charpoly_exact","n":11,"q":2})"));
}

TEST(ExactFunctions, Estimates) {
    // Level 11: Psi = 12 symbols, genus 1, a space of dimension 2.
    const Json e = ok_of(R"({"fn":"estimate","n":11,"q":2})");
    std::string keys;
    for (const auto& [k, v] : e.as_object()) keys += k + " ";
    EXPECT_EQ(keys, "bytes_exact bytes_modp dim genus primes primes_max seconds_exact seconds_modp symbols ");
    EXPECT_EQ(e.find("symbols")->as_unsigned(), 12u);
    EXPECT_EQ(e.find("dim")->as_unsigned(), 2u);
    EXPECT_EQ(e.find("genus")->as_unsigned(), 1u);
    // The expected number of primes may not exceed the stated maximum. Times and sizes below are
    // estimates, so just their kind is fixed.
    EXPECT_LE(e.find("primes")->as_unsigned(), e.find("primes_max")->as_unsigned());
    for (const char* k : {"bytes_exact", "bytes_modp", "seconds_exact", "seconds_modp"}) EXPECT_TRUE(e.find(k)->is_float());

    // Weight 2, level 11: one newform; the divisors 1 and 11; the default bound 100, and 0
    // is a bound like any other here.
    const Json f = ok_of(R"({"fn":"estimate_newforms","n":11})");
    // The string is used again and still holds the keys of the first reply.
    keys.clear();
    for (const auto& [k, v] : f.as_object()) keys += k + " ";
    EXPECT_EQ(keys,
              "bound bytes dim_new dim_top k levels n primes seconds seconds_high seconds_low symbols term_names "
              "terms trace_primes ");
    EXPECT_EQ(f.find("dim_new")->as_unsigned(), 1u);
    // The count of divisors of the level: 1 and 11.
    EXPECT_EQ(f.find("levels")->as_unsigned(), 2u);
    EXPECT_EQ(f.find("bound")->as_unsigned(), 100u);
    EXPECT_EQ(f.find("k")->as_unsigned(), 2u);
    // The first part needs the delimiter j because "(k-1)" is followed by a quote, which would end
    // a plain raw string; the second part has no such pair.
    EXPECT_EQ(web::json::write(*f.find("term_names")),
              R"j(["1","heilbronn","pt*heilbronn*(k-1)","pt*symbols","pt*D^3","P*symbols","P*sum D_M^3",)j"
              R"("d^2*bits","pt*B*d^2","L*P*symbols","L*P*sum D_M^3"])");
    // One number for each of the eleven names above, so the two lists must be changed together.
    EXPECT_EQ(f.find("terms")->as_array().size(), 11u);
    // A zero must not be taken for an absent bound, which would give 100.
    EXPECT_EQ(ok_of(R"({"fn":"estimate_newforms","n":11,"bound":0})").find("bound")->as_unsigned(), 0u);
}

}  // namespace

namespace {

// Iterating the object gives its keys in sorted order, each followed by one blank; expected
// strings therefore end in a blank.
std::string keys_of(const Json& o) {
    std::string keys;
    for (const auto& [k, v] : o.as_object()) keys += k + " ";
    return keys;
}

TEST(GeneralFunctions, CyclotomicAndModularPolynomials) {
    // T_2 on M_2(11) with sign 0: x^3 + x^2 - 8x - 12 (PARI/GP: charpoly(mshecke(msinit(11,2),2))).
    const Json e = ok_of(R"({"fn":"charpoly","n":11,"q":2})");
    EXPECT_EQ(keys_of(e), "checks coeffs dim m primes_used status ");
    // Each coefficient is a list of digits on the powers of zeta_m; with m = 1 there is a single
    // digit. The polynomial is (x - 3)(x + 2)^2: without a choice of sign the cusp form's
    // eigenvalue -2 occurs twice, which makes the dimension 3 instead of 2.
    EXPECT_EQ(web::json::write(*e.find("coeffs")), R"([["-12"],["-8"],["1"],["1"]])");
    EXPECT_EQ(e.find("dim")->as_unsigned(), 3u);
    EXPECT_EQ(e.find("m")->as_unsigned(), 1u);
    EXPECT_EQ(*e.find("status"), Json("proven"));
    EXPECT_GE(e.find("primes_used")->as_unsigned(), 1u);
    const std::uint64_t ell31 = 2147483647;   // 2^31 - 1, the prime of the orders 1 and 2
    // Negative coefficients appear as residues: -12 becomes 2147483635 and -8 becomes 2147483639.
    // The root of unity of order 1 is 1.
    EXPECT_EQ(web::call(R"({"fn":"charpoly_mod","n":11,"q":2})"),
              R"({"ok":{"charpoly":[)" + std::to_string(ell31 - 12) + "," + std::to_string(ell31 - 8) +
                  R"(,1,1],"dim":3,"ell":2147483647,"zeta":1}})");
}

TEST(GeneralFunctions, ModularReductionOfTheExactPolynomial) {
    // With zeta_m sent to the reply's zeta, the exact polynomial over Z[zeta_m] reduces to
    // the one computed modulo ell; ell = 1 mod m and zeta has exact order m.
    const char* cases[] = {
        R"("n":13,"k":2,"q":2,"chi":[6,[2],[1]])",
        R"("n":7,"k":3,"q":2,"chi":[2,[3],[1]],"sign":1)",
        R"("n":16,"k":2,"q":3,"chi":[4,[15,5],[0,1]],"sign":-1)",
        R"("n":15,"k":2,"q":2,"chi":[4,[11,7],[2,1]])",
    };
    for (const char* c : cases) {
        // Both functions get the same arguments, so their results describe the same operator on
        // the same space.
        const Json exact = ok_of(std::string(R"({"fn":"charpoly",)") + c + "}");
        const Json mod = ok_of(std::string(R"({"fn":"charpoly_mod",)") + c + "}");
        const std::uint64_t m = exact.find("m")->as_unsigned();
        const std::uint64_t ell = mod.find("ell")->as_unsigned(), zeta = mod.find("zeta")->as_unsigned();
        // The field of ell elements contains roots of unity of exact order m just when m divides
        // ell - 1.
        ASSERT_EQ((ell - 1) % m, 0u) << c;
        // The factors are below ell, but the product goes through 128 bits so that the test does
        // not depend on the size of ell.
        auto mul = [ell](std::uint64_t a, std::uint64_t b) {
            return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % ell);
        };
        std::uint64_t z = 1;
        for (std::uint64_t i = 1; i <= m; ++i) {
            z = mul(z, zeta);
            // z runs through zeta^1 to zeta^m and must be 1 at the last step and nowhere earlier;
            // a root of smaller order would meet 1 too soon.
            EXPECT_EQ(z == 1, i == m) << c << " zeta^" << i;
        }
        const auto& coeffs = exact.find("coeffs")->as_array();
        const auto& want = mod.find("charpoly")->as_array();
        // The loop below indexes both lists with j, so unequal lengths have to end the test here.
        ASSERT_EQ(coeffs.size(), want.size()) << c;
        EXPECT_EQ(exact.find("dim")->as_unsigned(), mod.find("dim")->as_unsigned());
        for (std::size_t j = 0; j < coeffs.size(); ++j) {
            // v sums up digit * zeta^i modulo ell, with power holding zeta^i. For the digits 2 and
            // -1 it becomes 2 - zeta.
            std::uint64_t v = 0, power = 1;
            for (const auto& digit : coeffs[j].as_array()) {
                // stoll throws for a digit beyond 64 bits, so cases added to this table need
                // coefficients that fit.
                const std::int64_t d = std::stoll(digit.as_string());
                // The % of a negative number is not positive in C++, so the size is reduced first
                // and then subtracted: -12 gives ell - 12. The outer % turns the result ell, which
                // arises for a multiple of ell, into 0.
                const std::uint64_t r = d >= 0 ? static_cast<std::uint64_t>(d) % ell
                                               : (ell - static_cast<std::uint64_t>(-d) % ell) % ell;
                v = (v + mul(r, power)) % ell;
                power = mul(power, zeta);
            }
            EXPECT_EQ(v, want[j].as_unsigned()) << c << " x^" << j;
        }
    }
}

TEST(GeneralFunctions, Messages) {
    // Requests with two faults fix the order of the checks: the weight comes before the composite
    // "q", a missing "q" before the bad sign, and the sign before the bad "chi". A null sign is
    // refused, while a null "chi" counts as absent in dims above. The message for a composite "q"
    // has no clause about dividing the level, unlike that of charpoly_exact.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"fn":"charpoly","n":11,"k":1,"q":4})", R"({"error":"the weight must be an integer 2 <= k < 2^31"})"},
        {R"({"fn":"charpoly","n":11,"sign":5})", R"({"error":"missing integer argument 'q'"})"},
        {R"({"fn":"charpoly","n":11,"q":2,"sign":2,"chi":[0,[],[]]})", R"({"error":"sign must be -1, 0 or 1"})"},
        {R"({"fn":"charpoly_mod","n":11,"q":2,"sign":null})", R"({"error":"sign must be -1, 0 or 1"})"},
        {R"({"fn":"charpoly","n":11,"q":2,"chi":[0,[],[]]})",
         R"({"error":"chi must be [order, gens, vals], gens and vals lists of the same length"})"},
        {R"({"fn":"charpoly","n":11,"q":4})", R"({"error":"q = 4 must be a prime below 2^30"})"},
        {R"({"fn":"charpoly_mod","n":11,"q":4})", R"({"error":"q = 4 must be a prime below 2^30"})"},
        {R"({"fn":"charpoly_mod","n":10000001,"q":2})", R"({"error":"level N = 10000001 out of range"})"},
        {R"({"fn":"charpoly","n":0,"q":2})", R"({"error":"the level must be a positive integer"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

}  // namespace

namespace {

TEST(ExactFunctions, ExactRecordWriter) {
    // The record is filled by hand to reach states that the computed replies above do not show: an
    // infinite bound and the status "inconsistent".
    modsym::exact::Exact e;
    e.n = 11, e.q = 2, e.genus = 1, e.cusps = 2, e.eisenstein = 1, e.dim = 2;
    e.charpoly = {BigInt(-6), BigInt(-1), BigInt(1)};
    // The record keeps the primes themselves, but the reply gives just their number, 2.
    e.primes_used = {2147483647, 2147483629};
    // An infinite bound has no JSON notation and must come out as null, not as a broken number.
    e.bound_bits = std::numeric_limits<double>::infinity();
    e.status = modsym::exact::INCONSISTENT;
    e.checks = {"a", "b"};
    EXPECT_EQ(web::json::write(web::exact_json(e)),
              R"({"bound_bits":null,"charpoly":["-6","-1","1"],"checks":["a","b"],"cusps":2,"dim":2,)"
              R"("eisenstein":1,"genus":1,"n":11,"primes_used":2,"q":2,"status":"inconsistent"})");
    // A finite whole bound is written with ".0", so that a reader sees a float as in every other
    // finite case.
    e.bound_bits = 6.0;
    EXPECT_EQ(web::json::write(*web::exact_json(e).find("bound_bits")), "6.0");
}

}  // namespace

}  // namespace modsym_functions_test
