// Groebner bases modulo 2^31 - 1 in degree-reverse-lexicographic order: our F4 against
// Singular's std and slimgb, run in the same process tree on the same systems, with the
// ratios printed at the end (ours over the peer's time).
//   katsura-8, katsura-10, cyclic-7, eco-10 (generators from engine/mpoly/tests/data);
//   f4/<system>          our F4 on one worker thread (QUORLIN_THREADS=1);
//   f4_8threads/<system> our F4 on 8 worker threads: its ratio against f4 reads in the
//                        first table as "f4 / f4_8threads", the speed-up at 8 threads;
//   std/<system>, slimgb/<system>  Singular, timed by Singular itself (rtimer), so its
//                        start-up and the parsing of the input are not counted.
// Each of our bases is checked against the committed fixture where it has one (its canonical
// hash); the "elements" counters show our basis size beside Singular's.
// Also:
//   --check   recomputes every basis of the fixture (the large ones the test suite skips)
//             and reports agreement and time, then exits.
//
// Usage: groebner_bench [--check] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "groebner_peer.hpp"
#include "mpoly/f4.hpp"
#include "ratio_reporter.hpp"

namespace {

using groebner_peer::ROOT;
using groebner_peer::system_named;
using mpoly::order::Order;
constexpr std::uint64_t P = 2147483647;   // 2^31 - 1

std::vector<mpoly::QPoly> ours(const std::string& name, const char* threads) {
    setenv("QUORLIN_THREADS", threads, 1);
    const auto& s = system_named(name);
    auto r = mpoly::f4::groebner_p_opt(groebner_fixture::generators(s, P), Order::DegRevLex, P);
    if (!r.ok()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), r.error().c_str());
        std::exit(1);
    }
    return std::move(r).value();
}

void check_against_fixture(const std::string& name, const std::vector<mpoly::QPoly>& got) {
    static const auto bases = groebner_fixture::bases(ROOT);
    for (const auto& b : bases) {
        if (b.system != name || b.p != P || b.order != "dp") continue;
        std::string why;
        if (!groebner_fixture::matches(b, got, why)) {
            std::fprintf(stderr, "%s: basis differs from Singular's: %s\n", name.c_str(), why.c_str());
            std::exit(1);
        }
    }
}

void bm_f4(benchmark::State& state, std::string name, const char* threads) {
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = ours(name, threads);
        size = got.size();
        state.PauseTiming();
        check_against_fixture(name, got);
        state.ResumeTiming();
    }
    state.counters["elements"] = static_cast<double>(size);
}

int check_fixture() {
    const auto systems = groebner_fixture::systems(ROOT);
    int failures = 0;
    for (const auto& b : groebner_fixture::bases(ROOT)) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto got = mpoly::f4::groebner_p_opt(groebner_fixture::generators(systems.at(b.system), b.p),
                                                   b.order == "dp"   ? Order::DegRevLex
                                                   : b.order == "Dp" ? Order::DegLex
                                                                     : Order::Lex,
                                                   b.p);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::string verdict;
        if (!got.ok()) {
            verdict = got.error();
        } else {
            std::string why;
            verdict = groebner_fixture::matches(b, *got, why) ? "agrees" : "DIFFERS: " + why;
            failures += verdict != "agrees";
        }
        std::printf("%-12s %10llu %s %8.3fs  %s\n", b.system.c_str(), static_cast<unsigned long long>(b.p),
                    b.order.c_str(), secs, verdict.c_str());
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check") == 0) return check_fixture();
    for (const char* name : {"katsura-8", "katsura-10", "cyclic-7", "eco-10"}) {
        benchmark::RegisterBenchmark(("f4/" + std::string(name)).c_str(), bm_f4, std::string(name), "1")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark(("f4_8threads/" + std::string(name)).c_str(), bm_f4, std::string(name), "8")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        const std::string ring = std::to_string(P) + ", (x(1.." + std::to_string(system_named(name).nvars) + ")), dp";
        groebner_peer::register_singular("std", name, ring, "", "ideal G = std(I);");
        groebner_peer::register_singular("slimgb", name, ring, "", "ideal G = slimgb(I);");
    }
    return qnbench::run_with_ratios(argc, argv, "f4", {"f4_8threads", "std", "slimgb"});
}
