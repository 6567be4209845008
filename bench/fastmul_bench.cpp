// The own transform product and half-gcd against GMP on the same operands.
//
// ours/mul/<words>: ntt::mul_words on two random operands of that many 64-bit words (the
// three-prime transform); gmp/mul/<words>: mpz_mul. ours/gcd/<bits> and gmp/gcd/<bits>:
// hgcd::gcd against mpz_gcd, also on two large Fibonacci numbers. With FLINT
// present, flint/mul/<words> times FLINT's Schoenhage-Strassen flint_mpn_mul_fft_main (printed only, no ratio). The closing
// table prints our time over GMP's.
#include <gmp.h>

#include "bigint/bigint.hpp"
#include "bigint/hgcd.hpp"
#include "bigint/ntt.hpp"
#include "bigint/xorshift.hpp"
#include "ratio_reporter.hpp"

#ifdef QN_HAVE_FLINT
#include <flint/flint.h>
#include <flint/fft.h>
#endif

namespace {

// Deterministic operands of exactly `bits` bits.
BigInt operand(std::uint64_t bits, std::uint64_t seed) {
    std::vector<std::uint64_t> w((bits + 63) / 64);
    for (auto& x : w) {
        nmod::xorshift_next(seed);
        x = seed;
    }
    BigInt r = BigInt::from_u64_digits(bigint::Sign::Positive, w);
    r >>= w.size() * 64 - bits;
    mpz_setbit(r.raw(), bits - 1);
    return r;
}

BigInt own_mul(const BigInt& a, const BigInt& b) {
    const auto wa = a.to_u64_digits().second, wb = b.to_u64_digits().second;
    return BigInt::from_u64_digits(bigint::Sign::Positive, ntt::mul_words(wa, wb));
}

void ours_mul(benchmark::State& st) {
    const BigInt a = operand(st.range(0) * 64, 1), b = operand(st.range(0) * 64, 2);
    for (auto _ : st) {
        BigInt c = own_mul(a, b);
        benchmark::DoNotOptimize(c);
    }
}
void gmp_mul(benchmark::State& st) {
    const BigInt a = operand(st.range(0) * 64, 1), b = operand(st.range(0) * 64, 2);
    for (auto _ : st) {
        BigInt c;
        mpz_mul(c.raw(), a.raw(), b.raw());
        benchmark::DoNotOptimize(c);
    }
}
#ifdef QN_HAVE_FLINT
void flint_mul(benchmark::State& st) {
    const BigInt a = operand(st.range(0) * 64, 1), b = operand(st.range(0) * 64, 2);
    const std::size_t n = st.range(0);
    std::vector<mp_limb_t> c(2 * n);
    for (auto _ : st) {
        flint_mpn_mul_fft_main(c.data(), mpz_limbs_read(a.raw()), n, mpz_limbs_read(b.raw()), n);
        benchmark::DoNotOptimize(c);
    }
}
#endif

void ours_gcd(benchmark::State& st) {
    const BigInt a = operand(st.range(0), 3), b = operand(st.range(0), 4);
    for (auto _ : st) {
        BigInt g = hgcd::gcd(a, b);
        benchmark::DoNotOptimize(g);
    }
}
void gmp_gcd(benchmark::State& st) {
    const BigInt a = operand(st.range(0), 3), b = operand(st.range(0), 4);
    for (auto _ : st) {
        BigInt g;
        mpz_gcd(g.raw(), a.raw(), b.raw());
        benchmark::DoNotOptimize(g);
    }
}

// gcd(F_4000000, F_3000000) = F_1000000: operands of 2.8 and 2.1 million bits.
void ours_gcd_fib(benchmark::State& st) {
    BigInt a, b;
    mpz_fib_ui(a.raw(), 4000000);
    mpz_fib_ui(b.raw(), 3000000);
    for (auto _ : st) {
        BigInt g = hgcd::gcd(a, b);
        benchmark::DoNotOptimize(g);
    }
}
void gmp_gcd_fib(benchmark::State& st) {
    BigInt a, b;
    mpz_fib_ui(a.raw(), 4000000);
    mpz_fib_ui(b.raw(), 3000000);
    for (auto _ : st) {
        BigInt g;
        mpz_gcd(g.raw(), a.raw(), b.raw());
        benchmark::DoNotOptimize(g);
    }
}

void mul_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(4095)->Arg(4096)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20);
    b->Unit(benchmark::kMillisecond);
}
void gcd_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1 << 20)->Arg(1 << 22)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(ours_mul)->Name("ours/mul")->Apply(mul_sizes);
BENCHMARK(gmp_mul)->Name("gmp/mul")->Apply(mul_sizes);
#ifdef QN_HAVE_FLINT
BENCHMARK(flint_mul)->Name("flint/mul")->Apply(mul_sizes);
#endif
BENCHMARK(ours_gcd)->Name("ours/gcd")->Apply(gcd_sizes);
BENCHMARK(gmp_gcd)->Name("gmp/gcd")->Apply(gcd_sizes);
BENCHMARK(ours_gcd_fib)->Name("ours/gcd_fibonacci")->Unit(benchmark::kMillisecond);
BENCHMARK(gmp_gcd_fib)->Name("gmp/gcd_fibonacci")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return qnbench::run_with_ratios(argc, argv, "ours", "gmp"); }
