/*
 * Carries out BigInt and BigUint operations by handing their GMP integers to the mpz functions,
 * adding around those calls the checks and fixes of sign and range that GMP leaves to its caller.
 * Preconditions are tested before GMP runs, and products, powers and left shifts pass an upper
 * bound on their result's bits to check_size before memory is spent on them. BigInt and BigUint
 * products meet in mul_into, which may write over its own operands. Operations without a direct
 * unsigned form, such as BigUint's power and double conversion, go through a temporary BigInt.
 */
#include "bigint/bigint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <span>

#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "memory.hpp"

namespace bigint {

namespace {

// Every user of GMP links this file, so its memory functions are in place before the first
// big integer of a call is built.
[[maybe_unused]] const bool MEMORY_FUNCTIONS = install_memory_functions();

constexpr const char* ZERO_DIVISOR = "divisor must not be 0";

// GMP answers a zero divisor by deliberately crashing the process, so this has to run before the
// division call.
void check_divisor(mpz_srcptr b) { qn::check(mpz_sgn(b) != 0, ZERO_DIVISOR); }

// The sign is left out so that to_string and write_padded can place it themselves.
std::string magnitude_digits(mpz_srcptr x) {
    // mpz_sizeinbase counts digits only, so the two extra bytes hold a minus sign and the
    // terminating NUL. In base 10 it may also be one too high, which is why the string is cut back
    // to its real length afterwards.
    std::string s(mpz_sizeinbase(x, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, x);
    s.resize(std::strlen(s.c_str()));
    if (!s.empty() && s[0] == '-') s.erase(0, 1);
    return s;
}

// Writes sign and digits honouring the stream's width, fill, alignment and showpos, as the
// stream would for a machine integer; std::internal puts the padding after the sign.
std::ostream& write_padded(std::ostream& os, bool negative, const std::string& digits) {
    const char* sign = negative ? "-" : ((os.flags() & std::ios_base::showpos) ? "+" : "");
    const std::size_t len = std::strlen(sign) + digits.size();
    const std::streamsize width = os.width();
    // The width is cleared before anything is written; otherwise the first insertion below would
    // apply it to the sign alone. It also lasts for one output only, as with the built-in types.
    os.width(0);
    // The comparison comes before the subtraction because an unsigned difference would wrap to a
    // huge padding when the number is wider than the field.
    const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > len ? width - len : 0;
    const std::string fill(pad, os.fill());
    switch (os.flags() & std::ios_base::adjustfield) {
        case std::ios_base::left: return os << sign << digits << fill;
        case std::ios_base::internal: return os << sign << fill << digits;
        default: return os << fill << sign << digits;
    }
}

void set_u128(mpz_ptr r, unsigned __int128 m) {
    const mp_limb_t limbs[2] = {static_cast<mp_limb_t>(m), static_cast<mp_limb_t>(m >> 64)};
    mpz_t t;
    // t only borrows the limbs on the stack, so it needs no mpz_clear; mpz_set copies them into r
    // before they go out of scope.
    mpz_set(r, mpz_roinit_n(t, limbs, limbs[1] != 0 ? 2 : limbs[0] != 0 ? 1 : 0));
}

unsigned __int128 low_u128(mpz_srcptr x) {   // the magnitude's low 128 bits
    unsigned __int128 r = 0;
    const std::size_t n = mpz_size(x);
    if (n > 1) r = static_cast<unsigned __int128>(mpz_getlimbn(x, 1)) << 64;
    if (n > 0) r |= mpz_getlimbn(x, 0);
    return r;
}

}  // namespace

// Callers pass a bound worked out beforehand, which can exceed the true size. For a product it is
// the sum of the operands' bits: 4 * 4 = 16 has 5 bits against a bound of 6, so a result right at
// the limit can be refused.
void check_size(std::uint64_t result_bits) {
    if (result_bits > MAX_BITS) qn::panic("integer too large: " + std::to_string(result_bits) + " bits");
}

// ---------------------------------------------------------------------------------------------
// BigInt: construction and text

BigInt::BigInt(__int128 x) {
    mpz_init(v_);
    const bool neg = x < 0;
    // The conversion to unsigned comes before the negation because -2^127 has no positive
    // counterpart in __int128; in unsigned arithmetic it becomes 2^127 without overflow.
    set_u128(v_, neg ? -static_cast<unsigned __int128>(x) : static_cast<unsigned __int128>(x));
    if (neg) mpz_neg(v_, v_);
}

BigInt::BigInt(unsigned __int128 x) {
    mpz_init(v_);
    set_u128(v_, x);
}

BigInt::BigInt(const BigUint& x) { mpz_init_set(v_, x.raw()); }

// A leading plus may be followed by one more sign, so "+-5" gives -5, while "-+5" fails because
// the second sign reaches the digit loop. Underscores are skipped, and any other character that is
// not a digit is an error.
qn::Result<BigInt> BigInt::from_str(std::string_view s) {
    const auto fail = qn::err("ParseBigIntError");
    if (s.empty()) return fail;
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty()) return fail;
    }
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty()) return fail;
    }
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    std::string digits;
    digits.reserve(s.size());
    for (char c : s) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return fail;
        digits.push_back(c);
    }
    BigInt r;
    // Only zeros were given. mpz_set_str rejects an empty string, so the zero is returned here,
    // without a sign even for "-0".
    if (digits.empty()) return r;
    mpz_set_str(r.v_, digits.c_str(), 10);
    if (negative) mpz_neg(r.v_, r.v_);
    return r;
}

