#pragma once
// The class group of a relation lattice. Relations among n factor-base elements span a
// lattice L in Z^n; once they are complete, Z^n / L is the class group. Its order is det L,
// its structure the Smith form of a basis of L.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"

namespace classgroup::imag {

struct LatticeGroup {
    BigInt h;                  // the product of the Hermite diagonal
    std::vector<BigInt> cyc;   // the invariants other than 1, descending
};

// From dense relation rows (at least ncols entries each) and the positions of ncols
// independent ones: a multiple d of det L (the determinant of the basis rows, or `det` when
// given), refined by gcds with the determinants of up to three further full-rank row sets in
// orders shuffled from `seed`; then the Hermite form modulo d in the narrowest arithmetic
// that holds d, stopped once the product of its diagonal is at most `target` (<= 0: never),
// cut down to its non-trivial part, and the Smith form of that part. Nothing when no
// full-rank set is found. `proof` asks for proven determinants (they always are here).
// With `debug` it writes three timing lines to standard error. Polls the interrupt flag.
std::optional<LatticeGroup> lattice_group_impl(std::span<const std::vector<std::int64_t>> rows, std::size_t ncols,
                                               std::span<const std::size_t> basis, double target,
                                               const std::optional<BigInt>& det, std::uint64_t seed, bool debug,
                                               bool proof);

}  // namespace classgroup::imag
