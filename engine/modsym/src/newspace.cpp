// The new polynomial of a combined Hecke operator modulo a prime, and the decomposition of
// the newspace into Galois orbits over the rationals.
#include "modsym/newspace.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/text.hpp"
#include "modsym/cyclo.hpp"
#include "modsym/dims.hpp"
#include "modsym/general.hpp"
#include "modsym/level.hpp"
#include "modsym/linalg.hpp"
#include "modsym/modsym.hpp"

namespace modsym::newspace {

namespace {

// Keeps at least one entry, so zero stays [0]: {3, 0, 0} becomes {3}, and {0, 0} becomes {0}.
void trim(Poly& a) {
    while (a.size() > 1 && a.back() == 0) a.pop_back();
}


std::string seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", std::chrono::duration<double>(b - a).count());
    return buf;
}

template <class T>
std::string list_text(const std::vector<T>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

std::string terms_text(const Terms& t) {
    std::string s = "[";
    for (std::size_t i = 0; i < t.size(); ++i)
        s += (i ? ", (" : "(") + std::to_string(t[i].first) + ", " + std::to_string(t[i].second) + ")";
    return s + "]";
}

// The inner remainder may be negative, hence the added m: r = -3 with ell = 7 gives 4. ell must
// fit in a signed 64-bit integer.
std::uint64_t residue_of(std::int64_t r, std::uint64_t ell) {
    const std::int64_t m = static_cast<std::int64_t>(ell);
    return static_cast<std::uint64_t>(((r % m) + m) % m);
}

std::size_t degree(const Poly& a) { return a.empty() ? 0 : a.size() - 1; }

}  // namespace



// The modular-symbol code writes the zero polynomial as [0]; nmod_poly as the empty vector.
namespace {

Poly nonzero(Poly a) {
    if (a.empty()) a.push_back(0);
    return a;
}

}  // namespace

Poly pmul(const Poly& a, const Poly& b, std::uint64_t p) {
    if (a.empty() || b.empty()) return Poly{0};
    return nonzero(nmod_poly::mul(a, b, nmod::Modulus(p)));
}

// b must be trimmed, with a nonzero leading coefficient. When a0 is shorter than b, the quotient
// is [0] and the trimmed a0 is the remainder; an exact division leaves the remainder [0], which
// new_poly_mod tests for.
std::pair<Poly, Poly> pdivrem(const Poly& a0, const Poly& b, std::uint64_t p) {
    qn::check(!b.empty() && b.back() != 0, "polynomial division by zero");
    if (a0.size() < b.size()) {
        Poly a = a0;
        if (!a.empty()) trim(a);
        return {Poly{0}, a};
    }
    Poly a = a0;
    nmod_poly::trim(a);
    auto [q, r] = nmod_poly::divrem(a, b, nmod::Modulus(p));
    return {nonzero(std::move(q)), nonzero(std::move(r))};
}

Poly pgcd(const Poly& a, const Poly& b, std::uint64_t p) { return nonzero(nmod_poly::gcd(a, b, nmod::Modulus(p))); }

Poly deriv(const Poly& f, std::uint64_t p) {
    if (f.empty()) return {};
    return nonzero(nmod_poly::derivative(f, nmod::Modulus(p)));
}

// Works upward through the levels: at each one it takes the characteristic polynomial on the plus
// space, strips the Eisenstein roots, divides out the old factors and checks the degree, which
// leaves the new polynomial for use at the levels above. An empty optional means that ell does not
// suit and another prime may be tried, while an error is a hard failure. zeta must have order
// lambda modulo ell, and position must pick the Eisenstein data belonging to the exponent a.
Outcome new_poly_mod(const std::vector<Level>& levels, std::uint64_t k, const Terms& terms, std::uint64_t ell,
                     std::uint64_t zeta, std::uint64_t lambda, std::size_t position, std::uint64_t a,
                     const std::vector<std::size_t>& dims_plus) {
    qn::check(!levels.empty() && dims_plus.size() >= levels.size(), "new polynomial without levels");
    const nmod::Modulus M(ell);
    std::vector<Poly> news;
    Poly f0_top, f;
    for (std::size_t j = 0; j < levels.size(); ++j) {
        const Level& L = levels[j];
        // Maps the character's root of unity into the field and applies the conjugation a: for
        // lambda = 12, order 4 and a = 3 the exponent is 9, and zeta^9 has order 4.
        const auto e = static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * (lambda / L.chi.order) % lambda);
        const std::uint64_t v = M.pow(zeta, e);
        auto space = GeneralSpace::create_mod(L.level, k, L.chi, 1, ell, v);
        if (!space) return qn::err(space.error());
        // A dimension other than the certified one is taken to mean that this ell reduces badly.
        if (space->dim() != dims_plus[j]) return std::optional<NewPoly>{};
        auto matrix = space->hecke_combo_matrix(terms);
        if (!matrix) return qn::err(matrix.error());
        Poly f0 = linalg::charpoly(std::move(matrix).value(), ell);
        f = f0;

        // Eisenstein eigenvalues psi(q) + phi(q) q^(k-1), summed over the terms.
        const std::uint64_t E = std::max<std::uint64_t>(1, L.group.exponent);
        // zeta^(lambda / E) has order E, matching the exponents stored for this level in units of
        // its group exponent.
        const std::uint64_t w = lambda < E ? 1 : M.pow(zeta, lambda / E);
        Poly eis{1};
        for (const auto& [psi, phi] : L.eis_values.at(position)) {
            std::uint64_t lam = 0;
            for (std::size_t t = 0; t < terms.size(); ++t) {
                qn::check(t < psi.size() && t < phi.size(), "Eisenstein values missing for a Hecke prime");
                const std::uint64_t qk = M.pow(terms[t].first, k - 1);
                const std::uint64_t val = M.add(M.pow(w, psi[t]), M.mul(qk, M.pow(w, phi[t])));
                lam = (lam + residue_of(terms[t].second, ell) * val) % ell;
            }
            eis = pmul(eis, Poly{(ell - lam) % ell, 1}, ell);
        }
        interrupt::poll();
        // One gcd takes out a shared root at most as often as eis holds it, so the step is
        // repeated: f = (x-3)^2 (x-5) with eis = x-3 needs two rounds. Each round lowers the
        // degree of f, so the loop ends.
        for (;;) {
            Poly g = pgcd(f, eis, ell);
            if (g.size() <= 1) break;
            f = pdivrem(f, g, ell).first;
            interrupt::poll();
        }
        // Where a cusp form eigenvalue agrees with an Eisenstein one modulo ell, its roots were
        // stripped too and the degree falls short.
        if (degree(f) != L.dim_cusp) return std::optional<NewPoly>{};
        for (const auto& [i, mult] : L.old) {
            for (std::uint32_t s = 0; s < mult; ++s) {
                // news[i] is the new polynomial of a smaller level and must divide f once per old
                // copy. This needs news to run parallel to levels, with smaller levels first.
                auto [q, r] = pdivrem(f, news[i], ell);
                if (!(r.size() == 1 && r[0] == 0)) return std::optional<NewPoly>{};
                f = std::move(q);
            }
        }
        if (degree(f) != L.dim_new) return std::optional<NewPoly>{};
        news.push_back(f);
        f0_top = std::move(f0);
    }
    NewPoly out;
    out.h = news.back();
    // rest holds the Eisenstein and old roots at the top level; a root in common with h would mean
    // that the operator does not separate the new part.
    const Poly rest = pdivrem(f0_top, out.h, ell).first;
    const Poly g = pgcd(out.h, rest, ell);
    out.coprime = g.size() == 1 && g[0] == 1;
    return std::optional<NewPoly>{std::move(out)};
}

