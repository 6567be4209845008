// Hensel lifting of a factorisation modulo p to p^k: quadratic steps that lift the two
// factors together with their Bezout cofactors, over a factor tree balanced by count.
#include "zfactor.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"

namespace poly {

UniPolyZ to_z(const UniPolyModP& a) {
    UniPolyZ r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = BigInt(a[i]);
    return r;
}

namespace {

UniPolyZ scale(const UniPolyZ& a, const BigInt& c, const BigInt& m) {
    UniPolyZ r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] * c;
    return mreduce(r, m);
}

}  // namespace

// s, t with s * a + t * b = 1 (mod p) and deg s < deg b, by the extended Euclidean algorithm.
// Only s is carried along, updated in place with each remainder (s a = r modulo b); then
// t = (1 - s a) / b exactly. Both are unique, whatever the route.
std::pair<UniPolyModP, UniPolyModP> bezout(const UniPolyModP& a, const UniPolyModP& b, std::uint64_t p) {
    const nmod::Modulus m(p);
    UniPolyModP r0 = a, r1 = b, s0{1}, s1{};
    nmod_poly::trim(r0);
    nmod_poly::trim(r1);
    while (!r1.empty()) {
        interrupt::poll();
        if (r0.size() >= r1.size()) {
            // r0 = q r1 + r and s0 -= q s1, one quotient digit at a time from the top.
            const std::size_t d1 = r1.size() - 1, dq = r0.size() - r1.size();
            const std::uint64_t inv = finv(r1.back(), p);
            if (!s1.empty() && s0.size() < dq + s1.size()) s0.resize(dq + s1.size(), 0);
            for (std::size_t k = dq + 1; k-- > 0;) {
                const std::uint64_t c = m.mul(r0[k + d1], inv);
                r0[k + d1] = 0;
                if (c == 0) continue;
                for (std::size_t j = 0; j < d1; ++j) r0[k + j] = m.sub(r0[k + j], m.mul(c, r1[j]));
                for (std::size_t j = 0; j < s1.size(); ++j) s0[k + j] = m.sub(s0[k + j], m.mul(c, s1[j]));
            }
            nmod_poly::trim(r0);
            nmod_poly::trim(s0);
        }
        std::swap(r0, r1);
        std::swap(s0, s1);
    }
    // r0 is a non-zero constant when a and b are coprime; scale it to 1.
    const std::uint64_t c = finv(r0.empty() ? 0 : r0[0], p);
    for (auto& x : s0) x = m.mul(x, c);
    UniPolyModP s = fdivrem(s0, b, p).second;
    UniPolyModP one_minus = fmul(s, a, p);
    for (auto& x : one_minus) x = m.sub(0, x);
    if (one_minus.empty()) one_minus.push_back(0);
    one_minus[0] = m.add(one_minus[0], 1 % p);
    UniPolyModP t = fdivrem(one_minus, b, p).first;
    nmod_poly::trim(s);
    nmod_poly::trim(t);
    return {std::move(s), std::move(t)};
}

UniPolyZ mreduce(const UniPolyZ& a, const BigInt& m) {
    qn::check(m.signum() > 0, "modulus must be positive");
    UniPolyZ r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) mpz_fdiv_r(r[i].raw(), a[i].raw(), m.raw());
    ztrim(r);
    return r;
}

UniPolyZ madd(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) { return mreduce(zpoly::add(a, b), m); }

UniPolyZ msub(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) { return mreduce(zsub(a, b), m); }

UniPolyZ mmul(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) { return mreduce(zmul(a, b), m); }

