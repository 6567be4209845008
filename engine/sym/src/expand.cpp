// Expansion: products of sums multiplied out in full and collected once, integer powers of
// sums by repeated multiplication collected after every step. Both poll the interrupt flag
// and refuse a term list that would grow beyond MAX_TERMS.
#include <climits>
#include <cmath>
#include <optional>
#include <unordered_map>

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

// A sum whose terms are exact numbers times products of symbols to positive integer powers
// is raised by multiplying exponent vectors and exact coefficients directly: the products
// and collections that repeated multiplication through the constructors would perform give
// exactly these monomials and coefficients, and each monomial is then built in the form
// those constructors give it. Nothing else takes this path.
struct Monomials {
    std::vector<std::string> names;                       // the symbols, in first appearance
    std::vector<std::pair<std::vector<std::uint64_t>, Num>> terms;
};

struct VecHash {
    std::size_t operator()(const std::vector<std::uint64_t>& v) const {
        std::uint64_t h = 0x9E3779B97F4A7C15ULL;
        for (std::uint64_t x : v) h = (h ^ x) * 0xff51afd7ed558ccdULL + (h >> 29);
        return static_cast<std::size_t>(h);
    }
};

// Limit on a single exponent of the fast path, far below overflow of its sums.
constexpr std::uint64_t MAX_MONO_EXP = std::uint64_t{1} << 40;

bool add_factor(const Expr& f, Monomials& m, std::vector<std::uint64_t>& exps, Num& c) {
    if (f->is_num()) {
        if (!f->num().is_exact()) return false;
        c = Num::mul(c, f->num());
        return true;
    }
    const Expr* base = &f;
    std::uint64_t e = 1;
    if (f->is_pow()) {
        const Expr& x = f->exponent();
        if (!x->is_num() || !x->num().is_integer()) return false;
        auto v = x->num().as_i64();
        if (!v || *v < 1 || static_cast<std::uint64_t>(*v) > MAX_MONO_EXP) return false;
        e = static_cast<std::uint64_t>(*v);
        base = &f->base();
    }
    if (!(*base)->is_sym()) return false;
    std::size_t k = 0;
    while (k < m.names.size() && m.names[k] != (*base)->name()) ++k;
    if (k == m.names.size()) {
        m.names.push_back((*base)->name());
        for (auto& t : m.terms) t.first.push_back(0);
        exps.push_back(0);
    }
    exps[k] += e;
    return true;
}

std::optional<Monomials> as_monomials(const std::vector<Expr>& ts) {
    Monomials m;
    for (const Expr& t : ts) {
        std::vector<std::uint64_t> exps(m.names.size(), 0);
        Num c = Num::from_int(1);
        bool ok = true;
        if (t->is_mul()) {
            for (const Expr& f : t->args()) ok = ok && add_factor(f, m, exps, c);
        } else {
            ok = add_factor(t, m, exps, c);
        }
        if (!ok) return std::nullopt;
        exps.resize(m.names.size(), 0);
        m.terms.emplace_back(std::move(exps), std::move(c));
    }
    for (auto& t : m.terms) t.first.resize(m.names.size(), 0);
    return m;
}

// A coefficient: a machine integer while it fits, else an exact number.
struct Coef {
    bool small = true;
    std::int64_t v = 0;
    Num big;

    static Coef of(const Num& n) {
        Coef c;
        if (auto i = n.as_i64(); i && *i > INT64_MIN) c.v = *i;
        else c = Coef{false, 0, n};
        return c;
    }
    Num num() const { return small ? Num::from_int(v) : big; }
    bool is_zero() const { return small ? v == 0 : big.is_zero(); }
    static Coef fit(__int128 r) {
        if (r > INT64_MIN && r <= INT64_MAX) return Coef{true, static_cast<std::int64_t>(r), Num()};
        return Coef{false, 0, Num(Rational(BigInt(r)))};
    }
    static Coef mul(const Coef& a, const Coef& b) {
        if (a.small && b.small) return fit(static_cast<__int128>(a.v) * b.v);
        return Coef{false, 0, Num::mul(a.num(), b.num())};
    }
    static Coef add(const Coef& a, const Coef& b) {
        if (a.small && b.small) return fit(static_cast<__int128>(a.v) + b.v);
        Coef r{false, 0, Num::add(a.num(), b.num())};
        if (auto i = r.big.as_i64(); i && *i > INT64_MIN) return Coef{true, *i, Num()};
        return r;
    }
};

