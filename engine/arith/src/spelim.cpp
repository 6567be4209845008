// Sparse rows: monic scaling, Gaussian elimination of rows among themselves and back
// reduction to reduced row echelon form.
#include <algorithm>
#include <atomic>
#include <numeric>
#include <span>

#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "core/scoped.hpp"
#include "spelim_kernel.hpp"

namespace spelim {

using kernel::Field;
using kernel::NONE;

namespace {

// Eliminations among rows poll the interrupt flag before every 64th row.
constexpr std::size_t POLL_MASK = 63;
// The threaded elimination takes the rows in runs of this many per worker.
constexpr std::size_t RUN_ROWS_PER_WORKER = 16;
// Fewest rows, and fewest entries in all, for which the elimination uses threads: below them
// starting threads for every run costs more than it saves.
constexpr std::size_t MIN_THREADED_ROWS = 512;
constexpr std::size_t MIN_THREADED_ENTRIES = std::size_t{1} << 18;
// Rows claimed at once by a thread of the threaded elimination.
constexpr std::size_t CLAIM_RUN = 2;

bool threaded(std::span<const Row> rows, std::size_t workers) {
    if (workers <= 1 || rows.size() < MIN_THREADED_ROWS) return false;
    std::size_t entries = 0;
    for (const Row& r : rows) entries += r.cols.size();
    return entries >= MIN_THREADED_ENTRIES;
}

}  // namespace

Row Row::monic(Row row, std::uint32_t p) {
    kernel::make_monic(row, p);
    return row;
}

std::pair<std::vector<Row>, std::vector<std::size_t>> echelonize_idx(std::vector<Row> rows,
                                                                    std::size_t ncols,
                                                                    std::uint32_t p,
                                                                    std::size_t workers) {
    // At most one pivot per row: reserved once instead of grown pivot by pivot.
    std::vector<Row> pivots;
    std::vector<std::size_t> sources;
    pivots.reserve(rows.size());
    sources.reserve(rows.size());
    std::vector<std::uint32_t> position(ncols, NONE);
    std::vector<std::int64_t> acc(ncols, 0);
    auto find = [&](std::size_t c) -> const Row* { return position[c] == NONE ? nullptr : &pivots[position[c]]; };
    // Row k becomes row k minus the combination of the pivots found so far that clears it at
    // their leading columns.
    auto reduce = [&](Row& r, std::vector<std::int64_t>& a) {
        if (r.cols.empty() || r.vals.empty()) return;
        const Field f(p);
        const std::size_t e = kernel::load(a.data(), ncols, r);
        kernel::walk_into(r, a.data(), ncols, r.cols[0], e, f, find);
    };
    const bool threads = threaded(rows, workers);
    const std::size_t run = threads ? RUN_ROWS_PER_WORKER * workers : rows.size();
    for (std::size_t start = 0; start < rows.size(); start += run) {
        const std::size_t end = std::min(rows.size(), start + run);
        // The pivots have distinct leading columns and are monic, so the vector in row k plus
        // their span that vanishes at all their leading columns is unique: reducing the run
        // first by the pivots of the earlier runs (on the threads, the pivot list read-only)
        // and then by those found within the run gives the row the one-by-one elimination
        // gives, since the pivots of the run vanish at the earlier runs' leading columns.
        if (threads && !pivots.empty()) {
            std::atomic<std::size_t> next{start};
            interrupt::run_scoped(std::min(workers, end - start), [&](std::size_t) {
                std::vector<std::int64_t> a(ncols, 0);
                for (;;) {
                    interrupt::poll();
                    const std::size_t k = next.fetch_add(CLAIM_RUN, std::memory_order_relaxed);
                    if (k >= end) return;
                    for (std::size_t i = k; i < std::min(k + CLAIM_RUN, end); ++i) reduce(rows[i], a);
                }
            });
        }
        for (std::size_t k = start; k < end; ++k) {
            interrupt::poll_every(k, POLL_MASK);
            Row& r = rows[k];
            if (r.cols.empty() || r.vals.empty()) continue;
            reduce(r, acc);
            if (r.empty()) continue;
            kernel::make_monic(r, p);
            position[r.cols[0]] = static_cast<std::uint32_t>(pivots.size());
            pivots.push_back(std::move(r));
            sources.push_back(k);
        }
    }
    return {std::move(pivots), std::move(sources)};
}

std::vector<Row> echelonize(std::vector<Row> rows, std::size_t ncols, std::uint32_t p, std::size_t workers) {
    return echelonize_idx(std::move(rows), ncols, p, workers).first;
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
    if (n == 0) return pivots;
    std::vector<std::uint32_t> position(ncols, NONE);
    std::vector<std::int64_t> acc(ncols, 0);
    const Field f(p);
    // Each row is reduced in place: once loaded it is read no more, and the walk reads only
    // rows already reduced.
    for (std::size_t step = 0; step < n; ++step) {
        interrupt::poll_every(step, POLL_MASK);
        const std::size_t i = order[step];
        Row& r = pivots[i];
        const std::uint32_t lead = r.cols[0];
        const std::size_t e = kernel::load(acc.data(), ncols, r);
        kernel::walk_into(r, acc.data(), ncols, lead, e, f, [&](std::size_t c) -> const Row* {
            return position[c] == NONE ? nullptr : &pivots[position[c]];
        });
        position[lead] = static_cast<std::uint32_t>(i);
    }
    return pivots;
}

}  // namespace spelim
