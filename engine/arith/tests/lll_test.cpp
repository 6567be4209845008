// The integral LLL: a known reduction, the rounding of the size reduction, and properties of
// reduced bases of random lattices (the same lattice, the LLL conditions, exact Gram data).
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <sstream>
#include <string>

#include "arith/hnf.hpp"
#include "arith/lll.hpp"
#include "arith/zmat.hpp"
#include "bigint/xorshift.hpp"

namespace lll_test {

namespace {

using lll::Row;
using Rows = std::vector<Row>;

Rows rows_of(std::initializer_list<std::initializer_list<long>> m) {
    Rows out;
    for (const auto& r : m) {
        Row row;
        for (long x : r) row.emplace_back(x);
        out.push_back(std::move(row));
    }
    return out;
}

zmat::ZMat square(const Rows& r) {
    zmat::ZMat m;
    m.rows = m.cols = r.size();
    for (const auto& row : r)
        for (const auto& x : row) m.entries.push_back(x);
    return m;
}

BigInt dot(const Row& a, const Row& b) {
    BigInt s(0);
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

TEST(Lll, KnownReductions) {
    // The basis (1, 1, 1), (-1, 0, 2), (3, 5, 6): PARI/GP's qflll gives the reduced basis
    // (0, 1, 0), (1, 0, 1), (-1, 0, 2).
    const auto r = lll::reduce(rows_of({{1, 1, 1}, {-1, 0, 2}, {3, 5, 6}}));
    EXPECT_EQ(r.rows, rows_of({{0, 1, 0}, {1, 0, 1}, {-1, 0, 2}}));
    EXPECT_EQ(r.d, (std::vector<BigInt>{BigInt(1), BigInt(1), BigInt(2), BigInt(9)}));
    // One row, and no rows.
    EXPECT_EQ(lll::reduce(rows_of({{3, 4}})).rows, rows_of({{3, 4}}));
    EXPECT_TRUE(lll::reduce({}).rows.empty());
    // Size reduction rounds mu to the nearest integer with halves rounded up, and leaves
    // |mu| = 1/2 alone: mu = 1/2, 3/2 (q = 2), -3/2 (q = -1) against the first row (2, 0).
    EXPECT_EQ(lll::reduce(rows_of({{2, 0}, {1, 5}})).rows, rows_of({{2, 0}, {1, 5}}));
    EXPECT_EQ(lll::reduce(rows_of({{2, 0}, {3, 5}})).rows, rows_of({{2, 0}, {-1, 5}}));
    EXPECT_EQ(lll::reduce(rows_of({{2, 0}, {-3, 5}})).rows, rows_of({{2, 0}, {-1, 5}}));
    // Dependent rows are outside the contract, but never reach a division by zero in GMP:
    // they end as zero rows or unwind.
    for (const auto& rows : {rows_of({{1, 2}, {2, 4}}), rows_of({{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}),
                             rows_of({{0, 1, 1}, {1, 2, 3}, {2, 4, 6}, {5, 0, 1}})}) {
        try {
            (void)lll::reduce(rows);
        } catch (const qn::Panic& e) {
            EXPECT_STREQ(e.what(), "the rows are linearly dependent");
        }
    }
}

// Random square lattices with entries of up to 40 bits, some with a large last column: the
// result spans the same lattice (|det| kept, the transformation integral), satisfies the
// reduction conditions |mu| <= 1/2 and B_k >= (99/100 - mu^2) B_(k-1), and d holds its Gram
// determinants.
TEST(Lll, ReducedBasesOfRandomLattices) {
    nmod::Xorshift rng{0x1234567};
    for (int trial = 0; trial < 25; ++trial) {
        const std::size_t n = 2 + trial % 7;
        Rows in(n, Row(n));
        for (auto& row : in)
            for (auto& x : row) x = BigInt(static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 40)) - (std::int64_t{1} << 39));
        if (trial % 3 == 0) in[0][n - 1] = BigInt(1) << 200;
        const BigInt det_in = zmat::det(square(in));
        if (det_in.is_zero()) continue;
        const auto r = lll::reduce(in);
        ASSERT_EQ(r.rows.size(), n);
        EXPECT_EQ(zmat::det(square(r.rows)).abs(), det_in.abs());
        // The rows of the result are integer combinations of the input rows: X in = out.
        zmat::ZMat inT = square(in), outT = square(r.rows);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) inT.at(i, j) = in[j][i], outT.at(i, j) = r.rows[j][i];
        const auto x = zmat::solve(inT, outT);
        ASSERT_TRUE(x.has_value());
        EXPECT_TRUE(x->den == BigInt(1) || x->den == BigInt(-1));
        // The Gram data from determinants of Gram matrices, independently of the reduction:
        // d[i+1] = det <b_a, b_c> (a, c <= i) and lambda[k][j] = the same determinant with
        // row j of the Gram matrix taken from b_k. Then the conditions, exactly:
        // |2 lambda[k][j]| <= d[j+1] and 100 d[k+1] d[k-1] >= 99 d[k]^2 - 100 lambda[k][k-1]^2.
        auto gram_det = [&](std::size_t j, std::size_t k) {
            zmat::ZMat g;
            g.rows = g.cols = j + 1;
            for (std::size_t a = 0; a <= j; ++a)
                for (std::size_t c = 0; c <= j; ++c) g.entries.push_back(dot(r.rows[a == j ? k : a], r.rows[c]));
            return zmat::det(g);
        };
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(gram_det(k, k), r.d[k + 1]);
            for (std::size_t j = 0; j < k; ++j) {
                const BigInt lambda = gram_det(j, k);
                EXPECT_LE((lambda * BigInt(2)).abs(), r.d[j + 1]) << "trial " << trial;
                if (j + 1 == k) {
                    EXPECT_GE(BigInt(100) * r.d[k + 1] * r.d[k - 1],
                              BigInt(99) * r.d[k] * r.d[k] - BigInt(100) * lambda * lambda);
                }
            }
        }
    }
}

