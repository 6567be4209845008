#pragma once
// Dense univariate polynomials modulo a word modulus n (2 <= n < 2^64): residues in [0, n),
// constant term first, the zero polynomial the empty vector. Products of residues are reduced
// through the modulus' precomputed reciprocal or Shoup's per-multiplier quotient, and long
// products go to the transform product `ntt::mul_mod`. Also the monic gcd modulo a prime,
// by Euclid for short inputs and by the half-gcd recursion for long ones; arithmetic modulo
// a fixed polynomial (remainders through a precomputed inverse, powers); and the Frobenius
// map h -> h^p modulo a polynomial over GF(p) as a matrix. This is the one GF(p)[x] of the
// engine: the factoriser and the modular-symbol code work on it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bigint/nmod.hpp"

namespace nmod_poly {

using Poly = std::vector<std::uint64_t>;
using Slice = std::span<const std::uint64_t>;

// Removes trailing zero entries.
void trim(Poly& a);

Poly mul(Slice a, Slice b, const nmod::Modulus& m);
Poly add(Slice a, Slice b, const nmod::Modulus& m);
Poly sub(Slice a, Slice b, std::uint64_t n);
Poly scale(Slice a, std::uint64_t c, const nmod::Modulus& m);
// a trimmed and divided by its leading coefficient (empty for zero); unwinds with "leading
// coefficient not a unit" when that coefficient has no inverse.
Poly monic(Poly a, const nmod::Modulus& m);
Poly derivative(Slice a, const nmod::Modulus& m);
// a(x) mod n by Horner's rule, for any word x.
std::uint64_t evaluate(Slice a, std::uint64_t x, const nmod::Modulus& m);
// A fixed evaluation point x < n: many polynomials evaluated at x, by Horner's rule with
// Shoup's precomputed quotient of x when n < 2^63 (one high product and one low product per
// step instead of a two-word reduction), through the modulus otherwise.
class Point {
public:
    Point(std::uint64_t x, const nmod::Modulus& m);
    std::uint64_t x() const { return x_; }
    std::uint64_t operator()(Slice a) const;

private:
    const nmod::Modulus& m_;
    std::uint64_t x_, pre_;
    bool shoup_;
};
// a reversed, then padded with zeros up to k entries (never shortened, never trimmed).
Poly rev(Slice a, std::size_t k);
// g with f g = 1 mod x^k; unwinds with "constant term not a unit".
Poly inv_series(Slice f, std::size_t k, const nmod::Modulus& m);
// (q, r) with a = q b + r, deg r < deg b; unwinds with "division by zero polynomial" or
// "leading coefficient not a unit".
std::pair<Poly, Poly> divrem(Slice a, Slice b, const nmod::Modulus& m);
// Classical division in place: r becomes the remainder of r by b (inv the inverse of b's
// leading coefficient), q (when not null) the quotient.
void rem_in_place(Poly& r, Slice b, std::uint64_t inv, const nmod::Modulus& m, Poly* q = nullptr);

// The resultant Res(a, b) = lc(a)^deg b prod b(alpha) over the roots alpha of a, modulo a
// prime, by Euclid's remainders (0 when either is zero; 1 for two non-zero constants).
// Unwinds with "modulus not prime" when a leading coefficient has no inverse.
std::uint64_t resultant(Slice a, Slice b, const nmod::Modulus& m);

// A 2x2 polynomial matrix (m00, m01, m10, m11) acting on column pairs.
struct Mat2 {
    Poly m00{1}, m01{}, m10{}, m11{1};

