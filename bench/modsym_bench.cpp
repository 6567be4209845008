// The characteristic polynomial of T_2 modulo 67108859 on weight-2 modular symbols (sign +1)
// at a few prime levels, end to end, against PARI/GP on the same question:
// charpoly(mshecke(msinit(N, 2, 1), 2) * Mod(1, p)). The peer runs in a gp child process
// (skipped when gp is absent) with one thread; compare with ours at one thread
// (modsym_1t) and at the default arena (modsym). The closing table prints ours over PARI's
// (one thread each).

#include <chrono>
#include <cstdio>
#include <string>

#include "modsym/linalg.hpp"
#include "core/parallel.hpp"
#include "modsym/modsym.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

void hecke_charpoly_default(benchmark::State& st) {
    const auto n = static_cast<std::uint64_t>(st.range(0));
    for (auto _ : st) {
        auto r = modsym::hecke_charpoly(n, 2, modsym::DEFAULT_P);
        benchmark::DoNotOptimize(r);
    }
}

void hecke_charpoly_one_thread(benchmark::State& st) {
    const auto n = static_cast<std::uint64_t>(st.range(0));
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        qn::run_in_pool(1, [&] {
            auto r = modsym::hecke_charpoly(n, 2, modsym::DEFAULT_P);
            benchmark::DoNotOptimize(r);
        });
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void hecke_charpoly_portable(benchmark::State& st) {
    const auto n = static_cast<std::uint64_t>(st.range(0));
    const bool old = nmod_mat::force_portable(true);
    for (auto _ : st) {
        auto r = modsym::hecke_charpoly(n, 2, modsym::DEFAULT_P);
        benchmark::DoNotOptimize(r);
    }
    nmod_mat::force_portable(old);
}

// PARI/GP's time in milliseconds for the same computation, measured inside gp so that its
// start-up is not counted; negative when gp is not available.
double pari_ms(std::int64_t n) {
    double ms = -1;
    const bool ok = qnbench::gp_read(
        "default(parisizemax,4*10^9)\ndefault(threadsizemax,2*10^9)\ndefault(nbthreads,1)\n"
        "t=getabstime(); f=charpoly(mshecke(msinit(" + std::to_string(n) +
            ",2,1),2)*Mod(1,67108859)); print(getabstime()-t);",
        ms);
    return ok ? ms : -1;
}

void pari(benchmark::State& st) {
    for (auto _ : st) {
        const double ms = pari_ms(st.range(0));
        if (ms < 0) {
            st.SkipWithError("gp not available");
            break;
        }
        st.SetIterationTime(ms / 1000.0);
    }
}

}  // namespace

BENCHMARK(hecke_charpoly_default)->Name("modsym/hecke_charpoly")->Arg(389)->Arg(5077)->Arg(10007)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(hecke_charpoly_one_thread)->Name("modsym_1t/hecke_charpoly")->Arg(389)->Arg(5077)->Arg(10007)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(hecke_charpoly_portable)->Name("modsym_portable/hecke_charpoly")->Arg(5077)->Arg(10007)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pari)->Name("pari/hecke_charpoly")->Arg(389)->Arg(5077)->Arg(10007)
    ->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) { return qnbench::run_with_ratios(argc, argv, "modsym_1t", "pari"); }
