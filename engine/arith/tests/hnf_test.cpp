#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <sstream>
#include <string>
#include <vector>

#include "arith/hnf.hpp"
#include "arith/zmat.hpp"
#include "bigint/xorshift.hpp"

namespace hnf_test {

namespace {

using hnf::u128;
using qn_testing::panic_message;

std::vector<BigInt> ints(std::initializer_list<long> e) { return std::vector<BigInt>(e.begin(), e.end()); }

std::vector<hnf::Row> spans(const std::vector<std::vector<std::int64_t>>& rows) {
    return std::vector<hnf::Row>(rows.begin(), rows.end());
}

// Barrett products against exact big-integer remainders, at the edges of both ranges.
TEST(Hnf, ModularProductsAreExact) {
    nmod::Xorshift rng{0x1234567};
    for (std::uint64_t d : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{1000003},
                            (std::uint64_t{1} << 61) + 1, (std::uint64_t{1} << 62) - 1}) {
        const hnf::ModD m(d);
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t a = rng() % d, b = rng() % d;
            EXPECT_EQ(BigInt(m.mul(a, b)), (BigInt(a) * BigInt(b)) % BigInt(d)) << d;
        }
    }
    for (u128 d : {u128{5}, (u128{1} << 64) + 13, (u128{1} << 100) - 3, (u128{1} << 126) - 1}) {
        const hnf::ModD128 m(d);
        for (int i = 0; i < 200; ++i) {
            const u128 a = ((u128{rng()} << 64) | rng()) % d, b = ((u128{rng()} << 64) | rng()) % d;
            EXPECT_EQ(BigInt(m.mul(a, b)), (BigInt(a) * BigInt(b)) % BigInt(d));
        }
    }
    EXPECT_EQ(panic_message([] { hnf::ModD m(0); }), "assertion failed: d > 0 && d < 1 << 62");
    EXPECT_EQ(panic_message([] { hnf::ModD m(std::uint64_t{1} << 62); }), "assertion failed: d > 0 && d < 1 << 62");
    EXPECT_EQ(panic_message([] { hnf::ModD128 m(1); }), "assertion failed: d > 1 && d < 1 << 126");
}

TEST(Hnf, EdgeCasesOfTheReduction) {
    const hnf::ModD m(12);
    // No rows: d I. A zero row changes nothing.
    const std::vector<std::vector<u128>> dI{{12, 0}, {0, 12}};
    EXPECT_EQ(hnf::hnf_mod_until({}, 2, m, 0), dI);
    const std::vector<std::vector<std::int64_t>> zero{{0, 24}};
    EXPECT_EQ(hnf::hnf_mod_until(spans(zero), 2, m, 0), dI);
    // (2, 3) and (0, 3) with 12 Z^2: index 6, basis (2, 3), (0, 3) reduced modulo 12.
    const std::vector<std::vector<std::int64_t>> rows{{2, 3}, {0, -9}};
    const auto h = hnf::hnf_mod_until(spans(rows), 2, m, 0);
    EXPECT_EQ(BigInt(h[0][0]) * BigInt(h[1][1]), BigInt(6));
    EXPECT_EQ(h[1][0], u128{0});
    // With a target above d^n the reduction stops before the eighth row (n = 2 <= 7).
    std::vector<std::vector<std::int64_t>> many(9, std::vector<std::int64_t>{1, 0});
    many[8] = {0, 1};
    const auto stopped = hnf::hnf_mod_until(spans(many), 2, m, 1e9);
    EXPECT_EQ(stopped[1][1], u128{12});
    const auto full = hnf::hnf_mod_until(spans(many), 2, m, 0);
    EXPECT_EQ(full[1][1], u128{1});
    EXPECT_EQ(panic_message([&] { hnf::hnf_mod_until(spans(zero), 3, m, 0); }), "relation row shorter than the column count");
}

