// The x-coordinate search. For each s, the r where F(r, s) is non-negative form at most
// three intervals, found exactly on the monotone stretches of the cubic. Over them a
// bit-parallel sieve runs: bit j of word q stands for r = 64 q + j, and for every sieve
// modulus m the words of admissible r (F(r, s) a square modulo m, and r prime to s where m
// shares a prime with s) repeat with period m in q, so a table of m words, laid out in the
// order of q, is ANDed into a run of words a whole run at a time. Only the r that survive
// every modulus meet the gcd test and then the exact evaluation and square test, in
// ascending order, so the points come out by s and then r.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace search {

namespace {

using u128 = unsigned __int128;

// F(r, s) for |r| <= rmax and s <= smax stays below this, well inside 128 bits.
constexpr double GUARD = 1e37;
// Work is still counted in the candidates of a wheel of 5005 offsets per block of r, as
// the limit on the size of a search was set in those units.
constexpr std::uint64_t BLOCK = 5005;

// The sieve moduli besides 64: prime powers and primes, their product far beyond the
// range of r, each halving the survivors or better. Every one only ever rejects an r
// where F(r, s) is no square (or r shares a prime with s), so the points are the same
// whatever the list.
constexpr std::uint32_t MODULI[] = {9, 25, 49, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71};
constexpr std::size_t NMOD = std::size(MODULI);
// Words sieved together: the tables hold m + RUN words so that a run never wraps.
constexpr std::size_t RUN = 32;
// RUN modulo each modulus: the advance of a table's index from one run to the next.
constexpr auto RUN_STEP = [] {
    std::array<std::uint32_t, NMOD> step{};
    for (std::size_t i = 0; i < NMOD; ++i) step[i] = RUN % MODULI[i];
    return step;
}();

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

double absd(i128 x) { return std::fabs(static_cast<double>(x)); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The cubic in r for one s: g(r) = F(r, s) = ((4 r + A) r + B) r + C, and its derivative
// g'(r) = 12 r^2 + 2 A r + B. Both are exact for |r| <= rmax: the guard bounds g there by
// 1e37 and g' by 6e37, so the wrap-around of an intermediate is harmless.
struct Cubic {
    u128 A, B, C;
    i128 at(std::int64_t r) const {
        const u128 ur = static_cast<u128>(static_cast<i128>(r));
        return static_cast<i128>(((4 * ur + A) * ur + B) * ur + C);
    }
    i128 slope(std::int64_t r) const {
        const u128 ur = static_cast<u128>(static_cast<i128>(r));
        return static_cast<i128>((12 * ur + 2 * A) * ur + B);
    }
};

struct Interval {
    std::int64_t lo, hi;
};

// The first k in [lo, hi] with pred(k), for a predicate false and then true on [lo, hi];
// hi + 1 when it is false throughout.
template <class P>
std::int64_t first_true(std::int64_t lo, std::int64_t hi, P pred) {
    std::int64_t a = lo, b = hi + 1;
    while (a < b) {
        const std::int64_t mid = a + (b - a) / 2;
        if (pred(mid))
            b = mid;
        else
            a = mid + 1;
    }
    return a;
}

// The r in [-R, R] with g(r) >= 0, as ascending disjoint intervals. g' is convex, so the
// integers where g' <= 0 form one run [m1, m2], on which g does not increase, and g
// increases on the integers outside it on either side; when there is no such integer,
// g' < 0 can only hold strictly between v and v + 1 (v the floor of the vertex -A/12), and g
// increases on the integers up to v and from v + 1 on. On each monotone stretch the r
// with g(r) >= 0 are a prefix or a suffix, found by bisection with exact values.
std::vector<Interval> non_negative(const Cubic& g, std::int64_t R) {
    std::vector<Interval> out;
    if (R == 0) {
        if (g.at(0) >= 0) out.push_back({0, 0});
        return out;
    }
    struct Stretch {
        std::int64_t lo, hi;
        bool increasing;
    };
    std::vector<Stretch> parts;
    // -A/12 is at most about 1e37 / R^2 in size, so its floor is compared with R in 128 bits.
    const i128 A = static_cast<i128>(g.A);
    const i128 nv = -A / 12 - ((-A) % 12 < 0 ? 1 : 0);
    auto slope_le0 = [&](std::int64_t k) { return g.slope(k) <= 0; };
    std::int64_t m1 = 0, m2 = -1;   // the run where g' <= 0, empty when m1 > m2
    std::int64_t split = R;         // with an empty run: g increases on [-R, split], [split + 1, R]
    if (nv < -R) {
        // g' does not decrease on [-R, R]: the run is a prefix.
        if (slope_le0(-R)) m1 = -R, m2 = first_true(-R, R, [&](std::int64_t k) { return !slope_le0(k); }) - 1;
    } else if (nv >= R) {
        // g' does not increase on [-R, R]: the run is a suffix.
        if (slope_le0(R)) m1 = first_true(-R, R, slope_le0), m2 = R;
    } else {
        const std::int64_t v = static_cast<std::int64_t>(nv);
        if (slope_le0(v)) {
            m1 = first_true(-R, v, slope_le0);
            m2 = first_true(v + 1, R, [&](std::int64_t k) { return !slope_le0(k); }) - 1;
        } else if (slope_le0(v + 1)) {
            m1 = v + 1;
            m2 = first_true(v + 1, R, [&](std::int64_t k) { return !slope_le0(k); }) - 1;
        } else {
            split = v;
        }
    }
    if (m1 <= m2) {
        if (m1 > -R) parts.push_back({-R, m1 - 1, true});
        parts.push_back({m1, m2, false});
        if (m2 < R) parts.push_back({m2 + 1, R, true});
    } else {
        parts.push_back({-R, split, true});
        if (split < R) parts.push_back({split + 1, R, true});
    }
    auto nonneg = [&](std::int64_t k) { return g.at(k) >= 0; };
    for (const Stretch& p : parts) {
        Interval iv{};
        if (p.increasing) {
            iv = {first_true(p.lo, p.hi, nonneg), p.hi};
        } else {
            iv = {p.lo, first_true(p.lo, p.hi, [&](std::int64_t k) { return !nonneg(k); }) - 1};
        }
        if (iv.lo > iv.hi) continue;
        if (!out.empty() && out.back().hi + 1 == iv.lo)
            out.back().hi = iv.hi;
        else
            out.push_back(iv);
    }
    return out;
}

// The sieve tables. Those of one modulus m depend on s only through s modulo m, so each is
// built once, for the first s of its residue class, and kept for the others.
class Tables {
public:
    std::uint64_t word64 = 0;                        // modulo 64: the same word for every q
    std::array<const std::uint64_t*, NMOD> words{};  // words[t][q]: r = 64 q + j, q modulo m, RUN more

    Tables(i128 b2, i128 b4, i128 b6) : b2_(b2), b4_(b4), b6_(b6) {
        for (std::size_t t = 0; t <= NMOD; ++t) {
            const std::uint32_t m = t < NMOD ? MODULI[t] : 64;
            square_[t].assign(m, 0);
            for (std::uint32_t k = 0; k < m; ++k) square_[t][k * k % m] = 1;
            state_[t].assign(m, UNBUILT);
            cache_[t].reset(new std::uint64_t[t < NMOD ? std::size_t{m} * (m + RUN) : m]);   // left uninitialised
        }
    }

    // Points the tables at those of s; false when some modulus admits no r at all.
    bool select(std::uint64_t s) {
        for (std::size_t t = 0; t <= NMOD; ++t) {
            const std::uint32_t m = t < NMOD ? MODULI[t] : 64, c = static_cast<std::uint32_t>(s % m);
            // Whether the prime of m divides s is decided by c too (never in the class of 1).
            if (state_[t][c] == UNBUILT) state_[t][c] = build(t, m, s, c) ? USED : EMPTY;
            if (state_[t][c] == EMPTY) return false;
            if (t < NMOD)
                words[t] = cache_[t].get() + std::size_t{c} * (m + RUN);
            else
                word64 = cache_[t][c];
        }
        return true;
    }

private:
    enum State : std::uint8_t { UNBUILT, USED, EMPTY };

    // The admissible residues k modulo m: F(k, s) a square modulo m, and k not divisible
    // by a prime of m that divides s (then gcd(r, s) > 1). Everything is reduced modulo m
    // first, as F(k, s) itself may not fit 128 bits when k > rmax.
    void admissible(std::size_t t, std::uint32_t m, std::uint64_t s) {
        const auto& sq = square_[t];
        const std::uint64_t B2 = ntheory::residue<i128>(b2_, m), B4 = ntheory::residue<i128>(b4_, m), B6 = ntheory::residue<i128>(b6_, m), sm = s % m;
        const std::uint64_t s2 = sm * sm % m, s4 = s2 * s2 % m, s6 = s4 * s2 % m;
        const std::uint64_t A = B2 * s2 % m, B = 2 * B4 % m * s4 % m, C = B6 * s6 % m;
        // F(k, s) for k = 0, 1, 2, ... by its differences, whose third one is 24.
        ok_.resize(m);
        const std::uint64_t f0 = C, f1 = (4 + A + B + C) % m, f2 = (32 + 4 * A + 2 * B + C) % m,
                            f3 = (108 + 9 * A + 3 * B + C) % m;
        std::uint64_t f = f0, d1 = (f1 + m - f0) % m, d2 = (f2 + 2 * (m - f1) + f0) % m,
                      d3 = (f3 + 3 * (m - f2) + 3 * f1 + m - f0) % m;
        for (std::uint64_t k = 0; k < m; ++k) {
            ok_[k] = sq[f];
            f += d1;
            f -= f >= m ? m : 0;
            d1 += d2;
            d1 -= d1 >= m ? m : 0;
            d2 += d3;
            d2 -= d2 >= m ? m : 0;
        }
        if (s > 1) {
            std::uint32_t p = m % 2 == 0 ? 2 : 0;
            for (std::uint32_t d = 3; p == 0; d += 2)
                if (m % d == 0) p = d;
            if (s % p == 0)
                for (std::uint32_t k = 0; k < m; k += p) ok_[k] = 0;
        }
    }

    // Builds the table of modulus m for the class c of s; false when it admits nothing.
    bool build(std::size_t t, std::uint32_t m, std::uint64_t s, std::uint32_t c) {
        admissible(t, m, s);
        if (std::all_of(ok_.begin(), ok_.end(), [](std::uint8_t x) { return x == 0; })) return false;
        // shifted[c]: bit j set when c + j is admissible modulo m.
        std::uint64_t w = 0;
        for (std::uint32_t j = 0; j < 64; ++j) w |= std::uint64_t{ok_[j % m]} << j;
        if (t == NMOD) {
            cache_[t][c] = w;
            return true;
        }
        shifted_.resize(m);
        shifted_[0] = w;
        for (std::uint32_t k = m - 1; k >= 1; --k) {
            w = (w << 1) | ok_[k];
            shifted_[k] = w;
        }
        std::uint64_t* out = cache_[t].get() + std::size_t{c} * (m + RUN);
        const std::uint32_t step = 64 % m;
        std::uint32_t k = 0;
        for (std::size_t q = 0; q < m + RUN; ++q) {
            out[q] = shifted_[k];
            k += step;
            k -= k >= m ? m : 0;
        }
        return true;
    }

    i128 b2_, b4_, b6_;
    std::array<std::vector<std::uint8_t>, NMOD + 1> square_;   // squares modulo each m, then 64
    std::array<std::vector<std::uint8_t>, NMOD + 1> state_;    // by class of s
    std::array<std::unique_ptr<std::uint64_t[]>, NMOD + 1> cache_;
    std::vector<std::uint8_t> ok_;
    std::vector<std::uint64_t> shifted_;
};

// The words of one run: word64 ANDed with every table from its current index; returns the
// mask of the words that are not zero. A run is whole RUN words, of which the last run of an
// interval uses the first few.
#if defined(__x86_64__)
// Bit k set when word k of the four is zero.
__attribute__((target("avx2"))) inline std::uint32_t zeros(__m256i a) {
    const __m256i eq = _mm256_cmpeq_epi64(a, _mm256_setzero_si256());
    return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(eq)));
}

