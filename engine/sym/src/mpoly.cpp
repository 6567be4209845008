// Multivariate polynomials over generator subexpressions: the generators of an expression,
// conversion from and to expressions, exact division, content and primitive part.
#include <limits>
#include <unordered_map>

#include "core/interrupt.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/mpoly.hpp"

namespace sym {

namespace {

// Every exponent the data model holds fits 32 bits; a term whose exponent would pass it is
// not a polynomial over the generators.
constexpr std::uint64_t MAX_EXP = std::numeric_limits<std::uint32_t>::max();

void walk_generators(const Expr& e, std::vector<Expr>& out, std::unordered_map<Expr, bool, ExprHash>& seen) {
    switch (e->kind()) {
        case Kind::Num: return;
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& k : e->args()) walk_generators(k, out, seen);
            return;
        case Kind::Pow:
            if (e->exponent()->is_num()) {
                const auto k = e->exponent()->num().as_i64();
                if (k && *k >= 1) {
                    walk_generators(e->base(), out, seen);
                    return;
                }
            }
            break;
        default: break;
    }
    if (seen.emplace(e, true).second) out.push_back(e);
}

// The largest exponent of each generator over all terms.
std::vector<std::uint64_t> max_exps(const MPoly& p) {
    std::vector<std::uint64_t> m(p.gens.size(), 0);
    for (const auto& [v, c] : p.terms)
        for (std::size_t i = 0; i < v.size() && i < m.size(); ++i) m[i] = std::max<std::uint64_t>(m[i], v[i]);
    return m;
}

}  // namespace

void MPoly::add_term(const Exps& v, const Rational& c) {
    if (c.is_zero()) return;
    auto [it, fresh] = terms.emplace(v, c);
    if (fresh) return;
    it->second += c;
    if (it->second.is_zero()) terms.erase(it);
}

bool operator==(const MPoly& a, const MPoly& b) {
    if (a.gens.size() != b.gens.size() || a.terms != b.terms) return false;
    for (std::size_t i = 0; i < a.gens.size(); ++i)
        if (!(a.gens[i] == b.gens[i])) return false;
    return true;
}

std::optional<MPoly> MPoly::from_expr(const Expr& e, const std::vector<Expr>& g) {
    MPoly p;
    p.gens = g;
    std::unordered_map<Expr, std::size_t, ExprHash> index;
    for (std::size_t i = 0; i < g.size(); ++i) index.emplace(g[i], i);   // the first of equal generators
    const Expr E = expand::expand(e);
    const std::vector<Expr> ts = expand::terms(E);
    // Every term holds one exponent per generator.
    const unsigned __int128 entries = static_cast<unsigned __int128>(ts.size()) * g.size();
    if (entries > MAX_EXPONENT_ENTRIES)
        err::value_error("polynomial too large: " + std::to_string(static_cast<std::uint64_t>(entries)) +
                         " exponents");
    for (const Expr& t : ts) {
        auto [c, rest] = expr::split_coeff(t);
        if (!c.is_exact() || !c.im().is_zero()) return std::nullopt;
        std::vector<std::uint64_t> v(g.size(), 0);
        auto add_factor = [&](const Expr& f) {
            auto [b, k] = expr::base_exp(f);
            if (!k->is_num()) return false;
            const auto n = k->num().as_i64();
            if (!n || *n < 1) return false;
            auto it = index.find(b);
            if (it == index.end()) return false;
            v[it->second] += static_cast<std::uint64_t>(*n);
            return v[it->second] <= MAX_EXP;
        };
        if (rest->is_mul()) {
            for (const Expr& f : rest->args())
                if (!add_factor(f)) return std::nullopt;
        } else if (!(rest->is_num() && rest->num().is_one())) {
            if (!add_factor(rest)) return std::nullopt;
        }
        p.add_term(Exps(v.begin(), v.end()), c.re());
    }
    return p;
}

Expr MPoly::to_expr() const {
    std::vector<Expr> out;
    out.reserve(terms.size());
    for (const auto& [v, c] : terms) {
        std::vector<Expr> fs{expr::qnum(c)};
        for (std::size_t i = 0; i < v.size() && i < gens.size(); ++i)
            if (v[i] != 0) fs.push_back(expr::pow(gens[i], expr::int_(v[i])));
        out.push_back(expr::mul(std::move(fs)));
    }
    return expr::add(std::move(out));
}

