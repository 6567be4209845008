/*
 * Searches for permutations g that carry the cycles of an element of H onto those of sigma, since
 * the coset of g is fixed exactly when sigma conjugated by g lies in H. fixed_cosets_sym first
 * picks tau0, either sigma or a prime-order power of it, and gathers representatives of its cycle
 * type in H. Rec then enumerates the g matching each representative to tau0, filters them and
 * reduces the survivors to canonical form. Its set of found permutations persists across
 * representatives, so a coset reached twice is listed once.
 */
#include "galois/cosets.hpp"

#include <map>
#include <unordered_set>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "galois/invariant.hpp"

namespace galois {

using group::Perm;

// Trying start points in ascending order makes each cycle begin at its smallest point; the walk
// stops on returning to that start.
std::vector<std::vector<std::uint32_t>> cycles_with_fixed(const Perm& p) {
    const std::size_t n = p.images.size();
    std::vector<bool> seen(n, false);
    std::vector<std::vector<std::uint32_t>> out;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (seen[i]) continue;
        std::vector<std::uint32_t> c;
        for (std::uint32_t x = i; !seen[x]; x = p.images[x]) {
            seen[x] = true;
            c.push_back(x);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Multiplies l^m * m! over each length l occurring m times: every cycle can be rotated l ways and
// equal cycles permuted. Type (2, 2, 1) gives 4 * 2 * 1 = 8.
double centralizer_order(const std::vector<std::size_t>& cycle_type) {
    std::map<std::size_t, std::size_t> count;
    for (auto l : cycle_type) ++count[l];
    double r = 1;
    for (auto [l, m] : count)
        for (std::size_t i = 1; i <= m; ++i) r *= static_cast<double>(l) * static_cast<double>(i);
    return r;
}

namespace {

// Sylow sampling starts from this state on every call, so results repeat.
constexpr std::uint64_t SYLOW_SEED = 0x64006c27c1236a45ULL;
constexpr std::size_t SYLOW_TRIES = 200000;
// Beyond this many elements H is not listed.
constexpr std::uint64_t ELEMENT_LIMIT = 5000000;
// Beyond this many fixed cosets the search gives up rather than exhaust memory.
constexpr std::size_t FIXED_LIMIT = 5000000;

// A cycle of even length is an odd permutation, so only the number of such cycles matters: type
// (4, 2, 1) has two and is even.
bool is_odd(const Perm& g) {
    std::size_t even = 0;
    for (auto l : g.cycle_type())
        if (l % 2 == 0) ++even;
    return even % 2 == 1;
}

// Backtracking state for one match of rho's cycles to those of C. The reference members must
// outlive it. The array g needs no reset between branches, because the cycles of rho cover every
// point and a complete match overwrites all entries.
struct Rec {
    bool alternating;
    const Perm& tau0;
    const Perm& sigma;
    const group::Group& h;
    std::vector<std::vector<std::uint32_t>> C;
    std::vector<std::vector<std::uint32_t>> rho;
    std::vector<bool> used;
    std::vector<std::uint32_t> g;
    std::unordered_set<Perm> found;
    std::vector<Perm> out;
    std::uint64_t visits = 0;
    bool overflow = false;

    void run(std::size_t idx) {
        interrupt::poll_every(++visits, 1023);
        if (overflow) return;
        if (idx == rho.size()) {
            Perm gp;
            gp.images = g;
            if (alternating && is_odd(gp)) return;
            // A power of sigma can fix cosets that sigma moves, so sigma itself must be tested.
            // When tau0 is sigma, its conjugate is the representative, already in H.
            if (!(tau0 == sigma)) {
                const Perm c = conjf(sigma, gp);
                if (c.degree() != h.degree || !h.chain.contains(c)) return;
            }
            Perm r = canonical(gp, h.chain.levels);
            if (found.insert(r).second) {
                // Exactly FIXED_LIMIT cosets still succeed; one more sets the flag, which ends the
                // recursion and becomes an error in the caller.
                if (out.size() >= FIXED_LIMIT) overflow = true;
                else out.push_back(std::move(r));
            }
            return;
        }
        const auto& c = rho[idx];
        const std::size_t L = c.size();
        for (std::size_t ci = 0; ci < C.size(); ++ci) {
            if (used[ci] || C[ci].size() != L) continue;
            used[ci] = true;
            const auto& t = C[ci];
            for (std::size_t f = 0; f < L; ++f) {
                // Each rotation f gives another g with g(rho(x)) = tau0(g(x)). For c = (0 1 2), t
                // = (4 5 6) and f = 1 it sends 0 to 5, 1 to 6 and 2 to 4.
                for (std::size_t j = 0; j < L; ++j) g[c[j]] = t[(j + f) % L];
                run(idx + 1);
            }
            used[ci] = false;
        }
    }
};

}  // namespace

// When p divides |H| once, the Sylow p-subgroups have order p and are conjugate, so every element
// of order p in H is conjugate to a power of any one of them. Random elements are drawn until one
// yields such a y; running out of tries also returns nothing.
std::optional<std::vector<Perm>> sylow_reps(const group::Group& h, const Perm& sigma) {
    const auto c = sigma.cycle_type();
    if (c.empty()) return std::nullopt;
    const std::size_t p = c.front();
    if (p < 2 || !nmod::is_prime(p)) return std::nullopt;
    for (auto l : c)
        if (l != 1 && l != p) return std::nullopt;
    const BigInt N = h.order();
    const BigInt P(static_cast<std::uint64_t>(p));
    if (!(N % P).is_zero() || ((N / P) % P).is_zero()) return std::nullopt;
    std::uint64_t state = SYLOW_SEED;
    for (std::size_t i = 0; i < SYLOW_TRIES; ++i) {
        interrupt::poll_every(i, 255);
        const Perm x = h.chain.random(state);
        const BigInt o = x.order();
        if (!(o % P).is_zero()) continue;
        const auto e = (o / P).to_i64();
        if (!e) return std::nullopt;
        // With o the order of x, x^(o/p) has order exactly p: an x of order 6 and p = 3 gives x^2.
        const Perm y = x.pow(*e);
        if (y.cycle_type() == c) {
            std::vector<Perm> out;
            for (std::size_t k = 1; k < p; ++k) out.push_back(y.pow(static_cast<std::int64_t>(k)));
            return out;
        }
    }
    return std::nullopt;
}

qn::Result<std::vector<Perm>> fixed_cosets_sym(std::size_t n, bool alternating, const group::Group& h,
                                               const Perm& sigma) {
    qn::check(sigma.degree() == n && h.degree == n, "a Frobenius permutation or subgroup of the wrong degree");
    Perm tau0 = sigma;
    std::vector<Perm> R;
    if (auto s = sylow_reps(h, sigma)) {
        R = std::move(*s);
    } else {
        bool chosen = false;
        double best = 0;
        const auto o = sigma.order().to_u64();
        if (o && *o > 1) {
            for (const auto& [l, mult] : ntheory::factor(*o)) {
                const Perm tau = sigma.pow(static_cast<std::int64_t>(*o / l));
                if (auto L = sylow_reps(h, tau)) {
                    // This is the number of g that Rec would enumerate. For a 6-cycle, sigma^3 has
                    // type (2, 2, 2) and costs 48 * 1, while sigma^2 has type (3, 3) and costs 18
                    // * 2 = 36, so the latter wins if H admits both.
                    const double c = centralizer_order(tau.cycle_type()) * static_cast<double>(L->size());
                    if (!chosen || c < best) {
                        chosen = true;
                        best = c;
                        tau0 = tau;
                        R = std::move(*L);
                    }
                }
            }
        }
        if (!chosen) {
            if (h.order() > BigInt(ELEMENT_LIMIT)) return qn::err("the subgroup is too large for the short coset search");
            auto elems = h.elements(ELEMENT_LIMIT);
            if (!elems) return qn::err("the subgroup is too large for the short coset search");
            tau0 = sigma;
            const auto type = sigma.cycle_type();
            std::unordered_set<Perm> seen;
            for (std::size_t i = 0; i < elems->size(); ++i) {
                interrupt::poll_every(i, 1023);
                const Perm& x = (*elems)[i];
                if (seen.count(x) || x.cycle_type() != type) continue;
                R.push_back(x);
                std::vector<Perm> cls{x};
                seen.insert(x);
                // Closes the class under conjugation by the generators, which reaches the whole
                // H-class; marking it seen leaves one representative per class in R.
                for (std::size_t j = 0; j < cls.size(); ++j) {
                    interrupt::poll_every(j, 1023);
                    for (const auto& gen : h.gens) {
                        Perm y = conjf(cls[j], gen);
                        if (seen.insert(y).second) cls.push_back(std::move(y));
                    }
                }
            }
        }
    }
    Rec rec{alternating, tau0, sigma, h, cycles_with_fixed(tau0), {}, {}, std::vector<std::uint32_t>(n, 0), {}, {}, 0, false};
    for (const auto& rho : R) {
        rec.rho = cycles_with_fixed(rho);
        rec.used.assign(rec.C.size(), false);
        rec.run(0);
        if (rec.overflow) return qn::err("the subgroup is too large for the short coset search");
    }
    return std::move(rec.out);
}

}  // namespace galois
