#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "arith/spelim.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "qn_testing.hpp"

namespace {

using qn_testing::panic_message;
using spelim::Pivots;
using spelim::Row;

constexpr std::uint32_t P31 = 2147483647;   // 2^31 - 1
constexpr std::size_t WORKER_COUNTS[] = {1, 2, 3, 8, 16};

}  // namespace

namespace spelim {
inline void PrintTo(const Row& r, std::ostream* os) {
    *os << "(";
    for (std::size_t i = 0; i < r.cols.size(); ++i) *os << (i ? ", " : "") << r.vals[i] << " at " << r.cols[i];
    *os << ")";
}
}  // namespace spelim

namespace {

Row row(std::vector<std::uint32_t> cols, std::vector<std::uint32_t> vals) { return Row{std::move(cols), std::move(vals)}; }

Pivots pivots_of(const std::vector<Row>& rows, std::size_t ncols, std::uint32_t p) {
    Pivots pv{std::vector<const Row*>(ncols, nullptr), p};
    for (const Row& r : rows) pv.rows[r.cols[0]] = &r;
    return pv;
}

// ---- dense references, reducing after every product -------------------------------------

using Dense = std::vector<std::uint64_t>;

Dense to_dense(const Row& r, std::size_t ncols) {
    Dense d(ncols, 0);
    for (std::size_t i = 0; i < r.cols.size(); ++i) d[r.cols[i]] = r.vals[i];
    return d;
}

Row to_sparse(const Dense& d) {
    Row r;
    for (std::size_t c = 0; c < d.size(); ++c)
        if (d[c] != 0) {
            r.cols.push_back(static_cast<std::uint32_t>(c));
            r.vals.push_back(static_cast<std::uint32_t>(d[c]));
        }
    return r;
}

std::uint64_t inv_mod(std::uint64_t a, std::uint64_t p) {   // Fermat: p prime
    std::uint64_t r = 1, e = p - 2;
    for (; e; e >>= 1, a = a * a % p)
        if (e & 1) r = r * a % p;
    return r;
}

// d -= t * r over the full row.
void sub_mul(Dense& d, const Dense& r, std::uint64_t t, std::uint64_t p) {
    for (std::size_t c = 0; c < d.size(); ++c)
        if (r[c]) d[c] = (d[c] + (p - t) * r[c]) % p;
}

std::vector<Row> dense_reduce(const Pivots& pv, const std::vector<Row>& rows, std::size_t ncols) {
    std::vector<Row> out;
    for (const Row& r : rows) {
        Dense d = to_dense(r, ncols);
        for (std::size_t c = 0; c < ncols; ++c)
            if (pv.rows[c] && d[c]) sub_mul(d, to_dense(*pv.rows[c], ncols), d[c], pv.p);
        out.push_back(to_sparse(d));
    }
    return out;
}

// Incremental Gauss-Jordan: the reduced echelon basis (sorted by leading column) and the
// indices of the rows that raised the rank.
struct DenseEchelon {
    std::vector<Dense> basis;
    std::vector<std::size_t> sources;
};

DenseEchelon dense_echelon(const std::vector<Row>& rows, std::size_t ncols, std::uint64_t p) {
    DenseEchelon e;
    std::vector<std::size_t> lead;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        Dense d = to_dense(rows[k], ncols);
        for (std::size_t b = 0; b < e.basis.size(); ++b)
            if (d[lead[b]]) sub_mul(d, e.basis[b], d[lead[b]], p);
        std::size_t c = 0;
        while (c < ncols && d[c] == 0) ++c;
        if (c == ncols) continue;
        const std::uint64_t u = inv_mod(d[c], p);
        for (auto& x : d) x = x * u % p;
        for (auto& b : e.basis)
            if (b[c]) sub_mul(b, d, b[c], p);
        e.basis.push_back(std::move(d));
        lead.push_back(c);
        e.sources.push_back(k);
    }
    std::vector<std::size_t> order(e.basis.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lead[a] < lead[b]; });
    std::vector<Dense> sorted;
    for (auto i : order) sorted.push_back(e.basis[i]);
    e.basis = std::move(sorted);
    return e;
}

std::size_t dense_rank(const std::vector<Row>& rows, std::size_t ncols, std::uint64_t p) {
    return dense_echelon(rows, ncols, p).basis.size();
}

// ---- random problems ----------------------------------------------------------------------

struct Problem {
    std::size_t ncols;
    std::uint32_t p;
    std::vector<Row> pivot_rows;
    std::vector<Row> rows;
    Pivots pivots() const { return pivots_of(pivot_rows, ncols, p); }
};

// Monic pivot rows at a random set of columns and rows to reduce: random sparse rows, an
// empty row, copies and multiples of pivot rows and combinations that reduce to zero.
Problem random_problem(std::uint32_t p, std::size_t ncols, double pivot_share, std::size_t nrows, double density,
                       std::uint64_t seed) {
    nmod::Xorshift g{seed};
    auto chance = [&](double q) { return static_cast<double>(g() >> 11) * 0x1p-53 < q; };
    auto value = [&]() { return static_cast<std::uint32_t>(g() % (p - 1) + 1); };
    Problem pr{ncols, p, {}, {}};
    for (std::size_t c = 0; c < ncols; ++c) {
        if (!chance(pivot_share)) continue;
        Row r = row({static_cast<std::uint32_t>(c)}, {1});
        for (std::size_t d = c + 1; d < ncols; ++d)
            if (chance(density)) r.cols.push_back(static_cast<std::uint32_t>(d)), r.vals.push_back(value());
        pr.pivot_rows.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < nrows; ++i) {
        Row r;
        for (std::size_t c = 0; c < ncols; ++c)
            if (chance(density)) r.cols.push_back(static_cast<std::uint32_t>(c)), r.vals.push_back(value());
        pr.rows.push_back(std::move(r));
    }
    pr.rows.push_back(Row{});
    const auto& pv = pr.pivot_rows;
    if (pv.empty()) return pr;
    pr.rows.push_back(pv[g() % pv.size()]);
    Dense combo(ncols, 0), mult = to_dense(pv[g() % pv.size()], ncols);
    sub_mul(mult, mult, 1, p);   // zero it, then build a multiple below
    sub_mul(mult, to_dense(pv[g() % pv.size()], ncols), p - value(), p);
    pr.rows.push_back(to_sparse(mult));
    for (int k = 0; k < 3; ++k) sub_mul(combo, to_dense(pv[g() % pv.size()], ncols), value(), p);
    pr.rows.push_back(to_sparse(combo));
    pr.rows.push_back(pr.rows[0]);
    // Shuffle so the special rows do not all sit at the end.
    for (std::size_t i = pr.rows.size(); i > 1; --i) std::swap(pr.rows[i - 1], pr.rows[g() % i]);
    return pr;
}

