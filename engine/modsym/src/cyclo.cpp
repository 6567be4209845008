// Reconstruction tools for the exact characteristic polynomials over Z and Z[zeta_m].
#include "modsym/cyclo.hpp"

#include <algorithm>

#include "arith/crt.hpp"
#include "arith/nmod_mat.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace modsym::general_exact {

std::vector<std::vector<BigInt>> crt(std::span<const ResidueTable> tables, std::size_t deg, std::size_t width) {
    qn::check(width != 0, "chunk size must be non-zero");
    std::vector<std::uint64_t> primes;
    for (const auto& [p, rows] : tables) {
        qn::check(p != 0 && p < (std::uint64_t{1} << 32), "modulus must be a prime below 2^32");
        qn::check(rows.size() >= deg + 1, "index out of range");
        for (std::size_t j = 0; j <= deg; ++j) qn::check(rows[j].size() >= width, "index out of range");
        primes.push_back(p);
    }
    std::vector<std::vector<BigInt>> out(deg + 1, std::vector<BigInt>(width));
    if (primes.empty()) return out;
    // Reconstruction by the precomputed cofactors of M: the symmetric representative in
    // (-M/2, M/2], the same as keeping v <= floor(M / 2).
    const crt::MultiCrt context(primes);
    qn::parallel_for(0, (deg + 1) * width, [&](std::size_t e) {
        interrupt::poll_every(e, 0xFF);
        const std::size_t j = e / width, i = e % width;
        std::vector<std::uint64_t> residues(primes.size());
        for (std::size_t t = 0; t < primes.size(); ++t) residues[t] = tables[t].second[j][i];
        out[j][i] = context.reconstruct(residues);
    });
    return out;
}

std::optional<std::vector<std::vector<std::uint64_t>>> invert_mod(std::vector<std::vector<std::uint64_t>> m,
                                                                  std::uint64_t ell) {
    qn::check(ell != 0 && ell < (std::uint64_t{1} << 32), "modulus must be a prime below 2^32");
    return nmod_mat::inverse(std::move(m), nmod::Modulus(ell));
}

std::vector<BigUint> embedding_bounds(std::uint64_t n, std::uint64_t s, const BigUint& a, const BigUint& b) {
    // The product of (1 + B x)^(n - s') by (1 + A x)^s': the first factor from its binomial
    // expansion, then s' multiplications by (1 + A x). Same integers as multiplying the n
    // linear factors one by one, in O(n (s' + 1)) instead of O(n^2) big-integer steps.
    const std::uint64_t s2 = std::min(s, n), nb = n - s2;
    std::vector<BigUint> e(n + 1);
    BigUint binom(std::uint64_t{1}), bpow(std::uint64_t{1});
    for (std::uint64_t j = 0; j <= nb; ++j) {
        interrupt::poll_every(j, 0x3F);
        e[j] = binom * bpow;
        if (j == nb) break;
        binom *= nb - j;
        binom = binom / BigUint(j + 1);
        bpow = bpow * b;
    }
    for (std::uint64_t c = 0; c < s2; ++c) {
        // Multiply by (1 + A x): degree grows from nb + c to nb + c + 1, top down.
        for (std::uint64_t i = nb + c + 1; i >= 1; --i) {
            interrupt::poll_every(i, 0x3F);
            e[i] += a * e[i - 1];
        }
    }
    return e;
}


}  // namespace modsym::general_exact
