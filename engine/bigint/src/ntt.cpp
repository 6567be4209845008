/*
 * Computes convolutions with number-theoretic transforms modulo word-sized primes, and builds
 * integer and polynomial products on them. A convolution reduces its inputs, runs dif, multiplies
 * point by point and runs dit; dif leaves its output in bit-reversed order and dit expects that
 * order, so no permutation pass is needed. Root tables come from a mutex-guarded cache and are
 * held through shared pointers, so eviction cannot free one in use. Where one prime cannot hold
 * the exact coefficients, residues modulo two or three fixed primes are recombined by Garner's
 * method.
 */
#include "bigint/ntt.hpp"

#include <algorithm>
#include <bit>
#include <mutex>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace ntt {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Transforms of at most this many points run level by level; longer ones recurse.
constexpr std::size_t ITERATIVE_MAX = 4096;
// Cache bounds: tables, and bytes of all four vectors together (32 bytes per root).
constexpr std::size_t CACHE_TABLES = 64;
constexpr u128 CACHE_BYTES = qn::by_memory(u128{1} << 28, u128{1} << 26);

// x - m when x >= m, else x; branch-free, since the comparisons follow random data.
inline u64 sub_if_ge(u64 x, u64 m) { return std::min(x, x - m); }


// Gives the least k with 2^k >= la + lb - 1, so the cyclic transform holds the whole product
// without wrapping. Lengths 3 and 4 give len = 6, bit_width(5) = 3 and a transform of 8 points.
std::uint32_t log2_length(std::size_t la, std::size_t lb) {
    const u128 len = static_cast<u128>(la) + lb - 1;
    if (len < 2) return 0;
    if (len > (u128{1} << MAX_LOG)) qn::panic("transform too long");
    return static_cast<std::uint32_t>(std::bit_width(static_cast<u64>(len - 1)));
}

// Compares address and length, not contents: equal data stored elsewhere is merely transformed
// twice.
bool same_slice(std::span<const u64> a, std::span<const u64> b) {
    return a.data() == b.data() && a.size() == b.size();
}

const nmod::Modulus& fixed_modulus(int index) {
    static const nmod::Modulus M[3] = {nmod::Modulus(P0), nmod::Modulus(P1), nmod::Modulus(P2)};
    return M[index];
}

// Fails the check when a shares a factor with the modulus, so callers need not test the result.
u64 inverse(const nmod::Modulus& m, u64 a) {
    auto r = m.inv(a);
    qn::check(r.has_value(), "transform constant not invertible");
    return *r;
}

// Butterflies of one level (half-size h) over a whole block of n values.
void dif_level(u64* a, std::size_t n, std::size_t h, const Table& t) {
    // Values enter and leave below 2p. The sum u + v and the difference u + 2p - v stay below 4p,
    // which must fit a word; hence p < 2^62.
    const u64 p = t.p, p2 = 2 * p;
    const u64* w = t.roots.data() + h;
    const u64* wq = t.roots_shoup.data() + h;
    for (std::size_t s = 0; s < n; s += 2 * h) {
        u64* x = a + s;
        u64* y = a + s + h;
        for (std::size_t i = 0; i < h; ++i) {
            const u64 u = x[i], v = y[i];
            x[i] = sub_if_ge(u + v, p2);
            y[i] = nmod::shoup_mul_lazy(u + p2 - v, w[i], wq[i], p);
        }
    }
}

// The inverse butterfly lets values grow to just under 4p. Bringing x below 2p first, with the
// lazy product also below 2p, keeps both g + l and g + 2p - l under 4p for the next level.
void dit_level(u64* a, std::size_t n, std::size_t h, const Table& t) {
    const u64 p = t.p, p2 = 2 * p;
    const u64* w = t.iroots.data() + h;
    const u64* wq = t.iroots_shoup.data() + h;
    for (std::size_t s = 0; s < n; s += 2 * h) {
        u64* x = a + s;
        u64* y = a + s + h;
        for (std::size_t i = 0; i < h; ++i) {
            const u64 g = sub_if_ge(x[i], p2);
            const u64 l = nmod::shoup_mul_lazy(y[i], w[i], wq[i], p);
            x[i] = g + l;
            y[i] = g + p2 - l;
        }
    }
}

