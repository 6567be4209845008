/*
 * Checks elimination, determinants and LU factors modulo a prime against a slow reference and
 * against small cases worked by hand. Random matrices are built as products of two factors, which
 * bounds their rank, and then go through both plain_rref and nmod_mat::Echelon::run. The latter
 * overwrites its argument, so the tests hand it a copy whenever the input is needed again. The
 * list of primes is shared by the random tests and runs from 2 to just under 2^64, where sums and
 * products of residues no longer fit in 64 bits.
 */
#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"

#include "qn_testing.hpp"

#include <vector>

#include "arith/nmod_mat.hpp"
#include "nmod_mat_echelon.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace nmod_mat_test {

namespace {

using nmod::Modulus;
using nmod_mat::Mat;
using u128 = unsigned __int128;

using qn_testing::panic_message;

using nmod::Xorshift;

// The entries are row-major: entry (i, j) is d[i * c + j].
Mat make(std::uint64_t p, std::size_t r, std::size_t c, std::vector<std::uint64_t> d) {
    return Mat{std::move(d), r, c, Modulus(p)};
}

// A plain Gauss-Jordan elimination that reduces after every product: the reference.
struct Plain {
    // The whole matrix in the input's shape, with the zero rows kept at the bottom.
    std::vector<std::uint64_t> rref;
    std::vector<std::size_t> pivots;
    // The signed product of the pivots found. Below full rank this is not the determinant: [[1,
    // 2], [2, 4]] modulo 7 has the single pivot 1 and gives 1, not 0.
    std::uint64_t det;
};
Plain plain_rref(const Mat& a) {
    const std::uint64_t p = a.modulus.n();
    std::vector<std::uint64_t> d = a.data;
    auto at = [&](std::size_t i, std::size_t j) -> std::uint64_t& { return d[i * a.cols + j]; };
    auto mulmod = [&](std::uint64_t x, std::uint64_t y) { return std::uint64_t(u128(x) * y % p); };
    std::vector<std::size_t> piv;
    std::uint64_t det = 1 % p;
    std::size_t r = 0;
    for (std::size_t c = 0; c < a.cols && r < a.rows; ++c) {
        std::size_t i = r;
        while (i < a.rows && at(i, c) == 0) ++i;
        // No pivot in this column: r stays, so the next column is tried with the same row.
        if (i == a.rows) continue;
        if (i != r) {
            for (std::size_t j = 0; j < a.cols; ++j) std::swap(at(i, j), at(r, j));
            // An exchange negates the determinant; zero is kept apart because p - 0 would be p,
            // not a reduced residue.
            det = det ? p - det : 0;
        }
        // The pivot has to be taken before the row is scaled, which turns it into 1.
        det = mulmod(det, at(r, c));
        const std::uint64_t inv = *a.modulus.inv(at(r, c));
        for (std::size_t j = 0; j < a.cols; ++j) at(r, j) = mulmod(at(r, j), inv);
        for (std::size_t t = 0; t < a.rows; ++t) {
            if (t == r || at(t, c) == 0) continue;
            // Copied because the loop overwrites at(t, c) on its way along the row.
            const std::uint64_t l = at(t, c);
            // Adding p first keeps the difference from going below zero, in 128 bits because the
            // sum can pass 2^64. With p = 7, entry 2, l = 3 and pivot row entry 4: 2 + 7 - 5 = 4.
            for (std::size_t j = 0; j < a.cols; ++j) at(t, j) = std::uint64_t((u128(at(t, j)) + p - mulmod(l, at(r, j))) % p);
        }
        piv.push_back(c);
        ++r;
    }
    return {d, piv, det};
}

// Random matrices of rank at most `rank` (products of random factors) with some zero columns.
Mat random_mat(Xorshift& rng, std::uint64_t p, std::size_t rows, std::size_t cols, std::size_t rank) {
    const Modulus m(p);
    // With rank 0 both factors are empty and d stays the zero matrix.
    std::vector<std::uint64_t> l(rows * rank), r(rank * cols), d(rows * cols, 0);
    for (auto& x : l) x = rng() % p;
    for (auto& x : r) x = rng() % p;
    // Clearing columns 0, 7, 14 and so on of the right factor clears the same columns of the
    // product, so elimination has to step over them. A 20 x 20 matrix loses three columns and has
    // rank at most 17.
    for (std::size_t c = 0; c < cols; c += 7)
        for (std::size_t k = 0; k < rank; ++k) r[k * cols + c] = 0;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            std::uint64_t s = 0;
            for (std::size_t k = 0; k < rank; ++k) s = m.add(s, m.mul(l[i * rank + k], r[k * cols + j]));
            d[i * cols + j] = s;
        }
    return make(p, rows, cols, d);
}

