// Cohen-Oesterle dimension formulas for S_k(N, chi) and E_k(N, chi).
//
// 12 dim S_k = (k - 1) Psi(N) - 6 Lambda + 12 gamma4 S4 + 12 gamma3 S3 + 12 [k = 2, chi = 1]
// with S4 = sum of chi(x) over x^2 + 1 = 0 and S3 over x^2 + x + 1 = 0 modulo N. When chi
// passes the parity test both sums are integers: chi(x)^2 = chi(-1) = 1 on the first set,
// and on the second chi(x)^3 = 1 with x and x^-1 = x^2 both roots, so the values zeta_3 and
// zeta_3^2 come in conjugate pairs and each pair contributes -1. Everything is therefore
// counted exactly in 128-bit integers. A double evaluation drifts off the integer by more
// than 1e-6 once (k - 1) Psi nears 10^10 (N = 39, k = 2^31 - 2), and past 2^53 it lands on
// an integer that need not be the dimension.
#include "modsym/dims.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "modsym/level.hpp"

namespace modsym::dims {

namespace {

constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max();

void check_weight(std::uint64_t k) { qn::check(k >= 2, "assertion failed: k >= 2"); }

// chi(-1) = (-1)^k, read at the residue N - 1 (0 for N = 1).
bool parity_matches(const Character& chi, std::uint64_t k) {
    qn::check(chi.n >= 1 && chi.exponents.size() == chi.n, "a character mod N >= 1");
    const std::uint32_t e = chi.exponents[chi.n - 1];
    const bool even = e == NOT_UNIT || e % chi.order == 0;
    return even == (k % 2 == 0);
}

bool is_trivial(const Character& chi) {
    for (std::uint64_t a = 0; a < chi.n; ++a) {
        interrupt::poll_every(a, 0xFFFF);
        if (chi.exponents[a] != 0 && chi.exponents[a] != NOT_UNIT) return false;
    }
    return true;
}

// Calls f(x) for every x in [0, N) with x^2 + c1 x + 1 = 0 mod N (c1 = 0 or 1), keeping the
// quadratic and its forward difference 2x + 1 + c1 up to date by additions modulo N.
template <class F>
void for_each_root(std::uint64_t n, std::uint64_t c1, F&& f) {
    auto add_mod = [n](std::uint64_t a, std::uint64_t b) { return a >= n - b ? a - (n - b) : a + b; };
    const std::uint64_t two = 2 % n;
    std::uint64_t q = 1 % n, step = (1 + c1) % n;
    for (std::uint64_t x = 0; x < n; ++x) {
        interrupt::poll_every(x, 0xFFFF);
        if (q == 0) f(x);
        q = add_mod(q, step);
        step = add_mod(step, two);
    }
}

std::uint32_t root_exponent(const Character& chi, std::uint64_t x) {
    const std::uint32_t e = chi.exponents[x];
    qn::check(e != NOT_UNIT, "a root of x^2+1 or x^2+x+1 is a unit");
    return e;
}

std::string plain(double v) { return qn::shortest_fixed(v); }

// The formula in double precision, only to word the failure of a character whose sums are
// not the integers the parity rule promises (a table that is not a character).
[[noreturn]] void report_failure(const Character& chi, std::uint64_t k, unsigned __int128 psi,
                                 std::uint64_t lambda, int sgn4, int sgn3, bool trivial) {
    constexpr double TWO_PI = 6.283185307179586;
    const double order = static_cast<double>(chi.order);
    double re4 = 0, im4 = 0, re3 = 0, im3 = 0;
    auto add = [&](double& re, double& im) {
        return [&, order](std::uint64_t x) {
            const double a = TWO_PI * static_cast<double>(root_exponent(chi, x)) / order;
            re += std::cos(a);
            im += std::sin(a);
        };
    };
    if (sgn4 != 0) for_each_root(chi.n, 0, add(re4, im4));
    if (sgn3 != 0) for_each_root(chi.n, 1, add(re3, im3));
    const double gamma4 = sgn4 * 0.25, gamma3 = sgn3 / 3.0;
    double t = (static_cast<double>(k - 1) / 12.0) * static_cast<double>(psi);
    t = t - static_cast<double>(lambda) * 0.5;
    t = re4 * gamma4 + t;
    t = re3 * gamma3 + t;
    const double real = t + (k == 2 && trivial ? 1.0 : 0.0);
    const double imag = im3 * gamma3 + im4 * gamma4;
    qn::panic("Cohen-Oesterle gave " + plain(real) + " + " + plain(imag) + " i");
}

}  // namespace

std::uint64_t dim_cusp_forms(const Character& chi, std::uint64_t k) {
    check_weight(k);
    if (!parity_matches(chi, k)) return 0;
    const std::uint64_t n = chi.n;
    const std::uint64_t f = chi.conductor();
    const auto fl = ntheory::factor(n);
    const unsigned __int128 psi = ntheory::dedekind_psi(n, fl);

    // Lambda = prod_p lambda_p with r = v_p(N), s = v_p(f).
    std::uint64_t lambda = 1;
    for (auto [p, r] : fl) {
        const std::uint32_t s = ntheory::valuation(f, p);
        std::uint64_t l;
        if (2 * s > r) l = 2 * ntheory::ipow(p, r - s);
        else if (r % 2 == 0) l = ntheory::ipow(p, r / 2) + ntheory::ipow(p, r / 2 - 1);
        else l = 2 * ntheory::ipow(p, (r - 1) / 2);
        lambda *= l;
    }

    const int sgn4 = k % 4 == 0 ? 1 : (k % 4 == 2 ? -1 : 0);   // 4 gamma4
    const int sgn3 = k % 3 == 0 ? 1 : (k % 3 == 2 ? -1 : 0);   // 3 gamma3
    const bool trivial = k == 2 && is_trivial(chi);
    bool exact = true;

    // S4 = #{chi(x) = 1} - #{chi(x) = -1}.
    __int128 s4 = 0;
    if (sgn4 != 0)
        for_each_root(n, 0, [&](std::uint64_t x) {
            const std::uint64_t r = root_exponent(chi, x) % chi.order;
            if (r == 0) ++s4;
            else if (2 * static_cast<unsigned __int128>(r) == chi.order) --s4;
            else exact = false;
        });
    // 2 S3 = 2 #{chi(x) = 1} - #{chi(x) = zeta_3} - #{chi(x) = zeta_3^2}, real when the last
    // two counts agree.
    __int128 two_s3 = 0, zeta3 = 0, zeta3_sq = 0;
    if (sgn3 != 0)
        for_each_root(n, 1, [&](std::uint64_t x) {
            const std::uint64_t r = root_exponent(chi, x) % chi.order;
            if (r == 0) two_s3 += 2;
            else if (3 * static_cast<unsigned __int128>(r) == chi.order) ++zeta3;
            else if (3 * static_cast<unsigned __int128>(r) == 2 * static_cast<unsigned __int128>(chi.order)) ++zeta3_sq;
            else exact = false;
        });
    two_s3 -= zeta3 + zeta3_sq;

    const __int128 twelve_dim = static_cast<__int128>(k - 1) * static_cast<__int128>(psi) -
                                6 * static_cast<__int128>(lambda) + 3 * sgn4 * s4 + 2 * sgn3 * two_s3 +
                                (trivial ? 12 : 0);
    if (!exact || zeta3 != zeta3_sq || twelve_dim < 0 || twelve_dim % 12 != 0)
        report_failure(chi, k, psi, lambda, sgn4, sgn3, trivial);
    const __int128 dim = twelve_dim / 12;
    return dim > static_cast<__int128>(SATURATED) ? SATURATED : static_cast<std::uint64_t>(dim);
}

std::uint64_t dim_eisenstein(const Character& chi, std::uint64_t k) {
    check_weight(k);
    if (!parity_matches(chi, k)) return 0;
    const std::uint64_t f = chi.conductor();
    // A prime power p^r of N contributes the phi(p^m), m = min(j, r - j), of the j < r with
    // m <= r - v_p(f), plus 1 for j = r.
    unsigned __int128 e = 1;
    for (auto [p, r] : ntheory::factor(chi.n)) {
        const std::uint32_t s = ntheory::valuation(f, p);
        std::uint64_t c = 1;
        for (std::uint32_t j = 0; j < r; ++j) {
            const std::uint32_t m = std::min(j, r - j);
            if (m > r - s) continue;
            c += m == 0 ? 1 : ntheory::ipow(p, m) - ntheory::ipow(p, m - 1);
        }
        e *= c;
    }
    if (k == 2 && is_trivial(chi)) e -= 1;
    return e > SATURATED ? SATURATED : static_cast<std::uint64_t>(e);
}

std::uint64_t dim_modsym(const Character& chi, std::uint64_t k) {
    const unsigned __int128 s = dim_cusp_forms(chi, k);
    const unsigned __int128 total = 2 * s + dim_eisenstein(chi, k);
    return total > SATURATED ? SATURATED : static_cast<std::uint64_t>(total);
}

std::int64_t dim_new_cusp_forms(const Character& chi, std::uint64_t k) {
    const std::uint64_t n = chi.n, f = chi.conductor();
    __int128 sum = 0;
    for (const std::uint64_t m : ntheory::divisors(n)) {
        interrupt::poll();
        if (m % f != 0) continue;
        const std::int64_t beta = ntheory::new_coefficient(ntheory::factor(n / m));
        // A zero coefficient contributes nothing; its restriction need not be built.
        if (beta == 0) continue;
        sum += static_cast<__int128>(beta) * dim_cusp_forms(chi.restrict(m), k);
    }
    return static_cast<std::int64_t>(sum);
}

}  // namespace modsym::dims
