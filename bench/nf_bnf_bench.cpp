// Class groups, units and regulators of number fields side by side with PARI/GP bnfinit (one
// thread, GRH on both sides) on the same fields in the same run. "ours" runs with TLX_NOCERT
// set, so it computes no lower bound for log hR and certifies nothing, like bnfinit; the rows
// "certified/" time the default path, with the lower bound and the certificate, for reference:
// x^8 + 1000x + 1, the pure cubic x^3 - 1000003 (h = 29472), the sextic x^6 - 2x^3 + 7
// (h = 6) and the octic x^8 + x + 5 (discriminant 1.3e12). gp times itself over repeated calls
// (getabstime, its CPU time), so its start-up is not counted; ours is timed by the CPU time of
// its thread, so that on a loaded machine neither side counts the time others take; the
// closing table prints our time over PARI's.
//
// Where the time goes (TLX_DEBUG, perf and callgrind) for x^8 + 1000x + 1: the relation
// search, about half, for 22000 candidates (the weighted LLL of each ideal basis is the largest
// part, then the norms, taken as resultants modulo word primes, and the products of ideals in
// word arithmetic); the unit lattice, about a quarter, nearly all of it the log embeddings of
// the relation elements at the three working precisions (392 and 784 bits, set from the
// observed error growth, recognise wrong denominators and give R* near 0, so the pass at 1568
// bits finds the regulator); the set-up, the rest (the splitting types of the 4000 primes below
// 2 c0 = 37958 for the Euler-product estimate of hR, the prime decompositions below B). The
// small fields spend most of their time in the same set-up (the maximal and reduced orders, the
// embeddings, the roots of unity, the splitting types) and in the log embeddings; certification
// adds the splitting types of every prime below the limit of the lower bound (18432 to 147456
// here) and the proven logarithms of the relation elements.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gp_peer.hpp"
#include "nf/requests.hpp"
#include "ratio_reporter.hpp"

namespace {

struct Case {
    std::string name;
    std::vector<long> f;   // constant term first
    std::string gp;
    int repeats;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"bnf_x8_1000x_1", {1, 1000, 0, 0, 0, 0, 0, 0, 1}, "x^8 + 1000*x + 1", 3},
        {"bnf_cubic_h29472", {-1000003, 0, 0, 1}, "x^3 - 1000003", 20},
        {"bnf_sextic_h6", {7, 0, 0, -2, 0, 0, 1}, "x^6 - 2*x^3 + 7", 20},
        {"bnf_octic_d1e12", {5, 1, 0, 0, 0, 0, 0, 0, 1}, "x^8 + x + 5", 20},
    };
    return all;
}

void run(benchmark::State& state, const Case& c, bool certify) {
    if (!certify) setenv("TLX_NOCERT", "1", 1);
    const std::vector<BigInt> f(c.f.begin(), c.f.end());
    std::string label;
    for (auto _ : state) {
        const double t0 = qnbench::thread_seconds();
        const auto r = nf::requests::bnf({f});
        state.SetIterationTime(qnbench::thread_seconds() - t0);
        label = r.ok() ? "h " + r->h.to_string() + " R " + r->regulator.substr(0, 12) + (r->certified ? " certified" : "")
                       : r.error();
    }
    state.SetLabel(label);
    unsetenv("TLX_NOCERT");
}

void ours(benchmark::State& state, const Case& c) { run(state, c, false); }
void certified(benchmark::State& state, const Case& c) { run(state, c, true); }

void pari(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        const std::string script = "default(nbthreads, 1)\ndefault(parisize, 10^9)\nf = " + c.gp + ";\nr = " +
                                   std::to_string(c.repeats) +
                                   "; t = getabstime(); for (i = 1, r, bnfinit(f)); print((getabstime() - t) / r * 1.0);";
        double ms = -1;
        if (!qnbench::gp_read(script, ms) || ms < 0) {
            state.SkipWithError("gp not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // One thread on each side, on the same core.
    qnbench::pin_to_current_cpu();
    for (const auto& c : cases()) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours, c)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("certified/" + c.name).c_str(), certified, c)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari, c)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", std::vector<std::string>{"pari"});
}
