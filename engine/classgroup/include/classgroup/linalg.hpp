#pragma once
// The relation-matrix algebra of the class-group engines: structured elimination of sparse
// relation rows over the integers, the choice of independent dense rows, exact determinants
// and kernel vectors, and (from the shared kernel) Hermite and Smith forms.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arith/hnf.hpp"
#include "bigint/bigint.hpp"
#include "classgroup/relations.hpp"

namespace classgroup::linalg {

using hnf::hnf_mod_until;
using hnf::ModD;
using hnf::ModD128;
using hnf::smith;

// The outcome of the structured elimination.
struct Eliminated {
    // Set when some column occurs in no input row: the smallest such column; everything
    // else is then empty.
    std::optional<std::size_t> empty_column;
    std::vector<std::size_t> kept;                    // input positions of the surviving rows
    std::vector<std::size_t> columns;                 // the active columns, increasing
    std::vector<std::vector<std::int64_t>> dense;     // kept rows over `columns`
    std::vector<std::size_t> zero_rows;               // input positions of rows that cancelled

    // Every row operation Z <- Z - m P in the order made, so that tracking vectors and error
    // bounds can be carried through the same elimination later (`replay`).
    struct Op {
        std::uint32_t z;
        std::uint32_t pivot;
        std::int64_t m;
    };
    std::vector<Op> ops;
};

// Removes, sweep after sweep from the last column down, every column that a row with entry
// +-1 there can eliminate at small cost (at most 80 entries, exponents kept below 2^60),
// together with that row; the quotient of Z^ncols by the row lattice does not change. Each
// row operation Z <- Z - m P is applied to the optional tracking vectors (entry by entry)
// and error bounds (E_Z <- (|m| E_P + E_Z)(1 + 5 2^-52)). Polls the interrupt flag once per
// column step. A column index >= ncols, or tracking or bound lists shorter than the rows, is
// a violated invariant.
Eliminated eliminate_tracked(std::size_t ncols, std::span<const relations::RelationRow> rows,
                             std::vector<std::vector<BigInt>>* tracking = nullptr,
                             std::vector<double>* bounds = nullptr);

// The growth of an error bound per row operation: 1 + 5 2^-52.
inline constexpr double BOUND_GROWTH = 1.000000000000001;

// Applies the row operations of an elimination to tracking vectors and error bounds, one per
// input row of that elimination, exactly as eliminate_tracked would have.
void replay(const Eliminated& el, std::vector<std::vector<BigInt>>* tracking, std::vector<double>* bounds);
// The same for one value per row.
void replay(const Eliminated& el, std::vector<BigInt>& values);

// The first rows (in order) that are linearly independent modulo 2^31 - 1, when there are
// ncols of them; otherwise the columns left without a pivot. Entries past ncols are ignored.
struct Independence {
    bool full;
    std::vector<std::size_t> rows;           // when full
    std::vector<std::size_t> free_columns;   // when not
};
Independence independent_rows(std::span<const std::vector<std::int64_t>> rows, std::size_t ncols);

// The determinant of the leading n x n block of n rows (1 for n = 0).
BigInt det(std::span<const std::vector<BigInt>> m);

// d = det A_n (A_n the leading n x n block of the n rows of a) and v_j = (first n entries of
// b_j) adj(A_n), so that v_j A_n = d b_j; d = 0 with zero vectors when A_n is singular.
struct Kernel {
    BigInt d;
    std::vector<std::vector<BigInt>> v;
};
// By Chinese remaindering over word primes: the fast run stops once two primes in a row
// leave every value unchanged and is kept when v_j a = d b_j holds exactly over every column
// of a; otherwise (or when the fast run saw a singular A_n) the proven run answers.
Kernel kernel_crt(std::span<const std::vector<std::int64_t>> a, std::span<const std::vector<std::int64_t>> b);
// The runs themselves, unchecked: `fast` stops early, otherwise the primes run to Hadamard's
// bound on the rows of a and b; enough primes at which A_n is singular give d = 0.
Kernel kernel_crt_impl(std::span<const std::vector<std::int64_t>> a, std::span<const std::vector<std::int64_t>> b,
                       bool fast);

// The determinant of the leading n x n block of the rows, by determinants modulo word primes
// (arith's zmat::det). With `early` the primes stop once two in a row leave the value
// unchanged: a probable answer for the heuristic pass; without it the answer is proven.
BigInt det_crt_impl(std::span<const std::vector<std::int64_t>> rows, std::size_t n, bool early);

}  // namespace classgroup::linalg
