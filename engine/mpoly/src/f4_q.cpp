// Groebner bases over the rationals by multimodular computation: reduced bases modulo
// 31-bit primes (F4, several primes at a time on the scoped workers), their coefficients
// combined by Chinese remaindering and lifted to rationals by rational reconstruction until
// two consecutive lifts agree; then an exact check over the rationals. The check shows that
// every generator reduces to zero by the candidate and that every S-pair of the candidate
// does (so the candidate is a Groebner basis of an ideal that contains the generators).
// With the proof on it also shows the converse containment: for homogeneous generators
// through the Hilbert function (the candidate is homogeneous and has the leading monomials
// of the basis modulo a prime, which bound the ideal from below), otherwise by reducing
// every candidate element to zero by the proven basis of the homogenised ideal.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "arith/zmat.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "certify.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "f4q.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/sparse.hpp"
#include "spairs.hpp"
#include "mpoly/threads.hpp"
#include "f4_internal.hpp"

namespace mpoly::f4 {

namespace {

using sparse::QQ;
using QPolyQ = sparse::Poly<QQ>;

// More primes than this and the computation gives up.
constexpr std::size_t MAX_PRIMES = 5000;

bool debug() { return qn::env_switch("QN_F4_DEBUG"); }

// The environment variable is set to exactly "0".
bool switched_off(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "0") == 0;
}

std::uint64_t total_degree(std::uint64_t m, std::size_t nvars, std::uint32_t bits) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < nvars; ++i) d += exponent(m, i, nvars, bits);
    return d;
}

bool homogeneous_poly(const ZPoly& z) {
    for (std::size_t t = 1; t < z.len(); ++t)
        if (total_degree(z.exps[t], z.nvars, z.bits) != total_degree(z.exps[0], z.nvars, z.bits)) return false;
    return true;
}

// The generator modulo p: its numerator times the inverse of its denominator.
QPoly image(const QPoly& g, std::uint64_t p) {
    const nmod::Modulus m(p);
    const auto inv = m.inv(g.den.abs_mod_u64(p));
    qn::check(inv.has_value(), "prime divides a denominator");
    QPoly out;
    out.num = g.num.reduce_mod(p).scale(BigInt(*inv)).reduce_mod(p);
    out.modulus = p;
    return out;
}

// One modular basis read at a common width: per element its monomials and residues in
// stored order.
struct Image {
    std::vector<std::vector<std::uint64_t>> monos;
    std::vector<std::vector<std::uint64_t>> vals;
};

Image read_image(const std::vector<QPoly>& basis, std::uint32_t bits, std::uint64_t p) {
    Image im;
    for (const QPoly& q : basis) {
        const ZPoly z = q.num.bits == bits ? q.num : q.num.repack(bits);
        qn::check(z.len() > 0, "empty basis element");
        im.monos.push_back(z.exps);
        std::vector<std::uint64_t> v(z.len());
        for (std::size_t t = 0; t < z.len(); ++t) v[t] = z.coeffs.value(t).abs_mod_u64(p);
        im.vals.push_back(std::move(v));
    }
    return im;
}

struct Lift {
    std::vector<std::vector<std::uint64_t>> monos;
    std::vector<std::vector<Rational>> coeffs;
};

// Every element's residues modulo M lifted over one common denominator; none when one fails.
std::optional<Lift> reconstruct(const std::vector<std::vector<std::uint64_t>>& monos,
                                const std::vector<std::vector<BigInt>>& res, const BigInt& M) {
    Lift l;
    l.monos = monos;
    for (const auto& r : res) {
        const auto got = zmat::ratrecon_vec(r, M);
        if (!got) return std::nullopt;
        std::vector<Rational> c;
        c.reserve(r.size());
        for (const BigInt& n : got->first) c.emplace_back(n, got->second);
        l.coeffs.push_back(std::move(c));
    }
    return l;
}

// ---- the exact check ------------------------------------------------------------------------

QPolyQ widened(const QPoly& g, std::uint32_t bits, order::Order order) {
    QPoly w = g;
    if (w.num.bits != bits) w.num = w.num.repack(bits);
    return sparse::to_q(w, order);
}

