// The exact search for integer quartics with invariants I and J. For each admissible
// leading coefficient a, H = 8ac - 3b^2 runs over a window of multiples of 4; a value of H
// survives when V = 48 I a^2 H - H^3 - 64 J a^3 is 27 times a square R^2, and then b, c, d, e
// follow exactly from (a, H, R). The windows come from the reduced real quartics with the
// same invariants; residue tables sieve H before anything is evaluated exactly.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ap/quartic.hpp"
#include "bigint/bigint.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/saturate.hpp"
#include "core/text.hpp"

namespace quartic {

namespace {

constexpr double GUARD = 3e37;   // |H|^3, |48 I a^2 H| and |64 J a^3| stay below 2^127 / 5
// The wheel 27 * 5 * 7 * 11 sieves whole blocks; the filter moduli are looked up per index.
constexpr std::uint64_t WHEEL[] = {27, 5, 7, 11};
constexpr std::uint64_t BLOCK = 10395;
constexpr std::uint64_t FILTER[] = {13, 17, 19, 23, 29, 31, 37};

// Residues modulo 4 of (a, b, c, d, e) that the search keeps.
constexpr std::array<std::array<int, 5>, 8> PATTERNS = {{
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1},
    {0, 0, 1, 0, 0},
    {0, 0, 1, 2, 1},
    {1, 0, 0, 0, 0},
    {1, 0, 2, 0, 1},
    {1, 2, 1, 0, 0},
    {1, 2, 3, 2, 1},
}};

i128 floor_div(i128 x, i128 d) {   // d > 0
    i128 q = x / d;
    if (x % d != 0 && x < 0) --q;
    return q;
}

// Wrapping products and sums: the recomputed invariants are exact modulo 2^128, and equal to
// the true values, which fit, whenever the quartic is genuine.
u128 w(i128 x) { return static_cast<u128>(x); }

i128 sat_i128(double x) {
    constexpr double TOP = 170141183460469231731687303715884105728.0;   // 2^127
    if (std::isnan(x)) return 0;
    if (x >= TOP) return std::numeric_limits<i128>::max();
    if (x < -TOP) return std::numeric_limits<i128>::min();
    return static_cast<i128>(x);
}

qn::Error too_large(std::uint64_t cost, std::uint64_t limit) {
    return qn::err("the quartic search is too large: " + qn::exponent_form(static_cast<double>(cost)) + " candidates (limit " +
                   qn::exponent_form(static_cast<double>(limit)) + ")");
}

struct Window {
    i128 a, lo, hi;
};

}  // namespace

