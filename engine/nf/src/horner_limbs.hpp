#pragma once

// Signed fixed-point Horner steps on limb arrays on the stack: the products, sums and floors
// of complex evaluations at small precision, with no allocation per step. Private to nf.

#include <gmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace nf::limbs {

// Horner steps in limb arrays on the stack while every value fits in this many limbs.
inline constexpr std::size_t HORNER_LIMBS = 48;

// A signed integer as a magnitude of n limbs (top limb non-zero, n = 0 for zero) and a sign.
struct HornerInt {
    mp_limb_t d[HORNER_LIMBS];
    std::size_t n;
    bool neg;
};

inline void horner_load(HornerInt& r, mpz_srcptr x) {
    r.n = mpz_size(x);
    r.neg = mpz_sgn(x) < 0;
    std::copy_n(mpz_limbs_read(x), r.n, r.d);
}

inline void horner_store(mpz_ptr x, const HornerInt& a) {
    if (a.n == 0) {
        mpz_set_ui(x, 0);
        return;
    }
    mp_limb_t* out = mpz_limbs_write(x, static_cast<mp_size_t>(a.n));
    std::copy_n(a.d, a.n, out);
    const auto n = static_cast<mp_size_t>(a.n);
    mpz_limbs_finish(x, a.neg ? -n : n);
}

// r = a b; a.n + b.n <= HORNER_LIMBS, r distinct from a and b.
inline void horner_mul(HornerInt& r, const HornerInt& a, const HornerInt& b) {
    if (a.n == 0 || b.n == 0) {
        r.n = 0;
        r.neg = false;
        return;
    }
    if (a.n >= b.n)
        mpn_mul(r.d, a.d, static_cast<mp_size_t>(a.n), b.d, static_cast<mp_size_t>(b.n));
    else
        mpn_mul(r.d, b.d, static_cast<mp_size_t>(b.n), a.d, static_cast<mp_size_t>(a.n));
    r.n = a.n + b.n;
    if (r.d[r.n - 1] == 0) --r.n;
    r.neg = a.neg != b.neg;
}

// r += b, or r -= b with `minus`; max(r.n, b.n) < HORNER_LIMBS, r distinct from b.
inline void horner_add(HornerInt& r, const HornerInt& b, bool minus) {
    if (b.n == 0) return;
    const bool bneg = b.neg != minus;
    if (r.n == 0) {
        std::copy_n(b.d, b.n, r.d);
        r.n = b.n;
        r.neg = bneg;
        return;
    }
    if (r.neg == bneg) {
        mp_limb_t carry;
        if (r.n >= b.n) {
            carry = mpn_add(r.d, r.d, static_cast<mp_size_t>(r.n), b.d, static_cast<mp_size_t>(b.n));
        } else {
            carry = mpn_add(r.d, b.d, static_cast<mp_size_t>(b.n), r.d, static_cast<mp_size_t>(r.n));
            r.n = b.n;
        }
        if (carry != 0) r.d[r.n++] = carry;
        return;
    }
    const int c = r.n != b.n ? (r.n > b.n ? 1 : -1) : mpn_cmp(r.d, b.d, static_cast<mp_size_t>(r.n));
    if (c == 0) {
        r.n = 0;
        r.neg = false;
        return;
    }
    if (c > 0) {
        mpn_sub(r.d, r.d, static_cast<mp_size_t>(r.n), b.d, static_cast<mp_size_t>(b.n));
    } else {
        mpn_sub(r.d, b.d, static_cast<mp_size_t>(b.n), r.d, static_cast<mp_size_t>(r.n));
        r.n = b.n;
        r.neg = bneg;
    }
    while (r.n > 0 && r.d[r.n - 1] == 0) --r.n;
}

// r = floor(a / 2^p), rounding toward minus infinity like mpz_fdiv_q_2exp; r distinct from a.
inline void horner_floor(HornerInt& r, const HornerInt& a, std::uint64_t p) {
    const std::uint64_t w = p / 64;
    const unsigned s = static_cast<unsigned>(p % 64);
    r.neg = a.neg;
    // A negative a with non-zero bits below 2^p moves one further down in magnitude.
    bool lost = false;
    if (a.neg) {
        for (std::uint64_t i = 0; i < w && i < a.n && !lost; ++i) lost = a.d[i] != 0;
        if (!lost && s != 0 && w < a.n) lost = (a.d[w] << (64 - s)) != 0;
    }
    if (a.n <= w) {
        r.n = 0;
    } else {
        r.n = a.n - static_cast<std::size_t>(w);
        if (s != 0)
            mpn_rshift(r.d, a.d + w, static_cast<mp_size_t>(r.n), s);
        else
            std::copy_n(a.d + w, r.n, r.d);
        if (r.d[r.n - 1] == 0) --r.n;
    }
    if (lost) {
        if (r.n == 0) {
            r.d[0] = 1;
            r.n = 1;
        } else if (mpn_add_1(r.d, r.d, static_cast<mp_size_t>(r.n), 1) != 0) {
            r.d[r.n++] = 1;
        }
    }
    if (r.n == 0) r.neg = false;
}

