/*
 * Counts the roots of unity of a number field and reports whether the count is proven. Candidates
 * are the short vectors of the order under the sum of squared absolute values over all embeddings,
 * and each one is confirmed by exact multiplication, so the floating-point part only proposes. The
 * confirmed count is a lower bound. With a real place it is compared with 2, otherwise with an
 * upper bound computed from residue fields at small primes.
 */
#include "nf/unity.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "poly/modp.hpp"
#include "short_vectors.hpp"

namespace nf {

namespace {

constexpr std::size_t MAX_VECTORS = 1000;
constexpr std::uint64_t MAX_REDUCTION_PRIME = 5000;
constexpr std::size_t MAX_REDUCTION_PRIMES = 40;
constexpr std::uint32_t MAX_VALUATION = 64;

// Multiplies up exact powers of y until one equals 1. An order m needs phi(m) <= n, and phi(m) >=
// sqrt(m / 2) gives m <= 2 n^2, so the loop covers every possible order.
bool is_root_of_unity(const Order& o, const Elem& y) {
    const std::size_t n = o.n();
    const Elem one = o.one();
    Elem p = y;
    for (std::size_t k = 1; k <= 2 * n * n + 2; ++k) {
        interrupt::poll_every(k, 63);
        if (p == one) return true;
        p = o.mul(p, y);
    }
    return false;
}

// The exponent of q in g, capped at MAX_VALUATION; 24 at q = 2 gives 3. Zero, which has no finite
// exponent, gives 0.
std::uint32_t valuation(BigInt g, std::uint64_t q) {
    if (g.is_zero()) return 0;
    if (const auto w = g.to_u64()) {
        std::uint64_t x = *w;
        std::uint32_t v = 0;
        while (v < MAX_VALUATION && x % q == 0) {
            x /= q;
            ++v;
        }
        return v;
    }
    const BigInt bq(q);
    std::uint32_t v = 0;
    while (v < MAX_VALUATION && g.mod_floor(bq).is_zero()) {
        g /= bq;
        ++v;
    }
    return v;
}

// The gcd of p^e - 1 over the degrees e of the irreducible factors of f modulo p, in words
// while the powers fit.
BigInt residue_orders_gcd(const std::vector<std::uint64_t>& degrees, std::uint64_t p) {
    std::uint64_t w = 0;
    bool words = true;
    for (const std::uint64_t deg : degrees) {
        const auto q = ntheory::checked_pow(p, deg);
        words = q.has_value();
        // One power too large for a word discards the partial gcd, and the loop below starts again
        // in big integers.
        if (!words) break;
        // Starting from 0 works since gcd(0, x) = x; p = 5 with degrees 1 and 2 gives gcd(4, 24) =
        // 4.
        w = std::gcd(w, *q - 1);
    }
    if (words) return BigInt(w);
    BigInt g(0);
    for (const std::uint64_t deg : degrees) g = g.gcd(BigInt(p).pow(static_cast<std::uint32_t>(deg)) - BigInt(1));
    return g;
}

// An upper bound for w in a totally complex field from the orders of the residue fields at
// up to 40 primes not dividing disc(f) = D, and the number of primes used.
std::pair<std::uint64_t, std::size_t> unity_bound(const Order& o, const BigInt& D,
                                                   std::span<const classgroup::certify::PrimeSplit> split) {
    const std::size_t n = o.n();
    std::vector<std::pair<std::uint64_t, BigInt>> data;
    std::size_t at = 0;
    for (std::uint64_t p = 3; p <= MAX_REDUCTION_PRIME && data.size() < MAX_REDUCTION_PRIMES; ++p) {
        // The primes of the given splitting are the primes up to its last one.
        while (at < split.size() && split[at].p < p) ++at;
        const bool listed = at < split.size() && split[at].p == p;
        const bool inside = at < split.size();
        if (inside && !listed) continue;
        if (!inside && !nmod::is_prime(p)) continue;
        if (D.abs_mod_u64(p) == 0) continue;
        // f is square-free modulo p: only the degrees of its irreducible factors matter here,
        // the residue degrees of the given splitting where it reaches p.
        std::vector<std::uint64_t> degrees;
        if (listed) {
            for (const auto& [f, e] : split[at].ideals) degrees.push_back(f);
        } else {
            degrees = poly::ddf_degrees(zpoly::reduce(o.f(), nmod::Modulus(p)), p);
        }
        data.emplace_back(p, residue_orders_gcd(degrees, p));
    }
    // W is built one prime power at a time. For x^2 + x + 1, p = 5 gives 24 and p = 7 gives 6; the
    // smallest exponents of 2 and 3 are both 1, so W = 2 * 3 = 6.
    std::uint64_t W = 1;
    for (std::uint64_t q = 2; q <= n + 1; ++q) {
        if (!nmod::is_prime(q)) continue;
        std::uint32_t e = MAX_VALUATION;
        bool any = false;
        for (const auto& [p, g] : data) {
            // Roots of unity of q-power order collapse to 1 modulo primes above q, so p = q says
            // nothing about them.
            if (p == q) continue;
            const std::uint32_t v = valuation(g, q);
            e = any ? std::min(e, v) : v;
            any = true;
        }
        if (e == 0 || q - 1 > n) continue;
        // The largest t <= e with (q - 1) q^(t-1) <= n.
        std::uint32_t t = 1;
        std::uint64_t phi = q - 1;
        // Dividing n instead of multiplying phi avoids overflow. For n = 4, q = 2, e = 3, phi goes
        // 1, 2, 4 and t ends at 3, contributing 8.
        while (t < e && phi <= n / q) {
            phi *= q;
            ++t;
        }
        std::uint64_t contribution = 1;
        for (std::uint32_t i = 0; i < t; ++i) contribution *= q;
        W = W > std::numeric_limits<std::uint64_t>::max() / contribution ? std::numeric_limits<std::uint64_t>::max()
                                                                          : W * contribution;
    }
    return {W, data.size()};
}

}  // namespace

RootsOfUnity roots_of_unity(const Order& o, const Embeddings& e, const BigInt& poly_disc,
                            std::span<const classgroup::certify::PrimeSplit> split) {
    const std::size_t n = o.n();
    std::vector<Elem> unit(n, Elem(n, BigInt(0)));
    for (std::size_t i = 0; i < n; ++i) unit[i][i] = BigInt(1);
    // Works in a reduced basis of the order, which keeps the enumeration small; B converts the
    // coordinates found back to the order's basis.
    const std::vector<Elem> B = embed::lll_weighted(unit, e, {});
    std::vector<std::vector<CDouble>> images;
    for (const Elem& b : B) images.push_back(e.sigma(b));
    const std::size_t places = e.r1 + e.r2;
    lattice::Matrix q(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double g = 0;
            // A complex place stands for two conjugate embeddings, hence the weight 2.
            for (std::size_t k = 0; k < places; ++k)
                g += (k < e.r1 ? 1.0 : 2.0) * (images[i][k].re * images[j][k].re + images[i][k].im * images[j][k].im);
            q[i][j] = g;
        }
    lattice::cholesky_form(q);
    // A root of unity has absolute value 1 in all n embeddings, so its form value is exactly n;
    // the factor just above 1 absorbs rounding.
    const auto found = lattice::short_vectors(q, static_cast<double>(n) * 1.000000001, MAX_VECTORS);

    RootsOfUnity out{0, false};
    for (const auto& v : found) {
        Elem y(n, BigInt(0));
        for (std::size_t i = 0; i < n; ++i)
            if (v[i] != 0)
                for (std::size_t k = 0; k < n; ++k) y[k] += BigInt(v[i]) * B[i][k];
        // Short vectors need not be roots of unity, so only those passing the exact test count.
        // Both y and -y are listed, so neither is added by hand.
        if (is_root_of_unity(o, y)) ++out.w;
    }
    if (e.r1 > 0) {
        // A real embedding sends roots of unity to 1 or -1, so exactly 2 exist.
        out.proven = out.w == 2;
    } else {
        const auto [W, primes] = unity_bound(o, poly_disc, split);
        // If the vector limit cut the search short, the count can fall below W and the result
        // stays unproven.
        out.proven = primes > 1 && W == out.w;
    }
    return out;
}

}  // namespace nf
