#include <algorithm>
#include <cmath>

#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "bigint/xorshift.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zmat {

namespace {

// Fraction-free elimination serves matrices up to this size, and up to the larger size
// when some entry is longer than the bit limit (there a prime costs more than a Bareiss step).
constexpr std::size_t DIRECT_MAX = 6;
constexpr std::size_t DIRECT_LARGE_MAX = 12;
constexpr std::uint64_t DIRECT_LARGE_BITS = 200;
// From this size and bound on, one exact solve yields a large divisor of the determinant.
constexpr std::size_t DIVISOR_MIN_N = 40;
constexpr double DIVISOR_MIN_BOUND = 248;
// The early stop: this many primes in a row that leave the value unchanged.
constexpr std::size_t EARLY_STABLE = 2;
// Seed of the pseudo-random right-hand side of that solve.
constexpr std::uint64_t RHS_SEED = 0x2545f4914f6cdd1d;

// Bareiss' fraction-free elimination: every division is exact.
BigInt det_bareiss(const ZMat& a) {
    const std::size_t n = a.rows;
    if (n == 0) return BigInt(1);
    std::vector<BigInt> m = a.entries;
    auto at = [&](std::size_t i, std::size_t j) -> BigInt& { return m[i * n + j]; };
    BigInt prev(1);
    bool negative = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (at(i, i).is_zero()) {
            std::size_t k = i + 1;
            while (k < n && at(k, i).is_zero()) ++k;
            if (k == n) return BigInt(0);
            for (std::size_t j = 0; j < n; ++j) std::swap(at(i, j), at(k, j));
            negative = !negative;
        }
        for (std::size_t r = i + 1; r < n; ++r)
            for (std::size_t j = i + 1; j < n; ++j) {
                BigInt t = at(r, j) * at(i, i) - at(r, i) * at(i, j);
                mpz_divexact(t.raw(), t.raw(), prev.raw());
                at(r, j) = std::move(t);
            }
        prev = at(i, i);
        interrupt::poll();
    }
    BigInt d = std::move(at(n - 1, n - 1));
    return negative ? -d : d;
}

}  // namespace

BigInt det_crt(const ZMat& a, const BigInt& d, double x, bool early) {
    qn::check(a.rows == a.cols, "determinant of a non-square matrix");
    qn::check(!d.is_zero(), "determinant divisor must not be 0");
    Crt acc;
    nmod::Primes primes(nmod::BOUND_62);
    // Primes in a row whose residue the symmetric lift already had.
    std::size_t stable = 0;
    for (;;) {
        const nmod::Modulus m(primes.next());
        const std::uint64_t e = d.mod_u64(m);
        if (e == 0) continue;
        nmod_mat::Mat am{std::vector<std::uint64_t>(a.entries.size()), a.rows, a.cols, m};
        for (std::size_t i = 0; i < a.entries.size(); ++i) am.data[i] = a.entries[i].mod_u64(m);
        const std::uint64_t v = m.mul(am.det(), *m.inv(e));
        if (early) stable = !acc.m.is_one() && acc.lift_signed().mod_u64(m) == v ? stable + 1 : 0;
        acc.add(v, m);
        // m >= 2^(bits(m) - 1) > 2^(x + 1) >= 2 |det A / d|: the symmetric lift is exact.
        if (static_cast<double>(acc.m.bits()) > x + 2 || stable >= EARLY_STABLE) return acc.lift_signed() * d;
        interrupt::poll();
    }
}

BigInt det_early(const ZMat& a) {
    qn::check(a.rows == a.cols, "determinant of a non-square matrix");
    if (a.rows <= DIRECT_MAX) return det(a);
    const double h = hadamard_log2(a);
    if (h == -INFINITY) return BigInt(0);
    return det_crt(a, BigInt(1), h, true);
}

BigInt det(const ZMat& a) {
    qn::check(a.rows == a.cols, "determinant of a non-square matrix");
    const std::size_t n = a.rows;
    if (n <= DIRECT_MAX) return det_bareiss(a);
    if (n <= DIRECT_LARGE_MAX) {
        std::uint64_t w = 0;
        for (const auto& e : a.entries) w = std::max(w, e.bits());
        if (w > DIRECT_LARGE_BITS) return det_bareiss(a);
    }
    const double h = hadamard_log2(a);
    if (h == -INFINITY) return BigInt(0);
    if (n < DIVISOR_MIN_N || h < DIVISOR_MIN_BOUND) return det_crt(a, BigInt(1), h);
    // The least common denominator of A^-1 b divides det A.
    ZMat b{std::vector<BigInt>(n), n, 1};
    std::uint64_t s = RHS_SEED;
    for (std::size_t i = 0; i < n; ++i) {
        b.entries[i] = BigInt(static_cast<std::int64_t>(nmod::xorshift_next(s) % 201) - 100);
    }
    const auto x = solve(a, b);
    if (!x) return BigInt(0);
    const BigInt& d = x->den;
    return det_crt(a, d, h - static_cast<double>(d.bits()) + 1);
}

}  // namespace zmat