BigInt BigInt::from_f64(double d) {
    // Infinity equals its own truncation, so the isfinite test is needed as well: mpz_set_d has no
    // defined result for infinities and NaN.
    qn::check(std::isfinite(d) && d == std::trunc(d), "not an integral finite double");
    BigInt r;
    mpz_set_d(r.v_, d);
    return r;
}

BigInt BigInt::from_u64_digits(Sign sign, const std::vector<std::uint64_t>& words) {
    BigInt r;
    // Order -1 means the least significant word comes first. High zero words are harmless, since
    // the import normalises the size.
    if (!words.empty()) mpz_import(r.v_, words.size(), -1, sizeof(std::uint64_t), 0, 0, words.data());
    if (sign == Sign::Negative) mpz_neg(r.v_, r.v_);
    return r;
}

std::string BigInt::to_string() const {
    std::string s = magnitude_digits(v_);
    if (is_negative()) s.insert(s.begin(), '-');
    return s;
}

std::ostream& operator<<(std::ostream& os, const BigInt& x) {
    return write_padded(os, x.is_negative(), magnitude_digits(x.v_));
}

// ---------------------------------------------------------------------------------------------
// BigInt: conversions

double BigInt::to_f64() const {
    const std::uint64_t b = bits();
    double m;
    if (b <= 128) {
        m = static_cast<double>(low_u128(v_));   // correctly rounded, ties to even
    } else if (b > 1024) {
        // More than 1024 bits means a magnitude of at least 2^1024, beyond every finite double.
        // Exactly 1024 bits still goes through the rounding below, which may itself end at
        // infinity.
        m = HUGE_VAL;
    } else {
        // The top 63 bits with a sticky bit for everything below: one rounding to 53 bits
        // then sees every discarded bit, and scaling by a power of two is exact (or inf).
        mpz_t top;
        mpz_init(top);
        mpz_tdiv_q_2exp(top, v_, b - 63);
        std::uint64_t t = mpz_getlimbn(top, 0);
        mpz_clear(top);
        // The lowest set bit tells whether the shift dropped anything. For 2^200 + 1, b is 201 and
        // the shift 138; bit 0 lies below that, so t becomes 2^62 + 1 and the rounding knows the
        // value is not exact.
        if (mpz_scan1(v_, 0) < b - 63) t |= 1;
        m = std::ldexp(static_cast<double>(t), static_cast<int>(b - 63));
    }
    return is_negative() ? -m : m;
}

