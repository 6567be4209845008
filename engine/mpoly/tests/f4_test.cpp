#include "mpoly/f4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <set>

#include "arith/nmod_mat.hpp"
#include "core/interrupt.hpp"
#include "../src/f4_state.hpp"
#include "groebner_fixture.hpp"
#include "mpoly/sparse.hpp"
#include "mpoly_testing.hpp"

namespace f4_test {

namespace {

using namespace mpoly_testing;
using mpoly::f4::F4;
using mpoly::f4::groebner_p_opt;
using mpoly::f4::Terms;
using mpoly::order::Order;

constexpr std::uint64_t P31 = 2147483647;   // 2^31 - 1

Order order_named(const std::string& o) {
    if (o == "dp") return Order::DegRevLex;
    if (o == "Dp") return Order::DegLex;
    return Order::Lex;
}

std::vector<QPoly> gb(const std::vector<QPoly>& gens, Order o, std::uint64_t p) {
    auto r = groebner_p_opt(gens, o, p);
    if (!r.ok()) ADD_FAILURE() << r.error();
    return r.ok() ? std::move(r).value() : std::vector<QPoly>{};
}

// Systems too large for the test suite; bench/groebner_bench --check computes their bases.
// In lp most of them have no basis that packs into one word per monomial, and the engine
// answers "exponents too large to pack" after a long computation. random-3 and random-17
// add x1^203 - 1 and x1^217 - 1 to finite sets of points: the step of that degree reaches
// millions of monomials (Singular's std takes seconds on them too).
bool heavy(const groebner_fixture::Basis& b) {
    static const std::set<std::string> any = {"cyclic-7", "katsura-8", "katsura-9", "eco-9", "eco-10", "random-3", "random-17"};
    static const std::set<std::string> lex = {"katsura-7", "eco-8"};
    return any.count(b.system) || (b.order == "lp" && lex.count(b.system));
}

// Reduced Groebner bases of the benchmark systems and of random systems, from Singular.
TEST(Groebner, AgreesWithSingular) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    std::size_t checked = 0;
    for (const auto& b : groebner_fixture::bases(QN_SOURCE_DIR)) {
        if (heavy(b)) continue;
        const auto got = groebner_p_opt(groebner_fixture::generators(systems.at(b.system), b.p), order_named(b.order), b.p);
        ASSERT_TRUE(got.ok()) << b.system << ": " << got.error();
        std::string why;
        EXPECT_TRUE(groebner_fixture::matches(b, *got, why)) << b.system << " " << b.p << " " << b.order << ": " << why;
        ++checked;
    }
    EXPECT_GT(checked, 150u);
}

// Signature F4 (graded orders, primes below 2^31) gives the same reduced bases.
TEST(Groebner, SignatureRouteGivesTheSameBases) {
    const Env sig("QN_SIGF4", "");
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    for (const auto& b : groebner_fixture::bases(QN_SOURCE_DIR)) {
        if (heavy(b) || b.order == "lp" || b.p > P31) continue;
        const auto got = groebner_p_opt(groebner_fixture::generators(systems.at(b.system), b.p), order_named(b.order), b.p);
        ASSERT_TRUE(got.ok()) << b.system << ": " << got.error();
        std::string why;
        EXPECT_TRUE(groebner_fixture::matches(b, *got, why)) << b.system << " " << b.p << " " << b.order << ": " << why;
    }
}

// The elimination strategies and the worker count change nothing in the result. katsura-8
// has matrices with more than 256 columns without a pivot, which the column blocks share
// among threads.
TEST(Groebner, IndependentOfThreadsAndStrategy) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    for (const char* name : {"katsura-7", "cyclic-6", "katsura-8"}) {
        const auto gens = groebner_fixture::generators(systems.at(name), P31);
        std::vector<QPoly> first;
        for (const char* threads : {"1", "2", "4", "8"})
            for (const char* fl : {"0", "1", "auto"}) {
                const Env t("QUORLIN_THREADS", threads), f("QN_F4_FL", fl);
                const auto got = gb(gens, Order::DegRevLex, P31);
                if (first.empty()) first = got;
                ASSERT_EQ(got.size(), first.size()) << name << " threads " << threads << " fl " << fl;
                for (std::size_t i = 0; i < got.size(); ++i)
                    EXPECT_TRUE(got[i].equals(first[i])) << name << " threads " << threads << " fl " << fl << " element " << i;
            }
    }
}

