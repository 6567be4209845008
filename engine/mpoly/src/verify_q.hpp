#pragma once
// The exact tests of candidate Groebner bases over the rationals. A candidate passes when
// every generator and every S-pair that the Gebauer-Moeller criteria keep reduces to zero by
// it (so it is a Groebner basis of an ideal that contains the generators); the S-pairs go
// through the certificate (certify.hpp), the dense exact per-pair test (spairs.hpp) where
// the certificate gives up or QN_VQ_CERT is "0", or, with QN_VQ_OLD, the reduction of each
// S-polynomial by the basis itself. The converse containment is shown for homogeneous
// generators by the leading monomials modulo a prime (the Hilbert functions then agree), and
// otherwise by reducing every candidate element by the proven basis of the homogenised ideal.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "f4_modular_steps.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"
#include "mpoly/sparse.hpp"

namespace mpoly::exact {

using QPolyQ = sparse::Poly<sparse::QQ>;

// Whether every generator and every S-pair reduces to zero by the candidate (non-empty,
// non-zero elements packed alike), at the lowest width from the candidate's that holds the
// reductions; "exponents too large to pack" when none does.
qn::Result<bool> verify(std::span<const QPoly> gens, std::vector<QPolyQ> cand, order::Order order);
// The same for a candidate of QPoly elements packed alike, each read in `order`.
qn::Result<bool> verify(std::span<const QPoly> gens, std::span<const QPoly> cand, order::Order order);

// Whether the candidate (non-empty, homogeneous generators) is proved a Groebner basis of the
// generators' ideal: without `consistent`, its leading monomials are first compared with
// those of the basis modulo a prime; then every generator and S-pair reduces to zero. For
// homogeneous ideals equal leading monomials and containment give equality (the Hilbert
// functions agree), so this is a proof.
qn::Result<bool> check(std::span<const QPoly> gens, std::span<const QPolyQ> cand, order::Order order,
                       bool consistent);
// The same for the basis of an F4 run, in its order and with its consistency.
qn::Result<bool> check(std::span<const QPoly> gens, const f4_modular_steps::Run& run);

// Whether every candidate element lies in the ideal of the generators: it reduces to zero by
// a proven Groebner basis of the ideal in DegRevLex order, the dehomogenised basis of the
// homogenised ideal (`homog` when the caller computed it already, with its consistency, and
// `homog_dehom` its elements dehomogenised in order when the caller has them too). With
// `leads`, the exponent vectors of the leading monomials of that proven basis are left there
// once the candidate is shown to lie in the ideal. `homog_gens`: the generators homogenised,
// when the caller has them. With `generated`, whether (once the candidate is shown to lie in
// the ideal) the candidate's leading monomials in DegRevLex divide all of that proven basis's,
// so that they generate its leading ideal; false otherwise.
qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPolyQ> cand,
                          const f4_modular_steps::Run* homog, std::span<const QPoly> homog_dehom = {},
                          std::vector<std::vector<std::uint64_t>>* leads = nullptr,
                          std::span<const QPoly> homog_gens = {}, bool* generated = nullptr);
// The same for a candidate of QPoly elements in the generators' variables.
qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPoly> cand,
                          const f4_modular_steps::Run* homog, std::span<const QPoly> homog_dehom = {},
                          std::vector<std::vector<std::uint64_t>>* leads = nullptr,
                          std::span<const QPoly> homog_gens = {}, bool* generated = nullptr);

// The exponent vector (n entries) of the leading monomial of a non-empty element in `order`.
std::vector<std::uint64_t> lead_exponents(const QPoly& q, std::size_t n, order::Order order);

}  // namespace mpoly::exact