std::optional<__int128> BigInt::to_i128() const {
    const std::uint64_t b = bits();
    const unsigned __int128 m = low_u128(v_);
    if (b <= 127) return is_negative() ? -static_cast<__int128>(m) : static_cast<__int128>(m);
    if (is_negative() && b == 128 && m == (static_cast<unsigned __int128>(1) << 127))
        return static_cast<__int128>(m);   // -2^127 wraps onto itself
    return std::nullopt;
}

std::pair<Sign, std::vector<std::uint64_t>> BigInt::to_u64_digits() const {
    std::vector<std::uint64_t> words(mpz_size(v_));
    std::size_t count = 0;
    if (!words.empty()) mpz_export(words.data(), &count, -1, sizeof(std::uint64_t), 0, 0, v_);
    words.resize(count);
    return {sign(), std::move(words)};
}

Num to_num(const BigInt& x) {
    auto [sign, words] = x.to_u64_digits();
    return Num{sign, std::move(words)};
}

std::size_t BigInt::hash() const {
    // The seed is 1, 2 or 3 by sign, so x and -x start apart although their limbs agree. GMP keeps
    // no leading zero limbs, so equal values hash alike.
    std::size_t h = static_cast<std::size_t>(mpz_sgn(v_) + 2);
    for (std::size_t i = 0, n = mpz_size(v_); i < n; ++i)
        h = (h ^ mpz_getlimbn(v_, i)) * 0x9E3779B97F4A7C15ull + (h >> 29);
    return h;
}

// ---------------------------------------------------------------------------------------------
// BigInt: bits and arithmetic

std::optional<std::uint64_t> BigInt::trailing_zeros() const {
    // mpz_scan1 on zero finds no set bit and returns the largest bit count, which must not pass
    // for an answer.
    if (is_zero()) return std::nullopt;
    return mpz_scan1(v_, 0);
}

std::uint64_t BigInt::abs_mod_u64(std::uint64_t m) const {
    qn::check(m != 0, ZERO_DIVISOR);
    return w64::abs_mod(v_, m);
}

std::uint64_t BigInt::mod_u64(std::uint64_t m) const {
    qn::check(m != 0, ZERO_DIVISOR);
    return w64::fdiv_mod(v_, m);
}

namespace {

// Up to this many words a remainder takes one step per word with the modulus's reciprocal;
// beyond, GMP's division, whose setup is then repaid.
constexpr std::size_t STEPPED_WORDS = 4;

// |v| mod m for v of two words or more: up to STEPPED_WORDS words from the top word down, each
// step with the modulus's reciprocal (a general division inverts the divisor on every call).
// Out of line, so that the one-word road keeps its short entry.
[[gnu::noinline]] std::uint64_t abs_mod_stepped(mpz_srcptr v, std::size_t n, const nmod::Modulus& m) {
    return m.reduce_words(std::span<const std::uint64_t>(v->_mp_d, n));   // the limbs, read in place
}
[[gnu::noinline]] std::uint64_t abs_mod_words(mpz_srcptr v, const nmod::Modulus& m) {
    const std::size_t n = mpz_size(v);
    if (n == 2) return m.reduce_wide(mpz_getlimbn(v, 1), mpz_getlimbn(v, 0));
    if (n <= STEPPED_WORDS) return abs_mod_stepped(v, n, m);
    return w64::abs_mod(v, m.n());
}

}  // namespace

std::uint64_t BigInt::mod_u64(const nmod::Modulus& m) const {
    const std::uint64_t t = mpz_size(v_) <= 1 ? m.reduce(w64::low(v_)) : abs_mod_words(v_, m);
    // t is the remainder of the magnitude; a negative value needs its complement to land in [0,
    // m). For -7 mod 5, t is 2 and the result 3. A zero t stays zero, since the complement would
    // be m itself.
    return (t == 0 || mpz_sgn(v_) >= 0) ? t : m.n() - t;
}

