#include "galois/roots.hpp"

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace galois {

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
        for (std::size_t j = 1; j < k; ++j) P.push_back(zq_e.mul(P.back(), s));
    }
    for (std::size_t h = 0; h < n; ++h) {
        if (slots[h]) continue;
        interrupt::poll();
        ZElem x = zq_e.lift_root(fq, f, roots_mod_p[h]);
        if (transform) x = zq_e.eval(*transform, x);
        std::size_t pos = h;
        for (;;) {
            slots[pos] = x;
            const std::size_t nxt = frob.images[pos];
            if (nxt == h || k == 1) break;
            ZElem y(k);
            for (std::size_t j = 0; j < k; ++j) {
                if (x[j].is_zero()) continue;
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

void Roots::renumber(const std::vector<std::uint32_t>& q) {
    const std::size_t n = roots_mod_p.size();
    qn::check(q.size() >= n, "index out of bounds: a renumbering shorter than the roots");
    for (std::size_t j = 0; j < n; ++j) qn::check(q[j] < n, "index out of bounds: a renumbering beyond the roots");
    std::vector<Elem> r(n);
    for (std::size_t j = 0; j < n; ++j) r[j] = roots_mod_p[q[j]];
    roots_mod_p = std::move(r);
    if (!lifted.empty()) {
        std::vector<ZElem> l(n);
        for (std::size_t j = 0; j < n; ++j) l[j] = lifted[q[j]];
        lifted = std::move(l);
    }
    Perm qp;
    qp.images.assign(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    frob = conjf(frob, qp);
}

PowerTable powers(const Zq& ring, const std::vector<ZElem>& roots, std::uint8_t max_exponent) {
    PowerTable P;
    P.reserve(roots.size());
    const std::size_t M = std::max<std::size_t>(1, max_exponent);
    for (const auto& x : roots) {
        std::vector<ZElem> row{ring.scalar(BigInt(1)), x};
        for (std::size_t i = 2; i <= M; ++i) row.push_back(ring.mul(row.back(), x));
        P.push_back(std::move(row));
    }
    return P;
}

namespace {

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
        for (std::size_t i = 1; i < t.size(); ++i) v = ring.mul(v, entry(P, q, t[i].first, t[i].second));
        acc = ring.add(acc, v);
    }
    return acc;
}

namespace {

// The one-word evaluation: every value in [0, m), m < 2^62.
struct WordEval {
    const Small& s;
    std::size_t k;
    std::size_t n;
    std::size_t cols;
    std::vector<std::uint64_t> table;  // [root][exponent][coefficient]

    const std::uint64_t* at(std::uint32_t root, std::size_t e) const { return &table[(root * cols + e) * k]; }
};

}  // namespace

std::vector<ZElem> evaluate_all(const Zq& ring, const PowerTable& P, const Invariant& inv,
                                const std::vector<Perm>& reps) {
    std::vector<ZElem> out;
    out.reserve(reps.size());
    const auto mw = ring.modulus.to_u64();
    if (!mw || *mw >= (std::uint64_t{1} << 62) || ring.modulus.is_negative()) {
        for (std::size_t i = 0; i < reps.size(); ++i) {
            interrupt::poll_every(i, 15);
            out.push_back(evaluate(ring, P, inv, reps[i].images));
        }
        return out;
    }
    const std::uint64_t m = *mw;
    std::vector<std::uint64_t> gw;
    for (const auto& c : ring.g) gw.push_back(c.mod_floor(ring.modulus).to_u64().value());
    const Small s(std::move(gw), m);
    const std::size_t k = ring.k();
    const std::size_t cols = P.empty() ? 0 : P[0].size();
    WordEval w{s, k, P.size(), cols, std::vector<std::uint64_t>(P.size() * cols * k)};
    for (std::size_t r = 0; r < P.size(); ++r)
        for (std::size_t e = 0; e < cols; ++e)
            for (std::size_t i = 0; i < k; ++i)
                w.table[(r * cols + e) * k + i] = i < P[r][e].size() ? P[r][e][i].to_u64().value() : 0;
    std::vector<std::uint64_t> acc(k), t(k), v(k), tmp(k);
    auto ent = [&](const std::vector<std::uint32_t>& q, std::uint8_t point, std::size_t e) {
        qn::check(point < q.size(), "index out of bounds: an invariant point beyond the representative");
        qn::check(q[point] < w.n, "index out of bounds: a representative beyond the roots");
        qn::check(e < cols, "index out of bounds: an exponent beyond the power table");
        return w.at(q[point], e);
    };
    for (std::size_t r = 0; r < reps.size(); ++r) {
        interrupt::poll_every(r, 15);
        const auto& q = reps[r].images;
        if (inv.is_product()) {
            std::fill(acc.begin(), acc.end(), 0);
            acc[0] = 1 % m;
            for (const auto& f : inv.forms) {
                std::fill(v.begin(), v.end(), 0);
                for (auto u : f.u) {
                    const auto* x = ent(q, u, 1);
                    for (std::size_t i = 0; i < k; ++i) v[i] = s.mod.add(v[i], x[i]);
                }
                for (auto u : f.v) {
                    const auto* x = ent(q, u, 1);
                    for (std::size_t i = 0; i < k; ++i) v[i] = s.mod.sub(v[i], x[i]);
                }
                s.mul(acc.data(), v.data(), tmp.data());
                acc.swap(tmp);
            }
        } else {
            std::fill(acc.begin(), acc.end(), 0);
            for (const auto& term : inv.terms) {
                qn::check(!term.empty(), "a term without variables");
                const auto* x = ent(q, term[0].first, term[0].second);
                t.assign(x, x + k);
                for (std::size_t j = 1; j < term.size(); ++j) {
                    s.mul(t.data(), ent(q, term[j].first, term[j].second), tmp.data());
                    t.swap(tmp);
                }
                for (std::size_t i = 0; i < k; ++i) acc[i] = s.mod.add(acc[i], t[i]);
            }
        }
        ZElem z(k);
        for (std::size_t i = 0; i < k; ++i) z[i] = BigInt(acc[i]);
        out.push_back(std::move(z));
    }
    return out;
}

}  // namespace galois
