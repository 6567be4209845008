/*
 * Multiplies, evaluates and lifts roots in the integers modulo p^e extended by a root of the monic
 * polynomial g, the same g that defines the finite field. Zq does this with big integers; Small
 * and Mid compute the same product with one-word and two-word coefficients. For k above 1 each
 * forms the full product of 2k - 1 coefficients and then folds the top ones down with g. lift_root
 * starts from a field root and climbs the precisions listed by ladder, using eval, mul and sub at
 * each step.
 */
#include "galois/zq.hpp"

#include <gmp.h>

#include <algorithm>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace galois {

Zq Zq::make(const Fq& F, std::uint32_t e) {
    Zq z;
    for (auto c : F.g) z.g.emplace_back(c);
    z.modulus = BigInt(F.p).pow(e);
    z.p = F.p;
    z.e = e;
    return z;
}

ZElem Zq::scalar(const BigInt& c) const {
    ZElem r(k());
    r[0] = c.mod_floor(modulus);
    return r;
}

ZElem Zq::mul(const ZElem& a, const ZElem& b) const {
    const std::size_t kk = k();
    ZElem out(kk);
    if (kk == 1) {
        qn::check(!a.empty() && !b.empty(), "an empty p-adic element");
        bigint::mul_into(out[0].raw(), a[0].raw(), b[0].raw());
        mpz_fdiv_r(out[0].raw(), out[0].raw(), modulus.raw());
        return out;
    }
    // The scratch coefficients keep their limbs from one product to the next.
    thread_local std::vector<BigInt> prod;
    // The buffer only grows and is shared by rings of different degree on this thread, so the 2k -
    // 1 entries in use must be zeroed before the sums start.
    if (prod.size() < 2 * kk - 1) prod.resize(2 * kk - 1);
    for (std::size_t i = 0; i < 2 * kk - 1; ++i) mpz_set_ui(prod[i].raw(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) mpz_addmul(prod[i + j].raw(), a[i].raw(), b[j].raw());
    }
    // Exact reduction by the monic g from the top, then once modulo p^e.
    for (std::size_t s = 2 * kk - 2; s >= kk; --s) {
        // Since g is monic, t^s equals minus the sum of g[j] t^(s-k+j). Going down from the top
        // matters, because folding s changes lower entries that may still be at k or above.
        if (prod[s].is_zero()) continue;
        for (std::size_t j = 0; j < kk; ++j)
            if (!g[j].is_zero()) mpz_submul(prod[s - kk + j].raw(), prod[s].raw(), g[j].raw());
    }
    for (std::size_t i = 0; i < kk; ++i) mpz_fdiv_r(out[i].raw(), prod[i].raw(), modulus.raw());
    return out;
}

ZElem Zq::sub(const ZElem& a, const ZElem& b) const {
    const std::size_t m = std::min(a.size(), b.size());
    ZElem r(m);
    for (std::size_t i = 0; i < m; ++i) r[i] = (a[i] - b[i]).mod_floor(modulus);
    return r;
}

ZElem Zq::add(const ZElem& a, const ZElem& b) const {
    const std::size_t m = std::min(a.size(), b.size());
    ZElem r(m);
    for (std::size_t i = 0; i < m; ++i) r[i] = (a[i] + b[i]).mod_floor(modulus);
    return r;
}

ZElem Zq::eval(const std::vector<BigInt>& f, const ZElem& x) const {
    ZElem acc(k());
    for (std::size_t i = f.size(); i-- > 0;) {
        acc = mul(acc, x);
        acc[0] = (acc[0] + f[i]).mod_floor(modulus);
    }
    return acc;
}

// Each entry is half the next, rounded up, so doubling the precision reaches the next one: 10
// gives 5, 3, 2, 1, returned as 2, 3, 5, 10. The 1 is dropped because the starting root already
// holds modulo p, so e = 1 gives an empty list.
std::vector<std::uint32_t> ladder(std::uint32_t e) {
    std::vector<std::uint32_t> l{e};
    while (l.back() > 1) l.push_back(l.back() - l.back() / 2);
    l.pop_back();
    std::reverse(l.begin(), l.end());
    return l;
}

