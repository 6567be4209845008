// The unit costs of the integer factoriser, for tuning its kernels: one step of Pollard rho
// (a squaring plus the constant in the chain of x, and on half the steps a product into the
// gcd accumulator; one gcd per batch of 128), one bit of the elliptic-curve ladder of stage 1
// (a differential addition and a doubling) and one prime of stage 2, at moduli of two, three
// and four limbs. Rho runs on a prime, which it never splits, so it always walks its whole
// budget; the curves run on primes too, so they never stop early. No peer: the factoriser
// against PARI/GP is factor_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bigint/ecm.hpp"
#include "bigint/factor.hpp"
#include "bigint/ntheory.hpp"

namespace {

// nextprime(2^(bits - 1)) (PARI/GP)
BigInt prime_of(int bits) {
    BigInt p = BigInt(1) << (bits - 1);
    mpz_nextprime(p.raw(), p.raw());
    return p;
}

// Brent's walk on a prime: 8193 batches of up to 128 product steps, as many plain steps.
constexpr double RHO_PRODUCT_STEPS = 1047935;

void rho_steps(benchmark::State& state) {
    const BigInt p = prime_of(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(factor::rho(p));
    state.counters["per_step"] =
        benchmark::Counter(RHO_PRODUCT_STEPS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const std::vector<std::uint32_t>& primes() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> v;
        for (const auto q : ntheory::primes_up_to(550000 + 2310)) v.push_back(static_cast<std::uint32_t>(q));
        return v;
    }();
    return table;
}

constexpr std::uint64_t B1 = 11000, SIGMA = 12345;

void ecm_stage1(benchmark::State& state) {
    const BigUint n(prime_of(static_cast<int>(state.range(0))));
    double bits = 0;
    for (const std::uint32_t q : primes()) {
        if (q > B1) break;
        std::uint64_t e = q;
        while (e <= B1 / q) e *= q;
        bits += 64 - __builtin_clzll(e);
    }
    for (auto _ : state) benchmark::DoNotOptimize(ecm::ecm_curve(n, SIGMA, B1, B1, primes()));
    state.counters["per_bit"] =
        benchmark::Counter(bits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Stage 2 alone: a whole curve to 50 B1 less its stage 1, timed by hand.
void ecm_stage2(benchmark::State& state) {
    const BigUint n(prime_of(static_cast<int>(state.range(0))));
    double count = 0;
    for (const std::uint32_t q : primes())
        if (q > B1 && q <= 50 * B1) ++count;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(ecm::ecm_curve(n, SIGMA, B1, B1, primes()));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(ecm::ecm_curve(n, SIGMA, B1, 50 * B1, primes()));
        const auto t2 = clock::now();
        state.SetIterationTime(std::max(0.0, std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count()));
    }
    state.counters["per_prime"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Moduli of 80 and 121 bits (two limbs), 188 (three, the widest in the redundant range), 192
// (three, reduced) and 200 bits (four).
BENCHMARK(rho_steps)->Arg(80)->Arg(121)->Arg(188)->Unit(benchmark::kMillisecond);
BENCHMARK(ecm_stage1)->Arg(80)->Arg(121)->Arg(188)->Arg(192)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(ecm_stage2)->Arg(80)->Arg(121)->Arg(188)->Arg(192)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