TEST(Groebner, SmallCases) {
    const struct {
        std::size_t nvars;
        std::uint64_t p;
        Order order;
        std::vector<std::string> gens;
        std::vector<std::string> basis;   // in the engine's order: decreasing leading monomial
    } cases[] = {
        // No generators, or only zero ones (also after reduction modulo p): the zero ideal.
        {2, 7, Order::DegRevLex, {}, {}},
        {2, 7, Order::Lex, {"", "1,0:7;0,1:14"}, {}},
        // The unit ideal.
        {2, 7, Order::DegRevLex, {"1,1:1", "0,0:3"}, {"0,0:1"}},
        {3, 101, Order::Lex, {"1,0,0:1;0,0,0:-1", "1,0,0:1;0,0,0:-2"}, {"0,0,0:1"}},
        // One generator: its monic multiple.
        {2, 7, Order::DegLex, {"2,0:3;0,1:1"}, {"2,0:1;0,1:5"}},
        // GF(7), lex: {x + y, y^2 - 1}.
        {2, 7, Order::Lex, {"1,0:1;0,1:1", "0,2:1;0,0:-1"}, {"1,0:1;0,1:1", "0,2:1;0,0:6"}},
        // The lexicographic basis of a chain x1 = x2^6, x2 = x3^6, x3 = x4^6 has x4^216,
        // which overflows the first width (8 bits, the homogenising variable included).
        {4, 32003, Order::Lex, {"1,0,0,0:1;0,6,0,0:-1", "0,1,0,0:1;0,0,6,0:-1", "0,0,1,0:1;0,0,0,6:-1"},
         {"1,0,0,0:1;0,0,0,216:32002", "0,1,0,0:1;0,0,0,36:32002", "0,0,1,0:1;0,0,0,6:32002"}},
        // InvLex: x4 > x3 > x2 > x1, so the chain reads the other way round.
        {4, 32003, Order::InvLex, {"1,0,0,0:1;0,6,0,0:-1", "0,1,0,0:1;0,0,6,0:-1", "0,0,1,0:1;0,0,0,6:-1"},
         {"0,0,0,6:1;0,0,1,0:32002", "0,0,6,0:1;0,1,0,0:32002", "0,6,0,0:1;1,0,0,0:32002"}},
    };
    for (const auto& c : cases) {
        std::vector<QPoly> gens;
        for (const auto& g : c.gens) gens.push_back(qp(c.nvars, c.p, g));
        const auto got = gb(gens, c.order, c.p);
        ASSERT_EQ(got.size(), c.basis.size()) << c.gens.size() << " generators mod " << c.p;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i].num.equals(qp(c.nvars, c.p, c.basis[i]).num)) << got[i].to_text() << " vs " << c.basis[i];
            EXPECT_EQ(got[i].modulus, c.p);
            EXPECT_EQ(got[i].nvars(), c.nvars);
        }
    }
}

TEST(Groebner, PackingWidths) {
    // x^12 y = x y^12 = 1 gives y^143 = 1 and x = y^131: the lexicographic basis needs
    // exponents above 127, so its first width (8 bits) overflows and the next one succeeds.
    // Lex results are packed at min(64 / nvars, 32) bits, graded ones at the width that
    // succeeded.
    const std::vector<QPoly> gens = {qp(2, 32003, "12,1:1;0,0:-1"), qp(2, 32003, "1,12:1;0,0:-1")};
    EXPECT_EQ(mpoly::f4::bits_range(gens, Order::DegRevLex), std::make_pair(8u, 32u));
    EXPECT_EQ(mpoly::f4::bits_range(gens, Order::Lex), std::make_pair(8u, 21u));
    EXPECT_EQ(mpoly::f4::bits_range({}, Order::DegLex), std::make_pair(8u, 64u));
    EXPECT_EQ(mpoly::f4::bits_range({}, Order::InvLex), std::make_pair(8u, 32u));
    {
        const Env dbg("QN_F4_DEBUG", "");
        testing::internal::CaptureStderr();
        const auto got = gb(gens, Order::Lex, 32003);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("f4: overflow at 8 bits\n"), std::string::npos);
        EXPECT_EQ(err.find("f4: overflow at 16 bits"), std::string::npos);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].num.bits, 32u);
        EXPECT_TRUE(got[0].num.equals(qp(2, 32003, "1,0:1;0,131:-1").num)) << got[0].to_text();
        EXPECT_TRUE(got[1].num.equals(qp(2, 32003, "0,143:1;0,0:-1").num)) << got[1].to_text();
    }
    // Degree-reverse-lexicographic: x^11 - y^11, x y^12 - 1, y^23 - x^10 (Singular), at 8 bits.
    const auto drl = gb(gens, Order::DegRevLex, 32003);
    ASSERT_EQ(drl.size(), 3u);
    EXPECT_EQ(drl[0].num.bits, 8u);
}