BigInt BigInt::abs() const {
    BigInt r;
    mpz_abs(r.v_, v_);
    return r;
}

BigUint BigInt::magnitude() const { return BigUint(abs()); }

// Makes no size check: mul_to and mul_ubig check first, and modpow passes operands already reduced
// by its modulus. r may be a, b or both.
void mul_into(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
    // A factor of one word (denominators grown by small factors, scalings) takes the short
    // product; its word and sign are read before r, which may be that factor, is written.
    if (mpz_size(a) == 1 || mpz_size(b) == 1) {
        const bool one_b = mpz_size(b) == 1;
        mpz_srcptr big = one_b ? a : b;
        const std::uint64_t w = mpz_getlimbn(one_b ? b : a, 0);
        const bool negative = mpz_sgn(one_b ? b : a) < 0;
        w64::mul(r, big, w);
        if (negative) mpz_neg(r, r);
        return;
    }
    const std::size_t limbs = mpz_size(a) + mpz_size(b);
    // When r is also an operand its value survives the reallocation, because the new room is never
    // smaller than that operand.
    if (static_cast<std::size_t>(r->_mp_alloc) < limbs) mpz_realloc2(r, limbs * GMP_NUMB_BITS);
    mpz_mul(r, a, b);
}

void mul_to(BigInt& r, const BigInt& a, const BigInt& b) {
    check_size(a.bits() + b.bits());
    mul_into(r.raw(), a.raw(), b.raw());
}

BigInt mul_ibig(const BigInt& a, const BigInt& b) {
    BigInt r;
    mul_to(r, a, b);
    return r;
}

void addmul(BigInt& c, const BigInt& a, const BigInt& b) {
    // The word count bounds the bits from above; the exact count is needed only near the limit.
    if ((mpz_size(a.raw()) + mpz_size(b.raw())) * 64 > MAX_BITS) check_size(a.bits() + b.bits());
    mpz_addmul(c.raw(), a.raw(), b.raw());
}

void submul(BigInt& c, const BigInt& a, const BigInt& b) {
    if ((mpz_size(a.raw()) + mpz_size(b.raw())) * 64 > MAX_BITS) check_size(a.bits() + b.bits());
    mpz_submul(c.raw(), a.raw(), b.raw());
}

BigInt operator*(const BigInt& a, const BigInt& b) { return mul_ibig(a, b); }

BigInt& BigInt::operator*=(const BigInt& o) {
    mul_to(*this, *this, o);
    return *this;
}

// The quotient is truncated toward zero, so -7 / 2 is -3; div_mod_floor gives -4.
BigInt operator/(const BigInt& a, const BigInt& b) {
    check_divisor(b.v_);
    BigInt r;
    mpz_tdiv_q(r.v_, a.v_, b.v_);
    return r;
}

// The remainder takes the sign of a, matching the truncated quotient: -7 % 2 is -1. Use mod_floor
// for a remainder with the sign of the divisor.
BigInt operator%(const BigInt& a, const BigInt& b) {
    check_divisor(b.v_);
    BigInt r;
    mpz_tdiv_r(r.v_, a.v_, b.v_);
    return r;
}

BigInt& BigInt::operator/=(const BigInt& o) {
    check_divisor(o.v_);
    mpz_tdiv_q(v_, v_, o.v_);
    return *this;
}

BigInt& BigInt::operator%=(const BigInt& o) {
    check_divisor(o.v_);
    mpz_tdiv_r(v_, v_, o.v_);
    return *this;
}

BigInt operator<<(const BigInt& a, std::uint64_t n) {
    BigInt r = a;
    // The compound shift returns an lvalue reference, so without std::move the result would be
    // copied rather than moved out of r.
    return std::move(r <<= n);
}

