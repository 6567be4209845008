// Real zeros and break points on an interval: endpoint bounds and exact comparison,
// polynomial roots by Sturm counts, sine and cosine equations with a linear argument, and
// proofs of absence by interval bisection. What cannot be settled raises the collector's
// undecided flag.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/interrupt.hpp"
#include "sym/definite.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/func.hpp"
#include "sym/interval.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"

namespace sym::definite {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Polynomials of higher degree are not factored here; their zeros go to the bisection.
constexpr std::int64_t MAX_ROOT_DEGREE = 400;
// Nesting of the zero search through rewritten equations.
constexpr int MAX_ZERO_DEPTH = 64;

std::optional<Iv> enclose(const Expr& e) { return interval::ival(e, interval::NO_VAR, Iv{0.0, 0.0}); }

// The tight enclosure of a constant and its midpoint.
std::optional<std::pair<Iv, double>> tight(const Expr& e) {
    auto iv = enclose(e);
    if (!iv || !std::isfinite(iv->lo) || !std::isfinite(iv->hi)) return std::nullopt;
    const double mid = iv->lo + 0.5 * (iv->hi - iv->lo);
    // The width may reach 1e-9 times |mid| + 1, so a constant near 3 must be known to about 4e-9.
    // Writing the test as a negated <= also turns away a NaN.
    if (!(iv->hi - iv->lo <= (std::fabs(mid) + 1.0) * 1e-9)) return std::nullopt;
    return std::pair{*iv, mid};
}

std::optional<Rational> exact_real(const Expr& e) {
    if (e->is_num() && e->num().is_exact() && e->num().im().is_zero()) return e->num().re();
    return std::nullopt;
}

bool nonneg_integer(const Expr& e) {
    return e->is_num() && e->num().is_integer() && !e->num().re().is_negative();
}

bool depends(const Expr& e, std::string_view x) { return diff::depends(e, x); }

// The degree of e as a polynomial in x, read without building the coefficient list.
std::optional<std::int64_t> degree_if_polynomial(const Expr& e, std::string_view x) {
    try {
        return poly::degree(e, x);
    } catch (const SymError&) {
        return std::nullopt;
    }
}

// The inner and outer rational ends of the interval for root counting.
struct Ends {
    // With finite ends, out_lo <= in_lo and in_hi <= out_hi. The true end lies between the outer
    // and the inner value, so poly_roots can compare two counts to notice a root in that uncertain
    // strip; an exact end makes both values equal.
    Rational in_lo, out_lo, in_hi, out_hi;
};

// An infinite end is replaced by a rational beyond every root (|r| < R) and beyond the
// finite end, so that a half-line starting past all roots is an interval without roots
// rather than an empty one.
Ends ends(const QPoly& p, const Bounds& b) {
    const Rational R = p.root_bound();
    Ends e;
    if (b.a_exact) e.in_lo = e.out_lo = *b.a_exact;
    else if (!std::isinf(b.lo)) {
        e.in_lo = q_from_f64(b.a_hi);
        e.out_lo = q_from_f64(b.a_lo);
    }
    if (b.b_exact) e.in_hi = e.out_hi = *b.b_exact;
    else if (!std::isinf(b.hi)) {
        e.in_hi = q_from_f64(b.b_lo);
        e.out_hi = q_from_f64(b.b_hi);
    }
    // The infinite ends come last because they read the finite end set above. With R = 5 and the
    // interval (-inf, -10], in_lo becomes min(-5, -11) = -11, which is below in_hi = -10; plain -R
    // would give an empty interval.
    if (std::isinf(b.lo)) {
        e.in_lo = -R;
        if (!std::isinf(b.hi)) e.in_lo = std::min(e.in_lo, e.out_hi - Rational(1));
        e.out_lo = e.in_lo;
    }
    if (std::isinf(b.hi)) {
        e.in_hi = R;
        if (!std::isinf(b.lo)) e.in_hi = std::max(e.in_hi, e.out_lo + Rational(1));
        e.out_hi = e.in_hi;
    }
    return e;
}

// Adds no points: it either proves that e has no zero on the slightly widened interval or raises
// undecided. A true zero therefore ends in undecided, as no enclosure around it can exclude zero.
void bisect(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out) {
    const double lo = std::nextafter(bounds.lo, -INF), hi = std::nextafter(bounds.hi, INF);
    if (std::isinf(lo) || std::isinf(hi)) {
        auto iv = interval::ival(e, x, Iv{lo, hi});
        if (!(iv && (iv->lo > 0 || iv->hi < 0))) out.undecided = true;
        return;
    }
    std::vector<std::pair<double, double>> stack{{lo, hi}};
    // Each pass spends one enclosure on the top piece of the stack: a piece whose enclosure
    // excludes zero is dropped, otherwise it is halved and the right half is taken next. An empty
    // stack means that every piece was cleared.
    for (int budget = 20000;; --budget) {
        if (stack.empty()) return;
        if (budget == 0) {
            out.undecided = true;
            return;
        }
        interrupt::poll_every(static_cast<std::uint64_t>(budget), 255);
        const auto [s, t] = stack.back();
        auto iv = interval::ival(e, x, Iv{s, t});
        if (iv && (iv->lo > 0 || iv->hi < 0)) {
            stack.pop_back();
            continue;
        }
        // Stops a piece that keeps zero in its enclosure. Near 0 a piece that began with length 1
        // gets here after 34 halvings, since 2^-34 is about 5.8e-11.
        if (t - s < (std::fabs(s) + 1.0) * 1e-10) {
            out.undecided = true;
            return;
        }
        const double m = s + 0.5 * (t - s);
        stack.back() = {s, m};
        stack.emplace_back(m, t);
    }
}

void zeros_at(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out, int depth);

// Last resort of zeros_at: puts e over a common denominator and searches the numerator instead.
// This is done only if the denominator contains x and the numerator differs from e; otherwise the
// rewrite gains nothing and could repeat itself, so e goes to bisect.
void fallback(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out, int depth) {
    auto [N, D] = simplify::together(simplify::trig_to_sincos(e));
    if (depends(D, x) && !(N == e)) {
        zeros_at(N, x, bounds, out, depth + 1);
        return;
    }
    bisect(e, x, bounds, out);
}

// Tries polynomial roots first, then a rule for the outermost operation, and fallback for whatever
// leaves the switch by break. An expression free of x adds no points, even if it is zero itself.
void zeros_at(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out, int depth) {
    if (!depends(e, x)) return;
    if (contains_i(e) || depth > MAX_ZERO_DEPTH) {
        out.undecided = true;
        return;
    }
    if (auto deg = degree_if_polynomial(e, x); deg && *deg <= MAX_ROOT_DEGREE) {
        if (auto c = poly::rational_coeffs(e, x)) {
            poly_roots(QPoly(std::move(*c)), bounds, out);
            return;
        }
    }
    switch (e->kind()) {
        case Kind::Pow: {
            if (e->base()->is_const(Const::E)) return;
            const Expr& E = e->exponent();
            if (E->is_num() && E->num().is_real() && !E->num().is_zero()) {
                zeros_at(e->base(), x, bounds, out, depth + 1);
                return;
            }
            break;
        }
        // Handles c*R + rest = 0 with x in one term only, by solving for R = k = -rest/c. For
        // 2*e^x - 6 this gives c = 2 and k = 3, and the search goes on with x - log(3).
        case Kind::Add: {
            std::vector<Expr> dep, other;
            for (const Expr& t : e->args()) (depends(t, x) ? dep : other).push_back(t);
            if (dep.size() != 1) break;
            auto [c, R] = expr::split_coeff(dep[0]);
            const Expr k = expr::neg(expr::div(expr::add(std::move(other)), expr::num(c)));
            if (R->is_pow() && R->base()->is_const(Const::E)) {
                auto iv = enclose(k);
                if (!iv) break;
                if (iv->hi < 0 || k->is_zero()) return;
                if (iv->lo > 0) {
                    zeros_at(expr::sub(R->exponent(), expr::log(k)), x, bounds, out, depth + 1);
                    return;
                }
                break;
            }
            if (R->is_fun(FunKind::Sin) || R->is_fun(FunKind::Cos)) {
                if (trig_eq(R->is_fun(FunKind::Sin), R->args()[0], k, x, bounds, out)) return;
                break;
            }
            if (R->is_fun(FunKind::Log)) {
                zeros_at(expr::sub(R->args()[0], expr::exp(k)), x, bounds, out, depth + 1);
                return;
            }
            break;
        }
        case Kind::Mul:
            // A product vanishes where a factor does. Nothing here removes duplicates, so a zero
            // shared by two factors, such as 0 in x*sin(x), can enter the list more than once.
            for (const Expr& f : e->args()) zeros_at(f, x, bounds, out, depth + 1);
            return;
        case Kind::Fun: {
            if (e->args().size() != 1) break;
            const Expr& u = e->args()[0];
            switch (e->fun().kind) {
                case FunKind::Sin:
                case FunKind::Cos:
                    if (trig_eq(e->fun().kind == FunKind::Sin, u, expr::zero(), x, bounds, out)) return;
                    break;
                case FunKind::Tan: zeros_at(expr::sin(u), x, bounds, out, depth + 1); return;
                case FunKind::Cot: zeros_at(expr::cos(u), x, bounds, out, depth + 1); return;
                case FunKind::Sec: case FunKind::Csc: case FunKind::Cosh: return;
                case FunKind::Log: zeros_at(expr::sub(u, expr::one()), x, bounds, out, depth + 1); return;
                default: break;
            }
            break;
        }
        default: break;
    }
    fallback(e, x, bounds, out, depth);
}

// Walks the subexpressions containing x and collects the points where each node by itself may
// break; the loop at the end takes the walk into the arguments. Each call to zeros starts again at
// depth 0.
void scan_at(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out) {
    if (!depends(e, x)) return;
    if (complex_argument(e, x)) {
        out.undecided = true;
        return;
    }
    if (e->is_pow()) {
        const Expr& B = e->base();
        if (depends(B, x)) {
            // A nonnegative integer power is smooth everywhere. Any other exponent, such as -1 or
            // 1/2, can fail where the base vanishes, so the zeros of the base become break points.
            if (!nonneg_integer(e->exponent())) zeros(B, x, bounds, out);
        } else if (!B->is_const(Const::E)) {
            auto iv = enclose(B);
            if (!(iv && iv->lo > 0)) out.undecided = true;
        }
    } else if (e->is_fun()) {
        const Expr u = e->args().empty() ? expr::zero() : e->args()[0];
        const bool one = e->args().size() == 1;
        switch (one ? e->fun().kind : FunKind::User) {
            case FunKind::Sin: case FunKind::Cos: case FunKind::Atan: case FunKind::Sinh: case FunKind::Cosh:
            case FunKind::Tanh: case FunKind::Asinh: case FunKind::Abs: case FunKind::Erf: break;
            case FunKind::Tan: case FunKind::Sec: zeros(expr::cos(u), x, bounds, out); break;
            case FunKind::Cot: case FunKind::Csc: zeros(expr::sin(u), x, bounds, out); break;
            case FunKind::Asin:
            case FunKind::Acos:
                zeros(expr::sub(u, expr::one()), x, bounds, out);
                zeros(expr::add2(u, expr::one()), x, bounds, out);
                break;
            case FunKind::Log: zeros(u, x, bounds, out); break;
            default: out.undecided = true; break;
        }
    }
    for (const Expr& c : e->args()) scan_at(c, x, bounds, out);
}

}  // namespace

