// Univariate rational polynomials: arithmetic, division, gcds, resultants, Sturm counts and
// factorisation over the rationals.
#include <algorithm>

#include "arith/zpoly.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "sym/poly.hpp"
#include "sym/qpoly.hpp"

namespace sym {

// Computes with dense polynomials over the rationals, held as coefficients from the constant term
// upwards. The constructor strips zero leading coefficients and each operation builds its result
// through it, so the last entry is nonzero and an empty list means zero. Products, gcds,
// resultants, root counts and factoring convert to a primitive integer polynomial, run the integer
// kernel and bring the result back, restoring the contents where they matter. Division and xgcd
// stay in rational arithmetic.
QPoly::QPoly(std::vector<Rational> coeffs) : c_(std::move(coeffs)) {
    while (!c_.empty() && c_.back().is_zero()) c_.pop_back();
}

QPoly QPoly::of_integers(std::span<const BigInt> coeffs) {
    std::vector<Rational> r;
    r.reserve(coeffs.size());
    for (const BigInt& c : coeffs) r.emplace_back(c);
    return QPoly(std::move(r));
}

QPoly QPoly::derivative() const {
    std::vector<Rational> r;
    if (c_.size() >= 2) {
        r.reserve(c_.size() - 1);
        for (std::size_t i = 1; i < c_.size(); ++i) r.push_back(c_[i] * Rational(static_cast<std::int64_t>(i)));
    }
    return QPoly(std::move(r));
}

QPoly QPoly::monic() const {
    // Zero has no leading coefficient to invert.
    if (c_.empty()) return *this;
    return scale(c_.back().recip());
}

QPoly QPoly::scale(const Rational& c) const {
    if (c.is_zero()) return QPoly();
    std::vector<Rational> r;
    r.reserve(c_.size());
    for (const Rational& a : c_) r.push_back(a * c);
    return QPoly(std::move(r));
}

QPoly QPoly::add(const QPoly& o) const {
    // Relies on coeff reading as zero past the shorter operand's end. Leading terms may cancel,
    // and the constructor then trims them.
    std::vector<Rational> r(std::max(c_.size(), o.c_.size()));
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = coeff(i) + o.coeff(i);
    return QPoly(std::move(r));
}

QPoly QPoly::sub(const QPoly& o) const {
    std::vector<Rational> r(std::max(c_.size(), o.c_.size()));
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = coeff(i) - o.coeff(i);
    return QPoly(std::move(r));
}

// The product of the primitive integer images by the integer kernel, scaled by the product
// of the contents.
QPoly QPoly::mul(const QPoly& o) const {
    interrupt::poll();
    if (c_.empty() || o.c_.empty()) return QPoly();
    const auto [ca, a] = poly::to_zpoly(c_);
    const auto [cb, b] = poly::to_zpoly(o.c_);
    const Rational c = ca * cb;
    QPoly r = of_integers(zpoly::mul(a, b));
    return c.is_one() ? r : r.scale(c);
}

// Long division from the top coefficient down. For x^2 - 1 by x - 1, k = 1 gives quotient digit 1
// and turns r[1] into 1, then k = 0 gives 1 and clears r[0]: quotient x + 1, remainder 0.
std::pair<QPoly, QPoly> QPoly::divrem(const QPoly& b) const {
    interrupt::poll();
    if (b.c_.empty()) qn::panic("QPoly division by zero");
    // Also keeps the unsigned size c_.size() - n from wrapping below.
    if (c_.size() < b.c_.size()) return {QPoly(), *this};
    const std::size_t n = b.c_.size() - 1;
    const Rational inv = b.c_.back().recip();
    std::vector<Rational> q(c_.size() - n), r = c_;
    for (std::size_t k = c_.size() - n; k-- > 0;) {
        interrupt::poll_every(k, 63);
        Rational c = r[k + n] * inv;
        if (c.is_zero()) continue;
        for (std::size_t j = 0; j <= n; ++j)
            if (!b.c_[j].is_zero()) r[k + j] -= c * b.c_[j];
        q[k] = std::move(c);
    }
    // Elimination has zeroed the entries from n upwards, so the remainder has degree below that of
    // b.
    r.resize(n);
    return {QPoly(std::move(q)), QPoly(std::move(r))};
}

// Callers must know that b divides evenly, because the remainder is dropped unchecked.
QPoly QPoly::div_exact(const QPoly& b) const { return divrem(b).first; }

// The gcd of the primitive integer images (the integer kernel's modular gcd), made monic:
// the monic gcd over the rationals is unique, so this is Euclid's answer.
QPoly QPoly::gcd(const QPoly& o) const {
    // The gcd with zero is the other operand made monic; for two zeros it is zero.
    if (c_.empty()) return o.monic();
    if (o.c_.empty()) return monic();
    const auto [ca, a] = poly::to_zpoly(c_);
    const auto [cb, b] = poly::to_zpoly(o.c_);
    return of_integers(zpoly::gcd(a, b)).monic();
}

// Extended Euclid keeping r0 = s0 * this + t0 * b at each step. For x and x + 1 the loop ends with
// r0 = -1, s0 = 1, t0 = -1, and scaling by -1 gives 1 = -x + (x + 1).
std::tuple<QPoly, QPoly, QPoly> QPoly::xgcd(const QPoly& b) const {
    QPoly r0 = *this, r1 = b;
    QPoly s0(std::vector<Rational>{Rational(1)}), s1;
    QPoly t0, t1(std::vector<Rational>{Rational(1)});
    while (!r1.is_zero()) {
        auto [q, r] = r0.divrem(r1);
        QPoly s = s0.sub(q.mul(s1));
        QPoly t = t0.sub(q.mul(t1));
        r0 = std::move(r1);
        r1 = std::move(r);
        s0 = std::move(s1);
        s1 = std::move(s);
        t0 = std::move(t1);
        t1 = std::move(t);
    }
    // Both inputs zero leave no leading coefficient, so the factor is 1.
    const Rational u = r0.is_zero() ? Rational(1) : r0.lc().recip();
    return {r0.scale(u), s0.scale(u), t0.scale(u)};
}

// res(cf F, cg G) = cf^deg g cg^deg f res(F, G) for the primitive integer images F, G: the
// integer kernel's multimodular resultant.
Rational QPoly::resultant(const QPoly& other) const {
    if (is_zero() || other.is_zero()) return Rational();
    const auto [cf, F] = poly::to_zpoly(c_);
    const auto [cg, G] = poly::to_zpoly(other.c_);
    const auto df = static_cast<std::uint32_t>(degree()), dg = static_cast<std::uint32_t>(other.degree());
    return qpoly::pow_q(cf, dg) * qpoly::pow_q(cg, df) * Rational(zpoly::resultant(F, G));
}

// Horner's rule from the top: 2x^2 + 3 at 2 runs 2, 4, 11.
Rational QPoly::eval(const Rational& x) const {
    Rational acc;
    for (std::size_t i = c_.size(); i-- > 0;) acc = acc * x + c_[i];
    return acc;
}

// Cauchy's bound: no root, real or complex, exceeds it in absolute value. For x^2 - 5x + 6 it is 1
// + 6 = 7, with roots 2 and 3.
Rational QPoly::root_bound() const {
    if (c_.size() < 2) return Rational(1);
    Rational m;
    const Rational& lead = c_.back();
    for (std::size_t i = 0; i + 1 < c_.size(); ++i) {
        Rational q = (c_[i] / lead).abs();
        if (q > m) m = std::move(q);
    }
    return Rational(1) + m;
}

// Sturm's count of the integer kernel on (a, b], less a root at b itself.
std::uint64_t QPoly::count_real_roots(const Rational& a, const Rational& b) const {
    if (c_.size() < 2 || !(a < b)) return 0;
    std::uint64_t n = zpoly::count_real_roots(poly::to_zpoly(c_).second, a, b);
    // Makes the interval open at both ends: x^2 - 1 on (0, 1) is counted as 1 by the kernel and
    // returned as 0.
    if (n > 0 && eval(b).is_zero()) --n;
    return n;
}

// The factors are monic and the constant is not reported, so their product is the monic form: 2x^2
// - 2 gives x - 1 and x + 1 without the 2. Constants and zero give an empty list.
std::vector<std::pair<QPoly, std::uint32_t>> QPoly::factor() const {
    std::vector<std::pair<QPoly, std::uint32_t>> out;
    if (c_.size() <= 1) return out;
    const auto ints = poly::to_zpoly(c_).second;
    for (const auto& f : ::poly::factor(ints).factors)
        out.emplace_back(of_integers(f.factor).monic(), f.multiplicity);
    return out;
}

Expr QPoly::to_expr(const Expr& x) const {
    std::vector<Expr> terms;
    terms.reserve(c_.size());
    for (std::size_t i = 0; i < c_.size(); ++i)
        terms.push_back(expr::mul({expr::qnum(c_[i]), expr::pow(x, expr::int_(static_cast<std::int64_t>(i)))}));
    return expr::add(std::move(terms));
}

namespace qpoly {

Rational pow_q(const Rational& q, std::uint32_t n) {
    if (n == 0) return Rational(1);
    // Powers of coprime integers stay coprime, so numerator and denominator can be raised
    // separately.
    return Rational(q.num().pow(n), q.den().pow(n));
}

}  // namespace qpoly

}  // namespace sym