// After the top level the two halves are independent, so recursion finishes one half before
// touching the other and soon works on blocks that fit in cache.
void dif_rec(u64* a, std::size_t n, const Table& t) {
    if (n < 2) return;
    if (n <= ITERATIVE_MAX) {
        for (std::size_t h = n / 2; h >= 1; h /= 2) dif_level(a, n, h, t);
        return;
    }
    interrupt::poll();
    dif_level(a, n, n / 2, t);
    dif_rec(a, n / 2, t);
    dif_rec(a + n / 2, n / 2, t);
}

// Mirrors dif_rec: both halves must be complete before the level that joins them, so half-sizes
// grow from 1 to n / 2.
void dit_rec(u64* a, std::size_t n, const Table& t) {
    if (n < 2) return;
    if (n <= ITERATIVE_MAX) {
        for (std::size_t h = 1; h < n; h *= 2) dit_level(a, n, h, t);
        return;
    }
    interrupt::poll();
    dit_rec(a, n / 2, t);
    dit_rec(a + n / 2, n / 2, t);
    dit_level(a, n, n / 2, t);
}

void check_length(std::size_t n, const Table& t) {
    qn::check(n == 0 || (std::has_single_bit(n) && n <= std::max<u64>(u64{1} << t.m, 2)),
              "transform length must be a power of two the table serves");
}

// Stores the roots for half-size h at indices h to 2h - 1, which is why the levels offset their
// pointers by h. For m = 3, indices 4 to 7 hold 1, w, w^2, w^3, indices 2 and 3 hold 1, w^2, and
// index 1 holds 1.
std::shared_ptr<const Table> build_table(u64 p, std::uint32_t m, u64 g) {
    const nmod::Modulus mod(p);
    const std::size_t N = std::max<std::size_t>(std::size_t{1} << m, 2);
    auto t = std::make_shared<Table>();
    t->p = p;
    t->m = m;
    t->roots.assign(N, 0);
    t->iroots.assign(N, 0);
    // With g a generator modulo p and 2^m dividing p - 1, this power has order exactly 2^m.
    const u64 w = mod.pow(g, (p - 1) >> m);
    const u64 winv = inverse(mod, w);
    if (m >= 1) {
        const std::size_t top = std::size_t{1} << (m - 1);
        u64 x = 1, y = 1;
        for (std::size_t j = 0; j < top; ++j) {
            interrupt::poll_every(j, 0xFFFF);
            t->roots[top + j] = x;
            t->iroots[top + j] = y;
            x = mod.mul(x, w);
            y = mod.mul(y, winv);
        }
        // Each smaller level takes every second root of the level above, so it must already be
        // filled; no further multiplications are needed.
        for (std::size_t G = top / 2; G >= 1; G /= 2)
            for (std::size_t j = 0; j < G; ++j) {
                t->roots[G + j] = t->roots[2 * G + 2 * j];
                t->iroots[G + j] = t->iroots[2 * G + 2 * j];
            }
    }
    t->roots_shoup.resize(N);
    t->iroots_shoup.resize(N);
    for (std::size_t j = 0; j < N; ++j) {
        interrupt::poll_every(j, 0xFFFF);
        t->roots_shoup[j] = nmod::shoup_quotient(t->roots[j], p);
        t->iroots_shoup[j] = nmod::shoup_quotient(t->iroots[j], p);
    }
    return t;
}

}  // namespace