// The Gram data of rows by the integral Gram-Schmidt recurrence, from scratch: d[i+1] the
// Gram determinants and lambda[k][j] = d[j+1] mu[k][j].
struct Gram {
    std::vector<BigInt> d;
    std::vector<std::vector<BigInt>> lambda;
};
Gram gram(const Rows& b) {
    const std::size_t n = b.size();
    Gram g;
    g.d.push_back(BigInt(1));
    g.d.resize(n + 1);
    g.lambda.assign(n, std::vector<BigInt>(n));
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j <= k; ++j) {
            BigInt u = dot(b[k], b[j]);
            for (std::size_t i = 0; i < j; ++i) u = (g.d[i + 1] * u - g.lambda[k][i] * g.lambda[j][i]) / g.d[i];
            (j < k ? g.lambda[k][j] : g.d[k + 1]) = u;
        }
    return g;
}

// |2 lambda[k][j]| <= d[j+1] and 100 d[k+1] d[k-1] >= 99 d[k]^2 - 100 lambda[k][k-1]^2.
void expect_reduced(const Rows& b, const std::string& what) {
    const Gram g = gram(b);
    for (std::size_t k = 0; k < b.size(); ++k) {
        EXPECT_TRUE(g.d[k + 1].is_positive()) << what;
        for (std::size_t j = 0; j < k; ++j) EXPECT_LE((BigInt(2) * g.lambda[k][j]).abs(), g.d[j + 1]) << what;
        if (k > 0) {
            const BigInt& l = g.lambda[k][k - 1];
            EXPECT_GE(BigInt(100) * g.d[k + 1] * g.d[k - 1], BigInt(99) * g.d[k] * g.d[k] - BigInt(100) * l * l) << what;
        }
    }
}

// Any rows: the exact reductions of the reference examples (the same as PARI/GP's qflll).
TEST(Lll, AnyRowsKnownReductions) {
    const struct {
        Rows in, out;
    } cases[] = {
        {rows_of({{1, 1}, {1, 2}}), rows_of({{-1, 0}, {0, 1}})},
        {rows_of({{1, 0, 0, 1345}, {0, 1, 0, 35}, {0, 0, 1, 154}}), rows_of({{1, 1, -9, -6}, {0, 9, -2, 7}, {1, -3, -8, 8}})},
        {rows_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), rows_of({{0, 0, 1}, {-1, 1, 0}, {2, 1, 0}})},
        {rows_of({{2, 3}, {2, 3}}), rows_of({{0, 0}, {2, 3}})},
        {{}, {}},
        {rows_of({{3, 4}}), rows_of({{3, 4}})},
        {rows_of({{0, 0, 0}}), rows_of({{0, 0, 0}})},
        {rows_of({{0, 0}, {0, 0}, {1, 1}}), rows_of({{0, 0}, {0, 0}, {1, 1}})},
    };
    for (const auto& c : cases) EXPECT_EQ(lll::lll(c.in), c.out);
}

// The lattices of engine/arith/tests/data/lattice_forms.txt (knapsacks of dimension up to 30
// among them): as many rows back, the rank-deficiency as leading zero rows, the same lattice
// (PARI/GP's mathnf of the input) and the reduction conditions.
TEST(Lll, AnyRowsKeepTheLatticeOfPari) {
    std::size_t count = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/arith/tests/data/lattice_forms.txt")) {
        std::istringstream s(line);
        std::string tag, word;
        std::size_t r = 0, c = 0;
        s >> tag >> r >> c;
        if (tag != "l") continue;
        ++count;
        Rows m(r);
        for (auto& row : m)
            for (std::size_t j = 0; j < c; ++j) {
                s >> word;
                row.push_back(BigInt::from_str(word).value());
            }
        std::size_t k = 0;
        s >> word >> k;
        Rows h(k);
        for (auto& row : h)
            for (std::size_t j = 0; j < c; ++j) {
                s >> word;
                row.push_back(BigInt::from_str(word).value());
            }
        const Rows out = lll::lll(m);
        ASSERT_EQ(out.size(), r);
        for (std::size_t i = 0; i < r - k; ++i) EXPECT_EQ(out[i], Row(c)) << count;
        const Rows basis(out.begin() + static_cast<std::ptrdiff_t>(r - k), out.end());
        EXPECT_EQ(hnf::hnf(basis), h) << count;
        expect_reduced(basis, "lattice " + std::to_string(count));
    }
    EXPECT_GE(count, 30u);
}

}  // namespace

}  // namespace lll_test
