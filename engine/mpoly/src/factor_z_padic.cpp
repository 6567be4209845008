// Lifting modulo p^k for the factorisation over the integers: Bezout cofactors of the
// univariate factors modulo p lifted quadratically to p^k, the univariate factors lifted
// linearly from p to p^k with their imposed leading coefficients, then one variable at a
// time the multivariate diophantine equations solved variable by variable down to the
// univariate cofactors, everything in the symmetric range modulo p^k.
#include "arith/nmod_poly.hpp"
#include "arith/zpoly_mod.hpp"
#include "core/interrupt.hpp"
#include "factor_z.hpp"

namespace mpoly::factor {

namespace {

// sigma_i with sum_i sigma_i prod_{j != i} u_j = 1 modulo m = p^k, deg sigma_i < deg u_i: the
// cofactors modulo the word prime p, lifted by Newton's iteration.
std::vector<UniPolyZ> bezout_lifted(const std::vector<UniPolyZ>& us, const BigInt& p, const BigInt& m) {
    const std::size_t r = us.size();
    std::vector<UniPolyZ> sigma(r);
    // Modulo the word prime p: sigma_i = (prod_{j != i} u_j)^-1 modulo u_i.
    const nmod::Modulus mp(*p.to_u64());
    for (std::size_t i = 0; i < r; ++i) {
        nmod_poly::Poly rest{1};
        for (std::size_t j = 0; j < r; ++j)
            if (j != i) rest = nmod_poly::mul(rest, zpoly::reduce(us[j], mp), mp);
        const auto inv = nmod_poly::invmod(rest, zpoly::reduce(us[i], mp), mp);
        if (!inv) qn::panic("factor: univariate factors not coprime");
        sigma[i].assign(inv->begin(), inv->end());
    }
    BigInt q = p;
    while (q < m) {
        interrupt::poll();
        q = q * q;
        if (q > m) q = m;
        UniPolyZ E;
        for (std::size_t i = 0; i < r; ++i) {
            UniPolyZ P{BigInt(1)};
            for (std::size_t j = 0; j < r; ++j)
                if (j != i) P = zpoly::mul_mod(P, us[j], q);
            E = zpoly::add_mod(E, zpoly::mul_mod(sigma[i], P, q), q);
        }
        // Newton's step for the inverses: sigma_i (2 - E).
        const UniPolyZ c = zpoly::sub_mod(UniPolyZ{BigInt(2)}, E, q);
        for (std::size_t i = 0; i < r; ++i) sigma[i] = zpoly::divrem_mod(zpoly::mul_mod(sigma[i], c, q), us[i], q).second;
    }
    return sigma;
}

// The multivariate diophantine equations modulo m = p^k: sum_i delta_i prod_{j != i} cur_j = c
// with the variables of degs solved one at a time down to the univariate cofactors.
struct Lift {
    std::vector<UniPolyZ> bez, us;
    BigInt m;
    std::size_t n, x;

