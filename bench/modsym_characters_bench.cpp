// Dirichlet characters and dimension formulas at large moduli: the group of characters with
// its logarithm table, one character table from it and from generator values, the
// Cohen-Oesterle dimensions, and the invariants of X0(N).
#include <benchmark/benchmark.h>

#include "modsym/character.hpp"
#include "modsym/dims.hpp"
#include "modsym/level.hpp"

namespace {

using modsym::Character;
using modsym::DirichletGroup;

void group(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(DirichletGroup(st.range(0)).exponent);
}

// Character number 12345 (mod the group order): a table of n entries from the logarithms.
void character_from_logs(benchmark::State& st) {
    const DirichletGroup g(st.range(0));
    const auto v = g.vector(12345);
    for (auto _ : st) benchmark::DoNotOptimize(g.character(v).order);
}

// The same table by the generator walk of a user-given character.
void character_from_generators(benchmark::State& st) {
    const DirichletGroup g(st.range(0));
    const Character chi = g.character(g.vector(12345));
    std::vector<std::uint64_t> vals;
    for (auto x : g.gens) vals.push_back(chi.exponents[x]);
    for (auto _ : st)
        benchmark::DoNotOptimize(Character::from_generators(g.n, chi.order, g.gens, vals).ok());
}

void dims_trivial(benchmark::State& st) {
    const Character chi = Character::trivial(st.range(0));
    for (auto _ : st) benchmark::DoNotOptimize(modsym::dims::dim_modsym(chi, 12));
}

void level_data(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(modsym::exact::level_data(st.range(0)).ok());
}

BENCHMARK(group)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(character_from_logs)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(character_from_generators)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(dims_trivial)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(level_data)->Arg(1000000007)->Arg(2147483647)->Arg(1000000000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
