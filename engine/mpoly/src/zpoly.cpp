/*
 * Implements sparse polynomials with integer coefficients, held as one packed exponent word per
 * term beside a parallel list of coefficients. The terms run by strictly decreasing word with no
 * zero coefficient: from_terms sets this up by sorting and merging, and the merge in add_signed
 * and the positional comparison in equals rely on it. Coefficients are machine words when they all
 * fit and big integers otherwise; the arithmetic tries words first, redoes the work in big
 * integers on overflow, and shrinks the result back. Operands packed at different widths are
 * brought to the wider one before they are combined.
 */
#include "mpoly/zpoly.hpp"

#if defined(__x86_64__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>

#include "bigint/ntheory.hpp"
#include "mpoly/limits.hpp"

namespace mpoly {

std::string too_many_terms_message() {
    return "polynomial too large: more than " + std::to_string(MAX_TERMS) + " terms";
}
std::string too_many_bytes_message(std::uint64_t bytes) {
    return "polynomial too large: about " + std::to_string(bytes) + " bytes of coefficients";
}
void too_many_terms() { throw TooLarge{too_many_terms_message()}; }
void too_many_bytes(std::uint64_t bytes) { throw TooLarge{too_many_bytes_message(bytes)}; }

// Inverse of pack at the same width: entry i is read from the field of variable i, variable 0
// being the most significant.
std::vector<std::uint64_t> unpack(std::uint64_t m, std::size_t nvars, std::uint32_t bits) {
    std::vector<std::uint64_t> e(nvars);
    for (std::size_t i = 0; i < nvars; ++i) e[i] = exponent(m, i, nvars, bits);
    return e;
}

// Variable 0 goes in the highest field, so comparing words as integers compares exponent vectors
// lexicographically. With 2 bits, {2, 1} gives 2 << 2 | 1 = 9. An exponent must fit its field,
// since the OR would let larger ones run into the neighbour.
std::uint64_t pack(const std::vector<std::uint64_t>& e, std::uint32_t bits) {
    std::uint64_t m = 0;
    const std::size_t n = e.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t shift = static_cast<std::uint64_t>(n - 1 - i) * bits;
        // A shift of 64 or more is undefined in C++, so a field lying wholly beyond the word is
        // left out.
        if (shift < 64) m |= e[i] << shift;
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Coeffs

Coeffs Coeffs::shrink(std::vector<BigInt> values) {
    std::vector<std::int64_t> small;
    small.reserve(values.size());
    for (const auto& v : values) {
        const auto w = v.to_i64();
        // One value beyond 64 bits keeps the whole list big, as the two forms are not mixed. The
        // loop only reads the values, so they can still be moved out intact here.
        if (!w) return Coeffs(std::move(values));
        small.push_back(*w);
    }
    return Coeffs(std::move(small));
}

// The accessors check the form instead of converting, so a caller must branch on is_big() first or
// use to_big().
const std::vector<std::int64_t>& Coeffs::small() const {
    qn::check(!is_big_, "word coefficients asked of big coefficients");
    return small_;
}
std::vector<std::int64_t>& Coeffs::small() {
    qn::check(!is_big_, "word coefficients asked of big coefficients");
    return small_;
}
const std::vector<BigInt>& Coeffs::big() const {
    qn::check(is_big_, "big coefficients asked of word coefficients");
    return big_;
}
std::vector<BigInt>& Coeffs::big() {
    qn::check(is_big_, "big coefficients asked of word coefficients");
    return big_;
}

std::vector<BigInt> Coeffs::to_big() const {
    if (is_big_) return big_;
    std::vector<BigInt> r;
    r.reserve(small_.size());
    for (auto c : small_) r.emplace_back(c);
    return r;
}

// Bit length of the largest coefficient in magnitude, 0 for an empty list.
std::uint64_t Coeffs::max_bits() const {
    std::uint64_t b = 0;
    if (is_big_) {
        for (const auto& c : big_) b = std::max(b, c.bits());
    } else {
        for (auto c : small_) {
            // Negating in unsigned arithmetic avoids the signed overflow at -2^63, whose magnitude
            // 2^63 then counts 64 bits.
            const std::uint64_t m = c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
            b = std::max<std::uint64_t>(b, std::bit_width(m));
        }
    }
    return b;
}

// ---------------------------------------------------------------------------------------------
// ZPoly

qn::Result<ZPoly> ZPoly::from_terms(std::size_t nvars, std::vector<Term> terms) {
    std::uint64_t largest = 0;
    for (const auto& t : terms) {
        qn::check(t.exps.size() == nvars, "exponent vector of the wrong length");
        for (auto e : t.exps) largest = std::max(largest, e);
    }
    // The narrowest field that holds the largest exponent: 5 needs 3 bits. At least 1, so that a
    // polynomial of constants still has a real field and the division below is not by zero.
    const std::uint32_t width = std::max<std::uint32_t>(1, std::bit_width(largest));
    // Without variables the terms are all constants, so they add up to a single one, or to the
    // zero polynomial.
    if (nvars == 0) {
        BigInt sum(0);
        for (const auto& t : terms) sum += t.coeff;
        return sum.is_zero() ? zero(0) : constant(0, sum);
    }
    // At 3 bits 64 / 3 = 21 variables fit and 22 are refused. Dividing avoids the overflow that
    // nvars * width could have.
    if (nvars > 64 / width)
        return qn::err("exponents too large to pack (" + std::to_string(nvars) + " variables of " +
                       std::to_string(width) + " bits)");
    std::vector<std::pair<std::uint64_t, BigInt>> packed;
    packed.reserve(terms.size());
    for (auto& t : terms) packed.emplace_back(pack(t.exps, width), std::move(t.coeff));
    // Decreasing words are the order the other methods expect, and sorting puts equal monomials
    // side by side, which the merge below needs because it looks only at the last entry.
    std::stable_sort(packed.begin(), packed.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<std::pair<std::uint64_t, BigInt>> merged;
    merged.reserve(packed.size());
    for (auto& t : packed) {
        if (!merged.empty() && merged.back().first == t.first) merged.back().second += t.second;
        else merged.push_back(std::move(t));
    }
    ZPoly z;
    z.nvars = nvars;
    z.bits = width;
    std::vector<BigInt> cs;
    for (auto& [m, c] : merged) {
        // Zeros are dropped only after merging, since a sum may cancel: x and -x merge to
        // coefficient 0 and leave no term.
        if (c.is_zero()) continue;
        z.exps.push_back(m);
        cs.push_back(std::move(c));
    }
    z.coeffs = Coeffs::shrink(std::move(cs));
    return z;
}

ZPoly ZPoly::zero(std::size_t nvars) {
    ZPoly z;
    z.nvars = nvars;
    return z;
}

ZPoly ZPoly::constant(std::size_t nvars, const BigInt& c) {
    ZPoly z = zero(nvars);
    if (c.is_zero()) return z;
    // The monomial 1 is the word 0 at any width, so the width needs no choosing here.
    z.exps.push_back(0);
    z.coeffs = Coeffs::shrink({c});
    return z;
}

// The largest exponent of each variable taken on its own, possibly from different terms; all zero
// for the zero polynomial.
std::vector<std::uint64_t> ZPoly::degrees() const {
    std::vector<std::uint64_t> d(nvars, 0);
    // One field at a time: a shift and a mask per word, a loop the compiler vectorises.
    const std::uint64_t mask = field_mask(bits);
    for (std::size_t i = 0; i < nvars; ++i) {
        const std::uint64_t shift = static_cast<std::uint64_t>(nvars - 1 - i) * bits;
        if (shift >= 64) continue;
        std::uint64_t top = 0;
        for (auto m : exps) top = std::max(top, (m >> shift) & mask);
        d[i] = top;
    }
    return d;
}

namespace {

#ifdef QN_X86
// BMI2 where pext and pdep are fast: AMD's processors before Zen 3 run them in microcode, at a
// cost that grows with the mask's bits (hundreds of cycles for ours), slower than the shifts.
bool has_bmi2() {
    // The processor is asked once, on the first call, and the answer kept.
    static const bool yes = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") &&
                            !__builtin_cpu_is("znver2") && !__builtin_cpu_is("bdver4");
    return yes;
}

// With every exponent fitting both widths, narrowing gathers the low `to` bits of each field
// (pext on their mask) and widening spreads the fields apart (pdep on the new fields' mask).
[[gnu::target("bmi2")]] void repack_bmi2(const std::uint64_t* in, std::size_t len, std::uint64_t* out, std::uint64_t mask,
                                         bool narrow) {
    if (narrow)
        for (std::size_t t = 0; t < len; ++t) out[t] = _pext_u64(in[t], mask);
    else
        for (std::size_t t = 0; t < len; ++t) out[t] = _pdep_u64(in[t], mask);
}
#endif

}  // namespace

// Rewrites packed words from one field width to another, in place if in equals out. Exponents must
// fit the new width: the bit-gathering path drops their higher bits without notice.
void repack_words(const std::uint64_t* in, std::size_t len, std::uint64_t* out, std::size_t nvars, std::uint32_t from,
                  std::uint32_t to) {
    if (from == to) {
        if (in != out) std::copy(in, in + len, out);
        return;
    }
#ifdef QN_X86
    // The fields must fit one word at the wider width, which also keeps the shifts of the mask
    // below 64. Other shapes take the word-by-word loop at the end.
    if (nvars > 0 && from > 0 && to > 0 && nvars * std::max(from, to) <= 64 && has_bmi2()) {
        const bool narrow = to < from;
        // One field of the narrower width at each field of the wider one.
        const std::uint32_t wide = narrow ? from : to, slim = narrow ? to : from;
        std::uint64_t mask = 0;
        // For two variables going from 4 bits to 2 the mask is 0x33. The word 0x12, exponents (1,
        // 2), then gathers to binary 0110, which is (1, 2) at 2 bits.
        for (std::size_t i = 0; i < nvars; ++i) mask |= field_mask(slim) << (i * wide);
        repack_bmi2(in, len, out, mask, narrow);
        return;
    }
#endif
    for (std::size_t t = 0; t < len; ++t) out[t] = repack_word(in[t], nvars, from, to);
}

// Copies, then repacks the copy in place through the rvalue overload.
ZPoly ZPoly::repack(std::uint32_t b) const& { return ZPoly(*this).repack(b); }

// The caller must pick a width that holds the exponents, as nothing is checked here. The order of
// the terms survives, because variable 0 stays in the highest field.
ZPoly ZPoly::repack(std::uint32_t b) && {
    // Each word is read at the old width before it is written at the new one.
    if (b != bits) {
        repack_words(exps.data(), exps.size(), exps.data(), nvars, bits, b);
        bits = b;
    }
    return std::move(*this);
}

// Only big coefficients can change form; the terms and their values stay as they are.
ZPoly ZPoly::shrunk() && {
    if (coeffs.is_big()) coeffs = Coeffs::shrink(std::move(coeffs.big()));
    return std::move(*this);
}

// Compares values, not storage: the widths and the coefficient forms may differ. Going position by
// position is enough because the lexicographic order of the terms does not depend on the width.
bool ZPoly::equals(const ZPoly& o) const {
    if (len() != o.len() || nvars != o.nvars) return false;
    if (bits == o.bits) {
        if (exps != o.exps) return false;
    } else {
        // Field by field: no repacked copies.
        for (std::size_t i = 0; i < len(); ++i)
            for (std::size_t v = 0; v < nvars; ++v)
                if (exponent(i, v) != o.exponent(i, v)) return false;
    }
    if (!coeffs.is_big() && !o.coeffs.is_big()) return coeffs.small() == o.coeffs.small();
    for (std::size_t i = 0; i < len(); ++i)
        if (coeffs.value(i) != o.coeffs.value(i)) return false;
    return true;
}

ZPoly ZPoly::neg() const {
    ZPoly r;
    r.exps = exps;
    r.nvars = nvars;
    r.bits = bits;
    if (!coeffs.is_big()) {
        const auto& c = coeffs.small();
        // -2^63 has no negative in 64 bits, so a list containing it goes through big integers.
        if (std::find(c.begin(), c.end(), INT64_MIN) == c.end()) {
            std::vector<std::int64_t> n(c.size());
            for (std::size_t i = 0; i < c.size(); ++i) n[i] = -c[i];
            r.coeffs = Coeffs(std::move(n));
            return r;
        }
    }
    auto big = coeffs.to_big();
    for (auto& v : big) v = -std::move(v);
    // Negation can also bring a value into range: 2^63 needs the big form, while -2^63 fits a
    // word.
    r.coeffs = Coeffs::shrink(std::move(big));
    return r;
}

// The gcd of the coefficients, 0 for the zero polynomial. Both loops stop at 1, since further
// coefficients cannot change it.
BigInt ZPoly::content() const {
    if (coeffs.is_big()) {
        BigInt g(0);
        for (const auto& c : coeffs.big()) {
            g = g.gcd(c);
            if (g.is_one()) break;
        }
        return g;
    }
    std::uint64_t g = 0;
    for (auto c : coeffs.small()) {
        g = std::gcd(g, c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c));
        if (g == 1) break;
    }
    return BigInt(g);
}

ZPoly ZPoly::scale(const BigInt& k) const {
    // A zero factor would leave zero coefficients in the list, so it returns early. For other
    // factors no product vanishes and the exponent words can be copied unchanged.
    if (k.is_zero()) return zero(nvars);
    ZPoly r;
    r.exps = exps;
    r.nvars = nvars;
    r.bits = bits;
    const auto kw = k.to_i64();
    if (!coeffs.is_big() && kw) {
        const auto& c = coeffs.small();
        std::vector<std::int64_t> out(c.size());
        bool fits = true;
        // Stops at the first product that overflows. The partial output is then discarded and the
        // products are formed again from the untouched coefficients in big integers.
        for (std::size_t i = 0; i < c.size() && fits; ++i) fits = !__builtin_mul_overflow(c[i], *kw, &out[i]);
        if (fits) {
            r.coeffs = Coeffs(std::move(out));
            return r;
        }
    }
    auto big = coeffs.to_big();
    for (auto& v : big) v = bigint::mul_ibig(v, k);
    r.coeffs = Coeffs::shrink(std::move(big));
    return r;
}

// The caller must know that d divides the coefficients. The word path does not test it, and 3 / 2
// would silently become 1.
ZPoly ZPoly::divexact_scalar(const BigInt& d) const {
    ZPoly r;
    r.exps = exps;
    r.nvars = nvars;
    r.bits = bits;
    if (d.is_one() && !coeffs.is_big()) {
        r.coeffs = coeffs;
        return r;
    }
    const auto dw = d.to_i64();
    if (!coeffs.is_big() && dw && *dw != 0 && *dw != -1) {   // -1 would overflow at -2^63
        std::vector<std::int64_t> out(coeffs.small());
        for (auto& v : out) v /= *dw;
        r.coeffs = Coeffs(std::move(out));
        return r;
    }
    auto big = coeffs.to_big();
    for (auto& v : big) v = v / d;
    r.coeffs = Coeffs::shrink(std::move(big));
    return r;
}

// Maps the coefficients to their residues modulo p, keeping the width and the order of the terms.
// With p = 7, 3x + 7 becomes 3x.
ZPoly ZPoly::reduce_mod(std::uint64_t p) const {
    qn::check(p != 0, "attempt to calculate the remainder with a divisor of zero");
    ZPoly r;
    r.nvars = nvars;
    r.bits = bits;
    std::vector<std::int64_t> out;
    r.exps.reserve(len());
    out.reserve(len());
    for (std::size_t i = 0; i < len(); ++i) {
        std::uint64_t res;
        if (coeffs.is_big()) {
            res = coeffs.big()[i].mod_u64(p);
        } else {
            res = ntheory::residue(coeffs.small()[i], p);
        }
        // A coefficient divisible by p takes its monomial with it, so exps and out grow together
        // and stay parallel.
        if (res == 0) continue;
        r.exps.push_back(exps[i]);
        // The residue is below p, so it fits a signed word as long as p is at most 2^63.
        out.push_back(static_cast<std::int64_t>(res));
    }
    r.coeffs = Coeffs(std::move(out));
    return r;
}

// Computes a + b, or a - b with negate, by merging two decreasing term lists. For (3x + 1) - (3x -
// 2) the x terms give 3 - 3 = 0 and are dropped, and the constants give 1 + 2 = 3. Both operands
// must have the same variables, as the result takes its count from a.
ZPoly ZPoly::add_signed(const ZPoly& a, const ZPoly& b, bool negate) {
    // Addition creates no new exponents, so the wider of the two widths is enough for the result.
    const std::uint32_t w = std::max(a.bits, b.bits);
    // Only an operand of another width is repacked; the other is read in place.
    ZPoly xw, yw;
    if (a.bits != w) xw = a.repack(w);
    if (b.bits != w) yw = b.repack(w);
    const ZPoly& x = a.bits != w ? xw : a;
    const ZPoly& y = b.bits != w ? yw : b;
    ZPoly r;
    r.nvars = a.nvars;
    r.bits = w;
    const std::size_t la = x.len(), lb = y.len();
    r.exps.reserve(la + lb);
    if (!x.coeffs.is_big() && !y.coeffs.is_big()) {
        const auto& ca = x.coeffs.small();
        const auto& cb = y.coeffs.small();
        std::vector<std::int64_t> out;
        out.reserve(la + lb);
        bool overflow = false;
        std::size_t i = 0, j = 0;
        // Gives the signed coefficient of a term found only in b, and returns false when negating
        // -2^63 overflows.
        auto take_b = [&](std::int64_t c, std::int64_t& v) {
            if (!negate) {
                v = c;
                return true;
            }
            return !__builtin_sub_overflow(std::int64_t{0}, c, &v);
        };
        while (!overflow && (i < la || j < lb)) {
            std::int64_t v;
            // The end tests come first so that neither list is read past its end. Once one is
            // exhausted, the rest of the other is copied.
            if (j == lb || (i < la && x.exps[i] > y.exps[j])) {
                r.exps.push_back(x.exps[i]);
                out.push_back(ca[i++]);
            } else if (i == la || y.exps[j] > x.exps[i]) {
                if (!take_b(cb[j], v)) overflow = true;
                else {
                    r.exps.push_back(y.exps[j]);
                    out.push_back(v);
                }
                ++j;
            } else {
                overflow = negate ? __builtin_sub_overflow(ca[i], cb[j], &v) : __builtin_add_overflow(ca[i], cb[j], &v);
                if (!overflow && v != 0) {
                    r.exps.push_back(x.exps[i]);
                    out.push_back(v);
                }
                ++i;
                ++j;
            }
        }
        if (!overflow) {
            r.coeffs = Coeffs(std::move(out));
            return r;
        }
        // The exponents pushed before the overflow belong to an abandoned merge, so they are
        // cleared before it restarts from the first terms.
        r.exps.clear();
    }
    // Reached when an operand is big or the word merge overflowed. The merge is the same, on big
    // copies that cannot overflow.
    const auto ca = x.coeffs.to_big();
    const auto cb = y.coeffs.to_big();
    std::vector<BigInt> out;
    out.reserve(la + lb);
    std::size_t i = 0, j = 0;
    while (i < la || j < lb) {
        if (j == lb || (i < la && x.exps[i] > y.exps[j])) {
            r.exps.push_back(x.exps[i]);
            out.push_back(ca[i++]);
        } else if (i == la || y.exps[j] > x.exps[i]) {
            r.exps.push_back(y.exps[j]);
            out.push_back(negate ? -cb[j] : cb[j]);
            ++j;
        } else {
            BigInt v = negate ? ca[i] - cb[j] : ca[i] + cb[j];
            if (!v.is_zero()) {
                r.exps.push_back(x.exps[i]);
                out.push_back(std::move(v));
            }
            ++i;
            ++j;
        }
    }
    // Cancellation between big operands can leave values that fit words again, so the result is
    // shrunk.
    r.coeffs = Coeffs::shrink(std::move(out));
    return r;
}

}  // namespace mpoly
