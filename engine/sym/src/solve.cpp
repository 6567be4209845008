// The equation solver: one equation by its closed-form candidates, each checked by
// substitution (exact zero test, interval enclosure or numeric sampling), and linear systems
// by Gauss-Jordan elimination over expressions.
#include <cmath>
#include <string>

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/limit.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"
#include "sym/solve.hpp"

namespace sym::solve {

namespace {

// The points at which the parameters of an equation are sampled, tried in this order.
constexpr std::pair<double, double> SAMPLE_PAIRS[] = {{0.7, 1.3}, {-0.7, 1.9}, {1.6, -0.45}, {-1.15, -2.3}};

// Root lists up to this length are sorted by insertion; the result with roots that have no
// numeric value (which compare equal to everything) depends on the procedure.
constexpr std::size_t INSERTION_SORT_MAX = 20;

[[noreturn]] void only_equations() { err::value_error("solve: only equations (==) are supported"); }
[[noreturn]] void only_linear() { err::value_error("solve: only linear systems are supported for several equations"); }

// lhs - rhs of an Eq relation, the expression itself otherwise; other relations refused.
Expr as_zero_form(const Expr& eq) {
    // A bare expression is read as the equation e = 0.
    if (!eq->is_rel()) return eq;
    if (eq->rel() != Rel::Eq) only_equations();
    return expr::sub(eq->lhs(), eq->rhs());
}

// e with x replaced by r, a division by zero giving complex infinity.
Expr soft_subs(const Expr& e, const Expr& x, const Expr& r) {
    err::Soft soft;
    return expr::subs(e, {{x, r}});
}

double modulus(C64 z) { return std::hypot(z.re, z.im); }

bool finite(C64 z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// The largest modulus of the terms of e at x = r under env; terms without a value are
// skipped, and a NaN never replaces the running maximum.
double term_scale(const Expr& e, const Expr& x, const Expr& r, const eval::Env& env) {
    double scale = 0.0;
    auto visit = [&](const Expr& term) {
        const auto v = eval::to_c64_env(soft_subs(term, x, r), env);
        if (!v) return;
        const double m = modulus(*v);
        if (m > scale) scale = m;
    };
    // At a root the whole sum is about zero and gives no yardstick, so each addend is measured by
    // itself: for x^2 - 4 at x = 2 the scale is 4.
    if (e->is_add())
        for (const Expr& t : e->args()) visit(t);
    else
        visit(e);
    return scale;
}

// Nesting depth of roots_of on this thread.
thread_local std::uint32_t NESTING = 0;

// Holds one level of nesting for as long as the object lives, so the count drops again on each
// return and also when an exception unwinds. Copying is deleted because a copy would decrement
// without having incremented.
struct Nest {
    Nest() { ++NESTING; }
    ~Nest() { --NESTING; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
};

bool is_unknown(const Expr& u, std::string_view unknown) { return u->is_sym() && u->name() == unknown; }

}  // namespace

// Collects the subequations that roots_of gives up on. solve1 empties it before the search and
// takes its contents afterwards, so other callers of roots_of must manage it in the same way.
thread_local std::vector<Expr> UNSOLVED;

void unsolved(const Expr& e) { UNSOLVED.push_back(e); }

// a[k] is the coefficient of x^k, so a list of n entries has degree n - 1, and the leading entry
// is divided by. For three or more entries an empty result means that no closed form was found,
// which roots_of reads as unsolved.
std::vector<Expr> poly_roots(const std::vector<Expr>& a) {
    const std::size_t n = a.size();
    if (n < 2) return {};
    if (n == 2) return {simplify::simplify_rational(expr::neg(expr::div(a[0], a[1])))};
    if (n == 3) {
        // The discriminant is simplified before the root is taken so that squares can surface. For
        // x^2 - 5*x + 6, a = {6, -5, 1}, D = 25 - 24 = 1 and the roots are (5 - 1)/2 = 2 and (5 +
        // 1)/2 = 3. With D = 0 the same root comes out twice, and solve1 drops the repeat.
        const Expr D = simplify::simplify_rational(
            expr::sub(expr::pow(a[1], expr::int_(2)), expr::mul({expr::int_(4), a[2], a[0]})));
        const Expr s = expr::sqrt(D);
        const Expr d = expr::mul({expr::int_(2), a[2]});
        const Expr m = expr::neg(a[1]);
        return {expand::expand(expr::div(expr::sub(m, s), d)), expand::expand(expr::div(expr::add2(m, s), d))};
    }
    // a_0 + a_d x^d only: the d-th roots of -a_0/a_d, the principal one times the d-th roots
    // of unity e^(2k pi i/d).
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (!a[k]->is_zero()) return {};
    if (a[0]->is_zero()) return {};
    const std::size_t d = n - 1;
    // The list has one entry per degree, so the degree is capped before any root is built.
    if (d > MAX_BINOMIAL_DEGREE) return {};
    const auto di = static_cast<std::int64_t>(d);
    // For x^3 - 8, -a_0/a_d is 8 and c is 8^(1/3) = 2. The loop below then adds 2*e^(2*pi*i/3) and
    // 2*e^(4*pi*i/3); k = 0 would only repeat c.
    const Expr c = expr::pow(expr::neg(expr::div(a[0], a[d])), expr::rat(1, di));
    std::vector<Expr> roots{c};
    const Expr E = expr::constant(Const::E), pi = expr::constant(Const::Pi), I = expr::i();
    for (std::int64_t k = 1; k < di; ++k) {
        interrupt::poll();
        roots.push_back(expr::mul({c, expr::pow(E, expr::mul({expr::rat(2 * k, di), pi, I}))}));
    }
    return roots;
}

// Yields candidates only: nothing here is substituted back, which is the job of check_root. It
// tries factoring, then stripping a positive power, then the polynomial formulas, and last
// isolates the unknown and inverts one operation at a time, calling itself on what remains.
// Whatever resists goes to UNSOLVED instead of being lost.
std::vector<Expr> roots_of(const Expr& e, std::string_view unknown) {
    // A part without the unknown has no roots to offer, such as the 3 in 3*(x - 1).
    if (!diff::depends(e, unknown)) return {};
    // At the depth limit the equation is recorded as unsolved, so the caller still gets it back in
    // the answer.
    if (NESTING >= MAX_NESTING) {
        unsolved(e);
        return {};
    }
    Nest nest;
    interrupt::poll();
    const Expr f = simplify::factor(e);
    if (f->is_mul()) {
        std::vector<Expr> out;
        for (const Expr& factor : f->args()) {
            // Only the base counts, so (x - 1)^2 gives the root 1 once. A base under a negative
            // exponent offers candidates too; check_root turns down those whose substitution
            // leaves an infinity.
            std::vector<Expr> r = roots_of(expr::base_exp(factor).first, unknown);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    }
    if (f->is_pow() && f->exponent()->is_num()) {
        const Num& p = f->exponent()->num();
        // A positive power vanishes where its base does, so the exponent can be dropped. Other
        // exponents fall through to the steps below.
        if (p.is_real() && p.is_positive()) return roots_of(f->base(), unknown);
    }
    const Expr g = f->is_pow() ? e : f;

    if (auto cs = poly::coeffs(g, unknown)) {
        bool free = true;
        // A coefficient that still contains the unknown would make the root formulas answer in
        // terms of the unknown itself, so such a list is passed over and isolation is tried
        // instead.
        for (const Expr& c : *cs) free = free && !diff::depends(c, unknown);
        if (free) {
            std::vector<Expr> roots = poly_roots(*cs);
            // Two coefficients always give a root, so an empty list is a failure only from three
            // upwards.
            if (roots.empty() && cs->size() >= 3) unsolved(g);
            return roots;
        }
    }

    // Isolate the unknown: lhs = rhs with every term free of it on the right.
    Expr lhs, rhs;
    // For 2*sin(x) - 1 the term 2*sin(x) stays on the left and rhs becomes 1. split_coeff then
    // takes off c = 2, leaving rest = sin(x) and v0 = 1/2, and the inversion gives u = x and v =
    // asin(1/2).
    if (g->is_add()) {
        std::vector<Expr> with, without;
        for (const Expr& t : g->args()) (diff::depends(t, unknown) ? with : without).push_back(t);
        lhs = expr::add(std::move(with));
        rhs = expr::neg(expr::add(std::move(without)));
    } else {
        lhs = g;
        rhs = expr::zero();
    }
    const auto [c, rest] = expr::split_coeff(lhs);
    const Expr v0 = expr::div(rhs, expr::num(c));

    // Invert the outermost operation of rest: u = v.
    Expr u, v;
    if (rest->is_pow()) {
        const Expr& b = rest->base();
        const Expr& p = rest->exponent();
        const bool b_dep = diff::depends(b, unknown), p_dep = diff::depends(p, unknown);
        // With base e the logarithm alone is enough. Another base free of the unknown needs the
        // quotient: 2^x = 8 gives x = log(8)/log(2).
        if (b->is_const(Const::E)) {
            u = p;
            // When base and exponent both contain the unknown, no branch below assigns u, and the
            // equation ends up unsolved.
            v = func::eval(Fun(FunKind::Log), {v0});
        } else if (b_dep && !p_dep) {
            u = b;
            v = expr::pow(v0, expr::recip(p));
        } else if (!b_dep) {
            u = p;
            v = expr::div(expr::log(v0), expr::log(b));
        }
    } else if (rest->is_fun() && !rest->args().empty()) {
        const Expr& a = rest->args()[0];
        // Each case yields a single v from the inverse function, so one inversion contributes one
        // value of u.
        switch (rest->fun().kind) {
            case FunKind::Sin: u = a, v = expr::fun1(FunKind::Asin, v0); break;
            case FunKind::Cos: u = a, v = expr::fun1(FunKind::Acos, v0); break;
            case FunKind::Tan: u = a, v = expr::fun1(FunKind::Atan, v0); break;
            case FunKind::Asin: u = a, v = expr::sin(v0); break;
            case FunKind::Atan: u = a, v = expr::fun1(FunKind::Tan, v0); break;
            case FunKind::Sinh: u = a, v = expr::fun1(FunKind::Asinh, v0); break;
            case FunKind::Log: u = a, v = expr::exp(v0); break;
            default: break;
        }
    }
    // u is still empty when no inversion applied, for instance when rest is a sum or product
    // holding the unknown in several places, or a function without a case above.
    if (!u) {
        unsolved(g);
        return {};
    }
    if (is_unknown(u, unknown)) return {v};
    // The operation just removed leaves a smaller equation: log(x + 1) = 2 turns into (x + 1) -
    // e^2 = 0, which starts again from the top, one nesting level deeper.
    return roots_of(expr::sub(u, v), unknown);
}

// Decides between the two numeric checks in check_root: interval enclosure for exact equations, a
// relative tolerance once a double appears anywhere in the tree.
bool has_float(const Expr& e) {
    if (e->is_num()) return e->num().is_double();
    for (const Expr& k : e->args())
        if (has_float(k)) return true;
    return false;
}

// The value depends only on the pair and the name, so a parameter has the same value in the term
// scale and in the tested expression. The hash parity picks a member of the pair and h % 7
// stretches it by up to 1.18. For "a", h = 97 is odd and 97 % 7 = 6, so the first pair gives
// 1.18*1.3 = 1.534.
C64 sample_env(std::pair<double, double> pair, std::string_view name) {
    std::uint64_t h = 0;
    for (const char ch : name) h = h * 31 + static_cast<unsigned char>(ch);
    const double p = (h % 2 == 0) ? pair.first : pair.second;
    return {(1.0 + static_cast<double>(h % 7) * 0.03) * p, 0.0};
}

// Orders by real part, then by imaginary part, returning -1, 0 or 1. A root containing a parameter
// has no value in the empty environment and compares equal to whatever it meets.
int sort_roots(const Expr& a, const Expr& b) {
    const auto va = eval::to_c64_env(a, eval::empty_env);
    const auto vb = eval::to_c64_env(b, eval::empty_env);
    if (!va || !vb) return 0;
    if (va->re < vb->re) return -1;
    if (va->re > vb->re) return 1;
    if (va->im < vb->im) return -1;
    if (va->im > vb->im) return 1;
    return 0;
}

// Runs from cheap and exact to costly and approximate, and refuses a root only on evidence against
// it. When no value can be computed, the root stays.
bool check_root(const Expr& e, const Expr& x, const Expr& r) {
    const Expr s = soft_subs(e, x, r);
    // This must come before the zero tests, since an infinity means that the equation is undefined
    // at r.
    if (limit::has_infinity(s)) return false;
    if (s->is_zero()) return true;
    const Expr t = simplify::simplify_full(s);
    if (t->is_zero()) return true;

    if (!expr::free_symbols(s).empty()) {
        // Parameters remain: sample them at fixed points. Reject only when at least three
        // samples gave a value and every one of them was off by more than the tolerance.
        int counted = 0;
        bool any_ok = false;
        for (const auto& pair : SAMPLE_PAIRS) {
            const eval::Env env = [pair](std::string_view name) -> std::optional<C64> { return sample_env(pair, name); };
            const auto tv = eval::to_c64_env(t, env);
            if (!tv || !finite(*tv)) continue;
            ++counted;
            // The tolerance is relative: if the largest term is 1000, a residue up to 1e-6 passes.
            // The floor of 1e-300 keeps it above zero when no term has a usable size.
            const double tol = std::max(term_scale(e, x, r, env), 1e-300) * 1e-9;
            if (modulus(*tv) <= tol) any_ok = true;
        }
        return counted < 3 || any_ok;
    }

    if (!has_float(e)) {
        if (const auto encl = domain::complex_encl(t)) {
            const auto& [re, im] = *encl;
            // An enclosure that leaves out zero in either part proves the residue nonzero: a real
            // part within [0.1, 0.2] rejects the root. One that contains zero proves nothing, and
            // the root is kept.
            return re.lo <= 0.0 && 0.0 <= re.hi && im.lo <= 0.0 && 0.0 <= im.hi;
        }
    }
    const double scale = 1e-12 * term_scale(e, x, r, eval::empty_env);
    const auto tv = eval::to_c64_env(t, eval::empty_env);
    // A residue with no value, or with a value that is not finite, also keeps the root.
    return !(tv && finite(*tv) && modulus(*tv) > scale);
}

// Candidates come from P, the expanded numerator, but are checked against e itself, where the
// denominators are still present. A zero of the numerator that makes e undefined can therefore be
// refused.
std::vector<Expr> solve1(const Expr& equation, std::string_view unknown) {
    const Expr x = expr::sym(unknown);
    const Expr e = as_zero_form(equation);
    const Expr P = expand::expand(simplify::together(e).first);

    if (P->is_zero() || simplify::simplify_full(P)->is_zero()) {
        // Every x solves it: the answer is x == r_k with the first fresh name r1, r2, ...
        const std::vector<std::string> used = expr::free_symbols(e);
        for (std::uint64_t k = 1;; ++k) {
            std::string name = "r" + std::to_string(k);
            if (name == unknown || std::binary_search(used.begin(), used.end(), name)) continue;
            return {expr::relation(Rel::Eq, x, expr::sym(name))};
        }
    }

    // Entries may remain from a search on this thread that ended in an exception.
    UNSOLVED.clear();
    const std::vector<Expr> candidates = roots_of(P, unknown);
    std::vector<Expr> left = std::move(UNSOLVED);
    // A moved-from vector has an unspecified content, so it is emptied explicitly.
    UNSOLVED.clear();

    std::vector<Expr> roots;
    for (const Expr& r : candidates) {
        interrupt::poll();
        if (check_root(e, x, r)) roots.push_back(r);
    }
    if (roots.size() >= 2) {
        if (roots.size() <= INSERTION_SORT_MAX) {
            // Neighbours swap only on a strictly positive comparison, so roots that compare equal
            // keep the order in which they were found.
            for (std::size_t i = 1; i < roots.size(); ++i)
                for (std::size_t j = i; j > 0 && sort_roots(roots[j - 1], roots[j]) > 0; --j) std::swap(roots[j - 1], roots[j]);
        } else {
            expr::stable_sort(roots, sort_roots);
        }
    }
    std::vector<Expr> out;
    // Each root is compared only with the one before it, so repeats are dropped only where the
    // sort has made them neighbours.
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (i == 0 || !Node::eq(*roots[i], *roots[i - 1])) out.push_back(expr::relation(Rel::Eq, x, roots[i]));
    // What could not be solved is returned as 0 == u after the roots, without passing through
    // check_root.
    for (const Expr& u : left) out.push_back(expr::relation(Rel::Eq, expr::zero(), u));
    return out;
}

// Each inner vector is one solution. A single equation in one unknown gives one inner vector per
// root; a system gives at most one, holding a relation per unknown in the order asked for.
std::vector<std::vector<Expr>> solve(const std::vector<Expr>& equations, const std::vector<std::string>& unknowns) {
    if (equations.size() == 1 && unknowns.size() == 1) {
        std::vector<std::vector<Expr>> out;
        for (Expr& s : solve1(equations[0], unknowns[0])) out.push_back({std::move(s)});
        return out;
    }
    if (unknowns.size() > MAX_UNKNOWNS) err::value_error("solve: too many unknowns: " + std::to_string(unknowns.size()));
    if (equations.size() > MAX_EQUATIONS)
        err::value_error("solve: too many equations: " + std::to_string(equations.size()));
    const std::size_t m = equations.size(), n = unknowns.size();

    // Row i reads a_i1 x_1 + ... + a_in x_n = b_i, stored as [a_i1, ..., a_in, b_i].
    std::vector<std::vector<Expr>> rows;
    for (const Expr& eq : equations) {
        const Expr e = expand::expand(as_zero_form(eq));
        Expr rest = e;
        std::vector<Expr> row;
        for (const std::string& xj : unknowns) {
            interrupt::poll();
            const auto cs = poly::coeffs(e, xj);
            if (!cs || cs->size() > 2) only_linear();
            const Expr a = cs->size() == 2 ? (*cs)[1] : expr::zero();
            // Takes the linear part out step by step, so that the constant part remains: 2*x + 3*y
            // - 7 yields a = 2, then a = 3, leaves rest = -7 and stores b = 7.
            rest = expr::sub(rest, expr::mul2(a, expr::sym(xj)));
            row.push_back(a);
        }
        rest = expand::expand(rest);
        // Catches products of unknowns, which pass the degree test one variable at a time. For x*y
        // both coefficients are accepted, y and then x, but rest becomes x*y - y*x - x*y = -x*y,
        // which still contains unknowns.
        for (const std::string& xj : unknowns)
            if (diff::depends(rest, xj)) only_linear();
        row.push_back(expr::neg(rest));
        rows.push_back(std::move(row));
    }

    // Gauss-Jordan elimination; r is the next pivot row.
    std::size_t r = 0;
    for (std::size_t c = 0; c < n && r < m; ++c) {
        // Entries are simplified before the test so that a disguised zero is not taken as a pivot.
        // A column without one is skipped and r stays where it is.
        std::size_t i = r;
        while (i < m && simplify::simplify_rational(rows[i][c])->is_zero()) ++i;
        if (i == m) continue;
        std::swap(rows[r], rows[i]);
        // The reciprocal is taken before the scaling loop, which overwrites the pivot entry itself
        // with 1.
        const Expr p = expr::recip(rows[r][c]);
        for (Expr& v : rows[r]) v = simplify::simplify_rational(expr::mul2(v, p));
        for (std::size_t k = 0; k < m; ++k) {
            if (k == r) continue;
            // A copy is needed because the inner loop overwrites rows[k][c] on reaching j = c,
            // while later columns still need the old factor.
            const Expr a = rows[k][c];
            if (a->is_zero()) continue;
            for (std::size_t j = 0; j <= n; ++j) {
                interrupt::poll();
                rows[k][j] = simplify::simplify_rational(expr::sub(rows[k][j], expr::mul2(a, rows[r][j])));
            }
        }
        ++r;
    }
    // Rows from r on have no coefficients left and read 0 = b. For x + y = 1 and x + y = 2 the
    // second becomes 0 = 1, so there is no solution. This precedes the rank test, so a
    // contradictory system returns empty even if it also has too few pivots.
    for (std::size_t k = r; k < m; ++k)
        if (!rows[k][n]->is_zero()) return {};
    if (r < n) only_linear();
    if (n == 0) return {};
    std::vector<Expr> sol;
    // With r == n each column has its pivot, so row l reads x_l = b_l directly.
    for (std::size_t l = 0; l < n; ++l) sol.push_back(expr::relation(Rel::Eq, expr::sym(unknowns[l]), rows[l][n]));
    return {std::move(sol)};
}

}  // namespace sym::solve
