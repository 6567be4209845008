#pragma once
// The prime field F_p for an odd prime p < 2^62, with Montgomery multiplication on 64-bit
// words: an element x is held as the residue of x * 2^64 modulo p. Everything is inline
// because the baby-step giant-step search spends nearly all its time in these few lines.
#include <cstdint>

#include "core/wide.hpp"

namespace fp {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

struct Fp {
    u64 p = 0;
    u64 ninv = 0;   // -p^-1 mod 2^64
    u64 r2 = 0;     // 2^128 mod p
    u64 one = 0;    // 2^64 mod p: the element 1

    Fp() = default;
    explicit Fp(u64 prime) : p(prime) {
        // Newton's iteration doubles the number of correct low bits of p^-1 mod 2^64;
        // x = 2 - p is right modulo 4 for odd p, so five steps reach 64 bits.
        u64 x = 2 - p;
        for (int i = 0; i < 5; ++i) x *= 2 - p * x;
        ninv = 0 - x;
        one = static_cast<u64>((static_cast<u128>(1) << 64) % p);
        r2 = static_cast<u64>(static_cast<u128>(one) * one % p);
    }

    u64 mul(u64 u, u64 v) const {
        const qn::Wide t = qn::mul_wide(u, v);
        const u64 m = t.lo * ninv;
        // t.lo + low(m p) is 0 mod 2^64; it carries exactly when t.lo is not 0.
        u64 r = t.hi + qn::mul_wide(m, p).hi + (t.lo != 0);
        return r >= p ? r - p : r;
    }
    u64 sqr(u64 u) const { return mul(u, u); }
    u64 add(u64 u, u64 v) const {
        const u64 s = u + v;
        return s >= p ? s - p : s;
    }
    u64 sub(u64 u, u64 v) const { return u >= v ? u - v : u + p - v; }
    u64 neg(u64 u) const { return u == 0 ? 0 : p - u; }

    // x in 0 .. p - 1 into Montgomery form, and back.
    u64 to_mont(u64 x) const { return mul(x, r2); }
    u64 from_mont(u64 u) const { return mul(u, 1); }

    // u^e by binary powering from the lowest bit of e.
    u64 pow(u64 u, u64 e) const {
        u64 r = one;
        while (e != 0) {
            if (e & 1) r = mul(r, u);
            u = sqr(u);
            e >>= 1;
        }
        return r;
    }
    // u^(p-2), the inverse of u for u != 0 by Fermat; 0 gives 0 and p = 2 gives one.
    u64 inv(u64 u) const { return p == 2 ? one : pow(u, p - 2); }
};

}  // namespace fp