// Makes the problem rank-deficient on purpose: appends row i + row (i + 1) for i + 1 < k.
void add_dependent_rows(Problem& pr, std::size_t k, std::uint32_t p) {
    for (std::size_t i = 0; i + 1 < k; ++i) {
        Dense d = to_dense(pr.rows[i], pr.ncols);
        sub_mul(d, to_dense(pr.rows[i + 1], pr.ncols), p - 1, p);
        pr.rows.push_back(to_sparse(d));
    }
}

const std::uint32_t PRIMES[] = {P31, 65521, 2};

// ---- worked examples modulo 7 ------------------------------------------------------------

TEST(SpelimRows, MonicScalesByTheInverseOfTheLeadingValue) {
    EXPECT_EQ(Row::monic(row({0, 4}, {3, 1}), 7), row({0, 4}, {1, 5}));        // 3 * 5 = 1 mod 7
    EXPECT_EQ(Row::monic(row({2, 3, 5}, {6, 1, 4}), 7), row({2, 3, 5}, {1, 6, 3}));   // p - 1 negates
    EXPECT_EQ(Row::monic(Row{}, 7), Row{});
    EXPECT_EQ(Row::monic(row({1, 2}, {1, 5}), 0), row({1, 2}, {1, 5}));        // monic: p unused
    EXPECT_EQ(panic_message([] { Row::monic(row({1}, {3}), 0); }), "division by zero: the prime p is 0");
}

TEST(SpelimRows, EchelonizeAndBackReduceSmallCases) {
    const std::vector<Row> in = {row({0, 1}, {1, 1}), row({1, 2}, {1, 1})};
    EXPECT_EQ(spelim::echelonize(in, 3, 7), in);
    EXPECT_EQ(spelim::back_reduce(in, 3, 7), (std::vector<Row>{row({0, 2}, {1, 6}), row({1, 2}, {1, 1})}));
    // Unsorted input keeps its order.
    EXPECT_EQ(spelim::back_reduce({in[1], in[0]}, 3, 7), (std::vector<Row>{row({1, 2}, {1, 1}), row({0, 2}, {1, 6})}));
    EXPECT_TRUE(spelim::back_reduce({}, 3, 7).empty());
    EXPECT_EQ(spelim::back_reduce({row({1, 2}, {1, 4})}, 3, 7), std::vector<Row>{row({1, 2}, {1, 4})});

    auto [piv, src] = spelim::echelonize_idx({Row{}, row({1, 2}, {3, 1})}, 3, 7);
    EXPECT_EQ(piv, std::vector<Row>{row({1, 2}, {1, 5})});
    EXPECT_EQ(src, std::vector<std::size_t>{1});
    // A repeat and a multiple of an earlier pivot add nothing; the last row loses its entry
    // at 0 to the first pivot: (3 at 1, -2 at 2), times 1/3 = 5 modulo 7.
    auto [piv2, src2] = spelim::echelonize_idx({row({0, 2}, {2, 4}), row({0, 2}, {2, 4}), row({0, 2}, {3, 6}),
                                                row({0, 1}, {1, 3})},
                                               3, 7);
    EXPECT_EQ(piv2, (std::vector<Row>{row({0, 2}, {1, 2}), row({1, 2}, {1, 4})}));
    EXPECT_EQ(src2, (std::vector<std::size_t>{0, 3}));
    EXPECT_TRUE(spelim::echelonize_idx({}, 3, 7).first.empty());
    EXPECT_TRUE(spelim::echelonize({Row{}, Row{}}, 3, 0).empty());   // p is never used
}

TEST(SpelimReduce, SmallCasesModulo7) {
    const std::vector<Row> prow = {row({0, 2}, {1, 2}), row({1, 2}, {1, 3})};
    const Pivots pv = pivots_of(prow, 4, 7);
    const std::vector<Row> in = {row({0, 1, 2}, {1, 1, 5}), row({0, 2}, {1, 1}), Row{}, row({3}, {3}),
                                 row({1, 2}, {4, 5})};
    const std::vector<Row> want = {Row{}, row({2}, {6}), Row{}, row({3}, {3}), Row{}};
    EXPECT_EQ(pv.reduce(in, 4, 1), want);
    EXPECT_EQ(spelim::reduce_fl(pv, in, 4, 4), want);
    EXPECT_TRUE(pv.reduce({}, 4, 3).empty());
    // Every column a pivot: nothing is left of any row.
    const std::vector<Row> full = {row({0, 1}, {1, 2}), row({1}, {1})};
    const Pivots all = pivots_of(full, 2, 7);
    EXPECT_EQ(spelim::reduce_fl(all, std::vector<Row>{row({0}, {5}), row({1}, {1})}, 2, 8),
              (std::vector<Row>{Row{}, Row{}}));
}

TEST(SpelimReduce, ViolatedInvariantsPanic) {
    const std::vector<Row> prow = {row({0, 2}, {1, 2})};
    const Pivots pv = pivots_of(prow, 3, 7);
    const std::vector<Row> bad = {row({0, 3}, {1, 1})};
    EXPECT_EQ(panic_message([&] { pv.reduce(bad, 3, 1); }), "sparse row column out of range");
    EXPECT_EQ(panic_message([&] { spelim::reduce_fl(pv, bad, 3, 1); }), "sparse row column out of range");
    EXPECT_EQ(panic_message([&] { spelim::echelonize(bad, 3, 7); }), "sparse row column out of range");
    EXPECT_EQ(panic_message([&] { pv.reduce(prow, 4, 1); }), "pivot set shorter than the column count");
    EXPECT_EQ(panic_message([&] { spelim::reduce_fl(pv, prow, 4, 1); }), "pivot set shorter than the column count");
    const Pivots zero{pv.rows, 0};
    EXPECT_EQ(panic_message([&] { zero.reduce(prow, 3, 1); }), "division by zero: the prime p is 0");
    EXPECT_EQ(panic_message([&] { spelim::reduce_fl(zero, prow, 3, 1); }), "division by zero: the prime p is 0");
    EXPECT_EQ(panic_message([&] { spelim::echelonize(prow, 3, 0); }), "division by zero: the prime p is 0");
    const Pivots one{pv.rows, 1};
    EXPECT_EQ(panic_message([&] { one.reduce_random(prow, 3, 1, 5); }), "division by zero: the prime p is below 2");
    EXPECT_EQ(panic_message([&] { spelim::back_reduce({Row{}}, 3, 7); }), "back_reduce: empty pivot row");
    const Row empty;
    Pivots holey = pv;
    holey.rows[1] = &empty;
    EXPECT_EQ(panic_message([&] { holey.reduce(std::vector<Row>{row({1}, {1})}, 3, 1); }), "empty pivot row");
}

