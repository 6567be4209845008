// The rational newforms of weight 2 (isogeny classes of elliptic curves) of a level, with
// a_p for p <= 1000: 5077 (prime, one form, dimension 423), 2310 (22 forms, 31 lower levels)
// and 30011 (prime, no rational form, dimension 2502). The lower levels are cached by the
// first iteration, so later iterations time the level itself, as a long-running process
// sees it.
#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include "modsym/rational_newforms.hpp"

namespace {

void rational_newforms(benchmark::State& st, int threads) {
    const auto n = static_cast<std::uint64_t>(st.range(0));
    tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : threads);
    for (auto _ : st) {
        auto r = arena.execute([&] { return modsym::newforms::rational_newforms(n, 1000); });
        if (!r) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        st.counters["forms"] = static_cast<double>(r->forms.size());
        st.counters["dim"] = static_cast<double>(r->dim);
    }
}

void all_threads(benchmark::State& st) { rational_newforms(st, 0); }
void one_thread(benchmark::State& st) { rational_newforms(st, 1); }

BENCHMARK(all_threads)->Arg(5077)->Arg(2310)->Arg(30011)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(one_thread)->Arg(5077)->Arg(2310)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
