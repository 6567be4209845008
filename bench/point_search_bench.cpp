// The two point searches. x-coordinates on 5077a1 (rank 3) with |r| <= h and s^2 <= h, the
// box of PARI/GP's ellratpoints(E, h), side by side with gp in the same run (one thread,
// gp's best of three runs timed by gp itself, so its start-up is not counted); the closing
// table prints our time over PARI's. Then the quartics with the invariants (c4, 2 c6) of
// 37a1 and 5077a1.
#include <benchmark/benchmark.h>

#include <string>

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

void ours_x5077(benchmark::State& state, std::uint64_t h) {
    std::uint64_t s = 0;
    while ((s + 1) * (s + 1) <= h) ++s;
    std::size_t found = 0;
    for (auto _ : state) found = search::x_coordinates(0, -14, 25, h, s, 1u << 28).value().size();
    state.counters["x"] = static_cast<double>(found);
}

// ellratpoints lists each point with both signs of y; `x` counts the x-coordinates.
void pari_x5077(benchmark::State& state, std::uint64_t h) {
    for (auto _ : state) {
        double ms = -1, points = 0;
        const bool ok = qnbench::gp_read("default(nbthreads, 1)\nE = ellinit([0, 0, 1, -7, 6]); best = 10^9;\n"
                                         "for (k = 1, 3, t = getwalltime(); v = ellratpoints(E, " +
                                             std::to_string(h) +
                                             "); best = min(best, getwalltime() - t));\n"
                                             "print(best, \" \", #Set([P[1] | P <- v]));",
                                         ms, points);
        if (!ok) {
            state.SkipWithError("gp not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["x"] = points;
    }
}

void BM_QuarticSearch(benchmark::State& state) {
    const long long I = state.range(0), J = state.range(1);
    std::size_t found = 0;
    for (auto _ : state) found = quartic::search(I, J, quartic::DEFAULT_MAX_COST).value().quartics.size();
    state.counters["quartics"] = static_cast<double>(found);
}
BENCHMARK(BM_QuarticSearch)->Args({48, -432})->Args({336, -12528})->Args({1000000, 7})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (const std::uint64_t h : {10'000ull, 100'000ull, 1'000'000ull, 10'000'000ull}) {
        const std::string name = "/x_5077a1/h:" + std::to_string(h);
        benchmark::RegisterBenchmark(("ours" + name).c_str(), ours_x5077, h)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pari" + name).c_str(), pari_x5077, h)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "pari");
}