// ---------------------------------------------------------------------------------------------
// Reduction to zero over the integers: no rational arithmetic, so no gcd per operation.

// A polynomial with integer coefficients, leading term first.
struct ZTerm {
    order::Key key;
    std::uint64_t mono;
    BigInt c;
};
using ZRow = std::vector<ZTerm>;

// The element times the common denominator of its coefficients.
ZRow integer_row(const QPolyQ& f) {
    BigInt den(1);
    for (const auto& t : f.terms) den = den / den.gcd(t.coeff.den()) * t.coeff.den();
    ZRow r;
    r.reserve(f.terms.size());
    for (const auto& t : f.terms) r.push_back({t.key, t.mono, t.coeff.num() * (den / t.coeff.den())});
    return r;
}

using ZWork = std::map<order::Key, std::pair<std::uint64_t, BigInt>>;

void sub_into(ZWork& w, const order::Key k, std::uint64_t mono, const BigInt& c) {
    auto it = w.find(k);
    if (it == w.end()) {
        w.emplace(k, std::make_pair(mono, -c));
        return;
    }
    it->second.second -= c;
    if (it->second.second.is_zero()) w.erase(it);
}

// 1 when the polynomial in the work list reduces to zero by the rows, 0 when not, -1 on an
// exponent overflow. Each step cancels the leading term against the reducer with the
// shortest leading coefficient (then the fewest terms), scaling the rest by the cofactor of
// a gcd only.
int reduces_to_zero_z(ZWork w, const std::vector<ZRow>& rows, const order::Packing& pk, std::uint64_t guard) {
    std::uint64_t steps = 0;
    BigInt g, a, b, t;
    while (!w.empty()) {
        interrupt::poll_every(++steps, 63);
        auto top = std::prev(w.end());
        const std::uint64_t m = top->second.first;
        const BigInt c = std::move(top->second.second);
        w.erase(top);
        const ZRow* red = nullptr;
        for (const ZRow& r : rows) {
            if ((((m | guard) - r.front().mono) & guard) != guard) continue;
            if (red == nullptr) {
                red = &r;
                continue;
            }
            const auto rb = r.front().c.bits(), bb = red->front().c.bits();
            if (rb < bb || (rb == bb && r.size() < red->size())) red = &r;
        }
        if (red == nullptr) return 0;
        const BigInt& lc = red->front().c;
        g = c.gcd(lc);
        a = lc / g;
        b = c / g;
        if (!a.is_one())
            for (auto& e : w) e.second.second *= a;
        const std::uint64_t u = m - red->front().mono;
        for (std::size_t k = 1; k < red->size(); ++k) {
            const std::uint64_t n = (*red)[k].mono + u;
            if (n & guard) return -1;
            t = b * (*red)[k].c;
            sub_into(w, pk.key(n), n, t);
        }
    }
    return 1;
}

