// Integer factorisation side by side with PARI/GP's factor, on the same inputs in the same run:
// products of two random primes of 40, 60, 80 and 100 bits (the sizes where the two factors
// are the whole difficulty), and random integers of 60 to 80 bits (where small factors come
// first). Both sides run on one thread on the same core and are timed by CPU time: ours by the
// thread's clock, PARI by its own getabstime over the whole list, so gp's start-up is not
// counted. The closing table prints our time over PARI's.
//
// With --long it adds the product of two 40-digit primes (about 265 bits), which takes both
// sides minutes.
//
// Which road ours takes: products of more than a word go through a short rho and, from 140
// bits on, a few curves of the elliptic-curve method (factors much smaller than the square root
// are found there), then the self-initialising quadratic sieve.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bigint/factor.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

struct Case {
    std::string name;
    std::string gp;               // a gp expression for the vector of inputs
    std::vector<BigInt> inputs;   // read back from gp
    std::vector<std::string> expected;   // PARI's factorisations, "p e p e ..."
    int pari_repeats;
};

std::string text(const factor::Factorisation& f) {
    std::string s;
    for (const auto& [p, e] : f) s += (s.empty() ? "" : " ") + p.to_string() + " " + std::to_string(e);
    return s;
}

// The inputs and PARI's factorisations, one line each: "n p e p e ...".
bool load(Case& c) {
    const std::string script = "default(parisize, 10^9)\nsetrand(1); v = " + c.gp +
                               "; for (i = 1, #v, f = factor(v[i]); s = Str(v[i]); for (j = 1, #f~, s = Str(s, \" \", "
                               "f[j,1], \" \", f[j,2])); print(s));";
    const auto out = qnbench::gp_run(script);
    if (!out) return false;
    std::istringstream in(*out);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        c.inputs.push_back(BigInt::from_str(line.substr(0, space)).value());
        c.expected.push_back(line.substr(space + 1));
    }
    return !c.inputs.empty();
}

void ours(benchmark::State& state, const Case* c) {
    std::size_t wrong = 0;
    for (auto _ : state) {
        const double t0 = qnbench::thread_seconds();
        for (std::size_t i = 0; i < c->inputs.size(); ++i) {
            const auto f = factor::factor(c->inputs[i]);
            if (!f.ok() || text(*f) != c->expected[i]) ++wrong;
        }
        state.SetIterationTime(qnbench::thread_seconds() - t0);
    }
    state.SetLabel(wrong == 0 ? std::to_string(c->inputs.size()) + " ok" : std::to_string(wrong) + " WRONG");
}

void pari(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        const std::string script = "default(nbthreads, 1)\ndefault(parisize, 10^9)\nsetrand(1); v = " + c->gp +
                                   "; r = " + std::to_string(c->pari_repeats) +
                                   "; t = getabstime(); for (k = 1, r, for (i = 1, #v, factor(v[i]))); "
                                   "print((getabstime() - t) / r * 1.0);";
        double ms = -1;
        if (!qnbench::gp_read(script, ms) || ms < 0) {
            state.SkipWithError("gp not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

// Products of two random primes of b bits each, `count` of them.
std::string semiprimes(int b, int count) {
    const std::string r = "randomprime([2^" + std::to_string(b - 1) + ", 2^" + std::to_string(b) + "])";
    return "vector(" + std::to_string(count) + ", i, " + r + " * " + r + ")";
}

}  // namespace

int main(int argc, char** argv) {
    bool long_cases = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--long") == 0) long_cases = true;
    static std::vector<Case> cases = {
        {"semiprimes_20x(40+40bit)", semiprimes(40, 20), {}, {}, 10},
        {"semiprimes_10x(60+60bit)", semiprimes(60, 10), {}, {}, 2},
        {"semiprimes_3x(80+80bit)", semiprimes(80, 3), {}, {}, 1},
        {"semiprimes_3x(100+100bit)", semiprimes(100, 3), {}, {}, 1},
        {"random_200x(60-80bit)", "vector(200, i, random(2^80 - 2^60) + 2^60)", {}, {}, 5},
    };
    if (long_cases) cases.push_back({"semiprime_p40q40", "[randomprime([10^39, 10^40]) * randomprime([10^39, 10^40])]", {}, {}, 1});
    qnbench::pin_to_current_cpu();
    for (Case& c : cases) {
        if (!load(c)) continue;
        const bool slow = c.name.find("100bit") != std::string::npos || c.name.find("p40q40") != std::string::npos;
        auto* b = benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours, &c)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (slow) b->Iterations(1);
        benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari, &c)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--long") != 0) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    return qnbench::run_with_ratios(n, args.data(), "ours", "pari");
}
