#pragma once
// F4 over the rationals with multimodular steps. The symbolic work of F4 (pair selection, the
// Gebauer-Moeller update, symbolic preprocessing) runs on monomials only, in the F4 state of
// the modular engine; the linear algebra of every step is done modulo several 31-bit primes
// and lifted: the step's matrix is eliminated modulo two primes, their pivot patterns are
// compared to recognise an unlucky prime, later primes replay the elimination trace of the
// first, and the reduced rows are lifted by Chinese remaindering and rational
// reconstruction. Every basis element is therefore exact; whether the result is a Groebner
// basis of the input ideal is proved afterwards by the verification over the rationals.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"
#include "mpoly/sparse.hpp"

namespace mpoly::f4_modular_steps {

using QPolyQ = sparse::Poly<sparse::QQ>;

// ---- the run --------------------------------------------------------------------------------

// A basis from the run and whether every step's reference image was that of the first prime
// 2^31 - 1 (the candidate then has the leading monomials of the F4 computation modulo it).
struct Run {
    // The elements in order, each a numerator over one common denominator in the run's
    // variables and packing (what sparse::from_q makes of them), from the integer rows.
    std::vector<QPoly> polys;
    order::Order order = order::Order::DegRevLex;
    bool consistent = true;

    // The elements with rational coefficients in the run's order, leading term first; made
    // on demand, as only the proofs read them.
    std::vector<QPolyQ> basis() const;
};

// What a run reports instead of a basis: an exponent overflow (widen the packing), or a step
// that needed more primes than a run may use (take another road).
enum class Stop { Overflow, GaveUp };

// The run on non-zero generators (numerators taken, denominators ignored) at width `bits`.
// given_basis: the generators already form a Groebner basis, only the minimal (and with
// `reduce` the reduced) basis is taken. reduce: the reduced basis by descending leading
// monomial; otherwise the minimal basis, monic, by ascending leading monomial.
std::variant<Run, Stop> run(std::span<const QPoly> gens, order::Order order, std::uint32_t bits,
                            bool given_basis, bool reduce);

// The run from the lowest width of f4::bits_range, doubling on overflow. Errors: "exponents
// too large to pack"; none when the run gave up.
qn::Result<std::optional<Run>> with_bits(std::span<const QPoly> gens, order::Order order, bool given_basis,
                                         bool reduce);

}  // namespace mpoly::f4_modular_steps
