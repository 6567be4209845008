// Differential equations through the symbolic call against SymPy's dsolve in the same run:
// the fixture engine/sym/tests/data/desolve_cases.txt (first- and second-order equations
// and initial-value problems) timed as a whole per order, ours through sym::api::call,
// SymPy's times from bench/desolve_bench.py, which times itself.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "sym/api.hpp"
#include "sym/parse.hpp"

namespace {

const std::string DIR = QN_BENCH_DIR;

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> col;
    std::size_t a = 0;
    for (std::size_t b; (b = line.find(sep, a)) != std::string::npos; a = b + 1) col.push_back(line.substr(a, b - a));
    col.push_back(line.substr(a));
    return col;
}

std::string enc(const std::string& text) { return sym::api::enc(sym::parse::parse(text)); }

// The "desolve" requests of the fixture's equations of one order.
std::vector<std::string> requests(int order) {
    std::ifstream in(DIR + "/../engine/sym/tests/data/desolve_cases.txt");
    std::vector<std::string> out;
    const std::string sep(1, sym::api::SEP);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto c = split(line, '\t');
        if (c.size() < 3 || std::stoi(c[2]) != order) continue;
        std::string r = "desolve" + sep + enc(c[0]) + sep + "y" + sep + "x";
        if (c[1] != "-")
            for (const std::string& ic : split(c[1], ';')) r += sep + enc(ic);
        out.push_back(r);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    for (int order : {1, 2}) {
        benchmark::RegisterBenchmark(("ours/order" + std::to_string(order)).c_str(), [reqs = requests(order)](benchmark::State& state) {
            for (auto _ : state)
                for (const std::string& r : reqs) benchmark::DoNotOptimize(sym::api::call(r));
        })->Unit(benchmark::kMillisecond);
    }
    for (const auto& [name, secs] : qnbench::peer_times("python3 " + DIR + "/desolve_bench.py")) {
        benchmark::RegisterBenchmark(("sympy/" + name).c_str(), [secs = secs](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
