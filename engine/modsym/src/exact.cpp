// Exact weight-2 characteristic polynomials: residues modulo primes below 2^31 in parallel
// batches, lifted by the Chinese remainder theorem under a proven coefficient bound.
//
// The bound. The eigenvalues of T_q on the sign +1 space are the g cuspidal ones, of absolute
// value at most 2 sqrt(q) (Deligne), and E Eisenstein ones. For squarefree N every Eisenstein
// eigenvalue is q + 1; otherwise they are psi(q) + psibar(q) q with |lambda| <= q + 1. The
// coefficient of x^(d - j) is an elementary symmetric function e_j of the eigenvalues, so
// |e_j| <= prod (1 + |lambda_i|) splits into a cuspidal and an Eisenstein factor. Given
// S = sum of lambda_i^2 (read off any residue), X = S - E (q + 1)^2 (squarefree N) or
// S + E (q + 1)^2 bounds the cuspidal sum of squares, and by AM-GM and the power-mean
// inequality prod over the cusp part of (1 + |lambda|) <= (1 + sqrt(X / g))^g.
#include "modsym/exact.hpp"
#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

#include "arith/crt.hpp"
#include "core/interrupt.hpp"
#include "core/saturate.hpp"
#include "modsym/level.hpp"
#include "modsym/linalg.hpp"
#include "modsym/manin.hpp"
#include "modsym/modsym.hpp"
#include "modsym/space.hpp"

