// The x-coordinate search: for each s, the r with F(r, s) a square modulo thirteen small
// primes (a wheel of 5 * 7 * 11 * 13 = 5005 offsets, then nine table lookups) are evaluated
// exactly in 128-bit integers and given to the exact square test.
#include <array>
#include <cmath>

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace search {

namespace {

using u128 = unsigned __int128;

// F(r, s) for |r| <= rmax and s <= smax stays below this, well inside 128 bits.
constexpr double GUARD = 1e37;
constexpr std::uint64_t WHEEL[] = {5, 7, 11, 13};
constexpr std::uint64_t BLOCK = 5005;
constexpr std::uint64_t FILTER[] = {17, 19, 23, 29, 31, 37, 41, 43, 47};
constexpr std::size_t NF = 9;

std::uint64_t mod_u(i128 x, std::uint64_t m) {
    const i128 r = x % static_cast<i128>(m);
    return static_cast<std::uint64_t>(r < 0 ? r + static_cast<i128>(m) : r);
}

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

double absd(i128 x) { return std::fabs(static_cast<double>(x)); }

// The residue table of one modulus for this s: entry k is 1 when F(k, s) is a square
// modulo m. Everything is reduced modulo m first, so no value outside the guarded range is
// ever formed (F(k, s) itself may not fit 128 bits when k > rmax).
std::vector<std::uint8_t> ok_table(std::uint64_t m, const std::vector<std::uint8_t>& square, i128 b2, i128 b4,
                                   i128 b6, std::uint64_t s) {
    const std::uint64_t B2 = mod_u(b2, m), B4 = mod_u(b4, m), B6 = mod_u(b6, m), sm = s % m;
    const std::uint64_t s2 = sm * sm % m, s4 = s2 * s2 % m, s6 = s4 * s2 % m;
    const std::uint64_t A = B2 * s2 % m, B = 2 * B4 % m * s4 % m, C = B6 * s6 % m;
    std::vector<std::uint8_t> ok(m);
    for (std::uint64_t k = 0; k < m; ++k) ok[k] = square[(((4 * k + A) % m * k + B) % m * k + C) % m];
    return ok;
}

}  // namespace

qn::Result<std::vector<std::pair<i128, std::uint64_t>>> x_coordinates(i128 b2, i128 b4, i128 b6, std::uint64_t rmax,
                                                                      std::uint64_t smax, std::uint64_t limit) {
    // 1. The range guard, before anything else.
    const double R = static_cast<double>(rmax), S = static_cast<double>(smax);
    double t = R * R * R * 4;
    t = absd(b2) * R * R * S * S + t;
    t = (2 * absd(b4)) * R * (S * S) * (S * S) + t;
    t = (S * S) * (S * S) * (S * S) * absd(b6) + t;
    if (t > GUARD) return qn::err("the point search needs numbers beyond 128 bits");
    // The work grows with smax (2 rmax + 1) even where F stays small (b = 0 passes the guard
    // for every smax), so it is bounded as well.
    const double candidates = S * (2 * R + 1 + BLOCK);
    if (candidates > static_cast<double>(MAX_CANDIDATES))
        return qn::err("the point search is too large: " + qn::exponent_form(candidates) + " candidates (limit " +
                       qn::exponent_form(static_cast<double>(MAX_CANDIDATES)) + ")");

    // 2. Squares modulo each sieve modulus (0 counts).
    std::array<std::vector<std::uint8_t>, 13> square;
    std::array<std::uint64_t, 13> mods{};
    for (std::size_t i = 0; i < 4; ++i) mods[i] = WHEEL[i];
    for (std::size_t i = 0; i < NF; ++i) mods[4 + i] = FILTER[i];
    for (std::size_t i = 0; i < 13; ++i) {
        square[i].assign(mods[i], 0);
        for (std::uint64_t k = 0; k < mods[i]; ++k) square[i][k * k % mods[i]] = 1;
    }

    std::vector<std::pair<i128, std::uint64_t>> found;
    if (smax == 0) return found;

    struct Candidate {
        i128 o;
        std::array<std::uint8_t, NF> res;
    };
    std::vector<Candidate> candidates_list;
    candidates_list.reserve(BLOCK);
    const i128 rmax_i = static_cast<i128>(rmax);
    for (std::uint64_t s = 1; s <= smax; ++s) {
        interrupt::poll();
        // F(r, s) = ((4 r + A) r + B) r + C, wrapping: the guard keeps the final value in range.
        const u128 s2 = static_cast<u128>(s) * s;
        const u128 A = static_cast<u128>(b2) * s2, B = 2 * static_cast<u128>(b4) * s2 * s2,
                   C = static_cast<u128>(b6) * s2 * s2 * s2;
        std::array<std::vector<std::uint8_t>, 13> ok;
        for (std::size_t i = 0; i < 13; ++i) ok[i] = ok_table(mods[i], square[i], b2, b4, b6, s);

        candidates_list.clear();
        std::array<std::uint64_t, 4> start{};
        for (std::size_t i = 0; i < 4; ++i) start[i] = mod_u(-rmax_i, WHEEL[i]);
        for (std::uint64_t o = 0; o < BLOCK; ++o) {
            bool pass = true;
            for (std::size_t i = 0; i < 4 && pass; ++i) pass = ok[i][(start[i] + o) % WHEEL[i]] != 0;
            if (!pass) continue;
            Candidate c{static_cast<i128>(o), {}};
            for (std::size_t i = 0; i < NF; ++i) c.res[i] = static_cast<std::uint8_t>(o % FILTER[i]);
            candidates_list.push_back(c);
        }

        std::uint64_t block = 0;
        for (i128 base = -rmax_i; base <= rmax_i; base += BLOCK, ++block) {
            // One block is short, but there are 2 rmax / 5005 of them for each s.
            if (block != 0) interrupt::poll_every(block, 255);
            std::array<std::uint64_t, NF> bm{};
            for (std::size_t i = 0; i < NF; ++i) bm[i] = mod_u(base, FILTER[i]);
            for (const Candidate& c : candidates_list) {
                const i128 r = base + c.o;
                if (r > rmax_i) break;
                bool pass = true;
                for (std::size_t i = 0; i < NF && pass; ++i) {
                    std::uint64_t k = bm[i] + c.res[i];
                    if (k >= FILTER[i]) k -= FILTER[i];
                    pass = ok[4 + i][k] != 0;
                }
                if (!pass) continue;
                const u128 ur = static_cast<u128>(r);
                const i128 v = static_cast<i128>(((4 * ur + A) * ur + B) * ur + C);
                if (v < 0) continue;
                if (!quartic::is_square(static_cast<u128>(v))) continue;
                if (s > 1) {
                    const std::uint64_t ar = static_cast<std::uint64_t>(r < 0 ? -r : r);
                    if (gcd(ar, s) != 1) continue;
                }
                found.emplace_back(r, s);
                if (found.size() >= limit) return found;
            }
        }
    }
    return found;
}

}  // namespace search
