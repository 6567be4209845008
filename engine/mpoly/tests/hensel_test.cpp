// Term lists modulo a prime and the multifactor Hensel lifting: products on every path
// against the plain list of partial products, shifts and splits undone, and lifts whose
// answers follow from the factorisations they were built from.
#include <gtest/gtest.h>

#include "arith/nmod_mat.hpp"
#include "bigint/xorshift.hpp"
#include "hensel.hpp"

namespace hensel_test {

namespace {

using namespace mpoly::hensel;

constexpr std::uint64_t P = 1000003;

TermsModP random_list(nmod::Xorshift& rng, const Packing& pk, std::size_t terms, std::uint64_t deg) {
    TermsModP t;
    for (std::size_t i = 0; i < terms; ++i) {
        std::uint64_t w = 0;
        for (std::size_t v = 0; v < pk.nvars; ++v) w |= pk.power(v, rng() % deg);
        t.emplace_back(w, rng() % P);
    }
    return normalize(std::move(t), P);
}

TEST(TermLists, ProductsOnEveryPathMatchTheListOfPartialProducts) {
    const Packing pk{3, 12};
    const nmod::Modulus m(P);
    nmod::Xorshift rng{0x4e11};
    // Sizes around the sort/table boundary (64 partial products) and above the halving one
    // (2^20), plus a one-term operand against a long one.
    const std::pair<std::size_t, std::size_t> sizes[] = {{8, 8}, {5, 13}, {1, 3000}, {1100, 1000}, {0, 5}};
    for (const auto& [la, lb] : sizes) {
        const TermsModP a = random_list(rng, pk, la, 200), b = random_list(rng, pk, lb, 200);
        TermsModP all;
        for (const auto& s : a)
            for (const auto& t : b) all.emplace_back(s.first + t.first, m.mul(s.second, t.second));
        EXPECT_EQ(mul(a, b, m), normalize(all, P)) << la << " x " << lb;
    }
    // Dense operands of a known packing multiply in a dense array.
    const TermsModP a = random_list(rng, pk, 40, 4), b = random_list(rng, pk, 50, 4);
    TermsModP all;
    for (const auto& s : a)
        for (const auto& t : b) all.emplace_back(s.first + t.first, m.mul(s.second, t.second));
    EXPECT_EQ(mul(pk, a, b, m), normalize(all, P));
    // Sums of products share one dense array when dense; an empty operand adds nothing.
    const TermsModP c = random_list(rng, pk, 30, 4), d = random_list(rng, pk, 45, 5), none;
    for (const auto& s : c)
        for (const auto& t : d) all.emplace_back(s.first + t.first, m.mul(s.second, t.second));
    EXPECT_EQ(mul_sum(pk, {{&a, &b}, {&c, &d}, {&none, &a}}, m), normalize(all, P));
    // Near 2^32 the sums of products no longer fit a word: the dense array sums in 128 bits.
    const std::uint64_t big = 4294967291;
    const nmod::Modulus mb(big);
    auto lift_to = [&](TermsModP t) {
        for (auto& x : t) x.second = m.mul(x.second, x.second) * 4111 % big;
        return t;
    };
    const TermsModP ab = lift_to(a), bb = lift_to(b);
    TermsModP wide;
    for (const auto& s : ab)
        for (const auto& t : bb) wide.emplace_back(s.first + t.first, mb.mul(s.second, t.second));
    EXPECT_EQ(mul_sum(pk, {{&ab, &bb}}, mb), normalize(wide, big));
    // normalize merges and drops cancelled words.
    EXPECT_EQ(normalize({{5, 1}, {5, P - 1}, {3, 3}}, P), (TermsModP{{3, 3}}));
}

// Sums of large dense products, with and without the vector kernels: the variable of the
// largest degree first, last or in the middle, full boxes and boxes with wide gaps, against
// the plain list of partial products.
TEST(TermLists, LargeDenseSumsMatchTheListOfPartialProducts) {
    const Packing pk{3, 12};
    nmod::Xorshift rng{0x7a3};
    auto box = [&](std::size_t terms, const std::uint64_t (&deg)[3], std::uint64_t p) {
        TermsModP t;
        for (std::size_t i = 0; i < terms; ++i) {
            std::uint64_t w = 0;
            for (std::size_t v = 0; v < 3; ++v) w |= pk.power(v, rng() % deg[v]);
            t.emplace_back(w, 1 + rng() % (p - 1));
        }
        return normalize(std::move(t), p);
    };
    const struct {
        std::uint64_t p;
        std::uint64_t da[3], db[3];
        std::size_t ta, tb;
    } cases[] = {
        {32003, {12, 4, 3}, {9, 5, 2}, 400, 300},   // variable 0 widest
        {32003, {3, 4, 12}, {2, 5, 9}, 400, 300},   // the last variable widest
        {1000003, {4, 14, 3}, {5, 10, 3}, 300, 200},   // the middle one
        {1000003, {10, 10, 10}, {8, 8, 8}, 120, 90},   // sparse: gaps longer than a run's
        {4294967291, {12, 4, 3}, {9, 5, 2}, 400, 300},   // 128-bit sums
    };
    for (const auto& c : cases) {
        const nmod::Modulus m(c.p);
        const TermsModP a = box(c.ta, c.da, c.p), b = box(c.tb, c.db, c.p);
        const TermsModP e = box(c.tb / 2, c.da, c.p), f = box(c.ta / 2, c.db, c.p);
        TermsModP all;
        for (const auto& [x, y] : {std::pair{&a, &b}, std::pair{&e, &f}, std::pair{&b, &e}})
            for (const auto& s : *x)
                for (const auto& t : *y) all.emplace_back(s.first + t.first, m.mul(s.second, t.second));
        const TermsModP want = normalize(all, c.p);
        for (const bool portable : {false, true}) {
            const bool was = nmod_mat::force_portable(portable);
            EXPECT_EQ(mul_sum(pk, {{&a, &b}, {&e, &f}, {&b, &e}}, m), want) << c.p << " portable " << portable;
            nmod_mat::force_portable(was);
        }
    }
}

TEST(TermLists, ExactDivisionUndoesProducts) {
    const Packing pk{3, 12};
    const nmod::Modulus m(P);
    nmod::Xorshift rng{0xd1f};
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 40}, {7, 9}, {60, 50}, {200, 3}};
    for (const auto& [la, lb] : sizes) {
        const TermsModP a = random_list(rng, pk, la, 30), b = random_list(rng, pk, lb, 30);
        const TermsModP ab = mul(a, b, m);
        EXPECT_EQ(divexact(pk, ab, b, m), a) << la << " x " << lb;
        EXPECT_EQ(divexact(pk, ab, a, m), b) << la << " x " << lb;
        // Adding a term that neither product has leaves a remainder.
        const TermsModP off = add(ab, {{pk.power(2, 61), 1}}, P);
        EXPECT_EQ(divexact(pk, off, b, m), std::nullopt) << la << " x " << lb;
    }
    // Exponents up to the top of their fields: the quotient's degree bounds keep every sum of
    // words inside its fields.
    const Packing tight{2, 6};
    const TermsModP c{{tight.power(0, 40) | tight.power(1, 21), 3}, {tight.power(0, 2), 5}, {0, 1}};
    const TermsModP d{{tight.power(0, 23) | tight.power(1, 1), 7}, {tight.power(1, 42), 2}, {0, 9}};
    EXPECT_EQ(divexact(tight, mul(c, d, m), d, m), c);
    // A divisor whose quotient would need a higher degree in x1 than the dividend allows is
    // refused at the first term that leaves the bounds.
    EXPECT_EQ(divexact(tight, mul(c, d, m), {{tight.power(0, 1), 1}, {tight.power(1, 1), 1}}, m), std::nullopt);
    // x0 does not divide x1; nothing divides by zero; zero divides to zero.
    EXPECT_EQ(divexact(pk, {{pk.power(1, 1), 1}}, {{pk.power(0, 1), 1}}, m), std::nullopt);
    EXPECT_EQ(divexact(pk, {{pk.power(1, 1), 1}}, {}, m), std::nullopt);
    EXPECT_EQ(divexact(pk, {}, {{pk.power(1, 1), 1}}, m), TermsModP{});
}