BigInt& BigInt::operator<<=(std::uint64_t n) {
    // Zero stays zero under any shift, so it returns before the size check could refuse a large n.
    if (is_zero()) return *this;
    // The sum is formed in 128 bits and clamped. In 64 bits, a one-bit value shifted by 2^64 - 1
    // would wrap to a size of 0 and pass the check.
    check_size(static_cast<std::uint64_t>(std::min<unsigned __int128>(
        static_cast<unsigned __int128>(bits()) + n, ~std::uint64_t{0})));
    mpz_mul_2exp(v_, v_, n);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// BigInt: number theory

std::pair<BigInt, BigInt> BigInt::div_rem(const BigInt& b) const {
    check_divisor(b.v_);
    std::pair<BigInt, BigInt> qr;
    mpz_tdiv_qr(qr.first.v_, qr.second.v_, v_, b.v_);
    return qr;
}

std::pair<BigInt, BigInt> BigInt::div_mod_floor(const BigInt& b) const {
    check_divisor(b.v_);
    std::pair<BigInt, BigInt> qr;
    // Quotient and remainder must be separate objects for GMP. Rounding goes down: -7 by 2 gives
    // (-4, 1), where div_rem gives (-3, -1).
    mpz_fdiv_qr(qr.first.v_, qr.second.v_, v_, b.v_);
    return qr;
}

BigInt BigInt::mod_floor(const BigInt& b) const {
    check_divisor(b.v_);
    BigInt r;
    mpz_fdiv_r(r.v_, v_, b.v_);
    return r;
}

BigInt BigInt::gcd(const BigInt& b) const {
    BigInt r;
    mpz_gcd(r.v_, v_, b.v_);
    return r;
}

// The product's size bounds the multiple's, so the check is made on it. The result is never
// negative, and it is zero as soon as one operand is.
BigInt BigInt::lcm(const BigInt& b) const {
    BigInt r;
    if (is_zero() || b.is_zero()) return r;
    check_size(bits() + b.bits());
    mpz_lcm(r.v_, v_, b.v_);
    return r;
}

BigInt::ExtendedGcd BigInt::extended_gcd(const BigInt& b) const {
    ExtendedGcd e;
    if (is_zero() && b.is_zero()) {
        // With both operands zero, g and y stay 0 and x is set to 1, so that a x + b y = g still
        // holds with fixed cofactors.
        e.x = BigInt(1);
        return e;
    }
    // The cofactors are computed for the magnitudes and then take on the operands' signs, which
    // keeps a x + b y = g with g positive. For a = -6, b = 4: 6 * 1 + 4 * (-1) = 2, so x turns
    // into -1 and y stays -1.
    const BigInt aa = abs(), bb = b.abs();
    mpz_gcdext(e.g.v_, e.x.v_, e.y.v_, aa.v_, bb.v_);
    if (is_negative()) mpz_neg(e.x.v_, e.x.v_);
    if (b.is_negative()) mpz_neg(e.y.v_, e.y.v_);
    return e;
}

BigInt BigInt::pow(std::uint32_t e) const {
    BigInt r;
    if (is_zero()) {
        // 0^0 is 1. Zero has to leave here because it has no trailing-zero count to read below.
        mpz_set_ui(r.v_, e == 0 ? 1 : 0);
        return r;
    }
    // Factor out the power of two so the library raises only the odd part.
    const std::uint64_t k = *trailing_zeros();
    BigInt odd = abs() >> k;
    // Bounds the result by the odd part's bits times e plus the k e bits shifted back in. For
    // 12^3, k is 2 and odd is 3, giving 2 * 3 + 2 * 3 = 12 bits, while 1728 has 11. The sum is
    // taken in 128 bits and clamped, as in the shift.
    check_size(static_cast<std::uint64_t>(std::min<unsigned __int128>(
        static_cast<unsigned __int128>(odd.bits()) * e + static_cast<unsigned __int128>(k) * e,
        ~std::uint64_t{0})));
    mpz_pow_ui(r.v_, odd.v_, e);
    // k * e is part of the bound just checked, so this 64-bit product cannot wrap.
    mpz_mul_2exp(r.v_, r.v_, k * e);
    if (is_negative() && (e & 1)) mpz_neg(r.v_, r.v_);
    return r;
}

BigInt BigInt::sqrt() const {
    qn::check(!is_negative(), "square root of a negative number");
    BigInt r;
    // Rounds down: the root of 10 is 3.
    mpz_sqrt(r.v_, v_);
    return r;
}

BigInt BigInt::nth_root(std::uint32_t n) const {
    qn::check(n != 0, "root degree 0");
    qn::check(!(is_negative() && n % 2 == 0), "even root of a negative number");
    // The root is taken of the magnitude and the sign put back, so it is cut toward zero: the cube
    // root of -10 is -2.
    BigInt r = abs();
    mpz_root(r.v_, r.v_, n);
    if (is_negative()) mpz_neg(r.v_, r.v_);
    return r;
}

// The inverse lies in [0, m) for positive m and in (m, 0] for negative m. Nothing is returned for
// m = 0 or when the value shares a factor with m.
std::optional<BigInt> BigInt::modinv(const BigInt& m) const {
    if (m.is_zero()) return std::nullopt;
    const BigInt M = m.abs();
    BigInt r = *this % M;
    if (r.is_negative()) r += M;
    if (r.is_zero()) {
        // Modulo 1 all integers are congruent, so 0 counts as its own inverse.
        if (M.is_one()) return BigInt(0);
        return std::nullopt;
    }
    BigInt g, s;
    mpz_gcdext(g.v_, s.v_, nullptr, r.v_, M.v_);
    if (!g.is_one()) return std::nullopt;
    BigInt y = s % M;
    if (y.is_negative()) y += M;
    // Moves the inverse into the range of a negative modulus: for 3 mod -7, y is 5 and becomes -2,
    // and 3 * (-2) = -6 is 1 mod 7.
    if (m.is_negative() && !y.is_zero()) y -= M;
    return y;
}

// Exponents above this many bits with moduli above MODPOW_LOOP_MOD_BITS take the polled loop:
// only there can one call run long enough to need cancelling.
inline constexpr std::uint64_t MODPOW_LOOP_EXP_BITS = 1024;
inline constexpr std::uint64_t MODPOW_LOOP_MOD_BITS = 4096;

// The work is done modulo |m| with a base in [0, |m|); a negative m shifts a nonzero result into
// (m, 0] at the end.
BigInt BigInt::modpow(const BigInt& e, const BigInt& m) const {
    qn::check(!e.is_negative(), "negative exponent");
    qn::check(!m.is_zero(), "zero modulus");
    const BigInt M = m.abs();
    BigInt base = abs() % M;
    if (is_negative() && !base.is_zero()) base = M - base;
    BigInt acc;
    if (e.bits() > MODPOW_LOOP_EXP_BITS && M.bits() > MODPOW_LOOP_MOD_BITS) {
        mpz_set_ui(acc.v_, 1);
        mpz_tdiv_r(acc.v_, acc.v_, M.v_);
        BigInt t;
        // Binary powering from the top bit down: square for each bit, then multiply by the base
        // where the bit is set. For e = 5, binary 101, acc passes through base, base^2 and base^5.
        // Reducing after each product keeps the factors below M, and t holds the unreduced
        // product.
        for (std::uint64_t i = e.bits(); i-- > 0;) {
            mul_into(t.v_, acc.v_, acc.v_);
            mpz_tdiv_r(acc.v_, t.v_, M.v_);
            if (e.bit(i)) {
                mul_into(t.v_, acc.v_, base.v_);
                mpz_tdiv_r(acc.v_, t.v_, M.v_);
            }
            // Polling at one bit in 16 keeps its cost small beside the multiplications while a
            // long power can still be interrupted.
            if (i % 16 == 0) interrupt::poll();
        }
    } else {
        mpz_powm(acc.v_, base.v_, e.v_, M.v_);
    }
    if (m.is_negative() && !acc.is_zero()) acc -= M;
    return acc;
}

// ---------------------------------------------------------------------------------------------
// BigUint

BigUint::BigUint(const BigInt& x) {
    // Checked before v_ is initialised: when a constructor unwinds, its destructor does not run,
    // so limbs allocated earlier would leak.
    qn::check(!x.is_negative(), "negative value for an unsigned integer");
    mpz_init_set(v_, x.raw());
}

std::string BigUint::to_string() const { return magnitude_digits(v_); }

std::ostream& operator<<(std::ostream& os, const BigUint& x) {
    return write_padded(os, false, magnitude_digits(x.v_));
}

std::optional<std::uint64_t> BigUint::to_u64() const {
    if (!w64::fits_u64(v_)) return std::nullopt;
    return w64::low(v_);
}

double BigUint::to_f64() const { return BigInt(*this).to_f64(); }

BigUint BigUint::pow(std::uint32_t e) const { return BigUint(BigInt(*this).pow(e)); }

BigUint BigUint::sqrt() const {
    BigUint r;
    mpz_sqrt(r.v_, v_);
    return r;
}

BigUint BigUint::gcd(const BigUint& b) const {
    BigUint r;
    mpz_gcd(r.v_, v_, b.v_);
    return r;
}

BigUint& BigUint::operator-=(const BigUint& o) {
    // The comparison precedes the subtraction, so a refused call leaves the value unchanged.
    qn::check(mpz_cmp(v_, o.v_) >= 0, "unsigned subtraction below zero");
    mpz_sub(v_, v_, o.v_);
    return *this;
}

BigUint operator-(const BigUint& a, const BigUint& b) {
    BigUint r = a;
    return std::move(r -= b);
}

BigUint mul_ubig(const BigUint& a, const BigUint& b) {
    check_size(a.bits() + b.bits());
    BigUint r;
    mul_into(r.raw(), a.raw(), b.raw());
    return r;
}

BigUint operator*(const BigUint& a, const BigUint& b) { return mul_ubig(a, b); }

BigUint& BigUint::operator*=(const BigUint& o) { return *this = mul_ubig(*this, o); }

BigUint& BigUint::operator*=(std::uint64_t w) {
    // The factor counts as a full 64 bits whatever its value, so the bound holds for every w.
    check_size(bits() + 64);
    w64::mul(v_, v_, w);
    return *this;
}

BigUint operator/(const BigUint& a, const BigUint& b) {
    check_divisor(b.v_);
    BigUint r;
    // With no negative operands, truncation and rounding down agree, so this is also the floor
    // quotient.
    mpz_tdiv_q(r.v_, a.v_, b.v_);
    return r;
}

BigUint operator%(const BigUint& a, const BigUint& b) {
    check_divisor(b.v_);
    BigUint r;
    mpz_tdiv_r(r.v_, a.v_, b.v_);
    return r;
}

BigUint& BigUint::operator<<=(std::uint64_t n) {
    if (is_zero()) return *this;
    // The same clamped 128-bit sum as in BigInt's shift, so that a huge n cannot wrap past the
    // limit.
    check_size(static_cast<std::uint64_t>(std::min<unsigned __int128>(
        static_cast<unsigned __int128>(bits()) + n, ~std::uint64_t{0})));
    mpz_mul_2exp(v_, v_, n);
    return *this;
}

BigUint operator<<(const BigUint& a, std::uint64_t n) {
    BigUint r = a;
    return std::move(r <<= n);
}

}  // namespace bigint
