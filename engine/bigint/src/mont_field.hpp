#pragma once
// The Montgomery arithmetic of ecm::Mont with the limb count k as a template argument, so
// that every loop over limbs has a fixed length and unrolls; `with_field` picks the body for
// a context's k once, and a whole curve or rho walk then runs in it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "bigint/ecm.hpp"

namespace ecm::detail {

// Every loop over the limbs is unrolled completely: k is a constant of each body.
#define QN_UNROLL _Pragma("GCC unroll 16")
// The residue operations are small enough to inline into every loop that uses them (but
// see INLINE_MUL_LIMBS).
#define QN_INLINE [[gnu::always_inline]] inline

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Products of up to this many limbs are inlined where they are used; wider ones are one
// out-of-line body per limb count. A call costs little beside k^2 word products, and
// sixteen unrolled copies of the wide products at every use made the code too large for
// the instruction cache (and the compilation of these units very slow).
inline constexpr std::size_t INLINE_MUL_LIMBS = 4;

// Two-limb moduli below 2^124 may run in a redundant range: residues below 2n out of a
// product, sums and differences below 4n (a - b taken as a - b + 2n), never reduced. A product
// of two values below 4n is below 16 n^2 <= n 2^128, so its Montgomery reduction is below 2n
// again. Every value is congruent to the reduced one, so gcds with n are the same.
inline constexpr std::uint64_t REDUNDANT_BITS = 124;

template <std::size_t K, bool Redundant = false>
struct Field {
    static_assert(!Redundant || K == 2, "the redundant range is for two limbs");
    static constexpr std::size_t LIMBS = K;
    using E = std::array<u64, K>;
    E n{}, one{};
    u64 n_inv = 0;

    explicit Field(const Mont& m) : n_inv(m.n_inv()) {
        for (std::size_t i = 0; i < K; ++i) {
            n[i] = m.n_limbs()[i];
            one[i] = m.one()[i];
        }
    }

    static E narrow(const Limbs& a) {
        E r;
        for (std::size_t i = 0; i < K; ++i) r[i] = a[i];
        return r;
    }
    static Limbs widen(const E& a) {
        Limbs r{};
        for (std::size_t i = 0; i < K; ++i) r[i] = a[i];
        return r;
    }

    // r >= n, from the top limb down.
    QN_INLINE bool not_below_n(const E& r) const {
        for (std::size_t i = K; i-- > 0;)
            if (r[i] != n[i]) return r[i] > n[i];
        return true;
    }
    QN_INLINE void sub_n(E& r) const {
        u64 borrow = 0;
        QN_UNROLL
        for (std::size_t i = 0; i < K; ++i) {
            const u128 d = static_cast<u128>(r[i]) - n[i] - borrow;
            r[i] = static_cast<u64>(d);
            borrow = static_cast<u64>(d >> 64) & 1;
        }
    }

    // a b / R mod n: coarsely integrated operand scanning for one and two limbs, finely
    // integrated product scanning (column by column into a three-word accumulator, whose
    // products do not wait on each other's carries) from three limbs on. Both give the one
    // residue in [0, n).
    QN_INLINE E mul(const E& a, const E& b) const {
        if constexpr (Redundant) return split(mul2_lazy(join(a), join(b), n[0], n[1], n_inv));
        else if constexpr (K == 2) return mul2(a, b);
        else if constexpr (K == 1) return mul_cios(a, b);
        else if constexpr (K <= INLINE_MUL_LIMBS) return mul_fips(a, b);
        else return mul_outlined(a, b);
    }
    [[gnu::noinline]] E mul_outlined(const E& a, const E& b) const { return mul_fips(a, b); }