int verify_at(std::span<const QPoly> gens, const std::vector<QPolyQ>& cand, order::Order order) {
    const std::size_t n = cand.front().nvars;
    const std::uint32_t bits = cand.front().bits;
    const order::Packing pk{n, bits, order};
    F4 st(nmod::Modulus(gcd::START_31), n, bits, order);
    std::vector<ZRow> rows;
    for (const QPolyQ& c : cand) {
        const std::uint64_t lead = c.terms.front().mono;
        if (lead & st.guard) return -1;
        rows.push_back(integer_row(c));
    }
    for (const QPoly& g : gens) {
        ZWork w;
        for (const auto& x : integer_row(widened(g, bits, order))) {
            if (x.mono & st.guard) return -1;
            w.emplace(x.key, std::make_pair(x.mono, x.c));
        }
        const int r = reduces_to_zero_z(std::move(w), rows, pk, st.guard);
        if (r != 1) return r;
    }
    // The pairs that the Gebauer-Moeller criteria keep when the elements are inserted one
    // by one: if each of them reduces to zero, so does every S-pair (Buchberger's criteria).
    for (const ZRow& r : rows) st.add(Terms{{r.front().mono, 1}}, 0);
    if (debug()) detail::trace_line("verify_q: %zu elements, %zu pairs to check\n", rows.size(), st.pairs.size());
    std::vector<certify::ZElem> zb;
    std::vector<certify::SPair> sp;
    std::optional<certify::Problem> pr;
    const bool old = qn::env_switch("QN_VQ_OLD");
    const bool cert = !switched_off("QN_VQ_CERT");
    if (cert || !old) {
        zb.reserve(rows.size());
        for (const ZRow& r : rows) {
            certify::ZElem e;
            for (const ZTerm& x : r) {
                e.mons.push_back(x.mono);
                e.coeffs.push_back(x.c);
            }
            zb.push_back(std::move(e));
        }
        sp.reserve(st.pairs.size());
        for (const Pair& q : st.pairs)
            sp.push_back({static_cast<std::size_t>(q.i), static_cast<std::size_t>(q.j), q.lcm});
        pr = certify::prepare(zb, sp, n, bits, order);
        if (!pr) return -1;
    }
    if (cert) {
        switch (certify::certify_spairs(zb, sp, *pr)) {
            case certify::Outcome::Proven: return 1;
            case certify::Outcome::Refuted: return 0;
            case certify::Outcome::Overflow: return -1;
            case certify::Outcome::GaveUp: break;
        }
    }
    if (!old) {
        if (debug()) detail::trace_line("verify_q: %zu columns, %zu reducers\n", pr->ncols, pr->nreducers);
        pr->srows.clear();
        return spairs_reduce_to_zero(zb, sp, *pr) ? 1 : 0;
    }
    // The old per-pair reduction: every S-polynomial reduced by the basis itself.
    const auto verdicts = run_parallel(st.pairs, threads(), [&](const Pair& q) {
        const ZRow& ri = rows[q.i];
        const ZRow& rj = rows[q.j];
        const BigInt g = ri.front().c.gcd(rj.front().c);
        const BigInt a = rj.front().c / g, b = ri.front().c / g;
        const std::uint64_t ui = q.lcm - ri.front().mono, uj = q.lcm - rj.front().mono;
        ZWork w;
        for (std::size_t k = 1; k < ri.size(); ++k) {
            const std::uint64_t m = ri[k].mono + ui;
            if (m & st.guard) return -1;
            sub_into(w, pk.key(m), m, -(a * ri[k].c));
        }
        for (std::size_t k = 1; k < rj.size(); ++k) {
            const std::uint64_t m = rj[k].mono + uj;
            if (m & st.guard) return -1;
            sub_into(w, pk.key(m), m, b * rj[k].c);
        }
        return reduces_to_zero_z(std::move(w), rows, pk, st.guard);
    });
    // The first pair in pair order that does not reduce (or overflows) decides.
    for (const int v : verdicts)
        if (v != 1) return v;
    return 1;
}

// The candidate at the lowest width from `bits` up at which the check runs without an
// overflow; its verdict, or "exponents too large to pack".
qn::Result<bool> verify(std::span<const QPoly> gens, std::vector<QPolyQ> cand, order::Order order) {
    const std::size_t n = cand.front().nvars;
    std::uint32_t bits = cand.front().bits;
    for (const QPoly& g : gens) bits = std::max(bits, g.num.bits);
    const std::uint32_t highest = static_cast<std::uint32_t>(64 / n);
    for (;;) {
        for (auto& c : cand)
            if (c.bits != bits) c = c.repack(bits);
        const int r = verify_at(gens, cand, order);
        if (r >= 0) return r == 1;
        if (bits >= highest) return qn::err("exponents too large to pack");
        bits = std::min(2 * bits, highest);
    }
}

bool all_homogeneous(std::span<const QPoly> gens) {
    return std::all_of(gens.begin(), gens.end(), [](const QPoly& g) { return homogeneous_poly(g.num); });
}

}  // namespace