    std::pair<Poly, Poly> apply(Slice a, Slice b, const nmod::Modulus& m) const;
    // [[0, 1], [1, -q]] times this matrix.
    Mat2 step(Slice q, const nmod::Modulus& m) const;
    // t s.
    static Mat2 mul(const Mat2& t, const Mat2& s, const nmod::Modulus& m);
};

// The monic gcd modulo a prime; empty when both are zero.
Poly gcd(Slice a, Slice b, const nmod::Modulus& m);
// The extended gcd modulo a prime: s a + t b = g with g the monic gcd, deg s < deg b - deg g
// and deg t < deg a - deg g (so s and t are unique) unless a and b are constant multiples of
// each other; s = 1 / lc(a) when b = 0, t = 1 / lc(b) when a = 0 or when the two are multiples
// of each other, and all three empty when both are zero. By Euclid's algorithm carrying s only;
// t = (g - s a) / b at the end. Unwinds with "modulus not prime" when a leading coefficient
// has no inverse.
struct Xgcd {
    Poly g, s, t;
};
Xgcd xgcd(Slice a, Slice b, const nmod::Modulus& m);
// The inverse of a modulo f (deg f >= 1) over a prime field, of degree below deg f; absent when
// gcd(a, f) is not 1. The same Euclid without the cofactor of f.
std::optional<Poly> invmod(Slice a, Slice f, const nmod::Modulus& m);
// The half-gcd matrix of (a, b), len a >= len b, a non-zero.
Mat2 hgcd(Slice a, Slice b, const nmod::Modulus& m);

// Arithmetic modulo a fixed polynomial f (non-empty, its leading coefficient a unit modulo n):
// the inverse of f's reversal is computed once, so that a remainder of a product costs two
// more products when f is long; short moduli divide classically. Results are trimmed and of
// degree below deg f (empty for a constant f).
class Reducer {
public:
    Reducer(Slice f, const nmod::Modulus& m);

    const Poly& modulus() const { return f_; }
    const nmod::Modulus& ring() const { return m_; }
    std::size_t degree() const { return f_.size() - 1; }
    // The number of non-zero terms of f below its leading one when remainders fold them
    // (f has few terms), else 0.
    std::size_t fold_terms() const { return sparse_.size(); }

    // a mod f, for any a.
    Poly rem(Slice a) const;
    // a b mod f, for a and b reduced modulo f (the same slice twice squares).
    Poly mulmod(Slice a, Slice b) const;
    // a^e mod f for a reduced modulo f; a^0 = 1 mod f.
    Poly powmod(Slice a, std::uint64_t e) const;
    // a^e mod f for the exponent of `nbits` bits whose i-th bit is bit(i).
    template <class Bit>
    Poly powmod_bits(Slice a, std::uint64_t nbits, Bit bit) const {
        Poly result = rem(Poly{1});
        if (nbits == 0) return result;
        Poly base(a.begin(), a.end());
        for (std::uint64_t i = nbits; i-- > 0;) {
            result = mulmod(result, result);
            if (bit(i)) result = mulmod(result, base);
            if ((i & 7) == 0) poll();
        }
        return result;
    }

private:
    static void poll();
    Poly f_, finv_;          // finv_: 1 / rev(f) mod x^(deg f), for long f only
    nmod::Modulus m_;
    std::uint64_t lead_inv_;
    bool newton_;
    // For an f with few terms below the leading one: (i, -f_i / lc(f)) for each non-zero f_i,
    // i < deg f, so that a remainder folds each coefficient above the degree into a few
    // places instead of dividing; empty when f has more terms.
    std::vector<std::pair<std::size_t, std::uint64_t>> sparse_;
};

// The Frobenius map h -> h^p modulo f over GF(p) (the ring's modulus prime): the matrix of the
// residues x^(i p) mod f, 0 <= i < deg f, built once with deg f products modulo f, so that
// each application costs one vector-matrix product. Below 2^31 the rows are 32-bit words
// combined by the lazy kernels of nmod_mat (AVX2 when available).
class Frobenius {
public:
    explicit Frobenius(const Reducer& r);
    // h^p mod f for h reduced modulo f.
    Poly apply(Slice h) const;
    // x^p mod f.
    const Poly& x_to_p() const { return xp_; }

private:
    const Reducer& r_;      // must outlive the map
    std::size_t n_;
    Poly xp_;
    std::vector<std::uint64_t> rows64_;   // n x n, row i = x^(i p) mod f (large moduli)
    std::vector<std::uint32_t> rows32_;   // the same below 2^31
    // For small p, rows 2k and 2k + 1 interleaved as pairs of 16-bit residues, so that their
    // 32-bit sums never overflow (ceil(n / 2) blocks of n words)
    std::vector<std::uint32_t> pairs16_;
    // For p below the degree and an f of few terms: h^p = h(x^p) over GF(p), so an
    // application spreads h out and folds the (p - 1) deg f coefficients above the degree,
    // with no matrix at all.
    bool spread_ = false;
};

}  // namespace nmod_poly
