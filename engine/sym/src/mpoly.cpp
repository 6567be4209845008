// Multivariate polynomials over generator subexpressions: the generators of an expression,
// conversion from and to expressions, exact division, content and primitive part.
#include <limits>
#include <unordered_map>

#include "core/interrupt.hpp"
#include "integer_image.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/zpoly.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/mpoly.hpp"

namespace sym {

namespace {

// Every exponent the data model holds fits 32 bits; a term whose exponent would pass it is
// not a polynomial over the generators.
constexpr std::uint64_t MAX_EXP = std::numeric_limits<std::uint32_t>::max();

// Descends through sums, products and powers with a positive integer exponent; whatever else it
// meets, such as a function or a negative or symbolic power, is taken whole as one generator. For
// x^2*sin(y) + x^(-1) it collects x, sin(y) and x^(-1), each once, in the order met.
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

}  // namespace

// Keeps the rule that no stored coefficient is zero: adding 3 and then -3 at one exponent vector
// erases the entry. An empty map therefore means the zero polynomial, and the last entry is a true
// leading term, which divexact and primitive rely on.
void MPoly::add_term(const Exps& v, const Rational& c) {
    if (c.is_zero()) return;
    auto [it, fresh] = terms.emplace(v, c);
    // On a fresh insertion c is already stored, so adding it again would double it.
    if (fresh) return;
    it->second += c;
    if (it->second.is_zero()) terms.erase(it);
}

bool operator==(const MPoly& a, const MPoly& b) {
    // Comparing the generator counts first keeps the indexing below in range. Generators are
    // compared by position, so the same ones in another order make the polynomials unequal.
    if (a.gens.size() != b.gens.size() || a.terms != b.terms) return false;
    for (std::size_t i = 0; i < a.gens.size(); ++i)
        if (!(a.gens[i] == b.gens[i])) return false;
    return true;
}

// Reads each term of the expanded expression as a rational coefficient times generator powers:
// over {x, y}, 3*x^2*y + y becomes {2,1} with 3 and {0,1} with 1. A term that does not fit gives
// nullopt, while too many exponents raise an error.
std::optional<MPoly> MPoly::from_expr(const Expr& e, const std::vector<Expr>& g) {
    MPoly p;
    p.gens = g;
    std::unordered_map<Expr, std::size_t, ExprHash> index;
    for (std::size_t i = 0; i < g.size(); ++i) index.emplace(g[i], i);   // the first of equal generators
    const Expr E = expand::expand(e);
    const std::vector<Expr> ts = expand::terms(E);
    // Every term holds one exponent per generator.
    const unsigned __int128 entries = static_cast<unsigned __int128>(ts.size()) * g.size();
    // Tested before the loop, so no exponent vector is allocated for an oversized input; the
    // 128-bit product of the two sizes cannot wrap.
    if (entries > MAX_EXPONENT_ENTRIES)
        err::value_error("polynomial too large: " + std::to_string(static_cast<std::uint64_t>(entries)) +
                         " exponents");
    for (const Expr& t : ts) {
        auto [c, rest] = expr::split_coeff(t);
        // Terms store Rational coefficients, so a floating-point or complex one cannot be
        // represented.
        if (!c.is_exact() || !c.im().is_zero()) return std::nullopt;
        std::vector<std::uint64_t> v(g.size(), 0);
        auto add_factor = [&](const Expr& f) {
            auto [b, k] = expr::base_exp(f);
            if (!k->is_num()) return false;
            const auto n = k->num().as_i64();
            if (!n || *n < 1) return false;
            auto it = index.find(b);
            if (it == index.end()) return false;
            // The running exponent is checked after every addition, so it is at most 2^32-1 here,
            // and adding an n below 2^63 cannot overflow 64 bits.
            v[it->second] += static_cast<std::uint64_t>(*n);
            return v[it->second] <= MAX_EXP;
        };
        // The remainder is a product, a single factor, or 1 for a purely numeric term, which keeps
        // the all-zero exponent vector.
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
        // The coefficient goes in even when it is 1: mul drops a unit coefficient, and a constant
        // term has no other factor.
        std::vector<Expr> fs{expr::qnum(c)};
        for (std::size_t i = 0; i < v.size() && i < gens.size(); ++i)
            if (v[i] != 0) fs.push_back(expr::pow(gens[i], expr::int_(v[i])));
        out.push_back(expr::mul(std::move(fs)));
    }
    return expr::add(std::move(out));
}

// Exact division by the multivariate engine's heap division over the integers, on the
// primitive integer images over the generators that occur (by Gauss's lemma b divides a over
// the rationals exactly when the primitive parts divide over the integers). Operands whose
// exponent vectors do not pack into the engine's 64-bit monomials are not divided.
std::optional<MPoly> MPoly::divexact(const MPoly& a, const MPoly& b) {
    interrupt::poll();
    // The divisor is tested before the dividend, so zero over zero gives nullopt, not zero. Both
    // maps are non-empty from here on, as the first and last entries read below require.
    if (b.terms.empty()) return std::nullopt;
    if (a.terms.empty()) return MPoly{a.gens, {}};
    // Leading and lowest terms multiply (lex is a monomial order), and degrees add: both tests
    // reject most non-divisors before anything is converted.
    auto divides = [](const Exps& u, const Exps& v) {
        for (std::size_t i = 0; i < u.size() && i < v.size(); ++i)
            if (u[i] > v[i]) return false;
        return true;
    };
    // For x^2 + y over x*y, the leading vectors are {2,0} and {1,1}; the second exponent 1 exceeds
    // 0, so the division is refused at once.
    if (!divides(b.terms.rbegin()->first, a.terms.rbegin()->first) ||
        !divides(b.terms.begin()->first, a.terms.begin()->first))
        return std::nullopt;
    std::size_t width = 0;
    for (const MPoly* p : {&a, &b})
        for (const auto& [v, c] : p->terms) width = std::max(width, v.size());
    std::vector<bool> occurs(width, false);
    for (const MPoly* p : {&a, &b})
        for (const auto& [v, c] : p->terms)
            for (std::size_t i = 0; i < v.size(); ++i) occurs[i] = occurs[i] || v[i] != 0;
    // Generators absent from both operands are left out, so they take no room in the packed
    // monomials. The indices ascend, which keeps the lexicographic order of the terms.
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < width; ++i)
        if (occurs[i]) active.push_back(i);
    if (active.empty()) {   // two constants
        MPoly Q{a.gens, {}};
        Q.terms.emplace(a.terms.begin()->first, a.terms.begin()->second / b.terms.begin()->second);
        return Q;
    }
    // p = content * image with a primitive integer image.
    auto image = [&active](const MPoly& p) -> std::optional<std::pair<Rational, ::mpoly::ZPoly>> {
        // For 3/2*x + 3/4, L is 4, the integer polynomial is 6*x + 3 with content 3, and the
        // result is the pair 3/4 and 2*x + 1.
        const BigInt L = mpoly::common_denominator(p);
        auto z = mpoly::to_zpoly(p, active, L);
        if (!z) return std::nullopt;
        const BigInt g = z->content();
        return std::make_pair(Rational(g, L), z->divexact_scalar(g));
    };
    const auto A = image(a), B = image(b);
    if (!A || !B) return std::nullopt;
    std::optional<::mpoly::ZPoly> q;
    try {
        q = ::mpoly::divide::divexact(A->second, B->second, MAX_DIVISION_TERMS);
    } catch (const ::mpoly::TooLarge&) {
        err::value_error("polynomial division too large: " + std::to_string(MAX_DIVISION_TERMS + 1) + " terms");
    }
    if (!q) return std::nullopt;
    // The primitive images carry no scale, so the quotient of the two contents restores the
    // rational factor.
    return mpoly::from_zpoly(*q, a.gens, active, A->first / B->first);
}

