#pragma once
// Change of order by FGLM: the reduced Groebner basis of a zero-dimensional ideal in a
// lexicographic order from its basis in degree-reverse-lexicographic order. Modulo a prime
// the normal forms of all border monomials of the staircase come from one sparse
// elimination (the F4 preprocessing and the sparse eliminator), which gives the
// multiplication matrices; a walk over the monomials in increasing target order then finds
// the new basis by linear algebra on coordinate vectors. Over the rationals the conversion
// runs modulo many 31-bit primes, the images are grouped by the leading monomials they
// find, and the largest group is lifted by Chinese remaindering and rational
// reconstruction, then proven on request.
//
// Results carry exponent vectors instead of packed monomials: a lexicographic basis can
// need exponents far above those of the degree-reverse-lexicographic one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bigint/nmod.hpp"
#include "bigint/rational.hpp"
#include "core/error.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::fglm {

// The comparison key of an exponent vector in a term order: compared word by word, a
// proper prefix being smaller; a larger key is a larger monomial.
//   Lex (e0, ..., en-1); DegLex (d, e0, ..., en-1); DegRevLex (d, ~en-1, ..., ~e0);
//   InvLex (en-1, ..., e0), with d the total degree and ~e = 2^64 - 1 - e.
using Key = std::vector<std::uint64_t>;
Key key(order::Order order, std::span<const std::uint32_t> e);

struct TermP {
    std::vector<std::uint32_t> exps;
    std::uint64_t coeff;   // in [1, p)
    friend bool operator==(const TermP&, const TermP&) = default;
};
struct TermQ {
    std::vector<std::uint32_t> exps;
    Rational coeff;
};
// Monic polynomials, terms by decreasing key, the polynomials by decreasing leading key.
using LexBasisModP = std::vector<std::vector<TermP>>;
using LexPolys = std::vector<std::vector<TermQ>>;

// Bytes the change of order may take: per element of the new staircase two dense vectors
// and a combination (12 bytes per entry), and the multiplication matrices (up to 8 bytes
// per entry for each variable). 8 GiB leaves the rest of a 24 GiB machine to the bases.
inline constexpr std::uint64_t FGLM_BUDGET = std::uint64_t{1} << 33;
// The largest quotient dimension FGLM_BUDGET admits in nvars variables.
std::uint64_t max_dimension(std::size_t nvars);

// The reduced basis in `order` of the ideal whose reduced monic DegRevLex basis modulo the
// prime p < 2^31 is `basis` (numerators holding residues in [0, p)). Absent when the ideal
// is not zero-dimensional, when its quotient ring is beyond max_dimension (checked before
// any matrix is built) or the basis is empty. Error: "exponents too large to pack".
qn::Result<std::optional<LexBasisModP>> fglm_from(std::span<const QPoly> basis, std::size_t nvars,
                                                  order::Order order, const nmod::Modulus& m);

// The reduced Groebner basis of the generators in `order` through their DegRevLex basis and
// FGLM: modulo p when p is not 0 (coefficients c/1 with c in [0, p)), else over the
// rationals, where `proof` proves the DegRevLex basis and the converted one. Absent (not
// applicable) without generators, in no variables, for p >= 2^31, when the ideal is not
// zero-dimensional or its quotient ring is too large for the change of order, or when a
// candidate over the rationals fails its proof.
qn::Result<std::optional<LexPolys>> groebner_fglm(std::span<const QPoly> gens, order::Order order, std::uint64_t p,
                                                 bool proof);

// Whether a monic candidate over the rationals in a lexicographic order is the reduced
// Groebner basis of the generators' ideal. With the proven dimension of the quotient ring,
// the test is exact on exponent vectors: the generators and the S-pairs reduce to zero and
// the candidate's staircase has that many monomials. Without it, the candidate is packed
// and checked by f4::verify_q and f4::in_ideal (false when it does not pack and the
// generators are not homogeneous).
qn::Result<bool> check_q(std::span<const QPoly> gens, const LexPolys& cand, order::Order order,
                         std::optional<std::uint64_t> dimension = std::nullopt);

// Whether a monic candidate in a lexicographic order is the reduced Groebner basis of the
// ideal I whose reduced DegRevLex basis over the rationals is `drl` (proven) and whose
// quotient ring has the (proven) dimension: the candidate is reduced, its staircase has that
// many monomials, and every element has normal form 0 by `drl`, computed through the
// multiplication matrices of the quotient.
bool check_in_quotient(std::span<const QPoly> drl, const LexPolys& cand, order::Order order, std::uint64_t dimension);

// A polynomial as a QPoly in nvars variables (modulus p, or the rationals for p = 0) at the
// narrowest width that holds it, normalised; the packing error when it does not fit a word.
qn::Result<QPoly> to_qpoly(const std::vector<TermQ>& poly, std::size_t nvars, std::uint64_t p);

}  // namespace mpoly::fglm
