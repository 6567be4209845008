// Groebner bases modulo 2^31 - 1 in degree-reverse-lexicographic order: our F4 against
// Singular's std and slimgb, run in the same process tree on the same systems, with the
// ratios printed at the end (ours over the peer's time).
//   katsura-8, katsura-10, cyclic-7, eco-10 (generators from engine/mpoly/tests/data);
//   curve-5-rp: a curve in five variables modulo 32003 in inverse-lexicographic order
//             (groebner_lex.txt), whose time goes mostly to the interreduction of the
//             lexicographic basis (eight elements of about 1700 terms);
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
//   --threads [rounds]  the speed-up table: each system at 1, 2, 4 and 8 worker threads,
//             interleaved so that the machine's load hits every thread count alike, the best
//             wall time of the rounds (default 3) with the CPU time of the whole process (all
//             threads), the CPU time of the calling thread, and the time of each F4 phase in
//             that run; the load average before and after. The phases are measured under
//             QN_F4_DEBUG with its lines discarded. The calling thread only waits while the
//             workers run, so its CPU time is the serial part of the work; "idle" is the
//             speed-up the run would show on an idle machine with the workers evenly loaded:
//             one-thread CPU time over (calling thread + other threads / thread count). On a
//             shared machine the wall speed-up is bounded by the processor share the
//             scheduler gives the process, which CPU time does not depend on.
//
// Usage: groebner_bench [--check] [--threads [rounds]] [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

std::vector<mpoly::QPoly> ours(const std::string& name, const char* threads, std::uint64_t p = P,
                               Order order = Order::DegRevLex) {
    setenv("QUORLIN_THREADS", threads, 1);
    const auto& s = system_named(name);
    auto r = mpoly::f4::groebner_p_opt(groebner_fixture::generators(s, p), order, p);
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

// The inverse-lexicographic basis of the interreduction case, checked against Singular's
// (the hash in groebner_lex.txt).
void bm_f4_invlex(benchmark::State& state, std::string name) {
    static const auto cases = groebner_fixture::lex_cases(ROOT);
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const auto& x) { return x.system.name == name; });
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = ours(name, "1", c->p, Order::InvLex);
        size = got.size();
        state.PauseTiming();
        if (got.size() != c->basis.count || groebner_fixture::fnv1a(groebner_fixture::canonical(got)) != c->basis.hash) {
            std::fprintf(stderr, "%s: basis differs from Singular's\n", name.c_str());
            std::exit(1);
        }
        state.ResumeTiming();
    }
    state.counters["elements"] = static_cast<double>(size);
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

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// One run at the given worker count: wall and process CPU seconds, and the seconds of the
// three F4 phases (preprocessing, matrix building, elimination) on this thread.
struct Sample {
    double wall = 0, cpu = 0, main_cpu = 0;
    std::array<double, 3> phases{};
};

Sample sample(const std::string& name, const char* threads) {
    setenv("QN_F4_DEBUG", "", 1);
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    const auto phases = mpoly::f4::phase_seconds();
    const double c0 = cpu_seconds(), m0 = thread_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto got = ours(name, threads);
    Sample s;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.cpu = cpu_seconds() - c0;
    s.main_cpu = thread_cpu_seconds() - m0;
    for (int i = 0; i < 3; ++i) s.phases[i] = mpoly::f4::phase_seconds()[i] - phases[i];
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    unsetenv("QN_F4_DEBUG");
    check_against_fixture(name, got);
    return s;
}

int thread_table(int rounds) {
    const char* const counts[] = {"1", "2", "4", "8"};
    std::printf("load average before: %s\n", load_average().c_str());
    std::printf("%-11s %3s %8s %8s %8s %7s %8s %7s %7s %8s %8s %6s\n", "system", "thr", "wall s", "cpu s", "main s",
                "prep s", "matrix s", "elim s", "rest s", "speed-up", "cpu/wall", "idle");
    for (const char* name : {"katsura-8", "katsura-10", "cyclic-7", "eco-10"}) {
        std::vector<std::optional<Sample>> best(std::size(counts));
        for (int r = 0; r < rounds; ++r)
            for (std::size_t i = 0; i < std::size(counts); ++i) {
                const Sample s = sample(name, counts[i]);
                if (!best[i] || s.wall < best[i]->wall) best[i] = s;
            }
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            const Sample& s = *best[i];
            const double rest = s.wall - s.phases[0] - s.phases[1] - s.phases[2];
            const double idle = best[0]->cpu / (s.main_cpu + (s.cpu - s.main_cpu) / std::atof(counts[i]));
            std::printf("%-11s %3s %8.3f %8.3f %8.3f %7.3f %8.3f %7.3f %7.3f %8.2f %8.2f %6.2f\n", name, counts[i],
                        s.wall, s.cpu, s.main_cpu, s.phases[0], s.phases[1], s.phases[2], rest, best[0]->wall / s.wall,
                        s.cpu / s.wall, idle);
        }
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check") == 0) return check_fixture();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--threads") == 0) return thread_table(i + 1 < argc ? std::max(std::atoi(argv[i + 1]), 1) : 3);
    for (const char* name : {"katsura-8", "katsura-10", "cyclic-7", "eco-10"}) {
        benchmark::RegisterBenchmark(("f4/" + std::string(name)).c_str(), bm_f4, std::string(name), "1")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark(("f4_8threads/" + std::string(name)).c_str(), bm_f4, std::string(name), "8")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        const std::string ring = std::to_string(P) + ", (x(1.." + std::to_string(system_named(name).nvars) + ")), dp";
        groebner_peer::register_singular("std", name, ring, "", "ideal G = std(I);");
        groebner_peer::register_singular("slimgb", name, ring, "", "ideal G = slimgb(I);");
    }
    benchmark::RegisterBenchmark("f4/curve-5-rp", bm_f4_invlex, std::string("curve-5"))
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    // (slimgb is left out: it runs for more than a quarter of an hour on this system.)
    groebner_peer::register_singular("std", "curve-5", "32003, (x(1..5)), rp", "", "ideal G = std(I);", "curve-5-rp");
    return qnbench::run_with_ratios(argc, argv, "f4", {"f4_8threads", "std", "slimgb"});
}
