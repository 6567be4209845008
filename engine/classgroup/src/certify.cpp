#include "classgroup/certify.hpp"

#include <cmath>

#include "arith/fixed.hpp"
#include "bigint/ntheory.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace classgroup::certify {

namespace {

using u128 = unsigned __int128;

// The first limit and the number of doublings tried before the last one.
constexpr std::uint64_t FIRST_X = 1152;
constexpr int DOUBLINGS = 10;
constexpr double LN_2PI = 1.8378770664093453;

double K(double X) { return std::sqrt(X) * std::log(3 * X); }
double u(double X) { return 1 + 3.88 / std::log(X / 9); }
double v(double x) { return 1 + 2 / std::sqrt(x); }

// The truncation error E(X) for degree n and x = ln|disc|.
double truncation(double X, std::size_t n, double x) {
    const double vx = v(x);
    return (2.324 * x / K(X)) * (4.26 * static_cast<double>(n - 1) / (std::sqrt(X) * x) + u(X) * vx * vx);
}

// The splitting of p in Q(sqrt(D0)) from the Kronecker symbol (D0 / p): 1, -1 or 0.
std::vector<std::pair<std::uint32_t, std::uint32_t>> splitting(int chi) {
    if (chi == 1) return {{1, 1}, {1, 1}};
    if (chi == -1) return {{2, 1}};
    return {{1, 2}};
}

int kronecker2(std::uint64_t m8) {
    if (m8 == 1 || m8 == 7) return 1;
    if (m8 == 3 || m8 == 5) return -1;
    return 0;
}

// For a prime p dividing the conductor of the order of discriminant d: the Kronecker symbol
// of the fundamental discriminant at p. Absent when p does not divide the conductor.
std::optional<int> conductor_character(const BigInt& d, std::uint64_t p) {
    BigInt r = d;
    const BigInt P(p);
    unsigned e = 0;
    while (true) {
        auto [q, rem] = r.div_rem(P);
        if (!rem.is_zero()) break;
        r = std::move(q);
        ++e;
    }
    if (p == 2) {
        // r = d / 2^e is odd. The fundamental discriminant keeps 2^0 (when r = 1 mod 4 and e
        // is even), 2^2 (r = 3 mod 4, e even) or 2^3 (e odd).
        if (e < 2) return std::nullopt;
        const std::uint64_t r4 = r.mod_u64(4);
        const unsigned f2 = e % 2 == 1 ? (e - 1) / 2 - 1 : (r4 == 1 ? e / 2 : e / 2 - 1);
        if (f2 == 0) return std::nullopt;
        if (e % 2 == 1 || r4 == 3) return 0;
        return kronecker2(r.mod_u64(8));
    }
    if (e < 2) return std::nullopt;
    if (e % 2 == 1) return 0;
    return ntheory::jacobi(r.mod_u64(p), p);
}

}  // namespace

std::pair<bool, std::uint64_t> choose_x(std::size_t n, double x) {
    std::uint64_t X = FIRST_X;
    for (int k = 0; k < DOUBLINGS; ++k, X *= 2)
        if (truncation(static_cast<double>(X), n, x) <= 0.1) return {true, X};
    return {truncation(static_cast<double>(X), n, x) <= 0.25, X};
}

