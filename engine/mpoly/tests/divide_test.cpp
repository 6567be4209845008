/*
 * Checks exact division over the integers, the rationals and modular coefficients, and division
 * with remainder by a list of divisors, down to the sparse form beneath it. Small cases have
 * answers worked out by hand; pseudo-random ones are checked by multiplying back. Inexact division
 * yields an empty result, whereas a zero divisor or exponents that cannot be packed yield an error
 * in the functions that return one. The last test raises the process-wide interrupt flag and
 * expects the long loops to throw.
 */
#include "mpoly/divide.hpp"

#include <gtest/gtest.h>

#include "core/interrupt.hpp"
#include "mpoly/mul.hpp"
#include "mpoly/sparse.hpp"
#include "mpoly_testing.hpp"

namespace divide_test {

namespace {

using namespace mpoly_testing;
using mpoly::divide::divexact;
using mpoly::order::Order;

TEST(Divexact, Integers) {
    const auto z0 = divexact(ZPoly::zero(2), z(2, "1,0:1"));
    ASSERT_TRUE(z0);
    EXPECT_TRUE(z0->is_zero());
    EXPECT_EQ(z0->bits, 1u);
    // With plain integer polynomials a zero divisor gives an empty result, the same as an inexact
    // division; divexact_q below reports an error instead.
    EXPECT_FALSE(divexact(z(1, "1:1"), ZPoly::zero(1)));
    EXPECT_TRUE(divexact(z(1, "2:1;0:-1"), z(1, "1:1;0:-1"))->equals(z(1, "1:1;0:1")));
    EXPECT_FALSE(divexact(z(1, "2:1;0:1"), z(1, "1:1;0:-1")));
    // The monomial divides but 2/4 is no integer. The same division over the rationals succeeds
    // below with x/2.
    EXPECT_FALSE(divexact(z(1, "1:2"), z(1, "0:4")));
    EXPECT_FALSE(divexact(z(2, "1,1:1"), z(2, "2,0:1")));
    // The quotient's 2^63 leaves the word range: the division is redone in big integers.
    const auto q = divexact(z(1, "3:1;2:9223372036854775807;1:-9223372036854775807;0:-1"), z(1, "1:1;0:-1"));
    ASSERT_TRUE(q);
    // Every input coefficient fits a signed word, but the second quotient coefficient is (2^63 -
    // 1) + 1 = 2^63, one past the largest such value.
    EXPECT_TRUE(q->coeffs.is_big());
    EXPECT_TRUE(q->equals(z(1, "2:1;1:9223372036854775808;0:1")));
}

TEST(Divexact, ProductsDivideBackExactly) {
    // The fixed seed makes each run start from the same generator state, so a failure can be
    // repeated.
    nmod::Xorshift rng{4242};
    const struct { std::size_t nvars, terms; std::uint64_t deg, bits; } shapes[] = {
        {1, 20, 50, 30}, {2, 30, 10, 62}, {3, 25, 6, 64}, {4, 20, 5, 120}, {2, 15, 40, 8},
    };
    for (const auto& s : shapes) {
        const ZPoly a = random(rng, s.nvars, s.terms, s.deg, s.bits);
        const ZPoly b = random(rng, s.nvars, s.terms, s.deg, s.bits);
        const ZPoly ab = mpoly::mul(a, b).value();
        const auto q = divexact(ab, b);
        ASSERT_TRUE(q) << s.nvars;
        EXPECT_TRUE(q->equals(a)) << s.nvars;
        // One more term breaks divisibility.
        const ZPoly off = ZPoly::add_signed(ab, ZPoly::constant(s.nvars, BigInt(1)), false);
        // If b divides both ab and ab + 1 it divides 1, so b is 1 or -1. Those two divide
        // everything and have to be left out.
        if (!b.equals(ZPoly::constant(s.nvars, BigInt(1))) && !b.equals(ZPoly::constant(s.nvars, BigInt(-1)))) {
            EXPECT_FALSE(divexact(off, b)) << s.nvars;
        }
    }
}

TEST(DivexactQ, RationalsAndPrimeFields) {
    // The result has two layers: value() unwraps the error layer, and what it holds is empty when
    // the division is not exact.
    auto dq = [](const QPoly& a, const QPoly& b) { return mpoly::divexact_q(a, b); };
    EXPECT_TRUE(dq(q(1, "1:2"), q(1, "0:4")).value()->equals(q(1, "1:1/2")));
    // x^2 - 1 = (x - 1)(x + 1), and -1 is written 6 modulo 7. With x^2 + 1 the remainder is 2, so
    // the next division is not exact.
    EXPECT_TRUE(dq(qp(1, 7, "2:1;0:-1"), qp(1, 7, "1:1;0:1")).value()->equals(qp(1, 7, "1:1;0:6")));
    EXPECT_FALSE(dq(qp(1, 7, "2:1;0:1"), qp(1, 7, "1:1;0:1")).value());
    EXPECT_EQ(dq(q(1, ""), q(1, "")).error(), "division by zero");
    EXPECT_TRUE(dq(q(1, ""), q(1, "1:3")).value()->is_zero());
    // (x/2 + 1/3)(3x - 2) / (3x - 2) over Q.
    EXPECT_TRUE(dq(q(1, "2:3/2;1:0;0:-2/3"), q(1, "1:3;0:-2")).value()->equals(q(1, "1:1/2;0:1/3")));
    // A leading coefficient without inverse modulo a composite modulus is an error, not a crash.
    EXPECT_EQ(dq(qp(1, 4, "2:1"), qp(1, 4, "1:2")).error(), "not invertible mod p");
}

TEST(Divrem, Examples) {
    auto divrem = [](const QPoly& f, std::vector<QPoly> g, Order o = Order::Lex) {
        return mpoly::divrem_q(f, g, o).value();
    };
    // With no divisor to apply, the whole dividend becomes the remainder.
    const auto none = divrem(q(2, "1,1:3"), {});
    EXPECT_TRUE(none.quotients.empty());
    EXPECT_TRUE(none.remainder.equals(q(2, "1,1:3")));
    const auto zero = divrem(q(2, ""), {q(2, "1,0:1"), q(2, "0,1:1")});
    EXPECT_TRUE(zero.quotients[0].is_zero() && zero.quotients[1].is_zero() && zero.remainder.is_zero());
    // x^2 + 1 = (x - 1)(x + 1) + 2, and -1 is 4 modulo 5.
    const auto f5 = divrem(qp(1, 5, "2:1;0:1"), {qp(1, 5, "1:1;0:1")});
    EXPECT_TRUE(f5.quotients[0].equals(qp(1, 5, "1:1;0:4")));
    EXPECT_TRUE(f5.remainder.equals(qp(1, 5, "0:2")));
    const auto r = divrem(q(1, "2:1"), {q(1, "1:2;0:1")});
    EXPECT_TRUE(r.quotients[0].equals(q(1, "1:1/2;0:-1/4")));
    // The quotient x/2 - 1/4 is held over one common denominator, as 2x - 1 over 4.
    EXPECT_EQ(r.quotients[0].den, BigInt(4));
    EXPECT_TRUE(r.remainder.equals(q(1, "0:1/4")));
    // The classical example: the quotients depend on the order of the divisors.
    const QPoly f = q(2, "2,1:1;1,2:1;0,2:1"), g1 = q(2, "1,1:1;0,0:-1"), g2 = q(2, "0,2:1;0,0:-1");
    // At each step the first divisor in the list whose leading monomial divides is used. After x^2
    // y is cancelled, x y^2 can go to either divisor; here g1 takes it, with quotient term y.
    const auto a = divrem(f, {g1, g2});
    EXPECT_TRUE(a.quotients[0].equals(q(2, "1,0:1;0,1:1")));
    EXPECT_TRUE(a.quotients[1].equals(q(2, "0,0:1")));
    EXPECT_TRUE(a.remainder.equals(q(2, "1,0:1;0,1:1;0,0:1")));
    // With g2 first, x y^2 goes to g2 with quotient term x and leaves a second x, hence the 2x in
    // the remainder.
    const auto b = divrem(f, {g2, g1});
    EXPECT_TRUE(b.quotients[0].equals(q(2, "1,0:1;0,0:1")));
    EXPECT_TRUE(b.quotients[1].equals(q(2, "1,0:1")));
    EXPECT_TRUE(b.remainder.equals(q(2, "1,0:2;0,0:1")));
    // x^16 by x - y^16 overflows 8-bit fields and is retried at 16 bits.
    const auto w = divrem(q(2, "16,0:1"), {q(2, "1,0:1;0,16:-1")});
    EXPECT_TRUE(w.remainder.equals(q(2, "0,256:1")));
    // Each step trades one x for y^16: x^16, x^15 y^16, and so on to y^256. That takes 16 steps,
    // each adding one quotient term, from x^15 to y^240.
    EXPECT_EQ(w.quotients[0].num.len(), 16u);
    // A divisor that never divides gets a zero quotient.
    const auto zq = divrem(q(2, "1,0:1"), {q(2, "0,1:1"), q(2, "1,0:1")});
    // The first divisor, y, does not divide x, but its quotient still keeps its place so that
    // quotients line up with divisors.
    EXPECT_TRUE(zq.quotients[0].is_zero());
}

TEST(Divrem, PackingLimits) {
    // Largest exponent 63 in 8 variables fits 8-bit fields; 64 would need 9 bits each.
    EXPECT_TRUE(mpoly::divrem_q(q(8, "63,0,0,0,0,0,0,0:1"), {q(8, "1,0,0,0,0,0,0,0:1")}, Order::Lex).ok());
    // Eight fields of 9 bits need 72 bits, so there is no wider packing to retry with and the
    // error is returned.
    const auto r = mpoly::divrem_q(q(8, "64,0,0,0,0,0,0,0:1"), {q(8, "1,0,0,0,0,0,0,0:1")}, Order::Lex);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "exponents too large to pack");
}

TEST(Divrem, IdentityHoldsInEveryOrder) {
    // f = sum q_i g_i + r, and no term of r is divisible by a leading monomial (in the order).
    nmod::Xorshift rng{99};
    for (Order o : {Order::Lex, Order::DegLex, Order::DegRevLex, Order::InvLex}) {
        // p = 0 stands for the rationals; the other value runs the same checks modulo 32003.
        for (std::uint64_t p : {std::uint64_t{0}, std::uint64_t{32003}}) {
            for (int rep = 0; rep < 4; ++rep) {
                auto make = [&](std::size_t terms) {
                    QPoly x;
                    x.num = random(rng, 3, terms, 5, 10);
                    // The denominator is between 1 and 5. In the modular case only the numerator
                    // left after normalizing is used.
                    x.den = BigInt(1 + rng() % 5);
                    x = QPoly::normalize(x);
                    return p ? QPoly::modp(x.num, p) : x;
                };
                const QPoly f = make(12);
                std::vector<QPoly> g{make(3), make(4)};
                // A random divisor can come out zero, and dividing by it would be an error, so
                // such a draw is skipped.
                if (g[0].is_zero() || g[1].is_zero()) continue;
                const auto d = mpoly::divrem_q(f, g, o).value();
                QPoly sum = d.remainder;
                for (std::size_t i = 0; i < g.size(); ++i)
                    sum = QPoly::add_signed(sum, QPoly::mul(d.quotients[i], g[i]).value(), false);
                // Both sides are normalized first, because the summed value may carry a different
                // common denominator from f.
                EXPECT_TRUE(QPoly::normalize(sum).equals(QPoly::normalize(f)));
                const auto rs = p ? mpoly::sparse::to_p(d.remainder, o).terms.size() : mpoly::sparse::to_q(d.remainder, o).terms.size();
                EXPECT_EQ(rs, d.remainder.num.len());
                for (const auto& gi : g) {
                    // The leading monomial depends on the order o, so it is read from the sorted
                    // sparse form. Only the monomial is used, which is why to_q also serves in the
                    // modular case.
                    const auto lm = mpoly::sparse::to_q(gi, o).terms.front().mono;
                    for (std::size_t t = 0; t < d.remainder.num.len(); ++t) {
                        // A monomial divides another when none of its exponents is larger, so one
                        // larger exponent clears the flag.
                        bool divisible = true;
                        for (std::size_t v = 0; v < 3; ++v)
                            divisible = divisible && mpoly::exponent(lm, v, 3, gi.num.bits) <= d.remainder.num.exponent(t, v);
                        EXPECT_FALSE(divisible);
                    }
                }
            }
        }
    }
}

TEST(Sparse, BuildingAndConversions) {
    using mpoly::sparse::Fp;
    using mpoly::sparse::Poly;
    const Fp f7(7);
    const std::uint64_t x = mpoly::pack({1, 0}, 4);
    // The two terms share a monomial and 3 + 4 = 7 is zero modulo 7, so the merged term has to
    // vanish rather than stay with a zero coefficient.
    EXPECT_TRUE(Poly<Fp>::from_terms(f7, 2, 4, Order::Lex, {{x, 3}, {x, 4}}).is_zero());
    EXPECT_TRUE(Poly<Fp>::from_terms(f7, 2, 4, Order::Lex, {}).is_zero());
    // A constant in no variables is given one variable in the sparse form; passing 0 to from_q
    // below restores the original count.
    const auto c = mpoly::sparse::to_q(q(0, ":5"), Order::Lex);
    EXPECT_EQ(c.nvars, 1u);
    ASSERT_EQ(c.terms.size(), 1u);
    EXPECT_EQ(c.terms[0].mono, 0u);
    EXPECT_EQ(mpoly::sparse::from_q(c, 0).num.nvars, 0u);
    const auto h = mpoly::sparse::to_q(q(1, "1:1/2;0:3/4"), Order::Lex);
    EXPECT_EQ(h.terms[0].coeff, Rational(BigInt(1), BigInt(2)));
    EXPECT_EQ(h.terms[1].coeff, Rational(BigInt(3), BigInt(4)));
    const QPoly back = mpoly::sparse::from_q(h, 1);
    // 1/2 and 3/4 over the common denominator 4 have numerators 2 and 3.
    EXPECT_TRUE(back.num.equals(z(1, "1:2;0:3")));
    EXPECT_EQ(back.den, BigInt(4));
    // Repacking keeps the order and recomputes the keys.
    const auto s = mpoly::sparse::to_q(q(3, "1,2,0:1;0,0,5:1;2,0,0:1"), Order::DegRevLex).repack(8);
    const auto w = s.repack(16);
    for (std::size_t i = 0; i < w.terms.size(); ++i) {
        // Keys depend on the field width, so one kept from the 8-bit packing would not match the
        // 16-bit monomial.
        EXPECT_EQ(w.terms[i].key, w.packing().key(w.terms[i].mono));
        EXPECT_EQ(mpoly::unpack(w.terms[i].mono, 3, 16), mpoly::unpack(s.terms[i].mono, 3, 8));
    }
    // Quotients without the flag come back zero, with the same remainder.
    const auto f = mpoly::sparse::to_p(qp(2, 7, "2,1:1;1,2:1;0,2:1"), Order::Lex).repack(8);
    const auto g = mpoly::sparse::to_p(qp(2, 7, "1,1:1;0,0:6"), Order::Lex).repack(8);
    const Poly<Fp>* gs[] = {&g};
    const auto with = mpoly::sparse::divrem(f, f7, std::span<const Poly<Fp>* const>(gs), true);
    const auto without = mpoly::sparse::divrem(f, f7, std::span<const Poly<Fp>* const>(gs), false);
    ASSERT_TRUE(with && without);
    EXPECT_TRUE(without->quotients[0].is_zero());
    EXPECT_EQ(with->remainder.terms.size(), without->remainder.terms.size());
    // A guard bit reached: x^7 by x - y^7 at 4 bits per field meets x^5 y^14.
    const auto a = mpoly::sparse::to_p(qp(2, 7, "7,0:1"), Order::Lex).repack(4);
    const auto b = mpoly::sparse::to_p(qp(2, 7, "1,0:1;0,7:6"), Order::Lex).repack(4);
    const Poly<Fp>* bs[] = {&b};
    // x^7 becomes x^6 y^7 and then x^5 y^14. With the top bit of a 4-bit field kept as a guard the
    // largest exponent is 7, so 14 ends the division with an empty result.
    EXPECT_FALSE(mpoly::sparse::divrem(a, f7, std::span<const Poly<Fp>* const>(bs), true));
}

}  // namespace

