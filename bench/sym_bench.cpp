// The symbolic engine against SymPy in the same run: parse and expand of (x + y + z + 1)^30,
// ten differentiations of an expression of about 2000 nodes, and numeric evaluation at 10^5
// points. SymPy's times come from bench/sym_bench.py, which times itself.
//
// Two readings of each of the last two cases: differentiation against SymPy with its cache
// emptied before every call ("diff2000x10") and kept warm across the ten calls
// ("diff2000x10_warm"; ours keeps nothing between calls, so both are the same run here);
// evaluation on the pool's workers ("eval1e5") and on one thread ("eval1e5_serial"),
// against SymPy's lambdify on the math module, one call per point.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/parallel.hpp"
#include "ratio_reporter.hpp"
#include "sym/diff.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/parse.hpp"

namespace {

const std::string DIR = QN_BENCH_DIR;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void ours_expand30(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sym::expand::expand(sym::parse::parse("(x + y + z + 1)^30")));
}

void ours_diff(benchmark::State& state) {
    const sym::Expr e = sym::parse::parse(read_file(DIR + "/sym_bench_expr.txt"));
    state.counters["nodes"] = static_cast<double>(e->size());
    for (auto _ : state)
        for (int k = 0; k < 10; ++k) benchmark::DoNotOptimize(sym::diff::diff(e, "x"));
}

void ours_eval(benchmark::State& state) {
    const sym::Expr f = sym::parse::parse("sin(x)*exp(x) + x^3 - log(1 + x^2) + cos(2*x)/(1 + x^2)");
    std::vector<double> pts(100000);
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = static_cast<double>(i) * 1e-5;
    for (auto _ : state) benchmark::DoNotOptimize(sym::eval::eval_many(f, "x", pts));
}

void ours_eval_serial(benchmark::State& state) {
    qn::run_in_pool(1, [&] { ours_eval(state); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("ours/expand30", ours_expand30)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/diff2000x10", ours_diff)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/diff2000x10_warm", ours_diff)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/eval1e5", ours_eval)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ours/eval1e5_serial", ours_eval_serial)->Unit(benchmark::kMillisecond);
    for (const auto& [name, secs] : qnbench::peer_times(qnbench::peer_python() + " " + DIR + "/sym_bench.py")) {
        benchmark::RegisterBenchmark(("sympy/" + name).c_str(), [secs = secs](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