// ---- dense multiply-add -------------------------------------------------------------------

TEST(SpelimAxpy, PortableAndAvx2AgreeWithTheFormula) {
    using Axpy = void (*)(std::span<std::uint64_t>, std::uint64_t, std::uint64_t, std::span<const std::uint32_t>);
    std::vector<Axpy> kernels = {spelim::dense_axpy_plain};
    if (spelim::has_avx2()) kernels.push_back(spelim::dense_axpy_avx2);
    for (Axpy k : kernels) {
        std::vector<std::uint64_t> acc = {10};
        const std::vector<std::uint32_t> v = {4};
        k(acc, 3, 20, v);
        EXPECT_EQ(acc, std::vector<std::uint64_t>{2});
        std::vector<std::uint64_t> seven(7, 1);
        const std::vector<std::uint32_t> five(5, 2);
        k(seven, 3, 100, five);
        EXPECT_EQ(seven, (std::vector<std::uint64_t>{7, 7, 7, 7, 7, 1, 1}));
    }
    // Random lengths and values, the large ones included (a above 2^32, sums past 2^63).
    nmod::Xorshift g{0x2545f4914f6cdd1d};
    for (int t = 0; t < 200; ++t) {
        const std::size_t n = g() % 23;
        std::vector<std::uint64_t> acc(n);
        std::vector<std::uint32_t> v(n);
        for (auto& x : acc) x = t % 2 ? g() % (std::uint64_t{P31} * P31) : g();
        for (auto& x : v) x = static_cast<std::uint32_t>(g());
        const std::uint64_t a = t % 2 ? g() % P31 : g(), bound = t % 2 ? std::uint64_t{P31} * P31 : g();
        auto want = acc;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t s = want[i] + a * v[i];
            want[i] = s >= bound ? s - bound : s;
        }
        for (Axpy k : kernels) {
            auto got = acc;
            k(got, a, bound, v);
            EXPECT_EQ(got, want) << "trial " << t;
        }
    }
}

TEST(SpelimAxpyFold, PortableAndAvx2AgreeWithTheFormula) {
    using Fold = void (*)(std::uint64_t*, std::span<const spelim::ScaledVector>, std::uint64_t);
    std::vector<Fold> kernels = {spelim::dense_axpy_fold_plain};
    if (spelim::has_avx2()) kernels.push_back(spelim::dense_axpy_fold_avx2);
    // Terms of every length to 40 (each tail after the sixteen-, eight- and four-lane passes),
    // overlapping, on any words: sums past 2^64 wrap, and the fold goes with the top bit.
    nmod::Xorshift g{0x5851f42d4c957f2d};
    for (int t = 0; t < 100; ++t) {
        std::vector<std::uint64_t> acc(64);
        for (auto& x : acc) x = g();
        std::vector<std::uint32_t> v(40 * 4);
        for (auto& x : v) x = static_cast<std::uint32_t>(g());
        std::vector<spelim::ScaledVector> terms;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const auto len = static_cast<std::uint32_t>((t * 4 + k) % 41);
            terms.push_back({v.data() + 40 * k, g() >> 32, static_cast<std::uint32_t>(g() % (64 - len + 1)), len});
        }
        const std::uint64_t fold = g();
        auto want = acc;
        for (const auto& term : terms)
            for (std::uint32_t i = 0; i < term.len; ++i) {
                const std::uint64_t s = want[term.at + i] + term.a * term.v[i];
                want[term.at + i] = s >= (std::uint64_t{1} << 63) ? s - fold : s;
            }
        for (Fold k : kernels) {
            auto got = acc;
            k(got.data(), terms, fold);
            EXPECT_EQ(got, want) << "trial " << t;
        }
    }
}

TEST(SpelimAxpyFold, LazySumsKeepTheirResidues) {
    // Rows as an elimination makes them: products (p - r) v of residues folded by the largest
    // multiple of p below 2^63, and one residue added at each entry, stay below 2^63 + p and
    // reduce to the sum modulo p; the portable reduction takes them for every p, the vector
    // one from p >= 2^29 on.
    nmod::Xorshift g{0x14057b7ef767814f};
    for (const std::uint64_t p : {std::uint64_t{3}, std::uint64_t{65521}, std::uint64_t{1073741789}, std::uint64_t{P31}}) {
        const std::uint64_t fold = (std::uint64_t{1} << 63) / p * p;
        const nmod::Barrett red(p);
        std::vector<std::uint64_t> acc(48, 0), exact(48, 0);
        std::vector<std::uint32_t> v(48);
        for (int t = 0; t < 300; ++t) {
            const auto len = static_cast<std::uint32_t>(g() % 49);
            const auto at = static_cast<std::uint32_t>(g() % (49 - len));
            // Residues near p - 1 as often as random ones, for the largest products.
            for (std::uint32_t i = 0; i < len; ++i) v[i] = static_cast<std::uint32_t>(g() % 2 ? p - 1 : g() % p);
            const std::uint64_t r = g() % 2 ? 1 : g() % p;
            const spelim::ScaledVector term{v.data(), p - r, at, len};
            if (t % 2 == 0 || !spelim::has_avx2())
                spelim::dense_axpy_fold_plain(acc.data(), std::span(&term, 1), fold);
            else
                spelim::dense_axpy_fold_avx2(acc.data(), std::span(&term, 1), fold);
            for (std::uint32_t i = 0; i < len; ++i) exact[at + i] = (exact[at + i] + (p - r) * v[i]) % p;
            if (t == 150)
                for (std::size_t i = 0; i < acc.size(); ++i) {
                    acc[i] += p - 1;
                    exact[i] = (exact[i] + p - 1) % p;
                }
        }
        std::vector<std::uint32_t> want(exact.begin(), exact.end());
        for (const std::uint64_t x : acc) EXPECT_LT(x, (std::uint64_t{1} << 63) + p);
        auto plain = acc;
        std::vector<std::uint32_t> got(acc.size());
        spelim::dense_reduce_plain(plain, red, got);
        EXPECT_EQ(got, want) << "p=" << p;
        if (spelim::has_avx2() && p >= (std::uint64_t{1} << 29)) {
            spelim::dense_reduce_avx2(acc, red, got);
            EXPECT_EQ(got, want) << "p=" << p;
        }
    }
}

