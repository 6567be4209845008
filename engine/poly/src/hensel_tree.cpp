// Multifactor Hensel lifting (von zur Gathen and Gerhard, "Modern Computer Algebra", 15.5):
// the factors are the leaves of a binary tree whose inner nodes hold the products of their
// leaves, with Bezout cofactors s a + t b = 1 for the two children a, b of each node. One step
// takes every node from p^e to p^(2e), root first, each node lifting its two children from
// its own new value by the quadratic step that also lifts s and t; the last step stops at p^k
// and leaves the cofactors alone. While p^e fits a word the steps run on word polynomials;
// after that the corrections are multiples of p^e and are computed on the quotient, modulo
// the smaller p^(2e - e); and the last few steps, of at most a word each, correct the factors
// only, the cofactors being needed modulo that word. Products go through the fast products
// of nmod_poly and zpoly.
#include "hensel_tree.hpp"

#include <algorithm>
#include <memory>

#include "arith/nmod_poly.hpp"
#include "arith/zmat.hpp"
#include "arith/zpoly.hpp"
#include "arith/zpoly_mod.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "zfactor.hpp"

namespace poly {

// The tree's types, named so that HenselTree's state can hold them.
namespace tree_lift {

// Coefficients reduced into [0, m), trailing zeros removed, in place.
static void reduce(UniPolyZ& a, const BigInt& m) { a = zpoly::reduce_mod(std::move(a), m); }

static void add_to(UniPolyZ& a, const UniPolyZ& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
}

static void sub_from(UniPolyZ& a, const UniPolyZ& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) a[i] -= b[i];
}

// a = (a / d) mod m for a divisible by d.
static void divide_reduce(UniPolyZ& a, const BigInt& d, const BigInt& m) {
    for (auto& c : a) {
        mpz_divexact(c.raw(), c.raw(), d.raw());
        mpz_fdiv_r(c.raw(), c.raw(), m.raw());
    }
    a = zpoly::trim(std::move(a));
}

// a += c b.
static void add_scaled(UniPolyZ& a, const UniPolyZ& b, const BigInt& c) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) mpz_addmul(a[i].raw(), c.raw(), b[i].raw());
    a = zpoly::trim(std::move(a));
}

// Where the quadratic word steps of a lift in rounds give way to linear ones (see
// HenselTree::lift).
constexpr unsigned LINEAR_BITS = 12;
constexpr std::uint32_t LINEAR_STEPS = 5;

struct Node {
    UniPolyZ value;         // monic, the product of the leaves below
    std::size_t left = 0, right = 0;
    bool leaf = true;
    std::size_t index = 0;  // the factor of a leaf
    UniPolyZ s, t;          // s left + t right = 1, for inner nodes
};

using WPoly = nmod_poly::Poly;

static WPoly to_words(const UniPolyZ& a) {
    WPoly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = *a[i].to_u64();
    return r;
}

static UniPolyZ from_words(const WPoly& a) {
    UniPolyZ r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = BigInt(a[i]);
    return r;
}

