/*
 * Lifts roots known modulo p to a higher precision, renumbers them, and evaluates invariants at
 * the lifted values. The usual path is to lift the roots, tabulate their powers once with powers,
 * then read that table through a representative q, which says which root stands for which
 * variable. evaluate does this for one representative with big integers. evaluate_all does it for
 * many, and moves the table to one-word or two-word arithmetic when the modulus is small enough.
 */
#include "galois/roots.hpp"

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace galois {

// Lifts one root per cycle of frob and gets the rest of the cycle by applying sigma, which is
// cheaper than a lift for each root. With frob images {1, 2, 0, 3} and k at least 2, only roots 0
// and 3 are lifted; 1 and 2 follow from 0.
std::pair<Zq, std::vector<ZElem>> Roots::lifted_to(std::uint32_t e) const {
    const Zq zq_e = Zq::make(fq, e);
    const std::size_t n = roots_mod_p.size();
    const std::size_t k = fq.k();
    std::vector<std::optional<ZElem>> slots(n);
    std::vector<ZElem> P;
    if (k >= 2) {
        // sigma(t): the root of g congruent to t^p.
        const Elem tp = fq.pow(fq.t(), BigInt(fq.p));
        const ZElem s = zq_e.lift_root(fq, zq_e.g, tp);
        P.push_back(zq_e.scalar(BigInt(1)));
        // P[j] holds s^j, the image of t^j under sigma, so sigma can be applied to an element by
        // combining its coefficients with these rows.
        for (std::size_t j = 1; j < k; ++j) P.push_back(zq_e.mul(P.back(), s));
    }
    for (std::size_t h = 0; h < n; ++h) {
        // Already reached from an earlier root of the same cycle.
        if (slots[h]) continue;
        interrupt::poll();
        ZElem x = zq_e.lift_root(fq, f, roots_mod_p[h]);
        // The transform is applied to the first root of a cycle only; the others are derived from
        // the transformed value.
        if (transform) x = zq_e.eval(*transform, x);
        std::size_t pos = h;
        for (;;) {
            slots[pos] = x;
            const std::size_t nxt = frob.images[pos];
            // For k = 1 the table P is empty and sigma does nothing, so each root is lifted on its
            // own. Otherwise the walk ends when it comes back to h, which needs frob to be a
            // permutation of the root indices.
            if (nxt == h || k == 1) break;
            ZElem y(k);
            for (std::size_t j = 0; j < k; ++j) {
                if (x[j].is_zero()) continue;
                // Adds x[j] * s^j without reducing; the sums grow beyond the modulus and are
                // brought back into range once, after both loops.
                for (std::size_t i = 0; i < k; ++i) mpz_addmul(y[i].raw(), x[j].raw(), P[j][i].raw());
            }
            for (auto& c : y) c = c.mod_floor(zq_e.modulus);
            x = std::move(y);
            pos = nxt;
        }
    }
    std::vector<ZElem> out;
    out.reserve(n);
    for (auto& s : slots) {
        qn::check(s.has_value(), "a root was not lifted");
        out.push_back(std::move(*s));
    }
    return {zq_e, std::move(out)};
}

// Makes old root q[j] the new root j, in the residues, in the lifted values if present, and in
// frob. With q = {2, 0, 1} the new root 0 is the old root 2. Both checks run before anything is
// changed, so a rejected q leaves the object as it was.
void Roots::renumber(const std::vector<std::uint32_t>& q) {
    const std::size_t n = roots_mod_p.size();
    qn::check(q.size() >= n, "index out of bounds: a renumbering shorter than the roots");
    for (std::size_t j = 0; j < n; ++j) qn::check(q[j] < n, "index out of bounds: a renumbering beyond the roots");
    std::vector<Elem> r(n);
    for (std::size_t j = 0; j < n; ++j) r[j] = roots_mod_p[q[j]];
    roots_mod_p = std::move(r);
    // An empty list means nothing has been lifted yet, so there is nothing to reorder.
    if (!lifted.empty()) {
        std::vector<ZElem> l(n);
        for (std::size_t j = 0; j < n; ++j) l[j] = lifted[q[j]];
        lifted = std::move(l);
    }
    Perm qp;
    // Entries of q beyond the number of roots are ignored, so the permutation takes only the first
    // n.
    qp.images.assign(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    // frob acts on root indices, so it must be relabelled with the roots, or lifted_to would walk
    // the wrong cycles.
    frob = conjf(frob, qp);
}

PowerTable powers(const Zq& ring, const std::vector<ZElem>& roots, std::uint8_t max_exponent) {
    PowerTable P;
    P.reserve(roots.size());
    // At least exponents 0 and 1 are stored, even for a maximum of 0, because linear forms read
    // column 1. A maximum of 3 gives the row 1, x, x^2, x^3.
    const std::size_t M = std::max<std::size_t>(1, max_exponent);
    for (const auto& x : roots) {
        std::vector<ZElem> row{ring.scalar(BigInt(1)), x};
        for (std::size_t i = 2; i <= M; ++i) row.push_back(ring.mul(row.back(), x));
        P.push_back(std::move(row));
    }
    return P;
}

namespace {

// Looks up a power of the root that q assigns to the variable point. The checks follow the order
// of the indexing, so each index is tested before it is used.
const ZElem& entry(const PowerTable& P, const std::vector<std::uint32_t>& q, std::uint8_t point, std::size_t e) {
    qn::check(point < q.size(), "index out of bounds: an invariant point beyond the representative");
    qn::check(q[point] < P.size(), "index out of bounds: a representative beyond the roots");
    const auto& row = P[q[point]];
    qn::check(e < row.size(), "index out of bounds: an exponent beyond the power table");
    return row[e];
}

}  // namespace

ZElem evaluate(const Zq& ring, const PowerTable& P, const Invariant& inv, const std::vector<std::uint32_t>& q) {
    const std::size_t k = ring.k();
    // A product invariant multiplies its forms, each the sum over u minus the sum over v; any
    // other invariant is a sum of monomials. An empty product gives 1 and an empty sum gives 0.
    if (inv.is_product()) {
        ZElem acc = ring.scalar(BigInt(1));
        for (std::size_t i = 0; i < inv.forms.size(); ++i) {
            interrupt::poll_every(i, 15);
            const auto& f = inv.forms[i];
            ZElem s(k);
            for (auto u : f.u) s = ring.add(s, entry(P, q, u, 1));
            for (auto v : f.v) s = ring.sub(s, entry(P, q, v, 1));
            acc = ring.mul(acc, s);
        }
        return acc;
    }
    ZElem acc(k);
    for (std::size_t i = 0; i < inv.terms.size(); ++i) {
        interrupt::poll_every(i, 15);
        const auto& t = inv.terms[i];
        qn::check(!t.empty(), "a term without variables");
        ZElem v = entry(P, q, t[0].first, t[0].second);
        for (std::size_t j = 1; j < t.size(); ++j) v = ring.mul(v, entry(P, q, t[j].first, t[j].second));
        acc = ring.add(acc, v);
    }
    return acc;
}

namespace {

// Word arithmetic behind evaluate_all: one word (Small) or two (Mid).
struct WordRing {
    const Small& s;
    using T = std::uint64_t;
    std::size_t k() const { return s.k(); }
    T add(T a, T b) const { return s.mod.add(a, b); }
    T sub(T a, T b) const { return s.mod.sub(a, b); }
    void mul(const T* a, const T* b, T* out) const { s.mul(a, b, out); }
    T from(const BigInt& x) const { return x.to_u64().value(); }
    BigInt to(T x) const { return BigInt(x); }
    // The remainder matters for a modulus of 1, where the unit is 0.
    T one() const { return 1 % s.modulus; }
};

struct MidRing {
    const Mid& s;
    using T = unsigned __int128;
    std::size_t k() const { return s.k(); }
    T add(T a, T b) const { return s.add(a, b); }
    T sub(T a, T b) const { return s.sub(a, b); }
    void mul(const T* a, const T* b, T* out) const { s.mul(a, b, out); }
    T from(const BigInt& x) const { return static_cast<T>(x.to_i128().value()); }
    BigInt to(T x) const { return BigInt(x); }
    // Needs no reduction, since this ring is chosen only for moduli of more than 62 bits.
    T one() const { return 1; }
};

template <class R>
std::vector<ZElem> evaluate_words(const R& ring, const PowerTable& P, const Invariant& inv,
                                  const std::vector<Perm>& reps) {
    using T = typename R::T;
    const std::size_t k = ring.k();
    const std::size_t n = P.size();
    const std::size_t cols = P.empty() ? 0 : P[0].size();
    // One flat array in the order root, exponent, coefficient. With 3 columns and k = 2, root 1 to
    // the power 2 starts at (1 * 3 + 2) * 2 = 10. The column count comes from the first row, so
    // the rows must be equally long, as powers makes them.
    std::vector<T> table(n * cols * k);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t e = 0; e < cols; ++e)
            for (std::size_t i = 0; i < k; ++i) table[(r * cols + e) * k + i] = i < P[r][e].size() ? ring.from(P[r][e][i]) : 0;
    auto ent = [&](const std::vector<std::uint32_t>& q, std::uint8_t point, std::size_t e) -> const T* {
        qn::check(point < q.size(), "index out of bounds: an invariant point beyond the representative");
        qn::check(q[point] < n, "index out of bounds: a representative beyond the roots");
        qn::check(e < cols, "index out of bounds: an exponent beyond the power table");
        return &table[(q[point] * cols + e) * k];
    };
    std::vector<T> acc(k), t(k), v(k), tmp(k);
    std::vector<ZElem> out;
    out.reserve(reps.size());
    for (std::size_t r = 0; r < reps.size(); ++r) {
        interrupt::poll_every(r, 15);
        const auto& q = reps[r].images;
        std::fill(acc.begin(), acc.end(), T(0));
        if (inv.is_product()) {
            acc[0] = ring.one();
            for (const auto& f : inv.forms) {
                std::fill(v.begin(), v.end(), T(0));
                for (auto u : f.u) {
                    const T* x = ent(q, u, 1);
                    for (std::size_t i = 0; i < k; ++i) v[i] = ring.add(v[i], x[i]);
                }
                for (auto u : f.v) {
                    const T* x = ent(q, u, 1);
                    for (std::size_t i = 0; i < k; ++i) v[i] = ring.sub(v[i], x[i]);
                }
                // The product goes to tmp and is swapped in, so an operand is never overwritten
                // while it is being read, and no buffer is allocated per step.
                ring.mul(acc.data(), v.data(), tmp.data());
                acc.swap(tmp);
            }
        } else {
            for (const auto& term : inv.terms) {
                qn::check(!term.empty(), "a term without variables");
                const T* x = ent(q, term[0].first, term[0].second);
                t.assign(x, x + k);
                for (std::size_t j = 1; j < term.size(); ++j) {
                    ring.mul(t.data(), ent(q, term[j].first, term[j].second), tmp.data());
                    t.swap(tmp);
                }
                for (std::size_t i = 0; i < k; ++i) acc[i] = ring.add(acc[i], t[i]);
            }
        }
        ZElem z(k);
        for (std::size_t i = 0; i < k; ++i) z[i] = ring.to(acc[i]);
        out.push_back(std::move(z));
    }
    return out;
}

}  // namespace

std::vector<ZElem> evaluate_all(const Zq& ring, const PowerTable& P, const Invariant& inv,
                                const std::vector<Perm>& reps) {
    // The modulus size alone picks one word; two words also need k within the fixed limit of Mid.
    // Whatever fits neither goes through evaluate. The coefficients of g must fit one word on each
    // of these paths.
    const std::uint64_t bits = ring.modulus.bits();
    std::vector<std::uint64_t> gw;
    for (const auto& c : ring.g) gw.push_back(c.to_u64().value());
    if (bits <= 62) {
        // One word: m < 2^62.
        const std::uint64_t m = ring.modulus.to_u64().value();
        for (auto& c : gw) c %= m;
        const Small s(std::move(gw), m);
        return evaluate_words(WordRing{s}, P, inv, reps);
    }
    if (bits <= 124 && ring.k() <= Mid::MAX_K) {
        Mid s;
        s.g = std::move(gw);
        s.modulus = static_cast<unsigned __int128>(ring.modulus.to_i128().value());
        return evaluate_words(MidRing{s}, P, inv, reps);
    }
    std::vector<ZElem> out;
    out.reserve(reps.size());
    for (std::size_t i = 0; i < reps.size(); ++i) {
        interrupt::poll_every(i, 15);
        out.push_back(evaluate(ring, P, inv, reps[i].images));
    }
    return out;
}

}  // namespace galois
