#pragma once
// Montgomery arithmetic modulo an odd integer of at most 1024 bits, on fixed arrays of sixteen
// 64-bit limbs, and the elliptic-curve method (Lenstra; Montgomery's curves
// B y^2 = x^3 + A x^2 + x in projective XZ coordinates, Suyama's parametrisation, stage 1 by
// the Montgomery ladder and a stage 2 on a wheel of 2310 with pairing of c +- delta).
//
// Residues are held by value and never allocate; every product has its own body for each limb
// count, chosen once per modulus. The factoriser (bigint/factor.hpp) chooses the curves and
// bounds; the pieces are public so that they can be checked one by one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bigint/bigint.hpp"

namespace ecm {

// Sixteen limbs: moduli of up to 1024 bits.
inline constexpr std::size_t MAX_LIMBS = 16;
inline constexpr std::uint64_t MAX_MODULUS_BITS = 64 * MAX_LIMBS;

// Little-endian limbs; for a modulus of k limbs only the low k are used, the rest stay zero.
using Limbs = std::array<std::uint64_t, MAX_LIMBS>;

// The low k limbs of x (x < 2^(64k), k <= 16), the rest zero.
Limbs to_limbs(const BigUint& x, std::size_t k);
// The integer of the low k limbs.
BigUint from_limbs(const Limbs& a, std::size_t k);

// Montgomery arithmetic modulo one odd n, R = 2^(64k) with k the limb count of n.
class Mont {
public:
    // Nothing when n is even or has more than 1024 bits; n = 0 is a violated invariant.
    static std::optional<Mont> make(const BigUint& n);

    // The Montgomery form x R mod n of x mod n.
    Limbs to_mont(const BigUint& x) const;
    // a b / R mod n for residues a, b < n (the Montgomery form of the product).
    Limbs mul(const Limbs& a, const Limbs& b) const;
    // a + b and a - b mod n for residues a, b < n.
    Limbs add(const Limbs& a, const Limbs& b) const;
    Limbs sub(const Limbs& a, const Limbs& b) const;

    std::size_t len() const { return len_; }
    const Limbs& n_limbs() const { return n_; }
    const Limbs& one() const { return one_; }
    const Limbs& r_squared() const { return r2_; }
    // -n^-1 mod 2^64.
    std::uint64_t n_inv() const { return n_inv_; }
    const BigUint& modulus() const { return modulus_; }

private:
    Mont() = default;
    Limbs n_{}, r2_{}, one_{};
    std::size_t len_ = 0;
    std::uint64_t n_inv_ = 0;
    BigUint modulus_;
};

// A point (X : Z) of a Montgomery curve, both in Montgomery form; y is never needed.
struct Point {
    Limbs x{}, z{};
};

// P + Q from D = P - Q (differential addition).
Point add(const Mont& ctx, const Point& p, const Point& q, const Point& d);
// [m] P for m >= 1 by the Montgomery ladder; a24 = (A + 2) / 4 in Montgomery form.
Point ladder(const Mont& ctx, const Point& p, const BigUint& m, const Limbs& a24);

// The odd i < 1155 prime to 2310 (240 values, ascending): the baby steps of stage 2.
std::span<const std::uint32_t> stage2_steps();

// One curve of the elliptic-curve method on n with Suyama's parameter sigma: a divisor d with
// 1 < d < n found in the set-up, after stage 1 (every prime power up to b1) or after stage 2
// (every prime in (b1, b2]), or nothing. `primes` is ascending and holds every prime up to b2.
// Polls the interrupt flag before every prime of stage 1 and every window of stage 2.
std::optional<BigUint> ecm_curve(const BigUint& n, std::uint64_t sigma, std::uint64_t b1, std::uint64_t b2,
                                 std::span<const std::uint32_t> primes);

}  // namespace ecm
