// The self-initialising quadratic sieve: parameters, the factor base, the polynomials, the
// sieve over an interval held in the caches, trial division of the candidates, the large-prime
// cycles and the square roots. The linear algebra is siqs_matrix.cpp.
#include "bigint/siqs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/u64_map.hpp"
#include "siqs_matrix.hpp"

namespace siqs {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// The sieve interval is a number of blocks of this size. Primes below MEDIUM, which hit every
// block many times, are sieved block by block while the block stays in the first-level data
// cache; the larger ones in one loop over the whole interval, which stays in the second-level
// cache (their loops would mostly end at once in each block).
constexpr u32 BLOCK = 32768;
constexpr u32 MEDIUM = 8192;
// Bytes past the interval that take the hits of the primes above its length which fall
// outside it (spread, so that those additions do not wait on each other).
constexpr u32 SPILL = 64;

// The generator of the coefficients A.
constexpr u64 SEED = 0x5851f42d4c957f2d;

// Primes below this are not sieved, only trial-divided (the small-prime variation): they hit
// the interval most often and tell least; the threshold allows for their expected share.
constexpr u32 SIEVE_FROM_PRIME = 30;

// The primes of A are about this size at most (in bits), or as large as the prime three
// quarters into the factor base when that is smaller, so that there are many to choose from.
constexpr double MAX_A_PRIME_BITS = 11;

// A root that is not sieved (p divides k or A).
constexpr u32 NO_ROOT = ~u32{0};

// Relations beyond the size of the factor base, so that the linear algebra finds dependencies:
// each splits n = p q with probability 1/2, so a few suffice for a small base (another round
// follows when they do not), up to as many as one round tries.
constexpr u32 MIN_EXTRA_RELATIONS = 16;
u32 extra_relations(u32 fb_size) { return std::min<u32>(64, MIN_EXTRA_RELATIONS + fb_size / 16); }

// Dependencies tried per round; each splits n = p q with probability 1/2.
constexpr std::size_t DEPENDENCIES = 64;

// Candidates for the last prime of A, nearest first, before the others are drawn again.
constexpr std::size_t LAST_PRIME_TRIES = 8;

// Draws of the random primes of A in a row that give only coefficients used before: the
// factor base is too small for more polynomials.
constexpr u32 A_ATTEMPTS = 4096;

// A bound on the relations kept, per factor-base prime: far beyond what the sieve needs (a
// few per prime), it keeps the store bounded should the cycles fail to come.
constexpr std::size_t RELATIONS_PER_PRIME = 64;

// Rounds of more relations when every dependency of a round gave a trivial split.
constexpr int ROUNDS = 4;

// Tuning by the size of n: factor-base primes, the large-prime bound as a multiple of the
// largest of them, the sieve interval in blocks (both sides together), and the slack of the
// threshold in bits (a lower threshold passes more candidates to trial division, which pays
// from the sizes where relations are rare). Between rows all but the blocks are interpolated.
struct Row {
    u32 bits, fb_size, lp_mult, blocks, slack;
};
constexpr Row TABLE[] = {
    {40, 30, 20, 1, 0},       {64, 50, 30, 1, 0},       {80, 85, 30, 1, 0},       {100, 170, 40, 1, 0},
    {120, 260, 50, 1, 3},     {140, 500, 50, 1, 4},     {160, 900, 50, 1, 6},     {180, 1600, 60, 2, 8},
    {200, 3000, 60, 3, 10},   {220, 5500, 70, 4, 11},   {240, 11000, 80, 6, 12},  {260, 22000, 90, 8, 13},
    {280, 38000, 100, 10, 14}, {300, 55000, 100, 12, 15},
};

struct Params {
    u32 fb_size, lp_mult, blocks;
    double slack;
};

Params params_for(u64 bits) {
    const Row* lo = &TABLE[0];
    const Row* hi = &TABLE[0];
    for (const Row& r : TABLE) {
        hi = &r;
        if (r.bits >= bits) break;
        lo = &r;
    }
    if (bits <= lo->bits || hi == lo) return {lo->fb_size, lo->lp_mult, lo->blocks, static_cast<double>(lo->slack)};
    const double t = static_cast<double>(bits - lo->bits) / (hi->bits - lo->bits);
    const auto mix = [&](u32 a, u32 b) { return a + t * (static_cast<double>(b) - a); };
    return {static_cast<u32>(std::lround(mix(lo->fb_size, hi->fb_size))),
            static_cast<u32>(std::lround(mix(lo->lp_mult, hi->lp_mult))), t < 0.5 ? lo->blocks : hi->blocks,
            mix(lo->slack, hi->slack)};
}

// Knuth and Schroeppel's multiplier: the k of the list that maximises the expected
// contribution of the small primes to the sieve, sum f(p, k n) log p - (1/2) log k, where an
// odd p gives 2/(p - 1) when (k n / p) = 1 and 1/p when p divides k, and 2 gives by k n mod 8.
constexpr u32 MULTIPLIERS[] = {1,  2,  3,  5,  6,  7,  10, 11, 13, 14, 15, 17, 19, 21, 22, 23,
                               26, 29, 30, 31, 33, 34, 35, 37, 38, 39, 41, 42, 43, 46, 47, 51,
                               53, 55, 57, 58, 59, 61, 62, 65, 66, 67, 69, 70, 71, 73};
// The primes of the multipliers, and the odd primes the score runs over.
constexpr u32 MULTIPLIER_FACTORS[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73};
constexpr u64 MULTIPLIER_PRIMES = 500;
// Bit j of entry i: MULTIPLIER_FACTORS[j] divides MULTIPLIERS[i].
constexpr auto MULTIPLIER_MASKS = [] {
    std::array<u32, std::size(MULTIPLIERS)> m{};
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < std::size(MULTIPLIER_FACTORS); ++j)
            if (MULTIPLIERS[i] % MULTIPLIER_FACTORS[j] == 0) m[i] |= u32{1} << j;
    return m;
}();