TEST(SpelimDenseReduce, PortableAndAvx2GiveTheResidues) {
    using Reduce = std::size_t (*)(std::span<std::uint64_t>, const nmod::Barrett&, std::span<std::uint32_t>);
    std::vector<Reduce> kernels = {spelim::dense_reduce_plain};
    if (spelim::has_avx2()) kernels.push_back(spelim::dense_reduce_avx2);
    // Entries next to multiples of p, where an estimated quotient is one off, and random ones
    // below 64 p^2 (and 2^64), at every length from 1 to 19, so that every tail after the
    // four-lane passes is met with both kinds.
    nmod::Xorshift g{0x9e3779b97f4a7c15};
    for (const std::uint64_t p : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{65521}, std::uint64_t{1073741789},
                                  std::uint64_t{P31}}) {
        const nmod::Barrett red(p);
        // 64 p^2, or 2^64 - 1 where that is smaller.
        const std::uint64_t top = p < (std::uint64_t{1} << 29) ? 64 * p * p : ~std::uint64_t{0};
        for (int t = 0; t < 40; ++t) {
            const std::size_t n = static_cast<std::size_t>(t % 19);
            std::vector<std::uint64_t> acc(n);
            for (std::size_t i = 0; i < n; ++i) {
                // q p + d with d in {0, 1, p - 2, p - 1}, q below 64 p, or any value below the bound.
                const std::uint64_t q = g() % (64 * p), d = g() % 2 ? g() % 2 : p - 1 - g() % 2;
                acc[i] = t % 2 ? g() % top : (q * p + d) % top;
            }
            acc.push_back(top - 1);
            std::vector<std::uint32_t> want(acc.size());
            std::size_t nnz = 0;
            for (std::size_t i = 0; i < acc.size(); ++i) {
                want[i] = static_cast<std::uint32_t>(acc[i] % p);
                nnz += want[i] != 0;
            }
            for (Reduce k : kernels) {
                auto a = acc;
                std::vector<std::uint32_t> got(acc.size() + 1, 7);
                EXPECT_EQ(k(a, red, std::span<std::uint32_t>(got).first(acc.size())), nnz) << "p=" << p << " trial " << t;
                EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end() - 1), want) << "p=" << p << " trial " << t;
                EXPECT_EQ(got.back(), 7u);
                EXPECT_EQ(a, std::vector<std::uint64_t>(acc.size(), 0));
            }
        }
    }
}

// ---- every strategy against the dense reference -------------------------------------------

TEST(SpelimReduce, AllStrategiesMatchDenseReductionForEveryWorkerCount) {
    for (const std::uint32_t p : PRIMES) {
        // About 1000 non-pivot columns: fl cuts them into 7 column blocks, and into 15 that
        // the threads share from 8 workers on.
        const Problem pr = random_problem(p, 1400, 0.3, 90, 0.02, 0x1234 + p);
        const Pivots pv = pr.pivots();
        const auto want = dense_reduce(pv, pr.rows, pr.ncols);
        std::size_t zeros = 0;
        for (const Row& r : want) zeros += r.empty();
        EXPECT_GE(zeros, 4u) << "p=" << p;   // the empty row, the copy, the multiple, the combination
        for (const std::size_t w : WORKER_COUNTS) {
            EXPECT_EQ(pv.reduce(pr.rows, pr.ncols, w), want) << "cascade p=" << p << " W=" << w;
            EXPECT_EQ(spelim::reduce_fl(pv, pr.rows, pr.ncols, w), want) << "fl p=" << p << " W=" << w;
            EXPECT_EQ(spelim::reduce_auto(pv, pr.rows, pr.ncols, w), want) << "auto p=" << p << " W=" << w;
        }
    }
}

TEST(SpelimReduce, FlMatchesCascadeWhenPivotsChainDeeply) {
    // Dense pivot rows make long closure chains; few non-pivot columns keep fl on one block.
    for (const std::uint32_t p : PRIMES) {
        const Problem pr = random_problem(p, 120, 0.8, 40, 0.15, 77 + p);
        const Pivots pv = pr.pivots();
        const auto want = dense_reduce(pv, pr.rows, pr.ncols);
        EXPECT_EQ(spelim::reduce_fl(pv, pr.rows, pr.ncols, 4), want) << "p=" << p;
        EXPECT_EQ(pv.reduce(pr.rows, pr.ncols, 3), want) << "p=" << p;
    }
}

// Enough rows and entries for the threaded elimination: independent rows first, then mostly
// combinations of two earlier rows, with an independent row now and then, so that runs after
// the first both cancel rows and find pivots. Every worker count gives the pivots and
// sources of the one-by-one elimination.
TEST(SpelimEchelon, ThreadedEchelonizeMatchesOneByOne) {
    const std::uint32_t p = P31;
    const std::size_t ncols = 800;
    nmod::Xorshift g{0x5eed};
    Problem pr = random_problem(p, ncols, 0.0, 120, 0.55, 4711);
    while (pr.rows.size() < 660) {
        if (pr.rows.size() % 37 == 0) {
            pr.rows.push_back(random_problem(p, ncols, 0.0, 1, 0.55, g()).rows[0]);
            continue;
        }
        Dense d = to_dense(pr.rows[g() % pr.rows.size()], ncols);
        sub_mul(d, to_dense(pr.rows[g() % pr.rows.size()], ncols), static_cast<std::uint32_t>(g() % (p - 1) + 1), p);
        pr.rows.push_back(to_sparse(d));
    }
    std::size_t entries = 0;
    for (const Row& r : pr.rows) entries += r.cols.size();
    ASSERT_GE(entries, std::size_t{1} << 18);   // the threshold of the threaded elimination
    const auto one = spelim::echelonize_idx(pr.rows, ncols, p, 1);
    ASSERT_GT(one.first.size(), 120u);
    ASSERT_LT(one.first.size(), 200u);
    for (const std::size_t w : {2, 8}) {
        const auto got = spelim::echelonize_idx(pr.rows, ncols, p, w);
        EXPECT_EQ(got.second, one.second) << "W=" << w;
        EXPECT_TRUE(got.first == one.first) << "W=" << w;
    }
}

