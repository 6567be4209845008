#pragma once
// The state of one F4 computation modulo a prime: the basis with its leading monomials,
// the pending S-pairs under the Gebauer-Moeller criteria, sugar degrees, the symbolic
// preprocessing that completes a batch of rows with reducer rows, the reduction of the
// resulting Macaulay matrix by the sparse eliminator (or by dense 64-bit rows for primes of
// 2^31 and above), and the interreduction to the reduced basis. Every Groebner engine of
// this component drives it: plain F4, the F4 over the rationals (on monomials only), FGLM
// and the proofs over the rationals (their symbolic preprocessing).
//
// Monomials are packed words (mpoly/zpoly.hpp) whose fields keep their top bit free: a
// product that sets one of these guard bits has overflowed, and the driver retries with
// wider fields.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"
#include "core/u64_map.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/order.hpp"

namespace mpoly::f4 {

// Maps from packed monomials. Nearby monomials land in nearby slots, which keeps the
// preprocessing's walk over the monomials of shifted rows in cache.
template <class V>
using MonoMap = qn::U64Map<V, qn::NearbyKeys>;

// A row: (packed monomial, coefficient in [1, p)) terms, largest first in the term order of
// whoever holds it.
using Terms = gcd::TermsModP;

// ---------------------------------------------------------------------------------------------
// The state of one F4 computation.

// An S-pair (i, j), i < j: its lcm and its sugar degree.
struct Pair {
    std::uint64_t i, j, lcm, sugar;
};

// The row u * basis[k] as (multiplier u, basis index k).
struct Multiple {
    std::uint64_t u = 0;
    std::uint64_t k = 0;
    friend bool operator==(const Multiple&, const Multiple&) = default;
};

// Leading monomial m -> the row u * basis[k] whose leading monomial is m: the pivot row of
// column m.
using Reducers = MonoMap<Multiple>;

// One step's pairs: the pivot rows seeded from their first halves, their sugar degree, and
// the rows to reduce (absent on an exponent overflow).
struct Selection {
    Reducers reducers;
    std::uint64_t degree = 0;
    std::optional<std::vector<Multiple>> rows;
};

// The columns of a matrix: (order key, monomial), by strictly decreasing key.
using Columns = std::vector<std::pair<order::Key, std::uint64_t>>;

// The preprocessing with its column numbers: the monomial of each column, by strictly
// decreasing key; the column of each given monomial, in order; and every pivot row (the
// seeded ones first, then those the preprocessing chose), pivot i being the row pivots[i]
// with the columns of its terms, leading first, in pivot_cols[pivot_start[i], pivot_start[i + 1]).
struct Layout {
    std::vector<std::uint64_t> cols;
    std::vector<std::uint32_t> given;
    std::vector<Multiple> pivots;
    std::vector<std::size_t> pivot_start;
    std::vector<std::uint32_t> pivot_cols;
};

struct F4 {
    std::vector<Terms> basis;            // monic rows, largest term first
    std::vector<std::uint64_t> leads;    // leads[k]: the leading monomial of basis[k]
    std::vector<char> active;            // false once a later leading monomial divides leads[k]
    std::vector<std::uint64_t> sugar;
    std::vector<Pair> pairs;             // pending S-pairs, in list order
    nmod::Modulus modulus;
    std::size_t nvars;
    std::uint32_t bits;
    std::uint64_t guard;                 // the top bit of each of the nvars fields
    bool random_ok = false;
    order::Order order;

    // An empty state (p = modulus.n()).
    F4(const nmod::Modulus& m, std::size_t nvars, std::uint32_t bits, order::Order order);
    // A state whose basis is `rows` (monic, non-empty, largest term first), all active, sugar
    // 0 and no pairs: the input of an interreduction.
    static F4 from_rows(const nmod::Modulus& m, std::size_t nvars, std::uint32_t bits, order::Order order,
                        std::vector<Terms> rows);

