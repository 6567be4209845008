#pragma once
// The sparse eliminator modulo a prime p < 2^31 that the Groebner engines hand their Macaulay
// matrices to: sparse rows, Gaussian elimination among rows, back reduction to reduced echelon
// form, and three ways of reducing rows by a fixed pivot set: row by row ("cascade"), by
// column blocks with dense multiply-add passes ("fl"), and by random combinations of blocks
// of rows. All arithmetic keeps residues in a signed 64-bit accumulator in [0, p^2), which
// p < 2^31 keeps below 2^62, and reduces them by Barrett reduction.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"

namespace spelim {

// A sparse row modulo p: strictly ascending columns, each value in [1, p). The empty row is
// the zero row; cols[0] is the leading column.
struct Row {
    std::vector<std::uint32_t> cols;
    std::vector<std::uint32_t> vals;

    bool empty() const { return cols.empty(); }

    // The row times the inverse of its leading value modulo p (unchanged when empty or
    // already monic). Unwinds when p is 0.
    static Row monic(Row row, std::uint32_t p);

    friend bool operator==(const Row&, const Row&) = default;
};

// Rows found during one randomised block, keyed by leading column; consulted only at columns
// without a pivot.
using ExtraPivots = std::map<std::uint32_t, Row>;

// A pivot set borrowed for one reduction: rows[c] is null or points at a monic row whose
// leading column is c; the rows are owned by the caller and only read, so any number of
// threads may share the set.
struct Pivots {
    std::vector<const Row*> rows;
    std::uint32_t p = 0;

    // Each row minus the combination of pivot rows that clears it at every pivot column: only
    // non-pivot columns remain, not made monic; one result per input row, in input order.
    // Threads (workers of them) are used from 8 rows on; results never depend on `workers`.
    std::vector<Row> reduce(std::span<const Row> rows, std::size_t ncols, std::size_t workers) const;

    // Reduces what the caller loaded into `acc` (entries in [0, p^2), between `start` and
    // `bound`) by the pivots and, at columns without a pivot, by `extra`; leaves acc zero.
    Row reduce_loaded(std::vector<std::int64_t>& acc, std::size_t ncols, std::size_t start,
                      std::size_t bound, const ExtraPivots* extra) const;

    // New monic rows that, with the pivots, span (with high probability) the space of the
    // pivots and the rows: blocks of 16 rows, each reduced through random combinations drawn
    // from the block seed seed ^ (k * 0x9E3779B97F4A7C15). Independent of `workers`.
    std::vector<Row> reduce_random(std::span<const Row> rows, std::size_t ncols, std::size_t workers,
                                   std::uint64_t seed) const;

