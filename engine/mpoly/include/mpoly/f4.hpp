#pragma once
// Groebner bases modulo a prime by F4: the state of one computation (basis, leading
// monomials, pending S-pairs under the Gebauer-Moeller criteria, sugar degrees), the
// symbolic preprocessing that completes a batch of rows with reducer rows, the reduction of
// the resulting Macaulay matrix by the sparse eliminator (or by dense 64-bit rows for primes
// of 2^31 and above), the interreduction to the reduced basis, and the driver that chooses
// the packing width and the route (plain F4, F4 on the homogenised generators for the
// lexicographic orders, or signature F4 when QN_SIGF4 asks for it).
//
// Monomials are packed words (mpoly/zpoly.hpp) whose fields keep their top bit free: a
// product that sets one of these guard bits has overflowed, and the driver retries with
// wider fields.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/order.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::f4 {

// A row: (packed monomial, coefficient in [1, p)) terms, largest first in the term order of
// whoever holds it.
using Terms = gcd::TermsModP;

// ---------------------------------------------------------------------------------------------
// Diagnostics (QN_F4_DEBUG), one copy per thread and never reset.

// Start of the diagnostic clock of this thread, set by the first line that reads it.
inline thread_local std::optional<std::chrono::steady_clock::time_point> T0;
// Seconds spent in preprocessing, matrix building and elimination while QN_F4_DEBUG is set.
inline thread_local std::array<double, 3> PHASES{};
// Columns of the last matrix built on this thread.
inline thread_local std::size_t LASTCOLS = 0;

// Seconds since T0 (which is set to now when unset); 0 if the clock went backwards.
double seconds_since_t0();

// ---------------------------------------------------------------------------------------------
// A map from packed monomials to values by open addressing; iteration order is the slot
// order, which nothing relies on.

template <class V>
class MonoMap {
public:
    MonoMap() { rehash(16); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    V* find(std::uint64_t m) {
        for (std::size_t s = slot(m);; s = (s + 1) & mask_) {
            if (!used_[s]) return nullptr;
            if (keys_[s] == m) return &vals_[s];
        }
    }
    const V* find(std::uint64_t m) const { return const_cast<MonoMap*>(this)->find(m); }
    bool contains(std::uint64_t m) const { return find(m) != nullptr; }

    // Inserts (m, v) unless m is present; true when inserted.
    bool insert(std::uint64_t m, const V& v) {
        if (2 * (size_ + 1) > keys_.size()) rehash(2 * keys_.size());
        for (std::size_t s = slot(m);; s = (s + 1) & mask_) {
            if (!used_[s]) {
                used_[s] = 1;
                keys_[s] = m;
                vals_[s] = v;
                ++size_;
                return true;
            }
            if (keys_[s] == m) return false;
        }
    }
    V& operator[](std::uint64_t m) {
        if (V* v = find(m)) return *v;
        insert(m, V{});
        return *find(m);
    }

    template <class F>
    void for_each(F&& f) const {
        for (std::size_t s = 0; s < keys_.size(); ++s)
            if (used_[s]) f(keys_[s], vals_[s]);
    }

private:
    std::size_t slot(std::uint64_t m) const { return (m * 0x9E3779B97F4A7C15ull) >> shift_; }
    void rehash(std::size_t cap) {
        std::vector<std::uint64_t> keys = std::move(keys_);
        std::vector<V> vals = std::move(vals_);
        std::vector<unsigned char> used = std::move(used_);
        keys_.assign(cap, 0);
        vals_.assign(cap, V{});
        used_.assign(cap, 0);
        mask_ = cap - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
        size_ = 0;
        for (std::size_t s = 0; s < keys.size(); ++s)
            if (used[s]) insert(keys[s], vals[s]);
    }

    std::vector<std::uint64_t> keys_;
    std::vector<V> vals_;
    std::vector<unsigned char> used_;
    std::size_t mask_ = 0, size_ = 0;
    unsigned shift_ = 0;
};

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
    // Eliminates the rows by the pivot rows that the preprocessing completes. echelon true:
    // the new rows in reduced echelon form, monic; false: each row reduced by the pivot rows
    // alone, in input order, not monic (an empty row where it vanished). None on an exponent
    // overflow. A matrix beyond the memory budget throws TooLarge (mpoly/limits.hpp).
    std::optional<std::vector<Terms>> reduce_rows(Reducers reducers, std::vector<Terms> rows, bool echelon) const;
    // The reduced Groebner basis of the active elements, by decreasing leading monomial;
    // none on an exponent overflow.
    std::optional<std::vector<Terms>> reduced() const;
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

// ---------------------------------------------------------------------------------------------
// The driver.

using GroebnerBasis = qn::Result<std::vector<QPoly>>;

// The reduced Groebner basis over GF(p) of the ideal of the generators' numerators (their
// denominators and moduli are not read), monic, by decreasing leading monomial. Errors:
// "exponents too large to pack", a modulus that is not a prime below 2^63, generators in
// different numbers of variables, and a matrix beyond the memory budget. Polls the
// interrupt flag; the result does not depend on the number of worker threads.
GroebnerBasis groebner_p_opt(std::span<const QPoly> gens, order::Order order, std::uint64_t p);

// The reduced Groebner basis over the rationals of the ideal of the generators (modulus 0),
// monic, by decreasing leading monomial. Zero generators are dropped; none left gives the
// zero ideal. Multimodular: bases modulo 31-bit primes lifted by Chinese remaindering and
// rational reconstruction until two lifts agree, then checked exactly (the generators and
// the S-pairs reduce to zero); with `proof` the ideal of the candidate is also shown to be
// the generators' ideal, otherwise it is only shown to contain it. Errors: those of the
// modular computations, "groebner: too many primes", "exponents too large to pack".
GroebnerBasis groebner_q_opt(std::span<const QPoly> gens, order::Order order, bool proof);
// Whether `basis` (non-zero rational polynomials over the generators' variables) is a
// Groebner basis in `order` of an ideal that contains the generators: every generator and
// every S-pair reduces to zero by it (the S-pairs through the certificate of
// mpoly/certify.hpp, or one by one over the integers when it gives up or QN_VQ_CERT is "0").
// "exponents too large to pack" when no width holds the reductions.
qn::Result<bool> verify_q(std::span<const QPoly> gens, std::span<const QPoly> basis, order::Order order);
// Whether every element of `basis` lies in the ideal of the (non-zero, inhomogeneous)
// generators: each reduces to zero by the proven basis of the homogenised ideal,
// dehomogenised.
qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPoly> basis);
// The same on non-zero generators in at least one variable (the callers' duty).
GroebnerBasis groebner_q_multimodular(std::span<const QPoly> gens, order::Order order, bool proof);

// (lowest, highest) packing width for the generators: the lowest leaves two spare bits above
// the largest exponent (and is at least 8 when the fields allow), the highest fills the word;
// the lexicographic orders reserve a field for the homogenising variable.
std::pair<std::uint32_t, std::uint32_t> bits_range(std::span<const QPoly> gens, order::Order order);

// Plain F4 on term lists packed at `bits` over nvars fields: the reduced basis, or none on an
// exponent overflow.
std::optional<std::vector<Terms>> f4_direct(std::size_t nvars, std::uint32_t bits, order::Order order,
                                            const nmod::Modulus& m, std::span<const Terms> gens);

}  // namespace mpoly::f4