    std::vector<ZPoly> diophant(const std::vector<ZPoly>& cur, const ZPoly& c,
                                const std::vector<std::pair<std::size_t, std::uint64_t>>& degs, std::size_t index) const {
        const std::size_t r = cur.size();
        std::vector<ZPoly> delta(r);
        if (index == 0) {
            const UniPolyZ cu = zpoly::reduce_mod(univ(c, x), m);
            for (std::size_t i = 0; i < r; ++i) {
                BigInt lam(1);
                for (std::size_t j = 0; j < r; ++j)
                    if (j != i) lam = (lam * cur[j].coeffs.value(0)).mod_floor(m);
                const auto inv = lam.modinv(m);
                if (!inv) qn::panic("lc not invertible mod p^k");
                delta[i] = smod(from_univ(zpoly::scale_mod(zpoly::divrem_mod(zpoly::mul_mod(cu, bez[i], m), us[i], m).second, *inv, m), n, x), m);
            }
            return delta;
        }
        const std::size_t y = degs[index - 1].first;
        const std::uint64_t D = degs[index - 1].second;
        std::vector<ZPoly> cur0(r);
        for (std::size_t i = 0; i < r; ++i) cur0[i] = eval_var(cur[i], y, BigInt(0));
        delta = diophant(cur0, eval_var(c, y, BigInt(0)), degs, index - 1);
        std::vector<ZPoly> B(r);
        for (std::size_t i = 0; i < r; ++i) {
            ZPoly b = constant(n, BigInt(1));
            for (std::size_t j = 0; j < r; ++j)
                if (j != i) b = truncate(times(b, cur[j]), y, D);
            B[i] = smod(b, m);
        }
        auto error = [&] {
            ZPoly s = ZPoly::zero(n);
            for (std::size_t i = 0; i < r; ++i) s = plus(s, truncate(times(delta[i], B[i]), y, D));
            return smod(minus(c, s), m);
        };
        ZPoly e = error();
        for (std::uint64_t k = 1; k <= D; ++k) {
            if (e.is_zero()) break;
            const ZPoly ck = coeff_in(e, y, k);
            if (ck.is_zero()) continue;
            const auto d2 = diophant(cur0, ck, degs, index - 1);
            for (std::size_t i = 0; i < r; ++i) delta[i] = smod(plus(delta[i], mul_var(d2[i], y, k)), m);
            e = error();
        }
        return delta;
    }
};

}  // namespace

std::optional<std::vector<ZPoly>> hensel_pk(const ZPoly& F, std::size_t x, const std::vector<std::size_t>& vars,
                                            const std::vector<UniPolyZ>& us, const std::vector<ZPoly>& lcs,
                                            const BigInt& p, const BigInt& P) {
    const std::size_t r = us.size(), n = F.nvars;
    std::vector<UniPolyZ> U(r);
    for (std::size_t i = 0; i < r; ++i) {
        const BigInt l = value_of(at_origin(lcs[i], vars)).mod_floor(P);
        U[i] = zpoly::reduce_mod(us[i], P);
        if (U[i].empty()) qn::panic("factor: empty univariate factor");
        const auto inv = U[i].back().modinv(P);
        if (!inv) return std::nullopt;
        U[i] = zpoly::scale_mod(U[i], (l * *inv).mod_floor(P), P);
    }
    const UniPolyZ F0 = univ(at_origin(F, vars), x);
    // Linear lifting of the univariate factors from p to P.
    std::vector<UniPolyZ> V(r);
    for (std::size_t i = 0; i < r; ++i) {
        V[i] = zpoly::reduce_mod(U[i], p);
        if (V[i].empty()) return std::nullopt;
        const auto inv = V[i].back().modinv(p);
        if (!inv) return std::nullopt;
        V[i] = zpoly::scale_mod(V[i], *inv, p);
    }
    const auto sigma = bezout_lifted(V, p, p);
    BigInt m = p;
    while (m < P) {
        interrupt::poll();
        BigInt m2 = m * p;
        if (m2 > P) m2 = P;
        UniPolyZ prod{BigInt(1)};
        for (const auto& u : U) prod = zpoly::mul_mod(prod, u, m2);
        const UniPolyZ E = zpoly::sub_mod(F0, prod, m2);
        UniPolyZ c;
        for (const auto& e : E) c.push_back((e / m).mod_floor(p));
        while (!c.empty() && c.back().is_zero()) c.pop_back();
        for (std::size_t i = 0; i < r; ++i) {
            BigInt lam(1);
            for (std::size_t j = 0; j < r; ++j)
                if (j != i) lam = (lam * U[j].back()).mod_floor(p);
            const auto inv = lam.modinv(p);
            if (!inv) return std::nullopt;
            const UniPolyZ d = zpoly::scale_mod(zpoly::divrem_mod(zpoly::mul_mod(c, sigma[i], p), V[i], p).second, *inv, p);
            // Kept modulo P, not m2: reducing modulo m2 would also reduce the imposed leading
            // coefficient, which the next steps could no longer correct.
            U[i] = zpoly::add_mod(U[i], zpoly::scale_mod(d, m, P), P);
        }
        m = std::move(m2);
    }
    std::vector<UniPolyZ> M(r);
    for (std::size_t i = 0; i < r; ++i) {
        const auto inv = U[i].back().modinv(P);
        if (!inv) qn::panic("factor: lifted leading coefficient not invertible");
        M[i] = zpoly::scale_mod(U[i], *inv, P);
    }
    std::vector<ZPoly> W(r);
    for (std::size_t i = 0; i < r; ++i) W[i] = smod(from_univ(U[i], n, x), P);
    if (vars.empty()) return W;
    const Lift L{bezout_lifted(M, p, P), M, P, n, x};
    for (std::size_t j = 0; j < vars.size(); ++j) {
        const std::size_t y = vars[j];
        const std::vector<std::size_t> later(vars.begin() + static_cast<std::ptrdiff_t>(j) + 1, vars.end());
        const ZPoly G = at_origin(F, later);
        const std::uint64_t D = G.is_zero() ? 0 : deg(G, y);
        for (std::size_t i = 0; i < r; ++i) {
            const ZPoly Lc = at_origin(lcs[i], later);
            const std::uint64_t d = deg(W[i], x);
            W[i] = smod(plus(minus(W[i], mul_var(coeff_in(W[i], x, d), x, d)), mul_var(Lc, x, d)), P);
        }
        std::vector<std::pair<std::size_t, std::uint64_t>> degs;
        for (std::size_t t = 0; t < j; ++t) degs.emplace_back(vars[t], deg(F, vars[t]));
        std::vector<ZPoly> I(r);
        for (std::size_t i = 0; i < r; ++i) I[i] = eval_var(W[i], y, BigInt(0));
        auto error = [&] {
            ZPoly prod = constant(n, BigInt(1));
            for (const auto& w : W) prod = truncate(times(prod, w), y, D);
            return smod(minus(G, smod(prod, P)), P);
        };
        ZPoly E = error();
        for (std::uint64_t k = 1; k <= D; ++k) {
            interrupt::poll();
            if (E.is_zero()) break;
            const ZPoly c = coeff_in(E, y, k);
            if (c.is_zero()) continue;
            const auto delta = L.diophant(I, c, degs, j);
            for (std::size_t i = 0; i < r; ++i) W[i] = smod(plus(W[i], mul_var(delta[i], y, k)), P);
            E = error();
        }
    }
    return W;
}

}  // namespace mpoly::factor
