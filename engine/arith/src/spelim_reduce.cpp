// Reduction of rows by a fixed pivot set one row at a time ("cascade"), and the randomised
// reduction that reduces random combinations of blocks of 16 rows instead of every row.
#include <algorithm>
#include <atomic>

#include "arith/spelim.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/scoped.hpp"
#include "spelim_kernel.hpp"

namespace spelim {

using kernel::Field;

namespace {

// Rows claimed at once by a cascade worker, to keep traffic on the shared counter low.
constexpr std::size_t CASCADE_CLAIM_RUN = 4;
// Below this many rows thread start-up costs more than it saves.
constexpr std::size_t CASCADE_MIN_THREADED_ROWS = 8;
// The sequential cascade polls the interrupt flag before every 64th row.
constexpr std::size_t CASCADE_POLL_MASK = 63;
// Rows per block of the randomised reduction.
constexpr std::size_t RANDOM_BLOCK = 16;
// The golden-ratio increment that separates the block seeds.
constexpr std::uint64_t BLOCK_SEED_STEP = 0x9E3779B97F4A7C15ull;

void check_pivot_length(const Pivots& pv, std::size_t ncols) {
    if (pv.rows.size() < ncols) qn::panic("pivot set shorter than the column count");
}

Row reduce_one(const Pivots& pv, const Row& r, std::vector<std::int64_t>& acc, std::size_t ncols) {
    if (r.cols.empty() || r.vals.empty()) return {};
    if (pv.p == 0) qn::panic("division by zero: the prime p is 0");
    const std::size_t e = kernel::load(acc.data(), ncols, r);
    return pv.reduce_loaded(acc, ncols, r.cols[0], e, nullptr);
}

}  // namespace

Row Pivots::reduce_loaded(std::vector<std::int64_t>& acc, std::size_t ncols, std::size_t start,
                          std::size_t bound, const ExtraPivots* extra) const {
    const Field f(p);
    if (start >= ncols) return {};
    if (acc.size() < ncols) qn::panic("accumulator shorter than the column count");
    const bool use_extra = extra != nullptr && !extra->empty();
    const Row* const* const piv = rows.data();
    const std::size_t npiv = rows.size();
    return kernel::walk(acc.data(), ncols, start, bound, f, [&](std::size_t c) -> const Row* {
        if (c >= npiv) qn::panic("pivot set shorter than the column count");
        if (const Row* r = piv[c]) return r;
        if (use_extra) {
            const auto it = extra->find(static_cast<std::uint32_t>(c));
            if (it != extra->end()) return &it->second;
        }
        return nullptr;
    });
}

std::vector<Row> Pivots::reduce(std::span<const Row> in, std::size_t ncols, std::size_t workers) const {
    const std::size_t n = in.size();
    std::vector<Row> out(n);
    if (n == 0) return out;
    check_pivot_length(*this, ncols);
    const std::size_t w = std::min(n, std::max<std::size_t>(workers, 1));
    if (w == 1 || n < CASCADE_MIN_THREADED_ROWS) {
        std::vector<std::int64_t> acc(ncols, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if ((i & CASCADE_POLL_MASK) == 0) interrupt::poll();
            out[i] = reduce_one(*this, in[i], acc, ncols);
        }
        return out;
    }
    // Each row's reduction depends only on the row and the pivots and starts from a clean
    // accumulator, so the claim order cannot change the result; every slot has one writer
    // and the join publishes the slots to this thread. Workers poll before each claim, and
    // run_scoped hands a cancellation on to this thread once all have stopped.
    std::atomic<std::size_t> next{0};
    interrupt::run_scoped(w, [&](std::size_t) {
        std::vector<std::int64_t> acc(ncols, 0);
        for (;;) {
            interrupt::poll();
            const std::size_t k = next.fetch_add(CASCADE_CLAIM_RUN, std::memory_order_relaxed);
            if (k >= n) return;
            for (std::size_t i = k; i < std::min(k + CASCADE_CLAIM_RUN, n); ++i)
                out[i] = reduce_one(*this, in[i], acc, ncols);
        }
    });
    return out;
}

std::vector<Row> Pivots::reduce_block(std::span<const Row> block, std::vector<std::int64_t>& acc,
                                      std::size_t ncols, std::uint64_t block_seed) const {
    std::uint64_t state = block_seed | 1;
    ExtraPivots extra;
    std::vector<Row> found;
    if (acc.size() < ncols) qn::panic("accumulator shorter than the column count");
    for (std::size_t pass = 0; pass < block.size(); ++pass) {
        // A random combination sum c_i r_i with c_i in [1, p - 1], stored negated in the
        // accumulator (its span is the same).
        bool any = false;
        std::size_t lo = 0, hi = 0;
        for (const Row& r : block) {
            const std::size_t len = std::min(r.cols.size(), r.vals.size());
            if (len == 0) continue;
            if (p < 2) qn::panic("division by zero: the prime p is below 2");
            const std::uint64_t x = nmod::xorshift_next(state);
            const auto c = static_cast<std::int64_t>(x % (p - 1) + 1);
            const auto p2 = static_cast<std::int64_t>(static_cast<std::uint64_t>(p) * p);
            for (std::size_t i = 0; i < len; ++i) {
                if (r.cols[i] >= ncols) kernel::column_out_of_range();
                std::int64_t& e = acc[r.cols[i]];
                e -= c * static_cast<std::int64_t>(r.vals[i]);
                if (e < 0) e += p2;
            }
            lo = any ? std::min<std::size_t>(lo, r.cols[0]) : r.cols[0];
            hi = any ? std::max<std::size_t>(hi, r.cols[len - 1]) : r.cols[len - 1];
            any = true;
        }
        if (!any) break;
        Row fresh = reduce_loaded(acc, ncols, lo, hi, &extra);
        // A zero combination lies in the span of the pivots and of the rows found so far.
        if (fresh.empty()) break;
        kernel::make_monic(fresh, p);
        extra.emplace(fresh.cols[0], fresh);
        found.push_back(std::move(fresh));
    }
    return found;
}

std::vector<Row> Pivots::reduce_random(std::span<const Row> in, std::size_t ncols, std::size_t workers,
                                       std::uint64_t seed) const {
    const std::size_t n = in.size();
    const std::size_t blocks = (n + RANDOM_BLOCK - 1) / RANDOM_BLOCK;
    std::vector<Row> out;
    if (blocks == 0) return out;
    const std::size_t w = std::min(blocks, std::max<std::size_t>(workers, 1));
    auto block_rows = [&](std::size_t k) {
        const std::size_t begin = k * RANDOM_BLOCK;
        return in.subspan(begin, std::min(RANDOM_BLOCK, n - begin));
    };
    auto block_seed = [&](std::size_t k) { return seed ^ (static_cast<std::uint64_t>(k) * BLOCK_SEED_STEP); };
    if (w == 1) {
        std::vector<std::int64_t> acc(ncols, 0);
        for (std::size_t k = 0; k < blocks; ++k) {
            interrupt::poll();
            for (Row& r : reduce_block(block_rows(k), acc, ncols, block_seed(k))) out.push_back(std::move(r));
        }
        return out;
    }
    // Blocks are independent (own generator, own extra pivots), and the slots are read in
    // block order, so neither the worker count nor the claim order shows in the result.
    std::vector<std::vector<Row>> slots(blocks);
    std::atomic<std::size_t> next{0};
    interrupt::run_scoped(w, [&](std::size_t) {
        std::vector<std::int64_t> acc(ncols, 0);
        for (;;) {
            interrupt::poll();
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= blocks) return;
            slots[k] = reduce_block(block_rows(k), acc, ncols, block_seed(k));
        }
    });
    for (auto& s : slots)
        for (Row& r : s) out.push_back(std::move(r));
    return out;
}

}  // namespace spelim