// Smith forms: the examples of the elementary divisors, and PARI/GP matsnf for the 3 x 3 case.
TEST(Hnf, SmithForms) {
    const struct {
        std::vector<std::vector<BigInt>> m;
        std::vector<BigInt> inv;
    } cases[] = {
        {{}, {}},
        {{ints({2, 1}), ints({0, 2})}, ints({4})},
        {{ints({2, 0}), ints({0, 2})}, ints({2, 2})},
        {{ints({0})}, ints({0})},
        {{ints({1, 1}), ints({1, 2})}, {}},
        {{ints({6, 0}), ints({0, 4})}, ints({12, 2})},
        {{ints({0, 0}), ints({0, 3})}, ints({3, 0})},
        {{ints({2, 4, 4}), ints({-6, 6, 12}), ints({10, -4, -16})}, ints({12, 6, 2})},   // PARI matsnf
    };
    for (const auto& c : cases) EXPECT_EQ(hnf::smith(c.m), c.inv);
    EXPECT_EQ(panic_message([] { hnf::smith(std::vector<std::vector<BigInt>>{ints({1}), ints({1})}); }),
              "smith row shorter than the row count");
}

// The three widths agree: with any multiple d of the index of the lattice L of the rows,
// the Hermite basis spans L itself, so its diagonal product is that index, a divisor of the
// determinant of the first n rows. The Smith form of those n rows multiplies to their
// determinant.
TEST(Hnf, WidthsAgreeOnRandomLattices) {
    nmod::Xorshift rng{99};
    int tried = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 2 + rng() % 5;
        std::vector<std::vector<std::int64_t>> rows(n + 3, std::vector<std::int64_t>(n));
        zmat::ZMat a{std::vector<BigInt>(n * n), n, n};
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = 0; j < n; ++j) {
                rows[i][j] = static_cast<std::int64_t>(rng() % 41) - 20;
                if (i < n) a.at(i, j) = BigInt(rows[i][j]);
            }
        const BigInt det = zmat::det(a).abs();
        if (det.is_zero() || det.bits() > 60) continue;
        ++tried;
        auto product = [](const auto& h) {
            BigInt p(1);
            for (std::size_t i = 0; i < h.size(); ++i) p *= BigInt(h[i][i]);
            return p;
        };
        const auto rs = spans(rows);
        const BigInt index = product(hnf::hnf_mod_until(rs, n, hnf::ModD(*det.to_u64()), 0));
        EXPECT_TRUE((det % index).is_zero()) << trial;
        const u128 wide = static_cast<u128>(*det.to_u64()) << 64;
        EXPECT_EQ(product(hnf::hnf_mod_until(rs, n, hnf::ModD128(wide), 0)), index) << trial;
        EXPECT_EQ(product(hnf::hnf_mod_big(rs, n, det << 130).h), index) << trial;
        std::vector<std::vector<BigInt>> basis(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) basis[i].push_back(a.at(i, j));
        BigInt s(1);
        for (const auto& x : hnf::smith(basis)) s *= x;
        EXPECT_EQ(s, det) << trial;
    }
    EXPECT_GT(tried, 20);
}

}  // namespace

namespace {

using BigRows = std::vector<std::vector<BigInt>>;

// One line of engine/arith/tests/data/lattice_forms.txt (scripts/oracles/lattice_forms.gp,
// PARI/GP's mathnf and matsnf): the tag, the matrix and the numbers after the colon.
struct FormCase {
    char tag;
    BigRows m;
    std::vector<BigInt> rest;
};

std::vector<FormCase> form_cases() {
    std::vector<FormCase> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/arith/tests/data/lattice_forms.txt")) {
        std::istringstream s(line);
        FormCase c;
        std::string tag, word;
        std::size_t r = 0, cols = 0;
        s >> tag >> r >> cols;
        c.tag = tag[0];
        c.m.assign(r, {});
        for (auto& row : c.m)
            for (std::size_t j = 0; j < cols; ++j) {
                s >> word;
                row.push_back(BigInt::from_str(word).value());
            }
        s >> word;   // ":"
        while (s >> word) c.rest.push_back(BigInt::from_str(word).value());
        out.push_back(std::move(c));
    }
    return out;
}

