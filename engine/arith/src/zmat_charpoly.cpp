#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "arith/nmod_mat.hpp"
#include "nmod_mat_echelon.hpp"
#include "arith/zmat.hpp"
#include "bigint/xorshift.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zmat {

namespace {

using u128 = unsigned __int128;

// Krylov iteration is tried only for primes at least this large (a random vector then has
// the full minimal polynomial with high probability).
constexpr std::uint64_t KRYLOV_MIN_PRIME = std::uint64_t{1} << 20;
// Seed of the Krylov start vector, combined with the prime.
constexpr std::uint64_t KRYLOV_SEED = 0x9e3779b97f4a7c15;

double logadd(double a, double b) {
    if (a == -INFINITY) return b;
    if (b == -INFINITY) return a;
    const double hi = std::max(a, b), lo = std::min(a, b);
    return hi + std::log2(1 + std::exp2(lo - hi));
}

// log2 of the elementary symmetric functions e_0 .. e_n of the values 2^x.
std::vector<double> elementary_log2(const std::vector<double>& xs, std::size_t n) {
    std::vector<double> E(n + 1, -INFINITY);
    E[0] = 0;
    for (double x : xs)
        for (std::size_t f = n; f >= 1; --f) E[f] = logadd(E[f], E[f - 1] + x);
    return E;
}

// NaN-skipping minimum and maximum.
double min_skip_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// Characteristic polynomial of U by the Krylov sequence of a pseudo-random vector; absent
// when the vector's minimal polynomial has degree below n.
std::optional<std::vector<std::uint64_t>> charpoly_krylov(const std::vector<std::uint64_t>& U, std::size_t n,
                                                          const nmod::Modulus& m) {
    const std::uint64_t p = m.n();
    const std::uint64_t K = nmod_mat::reduction_interval(p);
    std::vector<std::uint64_t> v(n), w(n);
    std::uint64_t x = p ^ KRYLOV_SEED;
    for (std::size_t j = 0; j < n; ++j) {
        nmod::xorshift_next(x);
        v[j] = x < p ? x : m.reduce(x);
    }
    nmod_mat::Mat kry{std::vector<std::uint64_t>(n * (n + 1), 0), n, n + 1, m};
    for (std::size_t k = 0; k <= n; ++k) {
        for (std::size_t j = 0; j < n; ++j) kry.data[j * (n + 1) + k] = v[j];
        if (k < n) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t* ui = U.data() + i * n;
                std::uint64_t total = 0;
                std::size_t j = 0;
                while (j < n) {
                    const std::size_t end = j + std::min<std::uint64_t>(K, n - j);
                    u128 s = 0;
                    for (; j < end; ++j) s += static_cast<u128>(ui[j]) * v[j];
                    total = m.add(total, m.reduce_wide(s));
                }
                w[i] = total;
            }
            std::swap(v, w);
        }
        if (k % 32 == 31) interrupt::poll();
    }
    const auto piv = nmod_mat::Echelon::run(kry, true, false).first;
    if (piv.size() != n || piv[n - 1] != n - 1) return std::nullopt;
    std::vector<std::uint64_t> res(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t a = kry.data[i * (n + 1) + n];
        res[i] = a == 0 ? 0 : p - a;
    }
    res[n] = 1 % p;
    return res;
}


}  // namespace

std::vector<BigInt> charpoly(const ZMat& a) {
    if (a.rows != a.cols)
        qn::panic("charpoly of a non-square matrix: left " + std::to_string(a.rows) + ", right " + std::to_string(a.cols));
    qn::check(a.entries.size() == a.rows * a.cols, "matrix entries do not match its dimensions");
    const std::size_t n = a.rows;
    // Up to sign the coefficient of x^(n-k) is the sum of the principal k x k minors, at most
    // e_k of the row norms (and of the column norms) by Hadamard's inequality.
    const auto Er = elementary_log2(a.row_norm_log2(), n), Ec = elementary_log2(a.col_norm_log2(), n);
    double top = -INFINITY;
    for (std::size_t k = 0; k <= n; ++k) {
        const double v = min_skip_nan(Er[k], Ec[k]);
        if (!std::isnan(v)) top = std::max(top, v);
    }
    const double B = std::max(0.0, top) * 1.000000001 + 4;

    nmod::Primes primes(nmod::BOUND_62);
    std::vector<std::uint64_t> used;
    std::vector<std::vector<std::uint64_t>> vectors;
    double sum = 0;
    for (;;) {
        const nmod::Modulus m(primes.next());
        std::vector<std::uint64_t> U(n * n);
        for (std::size_t i = 0; i < n * n; ++i) U[i] = a.entries[i].mod_u64(m);
        std::optional<std::vector<std::uint64_t>> res;
        if (m.n() >= KRYLOV_MIN_PRIME && n >= 1) res = charpoly_krylov(U, n, m);
        if (!res) res = nmod_mat::Mat{std::move(U), n, n, m}.charpoly();
        used.push_back(m.n());
        vectors.push_back(std::move(*res));
        sum += std::log2(static_cast<double>(m.n()));
        if (sum > B) break;
        interrupt::poll();
    }
    return crt_all(used, vectors);
}

}  // namespace zmat
