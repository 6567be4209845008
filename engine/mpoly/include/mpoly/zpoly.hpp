#pragma once
// ZPoly: the sparse multivariate integer polynomial under every polynomial algorithm of the
// engine. One packed u64 monomial per term: the exponent of variable i occupies `bits` bits
// starting at bit (nvars - 1 - i) * bits, so variable 0 is the most significant field and
// comparing packed words compares exponent vectors lexicographically. Terms stand in
// strictly decreasing packed order, with no zero coefficient; coefficients are signed words
// while they all fit, else big integers.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace mpoly {

// The mask of one exponent field of `bits` bits (all ones for 64).
inline std::uint64_t field_mask(std::uint32_t bits) {
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// The exponent of variable i of a packed monomial.
inline std::uint64_t exponent(std::uint64_t m, std::size_t i, std::size_t nvars, std::uint32_t bits) {
    const std::uint64_t shift = static_cast<std::uint64_t>(nvars - 1 - i) * bits;
    return shift >= 64 ? 0 : (m >> shift) & field_mask(bits);
}

// The packed monomial m of width `from` at width `to`; the caller guarantees every exponent
// fits `to`.
inline std::uint64_t repack_word(std::uint64_t m, std::size_t nvars, std::uint32_t from, std::uint32_t to) {
    if (from == to) return m;
    const std::uint64_t mask = field_mask(from);
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < nvars; ++i) {
        const std::uint64_t e = (m >> ((nvars - 1 - i) * from)) & mask;
        out |= e << ((nvars - 1 - i) * to);
    }
    return out;
}

// repack_word on the len words at `in` into `out` (which may be `in`), under the same
// guarantee.
void repack_words(const std::uint64_t* in, std::size_t len, std::uint64_t* out, std::size_t nvars, std::uint32_t from,
                  std::uint32_t to);

// Exponent vector <-> packed word; `pack` trusts every exponent to fit its field.
std::vector<std::uint64_t> unpack(std::uint64_t m, std::size_t nvars, std::uint32_t bits);
std::uint64_t pack(const std::vector<std::uint64_t>& e, std::uint32_t bits);

// Signed words while every value fits, else big integers (a Big form whose values happen to
// fit is allowed; equality compares values, not forms).
class Coeffs {
public:
    Coeffs() = default;
    explicit Coeffs(std::vector<std::int64_t> small) : small_(std::move(small)) {}
    explicit Coeffs(std::vector<BigInt> big) : big_(std::move(big)), is_big_(true) {}

    // Small when every value fits a signed word (-2^63 included), else Big.
    static Coeffs shrink(std::vector<BigInt> values);

    bool is_big() const { return is_big_; }
    std::size_t size() const { return is_big_ ? big_.size() : small_.size(); }
    const std::vector<std::int64_t>& small() const;
    std::vector<std::int64_t>& small();
    const std::vector<BigInt>& big() const;
    std::vector<BigInt>& big();

    std::vector<BigInt> to_big() const;
    BigInt value(std::size_t i) const { return is_big_ ? big_[i] : BigInt(small_[i]); }
    // The largest bit length of a magnitude (0 when there is none).
    std::uint64_t max_bits() const;

private:
    std::vector<std::int64_t> small_;
    std::vector<BigInt> big_;
    bool is_big_ = false;
};

// One term for `ZPoly::from_terms`: an exponent vector of nvars entries and a coefficient.
struct Term {
    std::vector<std::uint64_t> exps;
    BigInt coeff;
};

struct ZPoly {
    Coeffs coeffs;
    std::vector<std::uint64_t> exps;   // packed monomials, parallel to coeffs
    std::size_t nvars = 0;
    std::uint32_t bits = 1;

    // Packs, sorts and merges the terms at the narrowest width that holds the largest
    // exponent (at least 1); "exponents too large to pack (N variables of B bits)" when
    // nvars * width exceeds 64.
    static qn::Result<ZPoly> from_terms(std::size_t nvars, std::vector<Term> terms);
    // The zero polynomial and the constant c, both of width 1.
    static ZPoly zero(std::size_t nvars);
    static ZPoly constant(std::size_t nvars, const BigInt& c);

    std::size_t len() const { return exps.size(); }
    bool is_zero() const { return exps.empty(); }
    std::uint64_t exponent(std::size_t term, std::size_t var) const {
        return mpoly::exponent(exps[term], var, nvars, bits);
    }

    // The largest exponent of each variable (zeros for the zero polynomial).
    std::vector<std::uint64_t> degrees() const;
    // The same polynomial at width b; the caller guarantees every exponent fits b.
    ZPoly repack(std::uint32_t b) const&;
    ZPoly repack(std::uint32_t b) &&;   // in place
    // Coefficients narrowed to words when every value fits.
    ZPoly shrunk() &&;
    // Values equal, whatever the widths and coefficient forms.
    bool equals(const ZPoly& o) const;
    ZPoly neg() const;
    // gcd of the coefficients, non-negative; 0 for the zero polynomial.
    BigInt content() const;
    ZPoly scale(const BigInt& k) const;
    // The quotient by d, which must divide every coefficient.
    ZPoly divexact_scalar(const BigInt& d) const;
    // Coefficients reduced into [0, p) (2 <= p < 2^63), zero residues dropped; always Small.
    ZPoly reduce_mod(std::uint64_t p) const;

    // a + b, or a - b when `negate`, at the wider of the two widths; nvars of a.
    static ZPoly add_signed(const ZPoly& a, const ZPoly& b, bool negate);

    // z^e for e < 2^32 by repeated squaring through mpoly::mul; "exponent too large" when an
    // exponent overflows, or the packing and size errors of the products.
    qn::Result<ZPoly> pow(std::uint64_t e) const;

    // z modulo (f, p) for a monic f = c_0 + ... + c_{d-1} y^(d-1) + y^d in the last variable y
    // (entries taken modulo p, 2 <= p < 2^62): residues in [0, p) with no y-degree >= d.
    ZPoly reduce_last(const std::vector<std::uint64_t>& f, std::uint64_t p) const;
};

}  // namespace mpoly