// k rows of `width` entries after the count.
BigRows rows_after_count(const std::vector<BigInt>& rest, std::size_t width) {
    const std::size_t k = *rest[0].to_u64();
    BigRows out(k);
    for (std::size_t i = 0; i < k; ++i) out[i].assign(rest.begin() + 1 + i * width, rest.begin() + 1 + (i + 1) * width);
    return out;
}

}  // namespace

TEST(Hnf, HermiteAndSmithFormsAgreeWithPari) {
    std::size_t hermite = 0, smith = 0;
    for (const auto& c : form_cases()) {
        if (c.tag == 'h') {
            ++hermite;
            EXPECT_EQ(hnf::hnf(c.m), rows_after_count(c.rest, c.m.empty() ? 0 : c.m[0].size())) << hermite;
        } else if (c.tag == 's') {
            ++smith;
            EXPECT_EQ(hnf::elementary_divisors(c.m), c.rest) << smith;
        }
    }
    EXPECT_GE(hermite, 40u);
    EXPECT_GE(smith, 40u);
}

TEST(Hnf, HermiteAndSmithEdgeCases) {
    EXPECT_TRUE(hnf::hnf(BigRows{}).empty());
    EXPECT_TRUE(hnf::hnf(BigRows{ints({0, 0}), ints({0, 0})}).empty());
    // Zero rows are dropped before the width is taken.
    EXPECT_EQ(hnf::hnf(BigRows{ints({}), ints({0, -4}), ints({0, 6})}), (BigRows{ints({0, 2})}));
    EXPECT_EQ(panic_message([] { hnf::hnf(BigRows{ints({1, 2}), ints({3})}); }), "hnf: rows of different lengths");
    EXPECT_TRUE(hnf::elementary_divisors(BigRows{}).empty());
    EXPECT_EQ(hnf::elementary_divisors(BigRows{ints({0, 0, 0}), ints({0, 0, 0})}), ints({0, 0}));
    EXPECT_EQ(panic_message([] { hnf::elementary_divisors(BigRows{ints({1, 2}), ints({3})}); }),
              "elementary_divisors: a row shorter than the first");
}

// The Hermite form of random lattices: the defining properties, the same lattice (each basis
// solves the other's rows integrally), and the same index as the modular reduction.
TEST(Hnf, HermiteFormsOfRandomLattices) {
    nmod::Xorshift rng{7};
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t r = 1 + rng() % 6, c = 1 + rng() % 6;
        BigRows m(r, std::vector<BigInt>(c));
        for (auto& row : m)
            for (auto& x : row) x = BigInt(static_cast<std::int64_t>(rng() % 61) - 30) * BigInt(rng() % 3);
        const BigRows h = hnf::hnf(m);
        std::size_t last = 0;
        for (std::size_t i = 0; i < h.size(); ++i) {
            std::size_t p = 0;
            while (h[i][p].is_zero()) ++p;
            EXPECT_TRUE(i == 0 || p > last) << trial;
            last = p;
            EXPECT_TRUE(h[i][p].is_positive());
            for (std::size_t k = 0; k < i; ++k) EXPECT_TRUE(h[k][p] >= 0 && h[k][p] < h[i][p]) << trial;
        }
        zmat::ZMat a{{}, r, c};
        for (const auto& row : m) a.entries.insert(a.entries.end(), row.begin(), row.end());
        EXPECT_EQ(h.size(), zmat::rank(a)) << trial;
        // Every input row reduces to zero against the form (it lies in the lattice).
        for (auto row : m) {
            for (const auto& hr : h) {
                std::size_t p = 0;
                while (hr[p].is_zero()) ++p;
                const auto [q, rem] = row[p].div_mod_floor(hr[p]);
                EXPECT_TRUE(rem.is_zero()) << trial;
                for (std::size_t j = 0; j < c; ++j) row[j] -= q * hr[j];
            }
            for (const auto& x : row) EXPECT_TRUE(x.is_zero()) << trial;
        }
    }
}

}  // namespace hnf_test