// The steps while p^e fits a word (below 2^62), on word polynomials modulo p^e; e is left at
// the exponent reached.
static void lift_words(std::vector<Node>& nodes, const std::vector<std::size_t>& order, std::size_t root,
                const UniPolyZ& f, std::uint64_t p, std::uint32_t k, std::uint32_t stop, std::uint32_t& e,
                std::uint32_t& bezout_exp) {
    std::vector<WPoly> value(nodes.size()), s(nodes.size()), t(nodes.size());
    bool any = false;
    for (;;) {
        const std::uint32_t e2 = std::min<std::uint64_t>(2 * std::uint64_t{e}, k);
        if (e == k) break;
        if (e >= stop) break;
        // p^e2 below 2^62?
        unsigned __int128 m = 1;
        for (std::uint32_t i = 0; i < e2 && m < (std::uint64_t{1} << 62); ++i) m *= p;
        if (m >= (std::uint64_t{1} << 62)) break;
        if (!any) {
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                value[i] = to_words(nodes[i].value);
                if (!nodes[i].leaf) s[i] = to_words(nodes[i].s), t[i] = to_words(nodes[i].t);
            }
            any = true;
        }
        interrupt::poll();
        const bool last = e2 == k;
        const nmod::Modulus M(static_cast<std::uint64_t>(m));
        // The root: f made monic modulo p^e2.
        const BigInt Mb(static_cast<std::uint64_t>(m));
        const auto inv = f.back().mod_floor(Mb).modinv(Mb);
        WPoly& top = value[root];
        top.assign(f.size(), 0);
        for (std::size_t i = 0; i < f.size(); ++i) top[i] = M.mul(f[i].mod_u64(M), *inv->to_u64());
        nmod_poly::trim(top);
        for (std::size_t idx : order) {
            const Node& n = nodes[idx];
            if (n.leaf) continue;
            WPoly& A = value[n.left];
            WPoly& B = value[n.right];
            const WPoly E = nmod_poly::sub(value[idx], nmod_poly::mul(A, B, M), M.n());
            auto [q, r] = nmod_poly::divrem(nmod_poly::mul(s[idx], E, M), B, M);
            WPoly A2 = nmod_poly::add(nmod_poly::add(A, nmod_poly::mul(t[idx], E, M), M), nmod_poly::mul(q, A, M), M);
            WPoly B2 = nmod_poly::add(B, r, M);
            A = std::move(A2);
            B = std::move(B2);
            if (last) continue;
            WPoly D = nmod_poly::add(nmod_poly::mul(s[idx], A, M), nmod_poly::mul(t[idx], B, M), M);
            D = nmod_poly::sub(D, WPoly{1}, M.n());
            auto [c, d] = nmod_poly::divrem(nmod_poly::mul(s[idx], D, M), B, M);
            s[idx] = nmod_poly::sub(s[idx], d, M.n());
            t[idx] = nmod_poly::sub(nmod_poly::sub(t[idx], nmod_poly::mul(t[idx], D, M), M.n()),
                                    nmod_poly::mul(c, A, M), M.n());
        }
        e = e2;
        if (!last) bezout_exp = e;
    }
    if (!any) return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].value = from_words(value[i]);
        if (!nodes[i].leaf) nodes[i].s = from_words(s[i]), nodes[i].t = from_words(t[i]);
    }
}

// Division by a fixed monic b modulo a word: the inverse of b's reversal is computed once, so
// that each quotient costs one truncated product and each remainder one more.
class Divider {
public:
    Divider() = default;
    // For dividends of up to deg b + `quotient` coefficients.
    Divider(WPoly b, std::size_t quotient, const nmod::Modulus& m)
        : b_(std::move(b)), inv_(nmod_poly::inv_series(nmod_poly::rev(b_, b_.size()), quotient, m)) {
        inv_.resize(quotient, 0);
    }

    std::pair<WPoly, WPoly> divrem(const WPoly& a, const nmod::Modulus& m) const {
        const std::size_t d = b_.size() - 1;
        if (a.size() <= d) return {WPoly{}, a};
        const std::size_t lq = a.size() - d;
        qn::check(lq <= inv_.size(), "a dividend within the divider's length");
        const WPoly ra(a.rbegin(), a.rbegin() + static_cast<std::ptrdiff_t>(lq));
        WPoly t = nmod_poly::mul(ra, std::span(inv_).first(lq), m);
        t.resize(lq, 0);
        WPoly q(t.rbegin(), t.rend());
        nmod_poly::trim(q);
        WPoly qb = nmod_poly::mul(q, std::span(b_).first(d), m);
        if (qb.size() > d) qb.resize(d);
        WPoly r = nmod_poly::sub(std::span(a).first(d), qb, m.n());
        return {std::move(q), std::move(r)};
    }

private:
    WPoly b_, inv_;
};

// What one inner node's linear steps modulo p^j need: the cofactors and the two children
// modulo p^j, and a divider by the right child. Once the exponent reached is at least j all
// of these stay fixed, since every later correction is a multiple of p^j.
struct LinearNode {
    WPoly s, t, a;
    Divider b;
};

struct LinearCache {
    std::uint32_t j = 0;
    std::uint64_t pj = 0;
    std::vector<LinearNode> nodes;
};