Sum b_k(std::span<const PrimeSplit> primes, std::uint64_t Y) {
    const double Yd = static_cast<double>(Y);
    const double c = std::sqrt(Yd) * std::log(Yd);
    Sum s{0, 0, 0};
    for (const PrimeSplit& e : primes) {
        if (e.p >= Y) break;
        const double l = std::log(static_cast<double>(e.p));
        for (const auto& [f, ram] : e.ideals) {
            const double vv = f * l;
            // N = p^(f t) exactly; stop on overflow or at N >= Y.
            u128 pf = 1;
            bool overflow = false;
            for (std::uint32_t i = 0; i < f && !overflow; ++i) {
                if (pf > (~u128{0}) / e.p) overflow = true;
                else pf *= e.p;
            }
            if (overflow) continue;
            u128 N = pf;
            for (std::uint64_t t = 1; N < Y; ++t) {
                const double Nd = static_cast<double>(N), sq = std::sqrt(Nd);
                const double tau = (c / (static_cast<double>(t) * sq * vv) - 1) * (vv / sq);
                s.S += tau;
                s.A += std::fabs(tau);
                ++s.T;
                if (N > (~u128{0}) / pf) break;
                N *= pf;
            }
        }
        u128 N = e.p;
        for (std::uint64_t j = 1; N < Y; ++j) {
            const double Nd = static_cast<double>(N), sq = std::sqrt(Nd);
            const double tau = (c / (static_cast<double>(j) * sq * l) - 1) * (l / sq);
            s.S -= tau;
            s.A += std::fabs(tau);
            ++s.T;
            if (N > (~u128{0}) / e.p) break;
            N *= e.p;
        }
    }
    return s;
}

double log_hr_lower(std::span<const PrimeSplit> primes, std::uint64_t X, std::size_t n, std::size_t r1,
                    std::size_t r2, double x, std::uint32_t w) {
    qn::check(n > 1 && X >= 69 && X % 9 == 0, "assertion failed: n > 1 && x >= 69 && x % 9 == 0");
    const Sum s1 = b_k(primes, X), s2 = b_k(primes, X / 9);
    const double Xd = static_cast<double>(X);
    const double k = 3 / (2 * std::sqrt(Xd) * std::log(3 * Xd));
    const double B = (s1.S - s2.S) * k;
    const double rho = std::fabs(B) * 1e-12 + k * 4.5e-16 *
                                                  (s1.A * (static_cast<double>(s1.T) + 20) +
                                                   s2.A * (static_cast<double>(s2.T) + 20));
    const double G = std::log(static_cast<double>(w)) + x / 2 - static_cast<double>(r1) * 0.6931471805599453 -
                     static_cast<double>(r2) * LN_2PI;
    const double V = G + B - 1.000000001 * truncation(Xd, n, x) - rho;
    return V - 1e-9 * (1 + std::fabs(G));
}

std::optional<double> quadratic_log_hr_lower(const BigInt& d) {
    const double x = std::log(real::to_f64(d.abs(), 0));
    const auto [ok, X] = choose_x(2, x);
    if (!ok) return std::nullopt;
    const std::size_t r1 = d.is_negative() ? 0 : 2, r2 = d.is_negative() ? 1 : 0;
    std::vector<PrimeSplit> list;
    // ln of the Euler factors (1 - chi(p)/p) at the conductor primes found; their product is
    // h R of the order over f h R of the maximal order.
    double euler = 0;
    const auto primes = ntheory::primes_up_to(X);
    list.reserve(primes.size());
    for (std::size_t i = 0; i < primes.size(); ++i) {
        const std::uint64_t p = primes[i];
        interrupt::poll_every(i, 1023);
        int chi;
        if (p == 2) chi = kronecker2(d.mod_u64(8));
        else chi = ntheory::jacobi(d.mod_u64(p), p);
        if (chi == 0) {
            if (const auto c = conductor_character(d, p)) {
                chi = *c;
                euler += std::log1p(-static_cast<double>(chi) / static_cast<double>(p));
            }
        }
        list.push_back({p, splitting(chi)});
    }
    // Conductor primes above X: each takes a factor p^2 > X^2 of |d| and moves hR by a
    // factor of at least 1 - 1/(X + 1).
    const double hidden = std::floor(x / (2 * std::log(static_cast<double>(X + 1))));
    const double slack = -hidden * std::log1p(-1.0 / static_cast<double>(X + 1));
    return log_hr_lower(list, X, 2, r1, r2, x, 2) + euler - slack;
}

}  // namespace classgroup::certify
