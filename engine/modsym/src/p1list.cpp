#include "modsym/p1list.hpp"

#include <numeric>

#include "bigint/ntheory.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace modsym {
namespace {

// g = gcd(r, n) and s with s * r = g (mod n), s in [0, n); r in [0, n), n >= 1.
struct Bezout {
    std::uint64_t g, s;
};

Bezout bezout(std::uint64_t r, std::uint64_t n) {
    // Invariant: old_s * r = old_r (mod n).
    std::int64_t old_r = static_cast<std::int64_t>(r), cur_r = static_cast<std::int64_t>(n);
    std::int64_t old_s = 1, cur_s = 0;
    while (cur_r != 0) {
        const std::int64_t q = old_r / cur_r;
        old_r -= q * cur_r;
        std::swap(old_r, cur_r);
        old_s -= q * cur_s;
        std::swap(old_s, cur_s);
    }
    std::int64_t s = old_s % static_cast<std::int64_t>(n);
    if (s < 0) s += static_cast<std::int64_t>(n);
    return {static_cast<std::uint64_t>(old_r), static_cast<std::uint64_t>(s)};
}

// The normal form of the non-zero first coordinate r (mod n) with second coordinate t:
// (g, m) and the scalar that carries (r, t) there, or nothing when (r, t) is not a point.
// Products go through the level's word modulus, so any 64-bit level works.
struct Normal {
    std::uint64_t g, m, lambda;
};

std::optional<Normal> normalize_nonzero(const nmod::Modulus& mod, std::uint64_t r, std::uint64_t t) {
    const std::uint64_t n = mod.n();
    auto mulmod = [&](std::uint64_t a, std::uint64_t b) { return mod.mul(a, b); };   // both below n
    const Bezout b = bezout(r, n);
    const std::uint64_t g = b.g;
    if (std::gcd(g, t) > 1) return std::nullopt;
    std::uint64_t a = b.s;
    if (g == 1) return Normal{1, mulmod(t, a), a};
    // The units fixing g are the lambda = 1 (mod v) that are units mod n; a = 1 (mod v)
    // already, so stepping by v finds the first unit lift.
    const std::uint64_t v = n / g;
    while (std::gcd(a, n) > 1) a = (a + v) % n;
    const std::uint64_t m0 = mulmod(t, a);
    const std::uint64_t step = mulmod(m0, v);
    std::uint64_t m = m0, mult = 1, cand = m0, lam = 1 % n;
    for (std::uint64_t k = 1; k < g; ++k) {
        cand += step;
        if (cand >= n) cand -= n;
        lam += v;
        if (lam >= n) lam -= n;
        if (cand < m && std::gcd(lam, n) == 1) m = cand, mult = lam;
    }
    return Normal{g, m, mulmod(mult, a)};
}

}  // namespace

P1List::P1List(std::uint64_t level) : n(level), modulus(level < 2 ? 2 : level) {
    qn::check(level >= 1, "N must be at least 1");
    elements.emplace_back(0, 1);
    divisor_slot.assign(level + 1, -1);
    for (std::uint64_t c = 1; c < level; ++c) {
        interrupt::poll_every(c, 65535);
        if (level % c != 0) continue;
        interrupt::poll();
        divisor_slot[c] = static_cast<std::int32_t>(divisor_tables.size());
        std::vector<std::int32_t> table(level, -1);
        // (c : d) is normal when d is the least element of its orbit under the units
        // lambda = 1 + k v (v = N / c, 0 <= k < c). Scanning d upwards, the first element
        // met of each orbit is its least one; marking the rest of the orbit (with -2,
        // cleared when the scan passes it) makes the scan linear in N instead of N * c.
        const std::uint64_t v = level / c;
        std::vector<std::uint64_t> units;
        for (std::uint64_t k = 1, lam = 1 + v; k < c; ++k, lam += v)
            if (std::gcd(lam % level, level) == 1) units.push_back(lam % level);
        for (std::uint64_t d = 0; d < level; ++d) {
            interrupt::poll_every(d, 4095);
            if (std::gcd(c, d) != 1) continue;
            if (table[d] == -2) {
                table[d] = -1;
                continue;
            }
            table[d] = static_cast<std::int32_t>(elements.size());
            elements.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(d));
            for (std::uint64_t lam : units) table[d * lam % level] = -2;
        }
        divisor_tables.push_back(std::move(table));
    }
}

std::uint32_t P1List::index(std::int64_t c, std::int64_t d) const {
    const std::uint64_t r = ntheory::residue(c, n), t = ntheory::residue(d, n);
    if (r == 0) {
        if (std::gcd(t, n) != 1) qn::panic("not in P^1(Z/NZ)");
        return zero_index;
    }
    const auto nf = normalize_nonzero(modulus, r, t);
    if (!nf) qn::panic("not in P^1(Z/NZ)");
    const std::int32_t pos = divisor_tables[divisor_slot[nf->g]][nf->m];
    qn::check(pos >= 0, "not in P^1(Z/NZ)");
    return static_cast<std::uint32_t>(pos);
}

std::uint64_t P1List::table_bytes(std::uint64_t level) {
    const std::uint64_t proper_divisors = ntheory::divisor_count(ntheory::factor(level)) - 1;
    return 4 * level * proper_divisors + 4 * (level + 1) + 8 * p1::psi(level);
}

namespace p1 {

std::optional<Normalized> normalize_with_scalar(std::uint64_t n, std::uint64_t c, std::uint64_t d) {
    if (n == 1) return Normalized{0, 1, 0};
    const std::uint64_t r = c % n, t = d % n;
    if (r == 0) {
        const Bezout b = bezout(t, n);
        if (b.g != 1) return std::nullopt;
        return Normalized{0, 1, b.s};
    }
    const auto nf = normalize_nonzero(nmod::Modulus(n), r, t);
    if (!nf) return std::nullopt;
    return Normalized{nf->g, nf->m, nf->lambda};
}

std::uint64_t psi(std::uint64_t n) { return static_cast<std::uint64_t>(ntheory::dedekind_psi(n, ntheory::factor(n))); }

}  // namespace p1
}  // namespace modsym
