// Indefinite integration of the whole corpus (engine/sym/tests/data/integrate_corpus.txt)
// through the symbolic call, against SymPy's integrate on the same integrands in the same run.
// Ours includes the check by differentiation of every answer; the requests are encoded, and
// SymPy's integrands parsed, before the clocks start. SymPy's side (bench/integrate_bench.py)
// stops an integrand after a cap (10 s) and counts it at the cap, which only flatters SymPy.
// Printed: the corpus total ("corpus"), and the integrands each side answers.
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

std::vector<std::string> requests() {
    std::ifstream in(DIR + "/../engine/sym/tests/data/integrate_corpus.txt");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string text = line.substr(line.find('\t') + 1);
        out.push_back(std::string("integrate") + sym::api::SEP + sym::api::enc(sym::parse::parse(text)) + sym::api::SEP + "x");
    }
    return out;
}

struct Peer {
    double total = -1;
    int answered = 0;
};

Peer sympy_run() {
    Peer p;
    const std::string cmd = "python3 " + DIR + "/integrate_bench.py 2>/dev/null";
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char word[32];
        double secs;
        int answered;
        while (std::fscanf(pipe, "%31s %lf", word, &secs) == 2) {
            if (std::string(word) == "total") {
                p.total = secs;
                break;
            }
            if (std::fscanf(pipe, "%d", &answered) == 1) p.answered += answered;
        }
        pclose(pipe);
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> reqs = requests();
    int answered = 0;
    for (const std::string& r : reqs)
        if (sym::api::call(r).find("F9:integrate") == std::string::npos) ++answered;
    benchmark::RegisterBenchmark("ours/corpus", [&reqs](benchmark::State& state) {
        for (auto _ : state)
            for (const std::string& r : reqs) benchmark::DoNotOptimize(sym::api::call(r));
    })->Unit(benchmark::kMillisecond);
    std::fprintf(stderr, "running SymPy on %zu integrands...\n", reqs.size());
    const Peer peer = sympy_run();
    if (peer.total >= 0)
        benchmark::RegisterBenchmark("sympy/corpus", [secs = peer.total](benchmark::State& state) {
            for (auto _ : state) state.SetIterationTime(secs);
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    std::printf("integrands: %zu; answered by ours: %d, by SymPy: %d\n", reqs.size(), answered, peer.answered);
    return qnbench::run_with_ratios(argc, argv, "ours", "sympy");
}
