// Hensel lifting of a factorisation modulo p to p^k: quadratic steps that lift the two
// factors together with their Bezout cofactors, over a factor tree balanced by count.
#include "zfactor.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "arith/zpoly_mod.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"

namespace poly {

// Splits a list of modular factors in half, multiplies each half together modulo p, and lifts the
// two products as a pair. Each lifted product then takes the place of f for its own half, until
// one factor is left. The pair step works on a scaled first factor and scales it back at the end,
// so what is passed down is monic modulo p^k.
UniPolyZ to_z(const UniPolyModP& a) {
    UniPolyZ r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = BigInt(a[i]);
    return r;
}

namespace {

using zpoly::add_mod;
using zpoly::divrem_mod;
using zpoly::mul_mod;
using zpoly::sub_mod;

}  // namespace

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
    const auto bezout = nmod_poly::xgcd(g0, h, nmod::Modulus(p));   // s g0 + t h = 1

    UniPolyZ G = to_z(g0), H = to_z(h), S = to_z(bezout.s), T = to_z(bezout.t);
    const UniPolyZ one{BigInt(1)};
    for (std::uint32_t e = 1; e < k;) {
        interrupt::poll();
        // Doubling in 64 bits cannot wrap, and the cap lands exactly on k: for k = 5, e runs 1, 2,
        // 4, 5.
        const std::uint32_t e2 = std::min<std::uint64_t>(2 * std::uint64_t{e}, k);
        const BigInt M = P.pow(e2);
        const UniPolyZ E = sub_mod(f, mul_mod(G, H, M), M);
        // H is monic, so the division needs no inverse. R has lower degree than H, which keeps H2
        // monic and of the same degree.
        const auto [Q, R] = divrem_mod(mul_mod(S, E, M), H, M);
        const UniPolyZ G2 = add_mod(add_mod(G, mul_mod(T, E, M), M), mul_mod(Q, G, M), M);
        const UniPolyZ H2 = add_mod(H, R, M);
        // B is the Bezout error left by the new factors, a multiple of p^e; correcting S and T by
        // it squares the error away to p^e2.
        const UniPolyZ B = sub_mod(add_mod(mul_mod(S, G2, M), mul_mod(T, H2, M), M), one, M);
        const auto [C, D] = divrem_mod(mul_mod(S, B, M), H2, M);
        S = sub_mod(S, D, M);
        T = sub_mod(sub_mod(T, mul_mod(T, B, M), M), mul_mod(C, G2, M), M);
        G = G2;
        H = H2;
        e = e2;
    }
    const auto inv = lambda.modinv(pk);
    if (!inv) qn::panic("leading coefficient invertible mod p");
    return {zpoly::scale_mod(G, *inv, pk), std::move(H)};
}

std::vector<UniPolyZ> hensel(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                             std::uint32_t k) {
    qn::check(!f.empty(), "hensel lifting of the zero polynomial");
    qn::check(p >= 2, "modulus must be at least 2");
    const std::size_t r = factors.size();
    qn::check(r >= 1, "hensel lifting needs at least one factor");
    // Only f is read here: modulo 25, 2x + 3 times 13 gives x + 14.
    if (r == 1) {
        const BigInt m = BigInt(p).pow(k);
        const auto inv = f.back().mod_floor(m).modinv(m);
        if (!inv) qn::panic("leading coefficient invertible mod p");
        return {zpoly::scale_mod(f, *inv, m)};
    }
    // With r >= 2 neither half is empty, so the recursion ends; r = 5 gives 2 and 3.
    const std::size_t split = r / 2;
    const std::vector<UniPolyModP> first(factors.begin(), factors.begin() + split),
        second(factors.begin() + split, factors.end());
    UniPolyModP g{1}, h{1};
    const nmod::Modulus mp(p);
    for (const auto& x : first) g = nmod_poly::mul(g, x, mp);
    for (const auto& x : second) h = nmod_poly::mul(h, x, mp);
    auto [G, H] = hensel_pair(f, g, h, p, k);
    // G reduces to the product of `first` modulo p, as the recursion requires. Appending the
    // second half afterwards keeps the results in input order.
    std::vector<UniPolyZ> out = hensel(G, first, p, k);
    for (auto& x : hensel(H, second, p, k)) out.push_back(std::move(x));
    return out;
}

}  // namespace poly
