#pragma once
// Linear dependencies over GF(2) among the exponent vectors of the quadratic sieve's relations.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace siqs::detail {

// A sparse matrix over GF(2) by rows: row r has its ones in the columns
// cols[start[r]] .. cols[start[r + 1] - 1], strictly ascending, all below ncols.
struct SparseRows {
    std::vector<std::uint32_t> start{0};
    std::vector<std::uint32_t> cols;
    std::uint32_t ncols = 0;

    std::size_t rows() const { return start.size() - 1; }
};

// Up to `max` distinct non-empty sets of rows whose sum vanishes, each a list of row indices
// ascending; fewer (or none) when the rows have no more independent dependencies. Rows with a
// one in a column that no other row has take part in no dependency and are set aside first;
// the rest is reduced densely. Polls the interrupt flag.
std::vector<std::vector<std::uint32_t>> dependencies(const SparseRows& m, std::size_t max);

// The two ways `dependencies` takes, on rows already filtered (every column in two rows at
// least). Gaussian elimination of the transpose: exact, cubic in the size.
std::vector<std::vector<std::uint32_t>> dense(const SparseRows& m, std::size_t max);
// Montgomery's block Lanczos from a random start drawn with `seed`: its cost grows with the
// number of ones times the size. Nothing when it fails (another seed may succeed); what it
// returns is not checked.
std::vector<std::vector<std::uint32_t>> lanczos(const SparseRows& m, std::size_t max, std::uint64_t seed);

}  // namespace siqs::detail
