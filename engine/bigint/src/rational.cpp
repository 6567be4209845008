#include "bigint/rational.hpp"

#include <cmath>

namespace bigint {

const BigInt& Rational::one() {
    static const BigInt ONE(1);
    return ONE;
}

Rational::Rational(BigInt n, BigInt d) {
    qn::check(!d.is_zero(), "rational with zero denominator");
    if (d.is_negative()) {
        n = -std::move(n);
        d = -std::move(d);
    }
    if (!d.is_one()) {
        BigInt g = n.gcd(d);
        if (!g.is_one() && !g.is_zero()) {
            mpz_divexact(n.raw(), n.raw(), g.raw());
            mpz_divexact(d.raw(), d.raw(), g.raw());
        }
    }
    num_ = std::move(n);
    if (!num_.is_zero() && !d.is_one()) den_ = std::move(d);
}

Rational Rational::operator-() const {
    Rational r;
    r.num_ = -num_;
    r.den_ = den_;
    return r;
}

Rational Rational::recip() const {
    qn::check(!num_.is_zero(), "rational with zero denominator");
    if (num_.is_negative()) return Rational(-den(), -num_, Reduced{});
    return Rational(den(), num_, Reduced{});
}

BigInt Rational::floor() const {
    if (!den_) return num_;
    BigInt q;
    mpz_fdiv_q(q.raw(), num_.raw(), den_->raw());
    return q;
}

BigInt Rational::ceil() const {
    if (!den_) return num_;
    BigInt q;
    mpz_cdiv_q(q.raw(), num_.raw(), den_->raw());
    return q;
}

Rational operator+(const Rational& a, const Rational& b) {
    if (!a.den_ && !b.den_) return Rational(a.num_ + b.num_);
    // n/d + m with gcd(n, d) = 1: gcd(n + m d, d) = 1 and n + m d is not 0 (d > 1).
    if (!b.den_) return Rational(a.num_ + b.num_ * *a.den_, *a.den_, Rational::Reduced{});
    if (!a.den_) return Rational(b.num_ + a.num_ * *b.den_, *b.den_, Rational::Reduced{});
    if (*a.den_ == *b.den_) return Rational(a.num_ + b.num_, *a.den_);
    // Henrici: with g = gcd(d1, d2), t = n1 (d2/g) + n2 (d1/g) shares with d1 d2 / g only
    // the factors of gcd(t, g), so no gcd of the full numerator and denominator is needed.
    const BigInt& ad = *a.den_;
    const BigInt& bd = *b.den_;
    BigInt g = ad.gcd(bd);
    if (g.is_one()) return Rational(a.num_ * bd + b.num_ * ad, ad * bd, Rational::Reduced{});
    BigInt ad_g, bd_g;
    mpz_divexact(ad_g.raw(), ad.raw(), g.raw());
    mpz_divexact(bd_g.raw(), bd.raw(), g.raw());
    BigInt t = a.num_ * bd_g + b.num_ * ad_g;
    if (t.is_zero()) return Rational();
    const BigInt g2 = t.gcd(g);
    if (!g2.is_one()) {
        mpz_divexact(t.raw(), t.raw(), g2.raw());
        mpz_divexact(bd_g.raw(), bd.raw(), g2.raw());
        return Rational(std::move(t), ad_g * bd_g, Rational::Reduced{});
    }
    return Rational(std::move(t), ad_g * bd, Rational::Reduced{});
}

Rational operator-(const Rational& a, const Rational& b) { return a + (-b); }

Rational operator*(const Rational& a, const Rational& b) {
    if (!a.den_ && !b.den_) return Rational(a.num_ * b.num_);
    // Cross cancellation keeps the factors small: gcd(a.num, b.den) and gcd(b.num, a.den).
    BigInt g1 = a.num_.gcd(b.den()), g2 = b.num_.gcd(a.den());
    BigInt an = a.num_, ad = a.den(), bn = b.num_, bd = b.den();
    if (!g1.is_zero() && !g1.is_one()) {
        mpz_divexact(an.raw(), an.raw(), g1.raw());
        mpz_divexact(bd.raw(), bd.raw(), g1.raw());
    }
    if (!g2.is_zero() && !g2.is_one()) {
        mpz_divexact(bn.raw(), bn.raw(), g2.raw());
        mpz_divexact(ad.raw(), ad.raw(), g2.raw());
    }
    BigInt n = an * bn;
    if (n.is_zero()) return Rational();
    return Rational(std::move(n), ad * bd, Rational::Reduced{});
}

Rational operator/(const Rational& a, const Rational& b) { return a * b.recip(); }

std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
    if (!a.den_ && !b.den_) return a.num_ <=> b.num_;
    if (a.den() == b.den()) return a.num_ <=> b.num_;
    if (a.signum() != b.signum()) return a.signum() <=> b.signum();
    return a.num_ * b.den() <=> b.num_ * a.den();
}

double Rational::to_f64() const {
    if (!den_) return num_.to_f64();
    if (num_.is_zero()) return 0.0;
    const BigInt a = num_.abs();
    const BigInt& d = *den_;
    // 2^(e-1) < a/d < 2^(e+1).
    const std::int64_t e = static_cast<std::int64_t>(a.bits()) - static_cast<std::int64_t>(d.bits());
    double r;
    if (e > 1025) {
        r = HUGE_VAL;
    } else {
        // q = floor(a 2^s / d) with 65 or 66 bits, or, where the quotient is subnormal or
        // smaller, in units of 2^-1074.
        constexpr std::int64_t SUBNORMAL_SHIFT = 1074;
        const bool normal = e > -1022;
        const std::int64_t s = normal ? 65 - e : SUBNORMAL_SHIFT;
        BigInt q, rem;
        if (s >= 0) {
            mpz_tdiv_qr(q.raw(), rem.raw(), (a << static_cast<std::uint64_t>(s)).raw(), d.raw());
        } else {
            mpz_tdiv_qr(q.raw(), rem.raw(), a.raw(), (d << static_cast<std::uint64_t>(-s)).raw());
        }
        if (normal) {
            // The sticky bit lies below the 53 bits kept, so the one rounding of the
            // conversion sees every discarded bit.
            if (!rem.is_zero()) mpz_setbit(q.raw(), 0);
        } else {
            // Round to the nearest unit, ties to even; the result is exact in a double.
            const int c = mpz_cmp((rem << 1).raw(), (s >= 0 ? d : d << static_cast<std::uint64_t>(-s)).raw());
            if (c > 0 || (c == 0 && q.is_odd())) q += BigInt(1);
        }
        r = std::ldexp(q.to_f64(), static_cast<int>(-s));
    }
    return num_.is_negative() ? -r : r;
}

std::string Rational::to_string() const {
    if (!den_) return num_.to_string();
    return num_.to_string() + "/" + den_->to_string();
}

}  // namespace bigint
