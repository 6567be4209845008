#pragma once
// Signature-based F4 modulo a prime below 2^31: every row carries a signature (a monomial
// times the unit vector of one input generator), rows are only reduced by rows of smaller
// signature, signatures known to be syzygies are skipped, each signature is used once per
// degree, and every S-pair row is rewritten as a multiple of the newest element whose
// signature divides the pair's. The computation runs degree by degree with a dense
// accumulator of its own. Switches: QN_SIG_NOSYZ (no syzygy criterion), QN_SIG_NOREW (no
// rewriting), QN_SIG_NOZERO (zero reductions are not recorded as syzygies), QN_F4_DEBUG.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/nmod.hpp"
#include "f4_state.hpp"
#include "mpoly/order.hpp"

namespace mpoly::sigf4 {

// A signature: the monomial `mono` times the unit vector of generator `index`.
struct Sig {
    std::uint64_t mono = 0;
    std::uint32_t index = 0;
    friend bool operator==(const Sig&, const Sig&) = default;
};

// The role of a matrix row: a candidate for a new element (an input generator or an S-pair
// row), or a reducer added by the preprocessing.
enum class Kind : std::uint8_t { Candidate = 0, Reducer = 1 };

// A Groebner basis (neither minimal nor interreduced) of the generators, which are packed at
// `bits` over nvars fields: every element created, monic, largest term first, in creation
// order. None on an exponent overflow. The caller keeps p below 2^31. Polls the interrupt
// flag once per degree; runs on the caller's thread.
std::optional<std::vector<f4::Terms>> sig_basis(std::size_t nvars, std::uint32_t bits, order::Order order,
                                                const nmod::Modulus& m, std::span<const f4::Terms> gens);

}  // namespace mpoly::sigf4
