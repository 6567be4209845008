// Linear equations for the differential-equation solver, by Gauss-Jordan elimination over
// expressions.
#include "ode_solve.hpp"

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/poly.hpp"
#include "sym/simplify.hpp"

namespace sym::ode::detail {

namespace {
// Never returns, so solve can call it as a plain statement, both when an equation is not linear
// and when some unknown is left without a pivot.
[[noreturn]] void nonlinear() { err::value_error("solve: only linear systems are supported for several equations"); }
}  // namespace

std::vector<Expr> solve1(const Expr& equation, std::string_view unknown) {
    Expr e = equation;
    if (e->is_rel()) e = expr::sub(e->lhs(), e->rhs());
    // Only the first part of together, the numerator, is kept, so an unknown in a denominator can
    // still give a polynomial.
    const auto cs = poly::coeffs(expand::expand(simplify::together(e).first), unknown);
    // Two coefficients mean degree exactly one. 2*x - 6 gives {-6, 2} and the root 3; a constant,
    // a higher power or a non-polynomial gives an empty result.
    if (!cs || cs->size() != 2) return {};
    const Expr root = simplify::simplify_full(expr::neg(expr::div((*cs)[0], (*cs)[1])));
    return {expr::relation(Rel::Eq, expr::sym(unknown), root)};
}

std::vector<std::vector<Expr>> solve(const std::vector<Expr>& equations, const std::vector<std::string>& unknowns) {
    const std::size_t m = equations.size(), n = unknowns.size();
    std::vector<std::vector<Expr>> rows;
    for (const Expr& eq : equations) {
        Expr e = eq->is_rel() ? expr::sub(eq->lhs(), eq->rhs()) : eq;
        e = expand::expand(e);
        Expr rest = e;
        std::vector<Expr> row;
        for (const std::string& u : unknowns) {
            const auto cs = poly::coeffs(e, u);
            if (!cs || cs->size() > 2) nonlinear();
            const Expr a = cs->size() == 2 ? (*cs)[1] : expr::zero();
            row.push_back(a);
            rest = expr::sub(rest, expr::mul2(a, expr::sym(u)));
        }
        rest = expand::expand(rest);
        // Products of unknowns pass the test above, because each is linear in one unknown at a
        // time. For x*y both passes subtract the product, which leaves -x*y here.
        for (const std::string& u : unknowns)
            if (diff::depends(rest, u)) nonlinear();
        // The row is n coefficients followed by the right-hand side: x + y - 3 becomes {1, 1, 3}.
        row.push_back(expr::neg(rest));
        rows.push_back(std::move(row));
    }
    std::size_t r = 0;
    for (std::size_t c = 0; c < n && r < m; ++c) {
        interrupt::poll();
        std::size_t i = r;
        while (i < m && simplify::simplify_rational(rows[i][c])->is_zero()) ++i;
        // A column without a pivot leaves r where it is, so r ends below n.
        if (i == m) continue;
        std::swap(rows[r], rows[i]);
        // The reciprocal is taken first because the loop overwrites the pivot itself.
        const Expr p = expr::recip(rows[r][c]);
        for (Expr& v : rows[r]) v = simplify::simplify_rational(expr::mul2(v, p));
        for (std::size_t k = 0; k < m; ++k) {
            if (k == r || rows[k][c]->is_zero()) continue;
            // A copy, since the inner loop sets rows[k][c] to zero when j reaches c. Clearing rows
            // above the pivot as well makes back substitution unnecessary.
            const Expr a = rows[k][c];
            for (std::size_t j = 0; j <= n; ++j)
                rows[k][j] = simplify::simplify_rational(expr::sub(rows[k][j], expr::mul2(a, rows[r][j])));
        }
        ++r;
    }
    // The rows from r on have only zero coefficients, so a nonzero right-hand side has no
    // solution. This is tested before the pivot count, so an inconsistent system gives an empty
    // result, not an error.
    for (std::size_t k = r; k < m; ++k)
        if (!rows[k][n]->is_zero()) return {};
    if (r < n) nonlinear();
    if (n == 0) return {};
    std::vector<Expr> sol;
    // With a pivot in every column, row l belongs to unknown l and its last entry is the value.
    for (std::size_t l = 0; l < n; ++l) sol.push_back(expr::relation(Rel::Eq, expr::sym(unknowns[l]), rows[l][n]));
    return {sol};
}

}  // namespace sym::ode::detail
