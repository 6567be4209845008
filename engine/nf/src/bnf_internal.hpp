#pragma once
// The pieces of the class-group computation: the field record, the relation search, the unit
// logarithms, the unit lattice and the algebra step of each round.
#include <atomic>
#include <chrono>
#include <variant>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "arith/crt.hpp"
#include "bigint/rational.hpp"
#include "classgroup/certify.hpp"
#include "classgroup/linalg.hpp"
#include "classgroup/relations.hpp"
#include "nf/bnf.hpp"
#include "nf/embed.hpp"

namespace nf::bnf {

using Row = classgroup::relations::RelationRow;
using Splitting = std::vector<classgroup::certify::PrimeSplit>;

// Norms of elements by determinants modulo word primes: the multiplication table modulo each
// prime, and the largest table entry for the Hadamard bound.
struct NormContext {
    std::vector<std::uint64_t> primes;
    std::vector<std::vector<std::uint64_t>> tables;   // [prime][(k n + j) n + m] = table(k, j)[m] mod p
    std::vector<crt::MultiCrt> crts;                  // crts[i] over the first i + 1 primes
    double max_entry = 0;
    std::vector<double> abs_values;                   // [j (r1 + r2) + k] = |sigma_k(w_j)|
    // For the norm as a resultant, per prime: f, the basis numerators (row j = w_j den as a
    // polynomial in theta) and den^-n, all modulo the prime (den_inv 0 where den is not a
    // unit: that prime takes the determinant).
    std::vector<std::vector<std::uint64_t>> f_mod, basis_mod;
    std::vector<std::uint64_t> den_inv;

    std::vector<BigInt> products;                     // products[i] = primes[0] ... primes[i]
    std::uint64_t first_inverse = 0;                  // primes[0]^-1 modulo primes[1]
    std::vector<std::int64_t> table_words;            // the table in words when every entry fits, else empty
    std::uint64_t table_max = 1;                      // max(1, max |entry of table_words|)

    NormContext(const Order& o, const Embeddings& e);
    // |N(x)| for a non-zero x, or nothing when the bound passes the primes' product; modulo
    // each prime N(x) = Res(f, x den) / den^n (f monic). The bound is the smaller of Hadamard's and prod_k sum_j |x_j| |sigma_k(w_j)| over the places
    // (the images of the basis in doubles, widened by 1%). With s = e.sigma(x) given, |N(x)|
    // also lies in an interval around prod_k |s_k| (with the rounding of s bounded by the
    // sums above); when that interval is shorter than a product of fewer primes, N(x) modulo
    // those primes picks its one element of the right class.
    std::optional<BigInt> norm(const Elem& x, const Embeddings& e, std::span<const CDouble> s = {}) const;
    // The same for coordinates in words.
    std::optional<BigInt> norm(std::span<const std::int64_t> x, const Embeddings& e, std::span<const CDouble> s = {}) const;

private:
    template <class Coords>
    std::optional<BigInt> norm_of(const Coords& x, const Embeddings& e, std::span<const CDouble> s) const;
};

// For each column P = (p, beta): the coordinates of w_i beta modulo p, row i after row i. An
// element x has v_P(x) = 0 exactly when x beta is not divisible by p, which this decides in
// word arithmetic before any big product. norms: the norm context of o, whose table in words
// gives the rows exactly when they fit.
std::vector<std::vector<std::uint64_t>> beta_tables(const Order& o, const std::vector<PrimeIdeal>& fb, const NormContext& norms);

// Division of words by a prime p without a hardware division: for odd p, u p^-1 mod 2^64 runs
// over 0 .. floor((2^64 - 1) / p) exactly on the multiples u of p, where it is u / p.
struct WordPrime {
    std::uint64_t p = 2, inverse = 0, limit = 0;