// Newton iteration in which x approaches the root while v follows the inverse of f'(x). x0 must be
// a simple root of f in F, since F.inv needs a non-zero derivative.
ZElem Zq::lift_root(const Fq& F, const std::vector<BigInt>& f, const Elem& x0) const {
    std::vector<BigInt> df;
    for (std::size_t i = 1; i < f.size(); ++i) df.push_back(f[i] * BigInt(static_cast<std::uint64_t>(i)));
    // F'(x0) in the field.
    Elem acc(F.k(), 0);
    for (std::size_t i = df.size(); i-- > 0;) {
        acc = F.mul(acc, x0);
        acc[0] = F.mod.add(acc[0], df[i].mod_floor(BigInt(F.p)).to_u64().value());
    }
    const Elem vinv = F.inv(acc);
    ZElem x(x0.begin(), x0.end()), v(vinv.begin(), vinv.end());
    for (auto e_i : ladder(e)) {
        interrupt::poll();
        Zq r = *this;
        r.modulus = BigInt(p).pow(e_i);
        r.e = e_i;
        const ZElem two = r.scalar(BigInt(2));
        // f(x) is divisible by the previous modulus and v inverts the derivative to that same
        // precision, so the error left is divisible by the square of that modulus, which covers
        // p^e_i.
        x = r.sub(x, r.mul(r.eval(f, x), v));
        const ZElem d = r.eval(df, x);
        // Each round squares the error 1 - dv: if it was divisible by p^3 it becomes divisible by
        // p^6, enough for the step from 3 to 5.
        for (int i = 0; i < 2; ++i) v = r.mul(v, r.sub(two, r.mul(d, v)));
    }
    x = sub(x, mul(eval(f, x), v));
    for (const auto& c : eval(f, x))
        if (!c.is_zero()) qn::panic("Hensel lifting failed");
    return x;
}

std::optional<BigInt> Zq::small_integer(const ZElem& x, std::uint64_t bits) const {
    qn::check(!x.empty(), "an empty p-adic element");
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!x[i].is_zero()) return std::nullopt;
    BigInt c = x[0];
    // Takes the residue nearest zero, which needs x[0] already in 0 to modulus - 1. With modulus
    // 15625, 10000 becomes -5625, a 13-bit value, so it is returned for bits = 14.
    if (c + c > modulus) c -= modulus;
    if (c.bits() > bits) return std::nullopt;
    return c;
}

void Small::mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) const {
    using u128 = unsigned __int128;
    const std::size_t kk = k();
    if (kk == 1) {
        out[0] = mod.mul(a[0], b[0]);
        return;
    }
    constexpr std::size_t STACK = 64;
    std::uint64_t stack[STACK];
    std::vector<std::uint64_t> heap;
    std::uint64_t* acc = stack;
    if (2 * kk - 1 > STACK) {
        heap.resize(2 * kk - 1);
        acc = heap.data();
    }
    for (std::size_t i = 0; i < 2 * kk - 1; ++i) acc[i] = 0;
    // Every product plus an accumulator below 2^62 fits in 128 bits and is reduced at once.
    for (std::size_t i = 0; i < kk; ++i) {
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < kk; ++j)
            acc[i + j] = mod.reduce_wide(static_cast<u128>(a[i]) * b[j] + acc[i + j]);
    }
    for (std::size_t s = 2 * kk - 2; s >= kk; --s) {
        const std::uint64_t c = acc[s];
        if (c == 0) continue;
        acc[s] = 0;
        for (std::size_t i = 0; i < kk; ++i) acc[s - kk + i] = mod.sub(acc[s - kk + i], mod.mul(c, g[i]));
    }
    for (std::size_t i = 0; i < kk; ++i) out[i] = acc[i];
}

