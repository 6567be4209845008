/*
 * Arithmetic, comparison and conversion for complex numbers held either as a pair of exact
 * rationals or as a pair of doubles. Addition and multiplication stay exact when both operands are
 * exact and otherwise take both through to_dbl, so one double operand makes the result a double.
 * Machine-size integers take a word-sized path first and fall back to rationals on overflow.
 * Num::bits measures an exact value, and the operations compare it with MAX_NUM_BITS so that exact
 * results cannot grow without limit. Powers are built by repeated squaring on top of the same
 * products.
 */
#include "sym/num.hpp"

#include <cmath>
#include <cstring>

#include "sym/err.hpp"

namespace sym {

namespace num {

// The plain quotient serves while both parts convert to finite doubles. Otherwise the numerator is
// shifted so that the integer quotient keeps about 60 bits: with a 3000-bit p and a 2000-bit d, e
// is 940, the shifted p has 2060 bits, the quotient has 60 or 61, and ldexp restores the factor
// 2^940.
double q_to_f64(const Rational& q) {
    const BigInt& p = q.num();
    const BigInt& d = q.den();
    const double pf = p.to_f64(), df = d.to_f64();
    if (std::isfinite(pf) && std::isfinite(df) && df != 0.0) return pf / df;
    // About 60 significant bits of the quotient, then an exact power-of-two scale.
    const std::int64_t e = static_cast<std::int64_t>(p.bits()) - static_cast<std::int64_t>(d.bits()) - 60;
    BigInt scaled;
    if (e <= 0) scaled = p << static_cast<std::uint64_t>(-e);
    else scaled = p >> static_cast<std::uint64_t>(e);   // floor, as an arithmetic shift does
    BigInt quo;
    // This division truncates toward zero; the lost fraction lies below the last of about 60 bits,
    // beyond the 53 a double keeps.
    mpz_tdiv_q(quo.raw(), scaled.raw(), d.raw());
    const double m = quo.to_f64();
    // The clamp keeps the exponent within int for ldexp. It does not change the result, because a
    // factor of 2^100000 already overflows a double and 2^-100000 already underflows to zero.
    const std::int64_t clamped = std::max<std::int64_t>(-100000, std::min<std::int64_t>(100000, e));
    return std::ldexp(m, static_cast<int>(clamped));
}

}  // namespace num

namespace {

Num to_dbl(const Num& a) {
    if (a.is_double()) return a;
    return Num::dbl(num::q_to_f64(a.re()), num::q_to_f64(a.im()));
}

// Measures a finished result. The real exact branch of pow_int needs it because that branch
// multiplies rationals directly and so bypasses the bound in mul.
void check_bits(const Num& r) {
    if (r.bits() > MAX_NUM_BITS) err::value_error("exact number too large: " + std::to_string(r.bits()) + " bits");
}

}  // namespace

namespace {

// The larger of the two bit lengths, not their sum: 3/8 has a 2-bit numerator and a 4-bit
// denominator and counts as 4.
std::uint64_t q_bits(const Rational& q) {
    // An integer's denominator 1 has one bit.
    return std::max(q.num().bits(), q.is_integer() ? std::uint64_t{1} : q.den().bits());
}

// An exact real integer of machine size: its value, for the word-sized fast paths.
bool word_int(const Num& a, std::int64_t& v) {
    // On false, v is left unwritten, so a caller may read it only after a true result; add and mul
    // get this from the short circuit of &&.
    if (!a.is_exact() || !a.im().is_zero() || !a.re().is_integer()) return false;
    const mpz_srcptr z = a.re().num().raw();
    if (!bigint::w64::fits_i64(z)) return false;
    v = bigint::w64::get_i64(z);
    return true;
}

}  // namespace

// A double reports 0, so it never counts against MAX_NUM_BITS.
std::uint64_t Num::bits() const {
    if (!exact_) return 0;
    return std::max(q_bits(re_), q_bits(im_));
}

Num Num::add(const Num& a, const Num& b) {
    std::int64_t u, v, r;
    // An overflowing sum such as (2^63 - 1) + 1 falls through to the rational branch, which gives
    // 2^63 exactly.
    if (word_int(a, u) && word_int(b, v) && !__builtin_add_overflow(u, v, &r)) return from_int(r);
    if (a.exact_ && b.exact_) {
        // A sum of two fractions has the product of their denominators, at worst.
        const bool fractions = (!a.re_.is_integer() || !a.im_.is_integer()) && (!b.re_.is_integer() || !b.im_.is_integer());
        // The bound is tested on the estimate, before the sum is built, so an oversized sum costs
        // no big-integer work.
        if (fractions && a.bits() + b.bits() > MAX_NUM_BITS)
            err::value_error("exact number too large: " + std::to_string(a.bits() + b.bits()) + " bits");
        if (a.im_.is_zero() && b.im_.is_zero()) return Num(a.re_ + b.re_);
        return Num(a.re_ + b.re_, a.im_ + b.im_);
    }
    const Num p = to_dbl(a), q = to_dbl(b);
    return dbl(p.x_ + q.x_, p.y_ + q.y_);
}

Num Num::mul(const Num& a, const Num& b) {
    // Word products are far below the size bound.
    std::int64_t u, v, r;
    if (word_int(a, u) && word_int(b, v) && !__builtin_mul_overflow(u, v, &r)) return from_int(r);
    if (a.exact_ && b.exact_) {
        // Bit lengths add at most under multiplication, so for real operands the sum bounds both
        // the new numerator and the new denominator before they are computed.
        if (a.bits() + b.bits() > MAX_NUM_BITS) err::value_error("exact number too large: " + std::to_string(a.bits() + b.bits()) + " bits");
        if (a.im_.is_zero() && b.im_.is_zero()) return Num(a.re_ * b.re_);
        return Num(a.re_ * b.re_ - a.im_ * b.im_, a.re_ * b.im_ + a.im_ * b.re_);
    }
    const Num p = to_dbl(a), q = to_dbl(b);
    // Each product rounded, then one addition: no fused multiply-add. A zero part is an exact
    // zero: times an infinite part it gives a zero, not NaN, so that -1 times the real
    // infinity stays real.
    auto times = [](double s, double t) {
        // Traced for (-1, 0) times (infinity, 0): xu is -infinity, yv is 0, xv is -0.0, and yu is
        // 0 where a plain product would be NaN. The result is then (-infinity, 0). The returned
        // zero carries the sign the product would have.
        if ((s == 0.0 && std::isinf(t)) || (std::isinf(s) && t == 0.0)) return std::signbit(s) != std::signbit(t) ? -0.0 : 0.0;
        return s * t;
    };
    const double xu = times(p.x_, q.x_), yv = times(p.y_, q.y_), xv = times(p.x_, q.y_), yu = times(p.y_, q.x_);
    return dbl(xu - yv, xv + yu);
}

Num Num::neg() const {
    if (exact_) return Num(-re_, -im_);
    // Negating a double part also flips the sign of a zero, which same can tell apart although
    // is_zero cannot.
    return dbl(-x_, -y_);
}

// A negative exponent inverts the number first and then raises the inverse to the magnitude of n;
// a zero base raises the division error. With n = 0 no loop runs, so the result is 1, even for a
// zero base.
Num Num::pow_int(std::int64_t n) const {
    if (n < 0) {
        const std::uint64_t m = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n);
        Num r;
        if (exact_) {
            if (im_.is_zero()) {
                if (re_.is_zero()) err::zero_division();
                r = Num(re_.recip());
            } else {
                // Uses 1/(a + bi) = (a - bi)/(a^2 + b^2): for 1 + 2i the norm is 5 and the inverse
                // is 1/5 - 2/5 i.
                const Rational norm = re_ * re_ + im_ * im_;
                r = Num(re_ / norm, (-im_) / norm);
            }
        } else {
            if (x_ == 0.0 && y_ == 0.0) err::zero_division();
            const double d = x_ * x_ + y_ * y_;
            r = dbl(x_ / d, (-y_) / d);
        }
        // m may be 2^63, beyond the signed range: power by the unsigned magnitude.
        Num acc = r.exact_ ? Num::from_int(1) : dbl(1.0, 0.0);
        Num base = r;
        for (std::uint64_t e = m; e != 0; e >>= 1) {
            if (e & 1) acc = mul(acc, base);
            if (e > 1) base = mul(base, base);
        }
        return acc;
    }
    const std::uint64_t m = static_cast<std::uint64_t>(n);
    if (exact_ && im_.is_zero()) {
        Rational acc(1), base = re_;
        // Square and multiply over the bits of e: for 5 (binary 101) acc takes base, then base is
        // squared twice, then acc takes base^4. The test e > 1 omits the last squaring, whose
        // value would go unused and could exceed the size bound.
        for (std::uint64_t e = m; e != 0; e >>= 1) {
            if (e & 1) {
                acc = acc * base;
                check_bits(Num(acc));
            }
            if (e > 1) {
                base = base * base;
                check_bits(Num(base));
            }
        }
        return Num(acc);
    }
    Num acc = exact_ ? Num::from_int(1) : dbl(1.0, 0.0);
    Num base = *this;
    for (std::uint64_t e = m; e != 0; e >>= 1) {
        if (e & 1) acc = mul(acc, base);
        if (e > 1) base = mul(base, base);
    }
    return acc;
}