static WPoly words_mod(const UniPolyZ& a, std::uint64_t pj) {
    WPoly w(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) w[i] = a[i].mod_u64(pj);
    nmod_poly::trim(w);
    return w;
}

// One step from p^e (pe) to p^(e + j) (M) whose correction lives modulo p^j < 2^62: the
// error E = V - A B is a multiple of pe, and with E1 = E / pe modulo p^j,
// s E1 = q1 B + r1, A' = A + pe (t E1 + q1 A), B' = B + pe r1 (all modulo p^j inside).
// lc_inv is the inverse of lc(f) modulo M.
static void step_words(std::vector<Node>& nodes, const std::vector<std::size_t>& order, std::size_t root,
                const UniPolyZ& f, const BigInt& lc_inv, const BigInt& pe, const BigInt& M, std::uint64_t p,
                std::uint32_t j, LinearCache& cache) {
    if (cache.j != j) {
        std::uint64_t pj = 1;
        for (std::uint32_t i = 0; i < j; ++i) pj *= p;
        const nmod::Modulus m1(pj);
        cache.j = j;
        cache.pj = pj;
        cache.nodes.assign(nodes.size(), LinearNode{});
        for (std::size_t idx : order) {
            const Node& n = nodes[idx];
            if (n.leaf) continue;
            LinearNode& c = cache.nodes[idx];
            c.s = words_mod(n.s, pj);
            c.t = words_mod(n.t, pj);
            c.a = words_mod(nodes[n.left].value, pj);
            // s E1 has fewer than len(s) + len(V) coefficients.
            WPoly b = words_mod(nodes[n.right].value, pj);
            const std::size_t quotient = c.s.size() + n.value.size() - std::min(c.s.size() + n.value.size(), b.size());
            c.b = Divider(std::move(b), std::max<std::size_t>(quotient, 1), m1);
        }
    }
    const std::uint64_t pj = cache.pj;
    const nmod::Modulus m1(pj);
    UniPolyZ& top = nodes[root].value;
    top.resize(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) top[i] = f[i] * lc_inv;
    reduce(top, M);
    for (std::size_t idx : order) {
        const Node& n = nodes[idx];
        if (n.leaf) continue;
        interrupt::poll();
        const LinearNode& c = cache.nodes[idx];
        UniPolyZ& A = nodes[n.left].value;
        UniPolyZ& B = nodes[n.right].value;
        UniPolyZ E = n.value;
        sub_from(E, zpoly::mul(A, B));
        WPoly E1(E.size());
        for (std::size_t i = 0; i < E.size(); ++i) {
            mpz_divexact(E[i].raw(), E[i].raw(), pe.raw());
            E1[i] = E[i].mod_u64(pj);
        }
        nmod_poly::trim(E1);
        if (E1.empty()) continue;
        auto [q1, r1] = c.b.divrem(nmod_poly::mul(c.s, E1, m1), m1);
        const WPoly corr = nmod_poly::add(nmod_poly::mul(c.t, E1, m1), nmod_poly::mul(q1, c.a, m1), m1);
        qn::check(corr.size() < A.size() && r1.size() < B.size(), "Hensel corrections below the leading terms");
        for (std::size_t i = 0; i < corr.size(); ++i) bigint::w64::addmul(A[i].raw(), pe.raw(), corr[i]);
        for (std::size_t i = 0; i < r1.size(); ++i) bigint::w64::addmul(B[i].raw(), pe.raw(), r1[i]);
    }
}

}  // namespace tree_lift

using namespace tree_lift;

struct HenselTree::State {
    UniPolyZ f;
    std::uint64_t p = 0;
    BigInt P;
    std::size_t r = 0;
    std::vector<Node> nodes;
    std::vector<std::size_t> order;
    std::size_t root = 0;
    std::uint32_t e = 1, bezout_exp = 1, word_exp = 0;
    bool started = false, rounds = false;
    LinearCache linear;
};

