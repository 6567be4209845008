// Trace forms modulo a prime and the labelled order of the Galois orbits.
#include "modsym/traces.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/saturate.hpp"
#include "core/text.hpp"
#include "modsym/character.hpp"
#include "modsym/cyclo.hpp"
#include "modsym/general.hpp"
#include "modsym/heilbronn.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"

namespace modsym::traces {

using newspace::pdivrem;
using newspace::pgcd;
using newspace::pmul;

namespace {

std::size_t degree(const Poly& a) { return a.empty() ? 0 : a.size() - 1; }

// Returns exactly len coefficients, filling with zeros at the high end or cutting there: {1} at
// length 3 becomes {1, 0, 0}.
Poly padded(Poly a, std::size_t len) {
    a.resize(std::max(len, a.size()), 0);
    a.resize(len);
    return a;
}

void debug_line(const std::string& text) {
    if (qn::env_switch("TRACES_DEBUG")) std::fprintf(stderr, "%s\n", text.c_str());
}

// The Heilbronn list of a prime p holds about 0.7 p ln p matrices of 32 bytes (9.5 million
// at p = 10^6), one list per prime in flight, and every conjugate keeps B polynomials of its
// orbit's degree. Above these caps a trace bound would exhaust memory instead of answering.
constexpr std::size_t MAX_TRACE_BOUND = std::size_t{1} << 20;
constexpr double MAX_TRACE_BYTES = 8.0 * (1ull << 30);

// Counts one polynomial per index at the largest orbit dimension, in double so the product cannot
// wrap. At bound 2^20 a dimension of 1024 comes to exactly 8 GiB and passes, while 1025 is
// refused.
std::optional<std::string> memory_error(std::size_t bound, const newspace::NewspaceOrbits& orbits) {
    std::size_t largest = 0;
    for (auto d : orbits.orbit_dims) largest = std::max(largest, d);
    const double bytes = static_cast<double>(bound) * static_cast<double>(largest) * 8.0;
    if (bound > MAX_TRACE_BOUND || bytes > MAX_TRACE_BYTES)
        return "trace bound " + std::to_string(bound) + " needs too much memory (at most 2^20 traces, 8 GiB)";
    return std::nullopt;
}

}  // namespace

// Base 26 with a as the digit zero, lowest digit found first: 0 is a, 25 is z, 26 is ba. The do
// loop lets index 0 still produce a letter.
std::string orbit_label(std::size_t i) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('a' + i % 26));
        i /= 26;
    } while (i != 0);
    return s;
}

Poly mulmod_poly(const Poly& a, const Poly& b, const Poly& modulus, std::uint64_t p) {
    const std::size_t len = modulus.size() <= 1 ? 1 : modulus.size() - 1;
    return padded(pdivrem(pmul(a, b, p), modulus, p).second, len);
}

std::vector<std::uint64_t> matvec(const linalg::Matrix& m, const std::vector<std::uint64_t>& v, std::uint64_t p) {
    return nmod_mat::matvec(m, v, nmod::Modulus(p));
}

// Applies c(m) to v by Horner's rule from the highest coefficient down, one matrix product per
// coefficient. Products are formed in 64 bits, so p must stay below 2^32 and the entries below p.
std::vector<std::uint64_t> poly_apply(const Poly& c, const linalg::Matrix& m, const std::vector<std::uint64_t>& v,
                                      std::uint64_t p) {
    std::vector<std::uint64_t> acc(v.size(), 0);
    for (std::size_t i = c.size(); i-- > 0;) {
        acc = matvec(m, acc, p);
        for (std::size_t j = 0; j < std::min(acc.size(), v.size()); ++j) acc[j] = (c[i] * v[j] % p + acc[j]) % p;
    }
    return acc;
}

