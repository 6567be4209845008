#include "mpoly/fglm.hpp"

#include <gtest/gtest.h>

#include <map>
#include <fstream>
#include <set>
#include <sstream>

#include "groebner_fixture.hpp"
#include "mpoly/call.hpp"
#include "mpoly/f4.hpp"
#include "mpoly_testing.hpp"

namespace {

using namespace mpoly_testing;
using mpoly::fglm::LexPolys;
using mpoly::order::Order;

constexpr std::uint64_t P31 = 2147483647;   // 2^31 - 1

// The polynomials as "e1,...,en:c;..." lines, terms in the order given.
std::vector<std::string> lines(const LexPolys& polys) {
    std::vector<std::string> out;
    for (const auto& poly : polys) {
        std::string s;
        for (std::size_t t = 0; t < poly.size(); ++t) {
            if (t) s += ";";
            for (std::size_t v = 0; v < poly[t].exps.size(); ++v) s += (v ? "," : "") + std::to_string(poly[t].exps[v]);
            s += ":" + poly[t].coeff.to_string();
        }
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> fglm_lines(const std::vector<std::string>& gens, std::size_t nvars, Order o, std::uint64_t p,
                                    bool proof = true) {
    std::vector<QPoly> g;
    for (const auto& t : gens) g.push_back(p ? qp(nvars, p, t) : q(nvars, t));
    const auto r = mpoly::fglm::groebner_fglm(g, o, p, proof);
    if (!r) return {"error: " + r.error()};
    if (!*r) return {"absent"};
    return lines(**r);
}

TEST(Fglm, Keys) {
    const std::vector<std::uint32_t> e{1, 2};
    const std::uint64_t top = ~std::uint64_t{0};
    EXPECT_EQ(mpoly::fglm::key(Order::DegRevLex, e), (mpoly::fglm::Key{3, top - 2, top - 1}));
    EXPECT_EQ(mpoly::fglm::key(Order::DegLex, e), (mpoly::fglm::Key{3, 1, 2}));
    EXPECT_EQ(mpoly::fglm::key(Order::InvLex, e), (mpoly::fglm::Key{2, 1}));
    EXPECT_EQ(mpoly::fglm::key(Order::Lex, e), (mpoly::fglm::Key{1, 2}));
}

// Small conversions worked by hand, modulo 7 and over the rationals.
TEST(Fglm, SmallCases) {
    const struct {
        std::vector<std::string> gens;
        std::size_t nvars;
        Order order;
        std::uint64_t p;
        std::vector<std::string> want;
    } cases[] = {
        {{"1,0:1;0,1:1", "0,2:1;0,0:6"}, 2, Order::Lex, 7, {"1,0:1;0,1:1", "0,2:1;0,0:6"}},
        {{"1,0:1;0,1:1", "0,2:1;0,0:6"}, 2, Order::InvLex, 7, {"0,1:1;1,0:1", "2,0:1;0,0:6"}},
        {{"2,0:1", "0,2:1"}, 2, Order::Lex, 7, {"2,0:1", "0,2:1"}},
        {{"2,0:1", "0,2:1"}, 2, Order::InvLex, 7, {"0,2:1", "2,0:1"}},
        {{"1,0:1", "0,1:1"}, 2, Order::Lex, 7, {"1,0:1", "0,1:1"}},
        {{"1,0:1;0,0:1", "0,1:3"}, 2, Order::Lex, 7, {"1,0:1;0,0:1", "0,1:1"}},
        {{"1,1:1;0,0:1", "1,0:1;0,1:1"}, 2, Order::Lex, 0, {"1,0:1;0,1:1", "0,2:1;0,0:-1"}},
        {{"1,0:1;0,1:1", "0,2:2;0,0:-1"}, 2, Order::Lex, 0, {"1,0:1;0,1:1", "0,2:1;0,0:-1/2"}},
        {{"1,0:1;0,1:1", "0,2:2;0,0:-1"}, 2, Order::InvLex, 0, {"0,1:1;1,0:1", "2,0:1;0,0:-1/2"}},
        // The unit ideal; x y alone is not zero-dimensional.
        {{"1,0:1;0,0:1", "1,0:1"}, 2, Order::Lex, 7, {"0,0:1"}},
        {{"1,0:1;0,0:1", "1,0:1"}, 2, Order::Lex, 0, {"0,0:1"}},
        {{"1,1:1"}, 2, Order::Lex, 7, {"absent"}},
        {{"1,1:1"}, 2, Order::Lex, 0, {"absent"}},
        {{"2,0:1"}, 2, Order::Lex, 7, {"absent"}},
        // Primes from 2^31 on are left to the direct route; 2^31 - 1 is not.
        {{"1,0:1;0,1:1", "0,2:1;0,0:6"}, 2, Order::Lex, 2147483659, {"absent"}},
        {{"1,0:1;0,1:1", "0,2:1;0,0:6"}, 2, Order::Lex, P31, {"1,0:1;0,1:1", "0,2:1;0,0:6"}},
    };
    for (const auto& c : cases)
        for (const bool proof : {true, false})
            EXPECT_EQ(fglm_lines(c.gens, c.nvars, c.order, c.p, proof), c.want) << c.gens[0] << " p=" << c.p;
    EXPECT_EQ(fglm_lines({}, 2, Order::Lex, 7), std::vector<std::string>{"absent"});
    const std::vector<QPoly> constant{QPoly::modp(mpoly::ZPoly::constant(0, BigInt(5)), 7)};
    EXPECT_FALSE(*mpoly::fglm::groebner_fglm(constant, Order::Lex, 7, true));
}

TEST(Fglm, Errors) {
    // 32 variables leave 2 bits per field: x0^2 in the staircase step overflows.
    std::vector<QPoly> basis;
    std::vector<std::uint64_t> e(32, 0);
    e[0] = 2;
    basis.push_back(QPoly::modp(mpoly::ZPoly::from_terms(32, {{e, BigInt(1)}}).value(), 7));
    for (std::size_t v = 1; v < 32; ++v) {
        std::fill(e.begin(), e.end(), 0);
        e[v] = 1;
        basis.push_back(QPoly::modp(mpoly::ZPoly::from_terms(32, {{e, BigInt(1)}}).value(), 7));
    }
    const auto r = mpoly::fglm::fglm_from(basis, 32, Order::Lex, nmod::Modulus(7));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "exponents too large to pack");
    // A quotient beyond the memory budget is refused before any matrix is built.
    const std::uint64_t cap = mpoly::fglm::max_dimension(2);
    EXPECT_GT(cap, 10000u);
    EXPECT_EQ(fglm_lines({"300,0:1;0,0:-1", "0,300:1;0,0:-1"}, 2, Order::Lex, 7),
              std::vector<std::string>{"error: quotient ring too large for the change of order: dimension above " +
                                       std::to_string(cap)});
}

// The canonical text of groebner_fixture (terms "e1,...,en:c" by decreasing exponent
// vector, elements sorted), for polynomials with exponent vectors.
std::string canonical(const LexPolys& polys) {
    std::vector<std::string> elems;
    for (const auto& poly : polys) {
        auto terms = poly;
        std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.exps > b.exps; });
        std::vector<std::string> one = lines({terms});
        elems.push_back(one.front());
    }
    std::sort(elems.begin(), elems.end());
    std::string out;
    for (std::size_t i = 0; i < elems.size(); ++i) out += (i ? "\n" : "") + elems[i];
    return out;
}

