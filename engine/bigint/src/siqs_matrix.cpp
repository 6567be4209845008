#include "siqs_matrix.hpp"

#include <algorithm>

#include "core/interrupt.hpp"

namespace siqs::detail {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Rows beyond the number of live columns plus this many only make the dense step slower: each
// adds one dependency at most.
constexpr std::size_t SURPLUS_ROWS = 64;

// row ^= pivot over `words` words (written so that it vectorises).
void add_row(u64* __restrict row, const u64* __restrict pivot, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) row[w] ^= pivot[w];
}

}  // namespace

std::vector<std::vector<u32>> dependencies(const SparseRows& m, std::size_t max) {
    const std::size_t nrows = m.rows();
    // Set aside, again and again, every row that holds a column no other live row has.
    std::vector<u32> weight(m.ncols, 0);
    for (const u32 c : m.cols) ++weight[c];
    std::vector<char> alive(nrows, 1);
    for (bool changed = true; changed;) {
        interrupt::poll();
        changed = false;
        for (std::size_t r = 0; r < nrows; ++r) {
            if (!alive[r]) continue;
            bool single = false;
            for (u32 k = m.start[r]; k < m.start[r + 1] && !single; ++k) single = weight[m.cols[k]] == 1;
            if (!single) continue;
            alive[r] = 0;
            for (u32 k = m.start[r]; k < m.start[r + 1]; ++k) --weight[m.cols[k]];
            changed = true;
        }
    }
    std::vector<u32> column(m.ncols, 0);
    u32 live_cols = 0;
    for (u32 c = 0; c < m.ncols; ++c)
        if (weight[c] > 0) column[c] = live_cols++;
    std::vector<u32> kept;
    for (std::size_t r = 0; r < nrows && kept.size() < live_cols + SURPLUS_ROWS; ++r)
        if (alive[r]) kept.push_back(static_cast<u32>(r));
    const std::size_t n = kept.size();
    if (n == 0) return {};

    // The transpose, one bit row per live column over the kept rows: its kernel is what we want.
    const std::size_t words = (n + 63) / 64;
    std::vector<u64> t(static_cast<std::size_t>(live_cols) * words, 0);
    for (std::size_t j = 0; j < n; ++j) {
        const u32 r = kept[j];
        for (u32 k = m.start[r]; k < m.start[r + 1]; ++k)
            t[static_cast<std::size_t>(column[m.cols[k]]) * words + j / 64] ^= u64{1} << (j % 64);
    }
    const auto row = [&](std::size_t i) { return t.data() + i * words; };
    const auto bit = [&](std::size_t i, std::size_t j) { return (row(i)[j / 64] >> (j % 64)) & 1; };

    // Reduced echelon form: pivot_of[i] is the column of row i's leading one.
    std::vector<u32> pivot_of;
    std::vector<char> is_pivot(n, 0);
    std::size_t rank = 0;
    for (std::size_t j = 0; j < n && rank < live_cols; ++j) {
        if ((j & 63) == 0) interrupt::poll();
        std::size_t i = rank;
        while (i < live_cols && !bit(i, j)) ++i;
        if (i == live_cols) continue;
        if (i != rank) std::swap_ranges(row(i), row(i) + words, row(rank));
        for (std::size_t k = 0; k < live_cols; ++k)
            if (k != rank && bit(k, j)) add_row(row(k), row(rank), words);
        pivot_of.push_back(static_cast<u32>(j));
        is_pivot[j] = 1;
        ++rank;
    }

    // Each free column j gives the kernel vector e_j + sum of the pivot columns of the rows
    // that have a one in column j.
    std::vector<std::vector<u32>> out;
    for (std::size_t j = 0; j < n && out.size() < max; ++j) {
        if (is_pivot[j]) continue;
        std::vector<u32> dep{kept[j]};
        for (std::size_t i = 0; i < rank; ++i)
            if (bit(i, j)) dep.push_back(kept[pivot_of[i]]);
        std::sort(dep.begin(), dep.end());
        out.push_back(std::move(dep));
    }
    return out;
}

}  // namespace siqs::detail
