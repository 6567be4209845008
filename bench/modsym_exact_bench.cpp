// The exact characteristic polynomial over Z of T_q on weight-2 modular symbols (sign +1)
// at level 5077 for q = 2 (coefficients of 352 bits) and q = 97 (1166 bits), end to end,
// against PARI/GP on the same question: charpoly(mshecke(msinit(5077, 2, 1), q)). The peer
// runs in a gp child process (skipped when gp is absent), timed inside gp by wall clock so
// that its start-up is not counted: with all its threads against ours on the default arena
// , and with one thread each (the _1t cases). Each gp run also prints
// f(1000003) mod 2^61 - 1, which must equal ours; the closing table prints our time over
// PARI's.

#include <chrono>
#include <cstdio>
#include <string>

#include "arith/zmat.hpp"
#include "core/parallel.hpp"
#include "bigint/nmod.hpp"
#include "modsym/exact.hpp"
#include "gp_peer.hpp"
#include "ratio_reporter.hpp"

namespace {

constexpr std::uint64_t LEVEL = 5077;

std::uint64_t digest(const std::vector<BigInt>& f) {
    const nmod::Modulus m((std::uint64_t{1} << 61) - 1);
    std::uint64_t e = 0;
    for (auto it = f.rbegin(); it != f.rend(); ++it) e = m.add(m.mul(e, 1000003), it->mod_u64(m));
    return e;
}

// Our digest per q, recorded by the runs for the agreement check.
std::uint64_t ours_digest[128];
std::uint64_t pari_digest[128];

void run_ours(benchmark::State& st, int threads) {
    const auto q = static_cast<std::uint64_t>(st.range(0));
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto r = qn::run_in_pool(threads, [&] { return modsym::exact::exact_charpoly(LEVEL, q); });
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!r.ok() || r->status != "proven") {
            st.SkipWithError("not proven");
            break;
        }
        ours_digest[q] = digest(r->charpoly);
        st.counters["primes"] = static_cast<double>(r->primes_used.size());
    }
}

void ours_all(benchmark::State& st) { run_ours(st, 0); }
void ours_one(benchmark::State& st) { run_ours(st, 1); }

// PARI/GP's wall time in milliseconds, or a negative value when gp is not available.
double pari_ms(std::int64_t q, int threads) {
    double ms = -1;
    unsigned long long h = 0;
    const bool ok = qnbench::gp_read(
        "default(parisizemax,4*10^9)\ndefault(threadsizemax,2*10^9)\n" +
            std::string(threads == 1 ? "default(nbthreads,1)\n" : "") +
            "t=getwalltime(); f=charpoly(mshecke(msinit(" + std::to_string(LEVEL) + ",2,1)," + std::to_string(q) +
            ")); t=getwalltime()-t; print(t, \" \", lift(subst(f,x,Mod(1000003,2^61-1))));",
        ms, h);
    pari_digest[q] = h;
    return ok ? ms : -1;
}

void run_pari(benchmark::State& st, int threads) {
    for (auto _ : st) {
        const double ms = pari_ms(st.range(0), threads);
        if (ms < 0) {
            st.SkipWithError("gp not available");
            break;
        }
        st.SetIterationTime(ms / 1000.0);
    }
}

void pari_all(benchmark::State& st) { run_pari(st, 0); }
void pari_one(benchmark::State& st) { run_pari(st, 1); }

}  // namespace

BENCHMARK(ours_all)->Name("exact/charpoly_5077")->Arg(2)->Arg(97)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(pari_all)->Name("pari/charpoly_5077")->Arg(2)->Arg(97)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(ours_one)->Name("exact/charpoly_5077_1t")->Arg(2)->Arg(97)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(pari_one)->Name("pari/charpoly_5077_1t")->Arg(2)->Arg(97)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    qnbench::run_with_ratios(argc, argv, "exact", "pari");
    for (int q : {2, 97})
        if (ours_digest[q] != 0 && pari_digest[q] != 0)
            std::printf("q = %d: ours and PARI/GP %s\n", q, ours_digest[q] == pari_digest[q] ? "agree" : "DISAGREE");
    return 0;
}
