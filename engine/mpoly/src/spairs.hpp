#pragma once
// The exact S-pair test of the verification over the rationals: one symbolic preprocessing
// for all S-pairs (the column data of mpoly/certify.hpp), then every S-pair row reduced over
// the integers, fraction-free, by the reducer rows in a dense row of one integer per column.
// It decides what the certificate leaves open, without a bound and without any prime.
#include <cstddef>
#include <span>

#include "certify.hpp"

namespace mpoly::f4 {

// Whether the S-polynomial of pair q (pairs[q]), formed with the multipliers a_j/g and
// a_i/g of the leading coefficients a_i, a_j (g their gcd), reduces to zero by the reducer
// rows over the integers. It runs in the calling thread's scratch row, which it leaves zero.
bool spair_row_reduces(std::span<const certify::ZElem> basis, std::span<const certify::SPair> pairs, std::size_t q,
                       const certify::Problem& pr);

// Whether every S-pair row reduces to zero (true without pairs); the pairs run on the
// scoped workers.
bool spairs_reduce_to_zero(std::span<const certify::ZElem> basis, std::span<const certify::SPair> pairs,
                           const certify::Problem& pr);

}  // namespace mpoly::f4
