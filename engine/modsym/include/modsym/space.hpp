#pragma once
// The weight-2 space of modular symbols for Gamma0(N), sign +1, modulo an odd prime p:
// the three-term rows of the Manin presentation reduced by an online sparse echelon; the
// generators without a pivot (the free generators) are a basis of the quotient.
#include <cstdint>
#include <utility>
#include <vector>

#include "modsym/linalg.hpp"
#include "modsym/manin.hpp"

namespace modsym {

namespace linalg {

// A sparse row: (column, value) pairs with values in [0, p).
using SparseRow = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// A monic pivot row: x_column + sum of value * x_c over the tail = 0, the tail ascending
// and beyond the pivot column.
struct PivotRow {
    std::uint64_t column;
    SparseRow tail;
    bool operator==(const PivotRow&) const = default;
};

struct Echelon {
    std::vector<PivotRow> rows;        // in creation order
    std::vector<std::int32_t> pivot;   // per column: the number of its pivot row or -1
};

// Online reduction of the rows modulo the prime p, taking earlier pivot rows in creation
// order. The tail of pivot row k never holds the pivot column of an earlier row.
Echelon sparse_echelon(const std::vector<SparseRow>& rows, std::uint64_t ncols, std::uint64_t p);

}  // namespace linalg

// The exact image under T_q of one free generator's representative symbol: (generator,
// integer coefficient) pairs, generators ascending, zero coefficients left out.
using HeckeImage = std::vector<std::pair<std::uint32_t, std::int64_t>>;

// The images under T_q (q prime, not dividing N) of the representative symbols of the given
// generators, from the Heilbronn matrices of determinant q. They do not depend on the prime
// of a space, so one list serves every space whose free generators are `free`.
std::vector<HeckeImage> hecke_images(const Presentation& presentation, const std::vector<std::uint32_t>& free,
                                     std::uint64_t q);

class Space {
public:
    // The space of the presentation modulo p, an odd prime below 2^31.
    Space(const Presentation& presentation, std::uint64_t p);

    // The linear form on all generators that takes values[i] on free[i] and vanishes on
    // every relation; with the k-th unit vector it gives every generator's k-th coordinate.
    std::vector<std::uint64_t> extend(const std::vector<std::uint64_t>& values) const;

    std::uint64_t dim() const { return free.size(); }

    // The matrix of T_q (q prime, not dividing N) built from the Heilbronn matrices of
    // determinant q: row i holds the coordinates of T_q applied to free generator i in the
    // basis of free generators, modulo p. `presentation` is the one the space was built from.
    linalg::Matrix hecke_matrix(const Presentation& presentation, std::uint64_t q) const;
    // The same matrix from hecke_images(presentation, free, q) computed beforehand.
    linalg::Matrix hecke_matrix(const std::vector<HeckeImage>& images) const;

    std::vector<std::uint32_t> free;
    std::vector<linalg::PivotRow> pivots;
    std::uint64_t p = 0;
    std::uint64_t ngens = 0;
};

}  // namespace modsym