    // One block of reduce_random; `acc` has ncols entries and is clean, and is left clean.
    std::vector<Row> reduce_block(std::span<const Row> rows, std::vector<std::int64_t>& acc,
                                  std::size_t ncols, std::uint64_t block_seed) const;
};

// Gaussian elimination of rows among themselves: the monic pivot rows in the order found, and
// for each the index of the input row that produced it. With several workers and many rows,
// each run of rows is first reduced on the threads by the pivots of the runs before it; the
// result is the same for every worker count.
std::pair<std::vector<Row>, std::vector<std::size_t>> echelonize_idx(std::vector<Row> rows,
                                                                    std::size_t ncols,
                                                                    std::uint32_t p,
                                                                    std::size_t workers = 1);
std::vector<Row> echelonize(std::vector<Row> rows, std::size_t ncols, std::uint32_t p,
                            std::size_t workers = 1);

// Reduced echelon form of monic pivot rows with distinct leading columns, in the input order.
std::vector<Row> back_reduce(std::vector<Row> pivots, std::size_t ncols, std::uint32_t p);

// A row held elsewhere (say a matrix's column store and a table of its values modulo p), read in
// place instead of copied into a Row: strictly ascending columns; a zero value stands for an
// absent entry. len 0 is the zero row (or, in a pivot table, no pivot).
struct RowView {
    const std::uint32_t* cols = nullptr;
    const std::uint32_t* vals = nullptr;
    std::size_t len = 0;
};

// The eliminations of small matrices on the calling thread, on rows and pivots held as views,
// so that nothing is copied before the arithmetic. `pivots` has at least ncols entries: entry c
// is empty or a monic row whose leading column is c. Unwinds as the Row roads do on a column
// out of range or p = 0.
//
// Each row reduced by the pivots, not made monic, in input order: what Pivots::reduce gives.
// With `spare`, the rows made from nonempty input rows take their buffers from its back.
std::vector<Row> reduce_views(std::span<const RowView> pivots, std::span<const RowView> rows, std::size_t ncols,
                              std::uint32_t p, std::vector<Row>* spare = nullptr);

// The new pivots of the rows above the pivot table in reduced echelon form, by ascending
// leading column, each with the index of the row that produced it: the rows of
// back_reduce(echelonize_idx(Pivots::reduce(rows))) sorted by leading column. The table serves
// as scratch and is as given on return (not when the call unwinds). With `spare`, the rows
// made take their buffers from its back (rows the caller gave back), so that their room is
// reused.
struct Echelon {
    std::vector<Row> rows;
    std::vector<std::size_t> from;
};
Echelon echelon_views(std::span<RowView> pivots, std::span<const RowView> rows, std::size_t ncols,
                      std::uint32_t p, std::vector<Row>* spare = nullptr);

// A row held at two primes at once: its columns, and its values modulo each of them (a zero
// value stands for an absent entry). len 0 is the zero row (or, in a pivot table, no pivot).
struct RowView2 {
    const std::uint32_t* cols = nullptr;
    std::array<const std::uint32_t*, 2> vals{};
    std::size_t len = 0;
};

// echelon_views at the primes p[0] and p[1] in one pass, on processors with AVX2: the two
// eliminations share the walks over the columns, the pivot lookups and the loads of the
// columns, and apply each pivot at both primes with one vector multiply. When at every row
// both primes leave a zero row or both leave rows with the same leading column, out[q] is
// what echelon_views gives at p[q] (over the views with the values modulo p[q]) and the
// result is true. Otherwise, and without AVX2, the result is false and `out` is left as it
// was. `pivots` has at least ncols entries: entry c is empty or monic at both primes with
// leading column c; it serves as scratch and is as given on return. Unwinds as
// echelon_views does.
bool echelon_views2(std::span<RowView2> pivots, std::span<const RowView2> rows, std::size_t ncols,
                    std::array<std::uint32_t, 2> p, std::array<Echelon, 2>& out, std::vector<Row>* spare = nullptr);

// Bytes the column-block strategy may take for its dense pivot tails (one value per
// non-pivot column for every pivot the rows reach) and its per-block tables. Beyond it the
// row-by-row reduction runs instead, which returns the same rows: 4 GiB leaves room for the
// matrix itself on a 24 GiB machine.
inline constexpr std::uint64_t FL_BUDGET = std::uint64_t{1} << 32;

// The column-block strategy: the same rows as Pivots::reduce. When its memory estimate
// exceeds FL_BUDGET it runs Pivots::reduce instead.
std::vector<Row> reduce_fl(const Pivots& pivots, std::span<const Row> rows, std::size_t ncols,
                           std::size_t workers);

// Below this many rows reduce_auto always takes the cascade, without an estimate.
inline constexpr std::size_t MIN_ESTIMATED_ROWS = 32;

// Chooses cascade or fl by a cost estimate (cascade below MIN_ESTIMATED_ROWS rows, and whenever fl would
// exceed FL_BUDGET), on the caller's thread alone when the estimate is too small to repay
// starting threads; with QN_F4_DEBUG set it writes the estimates and the choice to standard
// error.
std::vector<Row> reduce_auto(const Pivots& pivots, std::span<const Row> rows, std::size_t ncols,
                             std::size_t workers);

// acc[i] = acc[i] + a * v[i] (mod 2^64), minus `bound` when that sum is at least `bound`, for
// i below the shorter length. dense_axpy_avx2 needs a processor with AVX2 (ask has_avx2());
// dense_axpy_plain computes the same formula on any processor.
void dense_axpy_avx2(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound,
                     std::span<const std::uint32_t> v);
void dense_axpy_plain(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound,
                      std::span<const std::uint32_t> v);
// One term of a sum of scaled vectors: a times v[0, len), added at acc[at, at + len).
struct ScaledVector {
    const std::uint32_t* v;
    std::uint64_t a;
    std::uint32_t at, len;
};
// For each term in order and each i < len, with s = acc[at + i] + a * v[i] (mod 2^64):
// acc[at + i] = s, minus `fold` when s >= 2^63. Every a lies below 2^32. With fold a multiple
// of p in [2^62, 2^63] and every product a * v[i] below 2^62, an entry below 2^63 + x, for any
// x <= 2^62, stays below it and keeps its residue modulo p: a sign test where dense_axpy
// compares with its bound. dense_axpy_fold_avx2 needs a processor with AVX2 (ask has_avx2());
// dense_axpy_fold_plain computes the same on any processor.
void dense_axpy_fold_avx2(std::uint64_t* acc, std::span<const ScaledVector> terms, std::uint64_t fold);
void dense_axpy_fold_plain(std::uint64_t* acc, std::span<const ScaledVector> terms, std::uint64_t fold);
// out[i] = acc[i] mod p, and acc[i] = 0, for i below the shorter length, where every acc[i]
// lies below 64 p^2 for a prime p < 2^31 whose Barrett reduction is `red`; returns how many of
// the out[i] are nonzero. dense_reduce_avx2 needs a processor with AVX2 (ask has_avx2());
// dense_reduce_plain computes the same on any processor, and for every word acc[i].
std::size_t dense_reduce_avx2(std::span<std::uint64_t> acc, const nmod::Barrett& red,
                              std::span<std::uint32_t> out);
std::size_t dense_reduce_plain(std::span<std::uint64_t> acc, const nmod::Barrett& red,
                               std::span<std::uint32_t> out);
// Whether the processor supports AVX2; asked once per process.
bool has_avx2();

}  // namespace spelim