TEST(Groebner, Errors) {
    const std::string too_large = "exponents too large to pack";
    // x1^64 in 8 variables needs 9-bit fields with their guard bit: refused at once.
    std::vector<std::uint64_t> e(8, 0);
    e[0] = 64;
    std::vector<mpoly::Term> t;
    t.push_back({e, BigInt(1)});
    const QPoly big = QPoly::modp(ZPoly::from_terms(8, std::move(t)).value(), 7);
    EXPECT_EQ(groebner_p_opt(std::vector<QPoly>{big}, Order::DegRevLex, 7).error(), too_large);
    // In 8 variables the lexicographic route has 7-bit fields: x1 = x8^128 overflows them.
    std::vector<QPoly> chain;
    for (std::size_t i = 0; i < 7; ++i) {
        std::string a(15, '0'), b(15, '0');
        for (std::size_t k = 1; k < 15; k += 2) a[k] = b[k] = ',';
        a[2 * i] = '1';
        b[2 * i + 2] = '2';
        chain.push_back(qp(8, 7, a + ":1;" + b + ":-1"));
    }
    {
        const Env dbg("QN_F4_DEBUG", "");
        testing::internal::CaptureStderr();
        EXPECT_EQ(groebner_p_opt(chain, Order::Lex, 7).error(), too_large);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("f4: overflow at 7 bits\n"), std::string::npos);
    }
    EXPECT_EQ(groebner_p_opt(std::vector<QPoly>{qp(1, 7, "1:1")}, Order::DegRevLex, 15).error(),
              "groebner over GF(p) needs a prime modulus below 2^63: 15");
    EXPECT_EQ(groebner_p_opt(std::vector<QPoly>{qp(1, 7, "1:1"), qp(2, 7, "1,0:1")}, Order::DegRevLex, 7).error(),
              "polynomials in different numbers of variables: 1 and 2");
}

TEST(Groebner, ConstantsInNoVariables) {
    const QPoly zero = QPoly::modp(ZPoly::zero(0), 5);
    QPoly ten;   // only the numerator is read
    ten.num = ZPoly::constant(0, BigInt(10));
    EXPECT_TRUE(gb({zero}, Order::Lex, 5).empty());
    EXPECT_TRUE(gb({ten}, Order::Lex, 5).empty());   // 10 = 0 mod 5
    const auto unit = gb({zero, ten}, Order::DegRevLex, 7);
    ASSERT_EQ(unit.size(), 1u);
    EXPECT_TRUE(unit[0].num.equals(ZPoly::constant(0, BigInt(1))));
}

// ---- checks of a basis by its definition, for primes without a peer ----------------------

using FpPoly = mpoly::sparse::Poly<mpoly::sparse::Fp>;

FpPoly fp(const QPoly& q, std::uint32_t bits, Order o, std::uint64_t p) {
    QPoly w = q;
    w.num = q.num.repack(bits);
    return mpoly::sparse::to_p(w, o, p);
}

bool reduces_to_zero(const FpPoly& f, const std::vector<FpPoly>& basis, std::uint64_t p) {
    std::vector<const FpPoly*> d;
    for (const auto& b : basis) d.push_back(&b);
    const auto r = mpoly::sparse::divrem<mpoly::sparse::Fp>(f, mpoly::sparse::Fp(p), d, false);
    return r && r->remainder.is_zero();
}