TEST(SpelimEchelon, EchelonizeAndBackReduceMatchDenseGaussJordan) {
    for (const std::uint32_t p : PRIMES) {
        Problem pr = random_problem(p, 300, 0.0, 80, 0.03, 99 + p);
        add_dependent_rows(pr, 20, p);
        const DenseEchelon ref = dense_echelon(pr.rows, pr.ncols, p);
        auto [piv, src] = spelim::echelonize_idx(pr.rows, pr.ncols, p);
        EXPECT_EQ(src, ref.sources) << "p=" << p;
        for (std::size_t i = 0; i < piv.size(); ++i) {
            EXPECT_EQ(piv[i].vals[0], 1u);
            for (std::size_t j = 0; j < i; ++j)   // zero at every earlier pivot's leading column
                EXPECT_FALSE(std::binary_search(piv[i].cols.begin(), piv[i].cols.end(), piv[j].cols[0]));
        }
        auto rref = spelim::back_reduce(piv, pr.ncols, p);
        std::sort(rref.begin(), rref.end(), [](const Row& a, const Row& b) { return a.cols[0] < b.cols[0]; });
        ASSERT_EQ(rref.size(), ref.basis.size());
        for (std::size_t i = 0; i < rref.size(); ++i) EXPECT_EQ(rref[i], to_sparse(ref.basis[i])) << "p=" << p;
    }
}

// ---- rows held as views ---------------------------------------------------------------------

// The row with zero values added at about a quarter of the columns it lacks (after `from`), as
// a view reads a coefficient that vanishes modulo p.
Row with_zeros(const Row& r, std::size_t ncols, std::size_t from, nmod::Xorshift& g) {
    Row out;
    std::size_t i = 0;
    for (std::size_t c = 0; c < ncols; ++c) {
        if (i < r.cols.size() && r.cols[i] == c) {
            out.cols.push_back(r.cols[i]);
            out.vals.push_back(r.vals[i++]);
        } else if (c >= from && g() % 4 == 0) {
            out.cols.push_back(static_cast<std::uint32_t>(c));
            out.vals.push_back(0);
        }
    }
    return out;
}

spelim::RowView view_of(const Row& r) { return spelim::RowView{r.cols.data(), r.vals.data(), r.cols.size()}; }

// Views with zero values give the rows of the dense reference: the reduction in input order,
// and the new pivots in reduced echelon form by leading column with the rows they came from;
// the pivot table is left as it was given.
TEST(SpelimViews, ReduceAndEchelonMatchDenseReference) {
    for (const std::uint32_t p : PRIMES) {
        Problem pr = random_problem(p, 60, 0.4, 24, 0.15, 31 + p);
        add_dependent_rows(pr, 6, p);
        nmod::Xorshift g{0xface + p};
        std::vector<Row> piv_store, row_store;
        std::vector<spelim::RowView> table(pr.ncols + 3), rows;
        for (const Row& r : pr.pivot_rows) piv_store.push_back(with_zeros(r, pr.ncols, r.cols[0] + 1, g));
        for (const Row& r : piv_store) table[r.cols[0]] = view_of(r);
        for (const Row& r : pr.rows) row_store.push_back(with_zeros(r, pr.ncols, 0, g));
        for (const Row& r : row_store) rows.push_back(view_of(r));
        const std::vector<spelim::RowView> given = table;

        const auto reduced = dense_reduce(pr.pivots(), pr.rows, pr.ncols);
        EXPECT_EQ(spelim::reduce_views(table, rows, pr.ncols, p), reduced) << "p=" << p;

        const DenseEchelon ref = dense_echelon(reduced, pr.ncols, p);
        ASSERT_GE(ref.basis.size(), 2u);
        const spelim::Echelon got = spelim::echelon_views(table, rows, pr.ncols, p);
        ASSERT_EQ(got.rows.size(), ref.basis.size()) << "p=" << p;
        for (std::size_t i = 0; i < got.rows.size(); ++i) EXPECT_EQ(got.rows[i], to_sparse(ref.basis[i])) << "p=" << p;
        // The source of each new pivot: the row that raised the rank at its leading column (the
        // echelon of the reduced rows finds the pivots in that order, the leading columns of
        // its pivots are those of the reduced echelon form).
        const auto [piv, src] = spelim::echelonize_idx(reduced, pr.ncols, p);
        EXPECT_EQ(src, ref.sources) << "p=" << p;
        ASSERT_EQ(piv.size(), got.rows.size());
        std::vector<std::size_t> want(got.rows.size());
        for (std::size_t i = 0; i < piv.size(); ++i) {
            const auto at = std::find_if(got.rows.begin(), got.rows.end(),
                                         [&](const Row& r) { return r.cols[0] == piv[i].cols[0]; });
            ASSERT_NE(at, got.rows.end()) << "p=" << p;
            want[static_cast<std::size_t>(at - got.rows.begin())] = src[i];
        }
        EXPECT_EQ(got.from, want) << "p=" << p;
        for (std::size_t c = 0; c < table.size(); ++c) {
            EXPECT_EQ(table[c].cols, given[c].cols) << "c=" << c;
            EXPECT_EQ(table[c].len, given[c].len) << "c=" << c;
        }
        // Spare rows full of other entries, fewer or more than the rows made, change nothing.
        for (const std::size_t n_spare : {std::size_t{3}, rows.size() + 5}) {
            std::vector<Row> spare;
            for (std::size_t i = 0; i < n_spare; ++i) spare.push_back(row_store[i % row_store.size()]);
            EXPECT_EQ(spelim::reduce_views(table, rows, pr.ncols, p, &spare), reduced) << "p=" << p;
            for (std::size_t i = 0; i < n_spare; ++i) spare.push_back(piv_store[i % piv_store.size()]);
            const spelim::Echelon again = spelim::echelon_views(table, rows, pr.ncols, p, &spare);
            EXPECT_TRUE(again.rows == got.rows) << "p=" << p;
            EXPECT_EQ(again.from, got.from) << "p=" << p;
        }
    }
}

