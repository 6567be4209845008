// The exact characteristic polynomial of T_2 on weight-k modular symbols with character,
// sign 0 (the whole space, Eisenstein part included), over Z[zeta_m], end to end, against
// PARI/GP on the same question: charpoly(mfheckemat(mfinit([N, k, chi], 1), 2))^2 *
// charpoly(mfheckemat(mfinit([N, k, chi], 3), 2)), spaces built inside the timing. The peer
// runs in a gp child process (skipped when gp is absent) with one thread, timed inside gp so
// that its start-up is not counted. Ours runs at one thread (general_1t) and on the default
// arena (general). The closing table prints ours over PARI's, one thread each.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gp_peer.hpp"
#include "ratio_reporter.hpp"
#include "core/parallel.hpp"
#include "modsym/character.hpp"
#include "modsym/general_exact.hpp"

namespace {

struct Case {
    std::uint64_t n, k;
    std::uint64_t order;                    // 1 for the trivial character
    std::vector<std::uint64_t> gens, vals;   // chi(gens_i) = zeta_order^vals_i
    const char* pari_chi;            // the same character for mfinit
};

// (389, 2) and (100, 4) and (13, 12) with the trivial character; characters of order 6 in
// weight 4: modulo 37 with chi(2) = zeta_6 (Conrey label 27), and modulo 91 with
// chi(15) = zeta_6, chi(66) = zeta_6^4 (Conrey label 4).
const Case CASES[] = {
    {389, 2, 1, {}, {}, "1"},
    {100, 4, 1, {}, {}, "1"},
    {13, 12, 1, {}, {}, "1"},
    {37, 4, 6, {2}, {1}, "Mod(27,37)"},
    {91, 4, 6, {15, 66}, {1, 4}, "Mod(4,91)"},
};

modsym::Character character(const Case& c) {
    if (c.order == 1) return modsym::Character::trivial(c.n);
    return modsym::Character::from_generators(c.n, c.order, c.gens, c.vals).value();
}

void ours(benchmark::State& st, int threads) {
    const Case& c = CASES[st.range(0)];
    const modsym::Character chi = character(c);
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto r = qn::run_in_pool(threads, [&] { return modsym::general_exact::exact_charpoly(c.n, c.k, chi, 0, 2); });
        if (!r || r->status != "proven") {
            st.SkipWithError("exact_charpoly failed");
            break;
        }
        benchmark::DoNotOptimize(r);
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    st.SetLabel("N=" + std::to_string(c.n) + " k=" + std::to_string(c.k) + " order " + std::to_string(c.order));
}

void ours_one_thread(benchmark::State& st) { ours(st, 1); }
void ours_default(benchmark::State& st) { ours(st, 0); }

double pari_ms(const Case& c) {
    const std::string chi = std::string(c.pari_chi);
    const std::string space = "[" + std::to_string(c.n) + "," + std::to_string(c.k) + "," + chi + "]";
    double ms = -1;
    const bool ok = qnbench::gp_read(
        "default(parisizemax,4*10^9)\ndefault(threadsizemax,2*10^9)\ndefault(nbthreads,1)\n"
        "t=getabstime(); S=mfinit(" + space + ",1); E=mfinit(" + space + ",3); "
        "f=if(mfdim(S),charpoly(mfheckemat(S,2)),1)^2*if(mfdim(E),charpoly(mfheckemat(E,2)),1); "
        "print(getabstime()-t);",
        ms);
    return ok ? ms : -1;
}

void pari(benchmark::State& st) {
    const Case& c = CASES[st.range(0)];
    for (auto _ : st) {
        const double ms = pari_ms(c);
        if (ms < 0) {
            st.SkipWithError("gp not available");
            break;
        }
        // gp's clock has millisecond resolution; below it count half a millisecond.
        st.SetIterationTime((ms > 0 ? ms : 0.5) / 1000.0);
    }
}

}  // namespace

BENCHMARK(ours_default)->Name("general/exact_charpoly")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ours_one_thread)->Name("general_1t/exact_charpoly")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(pari)->Name("pari/exact_charpoly")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) { return qnbench::run_with_ratios(argc, argv, "general_1t", "pari"); }
