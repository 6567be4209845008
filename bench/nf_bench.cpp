// Integer factorisation, integral LLL and certified complex roots side by side with PARI/GP on
// the same inputs in the same run: factor on products of two random primes of 40, 60 and 100
// bits, LLL of 30-dimensional knapsack lattices (qflll, and qflll(, 1) which is the same
// integral algorithm), and polroots of degree-60 polynomials at 50 digits. gp times itself over
// repeated calls (getwalltime, one thread), so its start-up is not counted, and both sides are
// wall-clock times, which a loaded machine stretches alike (gp's CPU time, getabstime, would
// not be); the closing table prints our time over PARI's.
//
// Ours factors with trial division, a short Brent rho, a few curves of the elliptic-curve
// method and then the self-initialising quadratic sieve (bigint/siqs.hpp), whose time depends
// on the size of the product rather than of its factors; PARI uses SQUFOF and its own sieve.
// The product of two 100-bit primes takes seconds on both sides, so that case runs once (the
// factoriser against PARI on more sizes is factor_bench). Our roots are certified (proven
// discs, Sturm-checked real count); PARI's are not.
//
// Where the time goes (perf): for the products of two primes, the sieve's additions of the
// logarithms of the factor-base primes over the interval, then the trial division of the
// candidates. For roots, GMP's multiplications and divisions of the
// fixed-point Aberth sweeps. The random polynomial has one root near 534 and the rest near the
// unit circle: its integer centre (8) lies far from all of them, the shifted coefficients
// reach 1e58 and the double sweeps from half Cauchy's bound overflow; the start then comes
// from the same sweeps on the unshifted polynomial in overflow-free arithmetic (it used to be
// the unit circle around the centre, from which the fixed-point driver did the whole
// approach, five times slower).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "gp_peer.hpp"
#include "arith/lll.hpp"
#include "bigint/requests.hpp"
#include "nf/requests.hpp"
#include "ratio_reporter.hpp"

