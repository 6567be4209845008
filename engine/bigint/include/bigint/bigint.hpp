#pragma once
// BigInt and BigUint: exact integers of unbounded size over GMP, with this engine's own text
// forms, conversions, bit access, sign conventions and number theory.
//
// GMP ends the process on a zero divisor, an even root of a negative, a result too large
// for its size field and an allocation it cannot make; every call that could reach one of
// those is checked first and unwinds with qn::Panic instead.
#include <gmp.h>

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/limits.hpp"

namespace nmod {
class Modulus;
}

namespace bigint {

// Limbs are 64-bit words on every target (GMP for wasm32 is built with 64-bit limbs), so a
// word is one limb.
static_assert(GMP_NUMB_BITS == 64 && sizeof(mp_limb_t) == 8, "GMP limbs must be 64-bit words");

// Largest result the arithmetic will try to build. On 64-bit targets 2^35 bits is 4 GiB, so
// a product of two such values still fits a 24 GiB machine; a 32-bit target (wasm32) has at
// most 4 GiB in all, and 2^31 bits (256 MiB) leaves room for a product and its scratch
// space. Beyond it an operation unwinds instead of letting GMP abort or the host run out of
// memory.
inline constexpr std::uint64_t MAX_BITS = qn::by_memory(std::uint64_t{1} << 35, std::uint64_t{1} << 31);

// GMP's word functions (mpz_set_ui, mpz_mul_ui, mpz_tdiv_ui, ...) take `unsigned long`,
// which is 32 bits on wasm32. These take 64-bit words on every target: GMP's own function
// where `long` has 64 bits, a one-limb view of the word (no allocation) elsewhere.
namespace w64 {
inline constexpr bool LONG_WORDS = sizeof(unsigned long) >= 8;

// A read-only mpz holding w, valid while `limb` lives.
inline mpz_srcptr view(mpz_t tmp, const mp_limb_t& limb) { return mpz_roinit_n(tmp, &limb, limb != 0 ? 1 : 0); }

inline void set_u64(mpz_ptr r, std::uint64_t w) {
    if constexpr (LONG_WORDS) {
        mpz_set_ui(r, static_cast<unsigned long>(w));
    } else {
        mpz_t t;
        const mp_limb_t l = w;
        mpz_set(r, view(t, l));
    }
}
inline void set_i64(mpz_ptr r, std::int64_t w) {
    if constexpr (LONG_WORDS) {
        mpz_set_si(r, static_cast<long>(w));
    } else {
        set_u64(r, w < 0 ? 0 - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w));
        if (w < 0) mpz_neg(r, r);
    }
}
// The low word of the magnitude.
inline std::uint64_t low(mpz_srcptr a) { return mpz_size(a) != 0 ? mpz_getlimbn(a, 0) : 0; }
// The bit length of the magnitude, 0 for zero: read from the top word, without the general
// road of mpz_sizeinbase.
// Always inlined, like the bits() of the integers: the size tests of the lifting loops call it
// once per value.
[[gnu::always_inline]] inline std::uint64_t bit_length(mpz_srcptr a) {
    const std::size_t n = mpz_size(a);
    if (n == 0) return 0;
    return std::uint64_t{n - 1} * 64 + static_cast<std::uint64_t>(std::bit_width(mpz_getlimbn(a, static_cast<mp_size_t>(n - 1))));
}
inline bool fits_u64(mpz_srcptr a) { return mpz_sgn(a) >= 0 && mpz_size(a) <= 1; }
inline bool fits_i64(mpz_srcptr a) {
    if (mpz_size(a) > 1) return false;
    return low(a) <= (mpz_sgn(a) < 0 ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1);
}
// a as a signed word; a must fit.
inline std::int64_t get_i64(mpz_srcptr a) {
    const std::uint64_t m = low(a);
    return static_cast<std::int64_t>(mpz_sgn(a) < 0 ? 0 - m : m);
}
inline int cmp_u64(mpz_srcptr a, std::uint64_t w) {
    if constexpr (LONG_WORDS) {
        return mpz_cmp_ui(a, static_cast<unsigned long>(w));
    } else {
        mpz_t t;
        const mp_limb_t l = w;
        return mpz_cmp(a, view(t, l));
    }
}
inline int cmp_i64(mpz_srcptr a, std::int64_t w) {
    if constexpr (LONG_WORDS) {
        return mpz_cmp_si(a, static_cast<long>(w));
    } else {
        if (w >= 0) return cmp_u64(a, static_cast<std::uint64_t>(w));
        if (mpz_sgn(a) >= 0) return 1;
        mpz_t t;
        const mp_limb_t l = 0 - static_cast<std::uint64_t>(w);
        return -mpz_cmpabs(a, view(t, l));
    }
}
// |a| mod m, m non-zero.
inline std::uint64_t abs_mod(mpz_srcptr a, std::uint64_t m) {
    if constexpr (LONG_WORDS) {
        return mpz_tdiv_ui(a, static_cast<unsigned long>(m));
    } else {
        return mpz_size(a) == 0 ? 0 : mpn_mod_1(mpz_limbs_read(a), static_cast<mp_size_t>(mpz_size(a)), m);
    }
}
inline void mul(mpz_ptr r, mpz_srcptr a, std::uint64_t w) {
    if constexpr (LONG_WORDS) {
        mpz_mul_ui(r, a, static_cast<unsigned long>(w));
    } else {
        mpz_t t;
        const mp_limb_t l = w;
        mpz_mul(r, a, view(t, l));
    }
}
inline void mul_i64(mpz_ptr r, mpz_srcptr a, std::int64_t w) {
    if constexpr (LONG_WORDS) {
        mpz_mul_si(r, a, static_cast<long>(w));
    } else {
        mul(r, a, w < 0 ? 0 - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w));
        if (w < 0) mpz_neg(r, r);
    }
}
// a mod m in [0, m), m non-zero.
inline std::uint64_t fdiv_mod(mpz_srcptr a, std::uint64_t m) {
    const std::uint64_t t = abs_mod(a, m);
    return (t == 0 || mpz_sgn(a) >= 0) ? t : m - t;
}
inline void addmul(mpz_ptr r, mpz_srcptr a, std::uint64_t w) {
    if constexpr (LONG_WORDS) {
        mpz_addmul_ui(r, a, static_cast<unsigned long>(w));
    } else {
        mpz_t t;
        const mp_limb_t l = w;
        mpz_addmul(r, a, view(t, l));
    }
}
// r = a / d for a divisible by the non-zero word d.
inline void divexact(mpz_ptr r, mpz_srcptr a, std::uint64_t d) {
    if constexpr (LONG_WORDS) {
        mpz_divexact_ui(r, a, static_cast<unsigned long>(d));
    } else {
        mpz_t t;
        const mp_limb_t l = d;
        mpz_divexact(r, a, view(t, l));
    }
}
// A bit count or index as GMP's mp_bitcnt_t (an unsigned long): counts beyond its range
// are beyond every integer that fits in memory, so they are clamped to its largest value.
inline mp_bitcnt_t bitcnt(std::uint64_t n) {
    constexpr std::uint64_t top = static_cast<std::uint64_t>(~mp_bitcnt_t{0});
    return static_cast<mp_bitcnt_t>(n < top ? n : top);
}
}  // namespace w64

