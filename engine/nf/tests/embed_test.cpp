// Embeddings, weighted LLL and the reduced order. Expected values from mathematics (roots of
// pure polynomials, norms) and PARI/GP (nfinit(f).disc, the signature).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "arith/fixed.hpp"
#include "arith/hnf.hpp"
#include "nf/embed.hpp"
#include "qn_testing.hpp"

namespace embed_test {

namespace {

using nf::Elem;
using nf::Embeddings;
using nf::Order;

std::vector<BigInt> ints(std::initializer_list<long> v) { return std::vector<BigInt>(v.begin(), v.end()); }

TEST(Embeddings, SignatureAndOrder) {
    // x^3 - 2: one real root 2^(1/3), one pair -2^(1/3)/2 +- 2^(1/3) sqrt(3)/2 i.
    const Order o = Order::equation_order(ints({-2, 0, 0, 1}));
    const auto e = Embeddings::make(o);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->r1, 1u);
    EXPECT_EQ(e->r2, 1u);
    const double c = std::cbrt(2.0);
    EXPECT_NEAR(e->roots[0].re, c, 1e-15);
    EXPECT_NEAR(e->roots[1].re, -c / 2, 1e-15);
    EXPECT_NEAR(e->roots[1].im, c * std::sqrt(3.0) / 2, 1e-15);
    // sigma of 1 + theta + theta^2.
    const auto s = e->sigma(ints({1, 1, 1}));
    EXPECT_NEAR(s[0].re, 1 + c + c * c, 1e-14);
    // x^4 + 1 is totally complex: both stored roots above the axis, by real part.
    const auto q = Embeddings::make(Order::equation_order(ints({1, 0, 0, 0, 1}))).value();
    EXPECT_EQ(q.r1, 0u);
    ASSERT_EQ(q.r2, 2u);
    EXPECT_LT(q.roots[0].re, q.roots[1].re);
    EXPECT_GT(q.roots[0].im, 0);
    EXPECT_GT(q.roots[1].im, 0);
    // x^4 - 10x^2 + 1 is totally real, its roots +-sqrt(2) +- sqrt(3) increasing.
    const auto t = Embeddings::make(Order::equation_order(ints({1, 0, -10, 0, 1}))).value();
    ASSERT_EQ(t.r1, 4u);
    for (std::size_t k = 1; k < 4; ++k) EXPECT_LT(t.roots[k - 1].re, t.roots[k].re);
    EXPECT_NEAR(t.roots[3].re, std::sqrt(2.0) + std::sqrt(3.0), 1e-14);
    // Degree 1.
    const auto one = Embeddings::make(Order::equation_order(ints({-5, 1}))).value();
    EXPECT_EQ(one.r1, 1u);
    EXPECT_EQ(one.basis_values[0][0].re, 1.0);
}

TEST(Embeddings, RootsAndLogarithms) {
    const Order o = Order::equation_order(ints({-2, 0, 0, 1}));
    const auto e = Embeddings::make(o).value();
    const auto hp = e.roots_hp(o.f(), 200).value();
    // alpha^3 = 2 at 200 bits.
    const auto z = nf::embed::eval_fixed(ints({-2, 0, 0, 1}), hp[0], 200);
    EXPECT_LT(z.re.abs(), BigInt(1) << 10);
    // The log embedding of 1 + theta sums to ln |N(1 + theta)| = ln 3.
    const auto L = e.log_embedding(o, ints({1, 1, 0}), hp, 200);
    const double sum = real::to_f64(L[0] + L[1], 200);
    EXPECT_NEAR(sum, std::log(3.0), 1e-12);
    // A vanishing value counts as one unit: ln 2^-bits (halved at a real place).
    const auto Z = e.log_embedding(o, ints({0, 0, 0}), hp, 64);
    EXPECT_NEAR(real::to_f64(Z[0], 64), -32 * std::log(2.0), 1e-9);
}

TEST(Embeddings, FixedPointHornerFloorsEveryStep) {
    // Each step floored at the precision, checked against exact integers: negative parts,
    // real points, precision 0, a limb boundary, and coefficients and values from one word up
    // to some thousand bits, so that a run starts in words and goes on in big integers.
    std::size_t lines = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/nf/tests/data/eval_fixed.txt")) {
        std::istringstream s(line);
        std::string w;
        std::uint64_t p = 0;
        s >> w >> p;
        nf::roots::Complex z;
        s >> w;
        z.re = BigInt::from_str(w).value();
        s >> w;
        z.im = BigInt::from_str(w).value();
        s >> w;   // ":"
        std::vector<BigInt> c;
        while (s >> w && w != ":") c.push_back(BigInt::from_str(w).value());
        s >> w;
        const BigInt re = BigInt::from_str(w).value();
        s >> w;
        const BigInt im = BigInt::from_str(w).value();
        const auto v = nf::embed::eval_fixed(c, z, p);
        EXPECT_EQ(v.re, re) << line.substr(0, 80);
        EXPECT_EQ(v.im, im) << line.substr(0, 80);
        ++lines;
    }
    EXPECT_GE(lines, 200u);
}

TEST(Embeddings, WeightedReduction) {
    const Order o = Order::equation_order(ints({-2, 0, 0, 1}));
    const auto e = Embeddings::make(o).value();
    EXPECT_TRUE(nf::embed::lll_weighted({}, e, {}).empty());
    const std::vector<Elem> single{ints({5, 7, 9})};
    EXPECT_EQ(nf::embed::lll_weighted(single, e, {}), single);
    // A basis of the order with large entries reduces to one of small T2; zero vectors move
    // to the front; the lattice is kept (|det| 1 over the input).
    const std::vector<Elem> basis{ints({1, 0, 0}), ints({1000, 1, 0}), ints({123456, 789, 1}), ints({0, 0, 0})};
    const auto r = nf::embed::lll_weighted(basis, e, {0.5});
    EXPECT_EQ(r[0], ints({0, 0, 0}));
    for (std::size_t i = 1; i < 4; ++i)
        for (const auto& x : r[i]) EXPECT_LT(x.abs(), BigInt(10));
}

TEST(ReducedOrder, KeepsTheRing) {
    for (const auto& f : {ints({-2, 0, 0, 1}), ints({1, 0, -10, 0, 1}), ints({108, 0, 0, 0, 0, 0, 1}),
                          ints({-8, -2, -1, 1}), ints({1000003, 0, 0, -2, 1}), ints({1, 1000, 0, 0, 0, 0, 0, 0, 1})}) {
        const auto m = nf::order::maximal_order_assuming(f).value();
        const auto r = nf::embed::reduce_order(m.order);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->disc(), m.order.disc());
        EXPECT_EQ(r->den(), m.order.den());
        EXPECT_EQ(hnf::hnf(r->basis()), hnf::hnf(m.order.basis()));
    }
    const Order lin = Order::equation_order(ints({-5, 1}));
    EXPECT_EQ(nf::embed::reduce_order(lin)->basis(), lin.basis());
}

}  // namespace

}  // namespace embed_test
