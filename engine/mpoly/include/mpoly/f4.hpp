#pragma once
// Groebner bases: reduced bases modulo a prime by F4 (plain, on the homogenised generators
// for the lexicographic orders, or signature F4 when QN_SIGF4 asks for it), and over the
// rationals by F4 with multimodular steps or by the multimodular computation, with their
// proofs. The lexicographic orders over either field also go through FGLM
// (mpoly/fglm.hpp); the binary call picks the road.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::f4 {

using GroebnerBasis = qn::Result<std::vector<QPoly>>;

// The reduced Groebner basis over GF(p) of the ideal of the generators' numerators (their
// denominators and moduli are not read), monic, by decreasing leading monomial. Errors:
// "exponents too large to pack", a modulus that is not a prime below 2^63, generators in
// different numbers of variables, and a matrix beyond the memory budget. Polls the
// interrupt flag; the result does not depend on the number of worker threads.
GroebnerBasis groebner_p_opt(std::span<const QPoly> gens, order::Order order, std::uint64_t p);

// The reduced Groebner basis over the rationals of the ideal of the generators (modulus 0),
// monic, by decreasing leading monomial. Zero generators are dropped; none left gives the
// zero ideal. Multimodular: bases modulo 31-bit primes lifted by Chinese remaindering and
// rational reconstruction until two lifts agree, then checked exactly (the generators and
// the S-pairs reduce to zero); with `proof` the ideal of the candidate is also shown to be
// the generators' ideal, otherwise it is only shown to contain it. Errors: those of the
// modular computations, "groebner: too many primes", "exponents too large to pack".
GroebnerBasis groebner_q_opt(std::span<const QPoly> gens, order::Order order, bool proof);
// Whether `basis` (non-zero rational polynomials over the generators' variables) is a
// Groebner basis in `order` of an ideal that contains the generators: every generator and
// every S-pair reduces to zero by it (the S-pairs through a certificate, or one by one over the integers when it gives up or QN_VQ_CERT is "0").
// "exponents too large to pack" when no width holds the reductions.
qn::Result<bool> verify_q(std::span<const QPoly> gens, std::span<const QPoly> basis, order::Order order);
// Whether every element of `basis` lies in the ideal of the (non-zero, inhomogeneous)
// generators: each reduces to zero by the proven basis of the homogenised ideal,
// dehomogenised.
qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPoly> basis);
// The same on non-zero generators in at least one variable (the callers' duty).
GroebnerBasis groebner_q_multimodular(std::span<const QPoly> gens, order::Order order, bool proof);

// (lowest, highest) packing width for the generators: the lowest leaves two spare bits above
// the largest exponent (and is at least 8 when the fields allow), the highest fills the word;
// the lexicographic orders reserve a field for the homogenising variable.
std::pair<std::uint32_t, std::uint32_t> bits_range(std::span<const QPoly> gens, order::Order order);

// Seconds this thread has spent in F4's preprocessing, matrix building and elimination
// while QN_F4_DEBUG was set (running totals, never reset).
std::array<double, 3> phase_seconds();

}  // namespace mpoly::f4