// Unwinds with "integer too large: <bits> bits" when a result would exceed MAX_BITS.
void check_size(std::uint64_t result_bits);

enum class Sign : std::int8_t { Negative = -1, Zero = 0, Positive = 1 };

class BigUint;

// r = a * b on GMP operands (r may be a or b). Use it instead of mpz_mul: mpz_mul records
// r's new size before it allocates, so an allocation that fails (GMP's memory functions throw
// std::bad_alloc) would leave r claiming a block it does not own; r is sized first instead.
void mul_into(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);

class BigInt {
public:
    BigInt() { mpz_init(v_); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && (sizeof(T) <= 8), int> = 0>
    BigInt(T x) {
        mpz_init(v_);
        w64::set_i64(v_, static_cast<std::int64_t>(x));
    }
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && (sizeof(T) <= 8), int> = 0>
    BigInt(T x) {
        mpz_init(v_);
        w64::set_u64(v_, static_cast<std::uint64_t>(x));
    }
    BigInt(__int128 x);
    BigInt(unsigned __int128 x);
    explicit BigInt(const BigUint& x);
    BigInt(const BigInt& o) { mpz_init_set(v_, o.v_); }
    BigInt(BigInt&& o) noexcept {
        mpz_init(v_);
        mpz_swap(v_, o.v_);
    }
    BigInt& operator=(const BigInt& o) {
        if (this != &o) mpz_set(v_, o.v_);
        return *this;
    }
    BigInt& operator=(BigInt&& o) noexcept {
        mpz_swap(v_, o.v_);
        return *this;
    }
    ~BigInt() { mpz_clear(v_); }

    // Decimal text: an optional "+", then an optional "+" or "-", then digits with "_" allowed
    // anywhere after the leading zeros. The only error message is "ParseBigIntError".
    static qn::Result<BigInt> from_str(std::string_view s);
    // An integral, finite double; anything else unwinds.
    static BigInt from_f64(double d);
    // Sign and little-endian 64-bit words (high zero words allowed).
    static BigInt from_u64_digits(Sign sign, const std::vector<std::uint64_t>& words);

    std::string to_string() const;
    double to_f64() const;
    // Defined here, so that callers keep the optional in registers.
    std::optional<std::int64_t> to_i64() const {
        if (!w64::fits_i64(v_)) return std::nullopt;
        return w64::get_i64(v_);
    }
    std::optional<__int128> to_i128() const;
    std::optional<std::uint64_t> to_u64() const {
        if (!w64::fits_u64(v_)) return std::nullopt;
        return w64::low(v_);
    }
    // Conversion to any machine integer type; the error is "TryFromBigIntError".
    template <class T>
    qn::Result<T> try_to() const;
    std::pair<Sign, std::vector<std::uint64_t>> to_u64_digits() const;

    Sign sign() const { return static_cast<Sign>(mpz_sgn(v_)); }
    int signum() const { return mpz_sgn(v_); }
    bool is_zero() const { return mpz_sgn(v_) == 0; }
    bool is_one() const { return mpz_cmp_ui(v_, 1) == 0; }
    bool is_negative() const { return mpz_sgn(v_) < 0; }
    bool is_positive() const { return mpz_sgn(v_) > 0; }

    [[gnu::always_inline]] std::uint64_t bits() const { return w64::bit_length(v_); }
    std::optional<std::uint64_t> trailing_zeros() const;
    bool bit(std::uint64_t i) const { return mpz_tstbit(v_, w64::bitcnt(i)) != 0; }
    // Residue of the magnitude modulo a non-zero word.
    std::uint64_t abs_mod_u64(std::uint64_t m) const;
    // The floored residue in [0, m), also for negative values: the one reduction of a signed
    // big integer to a word residue. m = 0 is a violated invariant.
    std::uint64_t mod_u64(std::uint64_t m) const;
    // The same through a precomputed modulus, without a division when |x| is one word.
    std::uint64_t mod_u64(const nmod::Modulus& m) const;

    BigInt abs() const;
    BigUint magnitude() const;
    int cmp_abs(const BigInt& o) const { return mpz_cmpabs(v_, o.v_); }

    // Truncated (q, r): r is zero or has the sign of a.
    std::pair<BigInt, BigInt> div_rem(const BigInt& b) const;
    // Floored (q, r): r is zero or has the sign of b.
    std::pair<BigInt, BigInt> div_mod_floor(const BigInt& b) const;
    BigInt mod_floor(const BigInt& b) const;
    bool is_odd() const { return mpz_odd_p(v_) != 0; }
    bool is_even() const { return mpz_even_p(v_) != 0; }
    BigInt gcd(const BigInt& b) const;
    BigInt lcm(const BigInt& b) const;
    struct ExtendedGcd;
    ExtendedGcd extended_gcd(const BigInt& b) const;
    BigInt pow(std::uint32_t e) const;
    BigInt sqrt() const;
    BigInt nth_root(std::uint32_t n) const;
    std::optional<BigInt> modinv(const BigInt& m) const;
    BigInt modpow(const BigInt& e, const BigInt& m) const;

    BigInt operator-() const& {
        BigInt r;
        mpz_neg(r.v_, v_);
        return r;
    }
    BigInt operator-() && {
        mpz_neg(v_, v_);
        return std::move(*this);
    }
    BigInt& operator+=(const BigInt& o) {
        mpz_add(v_, v_, o.v_);
        return *this;
    }
    BigInt& operator-=(const BigInt& o) {
        mpz_sub(v_, v_, o.v_);
        return *this;
    }
    BigInt& operator*=(const BigInt& o);
    BigInt& operator/=(const BigInt& o);
    BigInt& operator%=(const BigInt& o);
    BigInt& operator<<=(std::uint64_t n);
    BigInt& operator>>=(std::uint64_t n) {
        mpz_fdiv_q_2exp(v_, v_, w64::bitcnt(n));
        return *this;
    }

    friend BigInt operator+(const BigInt& a, const BigInt& b) {
        BigInt r;
        mpz_add(r.v_, a.v_, b.v_);
        return r;
    }
    friend BigInt operator+(BigInt&& a, const BigInt& b) { return std::move(a += b); }
    friend BigInt operator-(const BigInt& a, const BigInt& b) {
        BigInt r;
        mpz_sub(r.v_, a.v_, b.v_);
        return r;
    }
    friend BigInt operator-(BigInt&& a, const BigInt& b) { return std::move(a -= b); }
    friend BigInt operator*(const BigInt& a, const BigInt& b);
    friend BigInt operator/(const BigInt& a, const BigInt& b);
    friend BigInt operator%(const BigInt& a, const BigInt& b);
    friend BigInt operator<<(const BigInt& a, std::uint64_t n);
    friend BigInt operator>>(const BigInt& a, std::uint64_t n) {
        BigInt r;
        mpz_fdiv_q_2exp(r.v_, a.v_, w64::bitcnt(n));
        return r;
    }

    friend bool operator==(const BigInt& a, const BigInt& b) { return mpz_cmp(a.v_, b.v_) == 0; }
    friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
        return mpz_cmp(a.v_, b.v_) <=> 0;
    }
    template <class T, std::enable_if_t<std::is_integral_v<T> && (sizeof(T) <= 8), int> = 0>
    friend bool operator==(const BigInt& a, T b) {
        return cmp_word(a, b) == 0;
    }
    template <class T, std::enable_if_t<std::is_integral_v<T> && (sizeof(T) <= 8), int> = 0>
    friend std::strong_ordering operator<=>(const BigInt& a, T b) {
        return cmp_word(a, b) <=> 0;
    }