// The basis is monic, reduced, contains every generator's ideal and has all its S-pairs
// reducing to zero (Buchberger's criterion).
void expect_reduced_basis(const std::vector<QPoly>& gens, const std::vector<QPoly>& got, Order o, std::uint64_t p) {
    ASSERT_FALSE(got.empty());
    const std::uint32_t bits = got[0].num.bits;
    const mpoly::sparse::Fp field(p);
    std::vector<FpPoly> b;
    for (const auto& q : got) b.push_back(fp(q, bits, o, p));
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].terms.front().coeff, 1u);
        for (std::size_t j = 0; j < b.size(); ++j)
            if (i != j)
                for (const auto& t : b[i].terms) {
                    const auto lead = mpoly::unpack(b[j].terms.front().mono, b[j].nvars, bits);
                    const auto e = mpoly::unpack(t.mono, b[i].nvars, bits);
                    bool divisible = true;
                    for (std::size_t v = 0; v < e.size(); ++v) divisible = divisible && lead[v] <= e[v];
                    EXPECT_FALSE(divisible) << "element " << i << " not reduced by " << j;
                }
    }
    for (const auto& g : gens) EXPECT_TRUE(reduces_to_zero(fp(g, bits, o, p), b, p));
    for (std::size_t i = 0; i < b.size(); ++i)
        for (std::size_t j = i + 1; j < b.size(); ++j) {
            const auto li = mpoly::unpack(b[i].terms.front().mono, b[i].nvars, bits);
            const auto lj = mpoly::unpack(b[j].terms.front().mono, b[j].nvars, bits);
            std::vector<std::uint64_t> l(li.size());
            for (std::size_t v = 0; v < l.size(); ++v) l[v] = std::max(li[v], lj[v]);
            const std::uint64_t ui = mpoly::pack(l, bits) - b[i].terms.front().mono;
            const std::uint64_t uj = mpoly::pack(l, bits) - b[j].terms.front().mono;
            std::vector<std::pair<std::uint64_t, std::uint64_t>> s;
            for (const auto& t : b[i].terms) s.emplace_back(t.mono + ui, t.coeff);
            for (const auto& t : b[j].terms) s.emplace_back(t.mono + uj, field.neg(t.coeff));
            EXPECT_TRUE(reduces_to_zero(FpPoly::from_terms(field, b[i].nvars, bits, o, std::move(s)), b, p))
                << "S-pair " << i << ", " << j;
        }
}

// Primes from 2^31 on take the dense 64-bit elimination; the leading monomials are those of
// a generic prime.
TEST(Groebner, PrimesAbove2To31) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    for (const std::uint64_t p : {std::uint64_t{2147483659}, (std::uint64_t{1} << 62) - 57})
        for (const char* name : {"cyclic-5", "katsura-4", "random-6"})
            for (const Order o : {Order::DegRevLex, Order::Lex}) {
                const auto gens = groebner_fixture::generators(systems.at(name), p);
                const auto got = gb(gens, o, p);
                expect_reduced_basis(gens, got, o, p);
                const auto generic = gb(groebner_fixture::generators(systems.at(name), P31), o, P31);
                ASSERT_EQ(got.size(), generic.size()) << name;
                for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].num.exps[0], generic[i].num.exps[0]) << name;
            }
}

TEST(Groebner, InterruptUnwinds) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto gens = groebner_fixture::generators(systems.at("katsura-6"), P31);
    struct Flag {
        Flag() { interrupt::REQUESTED.store(true); }
        ~Flag() { interrupt::REQUESTED.store(false); }
    } flag;
    for (const char* threads : {"1", "8"}) {
        const Env t("QUORLIN_THREADS", threads);
        EXPECT_THROW((void)groebner_p_opt(gens, Order::DegRevLex, P31), interrupt::Interrupted);
        EXPECT_THROW((void)groebner_p_opt(gens, Order::Lex, 2147483659), interrupt::Interrupted);
    }
}

