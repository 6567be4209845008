#pragma once
// Word-prime tools of the modular algorithms (Groebner bases modulo a prime, multimodular
// computations over the rationals, multivariate gcd and factorisation): the image of an
// integer polynomial modulo a word, the 64-bit primality test and descending prime streams.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::gcd {

// (packed monomial, residue in [1, p)) in the source polynomial's order (decreasing words).
using TermsModP = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The image of z modulo p (2 <= p < 2^63), zero residues dropped.
TermsModP reduce(const ZPoly& z, std::uint64_t p);

// Exact for every 64-bit n.
inline bool is_prime_u64(std::uint64_t n) { return nmod::is_prime(n); }

// The primes at or below `start`, in decreasing order, each once.
class Primes {
public:
    explicit Primes(std::uint64_t start);
    std::uint64_t next() { return primes_.next(); }

private:
    nmod::Primes primes_;
};

// Start values of the callers: 31-bit primes for the multimodular Groebner and FGLM
// computations, and the largest prime below 2^62 for the modular gcd over the integers.
inline constexpr std::uint64_t START_31 = (std::uint64_t{1} << 31) - 1;
inline constexpr std::uint64_t START_62 = (std::uint64_t{1} << 62) - 57;

// ---- gcds

// A gcd with both cofactors: a = g * ca and b = g * cb.
template <class P>
struct WithCofactors {
    P g, ca, cb;
};

// The gcd of a and b over GF(p) (p prime) in their packing (n variables of `bits` bits),
// lists in canonical order involving only x0 .. x(level-1), by Brown's dense evaluation and
// interpolation in the last active variable: a candidate, monic in the lexicographic order,
// with the cofactors; absent when some level ran out of lucky evaluation points. Every
// invocation polls the interrupt flag. The points depend only on the level and p.
std::optional<WithCofactors<TermsModP>> pgcd(std::uint64_t n, std::uint32_t bits, const TermsModP& a,
                                             const TermsModP& b, std::uint64_t level, const nmod::Modulus& m);
// The same candidate gcd alone (no cofactors, which saves their interpolation at every level),
// accepted once its interpolation has settled: unproven, the caller confirms it by dividing.
std::optional<TermsModP> pgcd_only(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b,
                                   std::uint64_t level, const nmod::Modulus& m);

// Every coefficient multiplied by the nonzero residue c.
TermsModP scale(const TermsModP& f, std::uint64_t c, const nmod::Modulus& m);

// The monic gcd over GF(p) (p prime) of canonical lists in the packing (n, bits), every
// exponent sum of a product of two operands inside its field: Brown's gcd confirmed by exact
// division (then `quotient`, when given, receives a / gcd) or with its cofactors confirmed
// by multiplying back (small fields: the same over an extension field GF(p^k), confirmed by
// division), else the subresultant gcd of the recursive dense form, which needs no evaluation
// points and so answers over every field. Dense in every variable: callers bound
// the box of degrees first (dense_box_fits).
TermsModP gcd_modp(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m,
                   std::optional<TermsModP>* quotient = nullptr);

// The monic gcd over GF(p) of two polynomials with residue coefficients, by gcd_modp.
// Errors: "gcd over GF(p) needs a prime modulus: N" (p composite), "exponents too large to
// pack", and the dense-size refusal "gcd: polynomials too large for the dense algorithm".
qn::Result<ZPoly> gcd_p(const ZPoly& a, const ZPoly& b, std::uint64_t p);

// The gcd over the integers with a positive leading coefficient (for nonzero inputs), and
// the exact cofactors: f = g * ca, g_ = g * cb. Errors: "exponents too large to pack",
// "gcd: too many primes" and the dense-size refusal.
qn::Result<WithCofactors<ZPoly>> gcd_cofactors(const ZPoly& f, const ZPoly& g);
qn::Result<ZPoly> gcd_z(const ZPoly& f, const ZPoly& g);

// The packed word of the fieldwise minima of `words` (0 for none or n = 0).
std::uint64_t monomial_content(std::size_t n, std::uint32_t bits, const std::vector<std::uint64_t>& words);

// The product of the exponent bounds (degree + 1) of the dense forms of the modular gcd,
// saturated; the gcds refuse operands whose box exceeds DENSE_LIMIT cells.
inline constexpr std::uint64_t DENSE_LIMIT = std::uint64_t{1} << 28;
bool dense_box_fits(const ZPoly& a, const ZPoly& b);
inline constexpr const char* DENSE_MESSAGE = "gcd: polynomials too large for the dense algorithm";

}  // namespace mpoly::gcd
