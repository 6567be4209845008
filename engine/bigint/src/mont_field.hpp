#pragma once
// The Montgomery arithmetic of ecm::Mont with the limb count k as a template argument, so
// that every loop over limbs has a fixed length and unrolls; `with_field` picks the body for
// a context's k once, and a whole curve or rho walk then runs in it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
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

// Moduli of two to four limbs below R / 16 may run in a redundant range: residues below 2n
// out of a product, sums and differences below 4n (a - b taken as a - b + 2n), never reduced.
// A product of two values below 4n is below 16 n^2 < n R, so its Montgomery reduction is
// below 2n again. Every value is congruent to the reduced one, so gcds with n are the same.
inline constexpr std::size_t REDUNDANT_MAX_LIMBS = 4;
// Whether a modulus of k limbs and b bits takes the redundant range.
inline bool redundant_fits(std::size_t k, std::uint64_t bits) {
    return k >= 2 && k <= REDUNDANT_MAX_LIMBS && bits <= 64 * k - 4;
}

// Two-limb moduli below 2^124 (the redundant range) with R = 2^128, each product reduced in one
// step by the two-word inverse n^-1 mod 2^128: for t = a b < n 2^128 and m = (t mod 2^128)
// n^-1 mod 2^128, t - m n is a multiple of 2^128, and (t - m n) / 2^128 + n, which is
// floor(t / 2^128) - floor(m n / 2^128) + n, lies in (0, 2n). The low half of t - m n is
// known to vanish and is never formed, and the chain from an operand to the result holds
// three multiplications in a row (the product, m, m n) where the word-by-word reduction has
// five: rho's walk waits on that chain at every step. Operands may be anything with a b below
// n 2^128 (below 4n each, say): results are representatives in (0, 2n), congruent to the
// reduced ones, so their gcds with n are the same.
struct Redc2 {
    u128 n = 0;
    u64 n0 = 0, n1 = 0;   // the words of n
    u64 i0 = 0, i1 = 0;   // the words of n^-1 mod 2^128

    // From n and -n^-1 mod 2^64: one Newton step doubles the 64 correct bits.
    Redc2(u128 modulus, u64 neg_inv) : n(modulus), n0(lo(modulus)), n1(hi(modulus)) {
        const u128 x = static_cast<u128>(-neg_inv);
        const u128 inv = x * (2 - n * x);
        i0 = lo(inv);
        i1 = hi(inv);
    }

    QN_INLINE static u64 lo(u128 x) { return static_cast<u64>(x); }
    QN_INLINE static u64 hi(u128 x) { return static_cast<u64>(x >> 64); }
    QN_INLINE static u128 join(u64 l, u64 h) { return (static_cast<u128>(h) << 64) | l; }

#if defined(__x86_64__)
    // The reduction of t = (t3 : t2 : t1 : t0), in registers, written out for x86-64: the
    // compilers keep the 128-bit intermediate sums of the portable form in memory, which
    // doubles the instructions of a product. m = (t1 : t0) n^-1 mod 2^128 goes to (a1 : a0);
    // the middle column of m n, hi(m0 n0) + lo(m0 n1) + lo(m1 n0), only gives its carries,
    // which go with hi(m0 n1) and hi(m1 n0) into (h : t1); (t3 : t2) becomes t_hi - H, with
    // H = m1 n1 + (h : t1), in (-n, n) and taken mod 2^128, to which the caller adds plus.
#define QN_REDC2_REDUCE                                                                  \
    "movq %[t0], %%rax\n\t"                                                              \
    "mulq %[i0]\n\t"                                                                     \
    "movq %%rax, %[a0]\n\t"                                                              \
    "movq %%rdx, %[a1]\n\t"                                                              \
    "movq %[t0], %%rax\n\t"                                                              \
    "imulq %[i1], %%rax\n\t"                                                             \
    "addq %%rax, %[a1]\n\t"                                                              \
    "movq %[t1], %%rax\n\t"                                                              \
    "imulq %[i0], %%rax\n\t"                                                             \
    "addq %%rax, %[a1]\n\t"                                                              \
    "xorl %k[h], %k[h]\n\t"                                                              \
    "movq %[a0], %%rax\n\t"                                                              \
    "mulq %[n0]\n\t"                                                                     \
    "movq %%rdx, %[t0]\n\t"                                                              \
    "movq %[a0], %%rax\n\t"                                                              \
    "mulq %[n1]\n\t"                                                                     \
    "addq %%rax, %[t0]\n\t"                                                              \
    "adcq $0, %%rdx\n\t"                                                                 \
    "movq %%rdx, %[t1]\n\t"                                                              \
    "movq %[a1], %%rax\n\t"                                                              \
    "mulq %[n0]\n\t"                                                                     \
    "addq %%rax, %[t0]\n\t"                                                              \
    "adcq %%rdx, %[t1]\n\t"                                                              \
    "adcq $0, %[h]\n\t"                                                                  \
    "movq %[a1], %%rax\n\t"                                                              \
    "mulq %[n1]\n\t"                                                                     \
    "addq %[t1], %%rax\n\t"                                                              \
    "adcq %[h], %%rdx\n\t"                                                               \
    "subq %%rax, %[t2]\n\t"                                                              \
    "sbbq %%rdx, %[t3]\n\t"
#endif

