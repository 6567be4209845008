// a_p lists and Sato-Tate moments over all primes up to a bound.

#include <string>

#include "ap/ap.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace ap {

namespace {

using u64 = std::uint64_t;

// Calls body(c) for every chunk index c < chunks on the current arena.
template <class Body>
void for_each_chunk(std::size_t chunks, const Body& body) {
    qn::parallel_ranges(0, chunks, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t c = first; c != last; ++c) body(c);
    });
}

// A list of `size` empty entries, built with polls: at 10^9 it is 1.6 GB to write.
ApList sized_list(std::size_t size) {
    ApList out;
    // The full size is reserved first, so the loop never reallocates; the callers then fill the
    // entries in place through data().
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        interrupt::poll_every(i, 0xFFFF);
        out.emplace_back();
    }
    return out;
}

// Writes only out[0 .. count), which must already exist. Callers hand it disjoint slices or
// separate lists, so workers need no lock. A prime dividing the discriminant keeps its entry, with
// an empty a_p.
void fill(const EllipticCurve& E, const u64* primes, std::size_t count, ApList::value_type* out) {
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        out[i] = {primes[i], E.ap(primes[i])};
    }
}

// Chunks of moments folded per batch: keeps kmax-sized partials few while giving every
// worker many chunks.
inline constexpr std::size_t MOMENT_BATCH_CHUNKS = 256;

}  // namespace

// Dividing max_entries instead of multiplying the counts avoids overflow and refuses the same
// requests: with 3 curves and 10 entries, 3 per curve pass (9) and 4 do not (12). The test for
// zero curves must come first, as it guards the division.
std::optional<std::string> check_list_entries(std::size_t curves, u64 n, u64 max_entries) {
    const u64 per_curve = ntheory::prime_count_bound(n);
    if (curves == 0 || per_curve == 0 || per_curve <= max_entries / curves) return std::nullopt;
    return "a_p lists of " + std::to_string(curves) + " curves hold more than " + std::to_string(max_entries) +
           " entries in all: n = " + std::to_string(n);
}

qn::Result<ApList> aplist(const EllipticCurve& curve, u64 n) {
    if (n > APLIST_MAX_N) return qn::err("a_p list bound above 10^10: n = " + std::to_string(n));
    const std::vector<u64> primes = ntheory::primes_up_to(n);
    ApList out = sized_list(primes.size());
    // Rounded up so that a short last chunk is counted: 10 primes in chunks of 4 would give 3, the
    // last of length 2. No primes give no chunks.
    const std::size_t chunks = (primes.size() + CHUNK - 1) / CHUNK;
    for_each_chunk(chunks, [&](std::size_t c) {
        const std::size_t lo = c * CHUNK, len = std::min(CHUNK, primes.size() - lo);
        fill(curve, primes.data() + lo, len, out.data() + lo);
    });
    return out;
}

// The work is split by curve, each list being filled by one task, while the prime table is shared
// read-only. Without curves the answer is empty whatever n is.
qn::Result<std::vector<ApList>> aplist_many(std::span<const EllipticCurve> curves, u64 n) {
    if (curves.empty()) return std::vector<ApList>{};
    if (n > APLIST_MAX_N) return qn::err("a_p list bound above 10^10: n = " + std::to_string(n));
    // All lists together may hold as many entries as one list at the largest bound. This runs
    // before the primes are generated, so a refusal costs little.
    if (auto e = check_list_entries(curves.size(), n, ntheory::prime_count_bound(APLIST_MAX_N))) return qn::err(*e);
    const std::vector<u64> primes = ntheory::primes_up_to(n);
    std::vector<ApList> out(curves.size());
    for_each_chunk(curves.size(), [&](std::size_t c) {
        ApList list = sized_list(primes.size());
        fill(curves[c], primes.data(), primes.size(), list.data());
        out[c] = std::move(list);
    });
    return out;
}

// means[k] is the average of (a_p^2 / p)^(k + 1) over the good primes. Primes arrive in batches
// and are cut into chunks of CHUNK in prime order, so neither batch sizes nor thread scheduling
// change the rounding of the sums.
qn::Result<Moments> moments(const EllipticCurve& curve, u64 n, u64 kmax) {
    if (n > MOMENTS_MAX_N) return qn::err("moments bound above 2^48: n = " + std::to_string(n));
    if (kmax > MOMENTS_MAX_KMAX) return qn::err("number of moments above 4096: kmax = " + std::to_string(kmax));
    struct Partial {
        u64 count = 0;
        std::vector<double> sums;
    };
    // Running totals, folded chunk after chunk in prime order: s = -0.0 + chunk 0 + chunk 1 ...
    u64 count = 0;
    // Adding x to -0.0 gives x exactly, even for a zero of either sign, so the start leaves no
    // trace.
    std::vector<double> total(kmax, -0.0);
    std::vector<u64> pending;   // primes not yet in a processed chunk
    std::vector<Partial> partials;

    auto run = [&](std::size_t chunks) {
        // Fresh partials for each run, one per chunk, so workers share no sums. At kmax = 4096,
        // 256 chunks take 8 MiB.
        partials.assign(chunks, Partial{0, std::vector<double>(kmax, 0.0)});
        for_each_chunk(chunks, [&](std::size_t c) {
            const std::size_t lo = c * CHUNK, hi = std::min(pending.size(), lo + CHUNK);
            Partial& part = partials[c];
            for (std::size_t i = lo; i < hi; ++i) {
                interrupt::poll();
                const u64 p = pending[i];
                const auto a = curve.ap(p);
                if (!a) continue;
                // By Hasse a_p^2 <= 4p <= 2^50, so the square is exact both as an integer and as a
                // double, and x lies in [0, 4]. For p = 5 and a_p = 2, x = 0.8 and the sums gain
                // 0.8, 0.64, 0.512 and so on.
                const double x = static_cast<double>(*a * *a) / static_cast<double>(p);
                double t = 1.0;
                for (u64 k = 0; k < kmax; ++k) {
                    t *= x;
                    part.sums[k] += t;
                }
                ++part.count;
            }
        });
        // Folded serially in chunk order once all workers are done, because floating-point
        // addition depends on the order.
        for (const Partial& part : partials) {
            count += part.count;
            for (u64 k = 0; k < kmax; ++k) total[k] += part.sums[k];
        }
        // The minimum matters for a short last chunk; otherwise the primes left over move to the
        // front and open the next run.
        const std::size_t used = std::min(pending.size(), chunks * CHUNK);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    };

    ntheory::for_each_prime_batch(n, [&](std::span<const u64> batch) {
        pending.insert(pending.end(), batch.begin(), batch.end());
        // Rounds down, so only full chunks run here and the chunk boundaries stay at multiples of
        // CHUNK in the prime sequence.
        if (pending.size() >= MOMENT_BATCH_CHUNKS * CHUNK) run(pending.size() / CHUNK);
    });
    if (!pending.empty()) run((pending.size() + CHUNK - 1) / CHUNK);

    Moments m;
    m.count = count;
    // Without good primes the divisor is 1, which avoids 0 / 0 and leaves the means zero.
    const double D = count == 0 ? 1.0 : static_cast<double>(count);
    m.means.resize(kmax);
    for (u64 k = 0; k < kmax; ++k) m.means[k] = total[k] / D;
    return m;
}

}  // namespace ap
