// Groebner bases over the rationals in degree-reverse-lexicographic order: our multimodular
// computation (proof on and off) against Singular's std and modStd, in the same run, with
// the ratios printed at the end (ours over the peer's time).
//   cyclic-6, katsura-5, katsura-6, eco-7 (generators from engine/mpoly/tests/data);
//   q/<system>, q_noproof/<system>   ours (QUORLIN_THREADS as set by the caller);
//   std/<system>, modStd/<system>    Singular, timed by Singular itself (rtimer), so its
//                                    start-up and the parsing of the input are not counted.
// The "elements" counters show our basis size beside Singular's.
//
// Usage: groebner_q_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
const std::string ROOT = std::string(QN_BENCH_DIR) + "/..";

const groebner_fixture::System& system_named(const std::string& name) {
    static const auto all = groebner_fixture::systems(ROOT);
    return all.at(name);
}

std::vector<mpoly::QPoly> rational_gens(const groebner_fixture::System& s) {
    std::vector<mpoly::QPoly> out;
    for (const auto& g : s.gens) out.push_back(mpoly::QPoly::from_text(s.nvars, g).value());
    return out;
}

// The generators in Singular's syntax over the variables x(1..n).
std::string singular_ideal(const groebner_fixture::System& s) {
    std::string out;
    for (std::size_t g = 0; g < s.gens.size(); ++g) {
        if (g) out += ",\n";
        const auto q = mpoly::QPoly::from_text(s.nvars, s.gens[g]).value();
        for (std::size_t t = 0; t < q.num.len(); ++t) {
            if (t) out += "+";
            out += "(" + q.num.coeffs.value(t).to_string() + ")";
            for (std::size_t v = 0; v < s.nvars; ++v)
                if (const auto e = q.num.exponent(t, v)) out += "*x(" + std::to_string(v + 1) + ")^" + std::to_string(e);
        }
    }
    return out;
}

// Runs `command` ("std" or "modStd") in Singular over Q; (milliseconds, number of elements),
// or nothing when Singular is missing or failed.
std::optional<std::pair<double, std::size_t>> singular(const std::string& name, const char* command) {
    const auto& s = system_named(name);
    char path[] = "/tmp/qn_bench_singular_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path);
        out << "LIB \"modstd.lib\";\nring r = 0, (x(1.." << s.nvars << ")), dp;\n"
            << "ideal I = " << singular_ideal(s) << ";\n"
            << "option(redSB);\nsystem(\"--ticks-per-sec\", 1000);\n"
            << "int t = rtimer;\nideal G = " << command << "(I);\nint e = rtimer - t;\n"
            << "print(e);\nprint(size(G));\nquit;\n";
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

void bm_ours(benchmark::State& state, std::string name, bool proof) {
    const auto gens = rational_gens(system_named(name));
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = mpoly::f4::groebner_q_opt(gens, Order::DegRevLex, proof);
        if (!got) {
            state.SkipWithError(got.error().c_str());
            return;
        }
        size = got->size();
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

}  // namespace

int main(int argc, char** argv) {
    for (const char* name : {"cyclic-6", "katsura-5", "katsura-6", "eco-7"}) {
        const std::string n(name);
        benchmark::RegisterBenchmark(("q/" + n).c_str(), bm_ours, n, true)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark(("q_noproof/" + n).c_str(), bm_ours, n, false)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark(("std/" + n).c_str(), bm_singular, n, "std")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
        benchmark::RegisterBenchmark(("modStd/" + n).c_str(), bm_singular, n, "modStd")
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    }
    return qnbench::run_with_ratios(argc, argv, "q", {"q_noproof", "std", "modStd"});
}