    order::Packing packing() const { return {nvars, bits, order}; }
    order::Key key(std::uint64_t m) const { return packing().key(m); }
    // d divides m (both without guard bits set).
    bool divides(std::uint64_t d, std::uint64_t m) const { return (((m | guard) - d) & guard) == guard; }
    std::uint64_t degree(std::uint64_t m) const;
    std::uint64_t lcm(std::uint64_t a, std::uint64_t b) const;

    // Appends a row (non-empty) as a new element of sugar max(degree, its largest total
    // degree) and updates the pairs by the Gebauer-Moeller criteria.
    void add(Terms row, std::uint64_t degree);
    // Takes the pairs of least sugar (for Lex and InvLex, of the least lcm among them) out of
    // the list. The list must not be empty.
    Selection select();
    // The element that reduces m: active elements first, then the fewest terms, then the
    // lowest index; none when no leading monomial divides m.
    std::optional<std::size_t> reducer(std::uint64_t m) const;
    // Completes `reducers` with a reducer row for every reducible monomial the matrix of the
    // given monomials (and of the rows already in `reducers`) reaches, and returns every
    // monomial it met, sorted by decreasing key; none on an exponent overflow.
    std::optional<Columns> preprocess(Reducers& reducers, std::span<const std::uint64_t> monos) const;
    // The same preprocessing from the rows of `seeded`, which it leaves as they are, with the
    // column numbers of the given monomials and of the pivot rows.
    std::optional<Layout> preprocess_layout(const Reducers& seeded, std::span<const std::uint64_t> monos) const;
    // Eliminates the rows by the pivot rows that the preprocessing completes. echelon true:
    // the new rows in reduced echelon form, monic; false: each row reduced by the pivot rows
    // alone, in input order, not monic (an empty row where it vanished). None on an exponent
    // overflow. A matrix beyond the memory budget throws TooLarge (mpoly/limits.hpp).
    std::optional<std::vector<Terms>> reduce_rows(Reducers reducers, std::vector<Terms> rows, bool echelon) const;
    // The reduced Groebner basis of the active elements, by decreasing leading monomial;
    // none on an exponent overflow.
    std::optional<std::vector<Terms>> reduced() const;

    // Work space of add and select, kept from call to call.
    struct Candidate {
        std::uint64_t lcm;
        std::size_t k;
        bool coprime;
        bool keep;   // not dropped by the chain criterion
    };
    std::vector<Candidate> cand_;
    std::vector<std::uint64_t> by_word_;
    std::vector<unsigned __int128> by_lcm_;
    std::vector<std::uint64_t> lead_degree_;   // the total degree of leads[k], for k below its size
    std::vector<std::uint64_t> minimal_;
    std::vector<Pair> chosen_;
    std::vector<unsigned __int128> halves_;
    std::vector<char> first_;
};

// Bytes the matrix of one step may take: its entries, the eliminator's rows and its
// per-thread accumulators. 8 GiB leaves room on a 24 GiB machine for the basis, the pairs
// and the reduced rows beside the matrix.
inline constexpr std::uint64_t MATRIX_BUDGET = std::uint64_t{1} << 33;

// The estimated bytes of a matrix with `entries` stored entries in `rows` rows and `ncols`
// columns eliminated by `threads` workers.
std::uint64_t matrix_bytes(std::uint64_t entries, std::uint64_t rows, std::uint64_t ncols, std::uint64_t threads);
// "groebner matrix too large: about N bytes", as a message.
std::string matrix_too_large_message(std::uint64_t bytes);

// Plain F4 on term lists packed at `bits` over nvars fields: the reduced basis, or none on an
// exponent overflow.
std::optional<std::vector<Terms>> f4_direct(std::size_t nvars, std::uint32_t bits, order::Order order,
                                            const nmod::Modulus& m, std::span<const Terms> gens);

}  // namespace mpoly::f4