namespace {

// A cancellation request unwinds every long loop with Interrupted: the heap and the dense
// products (threaded or not), the exact division and the division with remainder.
TEST(Cancellation, LongLoopsUnwind) {
    nmod::Xorshift rng{5};
    const ZPoly sparse_a = random(rng, 3, 300, 1000, 20), sparse_b = random(rng, 3, 300, 1000, 20);
    const ZPoly dense_a = random(rng, 3, 5000, 40, 20), dense_b = random(rng, 3, 5000, 40, 20);
    // The product is computed before the flag is raised, since mul itself would throw afterwards.
    const ZPoly product = mpoly::mul(sparse_a, sparse_b).value();
    struct Reset {
        // The flag is shared by the whole process, so the destructor clears it however the test is
        // left; otherwise later tests would be interrupted too.
        ~Reset() { interrupt::REQUESTED.store(false); }
    } reset;
    interrupt::REQUESTED.store(true);
    EXPECT_THROW((void)mpoly::mul(sparse_a, sparse_b), interrupt::Interrupted);
    EXPECT_THROW((void)mpoly::mul(dense_a, dense_b), interrupt::Interrupted);
    EXPECT_THROW((void)mpoly::divide::divexact(product, sparse_b), interrupt::Interrupted);
    EXPECT_THROW((void)mpoly::divrem_q(QPoly::modp(product, 32003), {QPoly::modp(sparse_b, 32003)}, Order::DegRevLex),
                 interrupt::Interrupted);
}

}  // namespace

}  // namespace divide_test
