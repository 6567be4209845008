// Rational-function integration over the rationals: division, the square-free split,
// quadratic Hermite reduction one factor at a time, and the logarithmic part over the
// irreducible factors of the square-free rest (Rothstein-Trager with the resultant found by
// evaluation and Lagrange interpolation; x^n + c through its roots).
#include <cmath>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/poly.hpp"
#include "sym/ratint.hpp"
#include "sym/simplify.hpp"

namespace sym::ratint {

namespace {

// The primitive integer polynomial of the nonzero coefficient list c, as an expression in x.
Expr prim(const std::vector<Rational>& c, const Expr& x) { return poly::zpoly_expr(poly::to_zpoly(c).second, x); }

Expr q(const Rational& v) { return expr::qnum(v); }

QPoly constant(const Rational& c) { return QPoly({c}); }

QPoly remainder(const QPoly& a, const QPoly& b) { return a.divrem(b).second; }

QPoly quotient(const QPoly& a, const QPoly& b) { return a.divrem(b).first; }

// The square-free decomposition of D by the integer factoriser's (Yun's algorithm on the
// primitive integer image): (factor, multiplicity), multiplicities increasing, every factor
// monic of degree >= 1.
std::vector<std::pair<QPoly, std::uint32_t>> squarefree(const QPoly& D) {
    std::vector<std::pair<QPoly, std::uint32_t>> out;
    if (D.degree() < 1) return out;
    for (const auto& [f, k] : ::poly::squarefree(poly::to_zpoly(D.coeffs()).second))
        out.emplace_back(QPoly::of_integers(f).monic(), k);
    return out;
}

struct Hermite {
    QPoly B, V;
    std::uint32_t j;
};

// The term B / V^j of one Hermite record, with a primitive integer numerator over an
// expanded integer denominator.
Expr hermite_term(const Hermite& h, const Expr& x) {
    if (h.B.is_zero()) return expr::zero();
    const auto [cV, pV] = poly::to_zpoly(h.V.coeffs());
    const Expr pow_j = expr::pow(prim(h.V.coeffs(), x), expr::int_(h.j));
    if (h.V.degree() == 1) return expr::div(h.B.scale(qpoly::pow_q(cV, h.j).recip()).to_expr(x), pow_j);
    const auto [cB, pB] = poly::to_zpoly(h.B.coeffs());
    const Rational nd = cB / qpoly::pow_q(cV, h.j);
    return expr::div(expr::mul2(expr::big(nd.num()), poly::zpoly_expr(pB, x)),
                     expand::expand(expr::mul2(expr::big(nd.den()), pow_j)));
}

// The log and arctangent of A/F for a monic irreducible quadratic F.
Expr quadratic_part(const QPoly& A, const QPoly& F, const Expr& x) {
    const Rational p = F.coeff(1), qq = F.coeff(0);
    const Rational a1 = A.coeff(1), a0 = A.coeff(0);
    std::vector<Expr> terms;
    if (!a1.is_zero()) terms.push_back(expr::mul2(q(a1 / Rational(2)), expr::log(prim(F.coeffs(), x))));
    const Rational b = a0 - a1 * p / Rational(2);
    if (!b.is_zero()) {
        const Rational disc = p * p - Rational(4) * qq;
        const Expr L = expr::add2(expr::mul2(expr::int_(2), x), q(p));
        if (disc.is_negative()) {
            const Expr s = expr::sqrt(q(-disc));
            terms.push_back(expr::mul({q(Rational(2) * b), expr::recip(s), expr::fun1(FunKind::Atan, expr::div(L, s))}));
        } else {
            const Expr s = expr::sqrt(q(disc));
            terms.push_back(
                expr::mul({q(b), expr::recip(s), expr::log(expr::div(expr::sub(L, s), expr::add2(L, s)))}));
        }
    }
    return expr::add(std::move(terms));
}

// Rothstein-Trager for A/F, F monic irreducible of degree >= 3: the roots of
// R(t) = res_x(F, A - t F') must all be rational; each root c gives c log gcd(F, A - c F').
std::optional<Expr> rothstein_trager(const QPoly& A, const QPoly& F, const Expr& x) {
    const std::int64_t n = F.degree();
    if (n > MAX_RT_DEGREE) return std::nullopt;
    const QPoly Fp = F.derivative();
    std::vector<Rational> v;
    for (std::int64_t k = 0; k <= n; ++k) {
        interrupt::poll();
        v.push_back(F.resultant(A.sub(Fp.scale(Rational(k)))));
    }
    QPoly R;
    for (std::int64_t k = 0; k <= n; ++k) {
        if (v[k].is_zero()) continue;
        QPoly basis = constant(Rational(1));
        Rational den(1);
        for (std::int64_t m = 0; m <= n; ++m) {
            if (m == k) continue;
            interrupt::poll();
            basis = basis.mul(QPoly({Rational(-m), Rational(1)}));
            den *= Rational(k - m);
        }
        R = R.add(basis.scale(v[k] / den));
    }
    std::vector<Expr> terms;
    for (const auto& [g, mult] : R.factor()) {
        (void)mult;
        if (g.degree() != 1) return std::nullopt;
        const Rational c = -g.coeff(0) / g.coeff(1);
        const QPoly G = F.gcd(A.sub(Fp.scale(c)));
        if (G.degree() >= 1) terms.push_back(expr::mul2(q(c), expr::log(prim(G.coeffs(), x))));
    }
    return expr::add(std::move(terms));
}

// Whether every coefficient strictly between the constant and the leading one is zero.
bool binomial_shape(const QPoly& D) {
    for (std::int64_t i = 1; i < D.degree(); ++i)
        if (!D.coeff(static_cast<std::size_t>(i)).is_zero()) return false;
    return true;
}

// A numeric value whose imaginary part is negligible.
bool numerically_real(const Expr& e) {
    const auto v = eval::to_c64_env(e, eval::empty_env);
    return v && std::isfinite(v->re) && std::isfinite(v->im) && std::fabs(v->im) <= 1e-12;
}

// The integral of a/d for d = x^n + c0 monic with 1 <= n <= 12 and deg a < n.
std::optional<Expr> binomial(const QPoly& A, const QPoly& D, const Expr& x) {
    const std::int64_t n = D.degree();
    if (n < 1 || n > MAX_BINOMIAL || !binomial_shape(D)) return std::nullopt;
    const Rational c0 = D.coeff(0);
    if (c0.is_zero()) return std::nullopt;
    const Expr r = expr::pow(q(c0.abs()), expr::rat(1, n));
    const Expr c0e = q(c0);
    const Expr ne = expr::int_(n);
    const Expr I = expr::i();
    auto residue = [&](const Expr& c, const Expr& s) {
        const Expr alpha = expr::mul2(r, expr::add2(c, expr::mul2(I, s)));
        std::vector<Expr> terms{expr::zero()};
        for (std::size_t k = 0; k < A.len(); ++k)
            terms.push_back(expr::mul2(q(A.coeff(k)), expr::pow(alpha, expr::int_(static_cast<std::int64_t>(k)))));
        const Expr Aa = expr::add(std::move(terms));
        return expand::expand(expr::neg(expr::div(expr::mul2(Aa, alpha), expr::mul2(ne, c0e))));
    };
    std::vector<Expr> terms;
    const std::int64_t first = c0.is_positive() ? 1 : 0;
    for (std::int64_t m = first; m <= n; m += 2) {
        interrupt::poll();
        const Expr theta = expr::mul2(expr::rat(m, n), expr::constant(Const::Pi));
        const Expr c = expr::cos(theta), s = expr::sin(theta);
        if (m == 0 || m == n) {
            const Expr rho = simplify::simplify_full(residue(c, s));
            if (!numerically_real(rho)) return std::nullopt;
            const Expr root = m == 0 ? r : expr::neg(r);
            terms.push_back(expr::mul2(rho, expr::log(expr::sub(x, root))));
        } else {
            const Expr rho = residue(c, s), rhobar = residue(c, expr::neg(s));
            const Expr u = simplify::simplify_full(expr::div(expr::add2(rho, rhobar), expr::int_(2)));
            const Expr v = simplify::simplify_full(expr::div(expr::sub(rho, rhobar), expr::mul2(expr::int_(2), I)));
            const Expr rc = expr::mul2(r, c);
            const Expr quad = expr::add({expr::pow(x, expr::int_(2)), expr::mul({expr::int_(-2), rc, x}),
                                         expr::pow(r, expr::int_(2))});
            terms.push_back(expr::mul2(u, expr::log(quad)));
            const Expr arg = expr::div(expr::sub(expr::mul2(expr::int_(2), x), expr::mul2(expr::int_(2), rc)),
                                       expr::mul({expr::int_(2), r, s}));
            terms.push_back(expr::mul({expr::int_(-2), v, expr::fun1(FunKind::Atan, arg)}));
        }
    }
    return expr::add(std::move(terms));
}

// The logarithmic part of the integral of a/d, d monic and square-free, deg a < deg d.
std::optional<Expr> log_part(const QPoly& A, const QPoly& D, const Expr& x) {
    const auto fs = D.factor();
    bool big = false;
    for (const auto& f : fs) big = big || f.first.degree() >= 3;
    if (big && binomial_shape(D))
        if (auto b = binomial(A, D, x)) return b;
    std::vector<Expr> terms;
    for (const auto& [F, mult] : fs) {
        (void)mult;
        interrupt::poll();
        const QPoly U = quotient(D, F);
        const auto [g, s, t] = U.xgcd(F);
        const QPoly AF = remainder(A.mul(s), F);
        if (AF.is_zero()) continue;
        if (F.degree() == 1) {
            terms.push_back(expr::mul2(q(AF.coeff(0)), expr::log(prim(F.coeffs(), x))));
        } else if (F.degree() == 2) {
            terms.push_back(quadratic_part(AF, F, x));
        } else {
            auto rt = rothstein_trager(AF, F, x);
            if (!rt) rt = binomial(AF, F, x);
            if (!rt) return std::nullopt;
            terms.push_back(std::move(*rt));
        }
    }
    return expr::add(std::move(terms));
}

}  // namespace

std::optional<Expr> integrate_rational(const QPoly& N, const QPoly& D, const Expr& x) {
    if (D.is_zero()) return std::nullopt;
    const Rational lc = D.lc();
    QPoly Dc = D.monic();
    const QPoly N1 = N.scale(lc.recip());
    const auto [Q, R] = N1.divrem(Dc);
    std::vector<Expr> terms;
    {
        std::vector<Expr> poly_part;
        for (std::size_t i = 0; i < Q.len(); ++i) {
            const auto k = static_cast<std::int64_t>(i + 1);
            poly_part.push_back(expr::mul2(q(Q.coeff(i) / Rational(k)), expr::pow(x, expr::int_(k))));
        }
        terms.push_back(expr::add(std::move(poly_part)));
    }
    if (R.is_zero()) return expr::add(std::move(terms));

    QPoly r = R;
    std::vector<Hermite> records;
    for (const auto& [V, i] : squarefree(Dc)) {
        if (i < 2) continue;
        QPoly Vi = constant(Rational(1));
        for (std::uint32_t k = 0; k < i; ++k) Vi = Vi.mul(V);
        const QPoly U = quotient(Dc, Vi);
        const QPoly Vp = V.derivative();
        const QPoly P = U.mul(Vp);
        const auto [g, s, t] = P.xgcd(V);
        for (std::uint32_t j = i - 1; j >= 1; --j) {
            const QPoly c = r.scale(Rational(-1) / Rational(static_cast<std::int64_t>(j)));
            interrupt::poll();
            const auto [qq, e] = c.divrem(g);
            qn::check(e.is_zero(), "Hermite: u v' and v are coprime");
            const QPoly B = remainder(s.mul(qq), V);
            const QPoly C = quotient(c.sub(B.mul(P)), V);
            records.push_back(Hermite{B, V, j});
            interrupt::poll();
            r = C.scale(Rational(-static_cast<std::int64_t>(j))).sub(U.mul(B.derivative()));
        }
        Dc = U.mul(V);
    }
    for (const Hermite& h : records) terms.push_back(hermite_term(h, x));
    if (!r.is_zero()) {
        auto L = log_part(r, Dc, x);
        if (!L) return std::nullopt;
        terms.push_back(std::move(*L));
    }
    return expr::add(std::move(terms));
}

}  // namespace sym::ratint
