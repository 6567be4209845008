// Change of variable: substitution U = u(x) with candidates from the integrand's structure,
// integration by parts (a polynomial times a factor that integrates readily, or a logarithm
// or inverse function times a polynomial), exponential times sine or cosine in closed form,
// and the Weierstrass substitution t = tan(A/2) for rational functions of sin and cos.
#include <numeric>

#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/func.hpp"
#include "sym/print.hpp"

namespace sym::integrate {

namespace {

// A candidate common denominator of fractional powers of the variable above this is not
// formed.
constexpr std::int64_t MAX_ROOT_LCM = 60;
// Arguments whose ratio to the smallest one is an integer up to this are rewritten into
// one angle.
constexpr std::int64_t MAX_WEIERSTRASS_MULTIPLE = 6;

// Gathers candidates for u(x). Sums and products are only walked through; powers and functions
// offer their parts and, when the exponent holds x or the node is a function, themselves. For x
// e^(x^2) the list is x^2, e^(x^2), x. Duplicates and x itself are allowed here, as
// substitution_where filters them.
void collect_inner(const Expr& e, std::string_view x, std::vector<Expr>& out) {
    if (!diff::depends(e, x)) return;
    switch (e->kind()) {
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& k : e->args()) collect_inner(k, x, out);
            return;
        case Kind::Pow: {
            const Expr& B = e->base();
            const Expr& E = e->exponent();
            if (diff::depends(B, x)) out.push_back(B);
            if (diff::depends(E, x)) {
                out.push_back(E);
                out.push_back(e);
            }
            // For a fractional power of a linear base the plain root is offered, whatever the
            // numerator: (2x + 1)^(3/2) yields (2x + 1)^(1/2), in which the other powers with that
            // denominator are whole.
            if (auto q = exact_real(E); q && !q->den().is_one() && linear(B, x))
                out.push_back(expr::pow(B, expr::qnum(Rational(BigInt(1), q->den()))));
            collect_inner(B, x, out);
            collect_inner(E, x, out);
            return;
        }
        case Kind::Fun:
            for (const Expr& a : e->args()) {
                if (diff::depends(a, x)) {
                    out.push_back(a);
                    collect_inner(a, x, out);
                }
            }
            out.push_back(e);
            return;
        default: return;
    }
}

// Collects the distinct denominators above 1 among the exponents of x itself, anywhere in the
// tree: x^(1/2) + x^(1/3) gives 2 and 3.
void exponent_denominators(const Expr& e, const Expr& xnode, std::vector<std::int64_t>& out) {
    if (e->is_pow() && same(e->base(), xnode))
        if (auto q = exact_real(e->exponent())) {
            const auto d = q->den().to_i64();
            if (d && *d > 1 && std::find(out.begin(), out.end(), *d) == out.end()) out.push_back(*d);
        }
    for (const Expr& k : e->args()) exponent_denominators(k, xnode, out);
}

// Writes q in terms of U. Exact copies of u go first, then powers that are whole powers of u in
// disguise. What does not fit keeps its x, and the caller detects that with diff::depends.
Expr replace_u(const Expr& q, const Expr& u, const Expr& U, std::string_view x) {
    const Expr r = expr::subs(q, {{u, U}});
    if (u->is_pow() && u->base()->is_sym() && u->base()->name() == x && u->exponent()->is_num()) {
        const auto n = u->exponent()->num().as_i64();
        if (n && *n >= 2) {
            const Expr X = u->base();
            return map_pow(
                r,
                [&](const Expr& b, const Expr& m) -> Opt {
                    if (!same(b, X) || !m->is_num()) return std::nullopt;
                    const auto mv = m->num().as_i64();
                    // With u = x^2, x^6 becomes U^3 while x^3 is left alone.
                    if (!mv || *mv % *n != 0) return std::nullopt;
                    return expr::pow(U, expr::int_(*mv / *n));
                },
                x);
        }
    }
    if (u->is_pow()) {
        const auto pq = exact_real(u->exponent());
        if (pq && !pq->is_integer()) {
            const Expr B = u->base();
            const Rational p = *pq;
            return map_pow(
                r,
                [&](const Expr& b, const Expr& E) -> Opt {
                    if (!same(b, B)) return std::nullopt;
                    const auto Ev = exact_real(E);
                    if (!Ev) return std::nullopt;
                    const Rational k = *Ev / p;
                    // (B^p)^k equals B^(p k) for whole k without a choice of branch, which is why
                    // other ratios are refused. With p = 1/2, B^(3/2) becomes U^3.
                    if (!k.is_integer()) return std::nullopt;
                    return expr::pow(U, expr::qnum(k));
                },
                x);
        }
    }
    return r;
}

// Solves u(x) = U for x, or gives nothing. It covers a linear u, and an exponential, a logarithm
// or a 1/q power of something linear. Whole powers such as x^2 are refused, having more than one
// root.
Opt inverse(const Expr& u, std::string_view x, const Expr& U) {
    if (auto ab = linear(u, x)) return expr::div(expr::sub(U, ab->second), ab->first);
    // A constant leading factor is divided into U and the rest solved: 3 e^(2x) is solved as
    // e^(2x) = U/3, giving x = log(U/3)/2.
    if (u->is_mul() && u->args().size() == 2 && !diff::depends(u->args()[0], x))
        return inverse(u->args()[1], x, expr::div(U, u->args()[0]));
    if (u->is_pow() && u->base()->is_const(Const::E)) {
        auto ab = linear(u->exponent(), x);
        if (!ab) return std::nullopt;
        return expr::div(expr::sub(expr::log(U), ab->second), ab->first);
    }
    if (u->is_pow() && !diff::depends(u->exponent(), x)) {
        const auto q = exact_real(u->exponent());
        if (!q || !q->num().is_one() || q->den() < BigInt(2)) return std::nullopt;
        auto ab = linear(u->base(), x);
        if (!ab) return std::nullopt;
        return expr::div(expr::sub(expr::pow(U, expr::big(q->den())), ab->second), ab->first);
    }
    if (u->is_fun(FunKind::Log) && u->args().size() == 1) {
        auto ab = linear(u->args()[0], x);
        if (!ab) return std::nullopt;
        return expr::div(expr::sub(expr::exp(U), ab->second), ab->first);
    }
    return std::nullopt;
}

// F with U replaced by u. For u = e^y a power U^q becomes e^(q y), not (e^y)^q: the
// inversion x = (log U - b)/a that produced the powers took log(e^y) as y, and only e^(q y)
// keeps that choice away from the real line (where (e^y)^q and e^(q y) part for |Im y| > pi).
Expr put_back(const Expr& F, const Expr& U, const Expr& u) {
    Expr G = F;
    if (u->is_pow() && u->base()->is_const(Const::E)) {
        const Expr y = u->exponent();
        G = map_pow(
            F,
            [&](const Expr& b, const Expr& q) -> Opt {
                if (!same(b, U) || !exact_real(q)) return std::nullopt;
                return expr::exp(expr::mul2(q, y));
            },
            U->name());
    }
    // A bare U, and powers of it whose exponent is not an exact number, take u by plain
    // substitution.
    return expr::subs(G, {{U, u}});
}

// The least common multiple of the list, or absent when it passes the bound.
std::optional<std::int64_t> bounded_lcm(const std::vector<std::int64_t>& v, std::int64_t bound) {
    std::int64_t m = 1;
    for (std::int64_t d : v) {
        // Dividing by the gcd before multiplying keeps the product small: 4 and 6 give 4/2*6 = 12.
        m = m / std::gcd(m, d) * d;   // both at most the bound here, so no overflow
        if (m > bound) return std::nullopt;
    }
    return m;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Substitution

Opt Ctx::substitution_where(const Expr& e, std::uint32_t depth, const Pred& pred) const {
    const std::string_view x = var;
    const Expr X = xs();
    std::vector<Expr> L;
    collect_inner(e, x, L);
    std::vector<std::int64_t> D;
    exponent_denominators(e, X, D);
    // Roots of x with different denominators need a common one: 2 and 3 give u = x^(1/6), of which
    // both are whole powers.
    if (D.size() >= 2)
        if (auto M = bounded_lcm(D, MAX_ROOT_LCM)) L.push_back(expr::pow(X, expr::rat(1, *M)));
    // A factor x^v is the derivative of x^(v+1) up to a constant, so that power is offered even if
    // it does not appear: x^2/(1 + x^6) gets u = x^3 and becomes 1/(3(1 + U^2)).
    for (const Expr& f : factors(e)) {
        auto [B, n] = expr::base_exp(f);
        if (!same(B, X) || !n->is_num()) continue;
        const auto v = n->num().as_i64();
        // The upper limit keeps v + 1 from overflowing.
        if (v && *v >= 1 && *v < INT64_MAX) L.push_back(expr::pow(X, expr::int_(*v + 1)));
    }
    std::vector<Expr> C;
    for (const Expr& u : L) {
        // u = x changes nothing, and the whole integrand is not tried as its own substitution.
        if (same(u, X) || same(u, e) || !pred(u)) continue;
        // Two linear changes in a row amount to one, so a second brings nothing new.
        if (bar_linear && linear(u, x)) continue;
        C.push_back(u);
    }
    // Larger candidates go first, so e^(x^2) comes before x^2; candidates of equal size keep the
    // order in which they were found.
    expr::stable_sort(C, [](const Expr& a, const Expr& b) {
        const auto sa = a->size(), sb = b->size();
        return sa > sb ? -1 : (sa < sb ? 1 : 0);
    });
    std::vector<Expr> cands;
    for (const Expr& u : C)
        if (cands.empty() || !same(cands.back(), u)) cands.push_back(u);

    for (const Expr& u : cands) {
        if (out_of_budget()) return std::nullopt;
        const Expr du = diff::diff(u, x);
        // A constant candidate would make the division by du below impossible.
        if (is_zero_num(du)) continue;
        const std::string N = fresh_name(depth);
        const Expr U = expr::sym(N);
        const Expr q = expr::div(e, du);
        Expr w = replace_u(q, u, U, x);
        bool check = false;
        // The quotient may hold x only because common factors were not cancelled, so it is
        // cancelled and rewritten once more before the inverse is tried.
        if (diff::depends(w, x)) w = replace_u(cancel(q), u, U, x);
        const auto lin = linear(u, x);
        if (diff::depends(w, x)) {
            // Below a substitution that already inverted a non-linear candidate, no further one is
            // inverted; this bounds how far such rewrites can pile up.
            if (!lin && bar_inverse) continue;
            const Opt Xu = inverse(u, x, U);
            if (!Xu) continue;
            w = expr::subs(w, {{X, *Xu}});
            if (diff::depends(w, x)) continue;
            // Inverting a non-linear u picks a branch, so the result must later pass the numeric
            // check. A linear u has one inverse and needs none.
            check = !lin;
        }
        if (same(w, e)) continue;
        const Opt R = step("substitute u = " + print::str(u), x, e, [&]() -> Opt {
            // The bar on inversion, once set, holds for the whole search below, while the bar on
            // linear candidates reflects this substitution alone: a non-linear one lifts it again.
            const Ctx sub{N, bar_inverse || check, lin.has_value()};
            const Opt F = sub.int_(w, depth + 1);
            if (!F) return std::nullopt;
            const Expr r = tidy(put_back(*F, U, u));
            if (check && !verify_numeric(e, r, x)) return std::nullopt;
            return r;
        });
        // A candidate whose inner search or check failed just passes the turn to the next one.
        if (R) return R;
    }
    return std::nullopt;
}

Opt Ctx::substitution(const Expr& e, std::uint32_t depth) const {
    return substitution_where(e, depth, [](const Expr&) { return true; });
}

// ------------------------------------------------------------------------------------------
// Integration by parts

namespace {

// Tells whether a factor has an antiderivative at hand, so that parts may integrate it: sin, cos,
// sinh or cosh of a linear argument, sec^2 or csc^2 of one, or a constant base raised to a linear
// exponent such as e^(2x + 1).
bool ready(const Expr& f, std::string_view x) {
    if ((f->is_fun(FunKind::Sin) || f->is_fun(FunKind::Cos) || f->is_fun(FunKind::Sinh) ||
         f->is_fun(FunKind::Cosh)) &&
        !f->args().empty())
        return linear(f->args()[0], x).has_value();
    if (!f->is_pow()) return false;
    const Expr& B = f->base();
    if (diff::depends(B, x)) {
        const auto two = f->exponent()->is_num() ? f->exponent()->num().as_i64() : std::nullopt;
        return two && *two == 2 && (B->is_fun(FunKind::Sec) || B->is_fun(FunKind::Csc)) && !B->args().empty() &&
               linear(B->args()[0], x).has_value();
    }
    return linear(f->exponent(), x).has_value();
}

// Factors that parts should differentiate instead: a logarithm, a positive whole power of one, or
// a listed inverse function. Differentiating log(x)^2 leaves 2 log(x)/x, one power lower, so
// repeated rounds come to an end.
bool logarithmic(const Expr& f) {
    if (f->is_fun()) {
        switch (f->fun().kind) {
            case FunKind::Asin: case FunKind::Acos: case FunKind::Atan: case FunKind::Acot: case FunKind::Asinh:
            case FunKind::Acosh: case FunKind::Atanh: case FunKind::Log: return true;
            default: return false;
        }
    }
    if (f->is_pow() && f->base()->is_fun(FunKind::Log) && f->exponent()->is_num()) {
        const auto n = f->exponent()->num().as_i64();
        return n && *n >= 1;
    }
    return false;
}

}  // namespace

// Splits e into p, the factors that are constant or polynomial in x, and G, the one or two others.
// If G is ready, p is differentiated and G integrated; if G is logarithmic, the roles are swapped.
// More than two other factors, or two that are not both ready, are declined.
Opt Ctx::parts(const Expr& e, std::uint32_t depth) const {
    const std::string_view x = var;
    std::vector<Expr> P, O;
    for (const Expr& f : factors(e)) (!diff::depends(f, x) || coeffs(f, x) ? P : O).push_back(f);
    Expr G;
    bool ready_G = false;
    if (O.size() == 1) {
        G = O[0];
        ready_G = ready(G, x);
    } else if (O.size() == 2 && ready(O[0], x) && ready(O[1], x)) {
        G = expr::mul2(O[0], O[1]);
        ready_G = true;
    } else {
        return std::nullopt;
    }
    const Expr p = expr::mul(P);
    // p must hold x: a constant p has the derivative zero, and the step would only hand the same
    // integral of G back to the search. For x cos(x), V = sin(x) and W = -cos(x), which gives x
    // sin(x) + cos(x).
    if (diff::depends(p, x) && ready_G) {
        return step("integration by parts", x, e, [&]() -> Opt {
            const Opt V = int_(G, depth + 1);
            if (!V) return std::nullopt;
            // Each round lowers the degree of p by one. The product is expanded so that the search
            // sees a sum of terms.
            const Opt T = expand_b(expr::mul2(diff::diff(p, x), *V));
            if (!T) return std::nullopt;
            const Opt W = int_(*T, depth + 1);
            if (!W) return std::nullopt;
            return expr::sub(expr::mul2(p, *V), *W);
        });
    }
    if (logarithmic(G)) {
        return step("integration by parts", x, e, [&]() -> Opt {
            // With no polynomial factor p is 1, which is how log(x) alone is integrated: V = x,
            // the remaining integrand x * 1/x cancels to 1, and the answer is x log(x) - x.
            const Opt V = int_(p, depth + 1);
            if (!V) return std::nullopt;
            const Expr T = cancel(expr::mul2(*V, diff::diff(G, x)));
            const Opt W = int_(T, depth + 1);
            if (!W) return std::nullopt;
            return expr::sub(expr::mul2(G, *V), *W);
        });
    }
    return std::nullopt;
}

// Integrates an exponential times sin or cos, both with linear arguments, without recursion. Only
// the slopes a and c enter the formula, as the offsets stay inside p and theta. For e^(2x) sin(3x)
// it gives e^(2x) (2 sin(3x) - 3 cos(3x))/13. A further factor, even a constant, makes it decline.
Opt Ctx::exp_sin(std::string_view x, const Expr& e) {
    if (!e->is_mul() || e->args().size() != 2) return std::nullopt;
    // The two factors may stand in either order.
    const bool first = e->args()[0]->is_pow();
    const Expr& p = e->args()[first ? 0 : 1];
    const Expr& call = e->args()[first ? 1 : 0];
    if (!p->is_pow() || !p->base()->is_const(Const::E) || !call->is_fun() || call->args().empty()) return std::nullopt;
    const auto ea = linear(p->exponent(), x);
    if (!ea) return std::nullopt;
    const Expr& theta = call->args()[0];
    const auto tc = linear(theta, x);
    if (!tc) return std::nullopt;
    const Expr &a = ea->first, &c = tc->first;
    const Expr D = expr::add2(expr::pow(a, expr::int_(2)), expr::pow(c, expr::int_(2)));
    Expr N;
    if (call->is_fun(FunKind::Sin))
        N = expr::sub(expr::mul2(a, expr::sin(theta)), expr::mul2(c, expr::cos(theta)));
    else if (call->is_fun(FunKind::Cos))
        N = expr::add2(expr::mul2(a, expr::cos(theta)), expr::mul2(c, expr::sin(theta)));
    else
        return std::nullopt;
    return step("integration by parts twice", x, e, [&]() -> Opt { return expr::div(expr::mul2(N, p), D); });
}

// ------------------------------------------------------------------------------------------
// Weierstrass substitution

Opt Ctx::weierstrass(std::string_view x, const Expr& e, std::uint32_t depth) {
    // Rewrites a rational function of sin(A) and cos(A), with A linear in x, as a rational
    // function of t = tan(A/2) and passes it straight to rational, not to the general search. If e
    // is not yet in the sine and cosine of one argument, its angles are first reduced to the
    // smallest.
    Expr integrand = e;
    Opt A;
    if (!only_sin_cos(e, x, A)) {
        A.reset();
        std::vector<Expr> L;
        trig_args(e, x, L);
        if (L.empty()) return std::nullopt;
        Expr m = L[0];
        for (const Expr& g : L)
            if (g->size() < m->size()) m = g;
        // Every argument must be a whole multiple of m. x and 3x pass with the ratios 1 and 3,
        // while 2x and 3x do not, their ratio being 3/2.
        for (const Expr& g : L) {
            const Expr k = cancel(expr::div(g, m));
            const auto kv = k->is_num() ? k->num().as_i64() : std::nullopt;
            if (!kv || *kv < 1 || *kv > MAX_WEIERSTRASS_MULTIPLE) return std::nullopt;
        }
        // A symbol free in no part of e stands in for m, so that the angle rewriting works on a
        // single symbol; m is put back right after, and the form is tested again.
        const Expr W = expr::sym(expr::fresh("__w_t", expr::free_symbols(e)));
        const Expr e2 = multiple_angles_all(expr::subs(e, {{m, W}}), W);
        integrand = expr::subs(to_sin_cos(e2, W), {{W, m}});
        if (!only_sin_cos(integrand, x, A)) return std::nullopt;
    }
    if (!A) return std::nullopt;
    const auto ab = linear(*A, x);
    if (!ab) return std::nullopt;
    const Expr t = expr::sym(fresh_name(depth));
    const Expr t2 = expr::pow(t, expr::int_(2));
    const Expr one_t2 = expr::add2(expr::one(), t2);
    const Expr sinA = expr::sin(*A), cosA = expr::cos(*A);
    const Expr ep = expr::subs(integrand, {{sinA, expr::div(expr::mul2(expr::int_(2), t), one_t2)},
                                           {cosA, expr::div(expr::sub(expr::one(), t2), one_t2)}});
    // An x outside sin(A) and cos(A) has no counterpart in t.
    if (diff::depends(ep, x)) return std::nullopt;
    // Since dx = 2 dt/(a (1 + t^2)) with a the slope of A, 1/(2 + cos(x)) becomes (1 + t^2)/(3 +
    // t^2) * 2/(1 + t^2) = 2/(3 + t^2).
    const Opt R = simplify_rational_b(expr::div(expr::mul2(ep, expr::int_(2)), expr::mul2(ab->first, one_t2)));
    if (!R) return std::nullopt;
    return step("Weierstrass substitution t = tan(x/2)", x, integrand, [&]() -> Opt {
        const Opt F = rational(t->name(), *R);
        if (!F) return std::nullopt;
        // tan(A/2) is put back as sin(A)/(1 + cos(A)), which keeps the answer in the angle A of
        // the integrand.
        return expr::subs(*F, {{t, expr::div(sinA, expr::add2(expr::one(), cosA))}});
    });
}

}  // namespace sym::integrate