HenselTree::HenselTree(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p, bool rounds)
    : s_(std::make_unique<State>()) {
    qn::check(!f.empty() && !factors.empty(), "hensel lifting needs a polynomial and a factor");
    if (f.back().abs_mod_u64(p) == 0) qn::panic("leading coefficient invertible mod p");
    State& S = *s_;
    S.f = f;
    S.p = p;
    S.rounds = rounds;
    S.P = BigInt(p);
    S.r = factors.size();
    // The largest exponent whose power of p fits a word below 2^62.
    for (unsigned __int128 q = p; q < (std::uint64_t{1} << 62); q *= p) ++S.word_exp;
    const std::size_t r = S.r;
    std::vector<Node>& nodes = S.nodes;
    nodes.resize(r);
    if (r == 1) return;

    // The tree, built from the leaves by joining the two of least degree (a Huffman tree,
    // which keeps the products at each level balanced by degree).
    std::vector<UniPolyModP> modp(r);
    for (std::size_t i = 0; i < r; ++i) {
        nodes[i].index = i;
        modp[i] = factors[i];
    }
    const nmod::Modulus mp(p);
    std::vector<std::size_t> open(r);
    for (std::size_t i = 0; i < r; ++i) open[i] = i;
    while (open.size() > 1) {
        std::sort(open.begin(), open.end(), [&](std::size_t a, std::size_t b) {
            return modp[a].size() != modp[b].size() ? modp[a].size() > modp[b].size() : a > b;
        });
        const std::size_t b = open.back();
        open.pop_back();
        const std::size_t a = open.back();
        open.pop_back();
        Node n;
        n.leaf = false;
        n.left = a;
        n.right = b;
        auto [g, s, t] = nmod_poly::xgcd(modp[a], modp[b], mp);
        n.s = to_z(s);
        n.t = to_z(t);
        modp.push_back(nmod_poly::mul(modp[a], modp[b], mp));
        nodes.push_back(std::move(n));
        open.push_back(nodes.size() - 1);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].value = to_z(modp[i]);
    S.root = nodes.size() - 1;

    // Inner nodes root first: every node comes after its parent.
    S.order = {S.root};
    for (std::size_t i = 0; i < S.order.size(); ++i) {
        const Node& n = nodes[S.order[i]];
        if (n.leaf) continue;
        S.order.push_back(n.left);
        S.order.push_back(n.right);
    }
}

HenselTree::~HenselTree() = default;

std::uint32_t HenselTree::exponent() const { return s_->e; }