    explicit WordPrime(std::uint64_t q) : p(q) {
        if (q % 2 == 0) return;
        inverse = q;   // right modulo 8; each step doubles the bits
        for (int i = 0; i < 5; ++i) inverse *= 2 - q * inverse;
        limit = ~std::uint64_t{0} / q;
    }
    // u / p when p divides u.
    std::optional<std::uint64_t> quotient(std::uint64_t u) const {
        if (p == 2) return (u & 1) != 0 ? std::nullopt : std::optional<std::uint64_t>(u >> 1);
        const std::uint64_t q = u * inverse;
        return q <= limit ? std::optional<std::uint64_t>(q) : std::nullopt;
    }
};

struct Field {
    Order order;
    BigInt prime_product;
    Embeddings emb;
    std::vector<PrimeIdeal> fb;
    // The columns above each prime, in increasing p (so relations come in a fixed order).
    std::map<std::uint64_t, std::vector<std::size_t>> by_prime;
    double log_bound = 0;
    std::size_t n_fb = 0;
    NormContext norms;
    std::vector<std::vector<std::uint64_t>> beta_mod_p;   // beta_tables(order, fb)
    // The coordinates of w_i beta for the columns whose exact valuations were needed, filled
    // on first use (the search runs on one thread).
    mutable std::vector<std::vector<BigInt>> beta_exact;
    // The same rows in words when every entry fits (a single 0 when some entry does not).
    mutable std::vector<std::vector<std::int64_t>> beta_words;
    // The bit length of the largest entry of beta_words[col] plus that of n, once known (-1).
    mutable std::vector<int> beta_bits;
    // The coordinates of 1.
    Elem one;
    // The primes of by_prime in its order.
    std::vector<WordPrime> word_primes;
};

// v_P(x) for the column's ideal P, x non-zero; wp divides by P's prime; xw holds x in words
// when it is not empty.
std::uint32_t column_valuation(const Field& field, std::size_t col, const Elem& x, const WordPrime& wp,
                               std::span<const std::int64_t> xw = {});

struct UnitResult {
    std::vector<BigInt> cyc;
    BigInt h;
    BigInt regulator;
    double regulator_approx = 1;
    std::size_t digits = 20;
    std::uint32_t bits = 0;
    bool certified = false;
};

// Timing counters of the round trace, shared by all calls.
extern std::atomic<std::uint64_t> T_MUL, T_LLL, T_FAC, N_CAND;

// The nanoseconds since t, for the counters.
inline std::uint64_t nanos_since(std::chrono::steady_clock::time_point t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count());
}

using qn::magnitude;

// Relations from `count` small elements of the lattice `basis` (rows of element coordinates),
// reduced under the trace form with the weights (none when empty).
void relations_weighted(const Field& field, const std::vector<Elem>& basis, std::size_t count,
                        const std::vector<double>& weights, std::set<Row>& seen, std::vector<Row>& rels,
                        std::vector<Elem>& elems, std::uint64_t& state);
// Relations from up to `count` of the shortest elements of the lattice `basis` under the
// weighted trace form (one of each pair +-x, by increasing length), found by enumeration
// over its weighted reduction.
void relations_short(const Field& field, const std::vector<Elem>& basis, std::size_t count, const std::vector<double>& weights,
                     std::set<Row>& seen, std::vector<Row>& rels, std::vector<Elem>& elems);
// The Hermite basis of the product of two ideals given by Hermite bases.
zlin::ZMatrix ideal_mul(const Field& field, const zlin::ZMatrix& a, const zlin::ZMatrix& b);
// The splitting types of every prime up to `bound`.
Splitting splitting(const Order& o, const BigInt& d, const BigInt& index, std::uint64_t bound);

// The log embeddings of the relation elements at `bits` fractional bits, each computed when
// first needed (empty until then), and the roots they were computed at.
struct UnitLogCache {
    std::uint32_t bits = 0;
    std::optional<std::vector<roots::Complex>> at;
    std::vector<std::vector<BigInt>> logs;
    // The tracked elimination of `rows` over `ncols` columns, which every precision of a
    // pass (and every pass of a round) repeats on the same relations.
    std::size_t ncols = 0;
    std::vector<Row> rows;
    std::optional<classgroup::linalg::Eliminated> eliminated;
    // The kernel lattice of the last kernel input and modulus, which the precisions of one
    // pass ask for again.
    std::vector<std::vector<BigInt>> kernel_input;
    BigInt kernel_modulus;
    std::optional<std::vector<std::vector<BigInt>>> kernel_units;
};