// Finds the least generator modulo an odd prime p. The lock is held through the factoring and the
// search, so concurrent callers wait instead of repeating the work.
std::uint64_t root_cached(std::uint64_t p) {
    static std::mutex lock;
    static std::vector<std::pair<u64, u64>> ROOTS;
    std::lock_guard guard(lock);
    for (const auto& [q, g] : ROOTS)
        if (q == p) return g;
    // Factor p - 1: the prime 2, then the odd part by trial division.
    std::vector<u64> factors{2};
    u64 q = (p - 1) >> std::countr_zero(p - 1);
    // An odd q below 9 is 1, 3, 5 or 7 and needs no division. Otherwise q shrinks as factors are
    // removed, and whatever exceeds 1 at the end is prime.
    if (q >= 9) {
        for (u64 i = 3; i * i <= q; i += 2) {
            interrupt::poll_every(i >> 1, 0xFFFFF);
            if (q % i == 0) {
                factors.push_back(i);
                while (q % i == 0) q /= i;
            }
        }
    }
    if (q >= 2) factors.push_back(q);
    const nmod::Modulus mod(p);
    // x generates the group when no power (p - 1) / f is 1. For p = 17 the only f is 2: 2^8 = 1
    // rejects 2, while 3^8 = 16 accepts 3.
    for (u64 x = 2;; ++x) {
        bool root = true;
        for (u64 f : factors)
            if (mod.pow(x, (p - 1) / f) == 1) {
                root = false;
                break;
            }
        if (root) {
            ROOTS.emplace_back(p, x);
            return x;
        }
    }
}

std::shared_ptr<const Table> table_for(std::uint64_t p, std::uint32_t k) {
    static std::mutex lock;
    static std::vector<std::shared_ptr<const Table>> CACHE;   // least recently used first
    std::lock_guard guard(lock);
    for (auto it = CACHE.begin(); it != CACHE.end(); ++it) {
        // A larger table also serves shorter transforms, because the roots of every smaller level
        // sit at the same indices whatever m is.
        if ((*it)->p == p && (*it)->m >= k) {
            auto t = *it;
            CACHE.erase(it);
            CACHE.push_back(t);
            return t;
        }
    }
    // Zero marks "not a fixed prime"; only then is a generator searched for.
    u64 g = 0;
    for (int i = 0; i < 3; ++i)
        if (p == PRIMES[i]) g = GENERATORS[i];
    if (g == 0) g = root_cached(p);
    const std::uint32_t v = static_cast<std::uint32_t>(std::countr_zero(p - 1));
    if (v < k) qn::panic("no 2^" + std::to_string(k) + " root of unity modulo " + std::to_string(p));
    // Small requests are rounded up to 2^8 points where p allows, so that nearby lengths share a
    // table: k = 3 gives m = 8 when v = 20 but m = 5 when v = 5. From k = 8 on, m is k.
    const std::uint32_t m = std::max(k, std::min(v, std::max<std::uint32_t>(k, 8)));
    auto t = build_table(p, m, g);

    // Any table of p still cached is too small, or it would have been returned above; the new one
    // replaces it.
    std::erase_if(CACHE, [p](const auto& c) { return c->p == p; });
    auto bytes = [&] {
        u128 s = t->roots.size();
        for (const auto& c : CACHE) s += c->roots.size();
        return 32 * s;
    };
    while (!CACHE.empty() && (CACHE.size() > CACHE_TABLES - 1 || bytes() > CACHE_BYTES)) CACHE.erase(CACHE.begin());
    // The new table is counted in the bound but is stored even if it exceeds the bound alone,
    // after all others have been evicted.
    CACHE.push_back(t);
    return t;
}

// Takes values below 2p in natural order and leaves them below 2p in bit-reversed order.
void dif(std::span<std::uint64_t> a, const Table& t) {
    check_length(a.size(), t);
    dif_rec(a.data(), a.size(), t);
}

// Takes bit-reversed values below 4p and returns natural order, still below 4p and multiplied by
// n; the caller removes that factor.
void dit(std::span<std::uint64_t> a, const Table& t) {
    check_length(a.size(), t);
    dit_rec(a.data(), a.size(), t);
}

