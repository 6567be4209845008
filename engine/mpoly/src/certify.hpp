#pragma once
// The certificate that every S-pair of a candidate Groebner basis over the rationals reduces
// to zero, without reducing any S-polynomial over the integers. One symbolic preprocessing
// fixes the columns, the reducer rows (shifted basis elements) and the exact S-pair rows.
// Modulo each prime the reducer rows that the S-pairs reach are fully reduced and every
// S-pair row is reduced to zero by them; the reduced forms are lifted to the rationals, and
// a proven bit bound on the residual of every reducer row and every S-pair row against the
// lifted forms makes the modular zero tests exact once the product of the primes exceeds it.
// The S-pair rows then lie in the span of reducer rows whose leading monomials are below the
// pairs' lcms, which is Buchberger's criterion.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "arith/spelim.hpp"
#include "bigint/bigint.hpp"
#include "mpoly/order.hpp"
#include "multimodular.hpp"

namespace mpoly::certify {

// One basis element over the integers: packed monomials, leading first, and coefficients
// with a positive leading one. The coefficients are either integers (coeffs) or, when every
// one fits a signed word, words (words, and coeffs is empty).
struct ZElem {
    std::vector<std::uint64_t> mons;
    std::vector<BigInt> coeffs;
    std::vector<std::int64_t> words;

    std::size_t size() const { return words.empty() ? coeffs.size() : words.size(); }
    // The coefficients as integers, whatever their form.
    void to_integers() {
        if (words.empty()) return;
        coeffs.assign(words.begin(), words.end());
        words = {};
    }
};

// An S-pair (i, j) of basis elements with the lcm of their leading monomials.
struct SPair {
    std::size_t i = 0, j = 0;
    std::uint64_t lcm = 0;
};

// The column data of the S-pairs, shared by the certificate and the exact row reduction:
// the column count (column 0 the largest monomial), per column the reducer row whose leading
// column it is (-1 for none; reducer r has the columns rcols[rstart[r], rstart[r + 1]) of its
// terms, leading first, and its element relem[r]), the number of reducers, the columns of the
// S-pair halves (for pair q, from halves[starts[q]]: the non-leading terms of q.i shifted to
// the lcm, then those of q.j), and, once the certificate has built them, the exact S-pair
// rows: row q is sents[sstart[q], sstart[q + 1]) by ascending column.
struct Problem {
    std::size_t ncols = 0;
    std::vector<std::int32_t> reducer;
    std::vector<std::size_t> rstart;
    std::vector<std::uint32_t> rcols;
    std::vector<std::size_t> relem;
    std::size_t nreducers = 0;
    std::vector<std::uint32_t> halves;
    std::vector<std::size_t> starts;
    // The non-zero values, each a word where it fits, else (big) its index in sbig.
    std::vector<multimodular::WordEntry> sents;
    std::vector<std::size_t> sstart;
    std::vector<BigInt> sbig;

    // Whether column c leads a reducer row; that row's columns and element.
    bool pivot(std::size_t c) const { return reducer[c] >= 0; }
    std::span<const std::uint32_t> pivot_cols(std::size_t c) const {
        const auto r = static_cast<std::size_t>(reducer[c]);
        return std::span<const std::uint32_t>(rcols).subspan(rstart[r], rstart[r + 1] - rstart[r]);
    }
    std::size_t pivot_elem(std::size_t c) const { return relem[static_cast<std::size_t>(reducer[c])]; }
};

// The column data of the pairs of the basis packed at (n, bits, order): one symbolic
// preprocessing of the S-pair halves; none when a product of a pair's half leaves the
// packing.
std::optional<Problem> prepare(std::span<const ZElem> basis, std::span<const SPair> pairs, std::size_t n,
                               std::uint32_t bits, order::Order order);

// The image modulo one prime: the pivot columns the S-pair rows reach (ascending), for each
// the non-pivot part of its fully reduced pivot row (columns are compact indices of the
// non-pivot columns; empty when it vanishes), and whether every S-pair row reduced to zero.
struct PrimeImage {
    std::vector<std::uint32_t> needed;
    std::vector<spelim::Row> rows;
    bool all_zero = true;
};

// The image modulo p < 2^31; none when p divides a leading coefficient.
std::optional<PrimeImage> prime_image(std::uint64_t p, std::span<const ZElem> basis, const Problem& pr);

enum class Outcome { Proven, Refuted, Overflow, GaveUp };

// The certificate for the pairs of the basis packed at (n, bits, order).
Outcome certify_spairs(std::span<const ZElem> basis, std::span<const SPair> pairs, std::size_t n, std::uint32_t bits,
                       order::Order order);
// The same on prepared column data (it adds the exact S-pair rows to it).
Outcome certify_spairs(std::span<const ZElem> basis, std::span<const SPair> pairs, Problem& pr);

// Reducer matrices whose non-pivot part (columns - reducers) * reducers exceeds the gate are
// not certified: the dense reduced forms would outgrow the elimination they replace.
inline constexpr std::uint64_t SIZE_GATE = 4000000;
// Tests lower the gate to reach the give-up path on small cases, and restore SIZE_GATE.
void set_size_gate_for_tests(std::uint64_t gate);

}  // namespace mpoly::certify