// Multiplies the new polynomials of the conjugate characters. One unsuitable factor makes the
// whole result an empty optional. The coprime flag is tested within each conjugate alone; a root
// shared by two conjugates shows up as a repeated root of P, which the caller's squarefree test
// catches.
Outcome orbit_poly_mod(const OrbitContext& context, std::uint64_t ell, const Terms& terms) {
    const std::uint64_t zeta = general::root_of_unity(context.lambda, ell);
    const std::size_t n = context.exponents.size();
    std::vector<std::optional<Outcome>> results(n);
    qn::parallel_for(0, n, [&](std::size_t i) {
        results[i].emplace(new_poly_mod(*context.levels, context.k, terms, ell, zeta, context.lambda, i,
                                        context.exponents[i], context.dims_plus));
    });
    Poly P{1};
    bool coprime = true;
    for (auto& r : results) {
        if (!r->ok()) return qn::err(r->error());
        if (!r->value()) return std::optional<NewPoly>{};
        P = pmul(P, r->value()->h, ell);
        coprime = coprime && r->value()->coprime;
    }
    return std::optional<NewPoly>{NewPoly{std::move(P), coprime}};
}

namespace {

// Operators to try, from two-term sums to longer ones. q needs at least 16 entries and first must
// not exceed its size; operator_primes provides both.
std::vector<Terms> candidates(std::uint64_t n, std::uint64_t k, const std::vector<std::uint64_t>& q, std::size_t first) {
    std::vector<Terms> out;
    out.push_back({{q[0], 1}, {q[1], 1}});
    out.push_back({{q[0], 1}, {q[1], 3}});
    Terms t;
    for (std::size_t i = 0; i < first; ++i) t.emplace_back(q[i], static_cast<std::int64_t>(2 * i + 1));
    out.push_back(t);
    for (std::size_t len : {8, 12, 16}) {
        t.clear();
        for (std::size_t i = 0; i < len; ++i) t.emplace_back(q[i], static_cast<std::int64_t>(i + 1));
        out.push_back(t);
    }
    // Seeded from n and k, so the same input yields the same operators in each run.
    std::uint64_t x = (k << 40) ^ n ^ 0x9e3779b97f4a7c15ull;
    for (std::size_t len : {8, 16, 8, 16}) {
        t.clear();
        for (std::size_t i = 0; i < len; ++i) {
            t.emplace_back(q[i], static_cast<std::int64_t>(nmod::xorshift_next(x) % 9973 + 1));
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace

// The operator primes: primes not dividing N whose residues generate (Z/NZ)*, the first two
// always, two more after the group is complete, then further primes up to 16 in all.
std::vector<std::uint64_t> operator_primes(std::uint64_t n, std::size_t& first_pass) {
    const std::uint64_t size = std::max<std::uint64_t>(n, 1);
    // h marks the residues in the subgroup generated so far and have counts them; for size 1 the
    // one residue is 0.
    std::vector<char> h(size, 0);
    h[1 % size] = 1;
    std::uint64_t have = 1;
    const std::uint64_t target = ntheory::euler_phi(ntheory::factor(size));
    std::vector<std::uint64_t> list;
    std::uint64_t extra = 0;
    for (std::uint64_t q = 2;; ++q) {
        if (!exact::is_prime(q) || n % q == 0) continue;
        // For n = 5, the prime 2 already generates the group, 3 comes in as the second prime, and
        // 7 and 11 are the two extra ones, giving a first pass of 4.
        if (list.size() >= 2 && h[q % size]) {
            if (have != target) continue;
            list.push_back(q);
            ++extra;
        } else {
            list.push_back(q);
            // A sweep can mark a residue smaller than d that it has already passed, so sweeps
            // repeat until one adds nothing.
            for (bool grew = true; grew;) {
                interrupt::poll();
                grew = false;
                for (std::uint64_t d = 0; d < size; ++d) {
                    if (!h[d]) continue;
                    const std::uint64_t t = static_cast<std::uint64_t>(static_cast<unsigned __int128>(d) * q % size);
                    if (!h[t]) h[t] = 1, ++have, grew = true;
                }
            }
        }
        if (have == target && extra >= 2 && list.size() >= 4) break;
    }
    first_pass = list.size();
    // The search restarts at 2 to pick up primes passed over above, so the list need not be
    // ascending.
    for (std::uint64_t q = 2; list.size() < 16; ++q) {
        interrupt::poll();
        if (!exact::is_prime(q) || n % q == 0 || std::find(list.begin(), list.end(), q) != list.end()) continue;
        list.push_back(q);
    }
    return list;
}

// Goes from the character to the orbits in stages: dimensions per level, one certifying prime, the
// choice of T, residues modulo enough primes, then reconstruction and factoring. A newspace of
// dimension 0 returns early with status proven and no orbits.
qn::Result<NewspaceOrbits> newspace_orbits(std::uint64_t n, std::uint64_t k, const Character& chi0,
                                           const orbits::FactorCallback& factoriser) {
    using clock = std::chrono::steady_clock;
    if (k < 2 || chi0.n != n) return qn::err("need k >= 2 and a character mod N");
    // The character group's log table and the largest space must fit in memory; refuse
    // before any table of size N is built.
    if (auto g = DirichletGroup::create(n); !g) return qn::err(g.error());
    if (general::estimated_bytes(n, k, chi0, 2) > general::SPACE_MEMORY_LIMIT)
        return qn::err("weight-k space too large for 8 GiB of memory: N = " + std::to_string(n) +
                       ", k = " + std::to_string(k));
    const Character chi = chi0.minimal();
    const std::uint64_t m = chi.order;
    NewspaceOrbits out;
    out.n = n;
    out.k = k;
    out.order = m;
    out.status = "proven";
    // A character of the wrong parity leaves no nonzero forms, so the empty result is already
    // proven.
    if (chi.is_even() != (k % 2 == 0)) {
        out.checks.push_back("eps(-1) != (-1)^k");
        return out;
    }
    const std::vector<std::uint64_t> exps = galois_exponents(m);
    const std::uint64_t g = exps.size();
    const std::uint64_t lambda = std::max<std::uint64_t>(1, DirichletGroup(n).exponent);
    std::size_t first_pass = 0;
    const std::vector<std::uint64_t> qs = operator_primes(n, first_pass);
    const auto t0 = clock::now();
    auto recs = levels(n, k, chi, exps, qs);
    if (!recs) return qn::err(recs.error());
    const std::vector<Level>& L = recs.value();
    const auto t1 = clock::now();
    // The level n is last in the list, as levels walks the divisors upward.
    const std::size_t dim_new = L.empty() ? 0 : L.back().dim_new;
    out.dim = g * dim_new;
    if (dim_new == 0) return out;

    // One sequence serves certification, the choice of T and the residues. The reconstruction
    // needs distinct primes, so the stages must not start it over.
    general::primes_one_mod sequence(lambda);
    auto next_prime = [&]() -> std::optional<std::uint64_t> {
        auto p = sequence.take(1);
        if (p.empty()) return std::nullopt;
        return p[0];
    };

    // Certify the reduction: d+ + d- must match the dimension formulas at every level.
    std::uint64_t cert = 0;
    for (int attempt = 0; attempt < 8 && cert == 0; ++attempt) {
        auto ell = next_prime();
        if (!ell) return qn::err("ran out of primes");
        const std::uint64_t zeta = general::root_of_unity(lambda, *ell);
        std::vector<std::size_t> dplus;
        bool good = true;
        for (const Level& rec : L) {
            const std::uint64_t z = nmod::Modulus(*ell).pow(zeta, lambda / rec.chi.order);
            auto plus = GeneralSpace::create_mod(rec.level, k, rec.chi, 1, *ell, z);
            if (!plus) return qn::err(plus.error());
            const std::uint64_t dp = plus->dim();
            auto minus = GeneralSpace::create_mod(rec.level, k, rec.chi, -1, *ell, z);
            if (!minus) return qn::err(minus.error());
            // In weight 2 at level 11 with trivial character the sum must be 1 + 2 * 1 = 3. One
            // mismatching level discards the prime for the whole list.
            if (dp + minus->dim() != dims::dim_eisenstein(rec.chi, k) + 2 * dims::dim_cusp_forms(rec.chi, k)) {
                good = false;
                break;
            }
            dplus.push_back(dp);
        }
        if (good) {
            out.dims_plus = std::move(dplus);
            cert = *ell;
        }
    }
    if (cert == 0) return qn::err("could not certify dim M^+ (dimension formula disagrees?)");
    std::vector<std::uint64_t> level_list;
    for (const Level& rec : L) level_list.push_back(rec.level);
    out.checks.push_back("dim M^+ at levels " + list_text(level_list) + ": " + list_text(out.dims_plus) +
                         " (certified at ell = " + std::to_string(cert) + ")");
    const auto tc = clock::now();

    // Choose T: the orbit's new polynomial must be squarefree and prime to the rest.
    OrbitContext ctx{lambda, exps, &L, k, out.dims_plus};
    const bool debug = qn::env_switch("NEWSPACE_DEBUG");
    const std::vector<Terms> cands = candidates(n, k, qs, first_pass);
    std::size_t tried = 0;
    std::optional<std::pair<std::uint64_t, Poly>> first_residue;
    for (const Terms& cand : cands) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto ell = next_prime();
            if (!ell) return qn::err("ran out of primes");
            ++tried;
            auto outcome = orbit_poly_mod(ctx, *ell, cand);
            if (!outcome) return qn::err(outcome.error());
            // An empty result blames the prime, and another is tried, up to four. Once a
            // polynomial comes back the operator is judged on it alone, and the next candidate
            // follows on failure.
            if (!outcome.value()) continue;
            const NewPoly& np = *outcome.value();
            const Poly gd = pgcd(np.h, deriv(np.h, *ell), *ell);
            if (debug)
                std::fprintf(stderr, "N=%llu k=%llu ops %s: deg h %zu deg gcd(h, h') %zu\n",
                             static_cast<unsigned long long>(n), static_cast<unsigned long long>(k),
                             terms_text(cand).c_str(), degree(np.h), degree(gd));
            // A monic integer polynomial that is squarefree modulo ell is squarefree over Q, so
            // one good prime settles the choice of T. Its residue is kept as the first one for the
            // reconstruction.
            if (np.coprime && gd.size() == 1) {
                out.T = cand;
                first_residue.emplace(*ell, np.h);
            }
            break;
        }
        if (first_residue) break;
    }
    if (!first_residue) return qn::err("no Hecke operator with a squarefree newspace charpoly");
    const auto tT = clock::now();

    // Bound on the coefficients of P from the Ramanujan bound on the eigenvalues.
    BigUint root_bound(0);
    // Each eigenvalue of T_q is at most 2 q^((k-1)/2) in size; the added 1 covers the rounded-down
    // root. For k = 2 and T = T_2 + 3 T_3 the terms are 3 and 3 * 4, so the bound is 15.
    for (const auto& [q, r] : out.T) {
        BigUint qk = BigUint(q).pow(k - 1);
        BigUint four = bigint::mul_ubig(qk, BigUint(4));
        BigUint s = four.sqrt() + BigUint(1);
        root_bound = root_bound + bigint::mul_ubig(s, BigUint(static_cast<std::uint64_t>(r < 0 ? -r : r)));
    }
    const auto eb = general_exact::embedding_bounds(out.dim, 0, BigUint(0), root_bound);
    BigUint c_max(0);
    for (const auto& e : eb)
        if (e > c_max) c_max = e;
    // Coefficients lie between -c_max and c_max, so a modulus above twice c_max fixes each one
    // with its sign.
    const BigUint two_c = bigint::mul_ubig(c_max, BigUint(2));

    std::vector<general_exact::ResidueTable> residues;
    auto as_table = [&](std::uint64_t ell, const Poly& h) {
        std::vector<std::vector<std::uint64_t>> rows(out.dim + 1);
        for (std::size_t j = 0; j <= out.dim; ++j) rows[j] = {j < h.size() ? h[j] : 0};
        return general_exact::ResidueTable{ell, std::move(rows)};
    };
    residues.push_back(as_table(first_residue->first, first_residue->second));
    BigUint modulus(first_residue->first);
    std::size_t rejected = 0;
    while (modulus <= two_c) {
        interrupt::poll();
        // Each prime is taken to add about 30.9 bits, so 100 missing bits ask for ceil(3.24) = 4
        // primes. Equal bit lengths give 0, which is raised to 1 to keep the loop moving.
        double missing = std::ceil((static_cast<double>(two_c.bits()) - static_cast<double>(modulus.bits())) / 30.9);
        std::size_t batch = missing >= 16 ? 16 : missing < 1 ? 1 : static_cast<std::size_t>(missing);
        std::vector<std::uint64_t> ells = sequence.take(batch);
        if (ells.empty()) return qn::err("ran out of primes");
        std::vector<std::optional<Outcome>> outcomes(ells.size());
        qn::parallel_for(0, ells.size(),
                          [&](std::size_t i) { outcomes[i].emplace(orbit_poly_mod(ctx, ells[i], out.T)); });
        for (std::size_t i = 0; i < ells.size(); ++i) {
            const Outcome& o = *outcomes[i];
            if (!o) return qn::err(o.error());
            if (!o.value() || degree(o.value()->h) != out.dim) {
                ++rejected;
                continue;
            }
            residues.push_back(as_table(ells[i], o.value()->h));
            // The modulus grows with accepted primes only, so it stays the product of the primes
            // in residues.
            modulus = bigint::mul_ubig(modulus, BigUint(ells[i]));
        }
        if (rejected > 64) return qn::err("too many bad primes");
    }
    const auto tcrt = clock::now();
    const auto lifted = general_exact::crt(residues, out.dim, 1);
    std::vector<BigInt> P;
    for (const auto& row : lifted) P.push_back(row[0]);
    auto factors = orbits::checked_factor(factoriser, P);
    if (!factors) return qn::err(factors.error());
    if (qn::env_switch("QUORLIN_TIMING")) {
        const auto now = clock::now();
        std::fprintf(stderr,
                     "{\"n\":%llu,\"k\":%llu,\"d\":%zu,\"dims_plus\":%s,\"levels\":%s,\"t_levels\":%s,\"certify\":%s,"
                     "\"choose\":%s,\"tried\":%zu,\"crt\":%s,\"primes\":%zu,\"factor\":%s}\n",
                     static_cast<unsigned long long>(n), static_cast<unsigned long long>(k), out.dim,
                     list_text(out.dims_plus).c_str(), list_text(level_list).c_str(), seconds(t0, t1).c_str(),
                     seconds(t0, tc).c_str(), seconds(tc, tT).c_str(), tried, seconds(tT, tcrt).c_str(),
                     residues.size(), seconds(tcrt, now).c_str());
    }
    std::vector<std::vector<BigInt>> kept;
    for (auto& [f, mult] : factors.value()) {
        // P was squarefree modulo the first prime, so a repeated factor here contradicts the
        // choice of T and is treated as an error.
        if (mult != 1) return qn::err("newspace charpoly is not squarefree over Q");
        kept.push_back(std::move(f));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::size_t total = 0;
    bool monic = P.back() == BigInt(1);
    for (auto& f : kept) {
        out.orbit_dims.push_back(f.size() - 1);
        total += f.size() - 1;
        monic = monic && f.back() == BigInt(1);
    }
    out.orbit_charpolys = std::move(kept);
    out.primes = residues.size();
    // Proven needs monic factors whose degrees add up to the expected dimension; a lost factor
    // would make the sum fall short and give inconsistent.
    out.status = monic && total == out.dim ? "proven" : "inconsistent";
    out.checks.push_back("T = " + terms_text(out.T) + "; h of degree " + std::to_string(out.dim) + " = " +
                         std::to_string(g) + " x " + std::to_string(dim_new) +
                         " (phi(ord eps) x dim S_k^new); " + std::to_string(out.primes) + " primes, " +
                         std::to_string(rejected) + " rejected");
    return out;
}

}  // namespace modsym::newspace