    // Two limbs, the case of rho and ECM on 65- to 128-bit cofactors: CIOS written out on
    // scalars, so that nothing goes through memory, and the final subtraction chosen by a
    // mask rather than a branch (taken about half the time, a branch would mispredict often).
    QN_INLINE E mul2(const E& a, const E& b) const {
        const u64 n0 = n[0], n1 = n[1];
        // row b[0]
        u128 x = static_cast<u128>(a[0]) * b[0];
        u64 t0 = static_cast<u64>(x);
        x = static_cast<u128>(a[1]) * b[0] + static_cast<u64>(x >> 64);
        u64 t1 = static_cast<u64>(x);
        u64 t2 = static_cast<u64>(x >> 64);
        u64 m = t0 * n_inv;
        x = static_cast<u128>(m) * n0 + t0;
        x = static_cast<u128>(m) * n1 + t1 + static_cast<u64>(x >> 64);
        t0 = static_cast<u64>(x);
        x = static_cast<u128>(t2) + static_cast<u64>(x >> 64);
        t1 = static_cast<u64>(x);
        t2 = static_cast<u64>(x >> 64);
        // row b[1]
        x = static_cast<u128>(a[0]) * b[1] + t0;
        t0 = static_cast<u64>(x);
        x = static_cast<u128>(a[1]) * b[1] + t1 + static_cast<u64>(x >> 64);
        t1 = static_cast<u64>(x);
        // t is below 2n + a 2^64 < 2^193 here: a fourth word for the carry
        x = static_cast<u128>(t2) + static_cast<u64>(x >> 64);
        t2 = static_cast<u64>(x);
        const u64 t3 = static_cast<u64>(x >> 64);
        m = t0 * n_inv;
        x = static_cast<u128>(m) * n0 + t0;
        x = static_cast<u128>(m) * n1 + t1 + static_cast<u64>(x >> 64);
        const u64 r0 = static_cast<u64>(x);
        x = static_cast<u128>(t2) + static_cast<u64>(x >> 64);
        const u64 r1 = static_cast<u64>(x);
        const u64 r2 = t3 + static_cast<u64>(x >> 64);
        return reduce_once2(r0, r1, r2);
    }

    // a b / R mod n, not reduced: a representative below 2n, for a b < n R and n < 2^127
    // (no final subtraction; rho keeps its values in such a redundant range).
    QN_INLINE static u128 mul2_lazy(u128 a, u128 b, u64 n0, u64 n1, u64 n_inv) {
        const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
        const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
        u128 x = static_cast<u128>(a0) * b0;
        u64 t0 = static_cast<u64>(x);
        x = static_cast<u128>(a1) * b0 + static_cast<u64>(x >> 64);
        u64 t1 = static_cast<u64>(x);
        u64 t2 = static_cast<u64>(x >> 64);
        u64 m = t0 * n_inv;
        x = static_cast<u128>(m) * n0 + t0;
        x = static_cast<u128>(m) * n1 + t1 + static_cast<u64>(x >> 64);
        t0 = static_cast<u64>(x);
        x = static_cast<u128>(t2) + static_cast<u64>(x >> 64);
        t1 = static_cast<u64>(x);
        t2 = static_cast<u64>(x >> 64);
        x = static_cast<u128>(a0) * b1 + t0;
        t0 = static_cast<u64>(x);
        x = static_cast<u128>(a1) * b1 + t1 + static_cast<u64>(x >> 64);
        t1 = static_cast<u64>(x);
        t2 += static_cast<u64>(x >> 64);   // below 2n + n 2^64 < 2^192: three words
        m = t0 * n_inv;
        x = static_cast<u128>(m) * n0 + t0;
        x = static_cast<u128>(m) * n1 + t1 + static_cast<u64>(x >> 64);
        const u64 r0 = static_cast<u64>(x);
        const u64 r1 = t2 + static_cast<u64>(x >> 64);
        return (static_cast<u128>(r1) << 64) | r0;
    }

    // (r2 : r1 : r0) < 2n reduced to [0, n), without a branch.
    QN_INLINE E reduce_once2(u64 r0, u64 r1, u64 r2) const {
        const u128 d0 = static_cast<u128>(r0) - n[0];
        const u128 d1 = static_cast<u128>(r1) - n[1] - (static_cast<u64>(d0 >> 64) & 1);
        const u64 borrow = static_cast<u64>(d1 >> 64) & 1;
        // keep r when the subtraction borrowed out of all three words
        const u64 keep = -(borrow & static_cast<u64>(r2 == 0));
        return E{(r0 & keep) | (static_cast<u64>(d0) & ~keep), (r1 & keep) | (static_cast<u64>(d1) & ~keep)};
    }