std::optional<Bound> bound(const Expr& e) {
    if (e->is_const(Const::PosInf)) return Bound{INF, INF, INF, std::nullopt};
    if (e->is_const(Const::NegInf)) return Bound{-INF, -INF, -INF, std::nullopt};
    auto t = tight(e);
    if (!t) return std::nullopt;
    return Bound{t->first.lo, t->first.hi, t->second, exact_real(e)};
}

// Compares p with q, from cheap to costly: exact rationals, disjoint enclosures, equal structure,
// and last a full simplification of q - p. Unknown means that the enclosures overlap and equality
// could not be shown, so callers must not read it as either order.
Cmp cmp_exact(const Expr& p, const std::optional<Rational>& p_exact, const Expr& q, const std::optional<Rational>& q_exact,
              double p_lo, double p_hi, double q_lo, double q_hi) {
    if (p_exact && q_exact) {
        const auto c = *p_exact <=> *q_exact;
        return c < 0 ? Cmp::Less : c > 0 ? Cmp::Greater : Cmp::Equal;
    }
    if (q_lo > p_hi) return Cmp::Less;
    if (p_lo > q_hi) return Cmp::Greater;
    if (p == q) return Cmp::Equal;
    return simplify::simplify_full(expr::sub(q, p))->is_zero() ? Cmp::Equal : Cmp::Unknown;
}

