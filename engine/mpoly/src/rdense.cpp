// Recursive dense polynomials modulo a prime: schoolbook products, exact division by leading
// coefficients, and the subresultant pseudo-remainder sequence (Collins, Brown-Traub) on
// primitive parts, with the contents' gcd one level lower.
#include "rdense.hpp"

#include <algorithm>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace mpoly::rdense {

namespace {

// Arithmetic walks both operands down in step and compares their leaf flags, so operands of
// different depth end here when a residue meets a vector.
[[noreturn]] void levels_differ() { qn::panic("internal error: entered unreachable code: levels differ"); }
[[noreturn]] void constant_at_level() {
    qn::panic("internal error: entered unreachable code: a constant at a positive level");
}

// Removes zeros only from the end, so inner zero coefficients keep their positions: [3, 0, 5, 0]
// becomes [3, 0, 5]. Degree tests read v.size() and zero tests read v.empty(), so both depend on
// this after a cancellation.
void trim(D& a) {
    while (!a.v.empty() && a.v.back().is_zero()) a.v.pop_back();
}

// The zero of the level of `like`.
D zero_like(const D& like) { return like.leaf ? D::constant(0) : D::vec(); }

// Follows last coefficients, which are nonzero in a trimmed nonzero polynomial, so the walk
// reaches a leaf and counts the full depth. A zero polynomial stops at its empty vector and yields
// 1 whatever its real level, so callers pass nonzero values.
std::size_t level(const D& a) {
    std::size_t l = 0;
    const D* p = &a;
    while (!p->leaf) {
        ++l;
        if (p->v.empty()) break;
        p = &p->v.back();
    }
    return l;
}

// Wraps the residue 1 in l one-element vectors; l = 2 gives [[1]].
D one(std::size_t l) {
    D r = D::constant(1);
    for (std::size_t i = 0; i < l; ++i) r = D::vec({std::move(r)});
    return r;
}

D one_like(const D& a) { return one(level(a)); }

std::uint64_t leading_constant(const D& a) {
    const D* p = &a;
    while (!p->leaf) {
        if (p->v.empty()) return 0;
        p = &p->v.back();
    }
    return p->c;
}

// True only for a nonzero residue wrapped in one-element vectors, that is, a polynomial of degree
// 0 in each variable.
bool is_unit(const D& a) {
    const D* p = &a;
    while (!p->leaf) {
        if (p->v.size() != 1) return false;
        p = &p->v[0];
    }
    return p->c != 0;
}

// Splits the terms listed in idx by their exponent of variable i and recurses on each bucket for
// the next variable. Exponents 0 and 2 make three buckets, and the empty middle one becomes the
// zero of the next level, so the vectors grow with the largest exponent and not with the number of
// terms.
void build(D& out, std::size_t i, std::size_t nvars, const std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>>& t,
           const std::vector<std::size_t>& idx, std::uint64_t p) {
    if (i == nvars) {
        std::uint64_t s = 0;
        for (auto k : idx) s = (s + t[k].second) % p;
        out = D::constant(s);
        return;
    }
    out = D::vec();
    if (idx.empty()) return;
    std::uint64_t E = 0;
    for (auto k : idx) E = std::max(E, t[k].first[i]);
    std::vector<std::vector<std::size_t>> by(E + 1);
    for (auto k : idx) by[t[k].first[i]].push_back(k);
    out.v.resize(E + 1);
    for (std::uint64_t e = 0; e <= E; ++e) build(out.v[e], i + 1, nvars, t, by[e], p);
    trim(out);
}

// The vector e is shared by the whole recursion and holds the exponents of the current path.
void walk(const D& a, std::size_t d, std::vector<std::uint64_t>& e, std::uint32_t bits, gcd::TermsModP& out) {
    if (a.leaf) {
        if (a.c != 0) out.emplace_back(pack(e, bits), a.c);
        return;
    }
    if (d >= e.size()) constant_at_level();
    for (std::size_t k = 0; k < a.v.size(); ++k) {
        e[d] = k;
        walk(a.v[k], d + 1, e, bits, out);
    }
    // Resetting the position keeps the deeper exponents at zero for a leaf that is met before all
    // variables have been fixed.
    e[d] = 0;
}

}  // namespace

