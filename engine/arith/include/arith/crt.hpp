#pragma once
// Chinese remaindering over a fixed list of word primes: a context precomputed once that
// reduces big integers modulo every prime in one pass over power tables and rebuilds an
// integer from its residues without big-integer division.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"

namespace crt {

// The integer with the little-endian magnitude `words`, negated when `negative` is set and
// the magnitude is not zero.
BigInt to_big(std::span<const std::uint64_t> words, bool negative);
// x = that integer, in x's own limbs where they suffice.
void set_words(BigInt& x, std::span<const std::uint64_t> words, bool negative);

class MultiCrt {
public:
    // Unwinds with "modulus must be at least 2" for a value below 2 and with "primes not
    // distinct" when two of the values share a factor.
    explicit MultiCrt(std::span<const std::uint64_t> primes);

    std::size_t size() const { return moduli_.size(); }
    const std::vector<nmod::Modulus>& moduli() const { return moduli_; }
    // M = p_0 ... p_(k-1) as little-endian words without a zero top word.
    const std::vector<std::uint64_t>& product() const { return product_; }

    // x mod p_i for the first min(k, tables.size()) primes; table i must hold 2^(64 j) mod p_i
    // at position j for at least as many j as |x| has words.
    std::vector<std::uint64_t> residues_with(const BigInt& x,
                                             std::span<const std::vector<std::uint64_t>> tables) const;

    // The integer in (-M/2, M/2] congruent to residues[i] modulo p_i for every i < k; entries
    // past k are ignored and entries not below their prime are reduced. Unwinds when the
    // context has no primes or fewer than k residues are given.
    BigInt reconstruct(std::span<const std::uint64_t> residues) const;

    // Working space of reconstruct_into, kept by a caller that lifts many values on one thread.
    struct Scratch {
        std::vector<unsigned __int128> lo, hi;
        std::vector<std::uint64_t> x, h;
    };
    // reconstruct into `out`, with no allocation once `out` and the scratch have grown.
    void reconstruct_into(std::span<const std::uint64_t> residues, BigInt& out, Scratch& s) const;

    // Whether extend_into applies: the Garner road on words kept on the stack.
    bool extends() const { return garner_; }
    // The value reconstruct_into gives for all k residues, from y, the value it gives for the
    // first c of them (its magnitude as little-endian words and its sign), and residues[i] for
    // c <= i < k (earlier entries are not read): each further prime adds one mixed-radix digit.
    // Needs extends() and 1 <= c < k.
    void extend_into(std::span<const std::uint64_t> y, bool negative, std::size_t c,
                     std::span<const std::uint64_t> residues, BigInt& out) const;

    // Whether M < 2^127 and the primes take Garner's road (each below 2^61), so that every
    // value in (-M/2, M/2] is a signed 128-bit word: then
    // reconstruct_i128 and extend_i128 give the values of reconstruct_into and extend_into as
    // words, with no integer built.
    bool fits_i128() const { return small_; }
    // reconstruct_into as a word; needs fits_i128().
    [[gnu::always_inline]] __int128 reconstruct_i128(std::span<const std::uint64_t> residues) const {
        if (paired_ && moduli_.size() <= 4 && residues.size() >= moduli_.size()) return paired_i128(residues);
        return reconstruct_i128_words(residues);
    }
    // extend_into as a word, from the value y for the first c residues; needs fits_i128() and
    // 1 <= c < k.
    __int128 extend_i128(__int128 y, std::size_t c, std::span<const std::uint64_t> residues) const;

