// The rational newforms of weight 2 (isogeny classes of elliptic curves) of a level, side by
// side with PARI/GP on the same question: the Galois orbits of dimension 1 of the new space,
// mfsplit(mfinit([N, 2], 0), 1), timed inside gp by wall clock (skipped when gp is absent).
// Levels 389 (one rational form among five orbits) and 2310 (22 forms, 31 lower levels);
// ours runs first in the process, so its time includes the lower levels. Ours alone, with a_p
// for p <= 1000: 5077 (dimension 423; PARI takes about 90 s) and 30011 (dimension 2502, no
// rational form). The closing table prints our time over PARI's; the counts must agree.
#include <benchmark/benchmark.h>


#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "modsym/rational_newforms.hpp"
#include "core/parallel.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

std::map<std::int64_t, std::size_t> ours_count, pari_count;

void run_ours(benchmark::State& st) {
    const auto n = static_cast<std::uint64_t>(st.range(0));
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto r = qn::run_in_pool(0, [&] { return modsym::newforms::rational_newforms(n, 1000); });
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!r) {
            st.SkipWithError(r.error().c_str());
            break;
        }
        ours_count[st.range(0)] = r->forms.size();
        st.counters["forms"] = static_cast<double>(r->forms.size());
        st.counters["dim"] = static_cast<double>(r->dim);
    }
}

// PARI/GP's wall time in milliseconds and its number of rational forms, or a negative time
// when gp is not available.
double pari_ms(std::int64_t n, std::size_t& count) {
    double ms = -1;
    unsigned long long c = 0;
    const bool ok = qnbench::gp_read(
        "default(parisizemax,4*10^9)\ndefault(threadsizemax,2*10^9)\n"
        "t=getwalltime(); S=mfsplit(mfinit([" + std::to_string(n) + ",2],0),1); t=getwalltime()-t; "
        "print(t, \" \", #S[1]);",
        ms, c);
    count = c;
    return ok ? ms : -1;
}

void run_pari(benchmark::State& st) {
    for (auto _ : st) {
        std::size_t count = 0;
        const double ms = pari_ms(st.range(0), count);
        if (ms < 0) {
            st.SkipWithError("gp not available");
            break;
        }
        pari_count[st.range(0)] = count;
        st.SetIterationTime(ms / 1000.0);
    }
}

}  // namespace

BENCHMARK(run_ours)->Name("ours/rational_newforms")->Arg(389)->Arg(2310)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(run_pari)->Name("pari/rational_newforms")->Arg(389)->Arg(2310)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(run_ours)->Name("ours/rational_newforms_alone")->Arg(5077)->Arg(30011)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    qnbench::run_with_ratios(argc, argv, "ours", "pari");
    for (const auto& [n, c] : pari_count)
        if (ours_count.count(n))
            std::printf("N = %lld: %zu forms, PARI/GP %zu: %s\n", static_cast<long long>(n), ours_count[n], c,
                        ours_count[n] == c ? "agree" : "DISAGREE");
    return 0;
}
