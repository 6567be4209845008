#pragma once
// Rational: an exact rational number over BigInt, always in lowest terms with a positive
// denominator (zero is 0/1). A zero denominator is a violated invariant: every division
// checks it before GMP sees it.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "bigint/bigint.hpp"

namespace bigint {

class Rational {
public:
    Rational() = default;
    Rational(std::int64_t n) : num_(n) {}
    explicit Rational(BigInt n) : num_(std::move(n)) {}
    // n/d reduced; d = 0 unwinds with "rational with zero denominator".
    Rational(BigInt n, BigInt d);
    static Rational ratio(std::int64_t n, std::int64_t d) { return Rational(BigInt(n), BigInt(d)); }

    const BigInt& num() const { return num_; }
    const BigInt& den() const { return den_ ? *den_ : one(); }

    int signum() const { return num_.signum(); }
    bool is_zero() const { return num_.is_zero(); }
    bool is_one() const { return num_.is_one() && !den_; }
    bool is_minus_one() const { return !den_ && num_ == -1; }
    bool is_integer() const { return !den_; }
    bool is_negative() const { return num_.is_negative(); }
    bool is_positive() const { return num_.is_positive(); }

    Rational operator-() const;
    Rational abs() const { return is_negative() ? -*this : *this; }
    // 1/x; x = 0 unwinds.
    Rational recip() const;
    BigInt floor() const;
    BigInt ceil() const;

    friend Rational operator+(const Rational& a, const Rational& b);
    friend Rational operator-(const Rational& a, const Rational& b);
    friend Rational operator*(const Rational& a, const Rational& b);
    // b = 0 unwinds.
    friend Rational operator/(const Rational& a, const Rational& b);
    Rational& operator+=(const Rational& b) { return *this = *this + b; }
    Rational& operator-=(const Rational& b) { return *this = *this - b; }
    Rational& operator*=(const Rational& b) { return *this = *this * b; }

    friend bool operator==(const Rational& a, const Rational& b) { return a.num_ == b.num_ && a.den() == b.den(); }
    friend std::strong_ordering operator<=>(const Rational& a, const Rational& b);

    // "n" for an integer, else "n/d", the sign on the numerator.
    std::string to_string() const;
    // The nearest double (ties to even), also when numerator and denominator lie beyond the
    // double range while their quotient does not; +-infinity beyond the range.
    double to_f64() const;
    // The number of bits of the larger of numerator and denominator.
    std::uint64_t bits() const { return std::max(num_.bits(), den().bits()); }

private:
    struct Reduced {};
    Rational(BigInt n, BigInt d, Reduced) : num_(std::move(n)) {
        if (!d.is_one()) den_ = std::move(d);
    }
    static const BigInt& one();

    // The denominator is kept only when it is not 1, so integers carry one integer.
    BigInt num_;
    std::optional<BigInt> den_;
};

}  // namespace bigint

using bigint::Rational;