std::vector<std::uint64_t> conv_table(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                      const Table& t) {
    qn::check(!a.empty() && !b.empty(), "convolution of an empty slice");
    const std::uint32_t k = log2_length(a.size(), b.size());
    const std::size_t n = std::size_t{1} << k;
    const u64 p = t.p;
    const nmod::Modulus mod(p);
    // Squaring reuses the one forward transform, leaving two transforms instead of three.
    const bool square = same_slice(a, b);

    std::vector<u64> A(n, 0);
    for (std::size_t i = 0; i < a.size(); ++i) A[i] = mod.reduce(a[i]);
    dif(A, t);
    std::vector<u64> B;
    if (!square) {
        B.assign(n, 0);
        for (std::size_t i = 0; i < b.size(); ++i) B[i] = mod.reduce(b[i]);
        dif(B, t);
    }
    // The factor 1/n is folded into the pointwise products, which spares a scaling pass after dit.
    const u64 ninv = inverse(mod, mod.reduce(n));
    const u64 ninvq = nmod::shoup_quotient(ninv, p);
    for (std::size_t i = 0; i < n; ++i) {
        // dif leaves values below 2p, so one subtraction gives the true residue.
        const u64 x = sub_if_ge(A[i], p);
        u64 prod;
        if (square) {
            prod = mod.mul(x, x);
        } else {
            prod = mod.mul(x, sub_if_ge(B[i], p));
        }
        A[i] = sub_if_ge(nmod::shoup_mul_lazy(prod, ninv, ninvq, p), p);
    }
    dit(A, t);
    const std::size_t len = a.size() + b.size() - 1;
    A.resize(len);
    // dit leaves values below 4p, hence two subtractions: with p = 17, 60 becomes 26 and then 9.
    for (u64& x : A) x = sub_if_ge(sub_if_ge(x, 2 * p), p);
    return A;
}

std::vector<std::uint64_t> conv_prime(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                      int index) {
    qn::check(index >= 0 && index < 3, "transform prime index must be 0, 1 or 2");
    const std::uint32_t k = log2_length(a.size(), b.size());
    const auto t = table_for(PRIMES[index], k);
    return conv_table(a, b, *t);
}

// p must be prime with 2^k dividing p - 1, otherwise table_for panics.
std::vector<std::uint64_t> conv_ntt_prime(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                          std::uint64_t p) {
    qn::check(p < (u64{1} << 62), "transform prime must be below 2^62");
    const std::uint32_t k = log2_length(a.size(), b.size());
    const auto t = table_for(p, k);
    return conv_table(a, b, *t);
}

namespace {

// Garner recombination of residues modulo P0, P1 (and P2).
struct Garner {
    // The moduli are declared before u1 and u2 because members initialise in declaration order and
    // the inverses use them.
    const nmod::Modulus& m1 = fixed_modulus(1);
    const nmod::Modulus& m2 = fixed_modulus(2);
    u64 u1 = inverse(m1, m1.reduce(P0));
    u64 u2 = inverse(m2, m2.reduce_wide(static_cast<u128>(P0) * P1));

    // The residue modulo P0 * P1, below P0 * P1.
    u128 two(u64 r0, u64 r1) const {
        // With 5 and 7 in place of P0 and P1, residues 3 and 2 give u1 = 3, y1 = (2 - 3) * 3 = 4
        // mod 7 and x = 3 + 4 * 5 = 23.
        const u64 y1 = m1.mul(m1.sub(r1, m1.reduce(r0)), u1);
        return r0 + static_cast<u128>(y1) * P0;
    }
    // The coefficient of x beyond P0 * P1: c = x + y2 * P0 * P1.
    u64 third(u128 x, u64 r2) const { return m2.mul(m2.sub(r2, m2.reduce_wide(x)), u2); }
};

}  // namespace

