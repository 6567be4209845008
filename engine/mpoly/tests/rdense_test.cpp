// The recursive dense form modulo a prime: word lists round-trip, exact quotients and
// subresultant gcds of products built with known common factors.
#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"
#include "hensel.hpp"
#include "rdense.hpp"

namespace rdense_test {

namespace {

using mpoly::gcd::TermsModP;
using namespace mpoly;

TermsModP words(std::uint64_t p, const hensel::Packing& pk, nmod::Xorshift& rng, std::size_t terms, std::uint64_t deg) {
    TermsModP t;
    for (std::size_t i = 0; i < terms; ++i) {
        std::uint64_t w = 0;
        for (std::size_t v = 0; v < pk.nvars; ++v) w |= pk.power(v, rng() % deg);
        t.emplace_back(w, 1 + rng() % (p - 1));
    }
    return hensel::normalize(std::move(t), p);
}

TEST(Rdense, GcdsAndQuotientsOfKnownProducts) {
    for (const std::uint64_t p : {2ULL, 3ULL, 32003ULL}) {
        const nmod::Modulus m(p);
        const rdense::Ring R(m);
        const hensel::Packing pk{3, 10};
        nmod::Xorshift rng{p};
        for (int k = 0; k < 6; ++k) {
            const TermsModP g = words(p, pk, rng, 4, 3), a = words(p, pk, rng, 4, 3), b = words(p, pk, rng, 4, 3);
            if (g.empty() || a.empty() || b.empty()) continue;
            const TermsModP ga = hensel::mul(g, a, m), gb = hensel::mul(g, b, m);
            auto D = [&](const TermsModP& f) { return rdense::from_words(3, 10, f); };
            EXPECT_EQ(rdense::to_words(3, 10, D(ga)), ga);
            // a = (g a) / g exactly; g a + 1 is not a multiple of g unless g is constant.
            EXPECT_EQ(rdense::to_words(3, 10, *R.divexact(D(ga), D(g))), a);
            const TermsModP h = rdense::to_words(3, 10, R.gcd(D(ga), D(gb)));
            // g divides the gcd, and the gcd divides both products.
            EXPECT_TRUE(R.divexact(D(h), D(g))) << "p=" << p;
            EXPECT_TRUE(R.divexact(D(ga), D(h)));
            EXPECT_TRUE(R.divexact(D(gb), D(h)));
            EXPECT_EQ(h[0].second, 1u);
        }
    }
}

TEST(Rdense, EdgeCases) {
    const nmod::Modulus m(7);
    const rdense::Ring R(m);
    const hensel::Packing pk{2, 8};
    auto w = [&](std::uint64_t ex, std::uint64_t ey) { return pk.power(0, ex) | pk.power(1, ey); };
    auto D = [&](const TermsModP& f) { return rdense::from_words(2, 8, f); };
    auto T = [&](const rdense::D& d) { return rdense::to_words(2, 8, d); };
    // gcd(y x + y, y x^2 + y x) = y x + y: the common content y survives.
    const TermsModP a{{w(1, 1), 1}, {w(0, 1), 1}}, b{{w(2, 1), 1}, {w(1, 1), 1}};
    EXPECT_EQ(T(R.gcd(D(a), D(b))), a);
    // Coprime inputs give 1; gcd(0, 0) is empty; gcd(0, 3a) is a made monic.
    EXPECT_EQ(T(R.gcd(D({{w(1, 0), 1}}), D({{w(0, 1), 1}, {0, 1}}))), (TermsModP{{0, 1}}));
    EXPECT_EQ(T(R.gcd(D({}), D({}))), TermsModP{});
    EXPECT_EQ(T(R.gcd(D({}), D(gcd::scale(a, 3, m)))), a);
    // x + y does not divide x y + 1; nothing divides by zero.
    EXPECT_FALSE(R.divexact(D({{w(1, 1), 1}, {0, 1}}), D({{w(1, 0), 1}, {w(0, 1), 1}})));
    EXPECT_FALSE(R.divexact(D(a), D({})));
    // (x^2 + 1)(x^2 - 1) / (x^2 + 1): a quotient with a zero middle coefficient.
    EXPECT_EQ(T(*R.divexact(D({{w(4, 0), 1}, {0, 6}}), D({{w(2, 0), 1}, {0, 1}}))), (TermsModP{{w(2, 0), 1}, {0, 6}}));
}

}  // namespace

}  // namespace rdense_test
