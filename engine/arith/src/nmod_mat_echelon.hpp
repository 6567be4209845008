#pragma once
// The elimination of Mat for arith's own sources: the reduced form, the determinant and the
// LU factors all come from this one routine.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "arith/nmod_mat.hpp"

namespace nmod_mat {

struct Echelon {
    // In-place elimination. Returns the pivot columns (one per pivot row 0 .. rank - 1) and,
    // with track_det, (-1)^swaps times the product of the pivots. Without perm the pivot rows
    // are scaled to a leading 1 and the rows below the rank are zeroed; with `reduced` every
    // pivot column is also cleared above its pivot. With perm (never with `reduced`) the
    // pivot values and the multipliers stay in place, forming the LU factors, and perm
    // follows the row exchanges.
    static std::pair<std::vector<std::size_t>, std::uint64_t> run(Mat& a, bool reduced, bool track_det,
                                                                  std::vector<std::size_t>* perm = nullptr) {
        return a.echelon_impl(reduced, track_det, perm);
    }
};

}  // namespace nmod_mat