TEST(TermLists, ShiftsAndSplitsUndo) {
    const Packing pk{3, 10};
    const nmod::Modulus m(P);
    nmod::Xorshift rng{0x5a1f};
    const TermsModP f = random_list(rng, pk, 40, 9);
    const TermsModP g = taylor_shift(pk, f, 1, 12345, m);
    EXPECT_NE(g, f);
    EXPECT_EQ(taylor_shift(pk, g, 1, P - 12345, m), f);
    EXPECT_EQ(join_y(pk, split_y(pk, f, 2, 4), 2, P), truncate(pk, f, 2, 4));
    // (x + 1)^2 at x -> x + 2 is (x + 3)^2 = x^2 + 6x + 9.
    const Packing one{1, 8};
    EXPECT_EQ(taylor_shift(one, {{2, 1}, {1, 2}, {0, 1}}, 0, 2, m), (TermsModP{{2, 1}, {1, 6}, {0, 9}}));
    EXPECT_EQ(sub(f, f, P), TermsModP{});
    // A list that fills its box is shifted in a dense array, in one variable or several:
    // (x + y + 1)^2 at x -> x + 1, y -> y + 2 is (x + y + 4)^2.
    const Packing two{2, 8};
    auto w = [&](std::uint64_t ex, std::uint64_t ey) { return two.power(0, ex) | two.power(1, ey); };
    const TermsModP sq{{w(2, 0), 1}, {w(1, 1), 2}, {w(1, 0), 2}, {w(0, 2), 1}, {w(0, 1), 2}, {w(0, 0), 1}};
    const TermsModP sq4{{w(2, 0), 1}, {w(1, 1), 2}, {w(1, 0), 8}, {w(0, 2), 1}, {w(0, 1), 8}, {w(0, 0), 16}};
    EXPECT_EQ(taylor_shift(two, sq, {{0, 1}, {1, 2}}, m), sq4);
    // At a 61-bit prime the sums of products no longer fit a word: shifted step by step.
    EXPECT_EQ(taylor_shift(two, sq, {{0, 1}, {1, 2}}, nmod::Modulus((std::uint64_t{1} << 61) - 1)), sq4);
    EXPECT_EQ(taylor_shift(two, taylor_shift(two, sq, 0, 1, m), 1, 2, m), sq4);
    // The dense road agrees with the grouped one: a far term in x0 and x2 alone makes the
    // box too sparse and is left as it is by a shift in x1.
    const TermsModP full = random_list(rng, pk, 200, 4), far{{pk.power(0, 60) | pk.power(2, 60), 7}};
    const TermsModP shifted = taylor_shift(pk, full, 1, 999, m);
    EXPECT_EQ(taylor_shift(pk, add(full, far, P), 1, 999, m), add(shifted, far, P));
    EXPECT_EQ(taylor_shift(pk, add(full, far, P), {{1, 999}, {0, 0}}, m), add(shifted, far, P));
    EXPECT_EQ(taylor_shift(pk, shifted, {{1, P - 999}}, m), full);
    // A dense list with long lines (every degree 11, or 10 for lines that are no multiple
    // of a vector's width) shifted in all its variables takes the vector kernel, with and
    // without AVX2: the shifted list at any point is the list at the shifted point.
    auto value = [&](const TermsModP& t, const std::uint64_t (&pt)[3]) {
        std::uint64_t sum = 0;
        for (const auto& [word, c] : t) {
            std::uint64_t x = c;
            for (std::size_t v = 0; v < 3; ++v) x = m.mul(x, m.pow(pt[v], pk.field(word, v)));
            sum = m.add(sum, x);
        }
        return sum;
    };
    const std::vector<std::pair<std::size_t, std::uint64_t>> by{{0, 5}, {1, P - 77}, {2, 123456}};
    for (const std::uint64_t deg : {12, 11}) {
        const TermsModP box = random_list(rng, pk, 1200, deg);
        for (const bool portable : {false, true}) {
            const bool was = nmod_mat::force_portable(portable);
            const TermsModP moved = taylor_shift(pk, box, by, m);
            for (int k = 0; k < 4; ++k) {
                const std::uint64_t pt[3] = {rng() % P, rng() % P, rng() % P};
                const std::uint64_t at[3] = {m.add(pt[0], 5), m.add(pt[1], P - 77), m.add(pt[2], 123456)};
                EXPECT_EQ(value(moved, pt), value(box, at)) << deg << " " << portable << " " << k;
            }
            EXPECT_EQ(taylor_shift(pk, moved, {{0, P - 5}, {1, 77}, {2, P - 123456}}, m), box) << deg << " " << portable;
            nmod_mat::force_portable(was);
        }
    }
    // Just below 2^30, 13 products of residues near p sum close to 2^64 before the
    // reduction; at 3 the quotients are small. Both roads give the same list, and the
    // inverse shift gives the box back.
    for (const std::uint64_t q : {std::uint64_t{1073741789}, std::uint64_t{3}}) {
        const nmod::Modulus mq(q);
        TermsModP box;
        for (const auto& [word, c] : random_list(rng, pk, 1500, 12))
            if (c % q != 0) box.emplace_back(word, q == 3 ? c % q : q - 1 - c % 1000);
        const std::vector<std::pair<std::size_t, std::uint64_t>> there{{0, q - 1}, {1, q - 2}, {2, 1}};
        const std::vector<std::pair<std::size_t, std::uint64_t>> back{{0, 1}, {1, 2}, {2, q - 1}};
        std::vector<TermsModP> moved;
        for (const bool portable : {false, true}) {
            const bool was = nmod_mat::force_portable(portable);
            moved.push_back(taylor_shift(pk, box, there, mq));
            EXPECT_EQ(taylor_shift(pk, moved.back(), back, mq), box) << q << " " << portable;
            nmod_mat::force_portable(was);
        }
        EXPECT_EQ(moved[0], moved[1]) << q;
    }
}