TEST(Groebner, ShapeLine) {
    const auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const Env shape("QN_F4_SHAPE", "");
    testing::internal::CaptureStderr();
    (void)gb(groebner_fixture::generators(systems.at("cyclic-5"), P31), Order::DegRevLex, P31);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("shape: deg? cols ", 0), 0u) << err;
    testing::internal::CaptureStderr();
    (void)gb(groebner_fixture::generators(systems.at("cyclic-5"), 2147483659), Order::DegRevLex, 2147483659);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- the F4 state ----------------------------------------------------------------------

// Rows of one term, monic, in 3 variables of 8 bits: x^a y^b z^c.
Terms mono(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return {{(a << 16) | (b << 8) | c, 1}}; }

TEST(F4State, GebauerMoellerUpdate) {
    const nmod::Modulus m(7);
    {
        // Older leads x, y, z with the same lcm xyz against L = xyz: only the last forms a pair.
        F4 s(m, 3, 8, Order::DegRevLex);
        s.add(mono(1, 0, 0), 0);
        s.add(mono(0, 1, 0), 0);
        s.add(mono(0, 0, 1), 0);
        EXPECT_TRUE(s.pairs.empty());   // pairwise coprime
        s.add(mono(1, 1, 1), 0);
        ASSERT_EQ(s.pairs.size(), 1u);
        EXPECT_EQ(s.pairs[0].i, 2u);
        EXPECT_EQ(s.pairs[0].j, 3u);
        EXPECT_EQ(s.pairs[0].sugar, 3u);
        // The new lead is a multiple of the older ones, which stay active.
        EXPECT_EQ(s.active, (std::vector<char>{1, 1, 1, 1}));
    }
    {
        // An older element coprime with L forms no pair, but its lcm xyz still removes the
        // candidate of lcm xyz^2.
        F4 s(m, 3, 8, Order::DegRevLex);
        s.add(mono(0, 0, 1), 0);   // z
        s.add(mono(1, 0, 2), 0);   // xz^2: pair (0, 1)
        s.add(mono(1, 1, 0), 0);   // xy
        ASSERT_EQ(s.pairs.size(), 1u);
        EXPECT_EQ(s.pairs[0].j, 1u);
    }
    {
        // L = x removes the pair (x^2, xy) of lcm x^2y, pairs with both (they are still
        // candidates) and then deactivates them.
        F4 s(m, 3, 8, Order::DegRevLex);
        s.add(mono(2, 0, 0), 0);
        s.add(mono(1, 1, 0), 0);
        s.add(mono(1, 0, 0), 0);
        EXPECT_EQ(s.active, (std::vector<char>{0, 0, 1}));
        ASSERT_EQ(s.pairs.size(), 2u);
        EXPECT_EQ(std::make_pair(s.pairs[0].i, s.pairs[0].j), std::make_pair(std::uint64_t{0}, std::uint64_t{2}));
        EXPECT_EQ(std::make_pair(s.pairs[1].i, s.pairs[1].j), std::make_pair(std::uint64_t{1}, std::uint64_t{2}));
        // L = x^2 divides the lcm x^2y of (x^2, xy), which survives since lcm(xy, L) is that
        // lcm; the equal lead deactivates element 0, and of the new candidates only x^2
        // (lcm x^2) stays, x^2y being its multiple.
        F4 t(m, 3, 8, Order::DegRevLex);
        t.add(mono(2, 0, 0), 0);
        t.add(mono(1, 1, 0), 0);
        t.add(mono(2, 0, 0), 0);
        EXPECT_EQ(t.active, (std::vector<char>{0, 1, 1}));
        ASSERT_EQ(t.pairs.size(), 2u);
        EXPECT_EQ(std::make_pair(t.pairs[0].i, t.pairs[0].j), std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
        EXPECT_EQ(std::make_pair(t.pairs[1].i, t.pairs[1].j), std::make_pair(std::uint64_t{0}, std::uint64_t{2}));
    }
}

// The update against the criteria applied one by one, on exponent vectors: random leads in
// 4 variables (few distinct ones, so that lcms tie and leads repeat), inserted in turn.
TEST(F4State, GebauerMoellerUpdateFollowsTheCriteria) {
    using E = std::array<std::uint64_t, 4>;
    const nmod::Modulus m(7);
    // Fields of 8 bits leave half the word free; fields of 16 bits fill it.
    for (const std::uint32_t w : {8u, 16u}) {
        const std::uint64_t fm = (std::uint64_t{1} << w) - 1;
        const auto pack4 = [w](const E& e) { return (e[0] << (3 * w)) | (e[1] << (2 * w)) | (e[2] << w) | e[3]; };
        const auto unpack4 = [w, fm](std::uint64_t x) {
            return E{x >> (3 * w), (x >> (2 * w)) & fm, (x >> w) & fm, x & fm};
        };
        const auto lcm4 = [](const E& a, const E& b) {
            E c;
            for (int v = 0; v < 4; ++v) c[v] = std::max(a[v], b[v]);
            return c;
        };
        const auto divides4 = [](const E& a, const E& b) {
            for (int v = 0; v < 4; ++v)
                if (a[v] > b[v]) return false;
            return true;
        };
        const auto coprime4 = [](const E& a, const E& b) {
            for (int v = 0; v < 4; ++v)
                if (a[v] != 0 && b[v] != 0) return false;
            return true;
        };
        const auto degree4 = [](const E& a) { return a[0] + a[1] + a[2] + a[3]; };
        std::mt19937_64 rng(4747);
        for (int trial = 0; trial < 40; ++trial) {
            F4 s(m, 4, w, Order::DegRevLex);
            std::vector<E> leads;
            for (int step = 0; step < 30; ++step) {
                E L;
                for (auto& x : L) x = rng() % 3;
                const std::uint64_t deg = rng() % 4;
                // The pairs and active flags the criteria give.
                const std::size_t n = leads.size();
                std::vector<mpoly::f4::Pair> want;
                for (const auto& q : s.pairs) {
                    const E l = unpack4(q.lcm);
                    if (!(divides4(L, l) && lcm4(leads[q.i], L) != l && lcm4(leads[q.j], L) != l)) want.push_back(q);
                }
                const std::uint64_t sugar_n = std::max(deg, degree4(L));
                for (std::size_t k = 0; k < n; ++k) {
                    if (!s.active[k] || coprime4(leads[k], L)) continue;
                    const E l = lcm4(leads[k], L);
                    bool chained = false;
                    for (std::size_t j = 0; j < n && !chained; ++j) {
                        if (j == k || !s.active[j]) continue;
                        const E o = lcm4(leads[j], L);
                        chained = divides4(o, l) && (o != l || j > k);
                    }
                    if (chained) continue;
                    const std::uint64_t d = degree4(l);
                    want.push_back(
                        {k, n, pack4(l), std::max(s.sugar[k] + d - degree4(leads[k]), sugar_n + d - degree4(L))});
                }
                std::vector<char> active = s.active;
                for (std::size_t k = 0; k < n; ++k)
                    if (divides4(L, leads[k])) active[k] = 0;
                active.push_back(1);

                s.add({{pack4(L), 1}}, deg);
                leads.push_back(L);
                ASSERT_EQ(s.pairs.size(), want.size()) << trial << " " << step;
                for (std::size_t x = 0; x < want.size(); ++x) {
                    EXPECT_EQ(std::make_pair(s.pairs[x].i, s.pairs[x].j), std::make_pair(want[x].i, want[x].j));
                    EXPECT_EQ(s.pairs[x].lcm, want[x].lcm);
                    EXPECT_EQ(s.pairs[x].sugar, want[x].sugar);
                }
                EXPECT_EQ(s.active, active) << trial << " " << step;
                EXPECT_EQ(s.sugar.back(), sugar_n);
            }
        }
    }
}

TEST(F4State, SelectionAndReducer) {
    const nmod::Modulus m(7);
    {
        // xy + 3z, xz + 2y, yz + 5x: the pairs (0, 1) and (1, 2) share the lcm xyz and the
        // half y * element 1, which gives one row only; the first i-half is the pivot.
        F4 s(m, 3, 8, Order::DegRevLex);
        s.add({{(1u << 16) | (1u << 8), 1}, {1, 3}}, 0);
        s.add({{(1u << 16) | 1u, 1}, {1u << 8, 2}}, 0);
        s.add({{(1u << 8) | 1u, 1}, {1u << 16, 5}}, 0);
        ASSERT_EQ(s.pairs.size(), 2u);
        const auto sel = s.select();
        ASSERT_TRUE(sel.rows);
        EXPECT_EQ(sel.degree, 3u);
        EXPECT_TRUE(s.pairs.empty());
        EXPECT_EQ(*sel.rows, (std::vector<mpoly::f4::Multiple>{{1u << 8, 1}, {1u << 16, 2}}));
        ASSERT_EQ(sel.reducers.size(), 1u);
        EXPECT_EQ(*sel.reducers.find((1u << 16) | (1u << 8) | 1u), (mpoly::f4::Multiple{1, 0}));
    }
    for (const Order o : {Order::DegRevLex, Order::Lex}) {
        // x^2, xy, y^2: pairs of lcm x^2y and xy^2, both of sugar 3; Lex takes only the
        // smaller lcm.
        F4 s(m, 3, 8, o);
        s.add(mono(2, 0, 0), 0);
        s.add(mono(1, 1, 0), 0);
        s.add(mono(0, 2, 0), 0);
        ASSERT_EQ(s.pairs.size(), 2u);
        const auto sel = s.select();
        EXPECT_EQ(s.pairs.size(), o == Order::Lex ? 1u : 0u);
        EXPECT_EQ(sel.rows->size(), o == Order::Lex ? 1u : 2u);
    }
    // Reducer: the active element first, then the shortest, then the lowest index.
    F4 s(m, 3, 8, Order::DegRevLex);
    s.add({{1u << 16, 1}, {1u << 8, 1}, {1, 1}}, 0);   // x + y + z
    s.add({{1u << 16, 1}, {1u << 8, 1}}, 0);           // x + y: same lead, deactivates 0
    s.add({{1u << 16, 1}, {1, 2}}, 0);                 // x + 2z: same lead, deactivates 1
    s.add({{1u << 8, 1}}, 0);                          // y
    EXPECT_EQ(s.reducer((1u << 16) | 1u), 2u);           // xz: elements 0, 1, 2 divide
    EXPECT_EQ(s.reducer((1u << 16) | (1u << 8)), 3u);    // xy: y is shorter than x + 2z
    EXPECT_EQ(s.reducer(1u), std::nullopt);
}

// The numbered preprocessing: the same columns and reducers as the plain one, the column of
// every given monomial, and every pivot row with the columns of its terms.
TEST(F4State, PreprocessLayoutNumbersTheColumns) {
    const nmod::Modulus m(7);
    // xy + 3z, xz + 2y, yz + 5x, z^2 + x + y.
    F4 s(m, 3, 8, Order::DegRevLex);
    s.add({{(1u << 16) | (1u << 8), 1}, {1, 3}}, 0);
    s.add({{(1u << 16) | 1u, 1}, {1u << 8, 2}}, 0);
    s.add({{(1u << 8) | 1u, 1}, {1u << 16, 5}}, 0);
    s.add({{2u, 1}, {1u << 16, 1}, {1u << 8, 1}}, 0);
    const auto sel = s.select();
    ASSERT_TRUE(sel.rows);
    std::vector<std::uint64_t> monos;
    for (const auto& r : *sel.rows)
        for (const auto& t : s.basis[r.k]) monos.push_back(r.u + t.first);
    auto plain_reducers = sel.reducers;
    const auto plain = s.preprocess(plain_reducers, monos);
    const auto lay = s.preprocess_layout(sel.reducers, monos);
    ASSERT_TRUE(plain && lay);
    ASSERT_EQ(lay->cols.size(), plain->size());
    for (std::size_t c = 0; c < plain->size(); ++c) EXPECT_EQ(lay->cols[c], (*plain)[c].second) << c;
    for (std::size_t c = 0; c + 1 < plain->size(); ++c) EXPECT_GT((*plain)[c].first, (*plain)[c + 1].first) << c;
    ASSERT_EQ(lay->given.size(), monos.size());
    for (std::size_t i = 0; i < monos.size(); ++i) EXPECT_EQ(lay->cols[lay->given[i]], monos[i]) << i;
    // The pivots are the reducers the plain preprocessing completes, the seeded ones first.
    ASSERT_EQ(lay->pivots.size(), plain_reducers.size());
    ASSERT_EQ(lay->pivot_start.size(), lay->pivots.size() + 1);
    EXPECT_GT(lay->pivots.size(), sel.reducers.size());   // the preprocessing found more
    for (std::size_t i = 0; i < lay->pivots.size(); ++i) {
        const auto& [u, k] = lay->pivots[i];
        const Terms& b = s.basis[k];
        ASSERT_EQ(lay->pivot_start[i + 1] - lay->pivot_start[i], b.size()) << i;
        for (std::size_t j = 0; j < b.size(); ++j)
            EXPECT_EQ(lay->cols[lay->pivot_cols[lay->pivot_start[i] + j]], u + b[j].first) << i;
        const auto* r = plain_reducers.find(u + b.front().first);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, lay->pivots[i]);
        EXPECT_EQ(i < sel.reducers.size(), sel.reducers.find(u + b.front().first) != nullptr) << i;
    }
}

