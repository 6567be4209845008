#pragma once
// What the proofs of a lexicographic basis over the rationals share: tests on exponent
// vectors (a lexicographic basis can need exponents beyond any packing of one word per
// monomial: katsura-8 has x8^256 in nine variables) and the staircase counts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mpoly/fglm.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::fglm::detail {

using Exps = std::vector<std::uint32_t>;

// Seconds since t.
double since(std::chrono::steady_clock::time_point t);
// QN_F4_DEBUG is set.
bool debug();
// a divides b, fieldwise.
bool divides_ev(const Exps& a, const Exps& b);
// The number of monomials that no leading monomial of the candidate divides, or none when
// it exceeds `cap` (in particular when it is infinite).
std::optional<std::uint64_t> staircase_size(const LexPolys& cand, std::size_t n, std::uint64_t cap);
// The dimension of the quotient by the ideal of a Groebner basis in DegRevLex (leading
// monomials taken in that order); none when it exceeds `cap`.
std::optional<std::uint64_t> quotient_dimension(std::span<const QPoly> basis, std::size_t n, std::uint64_t cap);

}  // namespace mpoly::fglm::detail
