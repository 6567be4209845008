// Factorisation and rational simplification of expressions against SymPy in the same run:
// factor of x^120 - 1 and of three 3-variable products of total degree 30 given expanded,
// and the cancelled form of a quotient of two degree-40 polynomials (SymPy's factor and
// cancel). The inputs are bench/sym_simplify_cases.txt; SymPy's times come from
// bench/sym_simplify_bench.py, which times itself.
//
// What is timed. Ours: the call on the parsed expression (parsing not timed). The engine
// keeps nothing between calls that a repeated call could reuse (no memo of answers); what a
// first call pays once per process (the worker pool starting, first-touch allocations) is
// paid before any timing by one untimed call on a product of the same shape with other
// coefficients. The quick cases then run as many iterations as the library picks (their
// mean); each product of degree 30 runs one iteration per repetition, REPETITIONS times,
// and stands by its median. SymPy: the call on the sympified expression, every run after
// clearing SymPy's cache, REPETITIONS runs per case, the median.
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

// Runs per case of the products on both sides (SymPy's count is the script's own).
constexpr int REPETITIONS = 5;

// Not one of the cases: three factors of the shapes of the balanced case, other coefficients.
const char* const WARM_UP = "(x^4*y^3*z^3 - 3*x^2*y + 2*z - 5)*(x^3*y^4*z^3 + 2*x*z^2 - y + 3)*"
                            "(x^3*y^3*z^4 - 2*x*y*z + y^2 + 11)";

int main(int argc, char** argv) {
    benchmark::DoNotOptimize(sym::simplify::factor(sym::parse::parse(WARM_UP)));
    for (const Case& c : cases()) {
        const sym::Expr e = sym::parse::parse(c.text);
        auto run = [e, op = c.op](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(op == "factor" ? sym::simplify::factor(e) : sym::simplify::simplify_rational(e));
        };
        auto* b = benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), run)->Unit(benchmark::kMillisecond);
        if (c.name.rfind("factor3_", 0) == 0) b->Iterations(1)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
    }
    for (const auto& [name, secs] : qnbench::peer_times(qnbench::peer_python() + " " + DIR + "/sym_simplify_bench.py")) {
        benchmark::RegisterBenchmark(("sympy/" + name).c_str(), [secs = secs](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
