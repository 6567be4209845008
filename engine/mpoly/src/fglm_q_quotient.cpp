// The proof of a lexicographic candidate in the quotient ring (check_in_quotient). With a
// proven reduced DegRevLex basis B of the ideal I and the proven dimension D of Q[x]/I, the
// normal form by B is a linear map onto the span of the D standard monomials, and a
// polynomial lies in I exactly when its normal form is 0. Normal forms of products come from
// the multiplication matrices: NF(x_j m) = M_j NF(m), where column s of M_j is NF(x_j s). A
// monic candidate whose elements all lie in I, whose staircase has D monomials and whose
// tails are reduced is the reduced basis of I: its leading monomials generate a monomial
// ideal inside the leading ideal of I with a quotient of the same dimension, so the two are
// equal.
#include <algorithm>
#include <map>
#include <set>

#include "core/interrupt.hpp"
#include "fglm_q_exact.hpp"
#include "mpoly/fglm.hpp"
#include "mpoly/threads.hpp"

namespace mpoly::fglm {

namespace {

using Clock = std::chrono::steady_clock;
using detail::debug;
using detail::divides_ev;
using detail::Exps;
using detail::since;
using detail::staircase_size;

// A vector over the standard monomials: numerators over one positive denominator.
struct QVec {
    std::vector<BigInt> num;
    BigInt den{1};
};

void normalise(QVec& v) {
    BigInt g = v.den;
    for (const BigInt& x : v.num) {
        if (g.is_one()) return;
        if (!x.is_zero()) g = g.gcd(x);
    }
    if (g.is_one()) return;
    for (BigInt& x : v.num)
        if (!x.is_zero()) x = x / g;
    v.den = v.den / g;
}

// acc += c * v (c an integer).
void add_scaled(QVec& acc, const BigInt& c, const QVec& v) {
    if (acc.den != v.den) {
        const BigInt g = acc.den.gcd(v.den);
        const BigInt fa = v.den / g, fv = acc.den / g;
        if (!fa.is_one())
            for (BigInt& x : acc.num)
                if (!x.is_zero()) x *= fa;
        acc.den *= fa;
        const BigInt cf = c * fv;
        for (std::size_t i = 0; i < v.num.size(); ++i)
            if (!v.num[i].is_zero()) acc.num[i] += cf * v.num[i];
        return;
    }
    for (std::size_t i = 0; i < v.num.size(); ++i)
        if (!v.num[i].is_zero()) acc.num[i] += c * v.num[i];
}

class Quotient {
public:
    // None when B is not a reduced basis with a staircase of `dimension` monomials.
    static std::optional<Quotient> make(std::span<const QPoly> drl, std::size_t n, std::uint64_t dimension);