TEST(TermLists, JoinedPartsComeOutCanonical) {
    // y as the first, middle and last field: the parts of a split come back together in
    // order, all of them or those up to a degree, and parts out of order or with equal
    // words or zero residues are still sorted and merged.
    const Packing pk{3, 10};
    nmod::Xorshift rng{0x3e11};
    const TermsModP f = random_list(rng, pk, 300, 9);
    for (std::size_t y = 0; y < 3; ++y) {
        for (const std::uint64_t d : {0, 3, 8, 20}) EXPECT_EQ(join_y(pk, split_y(pk, f, y, d), y, P), truncate(pk, f, y, d)) << y << " " << d;
        auto parts = split_y(pk, f, y, 8);
        std::reverse(parts[2].begin(), parts[2].end());
        parts[3].push_back(parts[3].front());
        parts[4].emplace_back(pk.power((y + 1) % 3, 1), 0);
        TermsModP doubled = f;
        doubled.emplace_back(parts[3].front().first | pk.power(y, 3), parts[3].front().second);
        EXPECT_EQ(join_y(pk, parts, y, P), normalize(doubled, P)) << y;
    }
}

TEST(TermLists, CappedShiftsDropOnlyThePowersAboveTheCap) {
    const Packing pk{3, 10};
    nmod::Xorshift rng{0x7c3d};
    // Dense (vector kernel, word sums, and at a 61-bit prime the plain steps) and sparse
    // (a far term: shifted group by group); the capped variable shifted or not, the cap
    // below, at and above the degree.
    const TermsModP box = random_list(rng, pk, 1200, 12), far{{pk.power(0, 60) | pk.power(2, 60), 7}};
    // With and without AVX2: the values start in 32 bits below 2^31 and stay there
    // through the vector kernel, or go back to words for the other roads.
    for (const bool portable : {false, true}) {
        const bool was = nmod_mat::force_portable(portable);
        for (const std::uint64_t p : {P, (std::uint64_t{1} << 61) - 1}) {
            const nmod::Modulus m(p);
            for (const TermsModP& f : {box, add(box, far, P)}) {
                const std::vector<std::pair<std::size_t, std::uint64_t>> by{{0, 5}, {1, p - 77}, {2, 123456}};
                for (std::size_t v = 0; v < 3; ++v) {
                    std::vector<std::pair<std::size_t, std::uint64_t>> others, alone{by[v]};
                    for (const auto& s : by)
                        if (s.first != v) others.push_back(s);
                    for (const auto& shifts : {by, others, alone}) {
                        const TermsModP full = taylor_shift(pk, f, shifts, m);
                        for (const std::uint64_t d : {0, 4, 11, 70})
                            EXPECT_EQ(taylor_shift(pk, f, shifts, m, std::pair{v, d}), truncate(pk, full, v, d))
                                << p << " " << f.size() << " " << v << " " << shifts.size() << " " << d << " " << portable;
                    }
                }
            }
        }
        nmod_mat::force_portable(was);
    }
}

