// The factoriser: trial division, then a stack of cofactors, each either proven (or probably)
// prime or split by the power test, rho or the elliptic-curve method; and Baillie-PSW.
#include "bigint/factor.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "bigint/ecm.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/siqs.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "mont_field.hpp"

namespace factor {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using ecm::detail::Field;

// Trial division runs over the primes below 2^16: every cofactor after it has only prime
// factors above 2^16, which the power test relies on.
constexpr u64 TRIAL_BOUND = 65536;

const std::vector<std::uint32_t>& trial_primes() {
    static const std::vector<std::uint32_t> primes = [] {
        std::vector<std::uint32_t> v;
        for (const u64 p : ntheory::primes_up_to(TRIAL_BOUND)) v.push_back(static_cast<std::uint32_t>(p));
        return v;
    }();
    return primes;
}

constexpr u64 RHO_BATCH = 128;
constexpr u64 RHO_ADDEND = 123;
constexpr u64 RHO_START = 130;

template <std::size_t K>
std::optional<BigInt> rho_k(const Field<K>& f, const ecm::Mont& ctx, u64 steps) {
    using E = typename Field<K>::E;
    const BigUint& n = ctx.modulus();
    const BigUint one(u64{1});
    const E addend = f.narrow(ctx.to_mont(BigUint(RHO_ADDEND)));
    const auto gcd_of = [&](const E& v) { return ecm::from_limbs(f.widen(v), K).gcd(n); };
    E x = f.narrow(ctx.to_mont(BigUint(RHO_START)));
    E q = f.one;
    u64 t = 0;
    for (u64 r = 1;; r *= 2) {
        interrupt::poll();
        const E y = x;
        for (u64 j = 0; j < r; ++j) x = f.add(f.mul(x, x), addend);
        for (u64 k = 0; k < r; k += RHO_BATCH) {
            interrupt::poll();
            E ys = x;
            const u64 len = std::min(r - k, RHO_BATCH);
            for (u64 j = 0; j < len; ++j) {
                x = f.add(f.mul(x, x), addend);
                q = f.mul(q, f.sub(y, x));
            }
            BigUint g = gcd_of(q);
            if (g == one) {
                t += RHO_BATCH;
                if (t > steps) return std::nullopt;
                continue;
            }
            if (g != n) return BigInt(g);
            // Every factor of the product came from this batch (the earlier ones had gcd 1):
            // walk it again one step at a time.
            for (u64 j = 0; j <= len; ++j) {
                ys = f.add(f.mul(ys, ys), addend);
                g = gcd_of(f.sub(y, ys));
                if (g != one) break;
            }
            if (g == one || g == n) return std::nullopt;
            return BigInt(g);
        }
    }
}

// gcd(a, n) for odd n of two words, on words: GMP's gcd of limb arrays on the stack, with no
// big integers made or freed (a batch of rho costs about as much as three of those).
u128 gcd_odd(u128 a, u128 n) {
    if (a == 0) return n;
    mp_limb_t u[2] = {static_cast<mp_limb_t>(n), static_cast<mp_limb_t>(n >> 64)};
    mp_limb_t v[2] = {static_cast<mp_limb_t>(a), static_cast<mp_limb_t>(a >> 64)};
    mp_limb_t g[2] = {0, 0};
    // mpn_gcd wants the longer operand first, a non-zero top limb of the second, one of them
    // odd; it destroys both.
    const mp_size_t size = mpn_gcd(g, u, 2, v, v[1] != 0 ? 2 : 1);
    return size == 2 ? (static_cast<u128>(g[1]) << 64) | g[0] : g[0];
}

// The same walk on a modulus below 2^124, two limbs, in a redundant range (ecm::detail::Redc2):
// x is kept below 3n and q below 2n, with no reduction after a product nor after adding the
// constant, and y - x taken as y - x + 3n. Every value is congruent to the one of the reduced
// walk, so every gcd with n, and with them the divisor found and the step at which rho gives
// up, are the same. The step x^2 + c is one squaring whose reduction adds n + c on the way;
// the product into q runs beside it, off the chain of x; the gcd of a batch is taken on words.
std::optional<BigInt> rho_2(const Field<2>& f, const ecm::Mont& ctx, u64 steps) {
    const auto value = [](const Field<2>::E& e) { return (static_cast<u128>(e[1]) << 64) | e[0]; };
    const ecm::detail::Redc2 m(value(f.n), f.n_inv);
    const u128 n = m.n, three_n = 3 * n;
    const u128 n_plus_c = n + value(f.narrow(ctx.to_mont(BigUint(RHO_ADDEND))));
    u128 x = value(f.narrow(ctx.to_mont(BigUint(RHO_START))));
    u128 q = value(f.one);
    u64 t = 0;
    for (u64 r = 1;; r *= 2) {
        interrupt::poll();
        const u128 y = x;
        for (u64 j = 0; j < r; ++j) x = m.sqr_plus(x, n_plus_c);
        for (u64 k = 0; k < r; k += RHO_BATCH) {
            interrupt::poll();
            u128 ys = x;
            const u64 len = std::min(r - k, RHO_BATCH);
            for (u64 j = 0; j < len; ++j) {
                x = m.sqr_plus(x, n_plus_c);
                q = m.mul(q, y - x + three_n);
            }
            u128 g = gcd_odd(q, n);
            if (g == 1) {
                t += RHO_BATCH;
                if (t > steps) return std::nullopt;
                continue;
            }
            if (g != n) return BigInt(g);
            for (u64 j = 0; j <= len; ++j) {
                ys = m.sqr_plus(ys, n_plus_c);
                g = gcd_odd(y - ys + three_n, n);
                if (g != 1) break;
            }
            if (g == 1 || g == n) return std::nullopt;
            return BigInt(g);
        }
    }
}

// Moduli below 2^124 take the redundant two-limb walk.
constexpr std::uint64_t RHO_REDUNDANT_BITS = 124;

// All primes up to a bound as 32-bit words, kept for the next level or pass of one cofactor.
class PrimeTable {
public:
    std::span<const std::uint32_t> up_to(u64 bound) {
        if (bound > bound_) {
            primes_.clear();
            primes_.reserve(static_cast<std::size_t>(ntheory::prime_count_bound(bound)));
            ntheory::for_each_prime_batch(bound, [&](std::span<const u64> batch) {
                for (const u64 p : batch) primes_.push_back(static_cast<std::uint32_t>(p));
            });
            bound_ = bound;
        }
        return primes_;
    }

private:
    std::vector<std::uint32_t> primes_;
    u64 bound_ = 0;
};

struct Level {
    u64 b1, b2, curves;
};
constexpr std::array<Level, 5> SCHEDULE = {{
    {2000, 100000, 25},
    {11000, 550000, 90},
    {50000, 2500000, 300},
    {250000, 10000000, 700},
    {1000000, 10000000, 1800},
}};
constexpr u64 SCHEDULE_SEED = 0x2545f4914f6cdd1d;
constexpr u64 PASS_SEED = 0xe9229ed9ba3a4a8b;
constexpr u64 PASS_B1 = 2000000;
constexpr u64 PASS_B2_MAX = 100000000;
// The prime table reaches one wheel past B2, so the last window of stage 2 sees all its primes.
constexpr u64 TABLE_MARGIN = 2310;
// Suyama's sigma: the low 30 bits of the generator, plus 6.
constexpr u64 SIGMA_MASK = (u64{1} << 30) - 1;
constexpr u64 SIGMA_OFFSET = 6;

u64 saturating_mul(u64 a, u64 b) {
    u64 r;
    return __builtin_mul_overflow(a, b, &r) ? ~u64{0} : r;
}

// The curves of the elliptic-curve method on one cofactor, in the order of the schedule and
// then of the passes, run as far as asked; a later call goes on where the last one stopped.
class EcmRun {
public:
    explicit EcmRun(const BigInt& c) : n_(c) {}