u32 choose_multiplier(const BigInt& n) {
    constexpr std::size_t K = std::size(MULTIPLIERS);
    double score[K];
    const u64 n8 = n.abs_mod_u64(8);
    const double l2 = std::log(2.0);
    for (std::size_t i = 0; i < K; ++i) {
        const u32 k = MULTIPLIERS[i];
        score[i] = -0.5 * std::log(static_cast<double>(k));
        const u64 kn8 = (k * n8) % 8;
        if (k % 2 == 0) score[i] += 0.5 * l2;
        else if (kn8 == 1) score[i] += 2 * l2;
        else if (kn8 == 5) score[i] += l2;
        else score[i] += 0.5 * l2;
    }
    for (const u64 p : ntheory::primes_up_to(MULTIPLIER_PRIMES)) {
        if (p == 2) continue;
        const u64 np = n.abs_mod_u64(p);
        if (np == 0) continue;
        // (k n / p) is the product of (n / p) and the symbols of the primes of k.
        int chi[std::size(MULTIPLIER_FACTORS)];
        for (std::size_t j = 0; j < std::size(MULTIPLIER_FACTORS); ++j)
            chi[j] = ntheory::jacobi(MULTIPLIER_FACTORS[j], p);
        const int chi_n = ntheory::jacobi(np, p);
        const double lp = std::log(static_cast<double>(p));
        for (std::size_t i = 0; i < K; ++i) {
            if (MULTIPLIERS[i] % p == 0) {
                score[i] += lp / static_cast<double>(p);
                continue;
            }
            int c = chi_n;
            for (u32 m = MULTIPLIER_MASKS[i]; m != 0; m &= m - 1) c *= chi[__builtin_ctz(m)];
            if (c == 1) score[i] += 2 * lp / static_cast<double>(p - 1);
        }
    }
    return MULTIPLIERS[std::max_element(score, score + K) - score];
}

// Four lanes of floats and of 32-bit integers (SSE2, which every x86-64 has; other targets
// split them as they can).
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
constexpr std::size_t LANES = 4;