// Primes with reduction intervals 2^30 (small), 16 (near 2^62), 4 (near 2^63) and 1 (near
// 2^64), so the folding of the delayed reduction is exercised at every interval.
const std::uint64_t PRIMES[] = {2, 7, (std::uint64_t{1} << 31) - 1, (std::uint64_t{1} << 62) - 57,
                                (std::uint64_t{1} << 63) - 25, ~std::uint64_t{0} - 58};

TEST(NmodMat, ReductionInterval) {
    // The expected values equal 2^128 / p^2 rounded down and capped at 2^30, the number of
    // products below p^2 that a 128-bit sum can hold. Near 2^49 that is 2^128 / 2^98 = 2^30, right
    // at the cap; near 2^62 it is 2^4 = 16.
    EXPECT_EQ(nmod_mat::reduction_interval(2), std::uint64_t{1} << 30);
    EXPECT_EQ(nmod_mat::reduction_interval((std::uint64_t{1} << 49) - 81), std::uint64_t{1} << 30);
    EXPECT_EQ(nmod_mat::reduction_interval((std::uint64_t{1} << 62) - 57), 16u);
    EXPECT_EQ(nmod_mat::reduction_interval((std::uint64_t{1} << 63) - 25), 4u);
    EXPECT_EQ(nmod_mat::reduction_interval(~std::uint64_t{0} - 58), 1u);
}

TEST(NmodMat, BlockedEliminationEqualsPlainElimination) {
    Xorshift rng{0x9e3779b97f4a7c15};
    // Square, wide and tall shapes, a single row, a single column, rank well below both
    // dimensions, and the zero matrix.
    const struct { std::size_t rows, cols, rank; } shapes[] = {
        {20, 20, 20}, {35, 35, 35}, {33, 50, 33}, {40, 30, 17}, {50, 45, 45}, {1, 5, 1}, {6, 1, 1}, {18, 18, 0},
    };
    for (std::uint64_t p : PRIMES)
        for (const auto& s : shapes) {
            const Mat a = random_mat(rng, p, s.rows, s.cols, s.rank);
            const Plain want = plain_rref(a);
            Mat red = a;
            auto [piv, det] = nmod_mat::Echelon::run(red, true, true);
            EXPECT_EQ(piv, want.pivots) << p << " " << s.rows << "x" << s.cols;
            EXPECT_EQ(red.data, want.rref) << p << " " << s.rows << "x" << s.cols;
            if (s.rows == s.cols) {
                EXPECT_EQ(a.det(), piv.size() == s.rows ? want.det : 0) << p << " " << s.rows;
                // Below full rank this partial product depends on which rows supply the pivots, so
                // it matches only if run's choice agrees with the reference, which takes the first
                // nonzero entry from the top.
                EXPECT_EQ(det, want.det) << p;
            }
            // The plain echelon form (not reduced) has the same rank and leading ones.
            Mat ech = a;
            auto [piv2, det2] = nmod_mat::Echelon::run(ech, false, false);
            EXPECT_EQ(piv2, want.pivots);
            for (std::size_t i = 0; i < piv2.size(); ++i) {
                EXPECT_EQ(ech.at(i, piv2[i]), 1u);
                // Entries above a pivot may be nonzero in this form, so just those to its left are
                // checked.
                for (std::size_t j = 0; j < piv2[i]; ++j) EXPECT_EQ(ech.at(i, j), 0u);
            }
            // Rows past the rank must be entirely zero, with no elimination multipliers left
            // behind.
            for (std::size_t i = piv2.size(); i < s.rows; ++i)
                for (std::size_t j = 0; j < s.cols; ++j) EXPECT_EQ(ech.at(i, j), 0u);
        }
}

TEST(NmodMat, LuFactorsAndSolves) {
    Xorshift rng{12345};
    for (std::uint64_t p : PRIMES) {
        if (p == 2) continue;
        for (std::size_t n : {1, 2, 17, 40}) {
            const Mat a = random_mat(rng, p, n, n, n);
            const auto lu = a.lu();
            // No factorisation means a singular matrix, and det() has to agree.
            if (!lu) {
                EXPECT_EQ(a.det(), 0u);
                continue;
            }
            const Modulus& m = a.modulus;
            std::vector<std::uint64_t> b(n);
            for (auto& x : b) x = rng() % p;
            const auto x = lu->solve_vec(b);
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t s = 0;
                for (std::size_t j = 0; j < n; ++j) s = m.add(s, m.mul(a.at(i, j), x[j]));
                EXPECT_EQ(s, b[i]) << p << " n=" << n;
            }
            // Without the cached pivot inverses the solve takes the same route.
            nmod_mat::Lu bare{lu->mat, lu->perm, {}};
            EXPECT_EQ(bare.solve_vec(b), x);
        }
    }
}