std::pair<UniPolyZ, UniPolyZ> mdivrem(const UniPolyZ& a, const UniPolyZ& b, const BigInt& m) {
    UniPolyZ r = mreduce(a, m);
    if (r.size() < b.size()) return {UniPolyZ{}, std::move(r)};
    qn::check(!b.empty(), "division by zero polynomial");
    const std::size_t la = r.size(), lb = b.size();
    UniPolyZ q(la - lb + 1);
    for (std::size_t i = la - lb + 1; i-- > 0;) {
        BigInt& c = q[i];
        mpz_fdiv_r(c.raw(), r[i + lb - 1].raw(), m.raw());
        if (c.is_zero()) continue;
        for (std::size_t j = 0; j < lb; ++j) {
            mpz_submul(r[i + j].raw(), c.raw(), b[j].raw());
            mpz_fdiv_r(r[i + j].raw(), r[i + j].raw(), m.raw());
        }
    }
    ztrim(q);
    return {std::move(q), mreduce(r, m)};
}

std::pair<UniPolyZ, UniPolyZ> hensel_pair(const UniPolyZ& f, const UniPolyModP& g, const UniPolyModP& h,
                                          std::uint64_t p, std::uint32_t k) {
    interrupt::poll();
    qn::check(!f.empty(), "hensel lifting of the zero polynomial");
    qn::check(p >= 2, "modulus must be at least 2");
    const BigInt P(p);
    const BigInt pk = P.pow(k);
    const BigInt lambda = f.back().mod_floor(pk);
    const std::uint64_t lambda_p = lambda.abs_mod_u64(p);

    // The leading coefficient of f travels with the first factor; h stays monic.
    UniPolyModP g0(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) g0[i] = lambda_p * g[i] % p;
    while (!g0.empty() && g0.back() == 0) g0.pop_back();
    auto [s, t] = bezout(g0, h, p);

    UniPolyZ G = to_z(g0), H = to_z(h), S = to_z(s), T = to_z(t);
    const UniPolyZ one{BigInt(1)};
    for (std::uint32_t e = 1; e < k;) {
        interrupt::poll();
        const std::uint32_t e2 = std::min<std::uint64_t>(2 * std::uint64_t{e}, k);
        const BigInt M = P.pow(e2);
        const UniPolyZ E = msub(f, mmul(G, H, M), M);
        const auto [Q, R] = mdivrem(mmul(S, E, M), H, M);
        const UniPolyZ G2 = madd(madd(G, mmul(T, E, M), M), mmul(Q, G, M), M);
        const UniPolyZ H2 = madd(H, R, M);
        const UniPolyZ B = msub(madd(mmul(S, G2, M), mmul(T, H2, M), M), one, M);
        const auto [C, D] = mdivrem(mmul(S, B, M), H2, M);
        S = msub(S, D, M);
        T = msub(msub(T, mmul(T, B, M), M), mmul(C, G2, M), M);
        G = G2;
        H = H2;
        e = e2;
    }
    const auto inv = lambda.modinv(pk);
    if (!inv) qn::panic("leading coefficient invertible mod p");
    return {scale(G, *inv, pk), std::move(H)};
}

std::vector<UniPolyZ> hensel(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                             std::uint32_t k) {
    qn::check(!f.empty(), "hensel lifting of the zero polynomial");
    qn::check(p >= 2, "modulus must be at least 2");
    const std::size_t r = factors.size();
    qn::check(r >= 1, "hensel lifting needs at least one factor");
    if (r == 1) {
        const BigInt m = BigInt(p).pow(k);
        const auto inv = f.back().mod_floor(m).modinv(m);
        if (!inv) qn::panic("leading coefficient invertible mod p");
        return {scale(f, *inv, m)};
    }
    const std::size_t split = r / 2;
    const std::vector<UniPolyModP> first(factors.begin(), factors.begin() + split),
        second(factors.begin() + split, factors.end());
    UniPolyModP g{1}, h{1};
    for (const auto& x : first) g = fmul(g, x, p);
    for (const auto& x : second) h = fmul(h, x, p);
    auto [G, H] = hensel_pair(f, g, h, p, k);
    std::vector<UniPolyZ> out = hensel(G, first, p, k);
    for (auto& x : hensel(H, second, p, k)) out.push_back(std::move(x));
    return out;
}

}  // namespace poly