namespace {

// Random primes of a given size from PARI/GP: randomprime([2^(b-1), 2^b]) with setrand(1).
struct FactorCase {
    std::string name, n, p, q;
    int repeats;   // gp calls per measurement
};

const std::vector<FactorCase>& factor_cases() {
    static const std::vector<FactorCase> all = [] {
        std::vector<FactorCase> v;
        for (const auto& [bits, repeats] : std::vector<std::pair<int, int>>{{40, 50}, {60, 10}, {100, 1}}) {
            const std::string b = std::to_string(bits);
            std::string p, q;
            if (auto out = qnbench::gp_run("setrand(1); p = randomprime([2^(" + b + "-1), 2^" + b +
                                           "]); q = randomprime([2^(" + b + "-1), 2^" + b + "]); print(p, \" \", q)")) {
                std::istringstream in(*out);
                in >> p >> q;
            }
            if (q.empty()) continue;
            v.push_back({"factor_2x" + b + "bit", (BigInt::from_str(p).value() * BigInt::from_str(q).value()).to_string(), p, q,
                         repeats});
        }
        return v;
    }();
    return all;
}

void ours_factor(benchmark::State& state, const FactorCase& c) {
    const BigInt n = BigInt::from_str(c.n).value();
    std::string label;
    for (auto _ : state) {
        const auto r = bigint::requests::factor_integer(n);
        label = r.ok() && r->size() == 2 ? (*r)[0].first.to_string() : (r.ok() ? "wrong" : r.error());
    }
    state.SetLabel(label == c.p || label == c.q ? "ok" : label);
}

void pari_timed(benchmark::State& state, const std::string& setup, const std::string& call, int repeats) {
    for (auto _ : state) {
        const std::string script = "default(nbthreads, 1)\ndefault(parisize, 10^9)\n" + setup + "\nr = " +
                                   std::to_string(repeats) + "; t = getwalltime(); for (i = 1, r, " + call +
                                   "); print((getwalltime() - t) / r * 1.0);";
        double ms = -1;
        if (!qnbench::gp_read(script, ms) || ms < 0) {
            state.SkipWithError("gp not available");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

// ---- LLL: knapsack lattices (e_i | N a_i) of dimension 30 ----

struct LllCase {
    std::string name;
    nf::zlin::ZMatrix rows;
    std::string gp;   // the same matrix with the basis vectors as columns
};

LllCase knapsack(std::size_t n, std::uint32_t bits, std::uint64_t seed) {
    LllCase c;
    c.name = "lll_knapsack" + std::to_string(n) + "x" + std::to_string(bits);
    std::uint64_t s = seed;
    const auto next = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    std::string cols = "[";
    for (std::size_t i = 0; i < n; ++i) {
        BigInt a(0);
        for (std::uint32_t k = 0; k < bits; k += 64) a = (a << 64) + BigInt(next());
        a >>= (bits + 63) / 64 * 64 - bits;
        nf::zlin::ZRow row(n + 1);
        row[i] = BigInt(1);
        row[n] = a << 10;
        c.rows.push_back(row);
    }
    // PARI's columns are our rows: the transpose, written row by row.
    for (std::size_t j = 0; j <= n; ++j) {
        for (std::size_t i = 0; i < n; ++i) cols += c.rows[i][j].to_string() + (i + 1 < n ? "," : "");
        cols += j < n ? ";" : "]";
    }
    c.gp = "M = " + cols + ";";
    return c;
}

const std::vector<LllCase>& lll_cases() {
    static const std::vector<LllCase> all = {knapsack(30, 100, 7), knapsack(30, 200, 11)};
    return all;
}

void ours_lll(benchmark::State& state, const LllCase& c) {
    for (auto _ : state) benchmark::DoNotOptimize(lll::lll(c.rows));
}

// ---- complex roots of degree-60 polynomials at 50 digits ----

struct RootsCase {
    std::string name;
    std::vector<BigInt> f;
};

const std::vector<RootsCase>& roots_cases() {
    static const std::vector<RootsCase> all = [] {
        std::vector<RootsCase> v;
        // Coefficients in [-1000, 1000] from a xorshift generator, monic; the second with no
        // x^59 term (the roots centred on 0), the third x^60 - 3x + 1.
        std::vector<BigInt> f;
        std::uint64_t s = 12345;
        for (int i = 0; i < 60; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            f.emplace_back(static_cast<long>(s % 2001) - 1000);
        }
        f.emplace_back(1);
        v.push_back({"roots_deg60_random", f});
        f[59] = BigInt(0);
        v.push_back({"roots_deg60_centred", f});
        std::vector<BigInt> g(61);
        g[60] = BigInt(1);
        g[1] = BigInt(-3);
        g[0] = BigInt(1);
        v.push_back({"roots_deg60_trinomial", g});
        return v;
    }();
    return all;
}

std::string gp_poly(const std::vector<BigInt>& f) {
    std::string s = "Pol([";
    for (std::size_t i = f.size(); i-- > 0;) s += f[i].to_string() + (i > 0 ? "," : "");
    return s + "])";
}

void ours_roots(benchmark::State& state, const RootsCase& c) {
    std::size_t count = 0;
    for (auto _ : state) {
        const auto r = nf::requests::complex_roots({c.f, 50});
        count = r.ok() ? r->size() : 0;
    }
    state.SetLabel(std::to_string(count) + " roots");
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& c : factor_cases()) {
        auto* b = benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours_factor, c)->Unit(benchmark::kMillisecond);
        if (c.repeats == 1) b->Iterations(1);
        benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari_timed, "n = " + c.n + ";", "factor(n)", c.repeats)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& c : lll_cases()) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours_lll, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari_timed, c.gp, "qflll(M)", 10)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pari_integral/" + c.name).c_str(), pari_timed, c.gp, "qflll(M, 1)", 2)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& c : roots_cases()) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), ours_roots, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pari/" + c.name).c_str(), pari_timed,
                                     "default(realprecision, 50)\nf = " + gp_poly(c.f) + ";", "polroots(f)", 10)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", std::vector<std::string>{"pari", "pari_integral"});
}
