// Rational simplification and expression factorisation: the common denominator, the rational
// normal form by factoring the denominator and dividing the numerator exactly, and the
// factored form of numerator over denominator.
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/simplify.hpp"

namespace sym::simplify {

namespace {

// Compares structure, with shared nodes as the quick case. Two forms of one value, such as a
// product and its expansion, count as different.
bool same(const Expr& a, const Expr& b) { return a.same(b) || Node::eq(*a, *b); }

bool negative_real(const Num& v) {
    if (v.is_exact()) return v.im().is_zero() && v.re().is_negative();
    return v.y() == 0.0 && v.x() < 0.0;
}

// Numerator and denominator expanded and read over one list of generators; absent when
// either is not a polynomial over them.
struct Quotient {
    Expr N, D;
    std::optional<MPoly> PN, PD;
};

// Both polynomials are read over one generator list, because exact division and factor comparison
// need the same variables on both sides. PD is left absent when PN fails, so callers test both.
Quotient read_quotient(const Expr& n, const Expr& d) {
    Quotient q{expand::expand(n), expand::expand(d), {}, {}};
    const std::vector<Expr> g = mpoly::generators(expr::add({q.N, q.D}));
    q.PN = MPoly::from_expr(q.N, g);
    if (q.PN) q.PD = MPoly::from_expr(q.D, g);
    return q;
}

// The denominator's factors; the denominator as one factor when the factoriser refuses it,
// so that only what divides it as a whole cancels.
mpoly::Factored denominator_factors(const MPoly& D) {
    try {
        return mpoly::factor(D);
    } catch (const SymError&) {
        return {Rational(1), {{D, 1}}};
    }
}

}  // namespace

// Returns numerator and denominator without cancelling common factors between them; that is left
// to simplify_rational and factor. 1/x + 1/x^2 gives (x^2 + x) over x^3.
std::pair<Expr, Expr> together(const Expr& e) {
    switch (e->kind()) {
        case Kind::Num: {
            const Num& v = e->num();
            if (v.is_exact() && v.im().is_zero()) return {expr::big(v.re().num()), expr::big(v.re().den())};
            return {e, expr::one()};
        }
        case Kind::Add: {
            Expr n = expr::zero(), d = expr::one();
            for (const Expr& t : e->args()) {
                auto [tn, td] = together(t);
                // Only a denominator that matches the accumulated one structurally is shared;
                // otherwise the two fractions are cross-multiplied.
                if (same(td, d)) {
                    n = expr::add({n, tn});
                } else {
                    n = expr::add({expr::mul({n, td}), expr::mul({tn, d})});
                    d = expr::mul({d, td});
                }
            }
            return {n, d};
        }
        case Kind::Mul: {
            std::vector<Expr> ns, ds;
            for (const Expr& f : e->args()) {
                auto [fn, fd] = together(f);
                ns.push_back(std::move(fn));
                ds.push_back(std::move(fd));
            }
            return {expr::mul(std::move(ns)), expr::mul(std::move(ds))};
        }
        case Kind::Pow: {
            const Expr& x = e->exponent();
            if (!x->is_num()) return {e, expr::one()};
            // A nonzero integer power distributes over the fraction, and a negative one swaps its
            // parts: (a/b)^(-2) gives b^2 over a^2. BigInt carries the negation, so the most
            // negative 64-bit exponent does not overflow.
            if (const auto k = x->num().as_i64(); k && *k != 0) {
                auto [bn, bd] = together(e->base());
                if (*k >= 1) return {expr::pow(bn, x), expr::pow(bd, x)};
                const Expr m = expr::big(-BigInt(*k));
                return {expr::pow(bd, m), expr::pow(bn, m)};
            }
            // A fractional power is not split over the base's own fraction, since (a/b)^q = a^q /
            // b^q can fail for complex values. Only its sign is used, so x^(-1/2) becomes 1 over
            // x^(1/2).
            if (negative_real(x->num())) return {expr::one(), expr::pow(e->base(), expr::neg(x))};
            return {e, expr::one()};
        }
        default: return {e, expr::one()};
    }
}

// Applies f to the arguments of the outermost functions and does not descend further itself; f has
// to deal with nested ones, as simplify_rational does by calling back here. The function is
// evaluated again because its new argument may have a simpler value.
Expr map_functions(const Expr& e, const std::function<Expr(const Expr&)>& f) {
    if (e->is_fun()) {
        std::vector<Expr> args;
        args.reserve(e->args().size());
        for (const Expr& a : e->args()) args.push_back(f(a));
        return func::eval(e->fun(), std::move(args));
    }
    return expr::map(e, [&](const Expr& k) { return map_functions(k, f); });
}

// Cancels by dividing the numerator by each factor of the denominator, so the numerator need not
// be factored. (x^2 - 1)/(x - 1) divides once, leaves nothing over and returns x + 1.
Expr simplify_rational(const Expr& e) {
    if (e->is_rel()) return expr::raw_rel(e->rel(), simplify_rational(e->lhs()), simplify_rational(e->rhs()));
    const Expr c = map_functions(e, simplify_rational);
    auto [n, d] = together(c);
    Quotient q = read_quotient(n, d);
    // When either part is not a polynomial over the generators, the expanded quotient is returned
    // without cancelling.
    if (!q.PN || !q.PD) return q.D->is_num() && q.D->num().is_one() ? q.N : expr::div(q.N, q.D);
    if (q.PN->terms.empty()) return expr::zero();
    // A denominator that expands to zero: the quotient is a division by zero.
    if (q.PD->terms.empty()) return expr::div(q.N, expr::zero());
    const mpoly::Factored F = denominator_factors(*q.PD);
    MPoly R = std::move(*q.PN);
    std::vector<Expr> leftover;
    for (const auto& [f, k] : F.factors) {
        // j counts the copies of f not yet cancelled. For x/x^3 the first division works at j = 3,
        // the second fails at j = 2, and x^2 stays in the denominator.
        for (std::uint32_t j = k; j > 0; --j) {
            auto Q = MPoly::divexact(R, f);
            if (!Q) {
                leftover.push_back(expr::pow(f.to_expr(), expr::int_(j)));
                break;
            }
            R = std::move(*Q);
        }
    }
    auto [cN, P] = mpoly::primitive(R);
    // The rational contents are combined and reduced apart from the polynomials, so the numerator
    // and denominator of r go to their own sides.
    const Rational r = cN / F.content;
    const Expr num = expand::expand(expr::mul({expr::big(r.num()), P.to_expr()}));
    const Expr den = expand::expand(expr::mul({expr::big(r.den()), expr::mul(std::move(leftover))}));
    if (den->is_num() && den->num().is_one()) return num;
    return expr::div(num, den);
}

FactorList factored(const MPoly& p) {
    mpoly::Factored f = mpoly::factor(p);
    FactorList out{std::move(f.content), {}};
    for (const auto& [g, m] : f.factors) out.factors.emplace_back(g.to_expr(), m);
    return out;
}

// Factors both sides, unlike simplify_rational, and keeps the result as a product. A refusal by
// the factoriser is not caught here and reaches the caller.
Expr factor(const Expr& e) {
    auto [n0, d0] = together(e);
    Quotient q = read_quotient(n0, d0);
    if (!q.PN || !q.PD) return e;
    if (q.PN->terms.empty()) return expr::zero();
    if (q.PD->terms.empty()) return expr::div(q.N, expr::zero());
    FactorList FN = factored(*q.PN), FD = factored(*q.PD);
    for (auto& [f, m] : FN.factors) {
        for (auto& [g, k] : FD.factors) {
            if (!same(f, g)) continue;
            // The shared multiplicity comes off both sides: f^3 over f leaves 2 and 0, and the
            // loops below skip the zero.
            const std::uint32_t j = std::min(m, k);
            m -= j;
            k -= j;
            break;
        }
    }
    std::vector<Expr> powers;
    for (const auto& [f, m] : FN.factors)
        if (m > 0) powers.push_back(expr::pow(f, expr::int_(m)));
    for (const auto& [g, k] : FD.factors)
        if (k > 0) powers.push_back(expr::pow(g, expr::int_(-static_cast<std::int64_t>(k))));
    const Expr M = expr::mul(std::move(powers));
    const Rational c = FN.content / FD.content;
    if (c.is_one()) return M;
    const Expr cn = expr::qnum(c);
    if (M->is_num() && M->num().is_one()) return cn;
    if (M->is_mul()) {
        // If the product already starts with a number, ordinary multiplication merges the two
        // instead of leaving two numeric factors.
        if (!M->args().empty() && M->args()[0]->is_num()) return expr::mul({cn, M});
        // The factors are copied beside the constant, which keeps the product flat instead of
        // nesting one inside another.
        std::vector<Expr> fs{cn};
        fs.insert(fs.end(), M->args().begin(), M->args().end());
        return expr::raw_mul(std::move(fs));
    }
    return expr::raw_mul({cn, M});
}

}  // namespace sym::simplify