TEST(NmodMat, SmallCases) {
    // p = 2: identity.
    Mat id = make(2, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    auto [piv, det] = nmod_mat::Echelon::run(id, false, true);
    EXPECT_EQ(piv, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(det, 1u);
    // Zero matrix and the empty matrix.
    EXPECT_EQ(make(7, 2, 2, {0, 0, 0, 0}).det(), 0u);
    // The determinant of a 0 x 0 matrix is the empty product, 1.
    EXPECT_EQ(make(7, 0, 0, {}).det(), 1u);
    // One exchange: det = p - 1, perm [1, 0].
    const Mat swap = make(101, 2, 2, {0, 1, 1, 0});
    EXPECT_EQ(swap.det(), 100u);
    EXPECT_EQ(swap.lu()->perm, (std::vector<std::size_t>{1, 0}));
    // First column zero: pivots start at column 1.
    Mat z = make(7, 2, 3, {0, 1, 2, 0, 3, 4});
    // Columns 1 and 2 hold [[1, 2], [3, 4]], whose determinant -2 = 5 is nonzero modulo 7, so both
    // get a pivot.
    EXPECT_EQ(nmod_mat::Echelon::run(z, true, false).first, (std::vector<std::size_t>{1, 2}));
    // [[1, 2], [3, 4]] mod 7 reduces to the identity.
    Mat q = make(7, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(nmod_mat::Echelon::run(q, true, false).first, (std::vector<std::size_t>{0, 1}));
    // Row 2 minus 3 times row 1 is (0, 5); scaling by 3, the inverse of 5, gives (0, 1), which
    // then clears the 2 above it.
    EXPECT_EQ(q.data, (std::vector<std::uint64_t>{1, 0, 0, 1}));
    // Singular LU is absent; the identity solves to b.
    EXPECT_FALSE(make(7, 2, 2, {1, 2, 2, 4}).lu().has_value());
    const auto lu = make(7, 2, 2, {1, 0, 0, 1}).lu();
    EXPECT_EQ(lu->solve_vec(std::vector<std::uint64_t>{3, 5}), (std::vector<std::uint64_t>{3, 5}));
}

TEST(NmodMat, Failures) {
    // The determinant 2 * 1 - 1 * 1 = 1 is a unit modulo 12, but the leading entry 2 has no
    // inverse there; the call must panic rather than return a value.
    EXPECT_EQ(panic_message([] { make(12, 2, 2, {2, 1, 1, 1}).det(); }), "modulus not prime");
    EXPECT_EQ(panic_message([] { make(7, 2, 3, {1, 2, 3, 4, 5, 6}).det(); }), "determinant of a non-square matrix");
    EXPECT_EQ(panic_message([] { make(7, 2, 3, {1, 2, 3, 4, 5, 6}).lu(); }),
              "LU factorisation of a non-square matrix: left 2, right 3");
    // lu() yields nothing for a singular matrix, so the factors are built by hand: the zero at (0,
    // 0) is a pivot without an inverse, and no inverses are cached.
    EXPECT_EQ(panic_message([] { nmod_mat::Lu{make(7, 2, 2, {0, 0, 0, 1}), {0, 1}, {}}.solve_vec(std::vector<std::uint64_t>{1, 1}); }),
              "singular");
    const auto lu = make(7, 2, 2, {1, 0, 0, 1}).lu();
    EXPECT_EQ(panic_message([&] { lu->solve_vec(std::vector<std::uint64_t>{1}); }), "right-hand side shorter than the matrix");
}

TEST(NmodMat, InterruptUnwinds) {
    Xorshift rng{5};
    Mat a = random_mat(rng, 1000003, 40, 40, 40);
    // Both calls below must see the request, so the flag has to stay in scope until the end of the
    // test.
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(nmod_mat::Echelon::run(a, true, false), interrupt::Interrupted);
    // A wide matrix without pivots never flushes; its columns are polled.
    Mat wide = make(7, 2, 5000, std::vector<std::uint64_t>(10000, 0));
    EXPECT_THROW(nmod_mat::Echelon::run(wide, false, false), interrupt::Interrupted);
}

}  // namespace

}  // namespace nmod_mat_test
