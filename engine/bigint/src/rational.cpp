#include "bigint/rational.hpp"

namespace bigint {

namespace {

std::uint64_t bit_length(mpz_srcptr x) { return mpz_sgn(x) == 0 ? 0 : mpz_sizeinbase(x, 2); }

}  // namespace

Rational::Rational(const BigInt& n) {
    mpq_init(v_);
    mpz_set(mpq_numref(v_), n.raw());
}

Rational::Rational(const BigInt& n, const BigInt& d) {
    if (d.is_zero()) qn::panic("division by zero");
    mpq_init(v_);
    mpz_set(mpq_numref(v_), n.raw());
    mpz_set(mpq_denref(v_), d.raw());
    mpq_canonicalize(v_);
}

BigInt Rational::num() const {
    BigInt r;
    mpz_set(r.raw(), mpq_numref(v_));
    return r;
}

BigInt Rational::den() const {
    BigInt r;
    mpz_set(r.raw(), mpq_denref(v_));
    return r;
}

std::uint64_t Rational::bits() const { return bit_length(mpq_numref(v_)) + bit_length(mpq_denref(v_)); }

Rational Rational::inv() const {
    if (is_zero()) qn::panic("division by zero");
    Rational r;
    mpq_inv(r.v_, v_);
    return r;
}

Rational Rational::operator-() const {
    Rational r;
    mpq_neg(r.v_, v_);
    return r;
}

// A sum or product of a/b and c/d never needs more than the bits of all four parts plus one.
Rational& Rational::operator+=(const Rational& o) {
    check_size(bits() + o.bits() + 1);
    mpq_add(v_, v_, o.v_);
    return *this;
}

Rational& Rational::operator-=(const Rational& o) {
    check_size(bits() + o.bits() + 1);
    mpq_sub(v_, v_, o.v_);
    return *this;
}

Rational& Rational::operator*=(const Rational& o) {
    check_size(bits() + o.bits());
    mpq_mul(v_, v_, o.v_);
    return *this;
}

Rational& Rational::operator/=(const Rational& o) {
    if (o.is_zero()) qn::panic("division by zero");
    check_size(bits() + o.bits());
    mpq_div(v_, v_, o.v_);
    return *this;
}

std::string Rational::to_string() const {
    std::string s = num().to_string();
    if (!is_integer()) s += "/" + den().to_string();
    return s;
}

}  // namespace bigint