__attribute__((target("avx2"))) std::uint32_t sieve_run_avx2(std::uint64_t* w, const Tables& tb,
                                                    const std::array<std::uint32_t, NMOD>& at) {
    static_assert(RUN == 32, "eight registers of four words");
    // Eight named accumulators, so that they stay in registers.
    const __m256i first = _mm256_set1_epi64x(static_cast<long long>(tb.word64));
    __m256i a0 = first, a1 = first, a2 = first, a3 = first, a4 = first, a5 = first, a6 = first, a7 = first;
    for (std::size_t t = 0; t < NMOD; ++t) {
        const auto* p = reinterpret_cast<const __m256i*>(tb.words[t] + at[t]);
        a0 = _mm256_and_si256(a0, _mm256_loadu_si256(p + 0));
        a1 = _mm256_and_si256(a1, _mm256_loadu_si256(p + 1));
        a2 = _mm256_and_si256(a2, _mm256_loadu_si256(p + 2));
        a3 = _mm256_and_si256(a3, _mm256_loadu_si256(p + 3));
        a4 = _mm256_and_si256(a4, _mm256_loadu_si256(p + 4));
        a5 = _mm256_and_si256(a5, _mm256_loadu_si256(p + 5));
        a6 = _mm256_and_si256(a6, _mm256_loadu_si256(p + 6));
        a7 = _mm256_and_si256(a7, _mm256_loadu_si256(p + 7));
    }
    auto* out = reinterpret_cast<__m256i*>(w);
    _mm256_storeu_si256(out + 0, a0);
    _mm256_storeu_si256(out + 1, a1);
    _mm256_storeu_si256(out + 2, a2);
    _mm256_storeu_si256(out + 3, a3);
    _mm256_storeu_si256(out + 4, a4);
    _mm256_storeu_si256(out + 5, a5);
    _mm256_storeu_si256(out + 6, a6);
    _mm256_storeu_si256(out + 7, a7);
    // Bit i of the answer is set when word i is not zero.
    return ~(zeros(a0) | zeros(a1) << 4 | zeros(a2) << 8 | zeros(a3) << 12 | zeros(a4) << 16 | zeros(a5) << 20 |
             zeros(a6) << 24 | zeros(a7) << 28);
}
#endif

