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

#include "arith/spelim.hpp"
#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"
#include "mpoly/sparse.hpp"

namespace mpoly::f4q {

using QPolyQ = sparse::Poly<sparse::QQ>;

// ---- rational reconstruction of rows --------------------------------------------------------

// A row with rational entries over one common denominator: entry (c, a) stands for a / d at
// column c; d is positive and the columns ascend.
struct IntRow {
    BigInt d{1};
    std::vector<std::pair<std::uint32_t, BigInt>> entries;
};

// The rows of one elimination modulo the prime p < 2^31.
struct Image {
    std::uint64_t p = 0;
    std::vector<spelim::Row> rows;
};

// What one reconstruction task keeps between its calls: the (row, support position) of the
// first entry that failed, and every row already answered with the number of images it is
// known to agree with.
struct RowCache {
    std::size_t fail_row = 0, fail_pos = 0;
    std::vector<std::optional<std::pair<IntRow, std::size_t>>> rows;
};

// Lifts the rows (row i of every image describes the same rational row) to rational rows:
// per entry Chinese remaindering, then, unless the lift is a small multiple of the row's
// running denominator, rational reconstruction; an entry counts as determined only when its
// numerator, denominator and the running denominator leave `margin` bits of the modulus
// spare. With `check` each image row's first entry (the pivot 1) is left out. None when more
// primes are needed; the cache then remembers what is known for the next call.
std::optional<std::vector<IntRow>> reconstruct_rows_opt(std::span<const Image> images, std::uint32_t margin,
                                                        bool check, RowCache& cache);

// ---- the run --------------------------------------------------------------------------------

// A basis from the run and whether every step's reference image was that of the first prime
// 2^31 - 1 (the candidate then has the leading monomials of the F4 computation modulo it).
struct Run {
    std::vector<QPolyQ> basis;
    bool consistent = true;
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

// ---- homogenisation and the proofs ----------------------------------------------------------

// Every generator with terms has all its terms of one total degree.
bool homogeneous(std::span<const QPoly> gens);
// One more variable, the last, bringing every term to the generator's total degree.
qn::Result<QPoly> homogenize(const QPoly& g);
// The last variable set to 1.
qn::Result<QPoly> dehomogenize(const QPoly& g);

// Whether the candidate (non-empty, homogeneous generators) is proved a Groebner basis of the
// generators' ideal: without `consistent`, its leading monomials are first compared with
// those of the basis modulo a prime; then every generator and S-pair reduces to zero. For
// homogeneous ideals equal leading monomials and containment give equality (the Hilbert
// functions agree), so this is a proof.
qn::Result<bool> check(std::span<const QPoly> gens, std::span<const QPolyQ> cand, order::Order order,
                       bool consistent);

// Whether every candidate element lies in the ideal of the generators: it reduces to zero by
// a proven Groebner basis of the ideal in DegRevLex order, the dehomogenised basis of the
// homogenised ideal (`homog` when the caller computed it already, with its consistency).
// With `leads`, the exponent vectors of the leading monomials of that proven basis are left
// there once the candidate is shown to lie in the ideal.
qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPolyQ> cand,
                          const std::optional<Run>& homog,
                          std::vector<std::vector<std::uint64_t>>* leads = nullptr);

}  // namespace mpoly::f4q