// The lp bases of the benchmark and random systems modulo 32003 and 2^31 - 1 (Singular's
// fglm), through the DegRevLex basis and FGLM.
TEST(Fglm, AgreesWithSingularModP) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    // random-3 and random-17 hold x1^203 - 1 and x1^217 - 1, whose DegRevLex steps are heavy.
    static const std::set<std::string> heavy = {"random-3", "random-17"};
    std::size_t checked = 0;
    for (const auto& b : groebner_fixture::bases(QN_SOURCE_DIR)) {
        if (b.order != "lp" || heavy.count(b.system) || b.p >= (std::uint64_t{1} << 31)) continue;
        const auto gens = groebner_fixture::generators(systems.at(b.system), b.p);
        const auto r = mpoly::fglm::groebner_fglm(gens, Order::Lex, b.p, true);
        ASSERT_TRUE(r.ok()) << b.system << ": " << r.error();
        if (!*r) continue;   // positive-dimensional: the direct route's business
        ASSERT_EQ((*r)->size(), b.count) << b.system << " " << b.p;
        const std::string c = canonical(**r);
        if (b.full) EXPECT_EQ(c, b.canonical) << b.system << " " << b.p;
        else EXPECT_EQ(groebner_fixture::fnv1a(c), b.hash) << b.system << " " << b.p;
        ++checked;
    }
    EXPECT_GT(checked, 30u);
}

// The lp bases over the rationals of groebner_q.txt (Singular's fglm from std in dp), with
// and without the proof.
TEST(Fglm, AgreesWithSingularOverQ) {
    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    std::ifstream in(groebner_fixture::data_path(QN_SOURCE_DIR, "groebner_q.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    std::size_t checked = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> want;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word, name, p, order, kind;
        std::size_t n = 0;
        head >> word >> name;
        if (word == "system") {
            groebner_fixture::System s;
            s.name = name;
            head >> s.nvars >> n;
            for (std::size_t i = 0; i < n && std::getline(in, line); ++i) s.gens.push_back(line);
            systems[name] = s;
            continue;
        }
        head >> p >> order >> n >> kind;
        std::vector<std::string> elems;
        for (std::size_t i = 0; i < n && std::getline(in, line); ++i) elems.push_back(line);
        if (order != "lp") continue;
        const auto& sys = systems.at(name);
        std::vector<QPoly> gens;
        for (const auto& g : sys.gens) gens.push_back(q(sys.nvars, g));
        std::string expected;
        for (std::size_t i = 0; i < elems.size(); ++i) expected += (i ? "\n" : "") + elems[i];
        for (const bool proof : {true, false}) {
            const auto r = mpoly::fglm::groebner_fglm(gens, Order::Lex, 0, proof);
            ASSERT_TRUE(r.ok()) << name << ": " << r.error();
            if (!*r) {
                // Positive-dimensional: FGLM does not apply.
                EXPECT_TRUE(mpoly::fglm::groebner_fglm(gens, Order::Lex, 32003, true).value() == std::nullopt) << name;
                continue;
            }
            EXPECT_EQ(canonical(**r), expected) << name << " proof " << proof;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30u);
}

}  // namespace
