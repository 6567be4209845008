// The invariants of X0(N).
#include "modsym/level.hpp"

#include <algorithm>
#include <string>

#include "core/interrupt.hpp"

namespace modsym::exact {

namespace {

// Visits every divisor d of the number with factor list fl, passing g = gcd(d, N/d) and
// phi(g), both read off the exponents: a prime p^e of N contributes p^min(j, e - j) to g
// when p^j exactly divides d.
template <class F>
void for_each_divisor(const FactorList& fl, std::size_t i, std::uint64_t g, std::uint64_t phi_g, F& f) {
    if (i == fl.size()) {
        f(g, phi_g);
        return;
    }
    interrupt::poll();
    auto [p, e] = fl[i];
    for (std::uint32_t j = 0; j <= e; ++j) {
        const std::uint32_t m = std::min(j, e - j);
        const std::uint64_t pm = ntheory::ipow(p, m);
        for_each_divisor(fl, i + 1, g * pm, phi_g * (m == 0 ? 1 : pm / p * (p - 1)), f);
    }
}

}  // namespace

qn::Result<LevelData> level_data(std::uint64_t n) {
    if (n == 0 || n > MAX_LEVEL_DATA) return qn::err("level N = " + std::to_string(n) + " out of range");
    const FactorList fl = ntheory::factor(n);
    const auto psi = static_cast<std::uint64_t>(ntheory::dedekind_psi(n, fl));

    // Elliptic points of order 2 and 3 (Shimura, Prop. 1.43).
    std::int64_t nu2 = 1, nu3 = 1;
    for (auto [p, e] : fl) {
        nu2 *= p == 2 ? (e >= 2 ? 0 : 1) : (p % 4 == 1 ? 2 : 0);
        nu3 *= p == 3 ? (e >= 2 ? 0 : 1) : (p % 3 == 1 ? 2 : 0);
    }

    // The cusps of X0(N) are counted by d | N with phi(gcd(d, N/d)) cusps each; up to the
    // sign involution a class of size phi(g) pairs up when g > 2. Enumerating the divisors
    // from the factorisation gives the same sums as scanning d = 1 .. N.
    std::uint64_t cusps = 0, classes = 0;
    auto visit = [&](std::uint64_t g, std::uint64_t phi_g) {
        cusps += phi_g;
        classes += g > 2 ? phi_g / 2 : phi_g;
    };
    for_each_divisor(fl, 0, 1, 1, visit);

    const __int128 twelve_g = static_cast<__int128>(psi) - 3 * nu2 - 4 * nu3 - 6 * static_cast<__int128>(cusps) + 12;
    const auto genus = static_cast<std::uint64_t>(twelve_g / 12);
    const std::uint64_t eisenstein = classes - 1;
    return LevelData{psi, genus, cusps, eisenstein, eisenstein + genus};
}

}  // namespace modsym::exact
