#pragma once
// The class group and the regulator of a real quadratic order from its relations.
//
// A relation's generator alpha, a product of elements (B + sqrt(D))/2, is measured by
// ln|alpha / alpha'|, the logarithm of the ratio of its two real embeddings: additive, odd
// under conjugation, and 2 ln|eps| for a unit eps, so that the logarithms of units are the
// integer multiples of 2R. Units come from the relations that the elimination cancels and
// from integer dependencies among the remaining core rows; their logarithms, as fixed-point
// reals, are reduced to their common generator by a continued-fraction gcd. With a lower
// bound for log(hR), the logarithms are recomputed with proven error bounds and h R is
// certified.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"
#include "classgroup/linalg.hpp"
#include "classgroup/relations.hpp"

namespace classgroup::realq {

// The relation logarithms kept across the rounds of a driver: entry i is ln|alpha_i/alpha_i'|
// at `bits` fractional bits for a prefix of the relations. Empty with bits 0 at the start.
struct LogCache {
    std::vector<BigInt> logs;
    std::uint32_t bits = 0;
};

struct RealQuadratic {
    std::vector<BigInt> cyc;     // the invariants, descending
    BigInt h;                    // the class number
    BigInt regulator;            // R at `bits` fractional bits
    double regulator_approx = 0;
    std::size_t digits = 20;     // significant digits worth printing
    std::uint32_t bits = 0;
    bool certified = false;
};

// Dependencies among the core rows: sum_i lambda_j[i] (independent row i) = d (picked row j).
struct KernelBatch {
    BigInt d;
    std::vector<std::vector<BigInt>> lambda;
    std::vector<std::size_t> picked;   // positions in the dense core rows
};

// sum over the pairs (B, e) of e ln|(B + sqrt D)/(B - sqrt D)| at b fractional bits, with
// S = floor(sqrt(D) 2^b).
BigInt elem_log(const relations::GeneratorList& gens, const BigInt& D, const BigInt& S, std::uint32_t b);

// The logarithms, at h fractional bits, of the units of one batch: first those of the rows
// that the elimination `el` of the relations cancelled (`zero_count` of them), then one per
// kernel vector. The relation logarithms are carried through the row operations of `el` and
// combined at the cache's precision, then shifted to h bits. The cache is refreshed at 5/4 of
// h (at least 256 bits) when it holds less precision, and extended to new relations.
struct UnitLogs {
    std::vector<BigInt> logs;
    std::size_t zero_count = 0;
};
UnitLogs unit_logs(LogCache& cache, const BigInt& D, std::span<const relations::RelationRow> rows,
                   std::span<const relations::GeneratorList> gens, const linalg::Eliminated& el,
                   std::span<const std::size_t> indep, const KernelBatch& batch, std::uint32_t h);

// One attempt at the class group and the regulator from the relations so far, their
// elimination `el` (not an empty-column report) and the independent core rows `indep`.
// hr_est is the analytic estimate of hR; log_hr_lower, when present, a proven lower bound for
// ln(hR) under GRH. Nothing when more relations are needed. A core without columns (every
// prime form principal) gives the trivial group with the regulator from the cancelled rows.
std::optional<RealQuadratic> try_lattice(LogCache& cache, const BigInt& D, std::span<const relations::RelationRow> rows,
                                         std::span<const relations::GeneratorList> gens, double hr_est,
                                         std::optional<double> log_hr_lower,
                                         const linalg::Eliminated& el, std::span<const std::size_t> indep,
                                         std::uint64_t round, bool debug);

}  // namespace classgroup::realq