GroebnerBasis groebner_q_multimodular(std::span<const QPoly> gens_in, order::Order order, bool proof) {
    const std::vector<QPoly> gens(gens_in.begin(), gens_in.end());
    qn::check(!gens.empty(), "no generators");
    const std::size_t nvars = gens.front().num.nvars;
    std::uint32_t bits = bits_range(gens, order).first;
    const bool homogeneous = all_homogeneous(gens);
    // A prime that divides a denominator or a leading coefficient is skipped.
    std::vector<BigInt> excluded;
    for (const QPoly& g : gens) {
        excluded.push_back(g.den);
        const QPolyQ s = sparse::to_q(g, order);
        excluded.push_back(s.terms.front().coeff.num());
        excluded.push_back(s.terms.front().coeff.den());
    }
    gcd::Primes source(gcd::START_31);
    auto next_prime = [&] {
        for (;;) {
            const std::uint64_t p = source.next();
            qn::check(p > 2, "prime source exhausted");
            if (std::all_of(excluded.begin(), excluded.end(), [&](const BigInt& e) { return e.abs_mod_u64(p) != 0; }))
                return p;
        }
    };
    std::deque<std::pair<std::uint64_t, GroebnerBasis>> queue;
    std::size_t batch = 1, used = 0, mismatches = 0;
    // The accumulator.
    bool have = false;
    std::vector<std::vector<std::uint64_t>> monos;
    std::vector<std::vector<BigInt>> res;
    BigInt M;
    std::optional<Lift> previous;
    interrupt::poll();
    for (;;) {
        if (queue.empty()) {
            if (used > MAX_PRIMES) return qn::err("groebner: too many primes");
            batch = std::min(threads(), 2 * batch);
            std::vector<std::uint64_t> primes;
            for (std::size_t k = 0; k < batch; ++k) primes.push_back(next_prime());
            auto outs = run_parallel(std::span<const std::uint64_t>(primes), batch, [&](std::uint64_t p) {
                std::vector<QPoly> im;
                im.reserve(gens.size());
                for (const QPoly& g : gens) im.push_back(image(g, p));
                return groebner_p_opt(im, order, p);
            });
            for (std::size_t k = 0; k < primes.size(); ++k) queue.emplace_back(primes[k], std::move(outs[k]));
        }
        auto [p, outcome] = std::move(queue.front());
        queue.pop_front();
        if (!outcome) return qn::err(outcome.error());
        ++used;
        const std::vector<QPoly>& basis = *outcome;
        std::uint32_t widest = 0;
        for (const QPoly& q : basis) widest = std::max(widest, q.num.bits);
        if (widest > bits) {
            bits = widest;
            have = false;
            previous.reset();
        }
        Image im = read_image(basis, bits, p);
        if (!have) {
            monos = std::move(im.monos);
            res.assign(monos.size(), {});
            for (std::size_t e = 0; e < monos.size(); ++e)
                for (const std::uint64_t v : im.vals[e]) res[e].emplace_back(v);
            M = BigInt(p);
            have = true;
            interrupt::poll();
            continue;
        }
        if (im.monos != monos) {
            if (mismatches < 2) {
                ++mismatches;
            } else {
                monos = std::move(im.monos);
                res.assign(monos.size(), {});
                for (std::size_t e = 0; e < monos.size(); ++e)
                    for (const std::uint64_t v : im.vals[e]) res[e].emplace_back(v);
                M = BigInt(p);
                previous.reset();
                mismatches = 0;
            }
            interrupt::poll();
            continue;
        }
        // Combine: a += M ((c - a) / M mod p).
        const nmod::Modulus mp(p);
        const auto inv = mp.inv(M.abs_mod_u64(p));
        qn::check(inv.has_value(), "prime divides the modulus");
        for (std::size_t e = 0; e < res.size(); ++e)
            for (std::size_t t = 0; t < res[e].size(); ++t) {
                const std::uint64_t a = res[e][t].abs_mod_u64(p);
                const std::uint64_t d = mp.mul(mp.sub(im.vals[e][t], a), *inv);
                if (d) res[e][t] += M * BigInt(d);
            }
        M *= BigInt(p);
        auto lift = reconstruct(monos, res, M);
        if (!lift) {
            interrupt::poll();
            continue;
        }
        if (!previous || previous->coeffs != lift->coeffs) {
            previous = std::move(lift);
            interrupt::poll();
            continue;
        }
        // Stable: the exact check.
        const bool dbg = debug();
        const auto start = std::chrono::steady_clock::now();
        if (dbg) std::fprintf(stderr, "groebner_q: stable after modulus of %llu bits\n", static_cast<unsigned long long>(M.bits()));
        std::vector<QPolyQ> cand;
        for (std::size_t e = 0; e < monos.size(); ++e) {
            std::vector<std::pair<std::uint64_t, Rational>> t;
            for (std::size_t k = 0; k < monos[e].size(); ++k) t.emplace_back(monos[e][k], previous->coeffs[e][k]);
            cand.push_back(QPolyQ::from_terms(QQ{}, std::max<std::size_t>(nvars, 1), bits, order, std::move(t)));
        }
        bool verdict = true;
        if (homogeneous)
            for (const QPolyQ& c : cand)
                for (const auto& x : c.terms)
                    if (total_degree(x.mono, c.nvars, c.bits) != total_degree(c.terms.front().mono, c.nvars, c.bits))
                        verdict = false;
        if (verdict) {
            auto v = verify(gens, cand, order);
            if (!v) return qn::err(v.error());
            verdict = *v;
        }
        if (verdict && proof && !homogeneous) {
            auto v = f4q::in_ideal(gens, cand, std::nullopt);
            if (!v) return qn::err(v.error());
            verdict = *v;
        }
        if (dbg)
            std::fprintf(stderr, "groebner_q: verified %s in %.3fs\n", verdict ? "true" : "false",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (verdict) {
            std::vector<QPoly> out;
            out.reserve(cand.size());
            for (const QPolyQ& c : cand) out.push_back(sparse::from_q(c, nvars));
            return out;
        }
        have = false;
        previous.reset();
        interrupt::poll();
    }
}

qn::Result<bool> verify_q(std::span<const QPoly> gens, std::span<const QPoly> basis, order::Order order) {
    if (basis.empty()) return gens.empty() || std::all_of(gens.begin(), gens.end(), [](const QPoly& g) { return g.num.is_zero(); });
    std::uint32_t bits = 1;
    for (const QPoly& q : basis) bits = std::max(bits, q.num.bits);
    std::vector<QPolyQ> cand;
    for (const QPoly& q : basis) {
        if (q.num.is_zero()) return false;
        cand.push_back(widened(q, bits, order));
    }
    return verify(gens, std::move(cand), order);
}

qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPoly> basis) {
    qn::check(!gens.empty() && !basis.empty(), "no generators");
    std::uint32_t bits = 1;
    for (const QPoly& q : basis) bits = std::max(bits, q.num.bits);
    std::vector<QPolyQ> cand;
    for (const QPoly& q : basis) cand.push_back(widened(q, bits, order::Order::DegRevLex));
    return f4q::in_ideal(gens, cand, std::nullopt);
}

