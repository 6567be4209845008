// Polynomial views of expressions: coefficients in one variable, degree, exact rational
// coefficients, and expressions from integer coefficient vectors.
#include <map>

#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/poly.hpp"
#include "sym/print.hpp"

namespace sym::poly {

namespace {

// The terms of the expanded expression sorted into buckets by their power of x; each
// bucket's sum is its coefficient. `top` is the largest power whose coefficient is not the
// number zero (absent when every coefficient is zero).
struct Buckets {
    // Ordered by power, which buckets relies on to find the top one. Powers whose terms cancel
    // keep their entry, and powers that never occur have none.
    std::map<std::uint64_t, Expr> sums;
    std::optional<std::uint64_t> top;
};

std::optional<Buckets> buckets(const Expr& e, std::string_view x) {
    // Expanding first lets (x + 1)^2 be read as three separate terms; term_power would reject it
    // as it stands.
    const Expr E = expand::expand(e);
    std::map<std::uint64_t, std::vector<Expr>> parts;
    for (const Expr& t : expand::terms(E)) {
        auto tp = term_power(t, x);
        // One term that is not a power of x times a coefficient rejects the whole expression.
        if (!tp) return std::nullopt;
        parts[tp->first].push_back(std::move(tp->second));
    }
    Buckets b;
    for (auto& [k, ts] : parts) {
        Expr s = expr::add(std::move(ts));
        // The map is walked in ascending order, so the last nonzero sum leaves the largest power
        // in top.
        if (!s->is_zero()) b.top = k;
        b.sums.emplace(k, std::move(s));
    }
    return b;
}

[[noreturn]] void not_polynomial(const Expr& e, std::string_view x) {
    err::value_error(print::str(e) + " is not a polynomial in " + std::string(x));
}

}  // namespace

// Splits a single term into its power of x and its coefficient: 3*a*x^2 gives (2, 3*a). A term
// without x is its own coefficient at power 0.
std::optional<std::pair<std::uint64_t, Expr>> term_power(const Expr& t, std::string_view x) {
    if (!diff::depends(t, x)) return std::pair<std::uint64_t, Expr>{0, t};
    switch (t->kind()) {
        case Kind::Sym: return std::pair<std::uint64_t, Expr>{1, expr::one()};
        case Kind::Pow: {
            // Only x itself may be the base and only a number the exponent; the test below then
            // removes fractions and negatives. So x^n, x^(1/2) and 1/x are all rejected.
            if (!t->base()->is_sym() || t->base()->name() != x || !t->exponent()->is_num()) return std::nullopt;
            const auto n = t->exponent()->num().as_i64();
            if (!n || *n < 0) return std::nullopt;
            return std::pair<std::uint64_t, Expr>{static_cast<std::uint64_t>(*n), expr::one()};
        }
        case Kind::Mul: {
            std::uint64_t k = 0;
            std::vector<Expr> coeff;
            for (const Expr& f : t->args()) {
                if (!diff::depends(f, x)) {
                    coeff.push_back(f);
                    continue;
                }
                auto p = term_power(f, x);
                // A factor that depends on x must be a bare power of it. Its coefficient has to be
                // 1, because only the power is carried on and anything else would be lost.
                if (!p || !p->second->is_num() || !p->second->num().is_one()) return std::nullopt;
                // Exponents are signed 64-bit numbers, so a sum of two stays below 2^64.
                k += p->first;
                // Checked after every addition, so k is back within the signed range before the
                // next exponent is added. The cast in degree relies on this bound.
                if (k > static_cast<std::uint64_t>(INT64_MAX))
                    err::value_error("polynomial degree too large: " + std::to_string(k));
            }
            return std::pair<std::uint64_t, Expr>{k, expr::mul(std::move(coeff))};
        }
        default: return std::nullopt;
    }
}

// Returns a dense list with the lowest power first, so the index is the power: x^2 - 1 gives {-1,
// 0, 1}. There is at least one entry, and the zero polynomial gives just one.
std::optional<std::vector<Expr>> coeffs(const Expr& e, std::string_view x) {
    auto b = buckets(e, x);
    if (!b) return std::nullopt;
    const std::uint64_t deg = b->top.value_or(0);
    // Tested before the reserve, because a short input such as x^1000000000 would otherwise ask
    // for a billion entries.
    if (deg > MAX_DENSE_DEGREE) err::value_error("polynomial degree too large: " + std::to_string(deg));
    std::vector<Expr> out;
    out.reserve(deg + 1);
    for (std::uint64_t k = 0; k <= deg; ++k) {
        auto it = b->sums.find(k);
        out.push_back(it != b->sums.end() ? it->second : expr::add({}));
    }
    return out;
}

std::int64_t degree(const Expr& e, std::string_view x) {
    auto b = buckets(e, x);
    if (!b) not_polynomial(e, x);
    // The zero polynomial has degree -1, which keeps it apart from nonzero constants, whose degree
    // is 0.
    return b->top ? static_cast<std::int64_t>(*b->top) : -1;
}

// Reads a single bucket without building the dense list, so the degree limit of coeffs does not
// apply. Powers above the top and gaps below it both give zero.
std::optional<Expr> coefficient(const Expr& e, std::string_view x, std::uint64_t n) {
    auto b = buckets(e, x);
    if (!b) return std::nullopt;
    if (n > b->top.value_or(0)) return expr::zero();
    auto it = b->sums.find(n);
    return it != b->sums.end() ? it->second : expr::add({});
}

std::optional<Rational> rational_value(const Expr& c) {
    if (!c->is_num()) return std::nullopt;
    const Num& v = c->num();
    // Floats and numbers with an imaginary part are refused, so no rounded value passes as exact.
    if (!v.is_exact() || !v.im().is_zero()) return std::nullopt;
    return v.re();
}

// A single coefficient that is not an exact rational number, such as a symbol or a float, makes
// the whole result empty.
std::optional<std::vector<Rational>> rational_coeffs(const Expr& e, std::string_view x) {
    auto cs = coeffs(e, x);
    if (!cs) return std::nullopt;
    std::vector<Rational> out;
    out.reserve(cs->size());
    for (const Expr& c : *cs) {
        auto q = rational_value(c);
        if (!q) return std::nullopt;
        out.push_back(std::move(*q));
    }
    return out;
}

// Entry i is the coefficient of x^i. x may be any expression, not only a symbol.
Expr zpoly_expr(const std::vector<BigInt>& c, const Expr& x) {
    std::vector<Expr> terms;
    terms.reserve(c.size());
    for (std::size_t i = 0; i < c.size(); ++i)
        terms.push_back(expr::mul({expr::big(c[i]), expr::pow(x, expr::int_(static_cast<std::int64_t>(i)))}));
    return expr::add(std::move(terms));
}

// Writes the list as a rational factor times integers without a common divisor, the last of them
// not negative. For {1/2, -3/4}, L is 4 and the integers are {2, -3}; their gcd 1 takes the sign
// of -3, so the result is -1/4 and {-2, 3}.
std::pair<Rational, std::vector<BigInt>> to_zpoly(std::span<const Rational> c) {
    BigInt L(1);
    for (const Rational& q : c)
        if (!q.is_integer()) L = L.lcm(q.den());
    std::vector<BigInt> n;
    n.reserve(c.size());
    BigInt G;
    for (const Rational& q : c) {
        n.push_back(q.is_integer() ? q.num() * L : q.num() * (L / q.den()));
        // Once the gcd is 1 it cannot change, so the remaining steps are skipped.
        if (!G.is_one()) G = G.gcd(n.back());
    }
    // Covers an empty list and one of zeros only. It must come before n.back(), which needs an
    // entry, and before the division by G.
    if (G.is_zero()) return {Rational(), {}};
    if (n.back().is_negative()) G = -G;
    if (!G.is_one())
        for (BigInt& v : n) v = v / G;
    return {Rational(G, L), std::move(n)};
}

}  // namespace sym::poly
