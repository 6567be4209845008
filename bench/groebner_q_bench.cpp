// Groebner bases over the rationals against Singular, in the same run, with the ratios
// printed at the end (ours over the peer's time).
//   DegRevLex (cyclic-5, cyclic-6, cyclic-7, katsura-6, eco-7):
//     q/<system>, q_noproof/<system>   ours, proof on and off (QUORLIN_THREADS as set);
//     std/<system>, modStd/<system>    Singular's std and modStd.
//   Lex through FGLM (katsura-6, katsura-7, katsura-8):
//     q/lex-<system>, q_noproof/lex-<system>   our DegRevLex basis and FGLM over Q;
//     fglm/lex-<system>                        Singular: std in dp, then fglm to lp
//                                              (both timed).
// Singular times itself (rtimer, in microseconds): its start-up and the parsing of the input are
// not counted. cyclic-5, about a millisecond, is timed on both sides as the mean of 50 calls in a
// row; every other row is one call.
// The "elements" counters show our basis size beside Singular's.
//
// Usage: groebner_q_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "groebner_peer.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/fglm.hpp"
#include "ratio_reporter.hpp"

namespace {

using groebner_peer::rational_gens;
using groebner_peer::system_named;
using mpoly::order::Order;

void bm_ours(benchmark::State& state, std::string name, bool proof) {
    const auto gens = rational_gens(system_named(name));
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = mpoly::f4::groebner_q_opt(gens, Order::DegRevLex, proof);
        if (!got) {
            state.SkipWithError(got.error().c_str());
            return;
        }
        size = got->size();
    }
    state.counters["elements"] = static_cast<double>(size);
}

void bm_ours_lex(benchmark::State& state, std::string name, bool proof) {
    const auto gens = rational_gens(system_named(name));
    std::size_t size = 0;
    for (auto _ : state) {
        const auto got = mpoly::fglm::groebner_fglm(gens, Order::Lex, 0, proof);
        if (!got || !*got) {
            state.SkipWithError(got ? "fglm did not apply" : got.error().c_str());
            return;
        }
        size = (*got)->size();
    }
    state.counters["elements"] = static_cast<double>(size);
}

}  // namespace

int main(int argc, char** argv) {
    auto ours = [](const std::string& label, auto fn, const std::string& name, bool proof, int reps = 1) {
        benchmark::RegisterBenchmark(label.c_str(), fn, name, proof)
            ->Unit(benchmark::kMillisecond)->Iterations(reps)->UseRealTime();
    };
    for (const std::string name : {"cyclic-5", "cyclic-6", "cyclic-7", "katsura-6", "eco-7"}) {
        // A basis of about a millisecond is timed as the mean of 50 calls in a row, on both sides.
        const int reps = name == "cyclic-5" ? 50 : 1;
        ours("q/" + name, bm_ours, name, true, reps);
        ours("q_noproof/" + name, bm_ours, name, false, reps);
        const std::string ring = "0, (x(1.." + std::to_string(system_named(name).nvars) + ")), dp";
        groebner_peer::register_singular("std", name, ring, "", "ideal G = std(I);", "", reps);
        groebner_peer::register_singular("modStd", name, ring, "", "ideal G = modStd(I);");
    }
    for (const std::string name : {"katsura-6", "katsura-7", "katsura-8"}) {
        const std::string n = std::to_string(system_named(name).nvars);
        ours("q/lex-" + name, bm_ours_lex, name, true);
        ours("q_noproof/lex-" + name, bm_ours_lex, name, false);
        // The lex ring is declared before the clock starts; fglm maps the basis into it.
        groebner_peer::register_singular(
            "fglm", name, "0, (x(1.." + n + ")), dp", "ring s = 0, (x(1.." + n + ")), lp;\nsetring r;\n",
            "ideal D = std(I);\nsetring s;\nideal G = fglm(r, D);", "lex-" + name);
    }
    return qnbench::run_with_ratios(argc, argv, "q", {"q_noproof", "std", "modStd", "fglm"});
}
