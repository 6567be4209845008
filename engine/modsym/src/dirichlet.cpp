// The group of Dirichlet characters modulo n: generators by the Chinese remainder theorem,
// the discrete-logarithm table by one walk over all exponent vectors, and characters built
// from it.
#include "modsym/dirichlet.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/interrupt.hpp"
#include "level_arith.hpp"
#include "modsym/level.hpp"

namespace modsym {

namespace {

// Marks the logarithm row of a non-unit: a real digit is always below its order.
constexpr std::uint64_t NO_LOG = ~std::uint64_t{0};

// Inverse of a modulo m for gcd(a, m) = 1 (extended Euclid).
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t m) {
    __int128 r0 = m, r1 = a % m, s0 = 0, s1 = 1;
    while (r1 != 0) {
        const __int128 q = r0 / r1;
        r0 -= q * r1;
        std::swap(r0, r1);
        s0 -= q * s1;
        std::swap(s0, s1);
    }
    __int128 s = s0 % static_cast<__int128>(m);
    if (s < 0) s += m;
    return static_cast<std::uint64_t>(s);
}

// The least primitive root modulo p^e for an odd prime p: r prime to p with
// r^(phi/t) != 1 for every prime t of phi.
std::uint64_t primitive_root(std::uint64_t p, std::uint32_t e) {
    const std::uint64_t q = arith::ipow(p, e);
    const std::uint64_t phi = q / p * (p - 1);
    const auto ts = exact::factor(phi);
    for (std::uint64_t r = 2; r < q; ++r) {
        interrupt::poll_every(r, 0xFF);
        if (r % p == 0) continue;
        bool primitive = true;
        for (auto [t, k] : ts)
            if (arith::pow_mod(r, phi / t, q) == 1) {
                primitive = false;
                break;
            }
        if (primitive) return r;
    }
    qn::panic("no primitive root mod " + std::to_string(q));
}

}  // namespace

qn::Result<DirichletGroup> DirichletGroup::create(std::uint64_t n) {
    if (n == 0) return qn::err("the level must be a positive integer");
    DirichletGroup g;
    g.n = n;
    for (auto [p, e] : exact::factor(n)) {
        const std::uint64_t q = arith::ipow(p, e);
        const std::uint64_t c = n / q;
        const std::uint64_t c_inv = inverse_mod(c % q, q);
        // The residue congruent to r modulo p^e and to 1 modulo n / p^e: c i + 1 with the
        // least i >= 0, i = (r - 1) / c modulo p^e.
        auto lift = [&](std::uint64_t r) {
            const std::uint64_t i = arith::mul_mod((r + q - 1) % q, c_inv, q);
            return static_cast<std::uint64_t>((static_cast<unsigned __int128>(c) * i + 1) % n);
        };
        auto add = [&](std::uint64_t gen, std::uint64_t order, bool second) {
            g.gens.push_back(gen);
            g.orders.push_back(order);
            g.prime_powers.push_back({p, e, second});
        };
        if (p == 2) {
            if (e >= 2) add(lift(q - 1), 2, false);
            if (e >= 3) add(lift(5), q / 4, true);
        } else {
            add(lift(primitive_root(p, e)), q / p * (p - 1), false);
        }
    }
    for (auto o : g.orders) g.exponent = std::lcm(g.exponent, o);

    const std::size_t width = g.gens.size();
    if (width == 0) return g;
    if (n > MAX_LOG_DIGITS / width)
        return qn::err("the discrete logarithm table mod N would pass 2^30 digits: " + std::to_string(n));

    // Walk all exponent vectors, first digit fastest; prefix[j] holds the product of
    // gens_i^digit_i over i >= j, so each step costs one multiplication on average.
    g.log_digits_.assign(n * width, 0);
    for (std::uint64_t a = 0; a < n; ++a) g.log_digits_[a * width] = NO_LOG;
    std::vector<std::uint64_t> digits(width, 0), prefix(width + 1, 1 % n);
    for (std::uint64_t step = 0;; ++step) {
        interrupt::poll_every(step, 0xFFF);
        std::copy(digits.begin(), digits.end(), g.log_digits_.begin() + prefix[0] * width);
        std::size_t j = 0;
        while (j < width && ++digits[j] == g.orders[j]) digits[j++] = 0;
        if (j == width) break;
        prefix[j] = arith::mul_mod(prefix[j], g.gens[j], n);
        for (std::size_t i = 0; i < j; ++i) prefix[i] = prefix[j];
    }
    return g;
}

DirichletGroup::DirichletGroup(std::uint64_t n) : DirichletGroup(create(n).value()) {}

bool DirichletGroup::is_unit(std::uint64_t a) const {
    if (n == 1) return true;
    if (gens.empty()) return std::gcd(a, n) == 1;
    return log_digits_[a * gens.size()] != NO_LOG;
}

std::span<const std::uint64_t> DirichletGroup::logs(std::uint64_t a) const {
    const std::size_t width = gens.size();
    if (width == 0 || a >= n || !is_unit(a)) return {};
    return {log_digits_.data() + a * width, width};
}

std::vector<std::uint64_t> DirichletGroup::vector(std::uint64_t index) const {
    std::vector<std::uint64_t> out(orders.size());
    for (std::size_t j = 0; j < orders.size(); ++j) {
        out[j] = index % orders[j];
        index /= orders[j];
    }
    return out;
}

Character DirichletGroup::character(std::span<const std::uint64_t> exps) const {
    const std::uint64_t m = exponent;
    const std::size_t count = std::min(exps.size(), gens.size());
    // chi(a) = prod_j zeta_(o_j)^(x_j l_j) = zeta_m^(sum_j (x_j l_j mod o_j) m / o_j), and
    // (x l mod o) (m / o) = x l (m / o) modulo m, so each generator contributes a fixed
    // multiple c_j = x_j (m / o_j) mod m of its logarithm.
    std::vector<std::uint64_t> c(count);
    for (std::size_t j = 0; j < count; ++j) c[j] = arith::mul_mod(exps[j] % orders[j], m / orders[j], m);
    std::vector<std::uint32_t> table(n, NOT_UNIT);
    for (std::uint64_t a = 0; a < n; ++a) {
        interrupt::poll_every(a, 0xFFF);
        if (!is_unit(a)) continue;
        const auto l = logs(a);
        std::uint64_t e = 0;
        for (std::size_t j = 0; j < std::min(count, l.size()); ++j) e = (e + arith::mul_mod(c[j], l[j], m)) % m;
        table[a] = static_cast<std::uint32_t>(e);
    }
    // Built from discrete logarithms, the table is a homomorphism by construction.
    auto chi = Character::from_multiplicative_table(n, m, std::move(table));
    if (!chi) qn::panic("a character");
    return std::move(chi).value().minimal();
}

}  // namespace modsym