namespace {

// Every exponent vector of `leads` is a multiple of the leading monomial of some element of
// the candidate.
bool leads_divided(const std::vector<QPolyQ>& cand, const std::vector<std::vector<std::uint64_t>>& leads) {
    std::vector<std::vector<std::uint64_t>> own;
    for (const QPolyQ& c : cand) {
        if (c.terms.empty()) return false;
        std::vector<std::uint64_t> e(c.nvars);
        for (std::size_t v = 0; v < c.nvars; ++v) e[v] = exponent(c.terms.front().mono, v, c.nvars, c.bits);
        own.push_back(std::move(e));
    }
    return std::all_of(leads.begin(), leads.end(), [&](const std::vector<std::uint64_t>& l) {
        return std::any_of(own.begin(), own.end(), [&](const std::vector<std::uint64_t>& d) {
            if (d.size() != l.size()) return false;
            for (std::size_t v = 0; v < d.size(); ++v)
                if (d[v] > l[v]) return false;
            return true;
        });
    });
}

// F4 over the rationals for the graded orders: none when its result failed its check or a
// step gave up, and the multimodular road decides.
std::optional<GroebnerBasis> f4_road(const std::vector<QPoly>& kept, order::Order order, bool proof) {
    const std::size_t nvars = kept.front().num.nvars;
    const bool h = f4q::homogeneous(kept);
    auto result = [&](const std::vector<QPolyQ>& cand) -> std::optional<GroebnerBasis> {
        std::vector<QPoly> out;
        out.reserve(cand.size());
        for (const QPolyQ& c : cand) out.push_back(sparse::from_q(c, nvars));
        return GroebnerBasis(std::move(out));
    };
    if (order == order::Order::DegRevLex && !h && !switched_off("QN_F4Q_HOMOG")) {
        // The basis of the homogenised ideal, dehomogenised, is a Groebner basis of the ideal
        // (the extra variable is the smallest); a second run only interreduces it.
        std::vector<QPoly> H;
        for (const QPoly& g : kept) {
            auto x = f4q::homogenize(g);
            if (!x) return GroebnerBasis(qn::err(x.error()));
            H.push_back(std::move(x).value());
        }
        auto b1 = f4q::with_bits(H, order::Order::DegRevLex, false, false);
        if (!b1) return GroebnerBasis(qn::err(b1.error()));
        if (!*b1) return std::nullopt;
        std::vector<QPoly> D;
        for (const QPolyQ& e : (*b1)->basis) {
            auto x = f4q::dehomogenize(sparse::from_q(e, nvars + 1));
            if (!x) return GroebnerBasis(qn::err(x.error()));
            D.push_back(std::move(x).value());
        }
        auto b2 = f4q::with_bits(D, order::Order::DegRevLex, true, true);
        if (!b2) return GroebnerBasis(qn::err(b2.error()));
        if (!*b2) return std::nullopt;
        const std::vector<QPolyQ>& cand = (*b2)->basis;
        if (!proof) return result(cand);
        // The candidate lies in the ideal (exact reduction by a proven Groebner basis H of the
        // ideal). When its leading monomials also divide every leading monomial of H, they
        // generate the leading ideal, so the candidate is a Groebner basis of the ideal and
        // its S-pairs need no test; otherwise the S-pair verification decides.
        std::vector<std::vector<std::uint64_t>> leads;
        auto v = f4q::in_ideal(kept, cand, *b1, &leads);
        if (!v) return GroebnerBasis(qn::err(v.error()));
        if (!*v) return std::nullopt;
        if (!leads.empty() && leads_divided(cand, leads)) return result(cand);
        v = verify(kept, cand, order::Order::DegRevLex);
        if (!v) return GroebnerBasis(qn::err(v.error()));
        if (!*v) return std::nullopt;
        return result(cand);
    }
    auto b = f4q::with_bits(kept, order, false, true);
    if (!b) return GroebnerBasis(qn::err(b.error()));
    if (!*b) return std::nullopt;
    const std::vector<QPolyQ>& cand = (*b)->basis;
    if (!proof) return result(cand);
    qn::Result<bool> v = false;
    if (h) {
        v = f4q::check(kept, cand, order, (*b)->consistent);
    } else {
        v = verify(kept, cand, order);
        if (v && *v) v = f4q::in_ideal(kept, cand, std::nullopt);
    }
    if (!v) return GroebnerBasis(qn::err(v.error()));
    if (!*v) return std::nullopt;
    return result(cand);
}

GroebnerBasis groebner_q_roads(const std::vector<QPoly>& kept, order::Order order, bool proof) {
    const bool graded = order == order::Order::DegRevLex || order == order::Order::DegLex;
    if (graded && !switched_off("QN_F4Q")) {
        if (auto got = f4_road(kept, order, proof)) return std::move(*got);
        if (debug()) std::fputs("groebner_q: the F4 over Q failed its check; multi-modular\n", stderr);
    }
    return groebner_q_multimodular(kept, order, proof);
}

}  // namespace