std::uint32_t sieve_run_plain(std::uint64_t* w, const Tables& tb, const std::array<std::uint32_t, NMOD>& at) {
    std::array<std::uint64_t, RUN> acc;
    acc.fill(tb.word64);
    for (std::size_t t = 0; t < NMOD; ++t) {
        const std::uint64_t* p = tb.words[t] + at[t];
        for (std::size_t k = 0; k < RUN; ++k) acc[k] &= p[k];
    }
    std::copy(acc.begin(), acc.end(), w);
    std::uint32_t nonzero = 0;
    for (std::size_t k = 0; k < RUN; ++k) nonzero |= static_cast<std::uint32_t>(acc[k] != 0) << k;
    return nonzero;
}

bool has_avx2() {
#if defined(__x86_64__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

}  // namespace

qn::Result<std::vector<std::pair<i128, std::uint64_t>>> x_coordinates(i128 b2, i128 b4, i128 b6, std::uint64_t rmax,
                                                                      std::uint64_t smax, std::uint64_t limit) {
    // The range guard, before anything else.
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

    std::vector<std::pair<i128, std::uint64_t>> found;
    if (smax == 0) return found;

    // 4 rmax^3 <= 1e37 bounds rmax below 2^41, so r fits 64 bits.
    const auto rm = static_cast<std::int64_t>(rmax);
    [[maybe_unused]] const bool avx2 = has_avx2();
    Tables tb(b2, b4, b6);
    alignas(64) std::array<std::uint64_t, RUN> w{};
    std::uint64_t runs = 0;
    for (std::uint64_t s = 1; s <= smax; ++s) {
        interrupt::poll();
        const u128 s2 = static_cast<u128>(s) * s;
        const Cubic g{static_cast<u128>(b2) * s2, 2 * static_cast<u128>(b4) * s2 * s2,
                      static_cast<u128>(b6) * s2 * s2 * s2};
        const auto intervals = non_negative(g, rm);
        if (intervals.empty() || !tb.select(s)) continue;
        for (const Interval& iv : intervals) {
            const std::int64_t q0 = floor_div(iv.lo, 64), q1 = floor_div(iv.hi, 64);
            std::array<std::uint32_t, NMOD> at{};
            for (std::size_t i = 0; i < NMOD; ++i)
                at[i] = static_cast<std::uint32_t>(q0 - floor_div(q0, MODULI[i]) * MODULI[i]);
            for (std::int64_t q = q0; q <= q1; q += static_cast<std::int64_t>(RUN)) {
                if (++runs % 256 == 0) interrupt::poll();
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(RUN, q1 - q + 1));
                std::uint32_t nonzero;
#if defined(__x86_64__)
                if (avx2)
                    nonzero = sieve_run_avx2(w.data(), tb, at);
                else
#endif
                    nonzero = sieve_run_plain(w.data(), tb, at);
                for (std::size_t i = 0; i < NMOD; ++i) {
                    at[i] += RUN_STEP[i];
                    at[i] -= at[i] >= MODULI[i] ? MODULI[i] : 0;
                }
                // The ends of the interval cut its first and last words.
                if (q == q0) w[0] &= ~std::uint64_t{0} << (iv.lo - 64 * q0);
                if (q + static_cast<std::int64_t>(n) - 1 == q1) w[n - 1] &= ~std::uint64_t{0} >> (63 - (iv.hi - 64 * q1));
                if (n < RUN) nonzero &= (std::uint32_t{1} << n) - 1;
                for (; nonzero != 0; nonzero &= nonzero - 1) {
                    const auto i = static_cast<std::size_t>(__builtin_ctz(nonzero));
                    for (std::uint64_t bits = w[i]; bits != 0; bits &= bits - 1) {
                        const std::int64_t r = 64 * (q + static_cast<std::int64_t>(i)) + __builtin_ctzll(bits);
                        if (s > 1 && gcd(static_cast<std::uint64_t>(r < 0 ? -r : r), s) != 1) continue;
                        const i128 v = g.at(r);
                        if (v < 0 || !quartic::is_square(static_cast<u128>(v))) continue;
                        found.emplace_back(r, s);
                        if (found.size() >= limit) return found;
                    }
                }
            }
        }
    }
    return found;
}

}  // namespace search