// Substitutes powers of one variable using mixed-radix weights: with bounds {3,2}, x^2*y lands at
// index 2 + 1*3 = 5. Distinct terms stay apart only while every exponent is below its bound. The
// dense result runs up to the highest index, so callers must keep the product of the bounds small.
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
    // Denominators are gathered after colliding terms are summed, so L covers the coefficients
    // actually output. The result is the image times L, not the image itself.
    BigInt L(1);
    for (const auto& [k, c] : image)
        if (!c.is_integer()) L = L.lcm(c.den());
    // The zero polynomial yields a single zero coefficient, not an empty vector.
    std::vector<BigInt> out(image.empty() ? 1 : image.rbegin()->first + 1);
    for (const auto& [k, c] : image) out[k] = c.num() * (L / c.den());
    return out;
}

namespace mpoly {

BigInt common_denominator(const MPoly& p) {
    BigInt L(1);
    for (const auto& [v, c] : p.terms)
        if (!c.is_integer()) L = L.lcm(c.den());
    return L;
}

// L must be a multiple of every coefficient's denominator for the scaling to be exact. Exponents
// outside active are dropped, so they must be zero or different terms would coincide.
qn::Result<::mpoly::ZPoly> to_zpoly(const MPoly& p, const std::vector<std::size_t>& active, const BigInt& L) {
    std::vector<::mpoly::Term> terms;
    terms.reserve(p.terms.size());
    for (const auto& [v, c] : p.terms) {
        std::vector<std::uint64_t> e(active.size(), 0);
        for (std::size_t k = 0; k < active.size(); ++k) e[k] = active[k] < v.size() ? v[active[k]] : 0;
        terms.push_back(::mpoly::Term{std::move(e), c.num() * (L / c.den())});
    }
    return ::mpoly::ZPoly::from_terms(active.size(), std::move(terms));
}

// Undoes to_zpoly: exponents return to their generator positions, the others stay zero, and c
// scales the coefficients. Terms bypass add_term, so c must be nonzero.
MPoly from_zpoly(const ::mpoly::ZPoly& z, const std::vector<Expr>& gens, const std::vector<std::size_t>& active,
                 const Rational& c) {
    MPoly q;
    q.gens = gens;
    for (std::size_t t = 0; t < z.len(); ++t) {
        Exps v(gens.size(), 0);
        for (std::size_t k = 0; k < active.size(); ++k)
            if (active[k] < v.size()) v[active[k]] = static_cast<std::uint32_t>(z.exponent(t, k));
        Rational a(z.coeffs.value(t));
        q.terms.emplace(std::move(v), c.is_one() ? std::move(a) : a * c);
    }
    return q;
}

// Expands first, as from_expr does, so both see the same terms. The canonical sort makes the order
// independent of where each generator was met.
std::vector<Expr> generators(const Expr& e) {
    std::vector<Expr> out;
    std::unordered_map<Expr, bool, ExprHash> seen;
    walk_generators(expand::expand(e), out, seen);
    expr::sort_canonical(out);
    return out;
}

// Splits p into content times a polynomial with coprime integer coefficients and a positive
// leading one: -3/2*x + 3/4 gives -3/4 and 2*x - 1.
std::pair<Rational, MPoly> primitive(const MPoly& p) {
    const BigInt L = common_denominator(p);
    BigInt G;
    for (const auto& [v, c] : p.terms) {
        G = G.gcd(c.num() * (L / c.den()));
        if (G.is_one()) break;
    }
    // Only the zero polynomial leaves the gcd at zero; returning here keeps rbegin and recip below
    // valid.
    if (G.is_zero()) return {Rational(), p};
    Rational content(G, L);
    if (p.terms.rbegin()->second.is_negative()) content = -content;
    MPoly r;
    r.gens = p.gens;
    const Rational inv = content.recip();
    // The keys arrive already sorted, so the end hint makes each insertion cheap.
    for (const auto& [v, c] : p.terms) r.terms.emplace_hint(r.terms.end(), v, c * inv);
    return {content, std::move(r)};
}

// The zero polynomial counts as constant, since it has no term to fail the test.
bool is_constant(const MPoly& p) {
    for (const auto& [v, c] : p.terms)
        for (std::uint32_t x : v)
            if (x != 0) return false;
    return true;
}

}  // namespace mpoly
}  // namespace sym
