// Orders, maximal orders and prime decomposition. Expected values from the worked examples
// (mathematics) and from PARI/GP (nfinit, nfbasis, idealprimedec; scripts/oracles/nf_orders.gp).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>

#include "arith/hnf.hpp"
#include "nf/order.hpp"
#include "nf/prime.hpp"
#include "qn_testing.hpp"

namespace order_test {

namespace {

using nf::Elem;
using nf::Order;
using nf::Poly;
using qn_testing::panic_message;

std::vector<BigInt> ints(std::initializer_list<long> v) { return std::vector<BigInt>(v.begin(), v.end()); }

TEST(Order, EquationOrders) {
    const Order o = Order::equation_order(ints({1, 0, 1}));
    EXPECT_EQ(o.table(1, 1), ints({-1, 0}));
    EXPECT_EQ(o.one(), ints({1, 0}));
    EXPECT_EQ(o.trace(ints({0, 1})), BigInt(0));
    EXPECT_EQ(o.trace(ints({1, 0})), BigInt(2));
    EXPECT_EQ(o.disc(), BigInt(-4));
    EXPECT_EQ(Order::equation_order(ints({-1, -1, 1})).disc(), BigInt(5));
    EXPECT_EQ(Order::equation_order(ints({-5, 0, 1})).disc(), BigInt(20));
    // (1 + 2i)(1 + i) = -1 + 3i; reduced modulo 3 and 5.
    EXPECT_EQ(o.mul(ints({1, 2}), ints({1, 1})), ints({-1, 3}));
    EXPECT_EQ(o.mul_mod(ints({1, 2}), ints({1, 1}), BigInt(5)), ints({4, 3}));
    EXPECT_EQ(o.mul_mod(ints({-1, 0}), ints({1, -4}), BigInt(3)), ints({2, 1}));
}

TEST(Order, Misuse) {
    EXPECT_EQ(panic_message([] { Order::make(ints({1, 0, 1}), {ints({2, 0}), ints({0, 1})}, BigInt(2)); }),
              "not a ring");
    EXPECT_EQ(panic_message([] { Order::equation_order(ints({1, 0, 2})); }), "f must be monic");
    EXPECT_EQ(panic_message([] { Order::make(ints({1, 0, 1}), {ints({1, 1}), ints({2, 2})}, BigInt(1)); }),
              "singular matrix");
}

TEST(Order, Radicals) {
    const Order zi = Order::equation_order(ints({1, 0, 1}));
    EXPECT_EQ(zi.radical(BigInt(2)), (nf::zlin::ZMatrix{ints({1, 1}), ints({0, 2})}));
    // p prime to the discriminant: pO is its own radical.
    EXPECT_EQ(zi.radical(BigInt(7)), (nf::zlin::ZMatrix{ints({7, 0}), ints({0, 7})}));
    EXPECT_EQ(Order::equation_order(ints({-3, 1})).radical(BigInt(5)), (nf::zlin::ZMatrix{ints({5})}));
    // A prime beyond a word: the kernel modulo it is taken in big integers.
    const BigInt p = (BigInt(1) << 89) - BigInt(1);
    EXPECT_EQ(zi.radical(p), (nf::zlin::ZMatrix{{p, BigInt(0)}, {BigInt(0), p}}));
}

TEST(MaximalOrder, SmallCases) {
    const auto z = nf::order::maximal_order_assuming(ints({-5, 1}));
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z->order.basis(), (nf::zlin::ZMatrix{ints({1})}));
    EXPECT_TRUE(z->disc_factors.empty() && z->assumed.empty());
    const auto zi = nf::order::maximal_order_assuming(ints({1, 0, 1}));
    EXPECT_EQ(zi->order.den(), BigInt(1));
    EXPECT_EQ(zi->disc_factors, (factor::Factorisation{{BigInt(2), 2}}));
    const auto q5 = nf::order::maximal_order_assuming(ints({-5, 0, 1}));
    EXPECT_EQ(q5->order.basis(), (nf::zlin::ZMatrix{ints({1, 1}), ints({0, 2})}));
    EXPECT_EQ(q5->order.den(), BigInt(2));
    EXPECT_EQ(q5->order.disc(), BigInt(5));
    EXPECT_EQ(q5->disc_factors, (factor::Factorisation{{BigInt(5), 1}}));
    EXPECT_EQ(nf::order::maximal_order_assuming(ints({3, 0, 1}))->order.disc(), BigInt(-3));
    // theta = q sqrt(3) and q cbrt(2) for primes q of 61 and 31 bits: the enlargement at q
    // outgrows word arithmetic (the radical at q = 2^61 - 1, the multipliers of the radical at
    // both), and ends at the rings of integers of discriminants 12 and -108.
    for (const auto& [f, disc, index] : {std::tuple{Poly{BigInt(-3) * ((BigInt(1) << 61) - BigInt(1)).pow(2), BigInt(0), BigInt(1)},
                                                    BigInt(12), (BigInt(1) << 61) - BigInt(1)},
                                         std::tuple{Poly{BigInt(-2) * ((BigInt(1) << 31) - BigInt(1)).pow(3), BigInt(0), BigInt(0), BigInt(1)},
                                                    BigInt(-108), ((BigInt(1) << 31) - BigInt(1)).pow(3)}}) {
        const auto m = nf::order::maximal_order_assuming(f);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m->order.disc(), disc);
        EXPECT_EQ(m->disc, disc);
        EXPECT_EQ(m->poly_disc, disc * index * index);
    }
    // A prime factor of the discriminant above 2^64 is assumed (once); one below is not.
    const BigInt big = BigInt::from_str("1237940039285380274899124191").value();
    EXPECT_EQ(nf::order::maximal_order_assuming({-big, BigInt(0), BigInt(1)})->assumed, std::vector<BigInt>{big});
    const BigInt below(18446744073709551557ull);
    EXPECT_TRUE(nf::order::maximal_order_assuming({-below, BigInt(0), BigInt(1)})->assumed.empty());
    // Its square and cube in the discriminant: the Round-2 steps at it (kernels modulo a prime
    // beyond a word) reach the rings of integers of Q(sqrt 3) and Q(cbrt 2), of discriminants
    // 12 and -108, of index big and big^3 over Z[x]/(f).
    const auto sqrt3 = nf::order::maximal_order_assuming({-BigInt(3) * big * big, BigInt(0), BigInt(1)});
    ASSERT_TRUE(sqrt3.ok());
    EXPECT_EQ(sqrt3->disc, BigInt(12));
    EXPECT_EQ(sqrt3->poly_disc, BigInt(12) * big * big);
    EXPECT_EQ(sqrt3->assumed, std::vector<BigInt>{big});
    const auto cbrt2 = nf::order::maximal_order_assuming({-BigInt(2) * big * big * big, BigInt(0), BigInt(0), BigInt(1)});
    ASSERT_TRUE(cbrt2.ok());
    EXPECT_EQ(cbrt2->disc, BigInt(-108));
    EXPECT_EQ(cbrt2->poly_disc, BigInt(-108) * big.pow(6));
    // A discriminant beyond the factoriser: its message.
    BigInt a = (BigInt(1) << 519) + BigInt(1), b = (BigInt(1) << 520) + BigInt(1);
    while (!factor::is_probable_prime(a)) a += BigInt(2);
    while (!factor::is_probable_prime(b)) b += BigInt(2);
    const auto r = nf::order::maximal_order_assuming({-(a * b), BigInt(0), BigInt(1)});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot factor a composite of " + std::to_string((a * b).bits()) +
                             " bits: rho and ECM work on at most 1024 bits");
}

