// Exact characteristic polynomials of Hecke operators over Z[zeta_m].
//
// Bound. Every root of the characteristic polynomial is a Hecke eigenvalue: on the cusp
// part |lambda| <= 2 q^((k-1)/2) (Deligne), below B = floor(sqrt(4 q^(k-1))) + 1; on the
// Eisenstein part |lambda| <= q^(k-1) + 1 = A, and there are at most c0 (the cusps of X0(N))
// of those. Each embedding of a coefficient of x^(d-j) is then at most E = max_j e_j of
// those root bounds. A power-basis coordinate is a combination of the w embeddings through
// the inverse Vandermonde matrix, bounded by C E (C from the product basis of Z[zeta_m]) up
// to the factor 2^(t/2) of the odd primes of m; so coordinates lie below sqrt(X) / 2 with
// X = 4 C^2 E^2 2^t, and a modulus M with M^2 > X determines them in the symmetric range.
#include "modsym/general_exact.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <set>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/cyclo.hpp"
#include "modsym/dims.hpp"
#include "modsym/general.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"

namespace modsym::general_exact {

namespace {

constexpr std::uint64_t MAX_HECKE_PRIME = (std::uint64_t{1} << 30) - 1;
// Bits a word prime below 2^31 adds to the modulus, as the batch sizes count them.
constexpr double BITS_PER_PRIME = 30.9;
// Primes per pass once the bound is known.
constexpr double MAX_BATCH = 8;
// Primes with a wrong dimension tolerated before giving up.
constexpr std::size_t MAX_INCONSISTENT = 32;

struct Outcome {
    std::string error;   // empty when the pair succeeded
    std::uint64_t dim = 0;
    std::vector<std::uint64_t> poly;
};

std::string fmt_bool(bool b) { return b ? "true" : "false"; }

std::string space_too_large(std::uint64_t n, std::uint64_t k) {
    return "weight-k space too large for 8 GiB of memory: N = " + std::to_string(n) + ", k = " + std::to_string(k);
}

}  // namespace


__int128 basis_constant(std::uint64_t m) {
    if (m <= 2) return 1;
    const std::vector<__int128> phi_m = cyclotomic_poly(m);
    const std::size_t w = phi_m.size() - 1;
    // Product-basis exponents: sums of a (m / p^e) with 0 <= a < phi(p^e) over the prime
    // powers p^e exactly dividing m.
    std::vector<std::uint8_t> in_s(m, 0);
    {
        std::vector<std::uint64_t> s{0};
        for (auto [p, e] : ntheory::factor(m)) {
            const std::uint64_t pe = ntheory::ipow(p, e);
            const std::uint64_t phi = pe / p * (p - 1);
            std::vector<std::uint64_t> next;
            for (std::uint64_t x : s)
                for (std::uint64_t a = 0; a < phi; ++a) next.push_back((x + a * (m / pe)) % m);
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            s = std::move(next);
        }
        for (std::uint64_t x : s) in_s[x] = 1;
    }
    // Walk x^a modulo Phi_m for a = 0 .. m - 1, adding |coefficients| at exponents in S.
    std::vector<__int128> r(w, 0), sums(w, 0);
    r[0] = 1;
    for (std::uint64_t a = 0; a < m; ++a) {
        interrupt::poll_every(a, 0xFF);
        if (in_s[a])
            for (std::size_t j = 0; j < w; ++j) sums[j] += r[j] < 0 ? -r[j] : r[j];
        const __int128 top = r[w - 1];
        for (std::size_t j = w; j-- > 1;) r[j] = r[j - 1] - top * phi_m[j];
        r[0] = -top * phi_m[0];
    }
    return *std::max_element(sums.begin(), sums.end());
}

qn::Result<ExactGeneral> exact_charpoly(std::uint64_t n, std::uint64_t k, const Character& chi_in, int sign,
                                        std::uint64_t q, std::uint64_t memory) {
    if (q > MAX_HECKE_PRIME || !exact::is_prime(q))
        return qn::err("q = " + std::to_string(q) + " must be a prime below 2^30");
    // The space constructor's own message, before the dimension formulas could see a bad
    // weight or a character of another modulus.
    if (sign < -1 || sign > 1 || k < 2 || n == 0 || chi_in.n != n || chi_in.exponents.size() != n)
        return qn::err("need k >= 2, a character mod N and sign in {-1, 0, 1}");

    const Character chi = chi_in.minimal();
    const std::uint64_t m = chi.order;
    const std::uint64_t phi_m = ntheory::euler_phi(ntheory::factor(m));
    if (phi_m > MAX_EMBEDDINGS)
        return qn::err("character order too large: phi(m) = " + std::to_string(phi_m) + " embeddings for m = " +
                       std::to_string(m));
    const std::vector<std::uint64_t> U = embedding_exponents(m);
    const std::size_t w = U.size();
    const std::uint64_t per_pair = general::estimated_bytes(n, k, chi, 3);
    if (per_pair > general::SPACE_MEMORY_LIMIT) return qn::err(space_too_large(n, k));

    std::uint64_t t = 0;
    for (auto [p, e] : ntheory::factor(m))
        if (p != 2) ++t;
    const __int128 C = basis_constant(m);
    const auto level = exact::level_data(n);
    if (!level) return qn::err(level.error());
    const std::uint64_t c0 = level->cusps;
    const std::uint64_t cusp_dim = dims::dim_cusp_forms(chi, k), eis_dim = dims::dim_eisenstein(chi, k);
    const std::uint64_t cG = 2 * cusp_dim + eis_dim;

    // The bound's size before any big integer is built: E has at most about cG (bits(A) + 1)
    // bits, and the lift holds (cG + 1) w coordinates of half the bits of X, plus the
    // residues of the primes that cover them.
    {
        const double bits_a = static_cast<double>(k - 1) * std::log2(static_cast<double>(q)) + 2;
        const double x_bits = 2 * static_cast<double>(cG) * (bits_a + 1) + 260 + static_cast<double>(t);
        const double coords = (static_cast<double>(cG) + 1) * static_cast<double>(w);
        const double bytes = (static_cast<double>(cG) + 1) * x_bits / 16 + coords * x_bits / 16 +
                             coords * 8 * (x_bits / 2 / BITS_PER_PRIME + 8);
        if (x_bits > static_cast<double>(bigint::MAX_BITS) / 2 || bytes > static_cast<double>(PARALLEL_MEMORY))
            return qn::err("coefficient bound too large for memory: N = " + std::to_string(n) + ", k = " +
                           std::to_string(k) + ", q = " + std::to_string(q));
    }

    const BigUint P = BigUint(q).pow(static_cast<std::uint32_t>(k - 1));
    const BigUint A = P + BigUint(std::uint64_t{1});
    const BigUint B = (P * BigUint(std::uint64_t{4})).sqrt() + BigUint(std::uint64_t{1});
    const auto c4 = static_cast<unsigned __int128>(4 * C * C);
    const BigUint four_c2 = BigUint(static_cast<std::uint64_t>(c4 >> 64)) * (BigUint(std::uint64_t{1}) << 64) +
                            BigUint(static_cast<std::uint64_t>(c4));
    auto bound_x = [&](std::uint64_t dn) {
        const std::vector<BigUint> e = embedding_bounds(dn, std::min(dn, c0), A, B);
        const BigUint& emax = *std::max_element(e.begin(), e.end());
        return (four_c2 * emax * emax) << t;
    };

    std::string cert_text = "dim M = 2 dim S_k + dim E_k = " + std::to_string(cG) + " (Cohen-Oesterle, regular cusps)";
    bool certified = sign == 0;
    std::uint64_t d = cG;
    std::optional<BigUint> X;
    if (certified) X = bound_x(cG);

    general::primes_one_mod source(m);
    BigUint M(std::uint64_t{1});
    std::vector<ResidueTable> residues;
    ExactGeneral out;
    out.n = n, out.k = k, out.q = q, out.sign = sign, out.m = m;
    interrupt::poll();

    const std::size_t slots = std::max<std::uint64_t>(1, memory / std::max<std::uint64_t>(per_pair, 1));
    for (;;) {
        std::size_t batch = 1;
        if (X) {
            if (M * M > *X) break;
            const double missing = static_cast<double>(X->bits()) / 2 - static_cast<double>(M.bits());
            batch = static_cast<std::size_t>(std::clamp(std::ceil(missing / BITS_PER_PRIME), 1.0, MAX_BATCH));
        }
        const std::vector<std::uint64_t> primes = source.take(batch);
        if (primes.empty()) return qn::err("ran out of primes");
        std::vector<std::uint64_t> roots(primes.size());
        for (std::size_t i = 0; i < primes.size(); ++i) roots[i] = general::root_of_unity(std::max<std::uint64_t>(m, 1), primes[i]);

        // Every (prime, embedding) pair: its space, Hecke matrix and characteristic
        // polynomial, at most `slots` spaces at a time, collected by index.
        const std::size_t pairs = primes.size() * w;
        std::vector<Outcome> outcomes(pairs);
        for (std::size_t start = 0; start < pairs; start += slots) {
            const std::size_t stop = std::min(pairs, start + slots);
            qn::parallel_for(start, stop, [&](std::size_t idx) {
                interrupt::poll();
                const std::size_t pi = idx / w, a = idx % w;
                const std::uint64_t ell = primes[pi];
                const std::uint64_t z = nmod::Modulus(ell).pow(roots[pi], U[a]);
                Outcome& o = outcomes[idx];
                auto space = GeneralSpace::create_mod(n, k, chi, sign, ell, z);
                if (!space) {
                    o.error = space.error();
                    return;
                }
                o.dim = space->dim();
                auto matrix = space->hecke_matrix(q);
                if (!matrix) {
                    o.error = matrix.error();
                    return;
                }
                o.poly = linalg::charpoly(std::move(matrix).value(), ell);
            });
        }

        for (std::size_t pi = 0; pi < primes.size(); ++pi) {
            const std::uint64_t ell = primes[pi];
            const Outcome* row = &outcomes[pi * w];
            for (std::size_t a = 0; a < w; ++a)
                if (!row[a].error.empty()) return qn::err(row[a].error);
            std::uint64_t dl = row[0].dim;
            bool equal = true;
            for (std::size_t a = 1; a < w; ++a) {
                dl = std::min(dl, row[a].dim);
                equal = equal && row[a].dim == row[0].dim;
            }
            if (!equal) {
                out.inconsistent_primes.push_back(ell);
                continue;
            }
            if (!certified) {
                auto other = GeneralSpace::create_mod(n, k, chi, -sign, ell, nmod::Modulus(ell).pow(roots[pi], U[0]));
                if (!other) return qn::err(other.error());
                const std::uint64_t d2 = other->dim();
                if (dl + d2 != cG) {
                    out.inconsistent_primes.push_back(ell);
                    continue;
                }
                cert_text = std::string("dim M^") + (sign > 0 ? "+" : "-") + " + dim M^" + (-sign > 0 ? "+" : "-") +
                            " = " + std::to_string(dl) + " + " + std::to_string(d2) + " = " + std::to_string(cG) +
                            " = 2 dim S_k + dim E_k at ell = " + std::to_string(ell);
                d = dl;
                X = bound_x(dl);
                certified = true;
            }
            if (dl < d)
                return qn::err("dimension " + std::to_string(dl) + " at ell = " + std::to_string(ell) +
                               " is below the certified " + std::to_string(d));
            if (dl > d) {
                out.inconsistent_primes.push_back(ell);
                continue;
            }
            // Power-basis coordinates: the values at zeta -> z^U[a] are V c with
            // V[a][i] = z^(U[a] i), so c = V^-1 (values).
            const std::uint64_t z = roots[pi];
            const nmod::Modulus mell(ell);
            std::vector<std::vector<std::uint64_t>> V(w, std::vector<std::uint64_t>(w));
            for (std::size_t a = 0; a < w; ++a) {
                const std::uint64_t za = mell.pow(z, U[a]);
                std::uint64_t x = 1 % ell;
                for (std::size_t i = 0; i < w; ++i) {
                    V[a][i] = x;
                    x = x * za % ell;
                }
            }
            const auto vinv = invert_mod(std::move(V), ell);
            if (!vinv) return qn::err("singular Vandermonde");
            std::vector<std::vector<std::uint64_t>> rows(d + 1, std::vector<std::uint64_t>(w, 0));
            for (std::uint64_t j = 0; j <= d; ++j) {
                interrupt::poll_every(j, 0xFF);
                for (std::size_t b = 0; b < w; ++b) {
                    std::uint64_t s = 0;
                    for (std::size_t a = 0; a < w; ++a) s = (s + (*vinv)[b][a] * row[a].poly[j] % ell) % ell;
                    rows[j][b] = s;
                }
            }
            residues.emplace_back(ell, std::move(rows));
            out.primes_used.push_back(ell);
            M *= BigUint(ell);
        }
        if (out.inconsistent_primes.size() > MAX_INCONSISTENT)
            return qn::err("too many primes with an inconsistent dimension");
        interrupt::poll();
    }

    out.dim = d;
    out.coeffs = crt(residues, d, w);
    const double need = static_cast<double>(X->bits()) / 2;
    out.need_bits = need;
    bool monic = true;
    for (std::size_t i = 0; i < w; ++i) monic = monic && out.coeffs[d][i] == (i == 0 ? 1 : 0);
    std::uint64_t largest = 0;
    for (const auto& r : out.coeffs)
        for (const auto& c : r) largest = std::max(largest, c.bits());
    char need_text[64];
    std::snprintf(need_text, sizeof need_text, "%.0f", need);
    out.checks.push_back("monic of degree " + std::to_string(d) + ": " + fmt_bool(monic));
    out.checks.push_back("largest coordinate has " + std::to_string(largest) + " bits; modulus " +
                         std::to_string(M.bits()) + " bits, need > " + need_text);
    out.checks.push_back("dimension " + std::to_string(d) + " at all " + std::to_string(out.primes_used.size()) +
                         " primes x " + std::to_string(w) + " embeddings; certified: " + cert_text);
    out.status = monic && need > static_cast<double>(largest) ? "proven" : "inconsistent";
    return out;
}

}  // namespace modsym::general_exact