D from_words(std::size_t nvars, std::uint32_t bits, const gcd::TermsModP& words) {
    std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> t;
    std::uint64_t p = ~std::uint64_t{0};
    for (const auto& [w, c] : words)
        if (c != 0) t.emplace_back(unpack(w, nvars, bits), c);
    if (nvars == 0) return D::constant(t.empty() ? 0 : t[0].second);
    std::vector<std::size_t> idx(t.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
    D out;
    build(out, 0, nvars, t, idx, p);
    return out;
}

gcd::TermsModP to_words(std::size_t nvars, std::uint32_t bits, const D& a) {
    gcd::TermsModP out;
    if (nvars == 0) {
        if (a.leaf && a.c != 0) out.emplace_back(0, a.c);
        return out;
    }
    std::vector<std::uint64_t> e(nvars, 0);
    walk(a, 0, e, bits, out);
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    return out;
}

// Adds a * b into acc, which must have the level of the operands and must not be one of them,
// because it is resized and written while they are read.
void Ring::addmul(D& acc, const D& a, const D& b) const {
    if (a.leaf != b.leaf) levels_differ();
    if (a.leaf) {
        acc.c = m_.add(acc.c, m_.mul(a.c, b.c));
        return;
    }
    if (a.v.empty() || b.v.empty()) return;
    if (acc.leaf) levels_differ();
    const std::size_t len = a.v.size() + b.v.size() - 1;
    if (acc.v.size() < len) acc.v.resize(len, zero_like(a.v[0]));
    for (std::size_t i = 0; i < a.v.size(); ++i) {
        if (a.v[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.v.size(); ++j)
            if (!b.v[j].is_zero()) addmul(acc.v[i + j], a.v[i], b.v[j]);
    }
    // A sum can cancel the top coefficients already held in acc, so the length is restored here.
    trim(acc);
}

D Ring::mul(const D& a, const D& b) const {
    if (a.leaf != b.leaf) levels_differ();
    if (a.leaf) return D::constant(m_.mul(a.c, b.c));
    D acc = D::vec();
    addmul(acc, a, b);
    return acc;
}

void Ring::add_scaled(D& a, const D& b, std::uint64_t s) const {
    if (a.leaf != b.leaf) levels_differ();
    if (a.leaf) {
        a.c = m_.add(a.c, m_.mul(s, b.c));
        return;
    }
    if (b.v.empty()) return;
    if (a.v.size() < b.v.size()) a.v.resize(b.v.size(), zero_like(b.v[0]));
    for (std::size_t j = 0; j < b.v.size(); ++j)
        if (!b.v[j].is_zero()) add_scaled(a.v[j], b.v[j], s);
    trim(a);
}

// With s = 0 each coefficient vanishes and the trim leaves the empty vector.
D Ring::scale(const D& a, std::uint64_t s) const {
    if (a.leaf) return D::constant(m_.mul(a.c, s));
    D r = D::vec();
    r.v.reserve(a.v.size());
    for (const auto& x : a.v) r.v.push_back(scale(x, s));
    trim(r);
    return r;
}

// Long division in the main variable, with each leading coefficient divided recursively one level
// lower. Modulo 7, [6, 0, 1] / [6, 1] first takes e = 1 and s = 1, leaving R = [6, 1], then e = 0
// and s = 1, leaving zero, so Q = [1, 1]. A zero divisor gives no quotient, even for a zero
// dividend.
std::optional<D> Ring::divexact(const D& a, const D& b) const {
    if (a.leaf != b.leaf) levels_differ();
    if (a.leaf) {
        if (b.c == 0) return std::nullopt;
        const auto inv = m_.inv(b.c);
        if (!inv) return std::nullopt;
        return D::constant(m_.mul(a.c, *inv));
    }
    if (b.v.empty()) return std::nullopt;
    D R = a, Q = D::vec();
    const std::uint64_t minus_one = m_.n() - 1;
    std::uint64_t steps = 0;
    for (;;) {
        interrupt::poll_every(++steps, 255);
        if (R.v.empty()) {
            trim(Q);
            return Q;
        }
        // A nonzero remainder shorter than b can't be cancelled, so b does not divide a.
        if (R.v.size() < b.v.size()) return std::nullopt;
        auto s = divexact(R.v.back(), b.v.back());
        if (!s) return std::nullopt;
        const std::size_t e = R.v.size() - b.v.size();
        if (Q.v.size() < e + 1) Q.v.resize(e + 1, zero_like(b.v.back()));
        // R -= x^e * s * b.
        D sb = mul(D::vec({*s}), b);
        D shifted = D::vec();
        shifted.v.assign(e, zero_like(b.v.back()));
        for (auto& x : sb.v) shifted.v.push_back(std::move(x));
        // The move has to follow the product above, which still copies s.
        Q.v[e] = std::move(*s);
        // Scaling by n - 1 is subtraction. The leading terms cancel and the trim inside add_scaled
        // shortens R, which makes the loop end.
        add_scaled(R, shifted, minus_one);
    }
}

// Zero and already monic inputs come back unchanged; otherwise the leading constant needs an
// inverse, which a prime modulus provides.
D Ring::normal(const D& a) const {
    const std::uint64_t c = leading_constant(a);
    if (c <= 1) return a;
    return scale(a, *m_.inv(c));
}

// Folds the nonzero coefficients with gcd one level lower and stops at a unit, which further
// coefficients can't change. The input must be nonzero, or no coefficient sets r; gcd returns
// early for zero operands for this reason.
D Ring::content(const D& a) const {
    if (a.leaf) constant_at_level();
    std::optional<D> r;
    for (const auto& q : a.v) {
        if (q.is_zero()) continue;
        r = r ? gcd(*r, q) : normal(q);
        if (is_unit(*r)) break;
    }
    return *r;
}

D Ring::pp(const D& a) const {
    auto q = divexact(a, D::vec({content(a)}));
    if (!q) qn::panic("content divides");
    return normal(*q);
}

D Ring::gcd(const D& a, const D& b) const {
    if (a.leaf != b.leaf) levels_differ();
    if (a.is_zero()) return normal(b);
    if (b.is_zero()) return normal(a);
    if (a.leaf) return D::constant(1);
    interrupt::poll();
    const D c = gcd(content(a), content(b));
    D A = pp(a), B = pp(b);
    // The longer operand must be A, because delta below is an unsigned difference.
    if (A.v.size() < B.v.size()) std::swap(A, B);
    D g = one_like(A.v.back()), h = g;
    D P;
    for (;;) {
        interrupt::poll();
        // B is nonzero and free of the main variable, while A has no common factor of that kind
        // beyond constants, so the primitive parts are coprime.
        if (B.v.size() == 1) {
            P = one(level(A));
            break;
        }
        const std::size_t delta = A.v.size() - B.v.size();
        // The pseudo-remainder lc(B)^(delta + 1) A mod B.
        D R = A;
        std::size_t t = 0;
        const D lcB = B.v.back();
        const std::uint64_t minus_one = m_.n() - 1;
        while (!R.v.empty() && R.v.size() >= B.v.size()) {
            const std::size_t e = R.v.size() - B.v.size();
            D next = mul(D::vec({lcB}), R);
            D sb = mul(D::vec({R.v.back()}), B);
            D shifted = D::vec();
            shifted.v.assign(e, zero_like(lcB));
            for (auto& x : sb.v) shifted.v.push_back(std::move(x));
            add_scaled(next, shifted, minus_one);
            R = std::move(next);
            ++t;
        }
        // A step that cancels several degrees at once leaves fewer than delta + 1 multiplications
        // by lcB. The missing ones are made up here, since the division by g * h^delta is exact
        // only for the full power.
        for (; t < delta + 1; ++t) R = mul(D::vec({lcB}), R);
        if (R.v.empty()) {
            P = pp(B);
            break;
        }
        D gh = g;
        for (std::size_t i = 0; i < delta; ++i) gh = mul(gh, h);
        auto Bn = divexact(R, D::vec({gh}));
        if (!Bn) qn::panic("subresultant division");
        A = std::move(B);
        B = std::move(*Bn);
        g = A.v.back();
        // Sets h to g^delta / h^(delta - 1): delta = 1 gives g, and delta = 2 gives g^2 / h. Equal
        // degrees occur only in the first round, where h stays 1.
        if (delta != 0) {
            D num = one_like(g), den = one_like(h);
            for (std::size_t i = 0; i < delta; ++i) num = mul(num, g);
            for (std::size_t i = 0; i + 1 < delta; ++i) den = mul(den, h);
            auto hn = divexact(num, den);
            if (!hn) qn::panic("subresultant h");
            h = std::move(*hn);
        }
    }
    return normal(mul(D::vec({c}), P));
}

}  // namespace mpoly::rdense