TEST(HenselLift, LiftsImposedFactorisations) {
    const nmod::Modulus m(P);
    const Packing pk{2, 8};   // x = variable 0, y = variable 1
    auto w = [&](std::uint64_t ex, std::uint64_t ey) { return pk.power(0, ex) | pk.power(1, ey); };
    const TermsModP one{{0, 1}};
    // x^2 - y^2 at y -> y + 1: x^2 - y^2 - 2y - 1 = (x - y - 1)(x + y + 1).
    const TermsModP f{{w(2, 0), 1}, {w(0, 2), P - 1}, {w(0, 1), P - 2}, {w(0, 0), P - 1}};
    auto r = lift(pk, m, f, 0, {1}, {2}, {{P - 1, 1}, {1, 1}}, {one, one});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], (TermsModP{{w(1, 0), 1}, {w(0, 1), P - 1}, {w(0, 0), P - 1}}));
    EXPECT_EQ((*r)[1], (TermsModP{{w(1, 0), 1}, {w(0, 1), 1}, {w(0, 0), 1}}));
    // x^2 - y - 1 is irreducible: the lift to y-degree 1 still closes, with -y/2 and y/2.
    const std::uint64_t half = (P + 1) / 2;
    r = lift(pk, m, {{w(2, 0), 1}, {w(0, 1), P - 1}, {w(0, 0), P - 1}}, 0, {1}, {1}, {{P - 1, 1}, {1, 1}}, {one, one});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], (TermsModP{{w(1, 0), 1}, {w(0, 1), P - half}, {w(0, 0), P - 1}}));
    // Two equal univariate factors are not coprime: none.
    EXPECT_FALSE(lift(pk, m, f, 0, {1}, {2}, {{1, 1}, {1, 1}}, {one, one}));
    // (y x + 2)(x + y + 3) at y -> y + 1 is (y + 1) x^2 + (y^2 + 5y + 6) x + 2y + 8; from the
    // image (x + 2)(x + 4) with lc(F_0) = y + 1 imposed the lift gives both factors back.
    const TermsModP g{{w(2, 1), 1}, {w(2, 0), 1}, {w(1, 2), 1}, {w(1, 1), 5}, {w(1, 0), 6}, {w(0, 1), 2}, {w(0, 0), 8}};
    r = lift(pk, m, g, 0, {1}, {2}, {{2, 1}, {4, 1}}, {{{w(0, 1), 1}, {0, 1}}, one});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], (TermsModP{{w(1, 1), 1}, {w(1, 0), 1}, {w(0, 0), 2}}));
    EXPECT_EQ((*r)[1], (TermsModP{{w(1, 0), 1}, {w(0, 1), 1}, {w(0, 0), 4}}));
}