// Multiplies integers stored as 64-bit words, lowest first. The result always has a.size() +
// b.size() words, with leading zeros kept, and is all zero if either input is empty.
std::vector<std::uint64_t> mul_words(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    std::vector<u64> out(a.size() + b.size(), 0);
    if (a.empty() || b.empty()) return out;
    const bool square = same_slice(a, b);
    std::vector<u64> r[3];
    // Coefficients are sums of 128-bit products and can pass P0 * P1, so all three primes are
    // needed.
    for (int i = 0; i < 3; ++i) r[i] = conv_prime(a, square ? a : b, i);

    const Garner G;
    const u128 p01 = static_cast<u128>(P0) * P1;
    const u64 p01_lo = static_cast<u64>(p01), p01_hi = static_cast<u64>(p01 >> 64);
    const std::size_t len = a.size() + b.size() - 1;
    u128 carry = 0;
    for (std::size_t j = 0; j < len; ++j) {
        interrupt::poll_every(j, 0xFFFF);
        const u128 x = G.two(r[0][j], r[1][j]);
        const u64 y2 = G.third(x, r[2][j]);
        const u128 lo = static_cast<u128>(y2) * p01_lo;
        const u128 hi = static_cast<u128>(y2) * p01_hi;
        // c_j + carry as three words: x + lo + (hi << 64) + carry.
        const u128 s0 = static_cast<u128>(static_cast<u64>(x)) + static_cast<u64>(lo) + static_cast<u64>(carry);
        const u128 s1 = (s0 >> 64) + static_cast<u64>(x >> 64) + static_cast<u64>(lo >> 64) +
                        static_cast<u64>(hi) + static_cast<u64>(carry >> 64);
        const u128 s2 = (s1 >> 64) + static_cast<u64>(hi >> 64);
        out[j] = static_cast<u64>(s0);
        // The low word has been emitted; the two upper words move on to the next position.
        carry = (s2 << 64) | static_cast<u64>(s1);
    }
    for (std::size_t j = len; j < out.size(); ++j) {
        out[j] = static_cast<u64>(carry);
        carry >>= 64;
    }
    // The product fits the words of out, so a remaining carry means a wrong coefficient.
    qn::check(carry == 0, "product carry out of range");
    return out;
}

// Entries must already be below n, since the choice of how many primes to use rests on that bound.
std::vector<std::uint64_t> mul_mod(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                                   const nmod::Modulus& M) {
    qn::check(!a.empty() && !b.empty(), "product of an empty polynomial");
    const u64 n = M.n();
    const bool square = same_slice(a, b);
    const std::span<const u64> bb = square ? a : b;
    const std::size_t la = a.size(), lb = b.size();
    const std::uint32_t k = log2_length(la, lb);

    // One transform over n itself; the cheap tests first.
    if (n > (u64{1} << 32) && n < (u64{1} << 62) &&
        (la + lb < 3 || static_cast<std::uint32_t>(std::countr_zero(n - 1)) >= k) && nmod::is_prime(n))
        return conv_ntt_prime(a, bb, n);

    // The exact coefficients are below B = min(la, lb) * (n - 1)^2.
    const u128 sq = static_cast<u128>(n - 1) * (n - 1);
    const u64 mn = std::min(la, lb);
    // Tests by division whether mn * sq fits 128 bits, and avoids dividing by zero when n = 1.
    // When it does not fit, B is a mere placeholder and the three-prime branch runs.
    const bool fits = sq == 0 || mn <= ~u128{0} / sq;
    const u128 B = fits ? sq * mn : 0;
    const u128 p01 = static_cast<u128>(P0) * P1;
    std::vector<u64> out;
    if (fits && B < P0) {
        out = conv_prime(a, bb, 0);
        for (u64& x : out) x = M.reduce(x);
    } else if (fits && B < p01) {
        const auto r0 = conv_prime(a, bb, 0);
        const auto r1 = conv_prime(a, bb, 1);
        const Garner G;
        const u64 p0n = M.reduce(P0);
        out.resize(r0.size());
        for (std::size_t j = 0; j < out.size(); ++j) {
            // The same step as Garner::two, but y1 is kept apart so that r0 + y1 * P0 is formed
            // modulo n from single words.
            const u64 y1 = G.m1.mul(G.m1.sub(r1[j], G.m1.reduce(r0[j])), G.u1);
            out[j] = M.add(M.reduce(r0[j]), M.mul(M.reduce(y1), p0n));
        }
    } else {
        const auto r0 = conv_prime(a, bb, 0);
        const auto r1 = conv_prime(a, bb, 1);
        const auto r2 = conv_prime(a, bb, 2);
        const Garner G;
        const u64 p01n = M.reduce_wide(p01);
        out.resize(r0.size());
        for (std::size_t j = 0; j < out.size(); ++j) {
            const u128 x = G.two(r0[j], r1[j]);
            const u64 y2 = G.third(x, r2[j]);
            // The full coefficient x + y2 * P0 * P1 may exceed 128 bits, so each part is reduced
            // modulo n before they are added.
            out[j] = M.add(M.reduce_wide(x), M.mul(M.reduce(y2), p01n));
        }
    }
    return out;
}

}  // namespace ntt
