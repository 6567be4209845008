// The canonical power, exact numeric powers with perfect powers pulled out of radicals,
// and the principal double power.
#include <cmath>

#include "sym/err.hpp"
#include "sym/expr.hpp"
#include "sym/func.hpp"

namespace sym::expr {

namespace {

// Folds a power of two expressions into canonical form and leaves an unevaluated power node where
// no rule applies. pow is the entry: it settles exponents 0 and 1, then constant, numeric and
// structural bases, calling itself when a rewrite exposes another power. Two numbers go on to
// num_pow, which uses float_pow if either is a double, an integer power if pow_fits allows the
// size, and otherwise power_parts to move perfect powers out of a radical. Raw constructors end
// the recursion, since they skip these rules.
bool exact_int(const Num& n) { return n.is_integer(); }

// Whether b^n for exact b would stay within MAX_EVAL_BITS. The units 1, -1, i and -i never
// grow.
bool pow_fits(const Num& b, std::int64_t n) {
    if (n == 0) return true;
    const Rational& re = b.re();
    const Rational& im = b.im();
    // Zero passes here too, so it is let through for whatever n.
    const bool unit = re.den().is_one() && im.den().is_one() &&
                      ((re.is_zero() && (im.is_one() || im.is_minus_one())) ||
                       (im.is_zero() && (re.is_one() || re.is_minus_one() || re.is_zero())));
    if (unit) return true;
    // The estimate is bits times |n|. Widening to 128 bits before negating keeps the most negative
    // int64 from overflowing, and the product cannot wrap either.
    const unsigned __int128 est = static_cast<unsigned __int128>(b.bits()) *
                                  static_cast<unsigned __int128>(n < 0 ? -static_cast<__int128>(n) : n);
    return est <= MAX_EVAL_BITS;
}

Expr raw_num_pow(const Num& b, const Num& x) { return raw_pow(raw_num(b), raw_num(x)); }

}  // namespace

// Outside the real case the base is taken as e^(L + it), so the result has modulus e^(Lp - st) and
// angle tp + Ls. For (-8)^(1/3), L = ln 8 and t = pi give modulus 2 and angle pi/3, about 1 +
// 1.732i, the principal root and not -2.
Num float_pow(const Num& base, const Num& exponent) {
    const auto [x1, y1] = base.to_c64();
    const auto [p, s] = exponent.to_c64();
    if (y1 == 0.0) {
        // std::pow is used only where the answer is real: a nonnegative base or a whole exponent.
        // A negative base with a fractional exponent would give NaN here.
        if (s == 0.0 && (x1 >= 0.0 || p - std::trunc(p) == 0.0)) return Num::dbl(std::pow(x1, p), 0.0);
        // Must come before the logarithm, which is minus infinity at zero. Only an exponent with
        // an imaginary part gets this far with a zero base.
        if (x1 == 0.0) return Num::dbl(0.0, 0.0);
    }
    const double L = std::log(std::sqrt(y1 * y1 + x1 * x1));
    const double t = std::atan2(y1, x1);
    const double c = std::exp(L * p - s * t);
    const double phi = t * p + L * s;
    return Num::dbl(c * std::cos(phi), c * std::sin(phi));
}

// Writes n^(a/q) as an integer times radicals with exponents below 1. For 72^(1/2) the factors are
// 2^3 and 3^2: 2 gives one whole 2 and leaves 2^(1/2), 3 gives one whole 3, so the result is 6 and
// the group (2, 1/2).
std::pair<BigInt, std::vector<std::pair<BigInt, Rational>>> power_parts(const BigInt& n, std::uint32_t a,
                                                                         std::uint32_t q) {
    std::vector<std::pair<BigInt, Rational>> groups;
    if (n.is_one()) return {BigInt(1), groups};
    std::vector<std::pair<BigInt, std::uint64_t>> factors;
    BigInt m = n;
    // Composite odd divisors are tried too but never divide, because their primes have already
    // been removed.
    for (std::uint64_t d = 2; d < 10000; d = (d == 2 ? 3 : d + 2)) {
        // With no divisor below d left, an m under d^2 is 1 or a prime.
        if (m < BigInt(d * d)) break;
        std::uint64_t e = 0;
        while (m.abs_mod_u64(d) == 0) {
            mpz_divexact_ui(m.raw(), m.raw(), d);
            ++e;
        }
        if (e > 0) factors.emplace_back(BigInt(d), e);
    }
    // The rest has no small factor, so it is only tested for being a perfect power. Going down
    // from 8 finds r^8 as such and not as the square of r^4; if no root is exact, the rest counts
    // as a single factor.
    if (m >= BigInt(2)) {
        bool found = false;
        for (std::uint32_t k = 8; k >= 2 && !found; --k) {
            BigInt r = m.nth_root(k);
            if (r.pow(k) == m) {
                factors.emplace_back(std::move(r), k);
                found = true;
            }
        }
        if (!found) factors.emplace_back(m, 1);
    }
    BigInt outside(1);
    for (auto& [p, e] : factors) {
        const std::uint64_t t = e * a;
        const std::uint64_t w = t / q, s = t % q;
        for (std::uint64_t i = 0; i < w; ++i) outside = outside * p;
        if (s != 0) {
            Rational g = Rational::ratio(static_cast<std::int64_t>(s), static_cast<std::int64_t>(q));
            bool merged = false;
            // Primes with equal leftover exponents share one radical, so 6^(1/2) comes back as one
            // group and not as 2^(1/2) times 3^(1/2).
            for (auto& grp : groups) {
                if (grp.second == g) {
                    grp.first = grp.first * p;
                    merged = true;
                    break;
                }
            }
            if (!merged) groups.emplace_back(p, std::move(g));
        }
    }
    return {std::move(outside), std::move(groups)};
}

Expr num_pow(const Num& b, const Num& x) {
    if (b.is_double() || x.is_double()) return raw_num(float_pow(b, x));
    if (auto n = x.as_i64()) {
        // An oversized integer power is kept as a node instead of being computed.
        if (!pow_fits(b, *n)) return raw_num_pow(b, x);
        return raw_num(b.pow_int(*n));
    }
    if (!x.im().is_zero() || !b.im().is_zero()) return raw_num_pow(b, x);
    const Rational& br = b.re();
    const Rational& xr = x.re();
    if (br.is_one()) return one();
    auto q64 = xr.den().to_u64();
    // power_parts takes a 32-bit q, so larger denominators stay unevaluated.
    if (!q64 || *q64 >= (std::uint64_t{1} << 32)) return raw_num_pow(b, x);
    const std::uint32_t q = static_cast<std::uint32_t>(*q64);
    // On the principal branch (-b)^x = (-1)^x b^x for b > 0. With denominator 2 the first factor
    // is i^k, k being the numerator mod 4: (-4)^(3/2) has k = 3 and P = 8, giving -8i. The floored
    // mod keeps k in 0..3 for negative numerators.
    if (br.is_negative()) {
        Expr P = num_pow(Num(-br), x);
        if (q == 2) {
            const std::int64_t k = static_cast<std::int64_t>(*xr.num().mod_floor(BigInt(4)).to_i64());
            return mul2(raw_num(Num(Rational(0), Rational(1)).pow_int(k)), P);
        }
        return mul2(raw_pow(int_(-1), raw_num(x)), P);
    }
    // Flooring leaves a fraction a/q in [0, 1) even for negative x, so a fits 32 bits because q
    // does. 8^(-1/2) becomes 8^(-1) times 8^(1/2), that is 1/8 * 2 * 2^(1/2).
    const BigInt n = xr.floor();
    const Rational f = xr - Rational(n);
    const auto a = f.num().to_u64();
    auto n64 = n.to_i64();
    if (!n64) return raw_num_pow(b, x);
    if (!pow_fits(b, *n64)) return raw_num_pow(b, x);
    Num W = b.pow_int(*n64);
    auto [Ou, Gu] = power_parts(br.num(), static_cast<std::uint32_t>(*a), q);
    auto [Ov, Gv] = power_parts(br.den(), static_cast<std::uint32_t>(*a), q);
    Rational O(std::move(Ou), std::move(Ov));
    // Nothing was extracted, so the power stays whole: (1/2)^(1/2) is not split into 2^(-1/2).
    if (W.is_one() && O.is_one()) return raw_num_pow(b, x);
    std::vector<Expr> list;
    list.push_back(raw_num(std::move(W)));
    list.push_back(qnum(std::move(O)));
    for (auto& [r, e] : Gu) list.push_back(raw_pow(big(r), qnum(e)));
    for (auto& [r, e] : Gv) list.push_back(raw_pow(big(r), qnum(-e)));
    return mul(std::move(list));
}

Expr pow(const Expr& b, const Expr& x) {
    // 1. exact 0 exponent; 2. exact 1 exponent.
    if (x->is_num() && x->num().is_exact() && x->num().is_zero()) return one();
    if (x->is_num() && x->num().is_one()) return b;
    // 3. constant bases.
    if (b->is_const()) {
        if (x->is_num()) {
            const Num& v = x->num();
            if (b->cst() == Const::E && v.is_double()) {
                const double re = v.x(), im = v.y();
                // A separate real case, since an overflowing exp times sin(0) would be infinity
                // times zero, a NaN.
                if (im == 0.0) return raw_num(Num::dbl(std::exp(re), 0.0));
                const double m = std::exp(re);
                return raw_num(Num::dbl(m * std::cos(im), m * std::sin(im)));
            }
            if (b->cst() == Const::PosInf) {
                if (v.is_positive()) return b;
                if (v.is_negative()) return zero();
            }
            // any other constant falls through to rule 6
        } else if (b->cst() == Const::E && x->is_mul()) {
            const auto& f = x->args();
            // Looks for e^(c log y) = y^c. Exactly one logarithm must be present, or the choice of
            // y would be ambiguous.
            std::size_t count = 0, at = 0;
            for (std::size_t i = 0; i < f.size(); ++i)
                if (f[i]->is_fun(FunKind::Log) && f[i]->args().size() == 1) {
                    ++count;
                    at = i;
                }
            if (count == 1) {
                std::vector<Expr> others;
                for (std::size_t i = 0; i < f.size(); ++i)
                    if (i != at) others.push_back(f[i]);
                Expr c = mul(std::move(others));
                const Expr& y = f[at]->args()[0];
                const bool c_real = c->is_num() && c->num().is_exact() && c->num().im().is_zero();
                const bool y_pos = y->is_num() && y->num().is_exact() && y->num().is_positive();
                // Folds only for an exact real c or an exact positive y: e^(2 log x) becomes x^2
                // and e^(a log 3) becomes 3^a, but e^(a log x) stays.
                if (c_real || y_pos) return pow(y, c);
            }
            return raw_pow(b, x);
        } else if (b->cst() == Const::E && x->is_fun(FunKind::Log) && x->args().size() == 1) {
            return x->args()[0];
        } else {
            return raw_pow(b, x);
        }
    } else if (b->is_num()) {
        // 4. numeric bases.
        const Num& v = b->num();
        if (v.is_one()) return one();
        if (!x->is_num()) return raw_pow(b, x);
        const Num& e = x->num();
        if (v.is_zero()) {
            const bool negative = e.is_exact() ? (e.im().is_zero() && e.re().is_negative()) : (e.y() == 0.0 && e.x() < 0.0);
            const bool positive = e.is_exact() ? (e.im().is_zero() && e.re().is_positive()) : (e.y() == 0.0 && e.x() > 0.0);
            if (negative) {
                // In soft mode a zero base under a negative exponent yields complex infinity
                // instead of raising the error.
                if (err::soft() > 0) return raw_const(Const::ComplexInf);
                err::zero_division();
            }
            if (positive) return zero();
        }
        return num_pow(v, e);
    } else if (!x->is_num()) {
        // 5. symbolic exponent.
        return raw_pow(b, x);
    }
    // 6. numeric exponent over a non-numeric base.
    const Num& e = x->num();
    // (b^a)^n = b^(an) is valid for integer n only; with n = 1/2 it would turn (x^2)^(1/2) into x,
    // wrong for negative x.
    if (b->is_pow() && exact_int(e)) return pow(b->base(), mul2(b->exponent(), x));
    if (b->is_mul()) {
        if (exact_int(e)) {
            std::vector<Expr> fs;
            fs.reserve(b->args().size());
            for (const Expr& f : b->args()) fs.push_back(pow(f, x));
            return mul(std::move(fs));
        }
        const auto& f = b->args();
        // For other exponents only an exact positive number may leave the product, as (ab)^c = a^c
        // b^c needs such an a. It is looked for in first place: (4x)^(1/2) becomes 2 x^(1/2).
        if (e.is_exact() && e.im().is_zero() && f[0]->is_num() && f[0]->num().is_exact() && f[0]->num().is_positive()) {
            Expr r = f.size() == 2 ? f[1] : raw_mul(std::vector<Expr>(f.begin() + 1, f.end()));
            return mul2(pow(f[0], x), raw_pow(r, x));
        }
    }
    return raw_pow(b, x);
}

Expr sqrt(const Expr& a) { return pow(a, half()); }
Expr exp(const Expr& a) { return pow(raw_const(Const::E), a); }

}  // namespace sym::expr
