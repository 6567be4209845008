#include "bigint/nmod.hpp"

#include <array>
#include <mutex>
#include <vector>

#include "core/error.hpp"

namespace nmod {

Modulus::Modulus(std::uint64_t n) : n_(n) {
    qn::check(n >= 2, "modulus must be at least 2");
    s_ = static_cast<std::uint32_t>(__builtin_clzll(n));
    d_ = n << s_;
    // floor((2^128 - 1) / d) lies in [2^64, 2^65) because the top bit of d is set; its low
    // word, the reciprocal, is floor((2^128 - 1 - 2^64 d) / d), a quotient of one word whose
    // dividend has a high word ~d below d: one hardware division instead of two.
    const unsigned __int128 rest = (static_cast<unsigned __int128>(~d_) << 64) | ~std::uint64_t{0};
    v_ = static_cast<std::uint64_t>(rest / d_);
}

std::optional<std::uint64_t> Modulus::inv(std::uint64_t a) const {
    a = reduce(a);
    if (a == 0) return std::nullopt;
    if (n_ < (std::uint64_t{1} << 63)) {
        // The same Euclid with signed word cofactors (they stay below n < 2^63 in size), and
        // the quotients 1, 2 and 3, the most frequent ones, found without a division.
        std::uint64_t r_prev = n_, r = a;
        std::int64_t t_prev = 0, t = 1;
        while (r > 1) {
            std::uint64_t q, rem = r_prev - r;
            if (rem < r) {
                q = 1;
            } else if ((rem -= r) < r) {
                q = 2;
            } else if ((rem -= r) < r) {
                q = 3;
            } else {
                q = r_prev / r;
                rem = r_prev % r;
            }
            if (rem == 0) return std::nullopt;   // gcd(a, n) = r > 1
            r_prev = r;
            r = rem;
            const std::int64_t t_next = t_prev - static_cast<std::int64_t>(q) * t;
            t_prev = t;
            t = t_next;
        }
        return static_cast<std::uint64_t>(t < 0 ? t + static_cast<std::int64_t>(n_) : t);
    }
    // Extended Euclid on (n, a), keeping only the cofactor of a; the cofactors stay below
    // n in absolute value, so signed 128-bit words hold them.
    std::uint64_t r_prev = n_, r = a;
    __int128 t_prev = 0, t = 1;
    for (;;) {
        const std::uint64_t q = r_prev / r, rem = r_prev % r;
        if (rem == 0) break;
        r_prev = r;
        r = rem;
        const __int128 t_next = t_prev - static_cast<__int128>(q) * t;
        t_prev = t;
        t = t_next;
    }
    if (r != 1) return std::nullopt;
    __int128 x = t % static_cast<__int128>(n_);
    if (x < 0) x += n_;
    return static_cast<std::uint64_t>(x);
}

std::uint64_t Modulus::pow(std::uint64_t a, std::uint64_t e) const {
    a = reduce(a);
    std::uint64_t result = reduce(1);
    if (e == 0) return result;
    for (;;) {
        if (e & 1) result = mul(result, a);
        if (e < 2) break;
        a = mul(a, a);
        e >>= 1;
    }
    return result;
}

namespace {

// Small primes removed by trial division before the strong probable-prime tests.
constexpr std::uint64_t TRIAL_PRIMES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
// Seven Miller-Rabin bases that together make the test exact below 2^64 (Jim Sinclair's set).
constexpr std::uint64_t MR_BASES[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};

}  // namespace

std::vector<std::uint64_t> word_powers(const Modulus& m, std::size_t count) {
    std::vector<std::uint64_t> out(count);
    const std::uint64_t step = m.reduce_wide(1, 0);
    std::uint64_t w = m.reduce(1);
    for (std::size_t t = 0; t < count; ++t, w = m.mul(w, step)) out[t] = w;
    return out;
}

Barrett::Barrett(std::uint64_t n) : n(n), inv(0) {
    qn::check(n != 0, "modulus must be at least 1");
    inv = ~std::uint64_t{0} / n;
}

bool is_prime(std::uint64_t n) {
    if (n < 2) return false;
    for (std::uint64_t p : TRIAL_PRIMES)
        if (n % p == 0) return n == p;
    const Modulus m(n);
    const std::uint64_t n1 = n - 1;
    const int k = __builtin_ctzll(n1);
    const std::uint64_t d = n1 >> k;
    for (std::uint64_t b : MR_BASES) {
        const std::uint64_t a = m.reduce(b);
        if (a == 0) continue;
        std::uint64_t x = m.pow(a, d);
        if (x == 1 || x == n1) continue;
        bool passed = false;
        for (int i = 1; i < k; ++i) {
            x = m.mul(x, x);
            if (x == n1) {
                passed = true;
                break;
            }
        }
        if (!passed) return false;
    }
    return true;
}

namespace cached {

// The three cached lists, each descending without gaps: slot 0 the primes below 2^62,
// slot 1 those below 2^31, slot 2 the primes k * 2^32 + 1 below 2^62. They start empty,
// grow by one prime whenever an iterator reaches past their end, and are never shrunk.
struct Cache {
    std::mutex lock;
    std::array<std::vector<std::uint64_t>, 3> lists;
};
Cache CACHE;

}  // namespace cached

namespace {

constexpr const char* EXHAUSTED = "prime sequence exhausted";

// The largest prime below `from`.
std::uint64_t prime_below(std::uint64_t from) {
    do {
        qn::check(from > 2, EXHAUSTED);
        --from;
    } while (!is_prime(from));
    return from;
}

// The largest prime k * 2^32 + 1 below `from`, for `from` = 2^62 + 1 or a prime of that form.
std::uint64_t ntt_prime_below(std::uint64_t from) {
    constexpr std::uint64_t STEP = std::uint64_t{1} << 32;
    std::uint64_t c = ((from - 1) & ~(STEP - 1)) | 1;
    do {
        qn::check(c > STEP, EXHAUSTED);   // k = 0 would leave 1 and then wrap
        c -= STEP;
    } while (!is_prime(c));
    return c;
}

}  // namespace

std::uint64_t Primes::next() {
    int slot;
    if (bound == BOUND_62) slot = 0;
    else if (bound == BOUND_31) slot = 1;
    else if (bound == BOUND_NTT) slot = 2;
    else {
        last = prime_below(last);
        ++index;
        return last;
    }
    std::uint64_t p;
    {
        std::lock_guard<std::mutex> guard(cached::CACHE.lock);
        auto& list = cached::CACHE.lists[slot];
        while (list.size() <= index) {
            const std::uint64_t from = list.empty() ? bound : list.back();
            list.push_back(slot == 2 ? ntt_prime_below(from) : prime_below(from));
        }
        p = list[index];
    }
    last = p;
    ++index;
    return p;
}

}  // namespace nmod