TEST(HenselLift, OneVariableOnDenseArraysAgreesWithTheGeneralLoop) {
    // One lifted variable runs on dense arrays; listing a second, absent, variable takes the
    // general loop. Products of random factors monic in x, at a large word prime (128-bit
    // sums) and a small one (the lazy kernel), with and without imposed leading coefficients.
    nmod::Xorshift rng{0x11f7};
    for (const std::uint64_t p : {std::uint64_t{1000003}, (std::uint64_t{1} << 61) - 1}) {
        const nmod::Modulus m(p);
        const Packing pk{3, 12};   // x = variable 0, y = variable 1, z = variable 2 (absent)
        for (int k = 0; k < 4; ++k) {
            const std::size_t r = 2 + k % 3;
            std::vector<TermsModP> factors(r), lcs(r, TermsModP{{0, 1}});
            std::vector<Uni> images(r);
            TermsModP f{{0, 1}};
            for (std::size_t i = 0; i < r; ++i) {
                const std::uint64_t deg = 1 + (rng() % 3);
                TermsModP g{{pk.power(0, deg), 1}};
                if (k % 2 == 1) g.emplace_back(pk.power(0, deg) | pk.power(1, 1), 1 + rng() % (p - 1));
                for (std::uint64_t e = 0; e < deg; ++e)
                    for (std::uint64_t j = 0; j < 3; ++j) g.emplace_back(pk.power(0, e) | pk.power(1, j), rng() % p);
                g = normalize(std::move(g), p);
                lcs[i] = coeff(pk, g, 0, deg);
                images[i] = univ(pk, coeff(pk, g, 1, 0), 0);
                factors[i] = g;
                f = mul(f, g, m);
            }
            std::uint64_t dy = 0;
            for (const auto& t : f) dy = std::max(dy, pk.field(t.first, 1));
            const auto dense = lift(pk, m, f, 0, {1}, {dy}, images, lcs);
            const auto general = lift(pk, m, f, 0, {1, 2}, {dy, 0}, images, lcs);
            ASSERT_TRUE(dense && general) << p << " " << k;
            EXPECT_EQ(*dense, *general) << p << " " << k;
            // Coprime images make the lift unique: the factors come back.
            EXPECT_EQ(*dense, factors) << p << " " << k;
        }
    }
}

