// Sparse rows: monic scaling, Gaussian elimination of rows among themselves and back
// reduction to reduced row echelon form.
#include <algorithm>
#include <numeric>

#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "spelim_kernel.hpp"

namespace spelim {

using kernel::Field;
using kernel::NONE;

namespace {

// Eliminations among rows poll the interrupt flag before every 64th row.
constexpr std::size_t POLL_MASK = 63;

}  // namespace

Row Row::monic(Row row, std::uint32_t p) {
    kernel::make_monic(row, p);
    return row;
}

std::pair<std::vector<Row>, std::vector<std::size_t>> echelonize_idx(std::vector<Row> rows,
                                                                    std::size_t ncols,
                                                                    std::uint32_t p) {
    std::vector<Row> pivots;
    std::vector<std::size_t> sources;
    std::vector<std::uint32_t> position(ncols, NONE);
    std::vector<std::int64_t> acc(ncols, 0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        interrupt::poll_every(k, POLL_MASK);
        const Row& r = rows[k];
        if (r.cols.empty() || r.vals.empty()) continue;
        const Field f(p);
        const std::size_t e = kernel::load(acc.data(), ncols, r);
        Row fresh = kernel::walk(acc.data(), ncols, r.cols[0], e, f, [&](std::size_t c) -> const Row* {
            return position[c] == NONE ? nullptr : &pivots[position[c]];
        });
        if (fresh.empty()) continue;
        kernel::make_monic(fresh, p);
        position[fresh.cols[0]] = static_cast<std::uint32_t>(pivots.size());
        pivots.push_back(std::move(fresh));
        sources.push_back(k);
    }
    return {std::move(pivots), std::move(sources)};
}

std::vector<Row> echelonize(std::vector<Row> rows, std::size_t ncols, std::uint32_t p) {
    return echelonize_idx(std::move(rows), ncols, p).first;
}

std::vector<Row> back_reduce(std::vector<Row> pivots, std::size_t ncols, std::uint32_t p) {
    const std::size_t n = pivots.size();
    for (const Row& r : pivots)
        if (r.cols.empty() || r.vals.empty()) qn::panic("back_reduce: empty pivot row");
    // Largest leading column first: every row with a larger leading column is then already
    // reduced, so one walk clears all of row i's entries at their leading columns.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return pivots[a].cols[0] > pivots[b].cols[0];
    });
    std::vector<std::uint32_t> position(ncols, NONE);
    std::vector<std::int64_t> acc(ncols, 0);
    std::vector<Row> out(n);
    if (n == 0) return out;
    const Field f(p);
    for (std::size_t step = 0; step < n; ++step) {
        interrupt::poll_every(step, POLL_MASK);
        const std::size_t i = order[step];
        const Row& r = pivots[i];
        const std::size_t e = kernel::load(acc.data(), ncols, r);
        out[i] = kernel::walk(acc.data(), ncols, r.cols[0], e, f, [&](std::size_t c) -> const Row* {
            return position[c] == NONE ? nullptr : &out[position[c]];
        });
        position[r.cols[0]] = static_cast<std::uint32_t>(i);
    }
    return out;
}

}  // namespace spelim
