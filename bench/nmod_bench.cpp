// Word-modular products through the precomputed reciprocal against the compiler's 128-bit
// remainder, for a small, a 62-bit and a full-word modulus, and the reconstruction of one
// integer from 64 residues by the precomputed Chinese-remainder context (against the
// incremental accumulator). The closing table prints Modulus::mul's time over `%`.
#include <vector>

#include "arith/crt.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "bigint/xorshift.hpp"
#include "ratio_reporter.hpp"

namespace {

// The values are 2^31 - 1, 2^62 - 57 and 2^64 - 59. The benchmarks pick one by index through
// range(0), so a changed count here needs the DenseRange bounds below changed too.
constexpr std::uint64_t MODULI[] = {(std::uint64_t{1} << 31) - 1, (std::uint64_t{1} << 62) - 57, ~std::uint64_t{0} - 58};
constexpr int CHAIN = 1024;

// The seed is fixed, so both sides of a comparison multiply the same numbers for a given n. Each
// value is reduced below n, which keeps the product of two of them under n^2.
std::vector<std::uint64_t> operands(std::uint64_t n) {
    std::vector<std::uint64_t> v(CHAIN);
    std::uint64_t s = 0x2545f4914f6cdd1d;
    for (auto& x : v) {
        nmod::xorshift_next(s);
        x = s % n;
    }
    return v;
}

// A dependent chain of products, so the latency of each reduction counts.
void Modulus_mul(benchmark::State& st) {
    const nmod::Modulus m(MODULI[st.range(0)]);
    const auto v = operands(m.n());
    std::uint64_t acc = 1;
    for (auto _ : st) {
        // Each product needs the one before it, and acc carries over from one pass to the next, so
        // the multiplications can't overlap.
        for (std::uint64_t x : v) acc = m.mul(acc, x);
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(st.iterations() * CHAIN);
}
void u128_mul(benchmark::State& st) {
    const std::uint64_t n = MODULI[st.range(0)];
    const auto v = operands(n);
    std::uint64_t acc = 1;
    for (auto _ : st) {
        // The cast has to come before the multiplication: in 64 bits the product would wrap before
        // % sees it. The remainder is below n, so narrowing it back loses nothing.
        for (std::uint64_t x : v) acc = static_cast<std::uint64_t>(static_cast<unsigned __int128>(acc) * x % n);
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(st.iterations() * CHAIN);
}

// Independent products over a vector, so throughput rather than latency counts.
void Modulus_mulvec(benchmark::State& st) {
    const nmod::Modulus m(MODULI[st.range(0)]);
    auto v = operands(m.n());
    // A copy, not a reference: the loop overwrites v[7] as well, and the later elements would then
    // get a different multiplier.
    const std::uint64_t c = v[7];
    for (auto _ : st) {
        // Results are written back in place, so after k passes an element holds its start value
        // times c^k mod n, still below n.
        for (auto& x : v) x = m.mul(x, c);
        benchmark::DoNotOptimize(v.data());
    }
    st.SetItemsProcessed(st.iterations() * CHAIN);
}
void u128_mulvec(benchmark::State& st) {
    const std::uint64_t n = MODULI[st.range(0)];
    auto v = operands(n);
    const std::uint64_t c = v[7];
    for (auto _ : st) {
        for (auto& x : v) x = static_cast<std::uint64_t>(static_cast<unsigned __int128>(x) * c % n);
        benchmark::DoNotOptimize(v.data());
    }
    st.SetItemsProcessed(st.iterations() * CHAIN);
}

std::vector<std::uint64_t> first_primes(std::size_t k) {
    nmod::Primes it(nmod::BOUND_62);
    std::vector<std::uint64_t> out;
    while (out.size() < k) out.push_back(it.next());
    return out;
}

void MultiCrt_reconstruct64(benchmark::State& st) {
    const auto primes = first_primes(64);
    // Built before the timed loop, so the precomputation isn't counted, only the reconstruction.
    const crt::MultiCrt ctx(primes);
    std::vector<std::uint64_t> res;
    // The xor touches only the low 25 bits, so the residue stays below p for any p above 2^26.
    for (auto p : primes) res.push_back((p >> 1) ^ 0x1234567);
    for (auto _ : st) {
        BigInt x = ctx.reconstruct(res);
        benchmark::DoNotOptimize(x);
    }
}
void Crt_incremental64(benchmark::State& st) {
    const auto primes = first_primes(64);
    std::vector<nmod::Modulus> mods(primes.begin(), primes.end());
    std::vector<std::uint64_t> res;
    for (auto p : primes) res.push_back((p >> 1) ^ 0x1234567);
    for (auto _ : st) {
        // A new accumulator per pass, since each pass must start again from no residues.
        zmat::Crt acc;
        for (std::size_t i = 0; i < mods.size(); ++i) acc.add(res[i], mods[i]);
        BigInt x = acc.lift_signed();
        benchmark::DoNotOptimize(x);
    }
}

}  // namespace

// The argument is the index into MODULI. The part of the name after "Modulus/" matches the one
// after "u128/", which lets the two be paired by the prefixes given in main.
BENCHMARK(Modulus_mul)->Name("Modulus/mul")->DenseRange(0, 2);
BENCHMARK(u128_mul)->Name("u128/mul")->DenseRange(0, 2);
BENCHMARK(Modulus_mulvec)->Name("Modulus/mulvec")->DenseRange(0, 2);
BENCHMARK(u128_mulvec)->Name("u128/mulvec")->DenseRange(0, 2);
BENCHMARK(MultiCrt_reconstruct64)->Name("MultiCrt/reconstruct_64_primes");
BENCHMARK(Crt_incremental64)->Name("Crt/incremental_64_primes");

int main(int argc, char** argv) { return qnbench::run_with_ratios(argc, argv, "Modulus", "u128"); }