bool contains_i(const Expr& e) {
    if (e->is_num()) {
        const Num& n = e->num();
        return n.is_exact() ? !n.im().is_zero() : !(n.y() == 0.0);
    }
    for (const Expr& c : e->args())
        if (contains_i(c)) return true;
    return false;
}

bool complex_argument(const Expr& e, std::string_view x) {
    if (e->is_fun()) {
        for (const Expr& a : e->args())
            if (depends(a, x) && contains_i(a)) return true;
        return false;
    }
    if (e->is_pow()) {
        const Expr &B = e->base(), &E = e->exponent();
        return (depends(B, x) || depends(E, x)) && (contains_i(B) || contains_i(E));
    }
    return false;
}

void scan(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out) { scan_at(e, x, bounds, out); }

void zeros(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out) { zeros_at(e, x, bounds, out, 0); }

// Solves sin(u) = k or cos(u) = k for linear u. True means the equation is dealt with, by points,
// by having no solution or by raising undecided; false leaves out untouched and the caller goes to
// fallback.
bool trig_eq(bool is_sin, const Expr& u, const Expr& k, std::string_view x, const Bounds& bounds, BreakPoints& out) {
    auto kt = tight(k);
    if (!kt) return false;
    const double m = std::fabs(kt->second);
    if (m > 1.000000000001) return linear(u, x).has_value();
    // So close to 1 an enclosure cannot tell whether there is a solution, so only an exact k may
    // pass.
    if (m > 0.999999999999 && !exact_real(k)) return false;
    // s1 and s2 are the two solutions within one period. For sin(u) = 1/2 they are pi/6 and
    // 5*pi/6, for cos(u) = 1/2 they are pi/3 and -pi/3.
    const Expr s1 = func::eval(Fun(is_sin ? FunKind::Asin : FunKind::Acos), {k});
    const Expr s2 = is_sin ? expr::sub(expr::constant(Const::Pi), s1) : expr::neg(s1);
    auto lin = linear(u, x);
    if (!lin) return false;
    const auto& [c1, c0] = *lin;
    // Both dereferences rely on linear, which returns a pair only if tight succeeds for each
    // coefficient.
    const double m1 = tight(c1)->second, m0 = tight(c0)->second;
    if (!std::isfinite(bounds.lo) || !std::isfinite(bounds.hi)) {
        out.undecided = true;
        return true;
    }
    const double ua = m1 * bounds.lo + m0, ub = m1 * bounds.hi + m0;
    const double umin = std::min(ua, ub), umax = std::max(ua, ub);
    const double two_pi = 2.0 * M_PI;
    if (std::max(std::fabs(umin), std::fabs(umax)) >= 1e9 || (umax - umin) / two_pi > 10000) {
        out.undecided = true;
        return true;
    }
    for (const Expr& s : {s1, s2}) {
        auto st = tight(s);
        if (!st || !(std::fabs(st->second) < 1e9)) {
            out.undecided = true;
            return true;
        }
        const double ms = st->second;
        // One extra period on either side absorbs rounding, and keep drops the surplus. For
        // sin(2x) = 0 on [0, 3] and s = pi, n runs from -2 to 2, and only n = 0 survives, as x =
        // pi/2.
        const auto n0 = static_cast<std::int64_t>(std::floor((umin - ms) / two_pi)) - 1;
        const auto n1 = static_cast<std::int64_t>(std::ceil((umax - ms) / two_pi)) + 1;
        for (std::int64_t n = n0; n <= n1; ++n) {
            interrupt::poll_every(static_cast<std::uint64_t>(n - n0), 255);
            const Expr shifted = expr::add2(s, expr::mul({expr::int_(2 * n), expr::constant(Const::Pi)}));
            keep(expr::div(expr::sub(shifted, c0), c1), bounds, out);
        }
    }
    return true;
}

