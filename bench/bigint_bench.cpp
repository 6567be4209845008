// BigInt against raw GMP on the same operands: add, mul, divrem and decimal conversion at
// 1, 64 and 4096 words. The closing table prints BigInt's time over GMP's.
#include <gmp.h>

#include "bigint/bigint.hpp"
#include "bigint/xorshift.hpp"
#include "ratio_reporter.hpp"

namespace {

// Deterministic operands of `words` 64-bit words.
BigInt operand(std::int64_t words, std::uint64_t seed) {
    // The count must be at least 1, since w.back() below needs an element.
    std::vector<std::uint64_t> w(words);
    for (auto& x : w) {
        nmod::xorshift_next(seed);
        x = seed;
    }
    // With the top bit set the operand fills exactly the requested number of words; a random top
    // word could otherwise be small and shorten it.
    w.back() |= std::uint64_t{1} << 63;
    return BigInt::from_u64_digits(bigint::Sign::Positive, w);
}

void BigInt_add(benchmark::State& st) {
    BigInt a = operand(st.range(0), 1), b = operand(st.range(0), 2);
    for (auto _ : st) {
        // The sum feeds back into a, so the operand grows as the loop runs. At one word both start
        // at 2^63 or more, so the first sum already carries into a second word.
        a += b;
        benchmark::DoNotOptimize(a);
    }
}
// The leading :: in the call names GMP's global function, not this benchmark of the same name.
void mpz_add(benchmark::State& st) {
    BigInt a = operand(st.range(0), 1), b = operand(st.range(0), 2);
    for (auto _ : st) {
        ::mpz_add(a.raw(), a.raw(), b.raw());
        benchmark::DoNotOptimize(a);
    }
}

void BigInt_mul(benchmark::State& st) {
    const BigInt a = operand(st.range(0), 1), b = operand(st.range(0), 2);
    BigInt c;
    for (auto _ : st) {
        c = a * b;
        benchmark::DoNotOptimize(c);
    }
}
void mpz_mul(benchmark::State& st) {
    const BigInt a = operand(st.range(0), 1), b = operand(st.range(0), 2);
    mpz_t c;
    // One result serves the whole loop, so its storage is set up once, outside the timing.
    mpz_init(c);
    for (auto _ : st) {
        ::mpz_mul(c, a.raw(), b.raw());
        benchmark::DoNotOptimize(c);
    }
    mpz_clear(c);
}

void BigInt_divrem(benchmark::State& st) {
    // A dividend of 2n words over a divisor of n, both with their top bit set, gives a quotient of
    // 64n or 64n + 1 bits.
    const BigInt a = operand(2 * st.range(0), 1), b = operand(st.range(0), 2);
    for (auto _ : st) {
        auto qr = a.div_rem(b);
        benchmark::DoNotOptimize(qr);
    }
}
void mpz_divrem(benchmark::State& st) {
    const BigInt a = operand(2 * st.range(0), 1), b = operand(st.range(0), 2);
    mpz_t q, r;
    mpz_init(q);
    mpz_init(r);
    for (auto _ : st) {
        mpz_tdiv_qr(q, r, a.raw(), b.raw());
        benchmark::DoNotOptimize(q);
    }
    mpz_clear(q);
    mpz_clear(r);
}

void BigInt_decimal(benchmark::State& st) {
    const BigInt a = operand(st.range(0), 1);
    for (auto _ : st) {
        std::string s = a.to_string();
        benchmark::DoNotOptimize(s);
    }
}
void mpz_decimal(benchmark::State& st) {
    const BigInt a = operand(st.range(0), 1);
    for (auto _ : st) {
        // The buffer is allocated inside the loop because to_string also has to produce a new
        // string each time. The 2 extra bytes leave room for a sign and the terminator.
        std::string s(mpz_sizeinbase(a.raw(), 10) + 2, '\0');
        mpz_get_str(s.data(), 10, a.raw());
        benchmark::DoNotOptimize(s);
    }
}

// Both names end in the same operation and size, as in BigInt/add/64 and mpz/add/64, and differ
// only in the prefix handed to run_with_ratios.
#define QN_PAIR(op)                                          \
    BENCHMARK(BigInt_##op)->Name("BigInt/" #op)->Arg(1)->Arg(64)->Arg(4096); \
    BENCHMARK(mpz_##op)->Name("mpz/" #op)->Arg(1)->Arg(64)->Arg(4096);
QN_PAIR(add)
QN_PAIR(mul)
QN_PAIR(divrem)
QN_PAIR(decimal)

}  // namespace

int main(int argc, char** argv) { return qnbench::run_with_ratios(argc, argv, "BigInt", "mpz"); }
