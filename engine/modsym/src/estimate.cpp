// Cost estimates. The constants are fitted to measured single-thread runs; the formulas are
// evaluated in a fixed order so that the figures repeat exactly.
#include "modsym/estimate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/saturate.hpp"
#include "core/parallel.hpp"
#include "modsym/character.hpp"
#include "modsym/dims.hpp"
#include "modsym/heilbronn.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"
#include "modsym/primes_good.hpp"

namespace modsym::estimate {
namespace {

// Bits counted per word prime below 2^31.
constexpr double BITS_PER_PRIME = 30.99;
// Fixed bytes of any computation: tables, pool and bookkeeping.
constexpr double BYTES_FIXED_MODP = 3000000;
constexpr double BYTES_FIXED_NEWFORMS = 1557200;
// The band around the predicted newforms seconds.
constexpr double SECONDS_LOW = 0.61, SECONDS_HIGH = 1.73;

// The number of steps of the nearest-integer continued fraction of -q / e, exactly as the
// Heilbronn enumeration walks it (one matrix per step).
std::uint64_t steps(std::int64_t q, std::int64_t e) {
    std::uint64_t count = 0;
    std::int64_t a = -q, b = e;
    while (b != 0) {
        const std::int64_t nb = a - b * linalg::nearest_quotient(a, b);
        a = -b;
        b = nb;
        ++count;
    }
    return count;
}


}  // namespace

std::uint64_t heilbronn_count(std::uint64_t q) {
    if (q < 2 || q > (std::uint64_t{1} << 30) - 1) qn::panic("Hecke prime " + std::to_string(q) + " out of range");
    if (q == 2) return 4;
    const auto sq = static_cast<std::int64_t>(q);
    // [1, 0; 0, q], then per e one matrix [q, -e; 0, 1] and one per continued-fraction step.
    const std::int64_t lo = -(sq / 2), count = sq / 2 + 1 - lo;
    const std::uint64_t per_e = qn::parallel_sum(0, static_cast<std::size_t>(count), 4096, [&](std::size_t b, std::size_t e) {
        interrupt::poll();
        std::uint64_t sum = 0;
        for (std::size_t i = b; i != e; ++i) sum += 1 + steps(sq, lo + static_cast<std::int64_t>(i));
        return sum;
    });
    return 1 + per_e;
}

qn::Result<Estimate> estimate(std::uint64_t n, std::uint64_t q) {
    if (auto e = validate(n, q)) return qn::err(*e);
    const LevelData ld = exact::level_data(n).value();
    const double psi = static_cast<double>(ld.psi), g = static_cast<double>(ld.genus);
    const double eis = static_cast<double>(ld.eisenstein), d = static_cast<double>(ld.dim);
    const double qd = static_cast<double>(q);
    const double h = static_cast<double>(heilbronn_count(q));

    // The bounds of the exact computation, in bits.
    const double worst = (g * std::log2(2.0 * std::sqrt(qd) + 1.0) + eis * std::log2(qd + 2.0)) + 2.0;
    const double typical = (g * std::log2(std::sqrt(qd) + 1.0) + eis * std::log2(qd + 2.0)) + 2.0;
    const double primes_max = std::ceil(worst / BITS_PER_PRIME);
    const double primes = std::min(std::ceil(typical / BITS_PER_PRIME), primes_max);

    Estimate out;
    out.n = n, out.q = q;
    out.symbols = ld.psi, out.dim = ld.dim, out.genus = ld.genus;
    out.primes = qn::saturating_u64(primes), out.primes_max = qn::saturating_u64(primes_max);
    // The dense matrix in u32 words plus one u64 lift per symbol and column, 3 MB of tables.
    out.bytes_modp = ((4.0 * d) * d + ((psi * 0.25) * 8.0) * d) + BYTES_FIXED_MODP;
    // Hessenberg reduction (cubic, slower once the matrix leaves the cache), Heilbronn images
    // and the sparse echelon.
    out.seconds_modp = ((((d / 4000.0 + 1.0) * 4.4e-10) * d) * d) * d + (((h * 3e-9) * d) * d + ((psi * 0.25) * 4e-8) * d);
    // At most 8 primes are in flight at once.
    out.bytes_exact = std::min(primes, 8.0) * out.bytes_modp;
    out.seconds_exact = primes * out.seconds_modp;
    return out;
}

qn::Result<NewformsEstimate> newforms(std::uint64_t n, std::uint64_t k, std::uint64_t bound) {
    if (n == 0 || n > MAX_NEWFORMS_LEVEL) return qn::err("level N = " + std::to_string(n) + " out of range");
    if (k < 2 || k > (std::uint64_t{1} << 31) - 1) return qn::err("the weight must be an integer 2 <= k < 2^31");
    if (bound > MAX_TRACE_BOUND)
        return qn::err("'bound' = " + std::to_string(bound) + " is too large (at most " + std::to_string(MAX_TRACE_BOUND) + ")");

    NewformsEstimate out;
    out.n = n, out.k = k, out.bound = bound;
    const double kd = static_cast<double>(k);

    // Dimensions at every divisor M of N: cusp forms S_M, Eisenstein series E_M.
    const std::vector<std::uint64_t> divs = ntheory::divisors(n);
    std::unordered_map<std::uint64_t, std::uint64_t> cusp;
    double symbols = 0, cubes = 0;
    std::uint64_t top = 0;
    for (std::uint64_t m : divs) {
        interrupt::poll();
        const Character chi = Character::trivial(m);
        const std::uint64_t s = dims::dim_cusp_forms(chi, k), e = dims::dim_eisenstein(chi, k);
        cusp[m] = s;
        const auto psi = static_cast<std::uint64_t>(ntheory::dedekind_psi(m, ntheory::factor(m)));
        symbols += static_cast<double>((k - 1) * psi);
        const double all = static_cast<double>(s + e);
        cubes += all * all * all;
        top = s + e;
    }
    out.levels = divs.size();
    out.dim_top = top;
    out.symbols = symbols;

    // The new dimension: sum over u | N of beta(N / u) dim S_u.
    __int128 h = 0;
    for (std::uint64_t u : divs) {
        const auto it = cusp.find(u);
        if (it == cusp.end()) qn::panic("no entry found for key");
        h += static_cast<__int128>(ntheory::new_coefficient(ntheory::factor(n / u))) * static_cast<__int128>(it->second);
    }
    const bool has_new = h >= 1;
    const std::uint64_t d = h <= 0 ? 0 : qn::saturating_u64(static_cast<unsigned __int128>(h));
    out.dim_new = d;
    const double t = has_new ? 1.0 : 0.0;
    const double dd = static_cast<double>(d);

    // Root bound of the combined operator T_p1 + 3 T_p2 at the two smallest good primes, and
    // the primes for the new polynomial.
    next_good_prime good(n, 2, 2);
    const double p1 = static_cast<double>(*good.next()), p2 = static_cast<double>(*good.next());
    const double half = (kd - 1.0) * 0.5;
    const double bt = (2.0 * std::pow(p1, half) + 1.0) + 3.0 * (2.0 * std::pow(p2, half) + 1.0);
    const double r = std::log2(bt + 1.0);
    double bits = 0;
    if (has_new) {
        bits = (-0.5 * std::log2(dd) + r * dd) + 2.0;
        out.primes = qn::saturating_u64(std::max(std::ceil(bits / BITS_PER_PRIME), 1.0));
    }

    // Trace bound: |a_i| <= tau(i) i^((k-1)/2) (Deligne), with tau and the primes up to the
    // bound from a smallest-prime-factor sieve.
    const std::vector<std::uint32_t> spf = ntheory::smallest_factors(bound);
    double tb = 0, sh = -0.0;
    for (std::uint64_t i = 1; i <= bound; ++i) {
        interrupt::poll_every(i, 0xFFFF);
        std::uint64_t tau = 1;
        for (std::uint64_t m = i; m > 1;) {
            const std::uint64_t p = spf[m];
            std::uint64_t e = 0;
            while (m % p == 0) m /= p, ++e;
            tau *= e + 1;
        }
        const double v = (std::log2(static_cast<double>(i)) * (kd - 1.0)) * 0.5 + std::log2(static_cast<double>(tau));
        if (!std::isnan(v)) tb = std::max(tb, v);
        if (i >= 2 && spf[i] == i) {
            const double p = static_cast<double>(i);
            sh += p * std::log(p);
        }
    }
    if (has_new) out.trace_primes = qn::saturating_u64(std::floor(((std::log2(dd) + tb) + 2.0) / BITS_PER_PRIME) + 1.0);
    const double u = sh * 1e-6;

    const double v = static_cast<double>(out.trace_primes), p = static_cast<double>(out.primes);
    const double b = static_cast<double>(bound), levels = static_cast<double>(out.levels);
    const double big_d = static_cast<double>(top);
    out.terms = {t,
                 t * u,
                 (kd - 1.0) * (u * v),
                 (v * symbols) * 1e-6,
                 (v * (big_d * big_d * big_d)) * 1e-9,
                 (p * symbols) * 1e-6,
                 (p * cubes) * 1e-9,
                 (bits * (dd * dd)) * 1e-9,
                 (dd * (dd * (b * v))) * 1e-9,
                 ((levels * p) * symbols) * 1e-6,
                 ((levels * p) * cubes) * 1e-9};
    double seconds = 0;
    for (std::size_t i = 0; i < TERM_COUNT; ++i) seconds += TERM_WEIGHTS[i] * out.terms[i];
    out.seconds = seconds;
    out.seconds_low = SECONDS_LOW * seconds;
    out.seconds_high = SECONDS_HIGH * seconds;
    out.bytes = (45.048 * symbols + ((17.363 * big_d) * big_d + 502030.0 * u) + (6.9154 * b) * dd) * t + BYTES_FIXED_NEWFORMS;
    return out;
}

}  // namespace modsym::estimate
