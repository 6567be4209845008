// The sparse eliminator's reductions by a pivot set, cascade (row by row) against fl (column
// blocks with dense multiply-add passes) against auto (the cost model's choice), at 1, 2, 4
// and 8 worker threads, on generated matrices modulo 2^31 - 1:
//   random: 6000 columns, 3000 monic pivot rows and 2000 rows to reduce, ~2% density
//           (5000 x 6000 in all); pivots reach each other, so rows fill in;
//   macaulay: 20000 columns, 15000 pivot rows and 3000 rows with ~12 entries each, the
//           shape of a late F4 step;
//   tall: 4000 columns, 1000 pivot rows and 20000 rows of ~1% density.
// Times are wall-clock (the work runs on worker threads). Set QN_F4_DEBUG to see the
// estimates behind auto's choice.
//
// Usage: spelim_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "arith/spelim.hpp"
#include "bigint/xorshift.hpp"

namespace {

using spelim::Pivots;
using spelim::Row;

constexpr std::uint32_t P = 2147483647;   // 2^31 - 1

struct Matrix {
    std::size_t ncols = 0;
    std::vector<Row> pivot_rows;
    std::vector<Row> rows;
    Pivots pivots;
};

// Each column takes a pivot with probability pivot_share; a pivot row holds, right of its
// leading 1, about `pivot_entries` random entries; a row to reduce holds about `row_entries`.
Matrix generate(std::size_t ncols, double pivot_share, double pivot_entries, std::size_t nrows, double row_entries,
                std::uint64_t seed) {
    nmod::Xorshift g{seed};
    auto uniform = [&] { return static_cast<double>(g() >> 11) * 0x1p-53; };
    auto value = [&] { return static_cast<std::uint32_t>(g() % (P - 1) + 1); };
    Matrix m;
    m.ncols = ncols;
    for (std::size_t c = 0; c < ncols; ++c) {
        if (uniform() >= pivot_share) continue;
        Row r{{static_cast<std::uint32_t>(c)}, {1}};
        const double q = pivot_entries / static_cast<double>(ncols);
        for (std::size_t d = c + 1; d < ncols; ++d)
            if (uniform() < q) r.cols.push_back(static_cast<std::uint32_t>(d)), r.vals.push_back(value());
        m.pivot_rows.push_back(std::move(r));
    }
    const double q = row_entries / static_cast<double>(ncols);
    for (std::size_t i = 0; i < nrows; ++i) {
        Row r;
        for (std::size_t c = 0; c < ncols; ++c)
            if (uniform() < q) r.cols.push_back(static_cast<std::uint32_t>(c)), r.vals.push_back(value());
        m.rows.push_back(std::move(r));
    }
    m.pivots = Pivots{std::vector<const Row*>(ncols, nullptr), P};
    for (const Row& r : m.pivot_rows) m.pivots.rows[r.cols[0]] = &r;
    return m;
}

const char* const MATRIX_NAMES[] = {"random", "macaulay", "tall"};

const Matrix& matrix(int which) {
    static std::map<int, Matrix> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    Matrix m;
    switch (which) {
        case 0: m = generate(6000, 0.5, 120, 2000, 120, 0x2545f4914f6cdd1d); break;
        case 1: m = generate(20000, 0.75, 12, 3000, 12, 0x9e3779b97f4a7c15); break;
        default: m = generate(4000, 0.25, 40, 20000, 40, 0x1234567); break;
    }
    return cache.emplace(which, std::move(m)).first->second;
}

enum Strategy { CASCADE, FL, AUTO };

template <Strategy S>
void reduce(benchmark::State& st) {
    const Matrix& m = matrix(static_cast<int>(st.range(0)));
    const auto workers = static_cast<std::size_t>(st.range(1));
    std::size_t entries = 0;
    for (auto _ : st) {
        std::vector<Row> out;
        if constexpr (S == CASCADE) out = m.pivots.reduce(m.rows, m.ncols, workers);
        if constexpr (S == FL) out = spelim::reduce_fl(m.pivots, m.rows, m.ncols, workers);
        if constexpr (S == AUTO) out = spelim::reduce_auto(m.pivots, m.rows, m.ncols, workers);
        entries = 0;
        for (const Row& r : out) entries += r.cols.size();
        benchmark::DoNotOptimize(out);
    }
    st.SetLabel(std::string(MATRIX_NAMES[st.range(0)]) + " W=" + std::to_string(workers));
    st.counters["entries_out"] = static_cast<double>(entries);
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"matrix", "W"});
    for (int m = 0; m < 3; ++m)
        for (int w : {1, 2, 4, 8}) b->Args({m, w});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(reduce<CASCADE>)->Name("cascade")->Apply(cases);
BENCHMARK(reduce<FL>)->Name("fl")->Apply(cases);
BENCHMARK(reduce<AUTO>)->Name("auto")->Apply(cases);

}  // namespace

BENCHMARK_MAIN();