template <class V, class T>
V load4(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The inverse of a modulo the prime p (a not divisible by p).
u32 inverse_mod(u64 a, u32 p) { return static_cast<u32>(*nmod::Modulus(p).inv(a)); }

// A relation (A x + B)^2 = A g(x) (mod n): the polynomial, x, the factor-base indices of A g(x)
// with repetition (index 0 the sign) in a shared pool, and the large prime (1 for none).
struct Relation {
    u32 poly;
    std::int32_t x;
    u32 start, count;
    u64 large;
};

struct Poly {
    u32 a;
    BigInt b;
};

class Sieve {
public:
    Sieve(const BigInt& n, u32 k) : n_(n), k_(k), kn_(n * BigInt(k)) {}

    std::optional<BigInt> run();

private:
    std::optional<BigInt> build_base(const Params& p);
    bool new_a();
    void first_b();
    void next_b(u32 index);
    void sieve_poly();
    void word_coefficients();
    void candidate(u32 j);
    template <class F>
    void trial(u32 j, F&& divide_out);
    void add_relation(std::int32_t x, u64 large);
    std::optional<BigInt> combine(const std::vector<u32>& cycles);

    BigInt n_;
    u32 k_;
    BigInt kn_;

    // the factor base: index 0 stands for -1, index 1 for 2
    std::vector<u32> prime_, root_, r1_, r2_, ainv_;
    std::vector<u8> logp_;
    // p and 1/p as floats, for four remainders at once (padded to a multiple of four with 1)
    std::vector<float> pf_, pinv_;
    // the sieved indices whose roots are not known this polynomial (p divides k or A)
    std::vector<u32> unsieved_;
    // p^-1 mod 2^64 and (2^64 - 1) / p, for division tests on words
    std::vector<u64> inv64_, lim64_;
    u32 sieve_from_ = 2;   // the first index sieved: smaller primes are left to trial division
    u64 lp_bound_ = 0;
    u32 half_ = 0;         // M: the interval is -M <= x < M, sieved at offsets j = x + M
    u8 init_ = 0;          // the start value of every sieve byte: 128 - threshold

    // the coefficient A and its primes, the B_l and the root steps 2 B_l / A mod p
    nmod::Xorshift rng_{SEED};
    std::vector<BigInt> as_;
    std::set<std::vector<u32>> used_a_;
    std::vector<u32> q_;
    std::vector<BigInt> bl_;
    std::vector<std::vector<u32>> delta_;
    BigInt b_;
    u32 a_id_ = 0;
    double log_a_target_ = 0;
    u32 q_lo_ = 0, q_hi_ = 0;   // the window of the random primes of A
    u32 q_first_ = 0;           // the first index that may divide A
    u32 s_ = 0;

    // sieve state
    std::vector<u8> sieve_;
    u32 len_ = 0;           // the interval's length, 2M
    u32 medium_from_ = 0;   // the first index whose prime is at least MEDIUM
    u32 large_from_ = 0;    // the first index whose prime exceeds it: one hit per root at most
    std::vector<u32> pos1_, pos2_;   // the next hits of the primes below MEDIUM, block by block

    // relations
    std::vector<Poly> polys_;
    std::vector<Relation> rels_;
    std::vector<u32> pool_;
    qn::U64Map<u32> first_with_large_;
    // the cycles: a full relation alone, or two partials with the same large prime
    std::vector<std::pair<u32, u32>> cycles_;
    u32 poly_id_ = 0;
    bool poly_recorded_ = false;

    // the coefficients of g as words, when they fit
    bool small_ = false;   // whether g(x) may fit a word at all
    bool words_ = false;
    i64 a64_ = 0, b64_ = 0, c64_ = 0;

    // scratch of trial division
    BigInt y_, q_val_;
    std::vector<u32> factors_;
};

std::optional<BigInt> Sieve::build_base(const Params& p) {
    const u32 want = p.fb_size;
    // About twice as many primes as wanted have (k n / p) = 1 or p | k n.
    u64 bound = std::max<u64>(200, static_cast<u64>(2.6 * want * std::log(2.0 * want + 3)));
    prime_.assign({1, 2});
    root_.assign({0, 1});
    while (prime_.size() < want) {
        prime_.resize(2);
        root_.resize(2);
        for (const u64 q : ntheory::primes_up_to(bound)) {
            if (q == 2) continue;
            const u64 nq = n_.abs_mod_u64(q);
            if (nq == 0) return BigInt(q);
            const u64 knq = nq * k_ % q;
            if (knq != 0 && ntheory::jacobi(knq, q) != 1) continue;
            prime_.push_back(static_cast<u32>(q));
            root_.push_back(static_cast<u32>(ntheory::sqrt_mod(knq, q)));
            if (prime_.size() == want) break;
        }
        bound *= 2;
    }
    const std::size_t f = prime_.size();
    const u32 pmax = prime_.back();
    lp_bound_ = static_cast<u64>(pmax) * p.lp_mult;
    len_ = p.blocks * BLOCK;
    half_ = len_ / 2;

    // log2 of the largest |g(x)| = |(A x + B)^2 - k n| / A over the interval, with
    // A = sqrt(2 k n) / M: about M sqrt(k n / 2).
    const double log_kn = std::log2(kn_.to_f64());
    const double log_g = std::log2(static_cast<double>(half_)) + 0.5 * log_kn - 0.5;
    small_ = log_g < 64;
    // A candidate must reach log g less a large prime and the expected share of the
    // primes left out of the sieve.
    sieve_from_ = 2;
    while (sieve_from_ < f && prime_[sieve_from_] < SIEVE_FROM_PRIME) ++sieve_from_;
    double skipped = 0;
    for (u32 i = 1; i < sieve_from_; ++i) skipped += 2 * std::log2(prime_[i]) / (prime_[i] - 1.0);
    double threshold = log_g - std::log2(static_cast<double>(lp_bound_)) - skipped - p.slack;
    // Bytes hold the scaled logarithms; the sum of a candidate reaches bit 7.
    const double scale = threshold > 96 ? 96 / threshold : 1.0;
    threshold *= scale;
    init_ = static_cast<u8>(128 - std::lround(std::clamp(threshold, 1.0, 96.0)));
    logp_.resize(f);
    const std::size_t padded = (f + LANES - 1) / LANES * LANES;
    pf_.assign(padded, 1.0f);
    pinv_.assign(padded, 1.0f);
    inv64_.assign(f, 0);
    lim64_.assign(f, 0);
    for (std::size_t i = 0; i < f; ++i) {
        const u64 q = prime_[i];
        logp_[i] = static_cast<u8>(std::lround(std::log2(static_cast<double>(q)) * scale));
        pf_[i] = static_cast<float>(q);
        pinv_[i] = 1.0f / static_cast<float>(q);
        if (q % 2 == 0) continue;
        // Newton's iteration for q^-1 mod 2^64: each step doubles the correct low bits.
        u64 inv = q;
        for (int k = 0; k < 5; ++k) inv *= 2 - q * inv;
        inv64_[i] = inv;
        lim64_[i] = ~u64{0} / q;
    }
    r1_.assign(padded, NO_ROOT);
    r2_.assign(padded, NO_ROOT);
    ainv_.assign(f, 0);
    sieve_.assign(len_ + SPILL, 0);
    large_from_ = static_cast<u32>(std::lower_bound(prime_.begin(), prime_.end(), len_) - prime_.begin());
    large_from_ = std::max(large_from_, sieve_from_);
    medium_from_ = static_cast<u32>(std::lower_bound(prime_.begin(), prime_.end(), MEDIUM) - prime_.begin());
    medium_from_ = std::clamp(medium_from_, sieve_from_, large_from_);
    pos1_.assign(medium_from_, 0);
    pos2_.assign(medium_from_, 0);

    // A is a product of s primes near q = (sqrt(2 k n) / M)^(1/s), the fewest whose size
    // stays within MAX_A_PRIME_BITS.
    log_a_target_ = 0.5 * (1 + log_kn) - std::log2(static_cast<double>(half_));
    const double q_max_bits = std::min(MAX_A_PRIME_BITS, std::log2(static_cast<double>(prime_[f * 3 / 4])));
    s_ = std::max<u32>(1, static_cast<u32>(std::ceil(log_a_target_ / q_max_bits)));
    const double q_bits = log_a_target_ / s_;
    q_first_ = std::max<u32>(sieve_from_, 2);
    u32 lo = q_first_;
    while (lo < f && (k_ % prime_[lo] == 0 || std::log2(prime_[lo]) < q_bits - 1)) ++lo;
    u32 hi = lo;
    while (hi < f && std::log2(prime_[hi]) < q_bits + 1) ++hi;
    // at least a few more candidates than primes in A
    while (hi - lo < s_ + 8 && (lo > q_first_ || hi < f)) {
        if (lo > q_first_) --lo;
        if (hi < f) ++hi;
    }
    q_lo_ = lo;
    q_hi_ = hi;
    delta_.assign(s_ > 0 ? s_ - 1 : 0, std::vector<u32>(f, 0));
    return std::nullopt;
}

// A new coefficient A: s - 1 random primes of the window, and the last one chosen so that the
// product comes closest to the target; never an A used before.
bool Sieve::new_a() {
    const u32 width = std::max<u32>(1, q_hi_ - q_lo_);
    std::vector<std::pair<double, u32>> last;
    for (u32 attempt = 0;; ++attempt) {
        if (attempt == A_ATTEMPTS) return false;
        interrupt::poll();
        std::vector<u32> q;
        double log_a = 0;
        for (u32 draw = 0; q.size() + 1 < s_ && draw < 64 * s_; ++draw) {
            const u32 i = q_lo_ + static_cast<u32>(rng_() % width);
            if (k_ % prime_[i] == 0 || std::find(q.begin(), q.end(), i) != q.end()) continue;
            q.push_back(i);
            log_a += std::log2(static_cast<double>(prime_[i]));
        }
        if (q.size() + 1 < s_) continue;
        // The last prime: of the primes that may divide A, the one whose logarithm is nearest
        // what is missing, or the next nearest where that A was used already.
        const double missing = log_a_target_ - log_a;
        last.clear();
        for (u32 i = q_first_; i < prime_.size(); ++i)
            if (k_ % prime_[i] != 0 && std::find(q.begin(), q.end(), i) == q.end())
                last.emplace_back(std::abs(std::log2(static_cast<double>(prime_[i])) - missing), i);
        const std::size_t tries = std::min(last.size(), LAST_PRIME_TRIES);
        std::partial_sort(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(tries), last.end());
        bool found = false;
        for (std::size_t t = 0; t < tries && !found; ++t) {
            std::vector<u32> with = q;
            with.push_back(last[t].second);
            std::sort(with.begin(), with.end());
            if (!used_a_.insert(with).second) continue;
            q_ = std::move(with);
            found = true;
        }
        if (found) break;
    }
    BigInt a(1);
    for (const u32 i : q_) a *= BigInt(prime_[i]);
    a_id_ = static_cast<u32>(as_.size());
    as_.push_back(a);

    // B_l = (A / q_l) gamma_l with gamma_l = t_l (A / q_l)^-1 mod q_l, at most q_l / 2: then
    // B = sum B_l has B^2 = k n (mod A).
    bl_.clear();
    for (const u32 i : q_) {
        const u32 q = prime_[i];
        const BigInt aq = a / BigInt(q);
        u64 gamma = static_cast<u64>(root_[i]) * inverse_mod(aq.abs_mod_u64(q), q) % q;
        if (gamma > q / 2) gamma = q - gamma;
        bl_.push_back(aq * BigInt(gamma));
    }
    const std::size_t f = prime_.size();
    unsieved_.clear();
    for (std::size_t i = sieve_from_; i < f; ++i) {
        const u32 p = prime_[i];
        const u64 am = a.abs_mod_u64(p);
        if (am == 0 || k_ % p == 0) {
            ainv_[i] = 0;
            unsieved_.push_back(static_cast<u32>(i));
            continue;
        }
        const u64 inv = inverse_mod(am, p);
        ainv_[i] = static_cast<u32>(inv);
        for (u32 l = 0; l + 1 < s_; ++l) delta_[l][i] = static_cast<u32>(2 * bl_[l].abs_mod_u64(p) % p * inv % p);
    }
    return true;
}

// The first B of an A, all B_l added, and the roots (+-t - B) / A + M mod p.
void Sieve::first_b() {
    b_ = BigInt(0);
    for (const BigInt& b : bl_) b_ += b;
    const std::size_t f = prime_.size();
    for (std::size_t i = sieve_from_; i < f; ++i) {
        const u32 p = prime_[i];
        if (ainv_[i] == 0) {
            r1_[i] = r2_[i] = NO_ROOT;
            continue;
        }
        const u64 bm = b_.abs_mod_u64(p), t = root_[i], inv = ainv_[i], m = half_ % p;
        r1_[i] = static_cast<u32>(((t + p - bm) % p * inv + m) % p);
        r2_[i] = static_cast<u32>(((2 * p - t - bm) % p * inv + m) % p);
    }
}

// The B of Gray-code index `index` (1 <= index < 2^(s-1)) from the previous one: the sign of
// B_v flips for v the lowest set bit of index, and every root moves by 2 B_v / A.
void Sieve::next_b(u32 index) {
    const u32 v = static_cast<u32>(__builtin_ctz(index));
    const bool negative = ((index ^ (index >> 1)) >> v) & 1;
    const std::vector<u32>& d = delta_[v];
    const std::size_t f = prime_.size();
    if (negative) {
        // B loses 2 B_v: roots (+-t - B) / A gain 2 B_v / A
        b_ -= bl_[v] + bl_[v];
        for (std::size_t i = sieve_from_; i < f; ++i) {
            if (r1_[i] == NO_ROOT) continue;
            const u32 p = prime_[i];
            u32 a = r1_[i] + d[i], b = r2_[i] + d[i];
            r1_[i] = a >= p ? a - p : a;
            r2_[i] = b >= p ? b - p : b;
        }
    } else {
        b_ += bl_[v] + bl_[v];
        for (std::size_t i = sieve_from_; i < f; ++i) {
            if (r1_[i] == NO_ROOT) continue;
            const u32 p = prime_[i];
            const u32 a = r1_[i] >= d[i] ? r1_[i] - d[i] : r1_[i] + p - d[i];
            const u32 b = r2_[i] >= d[i] ? r2_[i] - d[i] : r2_[i] + p - d[i];
            r1_[i] = a;
            r2_[i] = b;
        }
    }
}

// Adds l at a, a + p, a + 2p, ... and at b, b + p, ... below len (the two roots of p, both
// below p); a and b come back as the first positions at or past len.
[[gnu::always_inline]] inline void add_logs(u8* __restrict s, u32 len, u32 p, u8 l, u32& a, u32& b) {
    if (a > b) std::swap(a, b);
    while (b < len) {
        s[a] += l;
        s[b] += l;
        a += p;
        b += p;
    }
    if (a < len) {
        s[a] += l;
        a += p;
    }
}

void Sieve::sieve_poly() {
    const u32 f = static_cast<u32>(prime_.size());
    const u32 len = len_;
    // Local pointers: the byte stores of the sieve may alias anything, and would make the
    // compiler reload every vector's data pointer after each of them.
    const u32* __restrict prime = prime_.data();
    const u8* __restrict logp = logp_.data();
    const u32* __restrict r1 = r1_.data();
    const u32* __restrict r2 = r2_.data();
    u8* __restrict s = sieve_.data();
    u32* __restrict pos1 = pos1_.data();
    u32* __restrict pos2 = pos2_.data();
    const u32 sieve_from = sieve_from_, medium_from = medium_from_, large_from = large_from_;
    const u8 init = init_;
    poly_recorded_ = false;
    word_coefficients();
    for (u32 i = sieve_from; i < medium_from; ++i) {
        pos1[i] = r1[i];
        pos2[i] = r2[i];
    }
    for (u32 base = 0; base < len; base += BLOCK) {
        u8* __restrict block = s + base;
        std::memset(block, init, BLOCK);
        for (u32 i = sieve_from; i < medium_from; ++i) {
            u32 a = pos1[i];
            if (a == NO_ROOT) continue;
            u32 b = pos2[i];
            add_logs(block, BLOCK, prime[i], logp[i], a, b);
            pos1[i] = a - BLOCK;
            pos2[i] = b - BLOCK;
        }
    }
    for (u32 i = medium_from; i < large_from; ++i) {
        u32 a = r1[i];
        if (a == NO_ROOT) continue;
        u32 b = r2[i];
        add_logs(s, len, prime[i], logp[i], a, b);
    }
    // One hit at most per root: no loop, and the misses go to the spill bytes.
    for (u32 i = large_from; i < f; ++i) {
        const u32 a = r1[i];
        if (a == NO_ROOT) continue;
        const u32 b = r2[i];
        const u32 spill = len + (i % SPILL);
        const u8 l = logp[i];
        s[a < len ? a : spill] += l;
        s[b < len ? b : spill] += l;
    }
    const u64* w = reinterpret_cast<const u64*>(s);
    for (u32 k = 0; k < len / 8; k += 4) {
        if (((w[k] | w[k + 1] | w[k + 2] | w[k + 3]) & 0x8080808080808080ull) == 0) continue;
        for (u32 t = 8 * k; t < 8 * k + 32; ++t)
            if (s[t] & 0x80) candidate(t);
    }
}

// The coefficients of g(x) = A x^2 + 2 B x + C, C = (B^2 - k n) / A, as words when they fit:
// then most g(x) of a small n fit a word too, and trial division runs on words.
void Sieve::word_coefficients() {
    words_ = false;
    if (!small_) return;
    const BigInt& a = as_[a_id_];
    BigInt c = b_ * b_ - kn_;
    mpz_divexact(c.raw(), c.raw(), a.raw());
    const auto a64 = a.to_i64(), b64 = b_.to_i64(), c64 = c.to_i64();
    words_ = a64 && b64 && c64 && *a64 < (i64{1} << 62) && *b64 < (i64{1} << 62) && *b64 > -(i64{1} << 62);
    if (!words_) return;
    a64_ = *a64;
    b64_ = *b64;
    c64_ = *c64;
}

// Trial division of g(x) = ((A x + B)^2 - k n) / A at offset j = x + M: the factor-base primes
// that divide it are those with a root at j mod p, and those left out of the sieve.
void Sieve::candidate(u32 j) {
    const std::int32_t x = static_cast<std::int32_t>(static_cast<i64>(j) - half_);
    factors_.clear();
    if (words_) {
        const __int128 g = (static_cast<__int128>(a64_) * x + 2 * static_cast<__int128>(b64_)) * x + c64_;
        const unsigned __int128 m = g < 0 ? -static_cast<unsigned __int128>(g) : static_cast<unsigned __int128>(g);
        if ((m >> 64) == 0) {
            if (m == 0) return;
            if (g < 0) factors_.push_back(0);
            u64 v = static_cast<u64>(m);
            const int z = __builtin_ctzll(v);
            factors_.insert(factors_.end(), static_cast<std::size_t>(z), 1);
            v >>= z;
            // p divides v exactly when v p^-1 mod 2^64 is at most (2^64 - 1) / p, and is then
            // the quotient (Granlund and Montgomery, "Division by invariant integers", 1994).
            trial(j, [&](u32 i) {
                while (v * inv64_[i] <= lim64_[i]) {
                    v *= inv64_[i];
                    factors_.push_back(i);
                }
            });
            if (v == 1) add_relation(x, 1);
            else if (v < lp_bound_) add_relation(x, v);
            return;
        }
    }
    const BigInt& a = as_[a_id_];
    mpz_mul_si(y_.raw(), a.raw(), x);
    mpz_add(y_.raw(), y_.raw(), b_.raw());
    mpz_mul(q_val_.raw(), y_.raw(), y_.raw());
    mpz_sub(q_val_.raw(), q_val_.raw(), kn_.raw());
    mpz_divexact(q_val_.raw(), q_val_.raw(), a.raw());
    mpz_ptr q = q_val_.raw();
    if (mpz_sgn(q) == 0) return;
    if (mpz_sgn(q) < 0) {
        factors_.push_back(0);
        mpz_neg(q, q);
    }
    const mp_bitcnt_t z = mpz_scan1(q, 0);
    factors_.insert(factors_.end(), z, 1);
    mpz_tdiv_q_2exp(q, q, z);
    trial(j, [&](u32 i) {
        const u32 p = prime_[i];
        while (mpz_divisible_ui_p(q, p)) {
            mpz_divexact_ui(q, q, p);
            factors_.push_back(i);
        }
    });
    if (mpz_cmp_ui(q, 1) == 0) add_relation(x, 1);
    else if (mpz_size(q) == 1 && mpz_getlimbn(q, 0) < lp_bound_) add_relation(x, mpz_getlimbn(q, 0));
}

// Calls divide_out(i) for every odd factor-base prime that may divide g(x) at offset j: those
// below the sieve and those of A always, the sieved ones when j is one of their roots. Then
// adds the primes of A, which divide A g(x) once more.
template <class F>
void Sieve::trial(u32 j, F&& divide_out) {
    for (u32 i = 2; i < sieve_from_; ++i) divide_out(i);
    for (const u32 i : unsieved_) divide_out(i);
    // j mod p for four primes at once in floats: j < 2^20 and p < 2^22, so q = trunc(j / p) is
    // off by one at most, q p is exact, and one correction each way gives the remainder. Lanes
    // below sieve_from and past the base, and unsieved primes, have no root and never match.
    const F4 jf = {static_cast<float>(j), static_cast<float>(j), static_cast<float>(j), static_cast<float>(j)};
    const std::size_t f = r1_.size();
    for (std::size_t i = sieve_from_ / LANES * LANES; i < f; i += LANES) {
        const F4 p = load4<F4>(&pf_[i]);
        const F4 q = __builtin_convertvector(__builtin_convertvector(jf * load4<F4>(&pinv_[i]), I4), F4);
        F4 r = jf - q * p;
        r = r < 0 ? r + p : r;
        r = r >= p ? r - p : r;
        const I4 ri = __builtin_convertvector(r, I4);
        const I4 hit = (ri == load4<I4>(&r1_[i])) | (ri == load4<I4>(&r2_[i]));
        std::uint64_t any[2];
        std::memcpy(any, &hit, sizeof any);
        if ((any[0] | any[1]) == 0) continue;
        for (std::size_t k = 0; k < LANES; ++k)
            if (hit[k]) divide_out(static_cast<u32>(i + k));
    }
    factors_.insert(factors_.end(), q_.begin(), q_.end());
}

void Sieve::add_relation(std::int32_t x, u64 large) {
    if (!poly_recorded_) {
        polys_.push_back({a_id_, b_});
        poly_id_ = static_cast<u32>(polys_.size() - 1);
        poly_recorded_ = true;
    }
    std::sort(factors_.begin(), factors_.end());
    const u32 id = static_cast<u32>(rels_.size());
    rels_.push_back({poly_id_, x, static_cast<u32>(pool_.size()), static_cast<u32>(factors_.size()), large});
    pool_.insert(pool_.end(), factors_.begin(), factors_.end());
    if (large == 1) {
        cycles_.emplace_back(id, id);
        return;
    }
    const auto [first, fresh] = first_with_large_.try_emplace(large, id);
    if (!fresh) cycles_.emplace_back(*first, id);
}

// gcd(X - Y, n) for the relations of the given cycles: X the product of the A x + B, Y the
// square root of the product of the A g(x), from the exponents.
std::optional<BigInt> Sieve::combine(const std::vector<u32>& cycles) {
    std::vector<u32> exps(prime_.size(), 0);
    std::vector<u64> large;
    BigInt x(1);
    const auto take = [&](u32 r) {
        const Relation& rel = rels_[r];
        const Poly& poly = polys_[rel.poly];
        BigInt y = as_[poly.a] * BigInt(rel.x) + poly.b;
        x = (x * y).mod_floor(n_);
        for (u32 k = 0; k < rel.count; ++k) ++exps[pool_[rel.start + k]];
        if (rel.large != 1) large.push_back(rel.large);
    };
    for (const u32 c : cycles) {
        take(cycles_[c].first);
        if (cycles_[c].second != cycles_[c].first) take(cycles_[c].second);
    }
    BigInt y(1);
    for (std::size_t i = 1; i < prime_.size(); ++i) {
        if (exps[i] == 0) continue;
        qn::check(exps[i] % 2 == 0, "siqs: odd exponent in a dependency");
        y = (y * BigInt(prime_[i]).modpow(BigInt(exps[i] / 2), n_)).mod_floor(n_);
    }
    std::sort(large.begin(), large.end());
    for (std::size_t i = 0; i < large.size(); i += 2) {
        qn::check(i + 1 < large.size() && large[i] == large[i + 1], "siqs: unpaired large prime in a dependency");
        y = (y * BigInt(large[i])).mod_floor(n_);
    }
    BigInt g = (x - y).gcd(n_);
    if (g > 1 && g < n_) return g;
    return std::nullopt;
}

std::optional<BigInt> Sieve::run() {
    const Params p = params_for(n_.bits());
    if (auto d = build_base(p)) return d;
    const u32 f = static_cast<u32>(prime_.size());
    u32 want = f + extra_relations(f);
    for (int round = 0; round < ROUNDS; ++round) {
        while (cycles_.size() < want) {
            if (!new_a() || rels_.size() > RELATIONS_PER_PRIME * f) return std::nullopt;
            first_b();
            const u32 count = s_ > 0 ? u32{1} << (s_ - 1) : 1;
            for (u32 i = 0;; ++i) {
                interrupt::poll();
                sieve_poly();
                if (i + 1 >= count || cycles_.size() >= want) break;
                next_b(i + 1);
            }
        }
        // The matrix: one row per cycle, its columns the factor-base indices of odd exponent.
        detail::SparseRows m;
        m.ncols = f;
        std::vector<u32> odd;
        for (const auto& [r1, r2] : cycles_) {
            odd.clear();
            const auto add = [&](u32 r) {
                const Relation& rel = rels_[r];
                odd.insert(odd.end(), pool_.begin() + rel.start, pool_.begin() + rel.start + rel.count);
            };
            add(r1);
            if (r2 != r1) add(r2);
            std::sort(odd.begin(), odd.end());
            for (std::size_t i = 0; i < odd.size();) {
                std::size_t e = i;
                while (e < odd.size() && odd[e] == odd[i]) ++e;
                if ((e - i) % 2 == 1) m.cols.push_back(odd[i]);
                i = e;
            }
            m.start.push_back(static_cast<u32>(m.cols.size()));
        }
        for (const auto& dep : detail::dependencies(m, DEPENDENCIES)) {
            interrupt::poll();
            if (auto d = combine(dep)) return d;
        }
        want = static_cast<u32>(cycles_.size()) + extra_relations(f);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BigInt> split(const BigInt& n) {
    if (n.signum() <= 0 || n.bits() < MIN_BITS || n.bits() > MAX_BITS) return std::nullopt;
    if (n.is_even()) return BigInt(2);
    if (mpz_perfect_square_p(n.raw())) return n.sqrt();
    Sieve s(n, choose_multiplier(n));
    return s.run();
}

}  // namespace siqs
