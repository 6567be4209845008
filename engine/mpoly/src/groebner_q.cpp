// Groebner bases over the rationals: the choice of road (F4 with multimodular steps for the
// graded orders, through the homogenised ideal for DegRevLex, with its proofs) and the
// multimodular computation that every other case and every failed check falls back to:
// reduced bases modulo 31-bit primes (F4, several primes at a time on the scoped workers),
// their coefficients combined by Chinese remaindering and lifted to rationals by rational
// reconstruction until two consecutive lifts agree; then the exact tests of verify_q.cpp:
// every generator and every S-pair of the candidate reduces to zero (so the candidate is a
// Groebner basis of an ideal that contains the generators). With the proof on they also
// show the converse containment: for homogeneous generators through the Hilbert function
// (the candidate is homogeneous and has the leading monomials of the basis modulo a prime,
// which bound the ideal from below), otherwise by reducing every candidate element to zero
// by the proven basis of the homogenised ideal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

#include "arith/zmat.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "f4_internal.hpp"
#include "f4_modular_steps.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/sparse.hpp"
#include "mpoly/threads.hpp"
#include "multimodular.hpp"
#include "verify_q.hpp"

namespace mpoly::f4 {

namespace {

using sparse::QQ;
using QPolyQ = sparse::Poly<QQ>;
using detail::switched_off;
using detail::total_degree;

// More primes than this and the computation gives up.
constexpr std::size_t MAX_PRIMES = 5000;

bool debug() { return qn::env_switch("QN_F4_DEBUG"); }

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

}  // namespace

GroebnerBasis groebner_q_multimodular(std::span<const QPoly> gens_in, order::Order order, bool proof) {
    const std::vector<QPoly> gens(gens_in.begin(), gens_in.end());
    qn::check(!gens.empty(), "no generators");
    const std::size_t nvars = gens.front().num.nvars;
    std::uint32_t bits = bits_range(gens, order).first;
    const bool homogeneous = multimodular::homogeneous(gens);
    // A prime that divides a denominator or a leading coefficient is skipped.
    std::vector<BigInt> excluded;
    for (const QPoly& g : gens) {
        excluded.push_back(g.den);
        const QPolyQ s = sparse::to_q(g, order);
        excluded.push_back(s.terms.front().coeff.num());
        excluded.push_back(s.terms.front().coeff.den());
    }
    multimodular::Primes source(std::move(excluded));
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
            for (std::size_t k = 0; k < batch; ++k) primes.push_back(source.next());
            auto outs = run_parallel(std::span<const std::uint64_t>(primes), batch, [&](std::uint64_t p) {
                std::vector<QPoly> im;
                im.reserve(gens.size());
                for (const QPoly& g : gens) im.push_back(multimodular::image(g, p));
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
            auto v = exact::verify(gens, cand, order);
            if (!v) return qn::err(v.error());
            verdict = *v;
        }
        if (verdict && proof && !homogeneous) {
            auto v = exact::in_ideal(gens, cand, nullptr);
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

namespace {

// F4 over the rationals for the graded orders: none when its result failed its check or a
// step gave up, and the multimodular road decides.
std::optional<GroebnerBasis> f4_road(const std::vector<QPoly>& kept, order::Order order, bool proof) {
    const bool h = multimodular::homogeneous(kept);
    auto result = [](f4_modular_steps::Run& run) -> std::optional<GroebnerBasis> {
        return GroebnerBasis(std::move(run.polys));
    };
    if (order == order::Order::DegRevLex && !h && !switched_off("QN_F4Q_HOMOG")) {
        // The basis of the homogenised ideal, dehomogenised, is a Groebner basis of the ideal
        // (the extra variable is the smallest); a second run only interreduces it.
        std::vector<QPoly> H;
        H.reserve(kept.size());
        for (const QPoly& g : kept) {
            auto x = multimodular::homogenize(g);
            if (!x) return GroebnerBasis(qn::err(x.error()));
            H.push_back(std::move(x).value());
        }
        auto b1 = f4_modular_steps::with_bits(H, order::Order::DegRevLex, false, false);
        if (!b1) return GroebnerBasis(qn::err(b1.error()));
        if (!*b1) return std::nullopt;
        std::vector<QPoly> D;
        D.reserve((*b1)->polys.size());
        for (const QPoly& e : (*b1)->polys) {
            auto x = multimodular::dehomogenize(e);
            if (!x) return GroebnerBasis(qn::err(x.error()));
            D.push_back(std::move(x).value());
        }
        auto b2 = f4_modular_steps::with_bits(D, order::Order::DegRevLex, true, true);
        if (!b2) return GroebnerBasis(qn::err(b2.error()));
        if (!*b2) return std::nullopt;
        if (!proof) return result(*b2.value());
        const std::span<const QPoly> cand((*b2)->polys);
        // The candidate lies in the ideal (exact reduction by a proven Groebner basis H of the
        // ideal). When its leading monomials also divide every leading monomial of H, they
        // generate the leading ideal, so the candidate is a Groebner basis of the ideal and
        // its S-pairs need no test; otherwise the S-pair verification decides.
        bool generated = false;
        auto v = exact::in_ideal(kept, cand, &**b1, D, nullptr, H, &generated);
        if (!v) return GroebnerBasis(qn::err(v.error()));
        if (!*v) return std::nullopt;
        if (generated) return result(*b2.value());
        v = exact::verify(kept, cand, order::Order::DegRevLex);
        if (!v) return GroebnerBasis(qn::err(v.error()));
        if (!*v) return std::nullopt;
        return result(*b2.value());
    }
    auto b = f4_modular_steps::with_bits(kept, order, false, true);
    if (!b) return GroebnerBasis(qn::err(b.error()));
    if (!*b) return std::nullopt;
    if (!proof) return result(*b.value());
    qn::Result<bool> v = false;
    if (h) {
        v = exact::check(kept, **b);
    } else {
        v = exact::verify(kept, std::span<const QPoly>((*b)->polys), order);
        if (v && *v) v = exact::in_ideal(kept, std::span<const QPoly>((*b)->polys), nullptr);
    }
    if (!v) return GroebnerBasis(qn::err(v.error()));
    if (!*v) return std::nullopt;
    return result(*b.value());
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
