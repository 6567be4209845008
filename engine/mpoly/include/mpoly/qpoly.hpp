#pragma once
// QPoly: the polynomial that crosses the engine's boundary. Over the rationals it is an
// integer numerator over one common denominator; over GF(p) (or Z/nZ) it is a numerator of
// residues with the modulus beside it. It travels as MP1 bytes or as the text form, and
// carries the arithmetic of the binary polynomial call.
//
// MP1, all integers little-endian: "MP1", a flags byte (bit 0: big coefficients, bit 1: a
// modulus follows the denominator), nvars u32, bits u32, the term count u64, the denominator
// as a big integer, the modulus u64 when flagged, the packed monomials as u64, then the
// coefficients as i64 or as big integers. A big integer is a u32 header 2L + sign followed
// by L u64 limbs of the magnitude, least significant first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly {

struct QPoly {
    ZPoly num;
    BigInt den{1};
    std::uint64_t modulus = 0;   // 0: the rationals

    // ---- the MP1 bytes and the text form

    std::string to_bytes() const;
    // "truncated polynomial" when the bytes end early, "not a Quorlin polynomial" without
    // the magic. Bytes after the polynomial are ignored. The polynomial must also be well
    // formed: a width in [1, 64] that packs all variables into one word, monomials inside
    // their fields in strictly decreasing order, no zero coefficient, a non-zero denominator,
    // and with a modulus, one in [2, 2^62), denominator 1 and residues in [0, modulus).
    // The value is returned as stored, without normalising it.
    static qn::Result<QPoly> from_bytes(std::string_view bytes);

    // Terms joined by ";", each the nvars exponents joined by "," then ":" and an integer or a
    // fraction: "2,1:3;0,0:-1/2" is 3x^2y - 1/2. A polynomial over the rationals, canonical.
    static qn::Result<QPoly> from_text(std::size_t nvars, std::string_view text);
    // Each coefficient in lowest terms over the denominator; residues as integers.
    std::string to_text() const;

    // ---- canonical form and comparison

    // Over the rationals: positive denominator coprime to the numerator's content, 1 for
    // zero. Modulo p: residues in [0, p), denominator 1.
    static QPoly normalize(QPoly q);
    // The numerator reduced modulo p, denominator 1.
    static QPoly modp(ZPoly num, std::uint64_t p);
    // Stored forms equal (not normalised first).
    bool equals(const QPoly& o) const;
    std::size_t nvars() const { return num.nvars; }
    bool is_zero() const { return num.is_zero(); }

    // ---- arithmetic in the ring of the first operand (its modulus; the second operand's
    // modulus and, modulo p, its denominator are not looked at). Operands share nvars.

    static QPoly add_signed(const QPoly& a, const QPoly& b, bool negate);
    static qn::Result<QPoly> mul(const QPoly& a, const QPoly& b);
    // Over the rationals e < 2^32, else "exponent too large"; modulo p any e.
    static qn::Result<QPoly> pow(const QPoly& a, std::uint64_t e);
    // Products and powers reduced modulo a monic relation f in the last variable, given by
    // its coefficients c_0, ..., c_{d-1}, 1 (d >= 1): words modulo p, integers over Q.
    static qn::Result<QPoly> mul_reduce(const QPoly& a, const QPoly& b, const std::vector<std::uint64_t>& f);
    static qn::Result<QPoly> pow_reduce(const QPoly& a, std::uint64_t e, const std::vector<std::uint64_t>& f);
    static qn::Result<QPoly> mul_reduce_z(const QPoly& a, const QPoly& b, const std::vector<BigInt>& f);
    static qn::Result<QPoly> pow_reduce_z(const QPoly& a, std::uint64_t e, const std::vector<BigInt>& f);
};

// Appends one MP1 big integer.
void put_big(std::string& out, const BigInt& v);

// A read position in MP1 bytes; every read fails with "truncated polynomial" at the end.
class Reader {
public:
    explicit Reader(std::string_view bytes, std::size_t pos = 0) : b_(bytes), pos_(pos) {}
    qn::Result<std::uint64_t> u64();
    qn::Result<std::uint32_t> u32();
    qn::Result<BigInt> big();
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return b_.size() - pos_; }

private:
    std::string_view b_;
    std::size_t pos_;
};

}  // namespace mpoly
