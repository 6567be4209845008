#pragma once
// Elliptic curves over Q in long Weierstrass form
//   y^2 + a1 xy + a3 y = x^3 + a2 x^2 + a4 x + a6,
// with c4, c6 and the discriminant of the given model, and the trace of Frobenius a_p.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace ap {

using i128 = __int128;

// Below this prime a_p is counted directly on the long model; from it on, by baby-step
// giant-step on the short model, where the setup pays for itself.
inline constexpr std::uint64_t NAIVE_BELOW = 1000;

// a_p is defined for primes below this bound: the field arithmetic needs 4p < 2^64.
inline constexpr std::uint64_t P_LIMIT = std::uint64_t{1} << 62;

class EllipticCurve {
public:
    // The curve [a1, a2, a3, a4, a6] with its invariants, or "coefficients of [...] are
    // too large" when an intermediate value leaves signed 128 bits, or "[...] is singular".
    static qn::Result<EllipticCurve> create(const std::array<std::int64_t, 5>& a);

    const std::array<std::int64_t, 5>& a() const { return a_; }
    i128 c4() const { return c4_; }
    i128 c6() const { return c6_; }
    i128 disc() const { return disc_; }

    // a_p = p + 1 - #E(F_p) for a prime p < 2^62, or nothing when p divides the
    // discriminant of this model. Safe to call from many threads at once.
    std::optional<std::int64_t> ap(std::uint64_t p) const;

    // a_p by counting points on the long model (p prime of good reduction): O(p).
    std::int64_t ap_naive(std::uint64_t p) const;

    // The coefficient list as written in messages, e.g. "[0, 0, 1, -1, 0]".
    std::string to_string() const;

private:
    EllipticCurve() = default;
    std::array<std::int64_t, 5> a_{};
    i128 c4_ = 0, c6_ = 0, disc_ = 0;
};

}  // namespace ap