    // Width, fill, alignment (std::internal is zero fill) and showpos are honoured.
    friend std::ostream& operator<<(std::ostream& os, const BigInt& x);

    std::size_t hash() const;

    // Direct access for the arithmetic that lives in this component.
    mpz_srcptr raw() const { return v_; }
    mpz_ptr raw() { return v_; }

private:
    template <class T>
    static int cmp_word(const BigInt& a, T b) {
        if constexpr (std::is_signed_v<T>) return w64::cmp_i64(a.v_, static_cast<std::int64_t>(b));
        else return w64::cmp_u64(a.v_, static_cast<std::uint64_t>(b));
    }

    mpz_t v_;
};

struct BigInt::ExtendedGcd {
    BigInt g, x, y;   // a*x + b*y = g >= 0
};

class BigUint {
public:
    BigUint() { mpz_init(v_); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && (sizeof(T) <= 8), int> = 0>
    BigUint(T x) {
        mpz_init(v_);
        w64::set_u64(v_, static_cast<std::uint64_t>(x));
    }
    // A negative value is a violated invariant.
    explicit BigUint(const BigInt& x);
    BigUint(const BigUint& o) { mpz_init_set(v_, o.v_); }
    BigUint(BigUint&& o) noexcept {
        mpz_init(v_);
        mpz_swap(v_, o.v_);
    }
    BigUint& operator=(const BigUint& o) {
        if (this != &o) mpz_set(v_, o.v_);
        return *this;
    }
    BigUint& operator=(BigUint&& o) noexcept {
        mpz_swap(v_, o.v_);
        return *this;
    }
    ~BigUint() { mpz_clear(v_); }

    std::string to_string() const;
    [[gnu::always_inline]] std::uint64_t bits() const { return w64::bit_length(v_); }
    bool is_zero() const { return mpz_sgn(v_) == 0; }
    std::optional<std::uint64_t> to_u64() const;
    double to_f64() const;

    BigUint pow(std::uint32_t e) const;
    BigUint sqrt() const;
    BigUint gcd(const BigUint& b) const;

    BigUint& operator+=(const BigUint& o) {
        mpz_add(v_, v_, o.v_);
        return *this;
    }
    // Unwinds when the result would be negative.
    BigUint& operator-=(const BigUint& o);
    BigUint& operator*=(const BigUint& o);
    BigUint& operator*=(std::uint64_t w);
    BigUint& operator<<=(std::uint64_t n);
    BigUint& operator>>=(std::uint64_t n) {
        mpz_fdiv_q_2exp(v_, v_, w64::bitcnt(n));
        return *this;
    }

    friend BigUint operator+(const BigUint& a, const BigUint& b) {
        BigUint r;
        mpz_add(r.v_, a.v_, b.v_);
        return r;
    }
    friend BigUint operator-(const BigUint& a, const BigUint& b);
    friend BigUint operator*(const BigUint& a, const BigUint& b);
    friend BigUint operator/(const BigUint& a, const BigUint& b);
    friend BigUint operator%(const BigUint& a, const BigUint& b);
    friend BigUint operator<<(const BigUint& a, std::uint64_t n);
    friend BigUint operator>>(const BigUint& a, std::uint64_t n) {
        BigUint r;
        mpz_fdiv_q_2exp(r.v_, a.v_, w64::bitcnt(n));
        return r;
    }

    friend bool operator==(const BigUint& a, const BigUint& b) { return mpz_cmp(a.v_, b.v_) == 0; }
    friend std::strong_ordering operator<=>(const BigUint& a, const BigUint& b) {
        return mpz_cmp(a.v_, b.v_) <=> 0;
    }
    friend std::ostream& operator<<(std::ostream& os, const BigUint& x);

    mpz_srcptr raw() const { return v_; }
    mpz_ptr raw() { return v_; }

private:
    mpz_t v_;
};

// The product switches: every BigInt product goes through mul_to, every BigUint product
// through mul_ubig. mul_to sets r = a * b in r's own limbs where they suffice (r may be a or b).
void mul_to(BigInt& r, const BigInt& a, const BigInt& b);
BigInt mul_ibig(const BigInt& a, const BigInt& b);
BigUint mul_ubig(const BigUint& a, const BigUint& b);
// c += a b and c -= a b in place, with the size guard of every product.
void addmul(BigInt& c, const BigInt& a, const BigInt& b);
void submul(BigInt& c, const BigInt& a, const BigInt& b);

// The Python boundary's form of an integer: sign and little-endian 64-bit magnitude words,
// no high zero word, and zero always with the zero sign.
struct Num {
    Sign sign;
    std::vector<std::uint64_t> words;
};
Num to_num(const BigInt& x);

template <class T>
qn::Result<T> BigInt::try_to() const {
    static_assert(std::is_integral_v<T>);
    if constexpr (sizeof(T) == 16) {
        if constexpr (std::is_signed_v<T>) {
            if (auto v = to_i128()) return static_cast<T>(*v);
        } else {
            if (signum() >= 0 && bits() <= 128) {
                auto [s, w] = to_u64_digits();
                unsigned __int128 r = 0;
                for (std::size_t i = w.size(); i-- > 0;) r = (r << 64) | w[i];
                return static_cast<T>(r);
            }
        }
    } else if constexpr (std::is_signed_v<T>) {
        if (auto v = to_i64(); v && *v >= std::numeric_limits<T>::min() && *v <= std::numeric_limits<T>::max())
            return static_cast<T>(*v);
    } else {
        if (auto v = to_u64(); v && *v <= std::numeric_limits<T>::max()) return static_cast<T>(*v);
    }
    return qn::err("TryFromBigIntError");
}

}  // namespace bigint

using bigint::BigInt;
using bigint::BigUint;

template <>
struct std::hash<bigint::BigInt> {
    std::size_t operator()(const bigint::BigInt& x) const noexcept { return x.hash(); }
};
