// Trigonometric and general simplification: tan, cot, sec and csc rewritten in sines and
// cosines, sin^2 + cos^2 = 1 applied in either direction, and the smallest rational normal
// form by node count.
#include "sym/func.hpp"
#include "sym/simplify.hpp"

namespace sym::simplify {

std::uint64_t size(const Expr& e) { return e->size(); }

// The children are rewritten first through map, so u already holds no tan, cot, sec or csc when
// the outer function is replaced. Inner nodes go through the canonical constructors, and untouched
// subtrees come back as they were.
Expr trig_to_sincos(const Expr& e) {
    Expr m = expr::map(e, trig_to_sincos);
    if (!m->is_fun() || m->args().empty()) return m;
    const FunKind k = m->fun().kind;
    if (k != FunKind::Tan && k != FunKind::Cot && k != FunKind::Sec && k != FunKind::Csc) return m;
    const Expr& u = m->args()[0];
    switch (k) {
        case FunKind::Tan: return expr::div(expr::sin(u), expr::cos(u));
        case FunKind::Cot: return expr::div(expr::cos(u), expr::sin(u));
        case FunKind::Sec: return expr::recip(expr::cos(u));
        default: return expr::recip(expr::sin(u));
    }
}

// Replaces F^n by (1 - G^2)^(n >> 1), times one F when n is odd: sin(u)^5 becomes (1 -
// cos(u)^2)^2*sin(u). Exponents with no 64-bit integer value, or of 1 or less, are left alone.
Expr pythagoras(const Expr& e, const Fun& F, const Fun& G) {
    Expr m = expr::map(e, [&](const Expr& k) { return pythagoras(k, F, G); });
    if (!m->is_pow() || !m->exponent()->is_num()) return m;
    const auto n = m->exponent()->num().as_i64();
    const Expr& base = m->base();
    if (!n || *n <= 1 || !base->is_fun() || !(base->fun() == F)) return m;
    const Expr g = func::eval(G, base->args());
    const Expr s = expr::sub(expr::one(), expr::pow(g, expr::int_(2)));
    const Expr p = expr::pow(s, expr::int_(*n >> 1));
    return (*n & 1) ? expr::mul({p, base}) : p;
}

// Both directions start from A, not from each other. The strict comparisons settle ties in favour
// of A, then B.
Expr simplify_trig(const Expr& e) {
    const Expr A = simplify_rational(trig_to_sincos(e));
    const Expr B = simplify_rational(pythagoras(A, Fun(FunKind::Sin), Fun(FunKind::Cos)));
    const Expr C = simplify_rational(pythagoras(A, Fun(FunKind::Cos), Fun(FunKind::Sin)));
    Expr best = A;
    if (size(B) < size(best)) best = B;
    if (size(C) < size(best)) best = C;
    return best;
}

// On equal size the plain rational form R wins, so sines and cosines replace the input's own
// functions only when that is shorter.
Expr simplify_full(const Expr& e) {
    const Expr T = simplify_trig(e);
    const Expr R = simplify_rational(e);
    return size(T) < size(R) ? T : R;
}

}  // namespace sym::simplify