    // A divisor from the curves up to number `until` (counted over the whole run), or nothing.
    std::optional<BigInt> run_until(u64 until) {
        while (curves_ < until) {
            if (level_ < SCHEDULE.size()) {
                const Level& l = SCHEDULE[level_];
                if (in_level_ == l.curves) {
                    ++level_;
                    in_level_ = 0;
                    continue;
                }
                if (auto d = curve(schedule_state_, l.b1, l.b2)) return d;
            } else {
                if (in_level_ == PASS_CURVES) {
                    pass_b1_ = saturating_mul(pass_b1_, 2);
                    in_level_ = 0;
                }
                if (auto d = curve(pass_state_, pass_b1_, std::min(saturating_mul(pass_b1_, 50), PASS_B2_MAX))) return d;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<BigInt> curve(u64& state, u64 b1, u64 b2) {
        interrupt::poll();
        const auto primes = table_.up_to(b2 + TABLE_MARGIN);
        const u64 sigma = (nmod::xorshift_next(state) & SIGMA_MASK) + SIGMA_OFFSET;
        ++curves_;
        ++in_level_;
        if (auto d = ecm::ecm_curve(n_, sigma, b1, b2, primes)) return BigInt(*d);
        return std::nullopt;
    }

    BigUint n_;
    PrimeTable table_;
    u64 curves_ = 0;
    std::size_t level_ = 0;
    u64 in_level_ = 0;
    u64 schedule_state_ = SCHEDULE_SEED;
    u64 pass_state_ = PASS_SEED;
    u64 pass_b1_ = PASS_B1;
};

// Before the sieve, a cofactor gets the rho steps and the first curves of the schedule that
// cost a small part of what the sieve would (a few per cent, up to about a tenth for the
// largest): enough to find factors of up to about a third of its digits cheaply, not so much
// that two factors of the same size (which only the sieve finds quickly) pay much for it.
struct Presieve {
    u64 bits, rho_steps, curves;
};
constexpr Presieve PRESIEVE[] = {
    {100, u64{1} << 12, 0},   {130, u64{1} << 13, 0},   {160, u64{1} << 14, 10},  {205, u64{1} << 15, 25},
    {235, u64{1} << 16, 115}, {265, u64{1} << 16, 415}, {siqs::MAX_BITS, u64{1} << 16, 1115},
};

const Presieve& presieve_for(u64 bits) {
    for (const Presieve& p : PRESIEVE)
        if (bits <= p.bits) return p;
    return PRESIEVE[std::size(PRESIEVE) - 1];
}

// A divisor of the odd composite c (more than a word, at most 1024 bits, no perfect power):
// up to the sieve's size a short rho, a few curves and the quadratic sieve; beyond it rho's
// whole budget and the curves until one splits c or the budget is spent.
qn::Result<BigInt> split(const BigInt& c, const Budget& budget) {
    EcmRun ecm_run(c);
    if (c.bits() <= siqs::MAX_BITS) {
        const Presieve& pre = presieve_for(c.bits());
        if (auto d = rho(c, pre.rho_steps)) return *d;
        if (auto d = ecm_run.run_until(std::min(pre.curves, budget.ecm_curves))) return *d;
        if (auto d = siqs::split(c)) return *d;
    } else if (auto d = rho(c)) {
        return *d;
    }
    if (auto d = ecm_run.run_until(budget.ecm_curves)) return *d;
    return qn::err("no divisor found within the elliptic-curve budget of " + std::to_string(budget.ecm_curves) +
                   " curves for a composite of " + std::to_string(c.bits()) + " bits");
}

// The factors in the order first found, exponents counted on the way.
class Found {
public:
    void record(const BigInt& p, std::uint32_t e = 1) {
        for (auto& [q, k] : list_)
            if (q == p) {
                k += e;
                return;
            }
        list_.emplace_back(p, e);
    }
    Factorisation sorted() && {
        std::stable_sort(list_.begin(), list_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return std::move(list_);
    }

private:
    Factorisation list_;
};

// The strong Lucas test with P = 1, Q = (1 - D) / 4 on m + 1 = d 2^s, d odd.
bool strong_lucas(const BigInt& m, long D) {
    const BigInt mp1 = m + BigInt(1);
    const std::uint64_t s = *mp1.trailing_zeros();
    const BigInt d = mp1 >> s;
    const long Q = (1 - D) / 4;
    const BigInt bigD(D), bigQ(Q);
    // half(x) = x / 2 mod m, for x in [0, m).
    const auto half = [&](BigInt& x) {
        if (x.is_odd()) x += m;
        x >>= 1;
    };
    BigInt U(1), V(1), W = bigQ.mod_floor(m), t;
    const std::uint64_t top = d.bits() - 1;
    for (std::uint64_t i = top; i-- > 0;) {
        if (i % 16 == 0) interrupt::poll();
        U = (U * V).mod_floor(m);
        V = (V * V - W - W).mod_floor(m);
        W = (W * W).mod_floor(m);
        if (d.bit(i)) {
            BigInt u2 = (U + V).mod_floor(m);
            BigInt v2 = (bigD * U + V).mod_floor(m);
            half(u2);
            half(v2);
            U = std::move(u2);
            V = std::move(v2);
            W = (W * bigQ).mod_floor(m);
        }
    }
    if (U.is_zero() || V.is_zero()) return true;
    for (std::uint64_t r = 1; r < s; ++r) {
        interrupt::poll();
        V = (V * V - W - W).mod_floor(m);
        if (V.is_zero()) return true;
        W = (W * W).mod_floor(m);
    }
    return false;
}

}  // namespace

bool is_probable_prime(const BigInt& n) {
    const BigInt m = n.abs();
    if (m < 2) return false;
    if (auto w = m.to_u64()) return nmod::is_prime(*w);
    for (const unsigned p : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 29u, 31u, 37u, 41u, 43u, 47u, 53u, 59u, 61u,
                             67u, 71u})
        if (mpz_divisible_ui_p(m.raw(), p)) return false;
    // Strong probable prime to base 2.
    {
        const BigInt m1 = m - BigInt(1);
        const std::uint64_t s = *m1.trailing_zeros();
        BigInt x = BigInt(2).modpow(m1 >> s, m);
        bool passed = x.is_one() || x == m1;
        for (std::uint64_t r = 1; r < s && !passed; ++r) {
            interrupt::poll();
            x = (x * x).mod_floor(m);
            passed = x == m1;
        }
        if (!passed) return false;
    }
    return strong_lucas_prp(m);
}

bool strong_lucas_prp(const BigInt& n) {
    const BigInt m = n.abs();
    qn::check(m.is_odd() && m > 71, "strong Lucas test of an even number or one below 72");
    // Selfridge's method A: the first D in 5, -7, 9, -11, ... with (D / m) = -1. A square m
    // has no such D; it is caught once four values have failed.
    long D = 5;
    for (int tried = 0;; ++tried) {
        if (tried == 4 && m.sqrt().pow(2) == m) return false;
        const int j = mpz_si_kronecker(D, m.raw());
        if (j == 0) return false;
        if (j == -1) break;
        D = D > 0 ? -(D + 2) : -(D - 2);
    }
    return strong_lucas(m, D);
}

std::optional<BigInt> power_root(const BigInt& c) {
    const std::uint64_t b = c.bits();
    if (b < 32 || mpz_perfect_power_p(c.raw()) == 0) return std::nullopt;
    // Every prime factor exceeds 2^16, so a k-th power has more than 16k bits.
    for (std::uint64_t k = b / 16; k >= 2; --k) {
        interrupt::poll();
        BigInt r = c.nth_root(static_cast<std::uint32_t>(k));
        if (r.pow(static_cast<std::uint32_t>(k)) == c) return r;
    }
    return std::nullopt;
}

std::optional<BigInt> rho(const BigInt& c, std::uint64_t steps) {
    auto ctx = ecm::Mont::make(BigUint(c));
    if (!ctx) return std::nullopt;
    if (ctx->len() == 2 && c.bits() <= RHO_REDUNDANT_BITS) return rho_2(Field<2>(*ctx), *ctx, steps);
    return ecm::detail::with_field(*ctx, [&](const auto& f) { return rho_k(f, *ctx, steps); });
}

qn::Result<Factorisation> factor(const BigInt& n, const Budget& budget) {
    BigInt m = n.abs();
    Found found;
    for (const std::uint32_t p : trial_primes()) {
        if (bigint::w64::cmp_u64(m.raw(), std::uint64_t{p} * p) < 0) break;
        std::uint32_t e = 0;
        while (mpz_divisible_ui_p(m.raw(), p)) {
            mpz_divexact_ui(m.raw(), m.raw(), p);
            ++e;
        }
        if (e > 0) found.record(BigInt(p), e);
    }
    std::vector<BigInt> work;
    if (m > 1) work.push_back(std::move(m));
    while (!work.empty()) {
        interrupt::poll();
        BigInt c = std::move(work.back());
        work.pop_back();
        if (auto w = c.to_u64()) {
            // A word: the word factoriser finishes it.
            for (const auto& [p, e] : ntheory::factor(*w)) found.record(BigInt(p), e);
            continue;
        }
        if (is_probable_prime(c)) {
            found.record(c);
            continue;
        }
        std::optional<BigInt> d = power_root(c);
        if (!d) {
            if (c.bits() > ecm::MAX_MODULUS_BITS)
                return qn::err("cannot factor a composite of " + std::to_string(c.bits()) +
                               " bits: rho and ECM work on at most 1024 bits");
            auto e = split(c, budget);
            if (!e) return qn::err(e.error());
            d = std::move(*e);
        }
        BigInt rest = c / *d;
        work.push_back(std::move(rest));
        work.push_back(std::move(*d));
    }
    return std::move(found).sorted();
}

}  // namespace factor