namespace modsym::exact {
namespace {

using u128 = unsigned __int128;

// The prime search starts at the largest prime below 2^31 and walks down.
constexpr std::uint64_t FIRST_CANDIDATE = (std::uint64_t{1} << 31) - 1;
// The space modulo p needs an odd prime.
constexpr std::uint64_t LOWEST_CANDIDATE = 3;
// Bits counted per prime when sizing a batch: every prime taken is above 2^30.99.
constexpr double BITS_PER_PRIME = 30.99;
// At most this many primes are computed at once.
constexpr std::uint64_t MAX_BATCH = 8;
// More primes than this whose space has the wrong dimension end the computation.
constexpr std::size_t MAX_WRONG_DIMENSION = 16;

std::string fmt0(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
}

// Primes below 2^31 in descending order, one candidate at a time.
class PrimeSearch {
public:
    explicit PrimeSearch(std::uint64_t lowest) : lowest_(std::max(lowest, LOWEST_CANDIDATE)) {}
    std::optional<std::uint64_t> next() {
        while (candidate_ >= lowest_) {
            interrupt::poll();
            const std::uint64_t c = candidate_--;
            if (is_prime(c)) return c;
        }
        return std::nullopt;
    }

private:
    std::uint64_t lowest_;
    std::uint64_t candidate_ = FIRST_CANDIDATE;
};

struct Bounds {
    double worst;   // W
    double first;   // T0, the typical size that sizes the first batches
};

Bounds bounds(const LevelData& ld, std::uint64_t q) {
    const double g = static_cast<double>(ld.genus), e = static_cast<double>(ld.eisenstein);
    const double qd = static_cast<double>(q);
    const double eis = e * std::log2(qd + 2.0);
    return {g * std::log2(2.0 * std::sqrt(qd) + 1.0) + eis + 2.0, g * std::log2(std::sqrt(qd) + 1.0) + eis + 2.0};
}

// Bytes of one level's result: d + 1 coefficients of about W bits each, plus the record.
std::uint64_t result_bytes(const LevelData& ld, double worst) {
    return qn::saturating_add(sizeof(qn::Result<Exact>), qn::saturating_mul(ld.dim + 1, qn::saturating_add(qn::saturating_u64(worst / 8.0), 32)));
}

// Bytes of the residues kept for the lift and of the lift itself (the reconstruction context
// holds one cofactor of about W bits per prime, the result one value per coefficient).
std::uint64_t lift_bytes(const LevelData& ld, double worst) {
    const std::uint64_t primes = qn::saturating_add(qn::saturating_u64(std::ceil(worst / BITS_PER_PRIME)), 1);
    const std::uint64_t words = qn::saturating_add(qn::saturating_u64(worst / 64.0), 2);
    const std::uint64_t residues = qn::saturating_mul(qn::saturating_mul(primes, ld.dim + 1), 8);
    const std::uint64_t context = qn::saturating_mul(qn::saturating_mul(primes, words), 16);
    return qn::saturating_add(qn::saturating_add(residues, context), result_bytes(ld, worst));
}

// Bytes of one prime in flight: its space, dense matrices and reduced Hecke terms
// (estimated_bytes counts the shared presentation and hecke_image_bytes the shared images
// too, so this errs on the safe side).
std::uint64_t per_prime_bytes(std::uint64_t n, std::uint64_t q) {
    return std::max<std::uint64_t>(qn::saturating_add(estimated_bytes(n, CHARPOLY_MATRICES), hecke_image_bytes(n, q)), 1);
}

// How many primes of a batch are computed at once.
std::uint64_t primes_in_flight(std::uint64_t n, std::uint64_t q) {
    return std::clamp<std::uint64_t>(MEMORY_LIMIT / per_prime_bytes(n, q), 1, MAX_BATCH);
}

// The peak bytes of one level: the primes in flight and the lift.
std::uint64_t peak_bytes(std::uint64_t n, std::uint64_t q, const LevelData& ld, double worst) {
    return qn::saturating_add(qn::saturating_mul(primes_in_flight(n, q), per_prime_bytes(n, q)), lift_bytes(ld, worst));
}

std::string too_many_wrong(std::uint64_t d) {
    return "too many primes with the wrong dimension (expected " + std::to_string(d) + ")";
}

// A residue: the characteristic polynomial modulo p, or nothing when the space modulo p does
// not have the expected dimension.
using Outcome = std::optional<std::vector<std::uint64_t>>;

// The images of the free generators under T_q are integral and the same at every prime
// whose space picks the same free generators (in practice all of them), so they are computed
// once per call; a space with other free generators computes its own.
struct SharedImages {
    std::vector<std::uint32_t> free;
    std::vector<HeckeImage> images;
};

Outcome residue_at(const Presentation& presentation, const SharedImages& shared, std::uint64_t p, std::uint64_t q,
                   std::uint64_t d) {
    const Space space(presentation, p);
    if (space.dim() != d) return std::nullopt;
    linalg::Matrix t = space.free == shared.free ? space.hecke_matrix(shared.images)
                                                 : space.hecke_matrix(presentation, q);
    return linalg::charpoly(std::move(t), p);
}

// The sum of the squares of the eigenvalues, c[d-1]^2 - 2 c[d-2] mod p in its symmetric lift.
std::int64_t sum_of_squares(const std::vector<std::uint64_t>& c, std::uint64_t d, std::uint64_t p) {
    const std::uint64_t a = c[d - 1], b = c[d - 2];
    const std::uint64_t sq = static_cast<std::uint64_t>(static_cast<u128>(a) * a % p);
    const std::uint64_t twice = 2 * b % p;
    const std::uint64_t s = (sq + p - twice) % p;
    return s <= p / 2 ? static_cast<std::int64_t>(s) : static_cast<std::int64_t>(s) - static_cast<std::int64_t>(p);
}

bool squarefree(std::uint64_t n) {
    for (const auto& [l, e] : factor(n))
        if (e != 1) return false;
    return true;
}

// The symmetric lift of every coefficient from its residues modulo the kept primes.
std::vector<BigInt> lift(const std::vector<std::uint64_t>& primes, const std::vector<std::vector<std::uint64_t>>& residues,
                         std::uint64_t d) {
    const crt::MultiCrt context(primes);
    std::vector<BigInt> out(d + 1);
    qn::parallel_ranges(0, d + 1, 8, [&](std::size_t lo, std::size_t hi) {
        std::vector<std::uint64_t> column(primes.size());
        for (std::uint64_t j = lo; j != hi; ++j) {
            interrupt::poll();
            for (std::size_t i = 0; i < primes.size(); ++i) column[i] = residues[i][j];
            out[j] = context.reconstruct(column);
        }
    });
    return out;
}

// Horner's rule at x in integers.
BigInt evaluate(const std::vector<BigInt>& c, const BigInt& x) {
    BigInt e(0);
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
        interrupt::poll();
        e = e * x + *it;
    }
    return e;
}

qn::Result<Exact> compute(std::uint64_t n, std::uint64_t q, std::uint64_t lowest) {
    if (auto e = validate(n, q)) return qn::err(*e);
    const LevelData ld = level_data(n).value();
    const auto [worst, first] = bounds(ld, q);
    if (auto e = memory_error(n, CHARPOLY_MATRICES, qn::saturating_add(lift_bytes(ld, worst), hecke_image_bytes(n, q))))
        return qn::err(*e);

    Exact out;
    out.n = n, out.q = q;
    out.genus = ld.genus, out.cusps = ld.cusps, out.eisenstein = ld.eisenstein, out.dim = ld.dim;
    const std::uint64_t d = ld.dim, g = ld.genus, eis = ld.eisenstein;
    const double qd = static_cast<double>(q);
    const double eis_bits = static_cast<double>(eis) * std::log2(qd + 2.0);

    double bound = worst, bits = 0;
    bool have_squares = false;
    std::int64_t squares = 0;
    std::vector<std::vector<std::uint64_t>> kept;
    PrimeSearch search(lowest);
    const std::uint64_t in_flight = primes_in_flight(n, q);
    const Presentation presentation(n);
    std::optional<SharedImages> shared;

    while (bound > bits) {
        interrupt::poll();
        const double target = have_squares ? bound : std::min(first, bound);
        const std::uint64_t want = qn::saturating_u64(std::ceil((target - bits) / BITS_PER_PRIME));
        const std::uint64_t size = want == 0 ? 1 : std::min(want, MAX_BATCH);

        std::vector<std::uint64_t> primes;
        while (primes.size() < size) {
            const auto p = search.next();
            if (!p) break;
            primes.push_back(*p);
        }
        if (primes.empty()) return qn::err("ran out of primes");

        if (!shared) {
            const Space space0(presentation, primes[0]);
            shared.emplace(SharedImages{space0.free, hecke_images(presentation, space0.free, q)});
        }

        // The batch in waves of at most `in_flight` primes; outcomes land by index.
        std::vector<Outcome> outcomes(primes.size());
        for (std::size_t start = 0; start < primes.size(); start += in_flight) {
            const std::size_t stop = std::min<std::size_t>(primes.size(), start + in_flight);
            qn::parallel_ranges(start, stop, 1, [&](std::size_t lo, std::size_t hi) {
                for (std::size_t i = lo; i != hi; ++i) outcomes[i] = residue_at(presentation, *shared, primes[i], q, d);
            });
        }

        for (std::size_t i = 0; i < primes.size(); ++i) {
            const std::uint64_t p = primes[i];
            Outcome& c = outcomes[i];
            if (c && !have_squares && d >= 2 &&
                static_cast<u128>(2 * d) * (static_cast<u128>(q + 1) * (q + 1)) < static_cast<u128>(p)) {
                squares = sum_of_squares(*c, d, p);
                const double e_part = static_cast<double>(eis) * ((qd + 1.0) * (qd + 1.0));
                const double x = squarefree(n) ? static_cast<double>(squares) - e_part : static_cast<double>(squares) + e_part;
                const double gd = static_cast<double>(g);
                const double u = g > 0 ? gd * std::log2(std::sqrt(std::max(x, 0.0) / gd) + 1.0) : 0.0;
                const double candidate = u + eis_bits + 2.0;
                if (!std::isnan(candidate)) bound = std::min(bound, candidate);
                have_squares = true;
            }
            if (!c) {
                out.wrong_dimension_primes.push_back(p);
            } else if (bound > bits) {
                out.primes_used.push_back(p);
                bits += std::log2(static_cast<double>(p));
                kept.push_back(std::move(*c));
            }
        }
        if (out.wrong_dimension_primes.size() > MAX_WRONG_DIMENSION) return qn::err(too_many_wrong(d));
    }

    out.charpoly = lift(out.primes_used, kept, d);
    kept.clear();
    kept.shrink_to_fit();

    const bool monic = out.charpoly.back() == BigInt(1);
    const bool root = eis == 0 || evaluate(out.charpoly, BigInt(q + 1)) == BigInt(0);
    std::uint64_t largest = 0;
    for (const BigInt& c : out.charpoly) largest = std::max<std::uint64_t>(largest, c.bits());
    out.checks.push_back("monic of degree " + std::to_string(d) + ": " + (monic ? "true" : "false"));
    out.checks.push_back(std::string("q + 1 is a root (an Eisenstein eigenvalue): ") + (root ? "true" : "false"));
    out.checks.push_back("largest coefficient has " + std::to_string(largest) + " bits, bound " + fmt0(bound));
    if (have_squares)
        out.checks.push_back("bound from the sum of squares of the eigenvalues " + std::to_string(squares) + " (worst case " +
                             fmt0(worst) + " bits)");
    out.bound_bits = bound;
    out.status = monic && root && bound > static_cast<double>(largest) ? PROVEN : INCONSISTENT;
    return out;
}

}  // namespace