// r += c 2^p in place: the limbs of r below 2^p change only when the sign flips. r.n and
// c's limbs + p / 64 + 1 stay below HORNER_LIMBS.
inline void horner_add_shifted(HornerInt& r, mpz_srcptr c, std::uint64_t p) {
    const std::size_t cn = mpz_size(c);
    if (cn == 0) return;
    const std::size_t w = static_cast<std::size_t>(p / 64);
    const unsigned s = static_cast<unsigned>(p % 64);
    const bool cneg = mpz_sgn(c) < 0;
    // h = c 2^(p mod 64); the term is h 2^(64 w).
    mp_limb_t h[HORNER_LIMBS];
    std::size_t hn = cn;
    if (s != 0) {
        const mp_limb_t top = mpn_lshift(h, mpz_limbs_read(c), static_cast<mp_size_t>(cn), s);
        if (top != 0) h[hn++] = top;
    } else {
        std::copy_n(mpz_limbs_read(c), cn, h);
    }
    const auto normalize = [&r] {
        while (r.n > 0 && r.d[r.n - 1] == 0) --r.n;
        if (r.n == 0) r.neg = false;
    };
    bool low_zero = true;
    for (std::size_t k = 0; k < w && k < r.n && low_zero; ++k) low_zero = r.d[k] == 0;
    if (r.n <= w) {
        // |r| < 2^(64 w): the term's sign wins.
        if (r.n == 0 || r.neg == cneg) {
            std::fill(r.d + r.n, r.d + w, mp_limb_t{0});
            std::copy_n(h, hn, r.d + w);
        } else {
            // h 2^(64 w) - |r| with r != 0: the low words are 2^(64 w) - r, h loses the borrow.
            std::fill(r.d + r.n, r.d + w, mp_limb_t{0});
            mpn_neg(r.d, r.d, static_cast<mp_size_t>(w));
            mpn_sub_1(r.d + w, h, static_cast<mp_size_t>(hn), 1);
        }
        r.n = w + hn;
        r.neg = cneg;
        normalize();
        return;
    }
    std::size_t un = r.n - w;
    mp_limb_t* up = r.d + w;
    if (r.neg == cneg) {
        mp_limb_t carry;
        if (un >= hn) {
            carry = mpn_add(up, up, static_cast<mp_size_t>(un), h, static_cast<mp_size_t>(hn));
        } else {
            carry = mpn_add(up, h, static_cast<mp_size_t>(hn), up, static_cast<mp_size_t>(un));
            un = hn;
        }
        r.n = w + un;
        if (carry != 0) r.d[r.n++] = carry;
        return;
    }
    int cmp = un != hn ? (un > hn ? 1 : -1) : mpn_cmp(up, h, static_cast<mp_size_t>(un));
    if (cmp == 0) {
        if (low_zero) {
            r.n = 0;
            r.neg = false;
            return;
        }
        cmp = 1;
    }
    if (cmp > 0) {
        mpn_sub(up, up, static_cast<mp_size_t>(un), h, static_cast<mp_size_t>(hn));
        normalize();
        return;
    }
    // h 2^(64 w) - |r|, the sign of the term.
    mpn_sub(up, h, static_cast<mp_size_t>(hn), up, static_cast<mp_size_t>(un));
    if (!low_zero) {
        mpn_neg(r.d, r.d, static_cast<mp_size_t>(w));
        mpn_sub_1(up, up, static_cast<mp_size_t>(hn), 1);
    }
    r.n = w + hn;
    r.neg = cneg;
    normalize();
}

// (r, i) = floor((r + i sqrt(-1)) (zr + zi sqrt(-1)) / 2^p), each part floored, on the
// scratch integers t, u and x.
inline void horner_times_z(HornerInt& r, HornerInt& i, const HornerInt& zr, const HornerInt& zi, std::uint64_t p,
                           HornerInt& t, HornerInt& u, HornerInt& x) {
    horner_mul(t, r, zr);
    horner_mul(x, i, zi);
    horner_add(t, x, true);
    horner_mul(u, r, zi);
    horner_mul(x, i, zr);
    horner_add(u, x, false);
    horner_floor(r, t, p);
    horner_floor(i, u, p);
}

}  // namespace nf::limbs