    // a b R^-1 + (plus - n) for a b < n 2^128 and plus < 2^127: in (plus - n, plus + n).
    QN_INLINE u128 mul_plus(u128 a, u128 b, u128 plus) const {
#if defined(__x86_64__)
        // b0 is free for h once the product is formed
        u64 a0 = lo(a), a1 = hi(a), b0 = lo(b), b1 = hi(b), t0, t1, t2, t3, rax, rdx;
        asm("movq %[a0], %%rax\n\t"
            "mulq %[h]\n\t"
            "movq %%rax, %[t0]\n\t"
            "movq %%rdx, %[t1]\n\t"
            "movq %[a1], %%rax\n\t"
            "mulq %[b1]\n\t"
            "movq %%rax, %[t2]\n\t"
            "movq %%rdx, %[t3]\n\t"
            "movq %[a0], %%rax\n\t"
            "mulq %[b1]\n\t"
            "addq %%rax, %[t1]\n\t"
            "adcq %%rdx, %[t2]\n\t"
            "adcq $0, %[t3]\n\t"
            "movq %[a1], %%rax\n\t"
            "mulq %[h]\n\t"
            "addq %%rax, %[t1]\n\t"
            "adcq %%rdx, %[t2]\n\t"
            "adcq $0, %[t3]\n\t" QN_REDC2_REDUCE
            : [a0] "+&r"(a0), [a1] "+&r"(a1), [h] "+&r"(b0), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2),
              [t3] "=&r"(t3), "=&a"(rax), "=&d"(rdx)
            : [b1] "r"(b1), [i0] "m"(i0), [i1] "m"(i1), [n0] "m"(n0), [n1] "m"(n1)
            : "cc");
        return join(t2, t3) + plus;
#else
        const u128 p00 = static_cast<u128>(lo(a)) * lo(b), p01 = static_cast<u128>(lo(a)) * hi(b);
        const u128 p10 = static_cast<u128>(hi(a)) * lo(b), p11 = static_cast<u128>(hi(a)) * hi(b);
        const u128 mid = (p00 >> 64) + lo(p01) + lo(p10);
        return reduce(join(lo(p00), lo(mid)), p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), plus);