GroebnerBasis groebner_q_opt(std::span<const QPoly> gens, order::Order order, bool proof) {
    std::vector<QPoly> kept;
    for (const QPoly& g : gens)
        if (!g.num.is_zero()) kept.push_back(g);
    if (kept.empty()) return std::vector<QPoly>{};
    if (kept.front().num.nvars == 0) return std::vector<QPoly>{QPoly::normalize(QPoly{ZPoly::constant(0, BigInt(1)), BigInt(1), 0})};
    for (const QPoly& g : kept)
        if (g.num.nvars != kept.front().num.nvars)
            return qn::err("polynomials in different numbers of variables: " + std::to_string(kept.front().num.nvars) +
                           " and " + std::to_string(g.num.nvars));
    return size_guarded([&]() -> GroebnerBasis { return groebner_q_roads(kept, order, proof); });
}

}  // namespace mpoly::f4

// ---------------------------------------------------------------------------------------------
// Homogenisation and the proofs of the F4 road.

namespace mpoly::f4q {

using f4::detail::guard_of;

bool homogeneous(std::span<const QPoly> gens) { return f4::all_homogeneous(gens); }

qn::Result<QPoly> homogenize(const QPoly& g) {
    const std::size_t n = g.num.nvars;
    std::uint64_t top = 0;
    for (std::size_t t = 0; t < g.num.len(); ++t) top = std::max(top, f4::total_degree(g.num.exps[t], n, g.num.bits));
    std::vector<Term> terms;
    for (std::size_t t = 0; t < g.num.len(); ++t) {
        Term x;
        for (std::size_t v = 0; v < n; ++v) x.exps.push_back(g.num.exponent(t, v));
        x.exps.push_back(top - f4::total_degree(g.num.exps[t], n, g.num.bits));
        x.coeff = g.num.coeffs.value(t);
        terms.push_back(std::move(x));
    }
    auto z = ZPoly::from_terms(n + 1, std::move(terms));
    if (!z) return qn::err(z.error());
    QPoly out;
    out.num = std::move(z).value();
    out.den = g.den;
    return out;
}

qn::Result<QPoly> dehomogenize(const QPoly& g) {
    qn::check(g.num.nvars >= 1, "no variable to dehomogenise");
    const std::size_t m = g.num.nvars - 1;
    std::vector<Term> terms;
    for (std::size_t t = 0; t < g.num.len(); ++t) {
        Term x;
        for (std::size_t v = 0; v < m; ++v) x.exps.push_back(g.num.exponent(t, v));
        x.coeff = g.num.coeffs.value(t);
        terms.push_back(std::move(x));
    }
    auto z = ZPoly::from_terms(m, std::move(terms));
    if (!z) return qn::err(z.error());
    QPoly out;
    out.num = std::move(z).value();
    out.den = g.den;
    return out;
}

qn::Result<bool> check(std::span<const QPoly> gens, std::span<const QPolyQ> cand, order::Order order, bool consistent) {
    qn::check(!cand.empty(), "empty candidate");
    const bool dbg = f4::debug();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t n = cand.front().nvars;
    if (!consistent) {
        // The leading monomials of the basis modulo a prime: for a homogeneous ideal they
        // bound the candidate's ideal from below.
        gcd::Primes source(gcd::START_31);
        std::uint64_t p = 0;
        for (;;) {
            p = source.next();
            qn::check(p > 2, "prime source exhausted");
            if (std::all_of(gens.begin(), gens.end(), [&](const QPoly& g) { return g.den.abs_mod_u64(p) != 0; })) break;
        }
        std::vector<QPoly> im;
        for (const QPoly& g : gens) im.push_back(f4::image(g, p));
        auto G = f4::groebner_p_opt(im, order, p);
        if (!G) return qn::err(G.error());
        std::vector<std::vector<std::uint64_t>> a, b;
        for (const QPoly& q : *G) {
            const QPolyQ s = sparse::to_q(q, order);
            std::vector<std::uint64_t> e(n);
            for (std::size_t v = 0; v < n; ++v) e[v] = exponent(s.terms.front().mono, v, n, s.bits);
            a.push_back(std::move(e));
        }
        for (const QPolyQ& c : cand) {
            std::vector<std::uint64_t> e(n);
            for (std::size_t v = 0; v < n; ++v) e[v] = exponent(c.terms.front().mono, v, n, c.bits);
            b.push_back(std::move(e));
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) return false;
    }
    auto r = f4::verify(gens, std::vector<QPolyQ>(cand.begin(), cand.end()), order);
    if (!r) return r;
    if (dbg)
        std::fprintf(stderr, "f4q: verified %s in %.3fs (witness %s)\n", *r ? "true" : "false",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     consistent ? "true" : "false");
    return r;
}

qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPolyQ> cand, const std::optional<Run>& homog,
                          std::vector<std::vector<std::uint64_t>>* leads) {
    qn::check(!gens.empty(), "no generators");
    const std::size_t n = gens.front().num.nvars;
    std::vector<QPoly> H;
    for (const QPoly& g : gens) {
        auto h = homogenize(g);
        if (!h) return qn::err(h.error());
        H.push_back(std::move(h).value());
    }
    // A proven basis of the homogenised ideal in DegRevLex order.
    std::optional<Run> h0 = homog;
    if (!h0) {
        auto r = with_bits(H, order::Order::DegRevLex, false, false);
        if (!r) return qn::err(r.error());
        h0 = std::move(*r);
    }
    std::vector<QPoly> proven;
    bool ok = false;
    if (h0) {
        auto c = check(H, h0->basis, order::Order::DegRevLex, h0->consistent);
        if (!c) return qn::err(c.error());
        ok = *c;
        if (ok)
            for (const QPolyQ& e : h0->basis) proven.push_back(sparse::from_q(e, n + 1));
    }
    if (!ok) {
        auto b = f4::groebner_q_multimodular(H, order::Order::DegRevLex, true);
        if (!b) return qn::err(b.error());
        proven = std::move(*b);
    }
    std::vector<QPoly> dehom;
    for (const QPoly& q : proven) {
        auto d = dehomogenize(q);
        if (!d) return qn::err(d.error());
        dehom.push_back(std::move(d).value());
    }
    // Reduction by a DegRevLex basis never raises the total degree, so fields that hold the
    // largest total degree D hold every step.
    std::uint64_t D = 0;
    for (const QPoly& q : dehom)
        for (std::size_t t = 0; t < q.num.len(); ++t) D = std::max(D, f4::total_degree(q.num.exps[t], n, q.num.bits));
    for (const QPolyQ& c : cand)
        for (const auto& t : c.terms) D = std::max(D, f4::total_degree(t.mono, n, c.bits));
    const std::uint32_t w = static_cast<std::uint32_t>(64 - __builtin_clzll(2 * D + 2)) + 1;
    if (n * w > 64) return false;
    const order::Packing pk{n, w, order::Order::DegRevLex};
    const std::uint64_t guard = guard_of(n, w);
    std::vector<f4::ZRow> rows;
    for (const QPoly& q : dehom) rows.push_back(f4::integer_row(f4::widened(q, w, order::Order::DegRevLex)));
    // The elements are independent: they reduce on the workers.
    const auto verdicts = run_parallel(cand, threads(), [&](const QPolyQ& c) {
        f4::ZWork work;
        for (auto& x : f4::integer_row(sparse::to_q(sparse::from_q(c, n), order::Order::DegRevLex).repack(w)))
            work.emplace(pk.key(x.mono), std::make_pair(x.mono, std::move(x.c)));
        return f4::reduces_to_zero_z(std::move(work), rows, pk, guard);
    });
    if (std::find(verdicts.begin(), verdicts.end(), 0) != verdicts.end()) return false;
    if (std::find(verdicts.begin(), verdicts.end(), -1) != verdicts.end()) return qn::err("exponents too large to pack");
    if (leads) {
        leads->clear();
        for (const QPoly& q : dehom) {
            const QPolyQ s = sparse::to_q(q, order::Order::DegRevLex);
            std::vector<std::uint64_t> e(n);
            for (std::size_t v = 0; v < n; ++v) e[v] = exponent(s.terms.front().mono, v, n, s.bits);
            leads->push_back(std::move(e));
        }
    }
    return true;
}

}  // namespace mpoly::f4q