    // Garner's step for exactly two primes p_0, p_1 below 2^31 with p_0 < 2 p_1, as plain
    // values a loop can keep in registers: the integer in (-M/2, M/2] congruent to a < p_0
    // modulo p_0 and to b < p_1 modulo p_1, the value reconstruct_i128 gives.
    struct Pair {
        std::uint64_t p0, p1, inv, inv_q, M, half;   // inv = p_0^-1 mod p_1, inv_q its Shoup quotient
        // The value in [0, M).
        [[gnu::always_inline]] std::uint64_t unsigned_value(std::uint64_t a, std::uint64_t b) const {
            const std::uint64_t a1 = a >= p1 ? a - p1 : a;
            const std::uint64_t t = nmod::shoup_mul(b >= a1 ? b - a1 : b + (p1 - a1), inv, inv_q, p1);
            return a + p0 * t;
        }
        [[gnu::always_inline]] std::int64_t operator()(std::uint64_t a, std::uint64_t b) const {
            const std::uint64_t x = unsigned_value(a, b);
            return static_cast<std::int64_t>(x > half ? x - M : x);
        }
    };
    // The pair's constants, when the context has exactly two such primes.
    std::optional<Pair> pair() const;
    // The same for three primes below 2^31, the first two as a Pair (with M = q = p_0 p_1):
    // Garner's digit for the third prime p_2 on the pair's value x < q, the integer in
    // (-M/2, M/2] congruent to a, b, c < p_0, p_1, p_2.
    struct Triple {
        Pair two;
        nmod::Barrett p2;
        std::uint64_t q, inv, inv_q;   // inv = q^-1 mod p_2, inv_q its Shoup quotient
        unsigned __int128 M, half;
        // The value from the pair's value x in [0, q).
        [[gnu::always_inline]] __int128 from_pair(std::uint64_t x, std::uint64_t c) const {
            const std::uint64_t e = p2.reduce(x);
            const std::uint64_t v = nmod::shoup_mul(c >= e ? c - e : c + (p2.n - e), inv, inv_q, p2.n);
            const unsigned __int128 y = x + static_cast<unsigned __int128>(q) * v;
            return y > half ? -static_cast<__int128>(M - y) : static_cast<__int128>(y);
        }
        [[gnu::always_inline]] __int128 operator()(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
            return from_pair(two.unsigned_value(a, b), c);
        }
        // extend_i128 from the first two primes: y is the pair's value in (-q/2, q/2].
        [[gnu::always_inline]] __int128 extend(std::int64_t y, std::uint64_t c) const {
            return from_pair(y < 0 ? q - (std::uint64_t{0} - static_cast<std::uint64_t>(y)) : static_cast<std::uint64_t>(y), c);
        }
    };
    std::optional<Triple> triple() const;
    // The same for four primes below 2^31 (p_0 < 2 p_1, p_2 < 2 p_3), over the pair products
    // q_0 = p_0 p_1 and q_1 = p_2 p_3 with q_0 < 2 q_1: each pair's value, then Garner's digit
    // modulo q_1 by q_0^-1 with its Shoup quotient.
    struct Quad {
        Pair lo, hi;   // with M = q_0 and M = q_1
        std::uint64_t inv, inv_q;
        unsigned __int128 M, half;
        [[gnu::always_inline]] __int128 operator()(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) const {
            const std::uint64_t x = lo.unsigned_value(a, b), y = hi.unsigned_value(c, d), q1 = hi.M;
            const std::uint64_t xm = x >= q1 ? x - q1 : x;
            const std::uint64_t v = nmod::shoup_mul(y >= xm ? y - xm : y + (q1 - xm), inv, inv_q, q1);
            const unsigned __int128 z = x + static_cast<unsigned __int128>(lo.M) * v;
            return z > half ? -static_cast<__int128>(M - z) : static_cast<__int128>(z);
        }
    };
    std::optional<Quad> quad() const;

private:
    // Products of at most this many words are rebuilt on the stack.
    static constexpr std::size_t SMALL_WORDS = 8;
    // ... and from at most this many primes (Garner's constants grow as their square).
    static constexpr std::size_t SMALL_PRIMES = 64;
    // ... all below this bound, so that 64 products of two residues sum exactly in 128 bits.
    static constexpr std::uint64_t GARNER_LIMIT = std::uint64_t{1} << 61;
    Pair first_pair() const;
    // The value in [0, M) of the Garner roads into x (SMALL_WORDS + 1 words, zeroed by the
    // caller): over the primes, or over the pair products.
    void small_words(std::span<const std::uint64_t> residues, std::uint64_t* x) const;
    void paired_words(std::span<const std::uint64_t> residues, std::uint64_t* x) const;
    // The value in [0, M) of extend_into into x (SMALL_WORDS + 1 words, zeroed by the caller).
    void extend_words(std::span<const std::uint64_t> y, bool negative, std::size_t c,
                      std::span<const std::uint64_t> residues, std::uint64_t* x) const;
    // out = the representative in (-M/2, M/2] of x in [0, M), len(M) words (at most
    // SMALL_WORDS + 1).
    void set_symmetric(std::span<const std::uint64_t> x, BigInt& out) const;
    // The same representative as a word, for M < 2^127.
    __int128 symmetric_i128(const std::uint64_t* x) const;
    __int128 reconstruct_i128_words(std::span<const std::uint64_t> residues) const;
    // The residue modulo p_i p_(i+1) from those modulo p_i and p_(i+1) (p_i's alone for the
    // last prime), as paired_words forms it.
    [[gnu::always_inline]] std::uint64_t pair_residue(std::span<const std::uint64_t> residues, std::size_t i) const {
        const auto& ma = moduli_[i];
        const std::uint64_t a = ma.reduce(residues[i]);
        if (i + 1 == moduli_.size()) return a;
        const auto& mb = moduli_[i + 1];
        // a < p_i, mostly below 2 p_(i+1) too (neighbouring primes): one subtraction reduces it.
        const std::uint64_t b = a < mb.n() ? a : a - mb.n() < mb.n() ? a - mb.n() : mb.reduce(a);
        const std::uint64_t t = nmod::shoup_mul(mb.sub(mb.reduce(residues[i + 1]), b), pair_inverses_[i / 2],
                                                pair_inverse_quotients_[i / 2], mb.n());
        return a + ma.n() * t;
    }
    // reconstruct_i128 over at most four primes below 2^31: at most two digits, the pair
    // residues r_0 and r_1 (or the last residue alone), x = r_0 + q_0 ((r_1 - r_0) q_0^-1 mod
    // q_1). Inline: the lifting of rows calls it once per entry.
    [[gnu::always_inline]] __int128 paired_i128(std::span<const std::uint64_t> residues) const {
        const std::uint64_t r0 = pair_residue(residues, 0);
        unsigned __int128 x = r0;
        if (moduli_.size() > 2) {
            const auto& m = digit_moduli_[1];
            const std::uint64_t v = m.mul(m.sub(pair_residue(residues, 2), m.reduce(r0)), digit_inverses_[1]);
            x += static_cast<unsigned __int128>(digit_moduli_[0].n()) * v;
        }
        return x > half128_ ? -static_cast<__int128>(product128_ - x) : static_cast<__int128>(x);
    }