TEST(HenselLift, SeveralVariablesGiveTheFactorsBack) {
    // Random factors in x and two or three more variables, monic in x or with imposed
    // leading coefficients, lifted from their images at 0: at a small prime (sums in one
    // word) and at a 61-bit one (reduced product by product).
    nmod::Xorshift rng{0x2b9d};
    const Packing pk{4, 12};
    for (const std::uint64_t p : {std::uint64_t{1000003}, (std::uint64_t{1} << 61) - 1}) {
        const nmod::Modulus m(p);
        for (int k = 0; k < 8; ++k) {
            const std::size_t r = 2 + k % 2, nv = 3 + (k / 2) % 2;
            std::vector<TermsModP> factors(r), lcs(r, TermsModP{{0, 1}});
            std::vector<Uni> images(r);
            TermsModP f{{0, 1}};
            for (std::size_t i = 0; i < r; ++i) {
                // Some of degree 10 and more, for rows longer than two vectors.
                const std::uint64_t deg = 2 + (rng() % 3) + (k % 4 == 1 ? 8 : 0);
                TermsModP g{{pk.power(0, deg), 1}};
                if (k % 4 >= 2) g.emplace_back(pk.power(0, deg) | pk.power(1, 1) | pk.power(nv - 1, 1), 1 + rng() % (p - 1));
                // Every coefficient in x has a constant term, so the images are random.
                for (std::uint64_t e = 0; e < deg; ++e)
                    for (int t = 0; t < 6; ++t) {
                        std::uint64_t w = pk.power(0, e);
                        for (std::size_t v = 1; v < nv && t > 0; ++v) w |= pk.power(v, rng() % 3);
                        g.emplace_back(w, rng() % p);
                    }
                g = normalize(std::move(g), p);
                lcs[i] = coeff(pk, g, 0, deg);
                TermsModP at0 = g;
                for (std::size_t v = 1; v < nv; ++v) at0 = coeff(pk, at0, v, 0);
                images[i] = univ(pk, at0, 0);
                factors[i] = g;
                f = mul(f, g, m);
            }
            std::vector<std::size_t> vars;
            std::vector<std::uint64_t> degs;
            for (std::size_t v = 1; v < nv; ++v) {
                std::uint64_t d = 0;
                for (const auto& t : f) d = std::max(d, pk.field(t.first, v));
                vars.push_back(v), degs.push_back(d);
            }
            // With and without the vector kernels.
            for (const bool portable : {false, true}) {
                const bool was = nmod_mat::force_portable(portable);
                const auto lifted = lift(pk, m, f, 0, vars, degs, images, lcs);
                nmod_mat::force_portable(was);
                ASSERT_TRUE(lifted) << p << " " << k << " " << portable;
                EXPECT_EQ(*lifted, factors) << p << " " << k << " " << portable;
            }
        }
    }
}

}  // namespace

}  // namespace hensel_test