TEST(SpelimViews, ViolatedInvariantsPanic) {
    const Row piv = row({1, 9}, {1, 3}), r = row({0, 1}, {2, 5});
    std::vector<spelim::RowView> table(10);
    table[1] = view_of(piv);
    const std::vector<spelim::RowView> rows = {view_of(r)};
    EXPECT_EQ(panic_message([&] { (void)spelim::reduce_views(table, rows, 9, 7); }), "sparse row column out of range");
    EXPECT_EQ(panic_message([&] { (void)spelim::echelon_views(table, rows, 9, 7); }), "sparse row column out of range");
    EXPECT_EQ(panic_message([&] { (void)spelim::reduce_views(table, rows, 11, 7); }),
              "pivot set shorter than the column count");
    EXPECT_EQ(panic_message([&] { (void)spelim::echelon_views(table, rows, 10, 0); }),
              "division by zero: the prime p is 0");
}

// ---- two primes at once --------------------------------------------------------------------

// A problem over the integers seen at two primes: monic pivots and rows with entries below
// 2^30 (rows 10..15 integer sums of earlier rows). A fifth of the pivots' entries, and the
// rows' entries at the last column, are multiples of Q2: zero values at Q2 alone, which leave
// the pivot patterns alike but zeros in some results at Q2 alone.
constexpr std::uint32_t Q2 = 65521;

struct IntProblem {
    std::size_t ncols;
    std::vector<Row> pivot_rows, rows;   // integer values
};

IntProblem int_problem(std::size_t ncols, std::uint64_t seed) {
    nmod::Xorshift g{seed};
    auto small = [&]() { return static_cast<std::uint32_t>(g() % (std::uint64_t{1} << 29) + 1); };
    auto value = [&]() { return g() % 5 == 0 ? Q2 * static_cast<std::uint32_t>(g() % 1000 + 1) : small(); };
    IntProblem pr{ncols, {}, {}};
    for (std::size_t c = 0; c < ncols; ++c) {
        if (g() % 5 >= 2) continue;
        Row r = row({static_cast<std::uint32_t>(c)}, {1});
        for (std::size_t d = c + 1; d < ncols; ++d)
            if (g() % 6 == 0) r.cols.push_back(static_cast<std::uint32_t>(d)), r.vals.push_back(value());
        pr.pivot_rows.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < 16; ++i) {
        Row r;
        if (i >= 10) {   // the sum of rows i - 10 and i - 9: dependent at every prime
            Dense d = to_dense(pr.rows[i - 10], ncols), e = to_dense(pr.rows[i - 9], ncols);
            for (std::size_t c = 0; c < ncols; ++c) d[c] += e[c];
            r = to_sparse(d);
        } else {
            for (std::size_t c = 0; c + 1 < ncols; ++c)
                if (g() % 4 == 0) r.cols.push_back(static_cast<std::uint32_t>(c)), r.vals.push_back(small());
            if (g() % 2 == 0) r.cols.push_back(static_cast<std::uint32_t>(ncols - 1)), r.vals.push_back(Q2 * 7);
        }
        pr.rows.push_back(std::move(r));
    }
    return pr;
}

// The rows at prime q: values reduced modulo q, zeros kept as zero values.
std::vector<Row> at_prime(const std::vector<Row>& rows, std::uint32_t q) {
    std::vector<Row> out = rows;
    for (Row& r : out)
        for (auto& v : r.vals) v %= q;
    return out;
}

// Views at both primes of rows held at each.
std::vector<spelim::RowView2> views2(const std::vector<Row>& a, const std::vector<Row>& b) {
    std::vector<spelim::RowView2> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        out.push_back(spelim::RowView2{a[i].cols.data(), {a[i].vals.data(), b[i].vals.data()}, a[i].cols.size()});
    return out;
}

