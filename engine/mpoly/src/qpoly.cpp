// QPoly: the MP1 bytes, the canonical form and structural equality.
#include "mpoly/qpoly.hpp"

#include <cstring>

namespace mpoly {

namespace {

constexpr const char* TRUNCATED = "truncated polynomial";
constexpr std::uint8_t FLAG_BIG = 1;
constexpr std::uint8_t FLAG_MODULUS = 2;
// The largest modulus the engines accept: residue sums and the reductions modulo a relation
// stay inside 128-bit arithmetic below it.
constexpr std::uint64_t MODULUS_BOUND = std::uint64_t{1} << 62;

template <class T>
void put(std::string& out, T v) {
    // Least significant byte first whatever the host; a signed value passes through uint64 in
    // two's complement. As a uint32, 0x01020304 becomes 04 03 02 01.
    char b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
    out.append(b, sizeof(T));
}

template <class T>
T get(std::string_view b, std::size_t pos) {
    // The caller must have checked that sizeof(T) bytes exist from pos. The cast to unsigned char
    // keeps a byte such as 0xFF from being sign-extended over the higher bits.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[pos + i])) << (8 * i);
    return static_cast<T>(v);
}

std::string at_term(const char* what, std::size_t i) { return std::string(what) + " at term " + std::to_string(i); }

// The invariants every engine relies on, checked once where outside bytes come in.
qn::Result<QPoly> validate(QPoly q) {
    const ZPoly& z = q.num;
    if (z.bits == 0 || z.bits > 64)
        return qn::err("the packing width must be in [1, 64]: " + std::to_string(z.bits));
    // Dividing, possible because bits is known to be nonzero here, avoids an overflowing nvars *
    // bits. Three variables of 21 bits fill 63 bits and pass; with 22 bits 64 / 22 = 2 and they
    // are refused.
    if (z.nvars > 64 / z.bits)
        return qn::err("exponents too large to pack (" + std::to_string(z.nvars) + " variables of " +
                       std::to_string(z.bits) + " bits)");
    if (q.modulus != 0 && (q.modulus < 2 || q.modulus >= MODULUS_BOUND))
        return qn::err("the modulus must be in [2, 2^62)");
    if (q.den.is_zero()) return qn::err("zero denominator");
    if (q.modulus != 0 && !q.den.is_one()) return qn::err("coefficients over GF(p) must be integers");
    const std::uint64_t used = z.nvars * z.bits;   // bits of the fields, at most 64
    // A shift by 64 would be undefined, hence the separate case. Two 8-bit fields give used = 16
    // and a mask of the upper 48 bits; with no variables every bit is outside, so only the
    // monomial 0 passes.
    const std::uint64_t outside = used >= 64 ? 0 : ~std::uint64_t{0} << used;
    for (std::size_t i = 0; i < z.len(); ++i) {
        if (z.exps[i] & outside) return qn::err(at_term("monomial outside its exponent fields", i));
        // Strict descent also rules out duplicate monomials. Grouping terms by their outer part,
        // as reduce_last does, depends on this order.
        if (i > 0 && z.exps[i] >= z.exps[i - 1]) return qn::err(at_term("terms out of order", i));
        if (z.coeffs.is_big()) {
            const BigInt& c = z.coeffs.big()[i];
            if (c.is_zero()) return qn::err(at_term("zero coefficient", i));
            if (q.modulus != 0 && (c.is_negative() || c >= q.modulus))
                return qn::err(at_term("residue outside [0, modulus)", i));
        } else {
            const std::int64_t c = z.coeffs.small()[i];
            if (c == 0) return qn::err(at_term("zero coefficient", i));
            if (q.modulus != 0 && (c < 0 || static_cast<std::uint64_t>(c) >= q.modulus))
                return qn::err(at_term("residue outside [0, modulus)", i));
        }
    }
    return q;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MP1

void put_big(std::string& out, const BigInt& v) {
    const auto [sign, limbs] = v.to_u64_digits();
    // The header word holds twice the limb count, plus 1 for a negative value: -5 is header 3 and
    // one limb 5, 12 bytes in all.
    put<std::uint32_t>(out, static_cast<std::uint32_t>(2 * limbs.size() + (sign == bigint::Sign::Negative ? 1 : 0)));
    for (auto w : limbs) put<std::uint64_t>(out, w);
}

qn::Result<std::uint64_t> Reader::u64() {
    if (left() < 8) return qn::err(TRUNCATED);
    const auto v = get<std::uint64_t>(b_, pos_);
    pos_ += 8;
    return v;
}

qn::Result<std::uint32_t> Reader::u32() {
    if (left() < 4) return qn::err(TRUNCATED);
    const auto v = get<std::uint32_t>(b_, pos_);
    pos_ += 4;
    return v;
}

qn::Result<BigInt> Reader::big() {
    auto h = u32();
    if (!h) return qn::err(h.error());
    const std::uint64_t limbs = *h >> 1;
    // Tested before anything is reserved for the limbs.
    if (left() / 8 < limbs) return qn::err(TRUNCATED);
    std::vector<std::uint64_t> words(limbs);
    // These reads cannot fail, since the bytes left were compared with the limb count above.
    for (auto& w : words) w = *u64();
    const bool negative = (*h & 1) != 0;
    return BigInt::from_u64_digits(negative ? bigint::Sign::Negative : bigint::Sign::Positive, words);
}

std::string QPoly::to_bytes() const {
    const std::size_t n = num.len();
    std::string out;
    out.reserve(16 * n + 32);
    out += "MP1";
    out.push_back(static_cast<char>((num.coeffs.is_big() ? FLAG_BIG : 0) | (modulus != 0 ? FLAG_MODULUS : 0)));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(num.nvars));
    put<std::uint32_t>(out, num.bits);
    put<std::uint64_t>(out, n);
    // From here on lengths vary, so the order has to match from_bytes: denominator, modulus if
    // flagged, the monomials, then the coefficients.
    put_big(out, den);
    if (modulus != 0) put<std::uint64_t>(out, modulus);
    for (auto m : num.exps) put<std::uint64_t>(out, m);
    if (num.coeffs.is_big()) {
        for (const auto& c : num.coeffs.big()) put_big(out, c);
    } else {
        for (auto c : num.coeffs.small()) put<std::int64_t>(out, c);
    }
    return out;
}

qn::Result<QPoly> QPoly::from_bytes(std::string_view b) {
    // Three bytes are enough to judge the tag, so a short foreign input is reported as foreign
    // rather than truncated; the 20 bytes tested next are the fixed header read by offset below.
    if (b.size() <= 2) return qn::err(TRUNCATED);
    if (b.substr(0, 3) != "MP1") return qn::err("not a Quorlin polynomial");
    if (b.size() < 20) return qn::err(TRUNCATED);
    const auto flags = static_cast<std::uint8_t>(b[3]);
    QPoly q;
    q.num.nvars = get<std::uint32_t>(b, 4);
    q.num.bits = get<std::uint32_t>(b, 8);
    const std::uint64_t n = get<std::uint64_t>(b, 12);
    Reader r(b, 20);
    auto den = r.big();
    if (!den) return qn::err(den.error());
    q.den = std::move(den).value();
    if (flags & FLAG_MODULUS) {
        auto m = r.u64();
        if (!m) return qn::err(m.error());
        q.modulus = *m;
    }
    const bool big = (flags & FLAG_BIG) != 0;
    // Each term needs 8 bytes of monomial and at least 8 (word) or 4 (big) of coefficient.
    if (n > r.left() / (big ? 12 : 16)) return qn::err(TRUNCATED);
    q.num.exps.resize(n);
    for (auto& m : q.num.exps) m = *r.u64();
    if (big) {
        std::vector<BigInt> cs;
        cs.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The count test allowed for just the 4-byte header of each coefficient; its limbs may
            // still be missing, so every read is checked.
            auto c = r.big();
            if (!c) return qn::err(c.error());
            cs.push_back(std::move(c).value());
        }
        q.num.coeffs = Coeffs(std::move(cs));
    } else {
        std::vector<std::int64_t> cs(n);
        for (auto& c : cs) c = static_cast<std::int64_t>(*r.u64());
        q.num.coeffs = Coeffs(std::move(cs));
    }
    // So far only lengths were tested; packing, term order and coefficient ranges are judged here.
    return validate(std::move(q));
}

// ---------------------------------------------------------------------------------------------
// Canonical form

QPoly QPoly::modp(ZPoly num, std::uint64_t p) {
    QPoly q;
    q.num = num.reduce_mod(p);
    q.modulus = p;
    return q;
}

QPoly QPoly::normalize(QPoly q) {
    if (q.modulus != 0) return modp(std::move(q.num), q.modulus);
    // The sign moves to the numerator first, so den is positive from here: (6x + 4)/(-10) becomes
    // (-6x - 4)/10, then with g = 2 (-3x - 2)/5. The denominator must not be zero.
    if (q.den.is_negative()) {
        q.num = q.num.neg();
        q.den = -std::move(q.den);
    }
    if (q.num.is_zero()) {
        // Zero has the single form 0/1, which equals relies on.
        q.den = BigInt(1);
        return q;
    }
    if (!q.den.is_one()) {
        const BigInt g = q.num.content().gcd(q.den);
        if (!g.is_one()) {
            q.num = q.num.divexact_scalar(g);
            q.den = q.den / g;
        }
    }
    return q;
}

bool QPoly::equals(const QPoly& o) const {
    // Compares representations, so it decides equality of values only between canonical operands:
    // 2x/2 and x differ here.
    return modulus == o.modulus && den == o.den && num.equals(o.num);
}

// ---------------------------------------------------------------------------------------------
// Sums

QPoly QPoly::add_signed(const QPoly& a, const QPoly& b, bool negate) {
    if (a.modulus != 0) return modp(ZPoly::add_signed(a.num, b.num, negate), a.modulus);
    QPoly r;
    if (a.den == b.den) {
        r.num = ZPoly::add_signed(a.num, b.num, negate);
        // Equal denominators need no scaling, yet the sum may still cancel: x/6 + x/6 = 2x/6
        // becomes x/3 in normalize.
        r.den = a.den;
    } else {
        // Each numerator is scaled by the other denominator: x/2 - x/3 becomes (3x - 2x)/6.
        r.num = ZPoly::add_signed(a.num.scale(b.den), b.num.scale(a.den), negate);
        r.den = bigint::mul_ibig(a.den, b.den);
    }
    return normalize(std::move(r));
}

}  // namespace mpoly