    std::vector<nmod::Modulus> moduli_;
    std::vector<std::vector<std::uint64_t>> cofactors_;   // M / p_i, padded to len(M) + 1 words
    std::vector<std::uint64_t> cofactor_inverses_;        // (M / p_i)^-1 mod p_i
    std::vector<double> reciprocals_;                     // 1 / p_i
    std::vector<std::uint64_t> product_;
    std::vector<std::uint64_t> half_;                     // floor(M / 2), as many words as M
    bool garner_ = false;                                 // small_words applies
    bool small_ = false;                                  // the Garner road with M < 2^127
    unsigned __int128 product128_ = 0, half128_ = 0;      // then M and floor(M / 2)
    std::vector<std::uint64_t> garner_prefixes_;          // p_0 ... p_(i-1) mod p_j, i < j, by j then i
    std::vector<std::uint64_t> garner_inverses_;          // (p_0 ... p_(j-1))^-1 mod p_j
    std::vector<std::uint64_t> garner_inverse_quotients_;
    // p_0 ... p_(j-1) for j = 0 ... k, SMALL_WORDS + 1 words each.
    std::vector<std::uint64_t> garner_products_;
    // 2^(64 t) mod p_j for t < SMALL_WORDS, by j.
    std::vector<std::uint64_t> garner_word_powers_;
    // With every prime below 2^32: the Barrett form of each, which reduces Garner's sums of
    // products (each below 2^64) from their two words.
    std::vector<nmod::Barrett> garner_barrett_;
    // With every prime below 2^31, Garner's form runs over the products q_i = p_(2i) p_(2i+1)
    // of neighbouring primes (the last alone when k is odd), each below 2^62: a quarter of the
    // digit products. Per pair: p_(2i)^-1 mod p_(2i+1) with its Shoup quotient; per digit its
    // modulus, q_0 ... q_(i-1) mod q_j for i < j, and (q_0 ... q_(j-1))^-1 mod q_j.
    bool paired_ = false;
    std::vector<std::uint64_t> pair_inverses_, pair_inverse_quotients_;
    std::vector<nmod::Modulus> digit_moduli_;
    std::vector<std::uint64_t> digit_prefixes_, digit_inverses_;
};

// Chinese remaindering by a product tree, for many primes: a reconstruction costs a few
// multiplications of the size of M on each of the tree's log2(k) levels, where MultiCrt
// spends k words per prime (quadratic in k) and keeps k^2 words of cofactors.
class TreeCrt {
public:
    // Unwinds with "modulus must be at least 2" for a value below 2 and with "primes not
    // distinct" when two of the values share a factor.
    explicit TreeCrt(std::span<const std::uint64_t> primes);

    std::size_t size() const { return moduli_.size(); }
    // M = p_0 ... p_(k-1).
    const BigInt& product() const { return levels_.back().front(); }

    // The integer in (-M/2, M/2] congruent to residues[i] modulo p_i for every i < k, as
    // MultiCrt::reconstruct.
    BigInt reconstruct(std::span<const std::uint64_t> residues) const;

    // Working space of reconstruct_into, kept by a caller that lifts many values on one thread.
    struct Scratch {
        std::vector<unsigned __int128> lo, hi;
        std::vector<std::uint64_t> x, h;
    };
    // reconstruct into `out`, with no allocation once `out` and the scratch have grown.
    void reconstruct_into(std::span<const std::uint64_t> residues, BigInt& out, Scratch& s) const;

private:
    std::vector<nmod::Modulus> moduli_;
    std::vector<std::uint64_t> inverses_;        // (M / p_i)^-1 mod p_i
    std::vector<BigInt> chunk_cofactors_;         // (product of p_i's chunk) / p_i
    std::vector<std::vector<BigInt>> levels_;     // levels_[0]: chunk products; last: {M}
    BigInt half_;                                 // floor(M / 2)
};

}  // namespace crt
