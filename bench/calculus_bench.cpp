// Taylor polynomials, limits and definite integrals through the symbolic call against
// SymPy in the same run: each fixture of engine/sym/tests/data (series_taylor.tsv,
// limits.tsv, definite.tsv) timed as a whole, ours through sym::api::call, SymPy's times
// from bench/calculus_bench.py, which times itself. Cases whose expected outcome is an
// error are skipped on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "sym/api.hpp"
#include "sym/parse.hpp"

namespace {

const std::string DIR = QN_BENCH_DIR;

// Splits each line at its tabs and keeps empty fields, so n tabs give n + 1 columns. A file that
// cannot be opened gives no rows.
std::vector<std::vector<std::string>> rows(const std::string& name) {
    std::ifstream in(DIR + "/../engine/sym/tests/data/" + name);
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> col;
        std::size_t a = 0;
        for (std::size_t b; (b = line.find('\t', a)) != std::string::npos; a = b + 1) col.push_back(line.substr(a, b - a));
        col.push_back(line.substr(a));
        out.push_back(col);
    }
    return out;
}

// Parsing happens here, while the requests are built, so it stays out of the measured time.
std::string enc(const std::string& text) { return sym::api::enc(sym::parse::parse(text)); }

// The separator is left out only while r is still empty, so the first part must not be empty.
// Later empty parts keep their place: a limit with no direction ends in a separator.
std::string request(std::initializer_list<std::string> parts) {
    std::string r;
    for (const std::string& p : parts) r += (r.empty() ? "" : std::string(1, sym::api::SEP)) + p;
    return r;
}

std::vector<std::string> requests(const std::string& kind) {
    std::vector<std::string> out;
    if (kind == "taylor") {
        for (const auto& c : rows("series_taylor.tsv"))
            if (c[3] != "error") out.push_back(request({"taylor", enc(c[0]), "x", enc(c[1]), c[2]}));
    } else if (kind == "limit") {
        // Rows expected to be undefined are dropped as well. Column 2 holds the direction: 1
        // becomes "+", 2 becomes "-", and anything else an empty part.
        for (const auto& c : rows("limits.tsv"))
            if (c[3] != "error" && c[3] != "undefined")
                out.push_back(request({"limit", enc(c[0]), "x", enc(c[1]), c[2] == "1" ? "+" : c[2] == "2" ? "-" : ""}));
    } else {
        for (const auto& c : rows("definite.tsv")) out.push_back(request({"integrate", enc(c[0]), "x", enc(c[1]), enc(c[2])}));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::string kind : {"taylor", "limit", "definite"}) {
        // The lambda owns its request list, built at registration, and one iteration runs the
        // whole list.
        benchmark::RegisterBenchmark(("ours/" + kind).c_str(), [reqs = requests(kind)](benchmark::State& state) {
            for (auto _ : state)
                for (const std::string& r : reqs) benchmark::DoNotOptimize(sym::api::call(r));
        })->Unit(benchmark::kMillisecond);
    }
    // The script runs here, before any benchmark starts, and its times are only replayed below.
    for (const auto& [name, secs] : qnbench::peer_times("python3 " + DIR + "/calculus_bench.py")) {
        // The init capture copies secs, a structured binding, into the lambda, which outlives this
        // loop pass.
        benchmark::RegisterBenchmark(("sympy/" + name).c_str(), [secs = secs](benchmark::State& state) {
            // The body does no work, so manual time is what makes the stored seconds the result,
            // and a single iteration is enough.
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
