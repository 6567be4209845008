#pragma once
// Num: the value of a number node, an exact Gaussian rational (re + im*i over Rational) or
// a pair of doubles. Exact with exact stays exact; as soon as a double takes part, every
// exact operand is converted part by part with q_to_f64 and the result is a double pair.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bigint/rational.hpp"

namespace sym {

// Exact arithmetic whose result would pass this many bits (half a MiB, 1.26 million decimal
// digits) is refused with "exact number too large: {n} bits" before it is carried out: far
// beyond any value an exact computation here needs, and small enough that a short input
// answers or fails within a second.
inline constexpr std::uint64_t MAX_NUM_BITS = std::uint64_t{1} << 22;
// Exact powers, factorials and binomial coefficients whose value would pass this many bits
// (about 315,000 decimal digits) stay unevaluated: larger values take the better part of a
// second each to compute and to hash through their decimal text.
inline constexpr std::uint64_t MAX_EVAL_BITS = std::uint64_t{1} << 20;

class Num {
public:
    Num() = default;   // exact 0
    Num(Rational re, Rational im = Rational()) : exact_(true), re_(std::move(re)), im_(std::move(im)) {}
    static Num exact(Rational re, Rational im = Rational()) { return Num(std::move(re), std::move(im)); }
    static Num from_int(std::int64_t v) { return Num(Rational(v)); }
    static Num dbl(double re, double im = 0.0) {
        Num n;
        n.exact_ = false;
        n.x_ = re;
        n.y_ = im;
        return n;
    }

    bool is_exact() const { return exact_; }
    bool is_double() const { return !exact_; }
    // Exact parts (meaningful only when exact).
    const Rational& re() const { return re_; }
    const Rational& im() const { return im_; }
    // Double parts (meaningful only when a double pair).
    double x() const { return x_; }
    double y() const { return y_; }

    static Num add(const Num& a, const Num& b);
    static Num mul(const Num& a, const Num& b);
    Num neg() const;
    // a^n by binary powering; a zero base with n < 0 raises the zero-division failure.
    Num pow_int(std::int64_t n) const;
    // Exact: real parts, then imaginary parts; otherwise by doubles, unordered real parts
    // falling through to the imaginary parts, and unordered both ways giving equal.
    static std::partial_ordering cmp(const Num& a, const Num& b);
    // Both the same alternative and equal values (doubles bit for bit).
    static bool same(const Num& a, const Num& b);

    bool is_zero() const;
    bool is_one() const { return exact_ && re_.is_one() && im_.is_zero(); }
    bool is_minus_one() const { return exact_ && re_.is_minus_one() && im_.is_zero(); }
    bool is_positive() const;
    bool is_negative() const;
    // Imaginary part zero (exact 0, or a double comparing equal to 0.0).
    bool is_real() const { return exact_ ? im_.is_zero() : y_ == 0.0; }
    // Exact, real and integral.
    bool is_integer() const { return exact_ && im_.is_zero() && re_.is_integer(); }
    std::optional<std::int64_t> as_i64() const;
    std::pair<double, double> to_c64() const;
    // The larger bit length of the four exact integers (0 for doubles).
    std::uint64_t bits() const;

private:
    bool exact_ = true;
    Rational re_, im_;
    double x_ = 0.0, y_ = 0.0;
};

namespace num {
// The nearest double to q, scaled exactly so that it overflows or underflows only where
// the value itself lies beyond the double range.
double q_to_f64(const Rational& q);

// The texts of numbers (num_text.cpp): a rational as "p/q", a double with 15 significant
// digits (plain between 1e-5 and 1e6, else with a bare exponent), a number as the plain-text
// printer writes it, and as LaTeX.
std::string rat_str(const Rational& q);
std::string real_str(double x);
std::string vesk_str(const Num& n);
std::string latex(const Num& n);
}  // namespace num

}  // namespace sym
