// Definite integration from an antiderivative: the continuous path (endpoint limits after
// a derivative check), and the path with singular parts (pole test, reality, break points,
// endpoint limits per piece, numerical cross-check).
#include "sym/definite.hpp"

#include <algorithm>
#include <cmath>

#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/integrate.hpp"
#include "sym/interval.hpp"
#include "sym/limit.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"

namespace sym::definite {

namespace {

using DR = DefiniteResult;
// Only a Value carries an expression that may be used; the other two outcomes hold an empty Expr,
// so callers must look at kind first.
DR undecided() { return DR{DR::Kind::Undecided, Expr()}; }
DR divergent() { return DR{DR::Kind::Divergent, Expr()}; }
DR value(Expr v) { return DR{DR::Kind::Value, std::move(v)}; }

bool depends(const Expr& e, std::string_view x) { return diff::depends(e, x); }

bool nonneg_integer(const Expr& e) {
    return e->is_num() && e->num().is_integer() && !e->num().re().is_negative();
}

// One-sided limit, retried once through sines and cosines.
std::optional<Expr> side_limit(const Expr& F, std::string_view x, const Expr& p, std::uint8_t dir) {
    auto r = limit::try_limit(F, x, p, dir);
    if (r.ok()) return r.value();
    auto r2 = limit::try_limit(simplify::trig_to_sincos(F), x, p, dir);
    if (r2.ok()) return r2.value();
    return std::nullopt;
}

bool infinite_const(const Expr& e) {
    return e->is_const(Const::PosInf) || e->is_const(Const::NegInf) || e->is_const(Const::ComplexInf);
}

// A float yields nothing here even though it has a numeric value, so cmp_exact receives exact
// rationals only where the expression really is one.
std::optional<Rational> exact_real(const Expr& e) {
    if (e->is_num() && e->num().is_exact() && e->num().im().is_zero()) return e->num().re();
    return std::nullopt;
}

// |Im z| small against |Re z|, or no numeric value at all (then nothing is refused here).
bool imag_negligible(const C64& z) { return !(std::fabs(z.im) > (std::fabs(z.re) + 1.0) * 1e-9); }

bool finite(const C64& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// An endpoint written as a float beyond the double range (1e400) is the infinity it
// overflowed to; a negated one may carry a NaN imaginary part from the complex product.
// Other endpoints are returned unchanged; a NaN endpoint has no place on the real line.
std::optional<Expr> endpoint(const Expr& e) {
    if (!e->is_num() || e->num().is_exact()) return e;
    const double re = e->num().x(), im = e->num().y();
    if (std::isinf(re) && (im == 0.0 || std::isnan(im))) return expr::constant(re > 0 ? Const::PosInf : Const::NegInf);
    if (std::isnan(re) || std::isnan(im)) return std::nullopt;
    return e;
}

}  // namespace

// A cautious test on the structure alone: true means that a singular point could not be ruled out,
// not that one exists. Kinds and functions not listed count as singular, so a new one takes the
// slower path until it is added.
bool has_singular_parts(const Expr& e, std::string_view x) {
    if (!depends(e, x)) return false;
    if (complex_argument(e, x)) return true;
    switch (e->kind()) {
        case Kind::Sym: return false;
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& t : e->args())
                if (has_singular_parts(t, x)) return true;
            return false;
        case Kind::Pow: {
            const Expr &B = e->base(), &E = e->exponent();
            if (depends(B, x)) {
                // Whole powers from 0 up add no poles or branch points: x^2 passes, while x^-1,
                // x^(1/2) and x^x do not.
                if (!nonneg_integer(E)) return true;
            } else if (!B->is_const(Const::E)) {
                // A constant base under a varying exponent must be proved positive by its
                // interval. 2^x passes; (-2)^x, or a base without an interval, counts as singular.
                // The base e needs no proof.
                auto iv = interval::ival(B, interval::NO_VAR, Iv{0.0, 0.0});
                if (!(iv && iv->lo > 0)) return true;
            }
            return has_singular_parts(B, x) || has_singular_parts(E, x);
        }
        case Kind::Fun:
            switch (e->fun().kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Atan: case FunKind::Sinh: case FunKind::Cosh:
                case FunKind::Tanh: case FunKind::Asinh: case FunKind::Abs: case FunKind::Erf:
                    for (const Expr& a : e->args())
                        if (has_singular_parts(a, x)) return true;
                    return false;
                default: return true;
            }
        default: return true;
    }
}

// Computes F just left of b minus F just right of a. Both limits come from inside the piece, so a
// or b may itself be a point where F jumps or blows up.
DefiniteResult endpoints(const Expr& F, std::string_view x, const Expr& a, const Expr& b) {
    auto U = side_limit(F, x, b, limit::LEFT);
    if (!U) return undecided();
    auto L = side_limit(F, x, a, limit::RIGHT);
    if (!L) return undecided();
    // Must come before the subtraction, so that a difference of two infinities is never formed.
    // For F = -1/x from 0 to 1, the limit at 0 from the right is infinite and the piece counts as
    // divergent.
    if (infinite_const(*U) || infinite_const(*L)) return divergent();
    if (integrate::has_bad(*U) || integrate::has_bad(*L)) return undecided();
    return value(expr::sub(*U, *L));
}

// Puts the bounds in order first, then takes the continuous path or the one with singular parts. A
// value is returned only after the checks of its path; a check that cannot be settled gives
// Undecided rather than a guess.
DefiniteResult definite(const Expr& f, const Expr& F, std::string_view x, const Expr& a0, const Expr& b0) {
    const auto ao = endpoint(a0), bo = endpoint(b0);
    if (!ao || !bo) return undecided();
    const Expr &a = *ao, &b = *bo;
    // Both expressions must be free of singular parts, since F can jump at a point where f is
    // smooth.
    const bool c = !has_singular_parts(f, x) && !has_singular_parts(F, x);
    auto A = bound(a), B = bound(b);
    // Without a numeric place for a bound there are no test points and no order to compare, so
    // only the continuous path can still answer.
    if (!A || !B) return c ? endpoints(F, x, a, b) : undecided();
    Cmp order;
    // Infinite bounds are ordered by their midpoints alone. Two equal infinities count as equal
    // only if the expressions are the same, and a NaN fails all three comparisons and ends as
    // Unknown.
    if (std::isinf(A->mid) || std::isinf(B->mid)) {
        if (A->mid < B->mid) order = Cmp::Less;
        else if (A->mid > B->mid) order = Cmp::Greater;
        else if (A->mid == B->mid) order = a == b ? Cmp::Equal : Cmp::Unknown;
        else order = Cmp::Unknown;
    } else {
        order = cmp_exact(a, A->exact, b, B->exact, A->lo, A->hi, B->lo, B->hi);
    }
    switch (order) {
        case Cmp::Unknown: return undecided();
        case Cmp::Equal: return value(expr::num(Num()));
        // Swaps the bounds and negates the result: from 3 to 1 is minus the integral from 1 to 3.
        // Divergent and Undecided pass through unchanged.
        case Cmp::Greater: {
            DR r = definite(f, F, x, b, a);
            if (r.kind == DR::Kind::Value) r.value = expr::neg(r.value);
            return r;
        }
        case Cmp::Less: break;
    }
    if (c) {
        if (!derivative_holds_on(f, F, x, {}, A->mid, B->mid)) return undecided();
        DR r = endpoints(F, x, a, b);
        if (r.kind != DR::Kind::Value) return r;
        // An integrand containing i may rightly have a complex value, so the check for a
        // negligible imaginary part must not see it.
        if (contains_i(f)) return r;
        // A value that overflows the doubles (x over [0, 1e200]) or holds a NaN is no answer.
        auto z = eval::to_c64_env(r.value, eval::empty_env);
        // A value that cannot be evaluated numerically is kept here; the path with singular parts
        // is stricter and refuses it.
        if (z && (!finite(*z) || !imag_negligible(*z))) return undecided();
        return r;
    }
    // Two bounds can differ exactly and still share one double as midpoint, and the numeric steps
    // below need a real gap between them.
    if (!(B->mid > A->mid)) return undecided();
    Bounds bounds{a, b, A->mid, B->mid, A->lo, A->hi, B->lo, B->hi, A->exact, B->exact};
    {
        // For a quotient of polynomials the poles can be found before any limit is taken. This
        // applies only when numerator and denominator both have rational coefficients in x.
        auto [N, D0] = simplify::together(f);
        auto nc = poly::rational_coeffs(N, x);
        auto dc = nc ? poly::rational_coeffs(D0, x) : std::nullopt;
        if (nc && dc) {
            const QPoly Dq(std::move(*dc));
            if (Dq.degree() >= 1) {
                // Common factors are divided out so that only true poles remain. For (x-1)/(x^2-1)
                // the gcd is x-1, which leaves x+1: the root 1 is removable and only -1 is a pole.
                const QPoly D = Dq.div_exact(Dq.gcd(QPoly(std::move(*nc))));
                BreakPoints bp;
                poly_roots(D, bounds, bp);
                if (!bp.points.empty()) return divergent();
                // When the roots could not all be settled, knowing that one lies inside is already
                // enough for divergence.
                if (bp.undecided && real_root_inside(D, bounds)) return divergent();
            }
        }
    }
    const std::string xs(x);
    const domain::SignTest real_on = [&xs, &bounds](const Expr& t) { return positive_on(t, xs, bounds); };
    if (!domain::real_with(f, x, real_on) || !real_args(F, x, bounds)) return undecided();
    BreakPoints bp;
    scan(f, x, bounds, bp);
    // The breaks of F matter as much as those of f. atan(1/x) jumps at 0 although its derivative
    // stays bounded there, and subtracting its end values across the jump would give a wrong
    // result.
    scan(F, x, bounds, bp);
    if (bp.undecided) return undecided();
    std::stable_sort(bp.points.begin(), bp.points.end(), [](const Pt& p, const Pt& q) { return p.mid < q.mid; });
    std::vector<Pt> kept;
    for (const Pt& p : bp.points) {
        if (kept.empty()) {
            kept.push_back(p);
            continue;
        }
        const Pt& last = kept.back();
        // Sorting used rounded midpoints, so neighbours are compared exactly here. Equal points,
        // such as one found in both f and F, are merged; an order that contradicts the sort or
        // stays unknown ends the attempt.
        switch (cmp_exact(last.at, exact_real(last.at), p.at, exact_real(p.at), last.lo, last.hi, p.lo, p.hi)) {
            case Cmp::Equal: break;
            case Cmp::Less: kept.push_back(p); break;
            default: return undecided();
        }
    }
    // P holds the points as doubles for the numeric checks, while cuts keeps the exact expressions
    // for the limits. One kept point p gives the pieces a to p and p to b.
    std::vector<double> P;
    for (const Pt& p : kept) P.push_back(p.mid);
    if (!derivative_holds_on(f, F, x, P, A->mid, B->mid)) return undecided();
    std::vector<Expr> cuts{a};
    for (const Pt& p : kept) cuts.push_back(p.at);
    cuts.push_back(b);
    std::vector<Expr> vals;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        DR r = endpoints(F, x, cuts[i], cuts[i + 1]);
        // One piece without a value settles the whole integral, since divergence in one piece is
        // not cancelled by another.
        if (r.kind != DR::Kind::Value) return r;
        vals.push_back(r.value);
    }
    const Expr S = expr::add(std::move(vals));
    const Expr Rn = simplify::simplify_rational(S);
    // The simplified form is used only if it is no larger than the plain sum.
    const Expr V = simplify::size(Rn) > simplify::size(S) ? S : Rn;
    auto z = eval::to_c64_env(V, eval::empty_env);
    if (!z || !finite(*z)) return undecided();
    if (!contains_i(f) && !imag_negligible(*z)) return undecided();
    auto q = numeric(f, x, P, A->mid, B->mid);
    // The quadrature has a say only if its own error estimate is small against its value.
    if (q && q->error < 1e-6 * (std::fabs(q->value) + 1.0)) {
        // With a quadrature value of 1 and an error of 1e-9, the allowed gap is 1e-7 + 2e-7 =
        // 3e-7.
        if (std::fabs(z->re - q->value) <= 100.0 * q->error + 1e-7 * (std::fabs(q->value) + 1.0)) return value(V);
        return undecided();
    }
    // Without a usable quadrature, a result that needed no break points is still accepted; one
    // pieced together across breaks is not.
    if (P.empty()) return value(V);
    return undecided();
}

}  // namespace sym::definite

namespace sym::integrate {

// Divergence is reported as an error, whereas a missing antiderivative and an undecided case both
// return nothing, so a caller cannot tell those two apart.
std::optional<Expr> definite(const Expr& f, std::string_view x, const Expr& a, const Expr& b) {
    const auto F = integrate(f, x);
    if (!F) return std::nullopt;
    const definite::DefiniteResult r = definite::definite(f, *F, x, a, b);
    switch (r.kind) {
        case definite::DefiniteResult::Kind::Value: return r.value;
        case definite::DefiniteResult::Kind::Divergent: err::value_error("Integral is divergent.");
        case definite::DefiniteResult::Kind::Undecided: break;
    }
    return std::nullopt;
}

}  // namespace sym::integrate
