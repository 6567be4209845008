// The symbolic engine against SymPy in the same run: parse and expand of (x + y + z + 1)^30,
// ten differentiations of an expression of about 2000 nodes, and numeric evaluation at 10^5
// points. SymPy's times come from bench/sym_bench.py, which times itself.
//
// Differentiation is read three ways, ours and SymPy's taken in turn within each of a few
// rounds (so that the machine's load falls on both alike), the best round kept:
//   diff2000x10_fresh    the task as a user runs it: a fresh process builds the expression
//                        and differentiates it ten times, the ten timed as a whole (SymPy's
//                        cache as building the expression left it);
//   diff2000x10_warm     the ten again in a process that has run them before (SymPy's cache
//                        holding every result; ours keeps nothing between calls);
//   diff2000x10_cleared  the ten with SymPy's cache emptied before each one (ours as warm).
// Evaluation runs on the pool's workers ("eval1e5") and on one thread ("eval1e5_serial"),
// against SymPy's lambdify on the math module, one call per point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

sym::Expr big_expression() { return sym::parse::parse(read_file(DIR + "/sym_bench_expr.txt")); }

// Seconds for ten differentiations of e.
double diff10(const sym::Expr& e) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 10; ++k) benchmark::DoNotOptimize(sym::diff::diff(e, "x"));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The first number a command prints (infinity when it prints none).
double command_seconds(const std::string& command) {
    double secs = HUGE_VAL;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char name[64];
        if (std::fscanf(pipe, "%63s %lf", name, &secs) != 2) secs = HUGE_VAL;
        pclose(pipe);
    }
    return secs;
}

// Rounds of the differentiation readings; the best of each reading over the rounds.
constexpr int DIFF_ROUNDS = 3;

std::map<std::string, double> diff_readings() {
    std::map<std::string, double> t;
    auto keep = [&t](const std::string& name, double secs) {
        auto [at, fresh] = t.emplace(name, secs);
        if (!fresh) at->second = std::min(at->second, secs);
    };
    const std::string py = qnbench::peer_python() + " " + DIR + "/sym_bench.py";
    const sym::Expr e = big_expression();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int round = 0; round < DIFF_ROUNDS; ++round) {
        keep("ours/diff2000x10_fresh", command_seconds("'" + self + "' --fresh-diff"));
        keep("sympy/diff2000x10_fresh", command_seconds(py + " fresh"));
        double warm = HUGE_VAL;
        for (int k = 0; k < 5; ++k) warm = std::min(warm, diff10(e));
        keep("ours/diff2000x10_warm", warm);
        keep("ours/diff2000x10_cleared", warm);
        for (const auto& [name, secs] : qnbench::peer_times(py + " diff")) keep("sympy/" + name, secs);
    }
    return t;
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
    if (argc == 2 && std::strcmp(argv[1], "--fresh-diff") == 0) {
        // One fresh-process reading: build, then the ten differentiations timed as a whole.
        const sym::Expr e = big_expression();
        std::printf("diff2000x10_fresh %.9f\n", diff10(e));
        return 0;
    }
    bool want_diff = true;
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], "--benchmark_filter=", 19) == 0) want_diff = std::strstr(argv[k], "diff") != nullptr;
    std::map<std::string, double> manual;
    if (want_diff) manual = diff_readings();
    benchmark::RegisterBenchmark("ours/expand30", ours_expand30)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/eval1e5", ours_eval)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ours/eval1e5_serial", ours_eval_serial)->Unit(benchmark::kMillisecond);
    for (const auto& [name, secs] : qnbench::peer_times(qnbench::peer_python() + " " + DIR + "/sym_bench.py"))
        manual["sympy/" + name] = secs;
    for (const auto& [name, secs] : manual) {
        if (!std::isfinite(secs)) continue;   // a peer or a child that did not run
        benchmark::RegisterBenchmark(name.c_str(), [secs = secs](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
