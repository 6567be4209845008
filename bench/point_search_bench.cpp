// The two point searches: x-coordinates on 5077a1 (rank 3) with |r| <= h and s^2 <= h, the
// box of PARI/GP's ellratpoints(E, h), and the quartics with the invariants (c4, 2 c6) of
// 37a1 and 5077a1. Compare with gp:  E = ellinit([0,0,1,-7,6]); ellratpoints(E, 10^6).
#include <benchmark/benchmark.h>

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"

namespace {

void BM_XSearch5077(benchmark::State& state) {
    const std::uint64_t h = static_cast<std::uint64_t>(state.range(0));
    std::uint64_t s = 0;
    while ((s + 1) * (s + 1) <= h) ++s;
    std::size_t found = 0;
    for (auto _ : state) found = search::x_coordinates(0, -14, 25, h, s, 1u << 28).value().size();
    state.counters["points"] = static_cast<double>(found);
}
BENCHMARK(BM_XSearch5077)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_QuarticSearch(benchmark::State& state) {
    const long long I = state.range(0), J = state.range(1);
    std::size_t found = 0;
    for (auto _ : state) found = quartic::search(I, J, quartic::DEFAULT_MAX_COST).value().quartics.size();
    state.counters["quartics"] = static_cast<double>(found);
}
BENCHMARK(BM_QuarticSearch)->Args({48, -432})->Args({336, -12528})->Args({1000000, 7})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