// Returns the slope first and the constant second, the reverse of the coefficient list. The sign
// of the slope must be proved by its enclosure, because trig_eq divides by it.
std::optional<std::pair<Expr, Expr>> linear(const Expr& u, std::string_view x) {
    auto c = poly::coeffs(u, x);
    if (!c || c->size() != 2) return std::nullopt;
    const Expr &c0 = (*c)[0], &c1 = (*c)[1];
    if (depends(c0, x) || depends(c1, x)) return std::nullopt;
    auto t1 = tight(c1);
    if (!t1 || t1->second == 0.0) return std::nullopt;
    auto e1 = enclose(c1);
    if (!(e1 && (e1->lo > 0 || e1->hi < 0))) return std::nullopt;
    if (!tight(c0)) return std::nullopt;
    return std::pair{c1, c0};
}

// The interval is treated as open: a point equal to an end is dropped, and one that cannot be
// placed against an end raises undecided. An infinite end sets no limit.
void keep(const Expr& t, const Bounds& bounds, BreakPoints& out) {
    auto tt = tight(t);
    auto te = tt ? enclose(t) : std::nullopt;
    if (!tt || !te) {
        out.undecided = true;
        return;
    }
    const auto tx = exact_real(t);
    if (std::isfinite(bounds.lo)) {
        switch (cmp_exact(t, tx, bounds.a, bounds.a_exact, te->lo, te->hi, bounds.a_lo, bounds.a_hi)) {
            case Cmp::Equal: case Cmp::Less: return;
            case Cmp::Unknown: out.undecided = true; return;
            case Cmp::Greater: break;
        }
    }
    if (std::isfinite(bounds.hi)) {
        switch (cmp_exact(t, tx, bounds.b, bounds.b_exact, te->lo, te->hi, bounds.b_lo, bounds.b_hi)) {
            case Cmp::Equal: case Cmp::Greater: return;
            case Cmp::Unknown: out.undecided = true; return;
            case Cmp::Less: break;
        }
    }
    out.points.push_back(Pt{t, tt->second, te->lo, te->hi});
}