#endif
    }

    // a^2 R^-1 + (plus - n) for a < 2^126 (a^2 < n 2^128: a below 4n, say): three word
    // products instead of four.
    QN_INLINE u128 sqr_plus(u128 a, u128 plus) const {
#if defined(__x86_64__)
        u64 a0 = lo(a), a1 = hi(a), t0, t1, t2, t3, h, rax, rdx;
        asm("movq %[a0], %%rax\n\t"
            "mulq %%rax\n\t"
            "movq %%rax, %[t0]\n\t"
            "movq %%rdx, %[t1]\n\t"
            "movq %[a1], %%rax\n\t"
            "mulq %%rax\n\t"
            "movq %%rax, %[t2]\n\t"
            "movq %%rdx, %[t3]\n\t"
            "movq %[a0], %%rax\n\t"
            "mulq %[a1]\n\t"
            "addq %%rax, %%rax\n\t"
            "adcq %%rdx, %%rdx\n\t"   // 2 a0 a1 < 2^127: no carry out
            "addq %%rax, %[t1]\n\t"
            "adcq %%rdx, %[t2]\n\t"
            "adcq $0, %[t3]\n\t" QN_REDC2_REDUCE
            : [a0] "+&r"(a0), [a1] "+&r"(a1), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3),
              [h] "=&r"(h), "=&a"(rax), "=&d"(rdx)
            : [i0] "m"(i0), [i1] "m"(i1), [n0] "m"(n0), [n1] "m"(n1)
            : "cc");
        return join(t2, t3) + plus;
#else
        const u128 p00 = static_cast<u128>(lo(a)) * lo(a), p01 = static_cast<u128>(lo(a)) * hi(a);
        const u128 p11 = static_cast<u128>(hi(a)) * hi(a);
        const u128 twice = p01 << 1;   // below 2^127: hi(a) < 2^62
        const u128 mid = (p00 >> 64) + lo(twice);
        return reduce(join(lo(p00), lo(mid)), p11 + (twice >> 64) + (mid >> 64), plus);
#endif
    }
#undef QN_REDC2_REDUCE

    QN_INLINE u128 mul(u128 a, u128 b) const { return mul_plus(a, b, n); }
    QN_INLINE u128 sqr(u128 a) const { return sqr_plus(a, n); }

    // floor(a b / 2^128).
    QN_INLINE static u128 mul_high(u128 a, u128 b) {
        const u128 p00 = static_cast<u128>(lo(a)) * lo(b), p01 = static_cast<u128>(lo(a)) * hi(b);
        const u128 p10 = static_cast<u128>(hi(a)) * lo(b), p11 = static_cast<u128>(hi(a)) * hi(b);
        const u128 mid = (p00 >> 64) + lo(p01) + lo(p10);
        return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    }
    // t / 2^128 - m n / 2^128 + plus for t = (t_hi : t_lo), t_hi < n, m = t_lo n^-1 mod 2^128.
    QN_INLINE u128 reduce(u128 t_lo, u128 t_hi, u128 plus) const {
        return t_hi + plus - mul_high(t_lo * join(i0, i1), n);
    }
};

template <std::size_t K, bool Redundant = false>
struct Field {
    static_assert(!Redundant || (K >= 2 && K <= REDUNDANT_MAX_LIMBS), "the redundant range is for two to four limbs");
    static constexpr std::size_t LIMBS = K;
    using E = std::array<u64, K>;
    E n{}, one{}, two_n{};
    u64 n_inv = 0;
    // The one-step reduction of the two-limb redundant range.
    static constexpr bool REDC2 = Redundant && K == 2;
    struct NoRedc {};
    [[no_unique_address]] std::conditional_t<REDC2, Redc2, NoRedc> redc;

    static auto make_redc(const Mont& m) {
        if constexpr (REDC2)
            return Redc2(Redc2::join(m.n_limbs()[0], m.n_limbs()[1]), m.n_inv());
        else
            return NoRedc{};
    }