    // One row a b[i], then one reduction step that clears the low limb, k times; the
    // accumulator stays below 2n.
    QN_INLINE E mul_cios(const E& a, const E& b) const {
        u64 t[K + 2] = {};
        QN_UNROLL
        for (std::size_t i = 0; i < K; ++i) {
            u64 c = 0;
            const u64 bi = b[i];
            QN_UNROLL
            for (std::size_t j = 0; j < K; ++j) {
                const u128 s = static_cast<u128>(a[j]) * bi + t[j] + c;
                t[j] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            u128 s = static_cast<u128>(t[K]) + c;
            t[K] = static_cast<u64>(s);
            t[K + 1] = static_cast<u64>(s >> 64);
            const u64 m = t[0] * n_inv;
            s = static_cast<u128>(m) * n[0] + t[0];
            c = static_cast<u64>(s >> 64);
            QN_UNROLL
            for (std::size_t j = 1; j < K; ++j) {
                s = static_cast<u128>(m) * n[j] + t[j] + c;
                t[j - 1] = static_cast<u64>(s);
                c = static_cast<u64>(s >> 64);
            }
            s = static_cast<u128>(t[K]) + c;
            t[K - 1] = static_cast<u64>(s);
            t[K] = t[K + 1] + static_cast<u64>(s >> 64);
        }
        E r;
        for (std::size_t i = 0; i < K; ++i) r[i] = t[i];
        if (t[K] != 0 || not_below_n(r)) sub_n(r);
        return r;
    }

    // (hi : acc) += x y.
    QN_INLINE static void mac(u128& acc, u64& hi, u64 x, u64 y) {
        const u128 p = static_cast<u128>(x) * y;
        acc += p;
        hi += acc < p;
    }

    // Column i of a b + m n, the multipliers m[i] chosen so that the low k columns vanish.
    QN_INLINE E mul_fips(const E& a, const E& b) const {
        E m, r;
        u128 acc = 0;
        u64 hi = 0;
        QN_UNROLL
        for (std::size_t i = 0; i < K; ++i) {
            QN_UNROLL
            for (std::size_t j = 0; j < i; ++j) {
                mac(acc, hi, a[j], b[i - j]);
                mac(acc, hi, m[j], n[i - j]);
            }
            mac(acc, hi, a[i], b[0]);
            m[i] = static_cast<u64>(acc) * n_inv;
            mac(acc, hi, m[i], n[0]);
            acc = (acc >> 64) | (static_cast<u128>(hi) << 64);
            hi = 0;
        }
        QN_UNROLL
        for (std::size_t i = K; i < 2 * K; ++i) {
            QN_UNROLL
            for (std::size_t j = i - K + 1; j < K; ++j) {
                mac(acc, hi, a[j], b[i - j]);
                mac(acc, hi, m[j], n[i - j]);
            }
            r[i - K] = static_cast<u64>(acc);
            acc = (acc >> 64) | (static_cast<u128>(hi) << 64);
            hi = 0;
        }
        if (static_cast<u64>(acc) != 0 || not_below_n(r)) sub_n(r);
        return r;
    }

    QN_INLINE static u128 join(const E& a) { return (static_cast<u128>(a[1]) << 64) | a[0]; }
    QN_INLINE static E split(u128 a) { return E{static_cast<u64>(a), static_cast<u64>(a >> 64)}; }

    QN_INLINE E add(const E& a, const E& b) const {
        if constexpr (Redundant) return split(join(a) + join(b));
        else if constexpr (K == 2) {
            const u128 lo = static_cast<u128>(a[0]) + b[0];
            const u128 hi = static_cast<u128>(a[1]) + b[1] + static_cast<u64>(lo >> 64);
            return reduce_once2(static_cast<u64>(lo), static_cast<u64>(hi), static_cast<u64>(hi >> 64));
        }
        E s;
        u64 carry = 0;
        QN_UNROLL
        for (std::size_t i = 0; i < K; ++i) {
            const u128 t = static_cast<u128>(a[i]) + b[i] + carry;
            s[i] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        if (carry != 0 || not_below_n(s)) sub_n(s);
        return s;
    }

    QN_INLINE E sub(const E& a, const E& b) const {
        if constexpr (Redundant) return split(join(a) - join(b) + (join(n) << 1));
        else if constexpr (K == 2) {
            const u128 lo = static_cast<u128>(a[0]) - b[0];
            const u128 hi = static_cast<u128>(a[1]) - b[1] - (static_cast<u64>(lo >> 64) & 1);
            // add n back, masked, when a < b
            const u64 mask = -(static_cast<u64>(hi >> 64) & 1);
            const u128 s0 = static_cast<u128>(static_cast<u64>(lo)) + (n[0] & mask);
            const u64 s1 = static_cast<u64>(hi) + (n[1] & mask) + static_cast<u64>(s0 >> 64);
            return E{static_cast<u64>(s0), s1};
        }
        E s;
        u64 borrow = 0;
        QN_UNROLL
        for (std::size_t i = 0; i < K; ++i) {
            const u128 t = static_cast<u128>(a[i]) - b[i] - borrow;
            s[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
        if (borrow != 0) {
            u64 carry = 0;
            QN_UNROLL
            for (std::size_t i = 0; i < K; ++i) {
                const u128 t = static_cast<u128>(s[i]) + n[i] + carry;
                s[i] = static_cast<u64>(t);
                carry = static_cast<u64>(t >> 64);
            }
        }
        return s;
    }

    struct Pt {
        E x, z;
    };

    // P + Q from D = P - Q.
    Pt padd(const Pt& p, const Pt& q, const Pt& d) const {
        const E u = mul(sub(p.x, p.z), add(q.x, q.z));
        const E v = mul(add(p.x, p.z), sub(q.x, q.z));
        const E s = add(u, v), t = sub(u, v);
        return {mul(d.z, mul(s, s)), mul(d.x, mul(t, t))};
    }

    // 2P on the curve with a24 = (A + 2) / 4.
    Pt pdbl(const Pt& p, const E& a24) const {
        const E a = add(p.x, p.z), b = sub(p.x, p.z);
        const E s = mul(a, a), d = mul(b, b);
        const E t = sub(s, d);
        return {mul(s, d), mul(t, add(d, mul(a24, t)))};
    }

    // [m] P by the Montgomery ladder, the bits of m given from the top one down by `bit`
    // over `nbits` bits; R1 - R0 = P throughout.
    template <class Bit>
    Pt ladder_bits(const Pt& p, std::uint64_t nbits, Bit&& bit, const E& a24) const {
        if (nbits < 2) return p;
        Pt r0 = p, r1 = pdbl(p, a24);
        for (std::uint64_t i = nbits - 1; i-- > 0;) {
            if (bit(i)) {
                r0 = padd(r1, r0, p);
                r1 = pdbl(r1, a24);
            } else {
                r1 = padd(r0, r1, p);
                r0 = pdbl(r0, a24);
            }
        }
        return r0;
    }
    Pt ladder(const Pt& p, u64 m, const E& a24) const {
        const std::uint64_t nbits = 64 - static_cast<std::uint64_t>(__builtin_clzll(m));
        return ladder_bits(p, nbits, [m](std::uint64_t i) { return ((m >> i) & 1) != 0; }, a24);
    }
};

// Calls f(Field<k>) for the context's limb count k.
template <class F>
decltype(auto) with_field(const Mont& m, F&& f) {
    switch (m.len()) {
#define QN_ECM_CASE(k) \
    case k: return f(Field<k>(m));
        QN_ECM_CASE(1) QN_ECM_CASE(2) QN_ECM_CASE(3) QN_ECM_CASE(4) QN_ECM_CASE(5) QN_ECM_CASE(6)
        QN_ECM_CASE(7) QN_ECM_CASE(8) QN_ECM_CASE(9) QN_ECM_CASE(10) QN_ECM_CASE(11) QN_ECM_CASE(12)
        QN_ECM_CASE(13) QN_ECM_CASE(14) QN_ECM_CASE(15)
#undef QN_ECM_CASE
        default:
            return f(Field<16>(m));
    }
}

}  // namespace ecm::detail