void poly_roots(const QPoly& p, const Bounds& bounds, BreakPoints& out) {
    if (p.degree() < 1) return;
    const Ends e = ends(p, bounds);
    if (!(e.in_lo < e.in_hi)) {
        out.undecided = true;
        return;
    }
    for (const auto& [g, mult] : p.factor()) {
        (void)mult;
        if (g.degree() < 1) continue;
        const auto inner = g.count_real_roots(e.in_lo, e.in_hi);
        if (inner != g.count_real_roots(e.out_lo, e.out_hi)) out.undecided = true;
        if (inner == 0) continue;
        if (g.degree() == 1) {
            keep(expr::qnum(-g.coeff(0) / g.coeff(1)), bounds, out);
        } else if (g.degree() == 2) {
            // Since inner is positive here, the factor has a real root and r is real. Both roots
            // go to keep, as only one may be inside: for x^2 - 2 on [0, 2] they are -sqrt(8)/2 and
            // sqrt(8)/2, and the first is dropped.
            const Rational g2 = g.coeff(2), g1 = g.coeff(1), g0 = g.coeff(0);
            const Expr r = expr::sqrt(expr::qnum(g1 * g1 - Rational(4) * g2 * g0));
            const Expr den = expr::qnum(Rational(2) * g2);
            keep(expr::div(expr::sub(expr::qnum(-g1), r), den), bounds, out);
            keep(expr::div(expr::add2(expr::qnum(-g1), r), den), bounds, out);
        } else {
            out.undecided = true;
        }
    }
}

bool real_root_inside(const QPoly& p, const Bounds& bounds) {
    const Ends e = ends(p, bounds);
    return e.in_lo < e.in_hi && p.count_real_roots(e.in_lo, e.in_hi) > 0;
}

// Converts a double to the rational it represents, without rounding. The value must be finite,
// since the exponent field of an infinity would be read like an ordinary one; ends checks for
// infinity before calling.
Rational q_from_f64(double v) {
    if (v == 0.0) return Rational();
    // The bits by memcpy: emscripten's C++ library has no std::bit_cast.
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool neg = bits >> 63;
    const auto E = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
    const std::uint64_t F = bits & ((std::uint64_t{1} << 52) - 1);
    // A normal number gets its implicit leading bit. A subnormal one is F * 2^-1074 = 2F *
    // 2^-1075, so doubling F lets both share the scale 2^(E - 1075), with E = 0 for the latter.
    // For 0.5, E = 1022 and M = 2^52, giving 2^52 / 2^53.
    const std::uint64_t M = E > 0 ? F + (std::uint64_t{1} << 52) : 2 * F;
    BigInt m(static_cast<std::int64_t>(M));
    if (neg) m = -m;
    if (E <= 1074) return Rational(std::move(m), BigInt(1) << static_cast<std::uint64_t>(1075 - E));
    return Rational(m << static_cast<std::uint64_t>(E - 1075));
}

}  // namespace sym::definite