// Works out, modulo ell, the traces of a_1 to a_bound of the orbits for one conjugate of the
// character. An empty Answer means that ell is unsuitable and the caller should try another prime;
// an error ends the whole computation.
qn::Result<std::optional<std::vector<std::vector<std::uint64_t>>>> traces_mod(
    std::uint64_t n, std::uint64_t k, const Character& chi, const newspace::NewspaceOrbits& orbits,
    const std::vector<newspace::Level>& levels, const std::vector<Poly>& orbit_polys,
    const std::vector<std::size_t>& conjugate_dims, std::uint64_t ell, std::uint64_t zeta, std::uint64_t lambda,
    std::size_t position, std::uint64_t e, std::size_t bound) {
    using Answer = std::optional<std::vector<std::vector<std::uint64_t>>>;
    const std::uint64_t m = chi.order;
    // With zeta of order lambda = 12, m = 4 and e = 3, ex is 9 and zeta^9 has order 4, as the
    // conjugate character needs. The 128-bit product cannot wrap.
    const auto ex = static_cast<std::uint64_t>(static_cast<unsigned __int128>(lambda / m) * e % lambda);
    const nmod::Modulus M(ell);
    const std::uint64_t zeta_chi = M.pow(zeta, ex);

    auto np = newspace::new_poly_mod(levels, k, orbits.T, ell, zeta, lambda, position, e, orbits.dims_plus);
    if (!np) return qn::err(np.error());
    if (!np.value() || !np.value()->coprime) return Answer{};
    const Poly& P = np.value()->h;

    auto space = GeneralSpace::create_mod(n, k, chi, 1, ell, zeta_chi);
    if (!space) return qn::err(space.error());
    const GeneralSpace& S = space.value();
    const std::size_t D = S.dim();
    // The same combination orbits.T went into new_poly_mod, so P and the characteristic polynomial
    // F below describe one operator and their factors can be matched.
    auto mt = S.hecke_combo_matrix(orbits.T);
    if (!mt) return qn::err(mt.error());
    const linalg::Matrix& MT = mt.value();
    const Poly F = linalg::charpoly(MT, ell);

    std::uint64_t x = ell ^ 0x9e3779b97f4a7c15ull;
    auto draw = [&] { return nmod::xorshift_next(x) % ell; };
    const std::string where = "N=" + std::to_string(n) + " ell=" + std::to_string(ell) + ": ";

    const std::size_t count = std::min(orbit_polys.size(), conjugate_dims.size());
    std::vector<OrbitSetup> setups;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t d = conjugate_dims[j];
        OrbitSetup su;
        // An orbit's polynomial covers all its conjugates; the common factor with P is the part
        // that belongs to this one. A degree other than d makes the prime unusable.
        su.factor = pgcd(orbit_polys[j], P, ell);
        const Poly& u = su.factor;
        if (degree(u) != d) {
            debug_line(where + "deg u_j " + std::to_string(degree(u)) + " != " + std::to_string(d));
            return Answer{};
        }
        // u must divide F and share no factor with the quotient c. Then, by Cayley-Hamilton, c(MT)
        // sends any vector into the kernel of u(MT), which has dimension d, and c is invertible
        // modulo u. The steps below need both facts.
        auto [c, r] = pdivrem(F, u, ell);
        const Poly g = pgcd(u, c, ell);
        if (!(r.size() == 1 && r[0] == 0) || degree(g) >= 1) {
            debug_line(where + "u_j not separated (deg gcd " + std::to_string(degree(g)) + ")");
            return Answer{};
        }
        su.cofactor = padded(pdivrem(c, u, ell).second, d);

        std::optional<std::vector<std::vector<std::uint64_t>>> hinv;
        std::vector<std::vector<std::uint64_t>> krylov;
        // Looks for a vector w in that kernel and a coordinate f for which the matrix h of entries
        // (MT^(s+t) c(MT) w)[f] is invertible. A random start can miss, hence three draws. The
        // search stops once hinv is set, so krylov still belongs to the same draw.
        for (int attempt = 0; attempt < 3 && !hinv; ++attempt) {
            interrupt::poll();
            std::vector<std::uint64_t> a(D);
            for (auto& v : a) v = draw();
            const auto w = poly_apply(c, MT, a, ell);
            krylov.assign(1, w);
            for (std::size_t s = 1; s < d; ++s) krylov.push_back(matvec(MT, krylov.back(), ell));
            std::vector<std::vector<std::uint64_t>> y{poly_apply(c, MT, w, ell)};
            // h reads y up to index 2d - 2, so 2d - 1 vectors are needed: for d = 3, y[0] to y[4].
            for (std::size_t i = 1; i + 1 < 2 * d; ++i) y.push_back(matvec(MT, y.back(), ell));
            for (std::size_t f = 0; f < D && !hinv; ++f) {
                std::vector<std::vector<std::uint64_t>> h(d, std::vector<std::uint64_t>(d));
                for (std::size_t s = 0; s < d; ++s)
                    for (std::size_t t = 0; t < d; ++t) h[s][t] = y[s + t][f];
                hinv = general_exact::invert_mod(std::move(h), ell);
                if (hinv) su.anchor = f;
            }
        }
        if (!hinv) {
            debug_line(where + "no cyclic vector found (w = " + std::to_string(d) + ", d = " + std::to_string(D) + ")");
            return Answer{};
        }
        // z_i is the combination of krylov for which (MT^t c(MT) z_i)[anchor] is 1 when t = i and
        // 0 for the other t below d. So if an operator acts on the kernel as g(MT), its values at
        // the anchor on the z_i are the coefficients of g / c modulo u, and multiplying by the
        // cofactor gives g back.
        for (std::size_t i = 0; i < d; ++i) {
            std::vector<std::uint64_t> z(D, 0);
            for (std::size_t s = 0; s < d; ++s) {
                const std::uint64_t coef = (*hinv)[s][i];
                for (std::size_t t = 0; t < D; ++t) z[t] = (z[t] + coef * krylov[s][t] % ell) % ell;
            }
            // extend passes from the D free coordinates to values on the generators, since Hecke
            // images are read by generator below.
            su.duals.push_back(S.extend(z));
        }
        Poly v(d);
        // The identity operator must come out as the constant 1. A mismatch is an error and not a
        // bad prime, because the inverse found above already implies it.
        for (std::size_t i = 0; i < d; ++i) v[i] = su.duals[i][S.free[su.anchor]];
        const Poly one = mulmod_poly(v, su.cofactor, u, ell);
        for (std::size_t i = 0; i < one.size(); ++i)
            if (one[i] != (i == 0 ? 1u : 0u)) return qn::err("trace setup self-check failed");
        // Newton's identities for the power sums of the roots of u.
        su.power_sums.assign(d, 0);
        if (d > 0) su.power_sums[0] = d % ell;
        for (std::size_t i = 1; i < d; ++i) {
            // u must be monic. For roots 1, 2, 3 it is x^3 - 6x^2 + 11x - 6; the first sum is 6
            // and the second -(2 * 11 - 6 * 6) = 14.
            std::uint64_t s = (i % ell) * u[d - i] % ell;
            for (std::size_t l = 1; l < i; ++l) s = (s + u[d - l] * su.power_sums[i - l]) % ell;
            su.power_sums[i] = (ell - s) % ell;
        }
        setups.push_back(std::move(su));
    }

    // g_p for every prime p <= B, from one Hecke image per anchor.
    std::vector<std::uint64_t> primes;
    for (std::uint64_t p = 2; p <= bound; ++p) {
        interrupt::poll_every(p, 0xFFFF);
        if (exact::is_prime(p)) primes.push_back(p);
    }
    std::vector<std::vector<Poly>> gp(primes.size());
    qn::parallel_for(0, primes.size(), [&](std::size_t pi) {
        interrupt::poll();
        const auto p = static_cast<std::int64_t>(primes[pi]);
        const auto mats = n % primes[pi] != 0 ? linalg::heilbronn(p) : general::heilbronn_merel(p);
        // Orbits that share an anchor share its Hecke image; the map is local to the task.
        std::map<std::size_t, general::Image> cache;
        for (const OrbitSetup& su : setups) {
            auto it = cache.find(su.anchor);
            if (it == cache.end())
                it = cache.emplace(su.anchor, S.hecke_image(mats, S.free[su.anchor])).first;
            const std::size_t d = su.duals.size();
            Poly v(d, 0);
            for (std::size_t i = 0; i < d; ++i) {
                unsigned __int128 s = 0;
                for (const auto& [cls, val] : it->second) s += static_cast<unsigned __int128>(su.duals[i][cls]) * val;
                v[i] = static_cast<std::uint64_t>(s % ell);
            }
            // Multiplying by the cofactor turns v into g_p, the polynomial in MT by which the
            // Hecke operator at p acts.
            gp[pi].push_back(padded(pdivrem(pmul(v, su.cofactor, ell), su.factor, ell).second, d));
        }
    });

    const auto spf = ntheory::smallest_factors(bound);
    std::vector<std::size_t> prime_index(bound + 1, 0);
    for (std::size_t i = 0; i < primes.size(); ++i) prime_index[primes[i]] = i;
    std::vector<std::vector<std::uint64_t>> answer;
    for (std::size_t j = 0; j < setups.size(); ++j) {
        const OrbitSetup& su = setups[j];
        const std::size_t d = su.duals.size();
        // pn[nn] is a_nn as a polynomial in MT modulo u. Slot 0 is unused, and pn[1] requires
        // bound to be at least 1.
        std::vector<Poly> pn(bound + 1);
        pn[1] = padded(Poly{1}, d);
        for (std::size_t nn = 2; nn <= bound; ++nn) {
            interrupt::poll();
            const std::uint64_t p = spf[nn];
            // Splits nn into a power pa = p^a and a part q prime to p: 360 gives p = 2, a = 3, pa
            // = 8, q = 45.
            std::size_t pa = 1, q = nn;
            unsigned a = 0;
            while (q % p == 0) q /= p, pa *= p, ++a;
            if (q == 1) {
                // For a prime power, a_(p^a) = a_p a_(p^(a-1)) - chi(p) p^(k-1) a_(p^(a-2)), and
                // the last term is absent when p divides n. With k = 2, trivial chi and a_2 = -2,
                // a_4 is 4 - 2 = 2. Rising nn guarantees that the entries read are filled.
                pn[nn] = mulmod_poly(gp[prime_index[p]][j], pn[nn / p], su.factor, ell);
                if (a >= 2 && n % p != 0) {
                    const std::uint32_t xe = chi.exponents.at(p % chi.n);
                    qn::check(xe != NOT_UNIT, "character without a value at a Hecke prime");
                    const std::uint64_t sp =
                        M.mul(M.pow(zeta_chi, xe), M.pow(p, k - 1));
                    const Poly& back = pn[nn / (p * p)];
                    for (std::size_t i = 0; i < std::min(pn[nn].size(), back.size()); ++i)
                        pn[nn][i] = (ell + pn[nn][i] - sp * back[i] % ell) % ell;
                }
            } else {
                pn[nn] = mulmod_poly(pn[pa], pn[q], su.factor, ell);
            }
        }
        std::vector<std::uint64_t> tr(bound);
        for (std::size_t nn = 1; nn <= bound; ++nn) {
            std::uint64_t s = 0;
            // The trace of the sum of c_i x^i over the roots of u is the sum of c_i times the i-th
            // power sum.
            for (std::size_t i = 0; i < std::min(pn[nn].size(), su.power_sums.size()); ++i)
                s = (s + pn[nn][i] * su.power_sums[i]) % ell;
            tr[nn - 1] = s;
        }
        answer.push_back(std::move(tr));
    }
    return Answer{std::move(answer)};
}