Expr monomial_power(const Monomials& m, std::uint64_t n) {
    const std::size_t k = m.names.size();
    std::vector<std::pair<std::vector<std::uint64_t>, Coef>> terms;
    for (const auto& [te, tc] : m.terms) terms.emplace_back(te, Coef::of(tc));
    std::vector<std::pair<std::vector<std::uint64_t>, Coef>> cur{{std::vector<std::uint64_t>(k, 0), Coef{true, 1, Num()}}};
    for (std::uint64_t step = 0; step < n; ++step) {
        check_terms(cur.size(), terms.size());
        std::vector<std::pair<std::vector<std::uint64_t>, Coef>> next;
        next.reserve(cur.size() * 2);
        std::unordered_map<std::vector<std::uint64_t>, std::size_t, VecHash> index;
        index.reserve(cur.size() * terms.size());
        std::vector<std::uint64_t> e(k);
        for (const auto& [ae, ac] : cur) {
            interrupt::poll();
            for (const auto& [te, tc] : terms) {
                for (std::size_t i = 0; i < k; ++i) e[i] = ae[i] + te[i];
                Coef c = Coef::mul(ac, tc);
                auto it = index.find(e);
                if (it != index.end()) {
                    next[it->second].second = Coef::add(next[it->second].second, c);
                } else {
                    index.emplace(e, next.size());
                    next.emplace_back(e, std::move(c));
                }
            }
        }
        cur.clear();
        for (auto& t : next)
            if (!t.second.is_zero()) cur.push_back(std::move(t));
        interrupt::poll();
    }
    std::vector<Expr> syms;
    for (const auto& name : m.names) syms.push_back(expr::sym(name));
    std::vector<Expr> out;
    out.reserve(cur.size());
    for (auto& [e, cc] : cur) {
        Num c = cc.num();
        std::vector<Expr> fs;
        for (std::size_t i = 0; i < k; ++i) {
            if (e[i] == 0) continue;
            fs.push_back(e[i] == 1 ? syms[i] : expr::raw_pow(syms[i], expr::int_(static_cast<std::int64_t>(e[i]))));
        }
        expr::sort_canonical(fs);
        if (fs.empty()) {
            out.push_back(expr::num(std::move(c)));
        } else if (c.is_one()) {
            out.push_back(fs.size() == 1 ? fs[0] : expr::raw_mul(std::move(fs)));
        } else {
            fs.insert(fs.begin(), expr::num(std::move(c)));
            out.push_back(expr::raw_mul(std::move(fs)));
        }
    }
    return expr::add(std::move(out));
}

// Raising a sum of m terms to the n-th power by repeated multiplication: step k multiplies
// at most binomial(k + m - 1, m - 1) terms by the m terms of the sum, with coefficients of
// up to k (b + log2 m) bits for coefficients of b bits in the sum. A product of coefficients
// costs about POWER_STEP_COST units plus one per 64-bit word. Past `limit` the count stops.
constexpr double POWER_STEP_COST = 64.0;

double power_cost(const std::vector<Expr>& ts, std::uint64_t n, double limit = MAX_POWER_COST) {
    const double m = static_cast<double>(ts.size());
    double b = 1.0;
    for (const Expr& t : ts) b = std::max(b, static_cast<double>(expr::split_coeff(t).first.bits()));
    const double growth = b + std::log2(m) + 1.0;
    double terms = 1.0, cost = 0.0;
    for (std::uint64_t k = 0; k < n && cost <= limit; ++k) {
        cost += terms * m * (POWER_STEP_COST + static_cast<double>(k) * growth / 64.0);
        terms = terms * (static_cast<double>(k) + m) / (static_cast<double>(k) + 1.0);
    }
    return cost;
}

}  // namespace

std::vector<Expr> terms(const Expr& e) {
    if (e->is_add()) return e->args();
    return {e};
}

Expr power_of_sum(const Expr& s, std::uint64_t n) {
    const std::vector<Expr> ts = terms(s);
    // The result has at most binomial(n + m - 1, m - 1) terms for m terms of the sum, and the
    // steps together cost about power_cost; past MAX_TERMS or MAX_POWER_COST the expansion is
    // refused before any work.
    const std::uint64_t m = ts.size();
    if (m >= 2) {
        unsigned __int128 bound = 1;
        const std::uint64_t k = m - 1;
        for (std::uint64_t i = 1; i <= k && bound <= MAX_TERMS; ++i) bound = bound * (n + i) / i;
        if (n > MAX_TERMS || bound > MAX_TERMS || power_cost(ts, n) > MAX_POWER_COST)
            err::value_error("expansion too large: (" + std::to_string(m) + " terms)^" + std::to_string(n));
    }
    if (auto mono = as_monomials(ts)) return monomial_power(*mono, n);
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