// The preprocessing's reducer search against F4::reducer, which tries every element: on
// random bases (leads repeated, elements deactivated, lengths that tie), every pivot row
// the preprocessing adds comes from the element F4::reducer names for its leading
// monomial, and every monomial left without a pivot has no reducer. Both forms of the
// search, vector and portable.
TEST(F4State, PreprocessingPicksThePreferredReducer) {
    const nmod::Modulus m(7);
    std::mt19937_64 rng(47);
    // The flag comes back on every way out, a failed assertion included.
    struct Restore {
        bool old;
        ~Restore() { nmod_mat::force_portable(old); }
    } restore{nmod_mat::force_portable(false)};
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t nvars = 2 + trial % 5;
        const std::uint32_t bits = 8;
        const mpoly::order::Packing pk{nvars, bits, Order::DegRevLex};
        auto random_mono = [&](std::uint64_t top) {
            std::uint64_t w = 0;
            for (std::size_t v = 0; v < nvars; ++v) w |= (rng() % (top + 1)) << (v * bits);
            return w;
        };
        F4 s(m, nvars, bits, Order::DegRevLex);
        const std::size_t nelems = 1 + rng() % 40;
        for (std::size_t e = 0; e < nelems; ++e) {
            // A few distinct leads only, so that leads repeat and deactivate older elements.
            std::vector<std::uint64_t> ms{random_mono(2)};
            const std::size_t len = 1 + rng() % 4;
            while (ms.size() < len) ms.push_back(random_mono(2));
            std::sort(ms.begin(), ms.end(), [&](auto a, auto b) { return pk.key(a) > pk.key(b); });
            ms.erase(std::unique(ms.begin(), ms.end()), ms.end());
            Terms row;
            for (const std::uint64_t w : ms) row.emplace_back(w, 1);
            s.add(std::move(row), 0);
        }
        std::vector<std::uint64_t> monos;
        for (int i = 0; i < 30; ++i) monos.push_back(random_mono(4));
        for (const bool portable : {false, true}) {
            nmod_mat::force_portable(portable);
            mpoly::f4::Reducers reducers;
            const auto lay = s.preprocess_layout(reducers, monos);
            ASSERT_TRUE(lay);
            for (std::size_t c = 0; c + 1 < lay->cols.size(); ++c)
                EXPECT_GT(s.key(lay->cols[c]), s.key(lay->cols[c + 1])) << trial << " " << c;
            std::vector<char> pivot(lay->cols.size(), 0);
            for (std::size_t i = 0; i < lay->pivots.size(); ++i) {
                const std::uint32_t c = lay->pivot_cols[lay->pivot_start[i]];
                pivot[c] = 1;
                EXPECT_EQ(s.reducer(lay->cols[c]), lay->pivots[i].k) << trial << " " << portable;
            }
            for (std::size_t c = 0; c < lay->cols.size(); ++c) {
                if (pivot[c]) continue;
                EXPECT_EQ(s.reducer(lay->cols[c]), std::nullopt) << trial << " " << portable;
            }
        }
    }
}

}  // namespace

}  // namespace f4_test