    explicit Field(const Mont& m) : n_inv(m.n_inv()), redc(make_redc(m)) {
        for (std::size_t i = 0; i < K; ++i) {
            n[i] = m.n_limbs()[i];
            one[i] = m.one()[i];
            two_n[i] = (n[i] << 1) | (i > 0 ? n[i - 1] >> 63 : 0);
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
        if constexpr (REDC2) return split(redc.mul(join(a), join(b)));
        else if constexpr (Redundant) return mul_fips<true>(a, b);
        else if constexpr (K == 2) return mul2(a, b);
        else if constexpr (K == 1) return mul_cios(a, b);
        else if constexpr (K <= INLINE_MUL_LIMBS) return mul_fips(a, b);
        else return mul_outlined(a, b);
    }
    [[gnu::noinline]] E mul_outlined(const E& a, const E& b) const { return mul_fips(a, b); }
    // a^2: three word products instead of four in the two-limb redundant range.
    QN_INLINE E sqr(const E& a) const {
        if constexpr (REDC2) return split(redc.sqr(join(a)));
        else return mul(a, a);
    }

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
    // Lazy: no final subtraction (the redundant range, a result below 2n).
    template <bool Lazy = false>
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
        if constexpr (!Lazy)
            if (static_cast<u64>(acc) != 0 || not_below_n(r)) sub_n(r);
        return r;
    }

    QN_INLINE static u128 join(const E& a) { return (static_cast<u128>(a[1]) << 64) | a[0]; }
    QN_INLINE static E split(u128 a) { return E{static_cast<u64>(a), static_cast<u64>(a >> 64)}; }

    QN_INLINE E add(const E& a, const E& b) const {
        if constexpr (REDC2) return split(join(a) + join(b));
        else if constexpr (K == 2 && !Redundant) {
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
        if constexpr (!Redundant)
            if (carry != 0 || not_below_n(s)) sub_n(s);
        return s;
    }

    QN_INLINE E sub(const E& a, const E& b) const {
        if constexpr (REDC2) return split(join(a) - join(b) + (join(n) << 1));
        else if constexpr (Redundant) {
            // a + 2n - b, for a, b < 2n
            E s;
            u64 carry = 0, borrow = 0;
            QN_UNROLL
            for (std::size_t i = 0; i < K; ++i) {
                const u128 t = static_cast<u128>(a[i]) + two_n[i] + carry;
                carry = static_cast<u64>(t >> 64);
                const u128 d = static_cast<u128>(static_cast<u64>(t)) - b[i] - borrow;
                s[i] = static_cast<u64>(d);
                borrow = static_cast<u64>(d >> 64) & 1;
            }
            return s;
        }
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

    // P + Q from D = P - Q, and 2P on the curve with a24 = (A + 2) / 4. They are inlined into
    // the loops of the two-limb redundant range, where all their values fit in registers;
    // wider moduli call one body (the unrolled products inlined there make the loops slower).
    QN_INLINE Pt padd(const Pt& p, const Pt& q, const Pt& d) const {
        if constexpr (REDC2) return padd_body(p, q, d);
        else return padd_call(p, q, d);
    }
    QN_INLINE Pt pdbl(const Pt& p, const E& a24) const {
        if constexpr (REDC2) return pdbl_body(p, a24);
        else return pdbl_call(p, a24);
    }
    Pt padd_call(const Pt& p, const Pt& q, const Pt& d) const { return padd_body(p, q, d); }
    Pt pdbl_call(const Pt& p, const E& a24) const { return pdbl_body(p, a24); }

    QN_INLINE Pt padd_body(const Pt& p, const Pt& q, const Pt& d) const {
        const E u = mul(sub(p.x, p.z), add(q.x, q.z));
        const E v = mul(add(p.x, p.z), sub(q.x, q.z));
        const E s = add(u, v), t = sub(u, v);
        return {mul(d.z, sqr(s)), mul(d.x, sqr(t))};
    }

    QN_INLINE Pt pdbl_body(const Pt& p, const E& a24) const {
        const E a = add(p.x, p.z), b = sub(p.x, p.z);
        const E s = sqr(a), d = sqr(b);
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
