// Equations and linear systems through the symbolic call against SymPy's solve in the same
// run: the whole fixture engine/sym/tests/data/solve_sympy.txt, ours through sym::api::call
// (the candidate check of every root included), SymPy's time from bench/solve_bench.py (run
// with Debian's python3 and its SymPy), which times itself. The requests are encoded before
// the clock starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "sym/api.hpp"
#include "sym/parse.hpp"

namespace {

const std::string DIR = QN_BENCH_DIR;

std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    for (std::size_t a = 0, b;; a = b + sep.size()) {
        b = s.find(sep, a);
        out.push_back(s.substr(a, b - a));
        if (b == std::string::npos) return out;
    }
}

// Each line: kind, unknowns, equations, SymPy's answer.
std::vector<std::string> requests() {
    std::ifstream in(DIR + "/../engine/sym/tests/data/solve_sympy.txt");
    std::vector<std::string> out;
    std::string line;
    const std::string S(1, sym::api::SEP);
    while (std::getline(in, line)) {
        const std::vector<std::string> col = split(line, "\t");
        if (col.size() != 4) continue;
        const std::vector<std::string> eqs = split(col[2], "; ");
        std::string r = "solve" + S + std::to_string(eqs.size());
        for (const std::string& e : eqs) r += S + sym::api::enc(sym::parse::parse(e));
        for (const std::string& x : split(col[1], ",")) r += S + x;
        out.push_back(r);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> reqs = requests();
    std::printf("cases: %zu\n", reqs.size());
    benchmark::RegisterBenchmark("ours/fixture", [&reqs](benchmark::State& state) {
        for (auto _ : state)
            for (const std::string& r : reqs) benchmark::DoNotOptimize(sym::api::call(r));
    })->Unit(benchmark::kMillisecond);
    for (const auto& [name, secs] : qnbench::peer_times("/usr/bin/python3 " + DIR + "/solve_bench.py")) {
        benchmark::RegisterBenchmark(("sympy/" + name).c_str(), [secs = secs](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
