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

#include "arith/nmod_poly.hpp"
#include "arith/zmat.hpp"
#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "zfactor.hpp"

namespace poly {

namespace {

// Coefficients reduced into [0, m), trailing zeros removed, in place.
void reduce(UniPolyZ& a, const BigInt& m) {
    for (auto& c : a) mpz_fdiv_r(c.raw(), c.raw(), m.raw());
    ztrim(a);
}

void add_to(UniPolyZ& a, const UniPolyZ& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
}

void sub_from(UniPolyZ& a, const UniPolyZ& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) a[i] -= b[i];
}

// (q, r) with a = q b + r modulo m, b monic modulo m: classical division, each remainder
// coefficient reduced only when it becomes a quotient digit and at the end.
std::pair<UniPolyZ, UniPolyZ> divrem_monic(UniPolyZ a, const UniPolyZ& b, const BigInt& m) {
    ztrim(a);
    if (a.size() < b.size()) {
        reduce(a, m);
        return {UniPolyZ{}, std::move(a)};
    }
    const std::size_t lb = b.size();
    UniPolyZ q(a.size() - lb + 1);
    for (std::size_t i = q.size(); i-- > 0;) {
        BigInt& c = q[i];
        mpz_fdiv_r(c.raw(), a[i + lb - 1].raw(), m.raw());
        if (c.is_zero()) continue;
        for (std::size_t j = 0; j + 1 < lb; ++j) mpz_submul(a[i + j].raw(), c.raw(), b[j].raw());
    }
    a.resize(lb - 1);
    reduce(a, m);
    ztrim(q);
    return {std::move(q), std::move(a)};
}

UniPolyZ reduced(const UniPolyZ& a, const BigInt& m) {
    UniPolyZ r = a;
    reduce(r, m);
    return r;
}

// a = (a / d) mod m for a divisible by d.
void divide_reduce(UniPolyZ& a, const BigInt& d, const BigInt& m) {
    for (auto& c : a) {
        mpz_divexact(c.raw(), c.raw(), d.raw());
        mpz_fdiv_r(c.raw(), c.raw(), m.raw());
    }
    ztrim(a);
}

// a += c b.
void add_scaled(UniPolyZ& a, const UniPolyZ& b, const BigInt& c) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) mpz_addmul(a[i].raw(), c.raw(), b[i].raw());
    ztrim(a);
}

struct Node {
    UniPolyZ value;         // monic, the product of the leaves below
    std::size_t left = 0, right = 0;
    bool leaf = true;
    std::size_t index = 0;  // the factor of a leaf
    UniPolyZ s, t;          // s left + t right = 1, for inner nodes
};

using WPoly = nmod_poly::Poly;

WPoly to_words(const UniPolyZ& a) {
    WPoly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = *a[i].to_u64();
    return r;
}

UniPolyZ from_words(const WPoly& a) {
    UniPolyZ r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = BigInt(a[i]);
    return r;
}

// The steps while p^e fits a word (below 2^62), on word polynomials modulo p^e; e is left at
// the exponent reached.
void lift_words(std::vector<Node>& nodes, const std::vector<std::size_t>& order, std::size_t root,
                const UniPolyZ& f, std::uint64_t p, std::uint32_t k, std::uint32_t& e) {
    std::vector<WPoly> value(nodes.size()), s(nodes.size()), t(nodes.size());
    bool any = false;
    for (;;) {
        const std::uint32_t e2 = std::min<std::uint64_t>(2 * std::uint64_t{e}, k);
        if (e == k) break;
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
        for (std::size_t i = 0; i < f.size(); ++i) top[i] = M.mul(zmat::mod_u64(f[i], M), *inv->to_u64());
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
    }
    if (!any) return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].value = from_words(value[i]);
        if (!nodes[i].leaf) nodes[i].s = from_words(s[i]), nodes[i].t = from_words(t[i]);
    }
}