// Orders by real part, then by imaginary part. Two exact numbers compare without rounding; once a
// double is involved both are converted, so the exact 2^53 + 1 is equivalent to the double 2^53.
std::partial_ordering Num::cmp(const Num& a, const Num& b) {
    if (a.exact_ && b.exact_) {
        auto c = a.re_ <=> b.re_;
        if (c != 0) return c;
        return a.im_ <=> b.im_;
    }
    const auto [ax, ay] = a.to_c64();
    const auto [bx, by] = b.to_c64();
    if (ax < bx) return std::partial_ordering::less;
    if (ax > bx) return std::partial_ordering::greater;
    if (ay < by) return std::partial_ordering::less;
    if (ay > by) return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
}

// Identity, stricter than cmp: exact 1 and the double 1.0 differ, 0.0 and -0.0 differ, and a NaN
// is the same as another with the same bit pattern.
bool Num::same(const Num& a, const Num& b) {
    if (a.exact_ != b.exact_) return false;
    if (a.exact_) return a.re_ == b.re_ && a.im_ == b.im_;
    return std::memcmp(&a.x_, &b.x_, sizeof(double)) == 0 && std::memcmp(&a.y_, &b.y_, sizeof(double)) == 0;
}

bool Num::is_zero() const { return exact_ ? (re_.is_zero() && im_.is_zero()) : (x_ == 0.0 && y_ == 0.0); }
// A number with a non-zero imaginary part is neither positive nor negative, so a false here does
// not imply that is_negative or is_zero holds.
bool Num::is_positive() const { return exact_ ? (im_.is_zero() && re_.is_positive()) : (y_ == 0.0 && x_ > 0.0); }
bool Num::is_negative() const { return exact_ ? (im_.is_zero() && re_.is_negative()) : (y_ == 0.0 && x_ < 0.0); }

std::optional<std::int64_t> Num::as_i64() const {
    // A double gives nullopt even when it holds a whole value such as 2.0.
    if (!exact_ || !im_.is_zero() || !re_.is_integer()) return std::nullopt;
    return re_.num().to_i64();
}

std::pair<double, double> Num::to_c64() const {
    if (!exact_) return {x_, y_};
    return {num::q_to_f64(re_), num::q_to_f64(im_)};
}

}  // namespace sym
