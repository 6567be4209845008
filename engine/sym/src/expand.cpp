// Expansion: products of sums multiplied out in full and collected once, integer powers of
// sums by repeated multiplication collected after every step. Both poll the interrupt flag
// and refuse a term list that would grow beyond MAX_TERMS.
#include "core/interrupt.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"

namespace sym::expand {

namespace {

void check_terms(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 n = static_cast<unsigned __int128>(a) * b;
    if (n > MAX_TERMS)
        err::value_error("expansion too large: " +
                         std::to_string(static_cast<std::uint64_t>(std::min<unsigned __int128>(n, ~std::uint64_t{0}))) +
                         " terms");
}

}  // namespace

std::vector<Expr> terms(const Expr& e) {
    if (e->is_add()) return e->args();
    return {e};
}

Expr power_of_sum(const Expr& s, std::uint64_t n) {
    const std::vector<Expr> ts = terms(s);
    // The result has at most binomial(n + m - 1, m - 1) terms for m terms of the sum; past
    // MAX_TERMS the expansion is refused before any work.
    const std::uint64_t m = ts.size();
    if (m >= 2) {
        unsigned __int128 bound = 1;
        const std::uint64_t k = m - 1;
        for (std::uint64_t i = 1; i <= k && bound <= MAX_TERMS; ++i) bound = bound * (n + i) / i;
        if (n > MAX_TERMS || bound > MAX_TERMS)
            err::value_error("expansion too large: (" + std::to_string(m) + " terms)^" + std::to_string(n));
    }
    std::vector<Expr> cur{expr::one()};
    for (std::uint64_t step = 0; step < n; ++step) {
        check_terms(cur.size(), ts.size());
        std::vector<Expr> next;
        next.reserve(cur.size() * ts.size());
        for (const Expr& a : cur) {
            interrupt::poll();
            for (const Expr& t : ts) next.push_back(expand(expr::mul2(a, t)));
        }
        cur = terms(expr::add(std::move(next)));
        interrupt::poll();
    }
    return expr::add(std::move(cur));
}

Expr expand(const Expr& e) {
    interrupt::poll();
    Expr r = expr::map(e, [](const Expr& k) { return expand(k); });
    if (r->is_mul()) {
        std::vector<Expr> cur{expr::one()};
        for (const Expr& f : r->args()) {
            const std::vector<Expr> ts = terms(f);
            check_terms(cur.size(), ts.size());
            std::vector<Expr> next;
            next.reserve(cur.size() * ts.size());
            for (const Expr& a : cur) {
                interrupt::poll();
                for (const Expr& t : ts) next.push_back(expr::mul2(a, t));
            }
            cur = std::move(next);
            interrupt::poll();
        }
        return expr::add(std::move(cur));
    }
    if (r->is_pow() && r->base()->is_add() && r->exponent()->is_num()) {
        if (auto n = r->exponent()->num().as_i64()) {
            if (*n > 0) return power_of_sum(r->base(), static_cast<std::uint64_t>(*n));
            if (*n < 0) {
                const std::uint64_t m = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(*n);
                return expr::pow(power_of_sum(r->base(), m), expr::int_(-1));
            }
        }
    }
    return r;
}

}  // namespace sym::expand
