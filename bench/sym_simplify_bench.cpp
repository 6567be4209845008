// Factorisation and rational simplification of expressions against SymPy in the same run:
// factor of x^120 - 1 and of three 3-variable products of total degree 30 given expanded,
// and the cancelled form of a quotient of two degree-40 polynomials (SymPy's factor and
// cancel). The inputs are bench/sym_simplify_cases.txt; SymPy's times come from
// bench/sym_simplify_bench.py, which times itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "sym/parse.hpp"
#include "sym/simplify.hpp"

namespace {

const std::string DIR = QN_BENCH_DIR;

struct Case {
    std::string name, op, text;
};

std::vector<Case> cases() {
    std::ifstream in(DIR + "/sym_simplify_cases.txt");
    std::vector<Case> out;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        Case c;
        std::getline(s, c.name, '\t');
        std::getline(s, c.op, '\t');
        std::getline(s, c.text, '\t');
        out.push_back(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : cases()) {
        const sym::Expr e = sym::parse::parse(c.text);
        auto run = [e, op = c.op](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(op == "factor" ? sym::simplify::factor(e) : sym::simplify::simplify_rational(e));
        };
        auto* b = benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), run)->Unit(benchmark::kMillisecond);
        if (c.name.rfind("factor3_", 0) == 0) b->Iterations(1);
    }
    for (const auto& [name, secs] : qnbench::peer_times(qnbench::peer_python() + " " + DIR + "/sym_simplify_bench.py")) {
        benchmark::RegisterBenchmark(("sympy/" + name).c_str(), [secs = secs](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