std::optional<u128> is_square(u128 n) {
    // Bit masks of the squares modulo 64, 63, 65 and 11 reject most non-squares cheaply.
    static const auto masks = [] {
        struct M {
            std::uint64_t m64 = 0;
            bool m63[63]{}, m65[65]{}, m11[11]{};
        } t;
        for (std::uint64_t k = 0; k < 65; ++k) {
            t.m64 |= std::uint64_t{1} << (k * k % 64);
            t.m63[k * k % 63] = true;
            t.m65[k * k % 65] = true;
            t.m11[k * k % 11] = true;
        }
        return t;
    }();
    if (((masks.m64 >> static_cast<unsigned>(n % 64)) & 1) == 0) return std::nullopt;
    if (!masks.m63[static_cast<unsigned>(n % 63)] || !masks.m65[static_cast<unsigned>(n % 65)] ||
        !masks.m11[static_cast<unsigned>(n % 11)])
        return std::nullopt;
    u128 r = static_cast<u128>(std::sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    if (r * r == n) return r;
    return std::nullopt;
}

std::vector<std::uint8_t> table(std::uint64_t m, i128 P, i128 Q) {
    std::vector<std::uint8_t> t(m, 0);
    const std::uint64_t pm = ntheory::residue<i128>(P, m), qm = ntheory::residue<i128>(Q, m);
    for (std::uint64_t k = 0; k < m; ++k) {
        const std::uint64_t h = 4 * k % m;
        const std::uint64_t v = (h * ((pm + m * m - h * h % m) % m) % m + m - qm) % m;
        if (m == 27) {
            t[k] = v == 0;
        } else {
            const std::uint64_t w3 = 3 * v % m;
            t[k] = w3 == 0 || ntheory::jacobi(w3, m) == 1;
        }
    }
    return t;
}

qn::Result<Found> search(i128 I, i128 J, std::uint64_t max_cost) {
    // 1. Singular invariants: 4 I^3 = J^2 when all four values fit.
    {
        i128 I2, I3, I3x4, J2;
        const bool over = __builtin_mul_overflow(I, I, &I2) || __builtin_mul_overflow(I2, I, &I3) ||
                          __builtin_mul_overflow(I3, static_cast<i128>(4), &I3x4) || __builtin_mul_overflow(J, J, &J2);
        if (!over && I3x4 == J2) return qn::err("the invariants are singular (4 I^3 = J^2)");
    }
    const double dI = static_cast<double>(I), dJ = static_cast<double>(J);
    const std::uint64_t limit = std::min(max_cost, COST_CEILING);
    Found out;
    std::vector<Window> windows;

    // 2-3. Windows of (a, H) from each reduced real type.
    for (const Real& type : real_types(dI, dJ)) {
        const auto samples = circle(reduce(type));
        for (const int sign : {1, -1}) {
            double M = 0;
            for (const auto& [g, h] : samples)
                if (sign * g > M) M = sign * g;
            const i128 A = sat_i128(M * 1.3333333333333333 * 1.001 + 1);
            out.amax = std::max(out.amax, static_cast<std::uint64_t>(A));
            for (i128 k = 1; k <= A; ++k) {
                interrupt::poll_every(static_cast<std::uint64_t>(k), 63);
                const i128 a = sign * k;
                const double alpha = static_cast<double>(a);
                double vmin = 0, vmax = 0;
                bool any = false;
                for (const auto& [g, h] : samples) {
                    if (!(g / alpha >= 0.74)) continue;
                    const double v = h * alpha / g;
                    if (std::isnan(v)) continue;
                    if (!any) vmin = vmax = v, any = true;
                    vmin = std::min(vmin, v);
                    vmax = std::max(vmax, v);
                }
                if (!any) continue;
                const double margin = (vmax - vmin) * 0.01 + 8 * std::fabs(alpha);
                const double lo = std::floor(vmin - margin), hi = std::ceil(vmax + margin);
                const double X = std::max(std::fabs(lo), std::fabs(hi));
                // A window that is not finite cannot be sieved either: it fails the guard.
                if (!std::isfinite(X) || X * X * X > GUARD || alpha * 48 * alpha * std::fabs(dI) * X > GUARD ||
                    std::fabs(alpha) * std::fabs(alpha) * std::fabs(alpha) * 64 * std::fabs(dJ) > GUARD)
                    return qn::err("the quartic search needs numbers beyond 128 bits (|a| up to " + BigInt(A).to_string() +
                                   ", |H| up to " + qn::exponent_shortest(X) + ")");
                out.cost = qn::saturating_add(out.cost, qn::saturating_u64((hi - lo) * 0.25));
                // Past the limit the remaining windows are only counted, for the message; past
                // the ceiling even counting them could take without end.
                if (out.cost > COST_CEILING) return too_large(out.cost, limit);
                if (out.cost <= limit) windows.push_back({a, static_cast<i128>(lo), static_cast<i128>(hi)});
            }
        }
    }

    // 4. The cost limit, before any sieving.
    if (out.cost > limit) return too_large(out.cost, limit);

    // 5. Sieve each window.
    for (const Window& win : windows) {
        interrupt::poll();
        const i128 a = win.a;
        const i128 P = 48 * I * a * a, Q = 64 * J * a * a * a;
        const i128 t0 = floor_div(win.lo, 4) + 1, t1 = floor_div(win.hi, 4);
        if (t0 > t1) continue;
        const std::uint64_t n = static_cast<std::uint64_t>(t1 - t0 + 1);
        struct Tab {
            std::uint64_t m, offset;
            std::vector<std::uint8_t> t;
            bool at(std::uint64_t i) const { return t[(i + offset) % m] != 0; }
        };
        std::vector<Tab> wheel, filter;
        for (std::uint64_t m : WHEEL) wheel.push_back({m, ntheory::residue<i128>(t0, m), table(m, P, Q)});
        for (std::uint64_t m : FILTER) filter.push_back({m, ntheory::residue<i128>(t0, m), table(m, P, Q)});
        std::vector<std::uint64_t> offsets;
        for (std::uint64_t j = 0; j < BLOCK; ++j)
            if (std::all_of(wheel.begin(), wheel.end(), [&](const Tab& t) { return t.at(j); })) offsets.push_back(j);
        const i128 abs_a = a < 0 ? -a : a;
        for (std::uint64_t base = 0; base < n; base += BLOCK) {
            interrupt::poll_every(base / BLOCK, 15);
            for (const std::uint64_t j : offsets) {
                const std::uint64_t i = base + j;
                if (i >= n) break;
                if (!std::all_of(filter.begin(), filter.end(), [&](const Tab& t) { return t.at(i); })) continue;
                ++out.work;
                const i128 H = 4 * (t0 + static_cast<i128>(i));
                const i128 V = H * (P - H * H) - Q;
                if (V < 0 || V % 27 != 0) continue;
                const auto root = is_square(static_cast<u128>(V / 27));
                if (!root) continue;
                const i128 R = static_cast<i128>(*root);
                for (i128 b = 0; b <= 2 * abs_a; b += 2) {
                    const i128 S = H + 3 * b * b;
                    if (S % (8 * abs_a) != 0) continue;
                    const i128 c = S / (8 * a);
                    for (const i128 Rp : R != 0 ? std::vector<i128>{R, -R} : std::vector<i128>{0}) {
                        const i128 dn = Rp - b * b * b + 4 * a * b * c;
                        if (dn % (8 * a * a) != 0) continue;
                        const i128 d = dn / (8 * a * a);
                        const i128 en = I - c * c + 3 * b * d;
                        if (en % (12 * a) != 0) continue;
                        const i128 e = en / (12 * a);
                        const u128 I2 = 12 * w(a) * w(e) - 3 * w(b) * w(d) + w(c) * w(c);
                        const u128 J2 = 72 * w(a) * w(c) * w(e) + 9 * w(b) * w(c) * w(d) - 27 * w(a) * w(d) * w(d) -
                                        27 * w(e) * w(b) * w(b) - 2 * w(c) * w(c) * w(c);
                        if (I2 != w(I) || J2 != w(J)) continue;
                        const std::array<i128, 5> q{a, b, c, d, e};
                        std::array<int, 5> res;
                        for (int k = 0; k < 5; ++k) res[k] = static_cast<int>(ntheory::residue<i128>(q[k], 4));
                        if (std::find(PATTERNS.begin(), PATTERNS.end(), res) == PATTERNS.end()) continue;
                        out.quartics.push_back(q);
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace quartic
