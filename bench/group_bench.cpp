// Stabiliser-chain construction and the block queries on the named groups. GAP's timings for
// the same groups (e.g. `Size(SymmetricGroup(60))` on fresh generators) are the yardstick.
#include <benchmark/benchmark.h>

#include "group/group.hpp"

namespace {

// Each benchmark takes its group parameter from state.range(0), set by the Arg calls, and passes
// its result to DoNotOptimize so the work is not discarded. The three order benchmarks create the
// group inside the timed loop, so construction counts; the block benchmark times the query alone.
void BM_Symmetric(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(group::named::symmetric(n).order());
}
BENCHMARK(BM_Symmetric)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_Mathieu(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(group::named::mathieu(n).value().order());
}
BENCHMARK(BM_Mathieu)->Arg(22)->Arg(23)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_Psl2(benchmark::State& state) {
    const auto p = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(group::named::pl2(p, false).value().order());
}
BENCHMARK(BM_Psl2)->Arg(101)->Arg(499)->Unit(benchmark::kMillisecond);

// The group is built once, before the loop, so every iteration queries the same object.
void BM_BlocksOfCyclic(benchmark::State& state) {
    const group::Group g = group::named::cyclic(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(g.blocks_containing(0).size());
}
// In a regular cyclic group of order n, the blocks containing a point correspond to the divisors
// of n: 24 for 360 and 30 for 720, trivial blocks included.
BENCHMARK(BM_BlocksOfCyclic)->Arg(360)->Arg(720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
