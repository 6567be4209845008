// The exact proof of a lexicographic candidate over the rationals (check_q): with the proven
// dimension of the quotient ring, on exponent vectors (the generators and the S-pairs reduce
// to zero and the staircase has that many monomials); without it, packed, through the
// verification over the rationals. Exponent vectors, because a lexicographic basis can need
// exponents beyond any packing of one word per monomial (katsura-8 has x8^256 in nine
// variables). Also the staircase counts that the other proofs share.
#include "fglm_q_exact.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <set>

#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "fglm_plan.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/threads.hpp"
#include "multimodular.hpp"

namespace mpoly::fglm {

namespace detail {

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

bool debug() { return qn::env_switch("QN_F4_DEBUG"); }

bool divides_ev(const Exps& a, const Exps& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] > b[i]) return false;
    return true;
}

std::optional<std::uint64_t> staircase_size(const LexPolys& cand, std::size_t n, std::uint64_t cap) {
    std::set<Exps> seen{Exps(n, 0)};
    std::vector<Exps> todo{Exps(n, 0)};
    auto standard = [&](const Exps& e) {
        for (const auto& f : cand)
            if (divides_ev(f.front().exps, e)) return false;
        return true;
    };
    if (!standard(todo.front())) return 0;
    std::uint64_t count = 0;
    while (!todo.empty()) {
        interrupt::poll_every(count, 1023);
        Exps e = std::move(todo.back());
        todo.pop_back();
        if (++count > cap) return std::nullopt;
        for (std::size_t v = 0; v < n; ++v) {
            Exps f = e;
            ++f[v];
            if (standard(f) && seen.insert(f).second) todo.push_back(std::move(f));
        }
    }
    return count;
}

std::optional<std::uint64_t> quotient_dimension(std::span<const QPoly> basis, std::size_t n, std::uint64_t cap) {
    LexPolys leads;
    for (const QPoly& q : basis) {
        const ZPoly& z = q.num;
        if (z.is_zero()) continue;
        const order::Packing pk{n, z.bits, order::Order::DegRevLex};
        std::size_t best = 0;
        for (std::size_t t = 1; t < z.len(); ++t)
            if (pk.key(z.exps[t]) > pk.key(z.exps[best])) best = t;
        Exps e(n);
        for (std::size_t v = 0; v < n; ++v) e[v] = static_cast<std::uint32_t>(z.exponent(best, v));
        leads.push_back({TermQ{std::move(e), Rational(1)}});
    }
    return staircase_size(leads, n, cap);
}

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
using detail::debug;
using detail::divides_ev;
using detail::Exps;
using detail::since;
using detail::staircase_size;

// A polynomial being reduced: key -> (exponent vector, coefficient), largest key last.
using Work = std::map<Key, std::pair<Exps, Rational>>;

void subtract(Work& w, const Exps& e, const Rational& c, order::Order order) {
    Key k = key(order, e);
    auto it = w.find(k);
    if (it == w.end()) {
        w.emplace(std::move(k), std::make_pair(e, -c));
        return;
    }
    it->second.second = it->second.second - c;
    if (it->second.second.is_zero()) w.erase(it);
}


// Whether the polynomial reduces to zero by the monic candidate (a remainder term that no
// leading monomial divides means it does not).
bool reduces_to_zero_ev(Work w, const LexPolys& cand, order::Order order) {
    std::uint64_t steps = 0;
    Exps u;
    while (!w.empty()) {
        interrupt::poll_every(++steps, 63);
        auto top = std::prev(w.end());
        const Exps t = std::move(top->second.first);
        const Rational c = std::move(top->second.second);
        w.erase(top);
        const std::vector<TermQ>* red = nullptr;
        for (const auto& f : cand)
            if (divides_ev(f.front().exps, t) && (red == nullptr || f.size() < red->size())) red = &f;
        if (red == nullptr) return false;
        u.resize(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) u[i] = t[i] - red->front().exps[i];
        Exps m(t.size());
        for (std::size_t k = 1; k < red->size(); ++k) {
            const TermQ& x = (*red)[k];
            for (std::size_t i = 0; i < t.size(); ++i) m[i] = x.exps[i] + u[i];
            subtract(w, m, c * x.coeff, order);
        }
    }
    return true;
}