// Computes integer traces for each orbit and sorts the orbits by them. It starts with B = bound,
// and only when two orbits tie does it raise B and recompute everything, until the tie breaks or B
// passes the Sturm bound.
qn::Result<std::vector<LabelledOrbit>> labelled_orbits(std::uint64_t n, std::uint64_t k, const Character& chi0,
                                                       const newspace::NewspaceOrbits& orbits, std::size_t bound) {
    using clock = std::chrono::steady_clock;
    // Sturm bound of Gamma1(N), conservative.
    std::uint64_t sturm = 0;
    {
        // Takes n^2 times the product of (1 - 1/p^2), times k / 12, rounded up, plus one: n = 4, k
        // = 2 gives 16 * 3/4 = 12, then 2, then 3.
        double s = static_cast<double>(n) * static_cast<double>(n);
        for (auto [p, e] : ntheory::factor(n)) s = (1.0 - 1.0 / (static_cast<double>(p) * static_cast<double>(p))) * s;
        s = std::ceil(s * static_cast<double>(k) / 12.0);
        sturm = qn::saturating_add(qn::saturating_u64(s), 1);
    }
    std::size_t B = bound;
    for (;;) {
        if (B >= (std::size_t{1} << 30)) return qn::err("trace bound " + std::to_string(B) + " must be below 2^30");
        if (auto e = memory_error(B, orbits)) return qn::err(*e);
        const std::size_t norb = orbits.orbit_charpolys.size();
        std::vector<std::vector<BigInt>> forms;
        if (norb != 0) {
            const Character chi = chi0.minimal();
            const std::uint64_t m = chi.order;
            const auto exps = newspace::galois_exponents(m);
            const std::uint64_t lambda = std::max<std::uint64_t>(1, DirichletGroup(n).exponent);
            std::vector<std::size_t> cdims;
            for (auto d : orbits.orbit_dims) cdims.push_back(d / exps.size());
            std::vector<std::uint64_t> hecke_primes;
            for (const auto& [q, r] : orbits.T) hecke_primes.push_back(q);
            const auto t0 = clock::now();
            auto recs = newspace::levels(n, k, chi, exps, hecke_primes);
            if (!recs) return qn::err(recs.error());

            // Bound on |tr a_n|: D d(n) (isqrt(n^(k-1)) + 1) with a factor 2 to spare.
            std::size_t D = 0;
            for (auto d : orbits.orbit_dims) D = std::max(D, d);
            const std::vector<std::uint32_t> divisors = ntheory::divisor_counts(B);
            BigUint C(0);
            for (std::size_t i = 1; i <= B; ++i) {
                interrupt::poll_every(i, 0xFFF);
                // The floor root plus one is above the true root: k = 2, i = 4, D = 1 gives 2 * 1
                // * 3 * (2 + 1) = 18. C keeps the largest value, as one modulus serves all the
                // traces.
                BigUint b = BigUint(i).pow(static_cast<std::uint32_t>(k - 1)).sqrt() + BigUint(1);
                b = bigint::mul_ubig(b, BigUint(2 * static_cast<std::uint64_t>(D) * divisors[i]));
                if (b > C) C = b;
            }

            general::primes_one_mod sequence(lambda);
            std::vector<general_exact::ResidueTable> good;
            BigUint M(1);
            std::size_t bad = 0;
            // Gathers primes until their product exceeds C. Only good primes enter M, so a bad one
            // costs time but never precision.
            while (M <= C) {
                interrupt::poll();
                const auto next = sequence.take(1);
                if (next.empty()) return qn::err("ran out of primes");
                const std::uint64_t ell = next[0];
                std::vector<Poly> reduced;
                for (const auto& f : orbits.orbit_charpolys) {
                    Poly r;
                    for (const BigInt& c : f) r.push_back(c.mod_u64(ell));
                    reduced.push_back(std::move(r));
                }
                const std::uint64_t zeta = general::root_of_unity(lambda, ell);
                using One = qn::Result<std::optional<std::vector<std::vector<std::uint64_t>>>>;
                // Each conjugate fills its own slot, and the slots are inspected in order
                // afterwards, so the error returned does not depend on task timing.
                std::vector<std::optional<One>> results(exps.size());
                qn::parallel_for(0, exps.size(), [&](std::size_t i) {
                    results[i].emplace(traces_mod(n, k, chi, orbits, recs.value(), reduced, cdims, ell, zeta, lambda, i,
                                                  exps[i], B));
                });
                // An orbit's trace is the sum over its conjugates, so one conjugate failing at ell
                // spoils the prime for all orbits.
                std::vector<std::vector<std::uint64_t>> sums(norb, std::vector<std::uint64_t>(B, 0));
                bool is_bad = false;
                for (auto& r : results) {
                    if (!r->ok()) return qn::err(r->error());
                    if (!r->value()) {
                        is_bad = true;
                        continue;
                    }
                    const auto& ans = *r->value();
                    for (std::size_t j = 0; j < std::min(norb, ans.size()); ++j)
                        for (std::size_t t = 0; t < std::min<std::size_t>(B, ans[j].size()); ++t)
                            sums[j][t] = (sums[j][t] + ans[j][t]) % ell;
                }
                if (is_bad) {
                    // Sixteen bad primes are tolerated per value of B; the seventeenth ends the
                    // search.
                    if (bad >= 16) return qn::err("too many bad primes for traces");
                    ++bad;
                    continue;
                }
                std::vector<std::vector<std::uint64_t>> rows;
                // One row per trace, at position j * B + t, the index used to read the lifted
                // values: B = 100, j = 2, t = 5 is row 205.
                rows.reserve(norb * B);
                for (const auto& s : sums)
                    for (auto v : s) rows.push_back({v});
                good.emplace_back(ell, std::move(rows));
                M = bigint::mul_ubig(M, BigUint(ell));
            }
            if (qn::env_switch("QUORLIN_TIMING")) {
                const double secs = std::chrono::duration<double>(clock::now() - t0).count();
                std::fprintf(stderr, "{\"n\":%llu,\"k\":%llu,\"bound\":%zu,\"traces\":%.4f,\"trace_primes\":%zu,\"orbits\":%zu}\n",
                             static_cast<unsigned long long>(n), static_cast<unsigned long long>(k), B, secs,
                             good.size(), norb);
            }
            const auto lifted = general_exact::crt(good, B * norb - 1, 1);
            for (std::size_t j = 0; j < norb; ++j) {
                std::vector<BigInt> form;
                for (std::size_t t = 0; t < B; ++t) form.push_back(lifted[j * B + t][0]);
                forms.push_back(std::move(form));
            }
        }
        std::vector<LabelledOrbit> entries;
        const std::size_t count = std::min({orbits.orbit_dims.size(), forms.size(), orbits.orbit_charpolys.size()});
        for (std::size_t j = 0; j < count; ++j)
            entries.push_back({orbits.orbit_dims[j], forms[j], orbits.orbit_charpolys[j]});
        // B may have grown past the request, so the extra traces are cut before returning.
        auto cut = [&] {
            for (auto& e : entries) e.traces.resize(std::min(e.traces.size(), bound));
            return entries;
        };
        if (entries.size() < 2) return cut();
        // The polynomial comparison only fixes the order inside a tie, and a tie is never
        // returned: the code below either raises B or reports an error.
        std::stable_sort(entries.begin(), entries.end(), [](const LabelledOrbit& a, const LabelledOrbit& b) {
            if (a.dimension != b.dimension) return a.dimension < b.dimension;
            if (a.traces != b.traces) return a.traces < b.traces;
            return a.charpoly < b.charpoly;
        });
        bool tied = false;
        for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            tied = tied || (entries[i].dimension == entries[i + 1].dimension && entries[i].traces == entries[i + 1].traces);
        if (!tied) return cut();
        if (B > sturm)
            return qn::err("N = " + std::to_string(n) + ": two orbits have the same traces up to the Sturm bound " +
                           std::to_string(sturm));
        // Doubles B but stops just past the Sturm bound, and B + 1 ensures progress: with sturm =
        // 500, B goes 100, 200, 400, 501.
        const std::size_t raised = static_cast<std::size_t>(std::min<std::uint64_t>(sturm + 1, 2 * static_cast<std::uint64_t>(B)));
        B = std::max(B + 1, raised);
    }
}

}  // namespace modsym::traces
