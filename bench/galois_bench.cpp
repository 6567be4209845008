// Galois groups side by side with GAP's GaloisType (transgrp) and, up to degree 11, PARI/GP's
// polgalois (galdata), on the same polynomials in the same run. The peers time themselves
// (Runtime() in GAP, getabstime() in gp over repeated calls), so start-up is not counted; the
// closing tables print our time over each peer's. Each case also checks that the three agree.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "galois/galois.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

struct Case {
    std::string name;
    std::string gp;   // the polynomial in gp and GAP syntax
    std::vector<long> coeffs;  // constant term first
    bool pari;        // polgalois answers (degree <= 11)
};

std::vector<Case> cases() {
    auto xn = [](int n, long c) {
        std::vector<long> v(n + 1, 0);
        v[0] = c;
        v[n] = 1;
        return v;
    };
    return {
        {"x^13-2", "x^13-2", xn(13, -2), false},
        {"polsubcyclo(53,13)",
         "x^13+x^12-24*x^11-19*x^10+190*x^9+116*x^8-601*x^7-246*x^6+738*x^5+215*x^4-291*x^3-68*x^2+10*x+1",
         {1, 10, -68, -291, 215, 738, -246, -601, 116, 190, -19, -24, 1, 1}, false},
        {"x^12-2", "x^12-2", xn(12, -2), false},
        {"x^11-2", "x^11-2", xn(11, -2), true},
    };
}

void ours(benchmark::State& state, const Case& c) {
    std::vector<BigInt> f(c.coeffs.begin(), c.coeffs.end());
    std::string label;
    for (auto _ : state) {
        auto r = galois::galois_group_with(f, galois::PROOF_CHEAP);
        label = std::to_string(r->n) + "T" + std::to_string(r->k);
    }
    state.SetLabel(label);
}

void gap(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        double ms = -1;
        int k = 0;
        const auto text = qnbench::gap_run("LoadPackage(\"transgrp\");; x := Indeterminate(Rationals, \"x\");; f := " +
                                           c.gp + ";; t := Runtime();; k := GaloisType(f);; t := Runtime() - t;; "
                                           "Print(t, \" \", k, \"\\n\");");
        std::istringstream in(text ? *text : "");
        if (!(in >> ms >> k)) {
            state.SkipWithError("gap not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.SetLabel(std::to_string(c.coeffs.size() - 1) + "T" + std::to_string(k));
    }
}

void pari(benchmark::State& state, const Case& c) {
    for (auto _ : state) {
        double ms = -1, k = 0;
        const std::string script = "default(new_galois_format, 1)\nf = " + c.gp +
                                   "; g = polgalois(f); r = 200; t = getabstime(); "
                                   "for (i = 1, r, polgalois(f)); print((getabstime() - t) / r * 1.0, \" \", g[3]);";
        if (!qnbench::gp_read(script, ms, k)) {
            state.SkipWithError("gp (with galdata) not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.SetLabel(std::to_string(c.coeffs.size() - 1) + "T" + std::to_string(static_cast<int>(k)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const auto all = cases();
    for (const auto& c : all) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("gap/" + c.name).c_str(), gap, c)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        if (c.pari)
            benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari, c)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", std::vector<std::string>{"gap", "pari"});
}