// Every S-pair of the monic candidate reduces to zero by it: the candidate is a Groebner
// basis (pairs with coprime leading monomials need no test, by Buchberger's criterion).
bool spairs_reduce(const LexPolys& cand, order::Order order) {
    struct Item {
        std::size_t i, j;
    };
    std::vector<Item> pairs;
    for (std::size_t j = 0; j < cand.size(); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const Exps& a = cand[i].front().exps;
            const Exps& b = cand[j].front().exps;
            bool coprime = true;
            for (std::size_t v = 0; v < a.size() && coprime; ++v) coprime = a[v] == 0 || b[v] == 0;
            if (!coprime) pairs.push_back({i, j});
        }
    const auto ok = run_parallel(pairs, threads(), [&](const Item& p) {
        const auto& f = cand[p.i];
        const auto& g = cand[p.j];
        const std::size_t n = f.front().exps.size();
        Exps l(n), uf(n), ug(n), m(n);
        for (std::size_t v = 0; v < n; ++v) {
            l[v] = std::max(f.front().exps[v], g.front().exps[v]);
            uf[v] = l[v] - f.front().exps[v];
            ug[v] = l[v] - g.front().exps[v];
        }
        Work w;
        for (std::size_t k = 1; k < f.size(); ++k) {
            for (std::size_t v = 0; v < n; ++v) m[v] = f[k].exps[v] + uf[v];
            subtract(w, m, -f[k].coeff, order);
        }
        for (std::size_t k = 1; k < g.size(); ++k) {
            for (std::size_t v = 0; v < n; ++v) m[v] = g[k].exps[v] + ug[v];
            subtract(w, m, g[k].coeff, order);
        }
        return static_cast<char>(reduces_to_zero_ev(std::move(w), cand, order));
    });
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// Every generator reduces to zero by the monic candidate.
bool generators_reduce(std::span<const QPoly> gens, const LexPolys& cand, order::Order order) {
    for (const QPoly& g : gens) {
        const std::size_t n = g.nvars();
        Work w;
        for (std::size_t t = 0; t < g.num.len(); ++t) {
            Exps e(n);
            for (std::size_t v = 0; v < n; ++v) e[v] = static_cast<std::uint32_t>(g.num.exponent(t, v));
            subtract(w, e, -Rational(g.num.coeffs.value(t)), order);
        }
        if (!reduces_to_zero_ev(std::move(w), cand, order)) return false;
    }
    return true;
}


// The candidate is the reduced Groebner basis of the generators' ideal I, whose quotient has
// the proven dimension D: with J the candidate's ideal, every generator reducing to zero
// gives I in J; the S-pairs reducing to zero make the candidate a Groebner basis of J, so
// that its staircase counts the dimension of the quotient by J; that count equal to D
// leaves no room between I and J. (No division by the ideal's own basis is needed, which
// could run through every monomial below the candidate's exponents.)
qn::Result<bool> proven_by_dimension(std::span<const QPoly> gens, const LexPolys& cand, order::Order order,
                                     std::uint64_t dimension) {
    if (cand.empty()) return false;
    const std::size_t n = gens.front().nvars();
    const auto count = staircase_size(cand, n, dimension);
    if (!count || *count != dimension) return false;
    // Reduced: no term but the leading one of an element lies in another element's ideal of
    // leading monomials.
    for (const auto& f : cand)
        for (std::size_t k = 1; k < f.size(); ++k)
            for (const auto& g : cand)
                if (divides_ev(g.front().exps, f[k].exps)) return false;
    return generators_reduce(gens, cand, order) && spairs_reduce(cand, order);
}

}  // namespace

qn::Result<bool> check_q(std::span<const QPoly> gens, const LexPolys& cand, order::Order order,
                         std::optional<std::uint64_t> dimension) {
    qn::check(!gens.empty(), "no generators");
    const bool dbg = debug();
    const auto t0 = Clock::now();
    const std::size_t n = gens.front().nvars();
    const bool homog = multimodular::homogeneous(gens);
    if (homog) {
        // Leading monomials of the basis modulo one prime: a homogeneous ideal whose
        // candidate has them is determined by its Hilbert function.
        const std::uint64_t p = multimodular::Primes(multimodular::denominators(gens)).next();
        std::vector<QPoly> im;
        for (const QPoly& g : gens) im.push_back(multimodular::image(g, p));
        auto G = f4::groebner_p_opt(im, order::Order::DegRevLex, p);
        if (!G) return qn::err(G.error());
        auto L = fglm_from(*G, n, order, nmod::Modulus(p));
        if (!L) return qn::err(L.error());
        if (!*L || (*L)->size() != cand.size()) return false;
        for (std::size_t i = 0; i < cand.size(); ++i) {
            qn::check(!(**L)[i].empty() && !cand[i].empty(), "empty basis element");
            if ((**L)[i].front().exps != cand[i].front().exps) return false;
        }
    }
    qn::Result<bool> verdict = false;
    if (dimension) {
        verdict = proven_by_dimension(gens, cand, order, *dimension);
    } else {
        std::uint64_t e = 0;
        for (const auto& poly : cand)
            for (const auto& t : poly)
                for (const auto x : t.exps) e = std::max<std::uint64_t>(e, x);
        for (const QPoly& g : gens)
            for (const auto d : g.num.degrees()) e = std::max(e, d);
        const std::uint64_t b = static_cast<std::uint64_t>(std::bit_width(e + 1)) + 2;
        if (b * n <= 64) {
            std::vector<QPoly> polys;
            for (const auto& poly : cand) {
                auto q = to_qpoly(poly, n, 0);
                if (!q) return qn::err(q.error());
                polys.push_back(std::move(q).value());
            }
            verdict = f4::verify_q(gens, polys, order);
            if (verdict && *verdict && !homog) verdict = f4::in_ideal(gens, polys);
        } else if (homog) {
            verdict = generators_reduce(gens, cand, order) && spairs_reduce(cand, order);
        }
    }
    if (!verdict) return verdict;
    if (dbg) std::fprintf(stderr, "fglm: lex basis checked (%s) in %.3fs\n", *verdict ? "true" : "false", since(t0));
    return verdict;
}

}  // namespace mpoly::fglm
