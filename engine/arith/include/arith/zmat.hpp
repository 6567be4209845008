#pragma once
// Exact linear algebra over the integers by multimodular methods, and the one-prime-at-a-time
// Chinese remaindering it lifts with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"

namespace zmat {

// Incremental Chinese remaindering: residues modulo pairwise coprime word moduli, added in
// any order, combine into r mod m with 0 <= r < m.
struct Crt {
    BigInt r{0};
    BigInt m{1};

    // Combines the residue r (< p) modulo p; unwinds with "moduli not coprime" when p shares
    // a factor with m.
    void add(std::uint64_t residue, const nmod::Modulus& p);
    // The symmetric representative: r when 2r <= m, else r - m (an exact half goes positive).
    BigInt lift_signed() const;
};

// A dense integer matrix in row-major order: entry (i, j) is entries[i * cols + j]. Either
// dimension may be 0; entries holds exactly rows * cols values.
struct ZMat {
    std::vector<BigInt> entries;
    std::size_t rows = 0;
    std::size_t cols = 0;

    const BigInt& at(std::size_t i, std::size_t j) const { return entries[i * cols + j]; }
    BigInt& at(std::size_t i, std::size_t j) { return entries[i * cols + j]; }

    // A B; unwinds with "matrix dimensions do not match" when a.cols != b.rows.
    static ZMat mul(const ZMat& a, const ZMat& b);
    // The entries as signed words, absent when one lies outside [-2^63, 2^63 - 1].
    std::optional<std::vector<std::int64_t>> as_i64() const;
    // The submatrix on the given rows and columns (indices may repeat, in any order).
    ZMat select(std::span<const std::size_t> row_indices, std::span<const std::size_t> col_indices) const;
    ZMat transpose() const;
    // Upper bounds for log2 of the Euclidean norm of each row (column); minus infinity for a
    // zero row (column).
    std::vector<double> row_norm_log2() const;
    std::vector<double> col_norm_log2() const;

    friend bool operator==(const ZMat&, const ZMat&) = default;
};

// An upper bound for log2 |det A| by Hadamard's inequality (the smaller of the row and the
// column bound); minus infinity when A has a zero row or a zero column.
double hadamard_log2(const ZMat& a);

// det A for square A; unwinds with "determinant of a non-square matrix".
BigInt det(const ZMat& a);
// det A from determinants modulo the primes below 2^62, for a known non-zero divisor d of
// det A and an upper bound x for log2 |det A / d|. With `early` it also stops once two primes
// in a row leave the combined value unchanged: a probable answer for heuristic callers,
// proven only when the bound is reached first.
BigInt det_crt(const ZMat& a, const BigInt& d, double x, bool early = false);
// det A for square A, stopped early as above where that saves primes (a probable answer).
BigInt det_early(const ZMat& a);

// An integer numerator matrix over one positive denominator, the least common one: the
// gcd of den and every numerator is 1.
struct Fraction {
    ZMat num;
    BigInt den;
};

// The exact solution of A X = B (A square, B with any number of columns): A num = den B. Up
// to 12 x 12 by fraction-free elimination, beyond by p-adic lifting. Absent exactly when A is
// singular.
std::optional<Fraction> solve(const ZMat& a, const ZMat& b);

// Rational reconstruction of every entry of x (residues modulo P) over one common
// denominator, numerators and denominator bounded by sqrt(P / 2); absent when it fails.
// Returns the numerators (in the order of x) and the denominator.
std::optional<std::pair<std::vector<BigInt>, BigInt>> ratrecon_vec(std::span<const BigInt> x, const BigInt& P);

// The same reconstruction modulo one P for many values: the bound sqrt(P / 2) is computed once
// and the working integers are kept, so a value costs only its Euclidean steps. One context
// per thread.
class RatRecon {
public:
    explicit RatRecon(const BigInt& P);
    const BigInt& modulus() const { return P_; }
    // ratrecon_vec of the values.
    std::optional<std::pair<std::vector<BigInt>, BigInt>> vec(std::span<const BigInt> x);
    // ratrecon_vec of the single value x, into n / d; false when it fails.
    bool one(const BigInt& x, BigInt& n, BigInt& d);

private:
    // Widens the common denominator d so that x d is small modulo P; false when it cannot.
    // x d is then congruent to r1_, the remainder where the Euclidean steps stopped.
    bool widen(const BigInt& x, BigInt& d);
    // The Euclidean steps of widen on stack limbs, for P of at most SMALL_LIMBS limbs.
    static constexpr std::size_t SMALL_LIMBS = 16;
    void euclid_small();
    // The numerator of x over d, false when it exceeds the bound.
    bool numerator(const BigInt& x, const BigInt& d, BigInt& n);

    BigInt P_, H_, S_;   // the modulus, floor(P / 2) and the bound floor(sqrt(P / 2))
    BigInt y_, tmp_, r0_, r1_, t0_, t1_, q_, t_, D_;
};

// RatRecon::one for a modulus below 2^127, on words: the same fraction (the Euclidean steps
// meet the same remainders and cofactors as on integers), with no integer built. Holds only
// constants, so one context serves every thread.
class RatReconWord {
public:
    // Unwinds with "modulus must be at least 1" for P < 1 and "modulus too large for words" for
    // P >= 2^127.
    explicit RatReconWord(const BigInt& P);
    // ratrecon_vec of the single value x, into n / d; false when it fails.
    bool one(__int128 x, __int128& n, unsigned __int128& d) const;

private:
    unsigned __int128 P_ = 0, H_ = 0, S_ = 0;   // the modulus, floor(P / 2), floor(sqrt(P / 2))
};

// The reduced row echelon form over the rationals: num / den with only the rank's non-zero
// rows, den the least common denominator, and the pivot columns.
struct Rref {
    ZMat num;
    BigInt den;
    std::vector<std::size_t> pivots;
};
Rref rref(const ZMat& a);
std::size_t rank(const ZMat& a);
// A basis of the right kernel: one row per free column, in increasing order of that column.
ZMat kernel(const ZMat& a);
// The inverse as num / den with A num = den I; absent when A is singular. Unwinds with
// "inverse of a non-square matrix".
std::optional<Fraction> inverse(const ZMat& a);

// Position-wise Chinese remaindering of one residue vector per prime, lifted to the
// symmetric range.
std::vector<BigInt> crt_all(std::span<const std::uint64_t> primes,
                            std::span<const std::vector<std::uint64_t>> residues);
// The sum of the r largest finite values of `row_log2`, each counted as at least 0.
double minor_bound_log2(std::span<const double> row_log2, std::size_t r);

// det(x I - A), constant term first. Unwinds with "charpoly of a non-square matrix".
std::vector<BigInt> charpoly(const ZMat& a);

}  // namespace zmat