std::vector<std::uint64_t> Small::mul(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const {
    std::vector<std::uint64_t> out(k());
    mul(a.data(), b.data(), out.data());
    return out;
}

}  // namespace galois

namespace galois {
namespace {

using u128 = unsigned __int128;

// acc (256 bits) += a b for a, b below 2^128.
inline void addmul(std::uint64_t* acc, u128 a, u128 b) {
    // Splits both factors into 64-bit halves and adds the four partial products word by word,
    // lowest first. A carry out of acc[3] is lost, so the caller has to keep the running sum below
    // 2^256.
    const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    u128 t = static_cast<u128>(acc[0]) + static_cast<std::uint64_t>(p00);
    acc[0] = static_cast<std::uint64_t>(t);
    t >>= 64;
    t += static_cast<u128>(acc[1]) + static_cast<std::uint64_t>(p00 >> 64) + static_cast<std::uint64_t>(p01) +
         static_cast<std::uint64_t>(p10);
    acc[1] = static_cast<std::uint64_t>(t);
    t >>= 64;
    t += static_cast<u128>(acc[2]) + static_cast<std::uint64_t>(p01 >> 64) + static_cast<std::uint64_t>(p10 >> 64) +
         static_cast<std::uint64_t>(p11);
    acc[2] = static_cast<std::uint64_t>(t);
    t >>= 64;
    acc[3] += static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(p11 >> 64);
}

// acc mod m, m of dn limbs (its top limb non-zero).
inline u128 reduce(const std::uint64_t* acc, const mp_limb_t* m, mp_size_t dn) {
    mp_size_t nn = 4;
    while (nn > 0 && acc[nn - 1] == 0) --nn;
    // With fewer limbs than m the value is already below m, and mpn_tdiv_qr requires nn >= dn.
    if (nn < dn) return (static_cast<u128>(nn > 1 ? acc[1] : 0) << 64) | (nn > 0 ? acc[0] : 0);
    mp_limb_t q[4], r[2] = {0, 0};
    static_assert(sizeof(mp_limb_t) == sizeof(std::uint64_t), "64-bit limbs");
    mpn_tdiv_qr(q, r, 0, reinterpret_cast<const mp_limb_t*>(acc), nn, m, dn);
    return (static_cast<u128>(dn > 1 ? r[1] : 0) << 64) | r[0];
}

}  // namespace

void Mid::mul(const u128* a, const u128* b, u128* out) const {
    const std::size_t kk = k();
    const mp_limb_t m[2] = {static_cast<mp_limb_t>(modulus), static_cast<mp_limb_t>(modulus >> 64)};
    const mp_size_t dn = m[1] != 0 ? 2 : 1;
    // The array has a fixed size, so k must not exceed MAX_K.
    std::uint64_t acc[(2 * MAX_K - 1) * 4];
    std::fill(acc, acc + (2 * kk - 1) * 4, 0);
    // Each sum holds at most k <= 64 products below 2^248 and k terms below 2^156: it stays
    // below 2^256.
    for (std::size_t i = 0; i < kk; ++i) {
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < kk; ++j) addmul(&acc[(i + j) * 4], a[i], b[j]);
    }
    for (std::size_t s = 2 * kk - 2; s >= kk; --s) {
        const u128 c = reduce(&acc[s * 4], m, dn);
        if (c == 0) continue;
        // The accumulators are unsigned, so c g[j] is taken away by adding (modulus - c) g[j],
        // which is congruent to -c g[j].
        const u128 neg = modulus - c;
        for (std::size_t j = 0; j < kk; ++j)
            if (g[j] != 0) addmul(&acc[(s - kk + j) * 4], neg, g[j]);
    }
    for (std::size_t i = 0; i < kk; ++i) out[i] = reduce(&acc[i * 4], m, dn);
}

}  // namespace galois
