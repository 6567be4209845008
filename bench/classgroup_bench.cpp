// Class groups (and regulators) of quadratic orders side by side with PARI/GP's
// quadclassunit on the same discriminants in the same run. gp times itself (getwalltime over
// repeated calls on one thread), so its start-up is not counted; the closing table prints our
// time over PARI's. Each case also checks that both give the same class number.
//
// Ours certifies the answer under GRH (the lower bound for log hR and the proven regulator);
// quadclassunit's answer is conditional on GRH without that check. "ours" runs on the default
// pool (the relation logarithms and the certification bound use it), "ours_1thread" on one
// worker; the second table is ours over ours_1thread (below 1: the pool helps).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "classgroup/quadratic.hpp"
#include "core/parallel.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

struct Case {
    std::string name;   // the discriminant in gp syntax
    std::string d;      // and in decimal
    int repeats;        // gp calls per measurement
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"-(10^20+3)", "-100000000000000000003", 20},
        {"-(10^25+3)", "-10000000000000000000000003", 5},
        {"-(10^30+3)", "-1000000000000000000000000000003", 2},
        {"10^20+1", "100000000000000000001", 20},
        {"10^25+1", "10000000000000000000000001", 5},
        {"10^30+1", "1000000000000000000000000000001", 2},
    };
    return all;
}

void ours(benchmark::State& state, const Case& c, std::size_t threads) {
    const BigInt d = BigInt::from_str(c.d).value();
    std::string h;
    for (auto _ : state) {
        const auto r = qn::run_in_pool(threads, [&] { return classgroup::api::quadratic(d); });
        h = r.ok() ? r->h.to_string() + (r->certified ? " certified" : " uncertified") : r.error();
    }
    state.SetLabel("h " + h);
}

void pari(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        const std::string script = "default(nbthreads, 1)\ndefault(parisizemax, 2*10^9)\nd = " + c.name +
                                   "; h = quadclassunit(d).no; r = " + std::to_string(c.repeats) +
                                   "; t = getwalltime(); for (i = 1, r, quadclassunit(d)); "
                                   "print((getwalltime() - t) / r * 1.0, \" \", h);";
        const auto text = qnbench::gp_run(script);
        std::istringstream in(text ? *text : "");
        double ms = -1;
        std::string h;
        if (!(in >> ms >> h)) {
            state.SkipWithError("gp not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.SetLabel("h " + h);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& c : cases()) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours, c, 0)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_1thread/" + c.name).c_str(), ours, c, 1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari, c)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", std::vector<std::string>{"pari", "ours_1thread"});
}