// At two primes at once: each prime's result is echelon_views' there (which the dense
// reference checks above), zero values at one prime alone included; the pivot table is left
// as given; and where one prime's pattern parts from the other's (a row zero at Q2 alone, or
// leading at another column there), the answer is no, with `out` untouched.
TEST(SpelimViews, TwoPrimesMatchEachPrimeAlone) {
    if (!spelim::has_avx2()) GTEST_SKIP() << "no AVX2";
    const std::array<std::uint32_t, 2> ps = {P31, Q2};
    std::size_t apart = 0;   // result rows with a zero at Q2 where P31 has an entry
    for (const std::uint64_t seed : {7u, 8u, 9u}) {
        const IntProblem pr = int_problem(48, seed);
        std::array<std::vector<Row>, 2> piv, rows;
        std::array<std::vector<spelim::RowView>, 2> table, views;
        for (std::size_t q = 0; q < 2; ++q) {
            piv[q] = at_prime(pr.pivot_rows, ps[q]);
            rows[q] = at_prime(pr.rows, ps[q]);
            table[q].assign(pr.ncols, spelim::RowView{});
            for (const Row& r : piv[q]) table[q][r.cols[0]] = view_of(r);
            for (const Row& r : rows[q]) views[q].push_back(view_of(r));
        }
        std::vector<spelim::RowView2> table2(pr.ncols);
        for (const auto& v : views2(piv[0], piv[1])) table2[v.cols[0]] = v;
        const std::vector<spelim::RowView2> given = table2;
        auto table_kept = [&] {
            for (std::size_t c = 0; c < pr.ncols; ++c)
                if (table2[c].cols != given[c].cols || table2[c].len != given[c].len) return false;
            return true;
        };
        std::array<spelim::Echelon, 2> got;
        ASSERT_TRUE(spelim::echelon_views2(table2, views2(rows[0], rows[1]), pr.ncols, ps, got)) << "seed=" << seed;
        EXPECT_TRUE(table_kept());
        ASSERT_GE(got[0].rows.size(), 8u);
        for (std::size_t q = 0; q < 2; ++q) {
            const spelim::Echelon want = spelim::echelon_views(table[q], views[q], pr.ncols, ps[q]);
            EXPECT_TRUE(got[q].rows == want.rows) << "seed=" << seed << " q=" << q;
            EXPECT_EQ(got[q].from, want.from) << "seed=" << seed << " q=" << q;
        }
        for (std::size_t i = 0; i < got[0].rows.size() && i < got[1].rows.size(); ++i)
            apart += got[0].rows[i].cols != got[1].rows[i].cols;

        // Patterns that part: a row whose entries are all multiples of Q2, and a row leading
        // with one at a column without a pivot.
        std::uint32_t free_col = 0;
        while (table2[free_col].len != 0) ++free_col;
        const Row zero_at_q2 = row({free_col, static_cast<std::uint32_t>(pr.ncols - 1)}, {Q2, 3 * Q2});
        const Row lead_apart = row({free_col, static_cast<std::uint32_t>(pr.ncols - 1)}, {Q2, 5});
        for (const Row& bad : {zero_at_q2, lead_apart}) {
            std::array<std::vector<Row>, 2> more = {at_prime({bad}, ps[0]), at_prime({bad}, ps[1])};
            for (std::size_t q = 0; q < 2; ++q) more[q].insert(more[q].end(), rows[q].begin(), rows[q].end());
            std::array<spelim::Echelon, 2> out;
            out[1].from = {42};
            EXPECT_FALSE(spelim::echelon_views2(table2, views2(more[0], more[1]), pr.ncols, ps, out));
            EXPECT_TRUE(table_kept());
            EXPECT_TRUE(out[0].rows.empty());
            EXPECT_EQ(out[1].from, std::vector<std::size_t>{42});
            // After the rows that agree, the same.
            for (std::size_t q = 0; q < 2; ++q) std::rotate(more[q].begin(), more[q].begin() + 1, more[q].end());
            EXPECT_FALSE(spelim::echelon_views2(table2, views2(more[0], more[1]), pr.ncols, ps, out));
            EXPECT_TRUE(table_kept());
        }
    }
    EXPECT_GT(apart, 0u);
    std::vector<spelim::RowView2> table2(4);
    std::array<spelim::Echelon, 2> out;
    EXPECT_TRUE(spelim::echelon_views2(table2, {}, 4, ps, out));
    EXPECT_TRUE(out[0].rows.empty() && out[1].rows.empty());
    const Row r = row({0, 5}, {2, 5});
    const std::vector<spelim::RowView2> rows = views2({r}, {r});
    EXPECT_EQ(panic_message([&] { (void)spelim::echelon_views2(table2, rows, 4, ps, out); }),
              "sparse row column out of range");
    EXPECT_EQ(panic_message([&] { (void)spelim::echelon_views2(table2, rows, 4, {P31, 0}, out); }),
              "division by zero: the prime p is 0");
    EXPECT_EQ(panic_message([&] { (void)spelim::echelon_views2(table2, rows, 5, ps, out); }),
              "pivot set shorter than the column count");
}

// ---- randomised reduction ------------------------------------------------------------------

TEST(SpelimRandom, NewRowsSpanTheReducedRowsAndIgnoreTheWorkerCount) {
    for (const std::uint32_t p : PRIMES) {
        Problem pr = random_problem(p, 600, 0.4, 70, 0.02, 555 + p);
        // A block of rows that all lie in the span of the pivots.
        for (int k = 0; k < 16; ++k) pr.rows.push_back(pr.pivot_rows[(k * 7) % pr.pivot_rows.size()]);
        const Pivots pv = pr.pivots();
        const std::uint64_t seed = 0x2545F4914F6CDD1Dull ^ (pr.ncols << 20);
        const auto got = pv.reduce_random(pr.rows, pr.ncols, 1, seed);
        for (const std::size_t w : WORKER_COUNTS)
            EXPECT_EQ(pv.reduce_random(pr.rows, pr.ncols, w, seed), got) << "p=" << p << " W=" << w;
        for (const Row& r : got) {
            EXPECT_EQ(r.vals[0], 1u);
            for (const auto c : r.cols) EXPECT_EQ(pv.rows[c], nullptr);
        }
        const auto reduced = dense_reduce(pv, pr.rows, pr.ncols);
        const std::size_t rank = dense_rank(reduced, pr.ncols, p);
        auto both = reduced;
        both.insert(both.end(), got.begin(), got.end());
        EXPECT_EQ(dense_rank(both, pr.ncols, p), rank) << "p=" << p;   // inside the span
        // With coefficients drawn from [1, p - 1] a large prime misses nothing; modulo 2 every
        // coefficient is 1 and blocks may end early. Rows of different blocks are not reduced
        // against each other, so there may be more rows than the rank.
        if (p > 2) {
            EXPECT_EQ(dense_rank(got, pr.ncols, p), rank) << "p=" << p;
        }
    }
}

TEST(SpelimRandom, BlocksOfSixteenAndSmallBlocks) {
    constexpr std::size_t N = 40;
    const std::vector<Row> prow = {row({0, 5}, {1, 2})};
    const Pivots pv = pivots_of(prow, N, P31);
    EXPECT_TRUE(pv.reduce_random({}, N, 4, 1).empty());
    // 17 independent rows: a block of 16 and a block of 1, every row found.
    std::vector<Row> unit;
    for (std::uint32_t c = 1; c <= 17; ++c) unit.push_back(row({c, 30}, {c, 1}));
    EXPECT_EQ(pv.reduce_random(unit, N, 3, 9).size(), 17u);
    // A single row comes back reduced and monic.
    EXPECT_EQ(pv.reduce_random(std::vector<Row>{row({0, 7}, {3, 6})}, N, 1, 9),
              (std::vector<Row>{row({5, 7}, {1, P31 - 1})}));   // row - 3 * pivot = (-6 at 5, 6 at 7), monic: (1, -1)
    // Only pivot content: nothing new.
    EXPECT_TRUE(pv.reduce_random(std::vector<Row>{row({0, 5}, {4, 8})}, N, 1, 9).empty());
}