// ---- the PARI/GP fixture ----

struct Line {
    char tag;
    Poly f;
    std::vector<BigInt> rest;   // after the polynomial (the prime, then ":" dropped)
    std::vector<BigInt> after;  // after the colon
};

std::vector<Line> fixture() {
    std::vector<Line> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/nf/tests/data/nf_orders.txt")) {
        std::istringstream s(line);
        std::string tag, w;
        std::size_t n = 0;
        s >> tag >> n;
        Line l;
        l.tag = tag[0];
        for (std::size_t i = 0; i <= n; ++i) {
            s >> w;
            l.f.push_back(BigInt::from_str(w).value());
        }
        bool colon = false;
        while (s >> w) {
            if (w == ":") colon = true;
            else (colon ? l.after : l.rest).push_back(BigInt::from_str(w).value());
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::string poly_text(const Poly& f) {
    std::string s;
    for (const auto& c : f) s += c.to_string() + " ";
    return s;
}

TEST(MaximalOrder, AgreesWithPari) {
    std::size_t fields = 0;
    for (const Line& l : fixture()) {
        if (l.tag != 'o') continue;
        ++fields;
        const std::size_t n = l.f.size() - 1;
        const auto m = nf::order::maximal_order_assuming(l.f);
        ASSERT_TRUE(m.ok()) << poly_text(l.f);
        const BigInt disc = m->order.disc();
        EXPECT_EQ(disc, l.after[0]) << poly_text(l.f);
        const BigInt d0 = Order::equation_order(l.f).disc();
        EXPECT_EQ((d0 / disc).abs().sqrt(), l.after[1]) << poly_text(l.f);
        EXPECT_EQ(m->order.den(), l.after[2]) << poly_text(l.f);
        nf::zlin::ZMatrix rows(n);
        for (std::size_t i = 0; i < n; ++i)
            rows[i].assign(l.after.begin() + 3 + i * n, l.after.begin() + 3 + (i + 1) * n);
        EXPECT_EQ(hnf::hnf(m->order.basis()), rows) << poly_text(l.f);
        // The factorisation of the discriminant multiplies back.
        BigInt back(1);
        for (const auto& [p, e] : m->disc_factors) back *= p.pow(e);
        EXPECT_EQ(back, disc.abs()) << poly_text(l.f);
    }
    EXPECT_GE(fields, 30u);
}

TEST(PrimeDecomposition, AgreesWithPari) {
    std::size_t pairs = 0;
    const nf::Poly* last = nullptr;
    std::optional<nf::order::Maximal> m;
    for (const Line& l : fixture()) {
        if (l.tag != 'p') continue;
        ++pairs;
        if (!last || *last != l.f) {
            m = nf::order::maximal_order_assuming(l.f).value();
            last = &l.f;
        }
        const std::uint64_t p = *l.rest[0].to_u64();
        const Order& o = m->order;
        const auto P = nf::prime::decompose(o, o.disc(), p);
        ASSERT_TRUE(P.ok()) << poly_text(l.f) << "at " << p;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ef, expected;
        std::uint32_t sum = 0;
        for (const auto& I : *P) {
            ef.emplace_back(I.e, I.f);
            sum += I.e * I.f;
            // The pivots of the basis multiply to the norm; v_P(p) = e; v_P(pi) >= 1.
            BigInt pivots(1);
            for (std::size_t i = 0; i < o.n(); ++i) pivots *= I.basis[i][i];
            EXPECT_EQ(pivots, I.norm()) << poly_text(l.f) << "at " << p;
            Elem pe = o.one();
            for (auto& c : pe) c *= BigInt(p);
            EXPECT_EQ(nf::prime::valuation(o, I, pe), I.e) << poly_text(l.f) << "at " << p;
        }
        for (std::size_t i = 0; i + 1 < l.after.size(); i += 2)
            expected.emplace_back(*l.after[i].to_u64(), *l.after[i + 1].to_u64());
        std::sort(ef.begin(), ef.end());
        EXPECT_EQ(ef, expected) << poly_text(l.f) << "at " << p;
        EXPECT_EQ(sum, o.n());
    }
    EXPECT_GE(pairs, 50u);
}

TEST(PrimeDecomposition, GaussianIntegers) {
    const Order zi = Order::equation_order(ints({1, 0, 1}));
    const auto five = nf::prime::decompose(zi, BigInt(-4), 5).value();
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0].pi, ints({2, 1}));
    EXPECT_EQ(five[0].beta, ints({3, 1}));
    EXPECT_EQ(five[0].basis, (nf::zlin::ZMatrix{ints({1, 3}), ints({0, 5})}));
    EXPECT_EQ(five[1].pi, ints({3, 1}));
    EXPECT_EQ(five[1].beta, ints({2, 1}));
    EXPECT_EQ(five[1].basis, (nf::zlin::ZMatrix{ints({1, 2}), ints({0, 5})}));
    const auto three = nf::prime::decompose(zi, BigInt(-4), 3).value();
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].pi, ints({0, 0}));
    EXPECT_EQ(three[0].beta, ints({1, 0}));
    EXPECT_EQ(three[0].basis, (nf::zlin::ZMatrix{ints({3, 0}), ints({0, 3})}));
    EXPECT_EQ(three[0].f, 2u);
    EXPECT_EQ(three[0].norm(), BigInt(9));
    const auto two = nf::prime::decompose(zi, BigInt(-4), 2).value();
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].pi, ints({1, 1}));
    EXPECT_EQ(two[0].e, 2u);
    EXPECT_EQ(nf::prime::valuation(zi, two[0], ints({2, 0})), 2u);
    EXPECT_EQ(nf::prime::valuation(zi, five[0], ints({1, 0})), 0u);
    EXPECT_EQ(panic_message([&] { nf::prime::valuation(zi, two[0], ints({0, 0})); }), "valuation of zero");
}

TEST(PrimeDecomposition, CommonIndexDivisor) {
    // 2 divides the index of every element of the maximal order of x^3 - x^2 - 2x - 8
    // (Dedekind): the splitting of O/2O finds three primes of degree 1, the same every time.
    const auto m = nf::order::maximal_order_assuming(ints({-8, -2, -1, 1})).value();
    const auto P = nf::prime::decompose(m.order, m.order.disc(), 2).value();
    ASSERT_EQ(P.size(), 3u);
    for (const auto& I : P) EXPECT_EQ(std::make_pair(I.e, I.f), std::make_pair(1u, 1u));
    const auto again = nf::prime::decompose_general(m.order, 2).value();
    ASSERT_EQ(again.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].pi, P[i].pi);
    // The general splitting agrees with Kummer-Dedekind where both apply.
    const auto gen = nf::prime::decompose_general(m.order, 7).value();
    EXPECT_EQ(gen.size(), nf::prime::decompose(m.order, m.order.disc(), 7)->size());
}

}  // namespace

}  // namespace order_test