qn::Result<Exact> exact_charpoly(std::uint64_t n, std::uint64_t q) { return compute(n, q, LOWEST_CANDIDATE); }

namespace detail {

qn::Result<Exact> exact_charpoly_from(std::uint64_t n, std::uint64_t q, std::uint64_t lowest) {
    return compute(n, q, lowest);
}

}  // namespace detail

qn::Result<std::vector<qn::Result<Exact>>> batch_exact(std::span<const std::uint64_t> levels, std::uint64_t q) {
    // Size every level before anything runs: the results of the whole batch must fit, and
    // levels too large to share the machine run one at a time after the others.
    const std::size_t count = levels.size();
    const auto workers = static_cast<std::uint64_t>(qn::max_concurrency());
    const std::uint64_t shared_budget = MEMORY_LIMIT / workers;
    std::uint64_t total = 0;
    std::vector<char> alone(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        total = qn::saturating_add(total, sizeof(qn::Result<Exact>));
        const std::uint64_t n = levels[i];
        if (validate(n, q)) continue;
        const LevelData ld = level_data(n).value();
        const double worst = bounds(ld, q).worst;
        total = qn::saturating_add(total, result_bytes(ld, worst));
        alone[i] = peak_bytes(n, q, ld, worst) > shared_budget;
    }
    if (total > MEMORY_LIMIT)
        return qn::err("batch of " + std::to_string(count) +
                       " levels out of range: the results would need more than 8 GiB of memory");

    std::vector<std::optional<qn::Result<Exact>>> slots(count);
    qn::parallel_ranges(0, count, 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i != hi; ++i)
            if (!alone[i]) slots[i].emplace(exact_charpoly(levels[i], q));
    });
    for (std::size_t i = 0; i < count; ++i)
        if (alone[i]) slots[i].emplace(exact_charpoly(levels[i], q));
    std::vector<qn::Result<Exact>> out;
    out.reserve(count);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

}  // namespace modsym::exact