TEST(SpelimRandom, EqualRowsGiveOneRowUnlessTheFirstCombinationVanishes) {
    // Modulo 7 the first three coefficients sum to 0 for some seeds; the generator is the
    // xorshift (13, 7, 17) started at seed | 1.
    const Pivots pv{std::vector<const Row*>(4, nullptr), 7};
    const std::vector<Row> three(3, row({1, 3}, {2, 5}));
    std::vector<std::int64_t> acc(4, 0);
    int seen_zero = 0, seen_one = 0;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        std::uint64_t s = seed | 1, sum = 0;
        for (int i = 0; i < 3; ++i) sum += nmod::xorshift_next(s) % 6 + 1;
        const auto got = pv.reduce_block(three, acc, 4, seed);
        if (sum % 7 == 0) {
            EXPECT_TRUE(got.empty()) << seed;
            ++seen_zero;
        } else {
            EXPECT_EQ(got, std::vector<Row>{row({1, 3}, {1, 6})}) << seed;   // 5 / 2 = 6 mod 7
            ++seen_one;
        }
        EXPECT_EQ(acc, std::vector<std::int64_t>(4, 0));
    }
    EXPECT_GT(seen_zero, 0);
    EXPECT_GT(seen_one, 0);
}

// ---- cancellation -------------------------------------------------------------------------

TEST(SpelimInterrupt, SetFlagUnwindsEveryPath) {
    const Problem pr = random_problem(P31, 1400, 0.3, 40, 0.02, 4242);
    const Pivots pv = pr.pivots();
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(pv.reduce(pr.rows, pr.ncols, 1), interrupt::Interrupted);
    EXPECT_THROW(spelim::reduce_fl(pv, pr.rows, pr.ncols, 1), interrupt::Interrupted);
    EXPECT_THROW(pv.reduce_random(pr.rows, pr.ncols, 1, 3), interrupt::Interrupted);
    // On worker threads the cancellation reaches the caller as Interrupted too.
    EXPECT_THROW(spelim::reduce_fl(pv, pr.rows, pr.ncols, 8), interrupt::Interrupted);
    EXPECT_THROW(pv.reduce(pr.rows, pr.ncols, 4), interrupt::Interrupted);
    EXPECT_THROW(pv.reduce_random(pr.rows, pr.ncols, 4, 3), interrupt::Interrupted);
    EXPECT_THROW(spelim::echelonize(pr.rows, pr.ncols, P31), interrupt::Interrupted);
}

TEST(SpelimPrime, PrimesFrom2To31AreRefused) {
    // Sums of two accumulator entries below p^2 would leave 63 bits.
    const std::vector<Row> rows = {row({0, 1}, {3, 1})};
    EXPECT_THROW(spelim::echelonize(rows, 2, 2147483659u), qn::Panic);
}

// ---- the diagnostic line ------------------------------------------------------------------

struct DebugEnv {
    explicit DebugEnv(const char* v) {
        if (v) setenv("QN_F4_DEBUG", v, 1);
        else unsetenv("QN_F4_DEBUG");
    }
    ~DebugEnv() { unsetenv("QN_F4_DEBUG"); }
};

std::string auto_stderr(const char* env, const Pivots& pv, const std::vector<Row>& rows, std::size_t ncols) {
    DebugEnv e(env);
    testing::internal::CaptureStderr();
    spelim::reduce_auto(pv, rows, ncols, 2);
    return testing::internal::GetCapturedStderr();
}

TEST(SpelimAuto, StrategyLine) {
    // One pivot (1 at 0, 1 at 1) over 3 columns; every row is (1 at 0, 1 at 2). Cascade: each
    // sampled row applies the pivot of length 2, so 32 * 2 = 64. fl: K = 2 columns and one hit
    // per row, 2 * 32 * f.
    const std::vector<Row> prow = {row({0, 1}, {1, 1})};
    const Pivots pv = pivots_of(prow, 3, 7);
    const std::vector<Row> rows(32, row({0, 2}, {1, 1}));
    const std::string fl = spelim::has_avx2() ? "1.60e1" : "3.84e1";
    EXPECT_EQ(auto_stderr("1", pv, rows, 3), "spelim: cascade 6.40e1 vs fl " + fl + " -> fl\n");
    EXPECT_EQ(auto_stderr("", pv, rows, 3), "spelim: cascade 6.40e1 vs fl " + fl + " -> fl\n");
    EXPECT_EQ(auto_stderr(nullptr, pv, rows, 3), "");
    EXPECT_EQ(auto_stderr("\xff", pv, rows, 3), "");
    EXPECT_EQ(auto_stderr("\xc3\xa9", pv, rows, 3), "spelim: cascade 6.40e1 vs fl " + fl + " -> fl\n");
    // 31 rows never estimate.
    EXPECT_EQ(auto_stderr("1", pv, std::vector<Row>(31, rows[0]), 3), "");
    // No pivots hit: both estimates are 0, and a tie chooses cascade.
    const std::vector<Row> plain(40, row({1, 2}, {3, 4}));
    EXPECT_EQ(auto_stderr("1", pv, plain, 3), "spelim: cascade 0.00e0 vs fl 0.00e0 -> cascade\n");
}

TEST(SpelimAuto, LargeEstimatesUseExponentForm) {
    const Problem pr = random_problem(P31, 1400, 0.3, 60, 0.02, 31337);
    const Pivots pv = pr.pivots();
    const std::string line = auto_stderr("1", pv, pr.rows, pr.ncols);
    // "d.dde<exponent>": one nonzero digit, two decimals, a positive exponent without zeros in front.
    auto exponent_form = [](const std::string& s) {
        return s.size() >= 6 && s[0] >= '1' && s[0] <= '9' && s[1] == '.' && std::isdigit(s[2]) && std::isdigit(s[3]) &&
               s[4] == 'e' && s[5] >= '1' && s[5] <= '9' &&
               s.find_first_not_of("0123456789", 5) == std::string::npos;
    };
    std::istringstream in(line);
    std::string w[8];
    for (auto& x : w) in >> x;
    EXPECT_EQ(w[0] + " " + w[1], "spelim: cascade") << line;
    EXPECT_TRUE(exponent_form(w[2]) && exponent_form(w[5])) << line;
    EXPECT_EQ(w[3] + " " + w[4], "vs fl") << line;
    EXPECT_EQ(w[6], "->") << line;
    EXPECT_TRUE(w[7] == "fl" || w[7] == "cascade") << line;
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