// Unit log vectors (rank entries, `bits` fractional bits): the zero rows of the elimination,
// then one unit per basis vector of the kernel lattice of the kernel input modulo d.
std::optional<std::vector<std::vector<BigInt>>> unit_logs(const Field& field, std::span<const Row> rows,
                                                          std::span<const Elem> elems, std::size_t ncols,
                                                          std::span<const std::size_t> core,
                                                          std::span<const std::size_t> diag, const BigInt& d,
                                                          const std::vector<std::vector<BigInt>>& kernel,
                                                          std::span<const std::size_t> owners, std::size_t rank,
                                                          std::uint32_t bits, UnitLogCache& cache);

using FixedRows = std::vector<std::vector<BigInt>>;

// The unit logarithms at 48 and at 112 bits for the calibration of try_units (the same lists
// and the same cache as the two calls of unit_logs); the first is absent when it is shown to
// lie within 1 of the second in every entry, which is all the calibration reads of it then.
// A cache that holds no logarithms yet thus skips the pass at 48 bits. Nothing where the roots
// cannot be computed.
struct Calibration {
    std::optional<FixedRows> low;
    FixedRows high;
};
std::optional<Calibration> calibration_logs(const Field& field, std::span<const Row> rows, std::span<const Elem> elems,
                                            std::size_t ncols, std::span<const std::size_t> core,
                                            std::span<const std::size_t> diag, const BigInt& d,
                                            const std::vector<std::vector<BigInt>>& kernel,
                                            std::span<const std::size_t> owners, std::size_t rank, UnitLogCache& cache);
// With `member`, also marks the candidates that the final basis covers by the quick tests
// (see the definition); with `short_of_rank`, tells whether it failed only because the
// candidates span fewer than r dimensions.
std::optional<std::pair<FixedRows, BigInt>> unit_lattice(const FixedRows& candidates, std::size_t r, const BigInt& tol,
                                                         std::uint32_t bits, std::vector<char>* member = nullptr,
                                                         bool* short_of_rank = nullptr);
std::optional<std::vector<std::vector<double>>> inverse_f64(const FixedRows& rows, std::uint32_t bits);
bool in_lattice_f64(const FixedRows& basis, const std::vector<std::vector<double>>& inverse,
                    const std::vector<BigInt>& v, const BigInt& tol, std::uint32_t bits);
std::optional<std::vector<Rational>> solve_rows(const FixedRows& rows, const std::vector<BigInt>& target);

struct AlgebraInput {
    std::span<const Row> rows;
    std::span<const Elem> elems;
    double hr_est = 0;
    std::optional<double> lower;
    std::size_t n_fb = 0;
    std::span<const std::vector<std::int64_t>> core_rows;
    std::span<const std::size_t> core;
    std::size_t k = 0;
    std::span<const std::size_t> independent;
    std::size_t r = 0;
    std::uint64_t round = 0;
    bool debug = false;
};
std::optional<UnitResult> try_units(const Field& field, const AlgebraInput& in, UnitLogCache& cache);

}  // namespace nf::bnf

namespace nf::bnf {

// A proven interval [lo, hi] for the regulator of the lattice of exact integer combinations of
// units known to within `errors` (units of 2^-bits), spanning the lattice `basis`.
struct RegulatorBounds {
    BigInt regulator;   // |det| of the combinations, at r bits fractional bits
    double lo = 0, hi = 0, width = 0;
};
struct BoundsFailure {
    bool retry = false;
};
std::variant<RegulatorBounds, BoundsFailure> regulator_bounds(const FixedRows& units, const std::vector<double>& errors,
                                                              const FixedRows& basis, std::uint32_t bits);

// The data of one pass of try_units that the certificate needs.
struct PassData {
    const std::vector<std::vector<std::int64_t>>* A;   // the independent core rows
    const BigInt* d;
    const std::vector<std::vector<BigInt>>* V;
    const std::vector<std::size_t>* S;
    const FixedRows* basis;
    std::uint32_t p;
    double L2, B2;
    BigInt heuristic_h;
    std::chrono::steady_clock::time_point start;
};
// A certified result, or nothing with `retry` set when more precision may help.
std::optional<UnitResult> certificate(const Field& field, const AlgebraInput& in, const PassData& pass, bool& retry);

}  // namespace nf::bnf