    std::size_t size() const { return standard_.size(); }
    // NF(x_j v).
    QVec times(std::size_t j, const QVec& v) const;
    QVec unit(std::size_t i) const {
        QVec v;
        v.num.assign(size(), BigInt(0));
        v.num[i] = BigInt(1);
        return v;
    }
    std::optional<std::size_t> index(const Exps& e) const {
        const auto it = index_.find(e);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::size_t n_ = 0;
    std::vector<Exps> standard_;
    std::map<Exps, std::size_t> index_;
    std::map<Exps, QVec> border_;   // NF of every non-standard x_j s
};

std::optional<Quotient> Quotient::make(std::span<const QPoly> drl, std::size_t n, std::uint64_t dimension) {
    Quotient qt;
    qt.n_ = n;
    // The basis on exponent vectors, monic, leading term first.
    struct Elem {
        Exps lead;
        std::vector<std::pair<Exps, Rational>> tail;
    };
    std::vector<Elem> basis;
    LexPolys leads;
    for (const QPoly& q : drl) {
        const ZPoly& z = q.num;
        if (z.is_zero()) return std::nullopt;
        std::vector<std::pair<Key, std::size_t>> keyed;
        std::vector<Exps> exps(z.len(), Exps(n));
        for (std::size_t t = 0; t < z.len(); ++t) {
            for (std::size_t v = 0; v < n; ++v) exps[t][v] = static_cast<std::uint32_t>(z.exponent(t, v));
            keyed.emplace_back(key(order::Order::DegRevLex, exps[t]), t);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        Elem e;
        e.lead = exps[keyed.front().second];
        const BigInt& lc = z.coeffs.value(keyed.front().second);
        for (std::size_t k = 1; k < keyed.size(); ++k)
            e.tail.emplace_back(exps[keyed[k].second], Rational(z.coeffs.value(keyed[k].second), lc));
        leads.push_back({TermQ{e.lead, Rational(1)}});
        basis.push_back(std::move(e));
    }
    // The standard monomials.
    auto standard = [&](const Exps& e) {
        for (const Elem& b : basis)
            if (divides_ev(b.lead, e)) return false;
        return true;
    };
    const auto count = staircase_size(leads, n, dimension);
    if (!count || *count != dimension || dimension == 0) return std::nullopt;
    std::vector<Exps> todo{Exps(n, 0)};
    std::set<Exps> seen{Exps(n, 0)};
    while (!todo.empty()) {
        interrupt::poll_every(seen.size(), 1023);
        Exps e = std::move(todo.back());
        todo.pop_back();
        for (std::size_t v = 0; v < n; ++v) {
            Exps f = e;
            ++f[v];
            if (standard(f) && seen.insert(f).second) todo.push_back(std::move(f));
        }
    }
    for (const Exps& e : seen) {
        qt.index_.emplace(e, qt.standard_.size());
        qt.standard_.push_back(e);
    }
    const std::size_t D = qt.standard_.size();
    std::map<Exps, std::size_t> lead_of;
    for (std::size_t i = 0; i < basis.size(); ++i) lead_of.emplace(basis[i].lead, i);

    // The border, by increasing DegRevLex order: a leading monomial's normal form is minus
    // its tail (a reduced basis has standard tails); any other border monomial m has a
    // variable x_j with m / x_j outside the staircase, a smaller border monomial, and
    // NF(m) = sum over s of NF(m / x_j)_s NF(x_j s), every x_j s being smaller than m.
    std::vector<std::pair<Key, Exps>> border;
    for (const Exps& s : qt.standard_)
        for (std::size_t v = 0; v < n; ++v) {
            Exps m = s;
            ++m[v];
            if (!qt.index_.count(m)) border.emplace_back(key(order::Order::DegRevLex, m), std::move(m));
        }
    std::sort(border.begin(), border.end());
    border.erase(std::unique(border.begin(), border.end()), border.end());
    for (std::size_t b = 0; b < border.size(); ++b) {
        interrupt::poll_every(b, 15);
        const Exps& m = border[b].second;
        QVec nf;
        nf.num.assign(D, BigInt(0));
        if (const auto it = lead_of.find(m); it != lead_of.end()) {
            const Elem& e = basis[it->second];
            for (const auto& [x, c] : e.tail) nf.den = nf.den / nf.den.gcd(c.den()) * c.den();
            for (const auto& [x, c] : e.tail) {
                const auto at = qt.index(x);
                if (!at) return std::nullopt;   // not a reduced basis
                nf.num[*at] = -(c.num() * (nf.den / c.den()));
            }
        } else {
            std::optional<std::size_t> j;
            Exps prev;
            for (std::size_t v = n; v-- > 0 && !j;) {
                if (m[v] == 0) continue;
                prev = m;
                --prev[v];
                if (!qt.index_.count(prev)) j = v;
            }
            if (!j) return std::nullopt;
            const auto pit = qt.border_.find(prev);
            if (pit == qt.border_.end()) return std::nullopt;
            nf = qt.times(*j, pit->second);
        }
        normalise(nf);
        qt.border_.emplace(m, std::move(nf));
    }
    return qt;
}

QVec Quotient::times(std::size_t j, const QVec& v) const {
    const std::size_t D = size();
    // Sum v.num_s NF(x_j s) over s, then divide by v.den.
    QVec out;
    out.num.assign(D, BigInt(0));
    Exps m;
    for (std::size_t s = 0; s < D; ++s) {
        if (v.num[s].is_zero()) continue;
        interrupt::poll_every(s, 63);
        m = standard_[s];
        ++m[j];
        if (const auto i = index(m)) {
            out.num[*i] += v.num[s] * out.den;
            continue;
        }
        const auto it = border_.find(m);
        qn::check(it != border_.end(), "no entry found for key");
        add_scaled(out, v.num[s], it->second);
    }
    out.den *= v.den;
    normalise(out);
    return out;
}

// Whether every element of the monic candidate has normal form 0 by the DegRevLex basis.
bool candidate_in_ideal(const Quotient& qt, const LexPolys& cand, std::size_t n) {
    // Each element over the integers: its coefficients times their common denominator.
    std::map<Exps, std::vector<std::pair<std::size_t, BigInt>>> uses;   // monomial -> (element, coefficient)
    for (std::size_t i = 0; i < cand.size(); ++i) {
        BigInt L(1);
        for (const TermQ& t : cand[i]) L = L / L.gcd(t.coeff.den()) * t.coeff.den();
        for (const TermQ& t : cand[i]) {
            if (t.exps.size() != n) return false;
            uses[t.exps].emplace_back(i, t.coeff.num() * (L / t.coeff.den()));
        }
    }
    // Every needed monomial and its chain of predecessors m / x_j (j the last variable of m),
    // down to the staircase; each is computed once, from its predecessor, by increasing
    // degree, and dropped when no later monomial needs it.
    auto pred_var = [&](const Exps& e) {
        std::size_t j = n;
        while (j-- > 0)
            if (e[j] > 0) break;
        return j;
    };
    std::map<std::pair<std::uint64_t, Exps>, std::size_t> pending;   // (degree, monomial) -> later users
    auto degree = [](const Exps& e) {
        std::uint64_t d = 0;
        for (const auto x : e) d += x;
        return d;
    };
    for (const auto& [m, u] : uses) {
        Exps e = m;
        pending.try_emplace({degree(e), e}, 0);
        while (!qt.index(e)) {
            const std::size_t j = pred_var(e);
            --e[j];
            auto [it, fresh] = pending.try_emplace({degree(e), e}, 0);
            ++it->second;
            if (!fresh) break;
        }
    }
    std::vector<QVec> acc(cand.size());
    for (QVec& a : acc) a.num.assign(qt.size(), BigInt(0));
    std::map<Exps, QVec> done;
    std::map<Exps, std::size_t> users;
    for (const auto& [k, u] : pending) users[k.second] = u;
    for (const auto& [k, u] : pending) {
        const Exps& e = k.second;
        QVec v;
        if (const auto i = qt.index(e)) {
            v = qt.unit(*i);
        } else {
            const std::size_t j = pred_var(e);
            Exps p = e;
            --p[j];
            const auto it = done.find(p);
            qn::check(it != done.end(), "no entry found for key");
            v = qt.times(j, it->second);
            if (--users[p] == 0) done.erase(it);
        }
        if (const auto it = uses.find(e); it != uses.end()) {
            // The elements' accumulators are apart: each worker updates its own.
            const auto& us = it->second;
            if (us.size() == 1) {
                add_scaled(acc[us.front().first], us.front().second, v);
            } else {
                run_parallel(us, threads(), [&](const std::pair<std::size_t, BigInt>& ic) {
                    add_scaled(acc[ic.first], ic.second, v);
                    return 0;
                });
            }
        }
        if (users[e] > 0) done.emplace(e, std::move(v));
    }
    for (const QVec& a : acc)
        for (const BigInt& x : a.num)
            if (!x.is_zero()) return false;
    return true;
}

}  // namespace

bool check_in_quotient(std::span<const QPoly> drl, const LexPolys& cand, order::Order order, std::uint64_t dimension) {
    if (drl.empty() || cand.empty()) return false;
    const std::size_t n = drl.front().nvars();
    const bool dbg = debug();
    const auto t0 = Clock::now();
    bool verdict = false;
    // The candidate's staircase has the dimension, and its tails are reduced.
    const auto count = staircase_size(cand, n, dimension);
    bool shape = count && *count == dimension;
    // The argument needs each element's first term to be its leading term in `order`.
    for (const auto& f : cand) {
        if (f.empty() || !f.front().coeff.is_one()) {
            shape = false;
            break;
        }
        const Key lead = key(order, f.front().exps);
        for (std::size_t k = 1; k < f.size() && shape; ++k) {
            if (!(key(order, f[k].exps) < lead)) shape = false;
            for (const auto& g : cand)
                if (divides_ev(g.front().exps, f[k].exps)) shape = false;
        }
    }
    if (shape) {
        const auto qt = Quotient::make(drl, n, dimension);
        verdict = qt && candidate_in_ideal(*qt, cand, n);
    }
    if (dbg) std::fprintf(stderr, "fglm: lex basis checked in the quotient (%s) in %.3fs\n", verdict ? "true" : "false", since(t0));
    return verdict;
}

}  // namespace mpoly::fglm