// One step from p^e (pe) to p^(e + j) (M) whose correction lives modulo p^j < 2^62: the
// error E = V - A B is a multiple of pe, and with E1 = E / pe modulo p^j,
// s E1 = q1 B + r1, A' = A + pe (t E1 + q1 A), B' = B + pe r1 (all modulo p^j inside).
void step_words(std::vector<Node>& nodes, const std::vector<std::size_t>& order, std::size_t root,
                const UniPolyZ& f, const BigInt& lc_inv, const BigInt& pe, const BigInt& M, std::uint64_t p,
                std::uint32_t j) {
    std::uint64_t pj = 1;
    for (std::uint32_t i = 0; i < j; ++i) pj *= p;
    const nmod::Modulus m1(pj);
    auto words_of = [&](const UniPolyZ& a) {
        WPoly w(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) w[i] = bigint::w64::fdiv_mod(a[i].raw(), pj);
        nmod_poly::trim(w);
        return w;
    };
    UniPolyZ& top = nodes[root].value;
    top.resize(f.size());
    const BigInt inv = lc_inv % M;
    for (std::size_t i = 0; i < f.size(); ++i) top[i] = f[i] * inv;
    reduce(top, M);
    for (std::size_t idx : order) {
        const Node& n = nodes[idx];
        if (n.leaf) continue;
        interrupt::poll();
        UniPolyZ& A = nodes[n.left].value;
        UniPolyZ& B = nodes[n.right].value;
        UniPolyZ E = n.value;
        sub_from(E, zpoly::mul(A, B));
        WPoly E1(E.size());
        for (std::size_t i = 0; i < E.size(); ++i) {
            mpz_divexact(E[i].raw(), E[i].raw(), pe.raw());
            E1[i] = bigint::w64::fdiv_mod(E[i].raw(), pj);
        }
        nmod_poly::trim(E1);
        if (E1.empty()) continue;
        const WPoly A1 = words_of(A), B1 = words_of(B);
        auto [q1, r1] = nmod_poly::divrem(nmod_poly::mul(words_of(n.s), E1, m1), B1, m1);
        const WPoly corr = nmod_poly::add(nmod_poly::mul(words_of(n.t), E1, m1), nmod_poly::mul(q1, A1, m1), m1);
        qn::check(corr.size() < A.size() && r1.size() < B.size(), "Hensel corrections below the leading terms");
        for (std::size_t i = 0; i < corr.size(); ++i) bigint::w64::addmul(A[i].raw(), pe.raw(), corr[i]);
        for (std::size_t i = 0; i < r1.size(); ++i) bigint::w64::addmul(B[i].raw(), pe.raw(), r1[i]);
    }
}

}  // namespace

std::vector<UniPolyZ> hensel_tree(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                                  std::uint32_t k) {
    qn::check(!f.empty() && !factors.empty(), "hensel lifting needs a polynomial and a factor");
    const BigInt P(p);
    const BigInt pk = P.pow(k);
    const auto lc_inv = f.back().mod_floor(pk).modinv(pk);
    if (!lc_inv) qn::panic("leading coefficient invertible mod p");
    const std::size_t r = factors.size();
    if (r == 1) {
        UniPolyZ g(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) g[i] = f[i] * *lc_inv;
        reduce(g, pk);
        return {std::move(g)};
    }

    // The tree, built from the leaves by joining the two of least degree (a Huffman tree,
    // which keeps the products at each level balanced by degree).
    std::vector<Node> nodes(r);
    std::vector<UniPolyModP> modp(r);
    for (std::size_t i = 0; i < r; ++i) {
        nodes[i].index = i;
        modp[i] = factors[i];
    }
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
        auto [s, t] = bezout(modp[a], modp[b], p);
        n.s = to_z(s);
        n.t = to_z(t);
        modp.push_back(fmul(modp[a], modp[b], p));
        nodes.push_back(std::move(n));
        open.push_back(nodes.size() - 1);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].value = to_z(modp[i]);
    const std::size_t root = nodes.size() - 1;

    // Inner nodes root first: every node comes after its parent.
    std::vector<std::size_t> order{root};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Node& n = nodes[order[i]];
        if (n.leaf) continue;
        order.push_back(n.left);
        order.push_back(n.right);
    }

    // Steps whose modulus fits a word run on word polynomials.
    std::uint32_t e = 1;
    lift_words(nodes, order, root, f, p, k, e);

    // The largest exponent whose power of p fits a word below 2^62.
    std::uint32_t word_exp = 0;
    for (unsigned __int128 q = p; q < (std::uint64_t{1} << 62); q *= p) ++word_exp;
    // Exponent to which the Bezout cofactors are lifted.
    std::uint32_t bezout_exp = e;

    const UniPolyZ one{BigInt(1)};
    for (; e < k;) {
        interrupt::poll();
        if (k - e <= 4 * word_exp) {
            // Few word-sized steps remain: each takes the factors from p^e to p^(e + j) with
            // j <= the cofactors' exponent, the correction computed modulo p^j in words and
            // the cofactors left as they are (they are needed modulo p^j only).
            const std::uint32_t j = std::min({k - e, bezout_exp, word_exp});
            step_words(nodes, order, root, f, *lc_inv, P.pow(e), P.pow(e + j), p, j);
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
        const BigInt inv = *lc_inv % M;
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
            const UniPolyZ s1 = reduced(n.s, M1), t1 = reduced(n.t, M1), B1 = reduced(B, M1);
            auto [q1, r1] = divrem_monic(zpoly::mul(s1, E1), B1, M1);
            UniPolyZ corr = zpoly::mul(t1, E1);
            add_to(corr, zpoly::mul(q1, reduced(A, M1)));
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
            auto [c1, d1] = divrem_monic(zpoly::mul(s1, D1), reduced(B, M1), M1);
            UniPolyZ tc = zpoly::mul(t1, D1);
            add_to(tc, zpoly::mul(c1, reduced(A, M1)));
            reduce(tc, M1);
            add_scaled(n.s, d1, -pe);
            reduce(n.s, M);
            add_scaled(n.t, tc, -pe);
            reduce(n.t, M);
        }
        e = e2;
        bezout_exp = e;
    }
    std::vector<UniPolyZ> out(r);
    for (std::size_t i = 0; i < r; ++i) out[nodes[i].index] = std::move(nodes[i].value);
    // With k = 1 the leaves are the given factors, already reduced.
    return out;
}

}  // namespace poly