// Division in the lexicographic order. When b divides a, every quotient term t is a term of
// a / b, and degrees in one generator add under products, so t_i + deg_i(b) <= deg_i(a): a
// step that would pass a's degree proves that b does not divide a (and keeps every exponent
// within 32 bits).
std::optional<MPoly> MPoly::divexact(const MPoly& a, const MPoly& b) {
    interrupt::poll();
    if (b.terms.empty()) return std::nullopt;
    if (a.terms.empty()) return MPoly{a.gens, {}};
    const auto& [M, L] = *b.terms.rbegin();
    const std::vector<std::uint64_t> da = max_exps(a), db = max_exps(b);
    // The lowest terms multiply too (lex is a monomial order): b's must divide a's. Both
    // this and the degree test reject most non-divisors before the dividend is copied.
    const Exps& la = a.terms.begin()->first;
    const Exps& lb = b.terms.begin()->first;
    for (std::size_t i = 0; i < la.size() && i < lb.size(); ++i)
        if (la[i] < lb[i]) return std::nullopt;
    for (std::size_t i = 0; i < da.size() && i < db.size(); ++i)
        if (db[i] > da[i]) return std::nullopt;
    const Rational Linv = L.recip();
    MPoly R = a, Q;
    Q.gens = a.gens;
    std::uint32_t steps = 0;
    Exps t, w;
    while (!R.terms.empty()) {
        auto lead = std::prev(R.terms.end());
        const Exps& m = lead->first;
        const std::size_t n = std::min(m.size(), M.size());
        t.assign(m.size(), 0);
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (i < n && m[i] < M[i]) return std::nullopt;
            t[i] = m[i] - (i < n ? M[i] : 0);
            if (i < db.size() && i < da.size() && t[i] + db[i] > da[i]) return std::nullopt;
        }
        const Rational q = lead->second * Linv;
        Q.add_term(t, q);
        interrupt::poll();
        // q t times b: the exponent vectors t + v are distinct, so each term of b gives one
        // term of the product, subtracted from R at once.
        for (const auto& [v, d] : b.terms) {
            w.resize(std::min(t.size(), v.size()));
            for (std::size_t i = 0; i < w.size(); ++i) w[i] = t[i] + v[i];
            R.add_term(w, -(q * d));
        }
        if (++steps % 64 == 0) interrupt::poll();
        if (Q.terms.size() > MAX_DIVISION_TERMS || R.terms.size() > MAX_DIVISION_TERMS)
            err::value_error("polynomial division too large: " +
                             std::to_string(std::max(Q.terms.size(), R.terms.size())) + " terms");
    }
    return Q;
}

std::vector<BigInt> MPoly::kronecker(const std::vector<std::uint64_t>& bounds) const {
    std::map<std::uint64_t, Rational> image;
    std::uint64_t count = 0;
    for (const auto& [v, c] : terms) {
        interrupt::poll_every(count++, 63);
        std::uint64_t index = 0, w = 1;
        for (std::size_t i = 0; i < v.size(); ++i) {
            index += v[i] * w;
            w *= bounds.at(i);
        }
        auto [it, fresh] = image.emplace(index, c);
        if (!fresh) it->second += c;
    }
    BigInt L(1);
    for (const auto& [k, c] : image)
        if (!c.is_integer()) L = L.lcm(c.den());
    std::vector<BigInt> out(image.empty() ? 1 : image.rbegin()->first + 1);
    for (const auto& [k, c] : image) out[k] = c.num() * (L / c.den());
    return out;
}

namespace mpoly {

std::vector<Expr> generators(const Expr& e) {
    std::vector<Expr> out;
    std::unordered_map<Expr, bool, ExprHash> seen;
    walk_generators(expand::expand(e), out, seen);
    expr::sort_canonical(out);
    return out;
}

std::pair<Rational, MPoly> primitive(const MPoly& p) {
    BigInt L(1);
    for (const auto& [v, c] : p.terms)
        if (!c.is_integer()) L = L.lcm(c.den());
    BigInt G;
    for (const auto& [v, c] : p.terms) {
        G = G.gcd(c.num() * (L / c.den()));
        if (G.is_one()) break;
    }
    if (G.is_zero()) return {Rational(), p};
    Rational content(G, L);
    if (p.terms.rbegin()->second.is_negative()) content = -content;
    MPoly r;
    r.gens = p.gens;
    const Rational inv = content.recip();
    for (const auto& [v, c] : p.terms) r.terms.emplace_hint(r.terms.end(), v, c * inv);
    return {content, std::move(r)};
}

bool is_constant(const MPoly& p) {
    for (const auto& [v, c] : p.terms)
        for (std::uint32_t x : v)
            if (x != 0) return false;
    return true;
}

}  // namespace mpoly
}  // namespace sym
