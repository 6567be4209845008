#include "mpoly/fglm.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../src/fglm_plan.hpp"
#include "groebner_fixture.hpp"
#include "mpoly/call.hpp"
#include "mpoly/f4.hpp"
#include "mpoly_testing.hpp"

namespace fglm_test {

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
    // A quotient beyond the memory budget is left to the direct computation before any
    // matrix is built.
    EXPECT_GT(mpoly::fglm::max_dimension(2), 10000u);
    EXPECT_LT(mpoly::fglm::max_dimension(2), 300u * 300u);
    for (const std::uint64_t p : {7, 0})
        EXPECT_EQ(fglm_lines({"300,0:1;0,0:-1", "0,300:1;0,0:-1"}, 2, Order::Lex, p), std::vector<std::string>{"absent"});
}

// Over the rationals the primes share one plan and follow the walk of an earlier prime. With
// the DegRevLex basis {y^2 - c x, x^2, x y} (x the first variable) modulo 101, y^2 joins the
// lex staircase when c != 0, giving {x - y^2/c, y^3}, and is a leading monomial when c = 0,
// giving {x^2, x y, y^2}: a walk that follows the trace of c = 5 keeps it for c = 7 and
// starts afresh for c = 0, with the results of walks of their own.
TEST(Fglm, WalkFollowsAnotherPrimesTrace) {
    namespace detail = mpoly::fglm::detail;
    constexpr std::uint32_t W = 4;
    auto mono = [](std::uint64_t ex, std::uint64_t ey) { return (ex << W) | ey; };
    auto lists = [&](std::uint64_t c) {
        return std::vector<mpoly::f4::Terms>{{{mono(0, 2), 1}, {mono(1, 0), (101 - c) % 101}},
                                             {{mono(2, 0), 1}},
                                             {{mono(1, 1), 1}}};
    };
    using B = mpoly::fglm::LexBasisModP;
    const B five{{{{1, 0}, 1}, {{0, 2}, 20}}, {{{0, 3}, 1}}};   // -1/5 = 20 mod 101
    const B seven{{{{1, 0}, 1}, {{0, 2}, 72}}, {{{0, 3}, 1}}};  // -1/7 = 72 mod 101
    const B zero{{{{2, 0}, 1}}, {{{1, 1}, 1}}, {{{0, 2}, 1}}};
    auto made = detail::make_plan(2, W, lists(5), Order::Lex);
    ASSERT_TRUE(std::holds_alternative<detail::Plan>(made));
    const auto& plan = std::get<detail::Plan>(made);
    EXPECT_EQ(plan.D, 3u);
    const nmod::Modulus m(101);
    detail::Trace tr, rec;
    EXPECT_EQ(detail::run_plan(plan, lists(5), m, 1, nullptr, &tr), five);
    EXPECT_FALSE(tr.steps.empty());
    EXPECT_EQ(detail::run_plan(plan, lists(7), m, 1, &tr, &rec), seven);
    EXPECT_TRUE(rec.steps.empty());   // followed the trace
    EXPECT_EQ(detail::run_plan(plan, lists(0), m, 1, &tr, &rec), zero);
    EXPECT_FALSE(rec.steps.empty());   // walked afresh
    EXPECT_EQ(detail::run_plan(plan, lists(0), m, 2), zero);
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
    std::size_t checked = 0;
    for (const auto& b : groebner_fixture::q_bases(QN_SOURCE_DIR, systems)) {
        if (b.order != "lp" || b.system == "cyclic-6") continue;
        const auto& sys = systems.at(b.system);
        std::vector<QPoly> gens;
        for (const auto& g : sys.gens) gens.push_back(q(sys.nvars, g));
        for (const bool proof : {true, false}) {
            // The proof of katsura-6 (coefficients of some 15000 bits) belongs to the benchmarks.
            if (proof && b.system == "katsura-6") continue;
            const auto r = mpoly::fglm::groebner_fglm(gens, Order::Lex, 0, proof);
            ASSERT_TRUE(r.ok()) << b.system << ": " << r.error();
            if (!*r) {
                // Positive-dimensional: FGLM does not apply.
                EXPECT_EQ(mpoly::fglm::groebner_fglm(gens, Order::Lex, 32003, true).value(), std::nullopt) << b.system;
                continue;
            }
            std::vector<std::string> got;
            for (const auto& poly : **r) got.push_back(canonical({poly}));
            std::sort(got.begin(), got.end());
            EXPECT_TRUE(groebner_fixture::matches_q(b, got)) << b.system << " proof " << proof;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30u);
}

// A polynomial as lex terms, by decreasing key.
std::vector<mpoly::fglm::TermQ> lex_terms(const QPoly& f, Order o) {
    std::vector<mpoly::fglm::TermQ> t;
    for (std::size_t i = 0; i < f.num.len(); ++i) {
        std::vector<std::uint32_t> e;
        for (std::size_t v = 0; v < f.nvars(); ++v) e.push_back(static_cast<std::uint32_t>(f.num.exponent(i, v)));
        t.push_back({e, Rational(f.num.coeffs.value(i), f.den)});
    }
    std::sort(t.begin(), t.end(),
              [&](const auto& a, const auto& b) { return mpoly::fglm::key(o, a.exps) > mpoly::fglm::key(o, b.exps); });
    return t;
}

// Singular's lex bases prove true, by the dimension of the quotient (Singular's vdim), by the
// packed route and by normal forms in the quotient of Singular's DegRevLex basis; with 1
// added to an element, an element dropped, or a wrong dimension they fail.
TEST(Fglm, CheckOfLexBases) {
    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto bases = groebner_fixture::q_bases(QN_SOURCE_DIR, systems);
    const struct { const char* name; std::uint64_t dim; } cases[] = {{"katsura-4", 16}, {"cyclic-5", 70}, {"eco-5", 8}};
    for (const auto& c : cases) {
        const auto& sys = systems.at(c.name);
        std::vector<QPoly> gens;
        for (const auto& g : sys.gens) gens.push_back(q(sys.nvars, g));
        const auto b = std::find_if(bases.begin(), bases.end(),
                                    [&](const auto& x) { return x.system == c.name && x.order == "lp"; });
        ASSERT_NE(b, bases.end());
        ASSERT_TRUE(b->full);
        LexPolys cand;
        for (const auto& e : b->elems) cand.push_back(lex_terms(q(sys.nvars, e), Order::Lex));
        std::sort(cand.begin(), cand.end(), [](const auto& x, const auto& y) {
            return mpoly::fglm::key(Order::Lex, x.front().exps) > mpoly::fglm::key(Order::Lex, y.front().exps);
        });
        const auto d = std::find_if(bases.begin(), bases.end(),
                                    [&](const auto& x) { return x.system == c.name && x.order == "dp"; });
        ASSERT_NE(d, bases.end());
        std::vector<QPoly> drl;
        for (const auto& e : d->elems) drl.push_back(q(sys.nvars, e));
        EXPECT_TRUE(mpoly::fglm::check_in_quotient(drl, cand, Order::Lex, c.dim)) << c.name;
        EXPECT_FALSE(mpoly::fglm::check_in_quotient(drl, cand, Order::Lex, c.dim + 1)) << c.name;
        const std::vector<QPoly> drl_fewer(drl.begin() + 1, drl.end());
        EXPECT_FALSE(mpoly::fglm::check_in_quotient(drl_fewer, cand, Order::Lex, c.dim)) << c.name;
        EXPECT_TRUE(mpoly::fglm::check_q(gens, cand, Order::Lex, c.dim).value()) << c.name;
        EXPECT_TRUE(mpoly::fglm::check_q(gens, cand, Order::Lex).value()) << c.name;
        EXPECT_FALSE(mpoly::fglm::check_q(gens, cand, Order::Lex, c.dim + 1).value()) << c.name;
        auto plus_one = cand;
        auto& last = plus_one.back();
        if (std::all_of(last.back().exps.begin(), last.back().exps.end(), [](std::uint32_t x) { return x == 0; }))
            last.back().coeff = last.back().coeff + Rational(1);
        else
            last.push_back({std::vector<std::uint32_t>(sys.nvars, 0), Rational(1)});
        EXPECT_FALSE(mpoly::fglm::check_q(gens, plus_one, Order::Lex, c.dim).value()) << c.name;
        EXPECT_FALSE(mpoly::fglm::check_in_quotient(drl, plus_one, Order::Lex, c.dim)) << c.name;
        EXPECT_FALSE(mpoly::fglm::check_q(gens, plus_one, Order::Lex).value()) << c.name;
        const LexPolys fewer(cand.begin() + 1, cand.end());
        EXPECT_FALSE(mpoly::fglm::check_q(gens, fewer, Order::Lex, c.dim).value()) << c.name;
        EXPECT_FALSE(mpoly::fglm::check_in_quotient(drl, fewer, Order::Lex, c.dim)) << c.name;
        EXPECT_FALSE(mpoly::fglm::check_q(gens, fewer, Order::Lex).value()) << c.name;
    }
}

}  // namespace

}  // namespace fglm_test
