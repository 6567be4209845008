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
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/mpoly/tests/groebner_fixture.hpp"
#include "mpoly/f4.hpp"
#include "ratio_reporter.hpp"

namespace {

using mpoly::order::Order;
constexpr std::uint64_t P = 2147483647;   // 2^31 - 1
const std::string ROOT = std::string(QN_BENCH_DIR) + "/..";

const groebner_fixture::System& system_named(const std::string& name) {
    static const auto all = groebner_fixture::systems(ROOT);
    return all.at(name);
}

// The generators in Singular's syntax over the variables x(1..n).
std::string singular_ideal(const groebner_fixture::System& s) {
    std::string out;
    for (std::size_t g = 0; g < s.gens.size(); ++g) {
        if (g) out += ",\n";
        const auto q = mpoly::QPoly::from_text(s.nvars, s.gens[g]).value();
        if (q.num.is_zero()) out += "0";
        for (std::size_t t = 0; t < q.num.len(); ++t) {
            if (t) out += "+";
            out += "(" + q.num.coeffs.value(t).to_string() + ")";
            for (std::size_t v = 0; v < s.nvars; ++v)
                if (const auto e = q.num.exponent(t, v)) out += "*x(" + std::to_string(v + 1) + ")^" + std::to_string(e);
        }
    }
    return out;
}

// Runs `command` ("std" or "slimgb") in Singular on the system modulo P; (milliseconds,
// number of elements), or nothing when Singular is missing or failed.
std::optional<std::pair<double, std::size_t>> singular(const std::string& name, const char* command) {
    const auto& s = system_named(name);
    char path[] = "/tmp/qn_bench_singular_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path);
        out << "ring r = " << P << ", (x(1.." << s.nvars << ")), dp;\n"
            << "ideal I = " << singular_ideal(s) << ";\n"
            << "option(redSB);\nsystem(\"--ticks-per-sec\", 1000);\n"
            << "int t = rtimer;\nideal G = " << command << "(I);\nint e = rtimer - t;\n"
            << "G = simplify(G, 1);\nprint(e);\nprint(size(G));\nquit;\n";
    }
    const std::string cmd = std::string("Singular -q ") + path + " 2>/dev/null";
    std::optional<std::pair<double, std::size_t>> got;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        std::string text;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
        std::istringstream in(text);
        double ms = 0;
        std::size_t size = 0;
        if (pclose(pipe) == 0 && (in >> ms >> size)) got = std::make_pair(ms, size);
    }
    std::remove(path);
    return got;
}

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

void bm_singular(benchmark::State& state, std::string name, const char* command) {
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = singular(name, command);
        if (!got) {
            state.SkipWithError("Singular did not run");
            return;
        }
        state.SetIterationTime(got->first / 1000.0);
        size = got->second;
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
        benchmark::RegisterBenchmark(("std/" + std::string(name)).c_str(), bm_singular, std::string(name), "std")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
        benchmark::RegisterBenchmark(("slimgb/" + std::string(name)).c_str(), bm_singular, std::string(name), "slimgb")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    }
    return qnbench::run_with_ratios(argc, argv, "f4", {"f4_8threads", "std", "slimgb"});
}
