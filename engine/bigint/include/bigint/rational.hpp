#pragma once
// Rational: an exact rational number over GMP's mpq, always in lowest terms with a positive
// denominator (zero is 0/1). Like BigInt, every operation that could make GMP abort (a zero
// divisor, a result beyond bigint::MAX_BITS) is checked first and unwinds with qn::Panic.
#include <gmp.h>

#include <compare>
#include <cstdint>
#include <string>
#include <type_traits>

#include "bigint/bigint.hpp"

namespace bigint {

class Rational {
public:
    Rational() { mpq_init(v_); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && (sizeof(T) <= 8), int> = 0>
    Rational(T x) : Rational(BigInt(x)) {}
    Rational(const BigInt& n);
    // n / d brought to lowest terms; a zero d unwinds with "division by zero".
    Rational(const BigInt& n, const BigInt& d);
    Rational(const Rational& o) {
        mpq_init(v_);
        mpq_set(v_, o.v_);
    }
    Rational(Rational&& o) noexcept {
        mpq_init(v_);
        mpq_swap(v_, o.v_);
    }
    Rational& operator=(const Rational& o) {
        if (this != &o) mpq_set(v_, o.v_);
        return *this;
    }
    Rational& operator=(Rational&& o) noexcept {
        mpq_swap(v_, o.v_);
        return *this;
    }
    ~Rational() { mpq_clear(v_); }

    BigInt num() const;
    BigInt den() const;   // positive
    int signum() const { return mpq_sgn(v_); }
    bool is_zero() const { return mpq_sgn(v_) == 0; }
    bool is_integer() const { return mpz_cmp_ui(mpq_denref(v_), 1) == 0; }
    // Bits of numerator and denominator together: the size the arithmetic checks.
    std::uint64_t bits() const;

    // The reciprocal; the reciprocal of zero unwinds with "division by zero".
    Rational inv() const;
    Rational operator-() const;
    Rational& operator+=(const Rational& o);
    Rational& operator-=(const Rational& o);
    Rational& operator*=(const Rational& o);
    Rational& operator/=(const Rational& o);
    friend Rational operator+(Rational a, const Rational& b) { return std::move(a += b); }
    friend Rational operator-(Rational a, const Rational& b) { return std::move(a -= b); }
    friend Rational operator*(Rational a, const Rational& b) { return std::move(a *= b); }
    friend Rational operator/(Rational a, const Rational& b) { return std::move(a /= b); }

    friend bool operator==(const Rational& a, const Rational& b) { return mpq_equal(a.v_, b.v_) != 0; }
    friend std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
        return mpq_cmp(a.v_, b.v_) <=> 0;
    }

    // "n" for an integer, otherwise "n/d".
    std::string to_string() const;

    mpq_srcptr raw() const { return v_; }

private:
    mpq_t v_;
};

}  // namespace bigint

using bigint::Rational;