std::vector<UniPolyZ> HenselTree::lift(std::uint32_t k) {
    State& S = *s_;
    const UniPolyZ& f = S.f;
    const BigInt& P = S.P;
    const std::uint64_t p = S.p;
    if (S.r == 1) {
        // The single factor is f made monic modulo p^k.
        S.e = std::max<std::uint32_t>(k, 1);
        const BigInt pk = P.pow(S.e);
        const auto inv = f.back().mod_floor(pk).modinv(pk);
        UniPolyZ g(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) g[i] = f[i] * *inv;
        reduce(g, pk);
        return {std::move(g)};
    }
    std::vector<Node>& nodes = S.nodes;
    const std::vector<std::size_t>& order = S.order;
    const std::size_t root = S.root;
    std::uint32_t& e = S.e;
    std::uint32_t& bezout_exp = S.bezout_exp;
    const std::uint32_t word_exp = S.word_exp;

    if (!S.started && k > 1) {
        S.started = true;
        // Steps whose modulus fits a word run on word polynomials, the cofactors lifted with
        // the factors. For a lift in rounds, once p^e passes 2^LINEAR_BITS and at most
        // LINEAR_STEPS steps of e remain, the rest is lifted linearly: each step adds e to
        // the exponent with corrections modulo p^e from word data fixed at that point.
        std::uint32_t stop = k;
        unsigned __int128 q = p;
        for (std::uint32_t e0 = 1; S.rounds && e0 < k && e0 <= word_exp; e0 *= 2, q = q * q) {
            if (q >= (static_cast<unsigned __int128>(1) << LINEAR_BITS) && (k - 1) / e0 <= LINEAR_STEPS) {
                stop = e0;
                break;
            }
            if (q >= (static_cast<unsigned __int128>(1) << 62)) break;
        }
        lift_words(nodes, order, root, f, p, k, stop, e, bezout_exp);
    }

    const UniPolyZ one{BigInt(1)};
    for (; e < k;) {
        interrupt::poll();
        if (k - e <= 4 * word_exp || bezout_exp < e) {
            // Word-sized steps: each takes the factors from p^e to p^(e + j) with j <= the
            // cofactors' exponent, the correction computed modulo p^j in words and the
            // cofactors left as they are (they are needed modulo p^j only). The last step may
            // pass p^k.
            const std::uint32_t j = std::min(bezout_exp, word_exp);
            const BigInt M = P.pow(e + j);
            const auto inv = f.back().mod_floor(M).modinv(M);
            step_words(nodes, order, root, f, *inv, P.pow(e), M, p, j, S.linear);
            e += j;
            continue;
        }
        const std::uint32_t e2 = std::min<std::uint64_t>(2 * std::uint64_t{e}, k);
        const bool last = e2 == k;
        // From pe = p^e to M = p^e2 = pe M1: the errors are multiples of pe, so the
        // corrections are computed modulo M1 <= pe on half-size coefficients.
        const BigInt pe = P.pow(e), M1 = P.pow(e2 - e), M = pe * M1;
        UniPolyZ& top = nodes[root].value;
        top.resize(f.size());
        const BigInt inv = *f.back().mod_floor(M).modinv(M);
        for (std::size_t i = 0; i < f.size(); ++i) top[i] = f[i] * inv;
        reduce(top, M);
        for (std::size_t idx : order) {
            Node& n = nodes[idx];
            if (n.leaf) continue;
            interrupt::poll();
            UniPolyZ& A = nodes[n.left].value;
            UniPolyZ& B = nodes[n.right].value;
            // E1 = (V - A B) / pe; s E1 = q1 B + r1; A' = A + pe (t E1 + q1 A), B' = B + pe r1.
            UniPolyZ E1 = n.value;
            sub_from(E1, zpoly::mul(A, B));
            divide_reduce(E1, pe, M1);
            const UniPolyZ s1 = zpoly::reduce_mod(n.s, M1), t1 = zpoly::reduce_mod(n.t, M1), B1 = zpoly::reduce_mod(B, M1);
            auto [q1, r1] = zpoly::divrem_mod(zpoly::mul(s1, E1), B1, M1);
            UniPolyZ corr = zpoly::mul(t1, E1);
            add_to(corr, zpoly::mul(q1, zpoly::reduce_mod(A, M1)));
            reduce(corr, M1);
            add_scaled(A, corr, pe);
            add_scaled(B, r1, pe);
            if (last) continue;
            // D1 = (s A' + t B' - 1) / pe; s D1 = c1 B' + d1; s' = s - pe d1,
            // t' = t - pe (t D1 + c1 A').
            UniPolyZ D1 = zpoly::mul(n.s, A);
            add_to(D1, zpoly::mul(n.t, B));
            sub_from(D1, one);
            divide_reduce(D1, pe, M1);
            auto [c1, d1] = zpoly::divrem_mod(zpoly::mul(s1, D1), zpoly::reduce_mod(B, M1), M1);
            UniPolyZ tc = zpoly::mul(t1, D1);
            add_to(tc, zpoly::mul(c1, zpoly::reduce_mod(A, M1)));
            reduce(tc, M1);
            add_scaled(n.s, d1, -pe);
            reduce(n.s, M);
            add_scaled(n.t, tc, -pe);
            reduce(n.t, M);
        }
        e = e2;
        if (!last) bezout_exp = e;
    }
    std::vector<UniPolyZ> out(S.r);
    for (std::size_t i = 0; i < S.r; ++i) out[nodes[i].index] = nodes[i].value;
    // With e = 1 the leaves are the given factors, already reduced.
    return out;
}

std::vector<UniPolyZ> hensel_tree(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                                  std::uint32_t k) {
    HenselTree tree(f, factors, p);
    std::vector<UniPolyZ> out = tree.lift(k);
    if (tree.exponent() > k) {
        const BigInt pk = BigInt(p).pow(k);
        for (auto& g : out) reduce(g, pk);
    }
    return out;
}

}  // namespace poly
