// Sparse rows: monic scaling, Gaussian elimination of rows among themselves and back
// reduction to reduced row echelon form.
#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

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

// The view eliminations keep their accumulator on the thread between calls (they come by the
// thousand, each on a small matrix) up to this many columns; wider ones use their own.
constexpr std::size_t KEPT_ACC_COLUMNS = std::size_t{1} << 16;

// A zeroed accumulator of ncols entries: the thread's kept one, or `own` when wider.
std::int64_t* clean_acc(std::vector<std::int64_t>& own, std::size_t ncols) {
    thread_local std::vector<std::int64_t> kept;
    std::vector<std::int64_t>& a = ncols <= KEPT_ACC_COLUMNS ? kept : own;
    a.assign(ncols, 0);
    return a.data();
}

// The arena of echelon_views: the entries of the new pivots of one call, back to back; kept on
// the thread between calls up to KEPT_ARENA_ENTRIES entries.
struct Arena {
    std::vector<std::uint32_t> cols, vals;
    std::size_t used = 0;
};
constexpr std::size_t KEPT_ARENA_ENTRIES = std::size_t{1} << 18;
// The lists of new pivots are kept up to this many.
constexpr std::size_t KEPT_PIVOTS = std::size_t{1} << 12;

// A new pivot of a view elimination: its place and length in the arena, and the row it came from.
struct Found {
    std::size_t at, len, from;
};

// The back reduction of the new pivots of a view elimination. `order` receives the pivots by
// ascending leading column (the leading columns are distinct); they are reduced largest
// leading column first, as in back_reduce: the walk of a pivot starts at its leading column,
// so it meets only new pivots with larger leading columns, which the table then holds reduced;
// the given pivots' columns are zero in every new pivot. `cols` is the arena's columns, which
// `rewalk` (the reduction of one pivot, which updates it and its table entry) may move.
template <class Entry, class Rewalk>
void back_reduce_found(std::vector<Found>& found, std::vector<std::size_t>& order,
                       const std::vector<std::uint32_t>& cols, const Entry* table, Rewalk&& rewalk) {
    const std::size_t n = found.size();
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return cols[found[a].at] < cols[found[b].at]; });
    for (std::size_t i = n; i-- > 0;) {
        interrupt::poll_every(i, POLL_MASK);
        Found& x = found[order[i]];
        // A pivot with no entry at a new pivot's leading column is reduced already (it
        // vanishes at the given pivots' leading columns, and the table holds no other rows).
        const std::uint32_t* const c = cols.data() + x.at;
        bool reduced = true;
        for (std::size_t j = 1; j < x.len; ++j)
            if (table[c[j]].len != 0) {
                reduced = false;
                break;
            }
        if (!reduced) rewalk(x);
    }
}

// The buffers of the last spare row, if there is one, for `row` (its entries are written over).
void take_spare(std::vector<Row>* spare, Row& row) {
    if (!spare || spare->empty()) return;
    row = std::move(spare->back());
    spare->pop_back();
}

void check_table(std::span<const RowView> pivots, std::size_t ncols, std::uint32_t p) {
    if (p == 0) qn::panic("division by zero: the prime p is 0");
    if (pivots.size() < ncols) qn::panic("pivot set shorter than the column count");
    for (std::size_t c = 0; c < ncols; ++c) kernel::check_view(pivots[c], ncols);
}

#ifdef QN_X86
// x, or x + p2 where x is negative: the sign bit picks the lane (one blend instead of a
// compare, a mask and an add).
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i lift_negative(__m128i x, __m128i p2) {
    return _mm_castpd_si128(
        _mm_blendv_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(_mm_add_epi64(x, p2)), _mm_castsi128_pd(x)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i lift_negative(__m256i x, __m256i p2) {
    return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(x), _mm256_castsi256_pd(_mm256_add_epi64(x, p2)),
                                                 _mm256_castsi256_pd(x)));
}

// acc minus t times the pivot r without its leading entry, at one prime, each entry kept in
// [0, p^2): two entries per 128-bit register and four per 256-bit one, their accumulator
// entries gathered from their columns and put back (the columns are distinct). t4 and p24
// hold t and p^2 in every lane.
[[gnu::target("avx2"), gnu::always_inline]] inline void apply_avx2(std::int64_t* acc, const RowView& r, std::int64_t t,
                                                                   std::int64_t p2, __m256i t4, __m256i p24) {
    const std::uint32_t* const c = r.cols;
    const std::uint32_t* const v = r.vals;
    const std::size_t len = r.len;
    const std::size_t n = len - 1;
    auto gather2 = [acc](std::uint32_t c0, std::uint32_t c1) __attribute__((always_inline, target("avx2"))) {
        return _mm_insert_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + c0)), acc[c1], 1);
    };
    auto scatter2 = [acc](std::uint32_t c0, std::uint32_t c1, __m128i y) __attribute__((always_inline, target("avx2"))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(acc + c0), y);
        acc[c1] = _mm_extract_epi64(y, 1);
    };
    std::size_t j = 1;
    if ((n & 1) != 0) {
        const std::int64_t a = acc[c[1]] - t * static_cast<std::int64_t>(v[1]);
        acc[c[1]] = a < 0 ? a + p2 : a;
        j = 2;
    }
    if ((n & 2) != 0) {
        const __m128i x = gather2(c[j], c[j + 1]);
        const __m128i w = _mm_cvtepu32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j)));
        scatter2(c[j], c[j + 1],
                 lift_negative(_mm_sub_epi64(x, _mm_mul_epu32(w, _mm256_castsi256_si128(t4))), _mm256_castsi256_si128(p24)));
        j += 2;
    }
    for (; j < len; j += 4) {
        // The columns in locals: the stores below may alias anything, which would make the
        // compiler read them again.
        const std::uint32_t c0 = c[j], c1 = c[j + 1], c2 = c[j + 2], c3 = c[j + 3];
        const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(gather2(c0, c1)), gather2(c2, c3), 1);
        const __m256i w = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)));
        const __m256i y = lift_negative(_mm256_sub_epi64(x, _mm256_mul_epu32(w, t4)), p24);
        scatter2(c0, c1, _mm256_castsi256_si128(y));
        scatter2(c2, c3, _mm256_extracti128_si256(y, 1));
    }
}

// kernel::walk_raw over a pivot table of views, with the pivots applied by apply_avx2.
[[gnu::target("avx2"), gnu::noinline]] std::size_t walk_views_avx2(std::uint32_t* const oc, std::uint32_t* const ov,
                                                                   std::int64_t* acc, std::size_t ncols, std::size_t s,
                                                                   std::size_t e, const Field& f, const RowView* table) {
    std::size_t k = 0;
    const std::int64_t p2 = f.p2;
    const __m256i p24 = _mm256_set1_epi64x(p2);
    const nmod::Barrett red = f.barrett;
    e = std::min(e, ncols - 1);
    for (std::size_t c = s;; ++c) {
        const std::int64_t raw = acc[c];
        if (raw != 0) {
            acc[c] = 0;
            const std::uint64_t x = red.reduce(static_cast<std::uint64_t>(raw));
            if (x != 0) {
                const RowView& piv = table[c];
                if (piv.len != 0) {
                    const auto t = static_cast<std::int64_t>(x);
                    apply_avx2(acc, piv, t, p2, _mm256_set1_epi64x(t), p24);
                    e = std::max<std::size_t>(e, piv.cols[piv.len - 1]);
                } else {
                    oc[k] = static_cast<std::uint32_t>(c);
                    ov[k] = static_cast<std::uint32_t>(x);
                    ++k;
                }
            }
        }
        if (c >= e) break;
    }
    return k;
}
#endif

// The walk of kernel::walk_raw over a pivot table of views, by apply_avx2 where the processor
// has AVX2.
std::size_t walk_views(bool avx2, std::uint32_t* const oc, std::uint32_t* const ov, std::int64_t* acc,
                       std::size_t ncols, std::size_t s, std::size_t e, const Field& f, const RowView* table) {
#ifdef QN_X86
    if (avx2) return walk_views_avx2(oc, ov, acc, ncols, s, e, f, table);
#else
    (void)avx2;
#endif
    return kernel::walk_raw(oc, ov, acc, ncols, s, e, f,
                            [table](std::size_t c) -> const RowView* { return table[c].len != 0 ? &table[c] : nullptr; });
}

}  // namespace

std::vector<Row> reduce_views(std::span<const RowView> pivots, std::span<const RowView> rows, std::size_t ncols,
                              std::uint32_t p, std::vector<Row>* spare) {
    check_table(pivots, ncols, p);
    std::vector<Row> out(rows.size());
    if (rows.empty()) return out;
    const Field f(p);
    std::vector<std::int64_t> own;
    std::int64_t* const acc = clean_acc(own, ncols);
    const RowView* const table = pivots.data();
    const bool avx2 = has_avx2();
    // The entries of a row gather here and are copied once into a row of the right size (the
    // walk meets each column once).
    thread_local std::vector<std::uint32_t> oc, ov;
    if (oc.size() < ncols) {
        oc.resize(ncols);
        ov.resize(ncols);
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        interrupt::poll_every(k, POLL_MASK);
        const RowView& r = rows[k];
        if (r.len == 0) continue;
        const std::size_t e = kernel::load(acc, ncols, r);
        take_spare(spare, out[k]);
        const std::size_t n = walk_views(avx2, oc.data(), ov.data(), acc, ncols, r.cols[0], e, f, table);
        out[k].cols.assign(oc.data(), oc.data() + n);
        out[k].vals.assign(ov.data(), ov.data() + n);
    }
    if (oc.size() > KEPT_ACC_COLUMNS) {
        oc = std::vector<std::uint32_t>{};
        ov = std::vector<std::uint32_t>{};
    }
    return out;
}

Echelon echelon_views(std::span<RowView> pivots, std::span<const RowView> rows, std::size_t ncols,
                      std::uint32_t p, std::vector<Row>* spare) {
    check_table(pivots, ncols, p);
    Echelon out;
    if (rows.empty()) return out;
    const Field f(p);
    std::vector<std::int64_t> own;
    std::int64_t* const acc = clean_acc(own, ncols);
    RowView* const table = pivots.data();
    const bool avx2 = has_avx2();
    // The new pivots live in the thread's arena, each walk writing its entries straight after
    // the last; only the final rows are made as Rows, at their size. A pivot is its place in
    // the arena, so that its view can follow the arena when it grows.
    // The arena and the two lists are the thread's, kept between calls (a step makes dozens).
    thread_local Arena arena;
    thread_local std::vector<Found> found;
    thread_local std::vector<std::size_t> order;
    arena.used = 0;
    found.clear();
    found.reserve(rows.size());
    auto view = [](const Found& x) {
        return RowView{arena.cols.data() + x.at, arena.vals.data() + x.at, x.len};
    };
    // Room for one more walk (at most ncols entries).
    auto room = [&] {
        if (arena.used + ncols <= arena.cols.size()) return;
        const std::size_t want = std::max(2 * arena.cols.size(), arena.used + ncols);
        arena.cols.resize(want);
        arena.vals.resize(want);
        for (const Found& x : found) {
            RowView& t = table[arena.cols[x.at]];
            if (t.len != 0) t = view(x);
        }
    };
    // Each row is reduced by the given pivots and the new ones found so far in one walk. The
    // new pivots vanish at the given pivots' leading columns, so the row that walk leaves lies
    // in the row plus the span of all pivots and vanishes at all their leading columns, like
    // the row that reducing by the given pivots first and then by the new ones leaves; such a
    // row is unique, as the pivots are monic with distinct leading columns.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        interrupt::poll_every(k, POLL_MASK);
        const RowView& r = rows[k];
        if (r.len == 0) continue;
        room();
        const std::size_t e = kernel::load(acc, ncols, r);
        std::uint32_t* const oc = arena.cols.data() + arena.used;
        std::uint32_t* const ov = arena.vals.data() + arena.used;
        const std::size_t n = walk_views(avx2, oc, ov, acc, ncols, r.cols[0], e, f, table);
        if (n == 0) continue;
        kernel::make_monic(ov, n, f);
        found.push_back(Found{arena.used, n, k});
        table[oc[0]] = RowView{oc, ov, n};
        arena.used += n;
    }
    back_reduce_found(found, order, arena.cols, table, [&](Found& x) {
        room();
        const std::uint32_t lead = arena.cols[x.at];
        table[lead] = RowView{};
        const std::size_t e = kernel::load(acc, ncols, view(x));
        x.at = arena.used;
        x.len = walk_views(avx2, arena.cols.data() + x.at, arena.vals.data() + x.at, acc, ncols, lead, e, f, table);
        arena.used += x.len;
        table[lead] = view(x);
    });
    const std::size_t n = found.size();
    out.rows.resize(n);
    out.from.resize(n);
    for (std::size_t i = 0; i < n; ++i) take_spare(spare, out.rows[i]);
    for (std::size_t i = 0; i < n; ++i) {
        const Found& x = found[order[i]];
        table[arena.cols[x.at]] = RowView{};
        const std::uint32_t* const c = arena.cols.data() + x.at;
        const std::uint32_t* const v = arena.vals.data() + x.at;
        out.rows[i].cols.assign(c, c + x.len);
        out.rows[i].vals.assign(v, v + x.len);
        out.from[i] = x.from;
    }
    if (arena.cols.size() > KEPT_ARENA_ENTRIES) arena = Arena{};
    if (found.capacity() > KEPT_PIVOTS) {
        found = std::vector<Found>{};
        order = std::vector<std::size_t>{};
    }
    return out;
}

#ifdef QN_X86
namespace {

// The arena of echelon_views2: the new pivots' columns and their values at both primes.
struct Arena2 {
    std::vector<std::uint32_t> cols, vals0, vals1;
    std::size_t used = 0;
};

// The accumulator of echelon_views2 holds column c at both primes in the pair acc[2c],
// acc[2c + 1], each entry in [0, p^2) for its prime, so that one 128-bit lane serves both.

// Loads a row into a clean pair accumulator; returns its largest column. Two entries at a
// time: their values at both primes widened into one 256-bit register, whose halves go to
// the two columns' pairs.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t load2(std::int64_t* acc, std::size_t ncols,
                                                                     const RowView2& r) {
    const std::uint32_t* const cols = r.cols;
    const std::uint32_t* const v0 = r.vals[0];
    const std::uint32_t* const v1 = r.vals[1];
    const std::size_t len = r.len;
    if (cols[len - 1] >= ncols) kernel::column_out_of_range();
    std::size_t i = 0;
    for (; i + 2 <= len; i += 2) {
        const __m256i v = _mm256_cvtepu32_epi64(_mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v0 + i)),
                                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v1 + i))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 2 * std::size_t{cols[i]}), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 2 * std::size_t{cols[i + 1]}), _mm256_extracti128_si256(v, 1));
    }
    if (i < len) {
        acc[2 * std::size_t{cols[i]}] = v0[i];
        acc[2 * std::size_t{cols[i]} + 1] = v1[i];
    }
    return cols[len - 1];
}

// acc's pair at col minus (t0 a, t1 b), each lane kept in [0, p^2): t holds t0 and t1, p2
// the two squares. The products of values below 2^31 come from one unsigned 32 x 32 bit
// multiply of both lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline void sub_pair(std::int64_t* acc, std::uint32_t col, std::uint32_t a,
                                                                 std::uint32_t b, __m128i t, __m128i p2) {
    const __m128i v = _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(a)), static_cast<int>(b), 2);
    __m128i* const at = reinterpret_cast<__m128i*>(acc + 2 * std::size_t{col});
    _mm_storeu_si128(at, lift_negative(_mm_sub_epi64(_mm_loadu_si128(at), _mm_mul_epu32(v, t)), p2));
}

// The same for the entries j and j + 1 of a pivot at once, in one 256-bit register: t2 and
// p22 hold t and p2 twice. The two columns differ, so the two pairs are loaded and stored
// independently.
[[gnu::target("avx2"), gnu::always_inline]] inline void sub_pairs(std::int64_t* acc, const std::uint32_t* c,
                                                                  const std::uint32_t* v0, const std::uint32_t* v1,
                                                                  std::size_t j, __m256i t2, __m256i p22) {
    // (v0[j], v1[j], v0[j + 1], v1[j + 1]), one per 64-bit lane.
    const __m256i v = _mm256_cvtepu32_epi64(_mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v0 + j)),
                                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v1 + j))));
    __m128i* const at0 = reinterpret_cast<__m128i*>(acc + 2 * std::size_t{c[j]});
    __m128i* const at1 = reinterpret_cast<__m128i*>(acc + 2 * std::size_t{c[j + 1]});
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(at0)), _mm_loadu_si128(at1), 1);
    const __m256i y = lift_negative(_mm256_sub_epi64(x, _mm256_mul_epu32(v, t2)), p22);
    _mm_storeu_si128(at0, _mm256_castsi256_si128(y));
    _mm_storeu_si128(at1, _mm256_extracti128_si256(y, 1));
}

// The pairs at two columns, the first in the low half: loaded, less t2 times w (their values
// in the lanes), and stored back.
[[gnu::target("avx2"), gnu::always_inline]] inline void sub_two(std::int64_t* acc, std::uint32_t ca, std::uint32_t cb,
                                                                __m256i w, __m256i t2, __m256i p22) {
    __m128i* const at0 = reinterpret_cast<__m128i*>(acc + 2 * std::size_t{ca});
    __m128i* const at1 = reinterpret_cast<__m128i*>(acc + 2 * std::size_t{cb});
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(at0)), _mm_loadu_si128(at1), 1);
    const __m256i y = lift_negative(_mm256_sub_epi64(x, _mm256_mul_epu32(w, t2)), p22);
    _mm_storeu_si128(at0, _mm256_castsi256_si128(y));
    _mm_storeu_si128(at1, _mm256_extracti128_si256(y, 1));
}

// The entries j to j + 3 at once: the four values at each prime widened in one load each,
// (a0 a1 | a2 a3) and (b0 b1 | b2 b3), interleave by 64-bit halves into the pairs of the
// entries j and j + 2 and of j + 1 and j + 3.
[[gnu::target("avx2"), gnu::always_inline]] inline void sub_quad(std::int64_t* acc, const std::uint32_t* c,
                                                                 const std::uint32_t* v0, const std::uint32_t* v1,
                                                                 std::size_t j, __m256i t2, __m256i p22) {
    // The columns in locals: the stores below may alias anything.
    const std::uint32_t c0 = c[j], c1 = c[j + 1], c2 = c[j + 2], c3 = c[j + 3];
    const __m256i a = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v0 + j)));
    const __m256i b = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v1 + j)));
    sub_two(acc, c0, c2, _mm256_unpacklo_epi64(a, b), t2, p22);
    sub_two(acc, c1, c3, _mm256_unpackhi_epi64(a, b), t2, p22);
}

// The pivot r (without its leading entry) applied at both primes, with the multipliers in t2
// and the squares in p22 (each pair twice).
[[gnu::target("avx2"), gnu::always_inline]] inline void apply2(std::int64_t* acc, const RowView2& r, __m256i t2,
                                                               __m256i p22) {
    const std::uint32_t* const c = r.cols;
    const std::uint32_t* const v0 = r.vals[0];
    const std::uint32_t* const v1 = r.vals[1];
    const std::size_t len = r.len;
    const std::size_t n = len - 1;
    // The odd entry, then an odd pair of entries, then four at a time (the pivots have a
    // dozen entries, and the loop's bookkeeping would otherwise weigh).
    std::size_t j = 1;
    if ((n & 1) != 0) {
        sub_pair(acc, c[1], v0[1], v1[1], _mm256_castsi256_si128(t2), _mm256_castsi256_si128(p22));
        j = 2;
    }
    if ((n & 2) != 0) {
        sub_pairs(acc, c, v0, v1, j, t2, p22);
        j += 2;
    }
    for (; j < len; j += 4) {
        sub_quad(acc, c, v0, v1, j, t2, p22);
    }
}

// The reduction of a pair of accumulator entries, each below the square of its prime, modulo
// the two primes at once. The quotient x / p < p < 2^31 of each lane is estimated in doubles,
// from below: x = hi 2^32 + lo is converted in its two halves, each exact (lo put under the
// exponent of 2^52, hi under that of 2^84, whose last mantissa bit is worth 2^32, and the
// power taken off again); their sum and its product by 1/p are rounded, three roundings of
// relative error at most 2^-53 with that of 1/p, and scaling 1/p by 1 - 2^-49 puts the estimate
// below x / p by less than x / p 2^-48 < 1. So its floor q is floor(x / p) or one less, and
// x - q p (q p from one 32 x 32 bit product) lies in [0, 2p), below 2^32: the smaller of it and
// it minus p, as unsigned 32-bit halves (a negative difference has a high half of ones and a
// low half above 2^32 - p > x - q p), is x mod p, with a zero high half.
struct Pair2 {
    __m128d pinv, two52, two84;
    __m128i magic52, magic84, low, p;

    [[gnu::target("avx2")]] Pair2(const Field& f0, const Field& f1)
        : pinv(_mm_set_pd((1.0 / static_cast<double>(f1.p)) * (1.0 - 0x1p-49),
                          (1.0 / static_cast<double>(f0.p)) * (1.0 - 0x1p-49))),
          two52(_mm_set1_pd(0x1p52)),
          two84(_mm_set1_pd(0x1p84)),
          magic52(_mm_castpd_si128(two52)),
          magic84(_mm_castpd_si128(two84)),
          low(_mm_set1_epi64x(0xffffffffll)),
          p(_mm_set_epi64x(static_cast<std::int64_t>(f1.p), static_cast<std::int64_t>(f0.p))) {}

    [[gnu::target("avx2"), gnu::always_inline]] __m128i reduce(__m128i x) const {
        const __m128d lo = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_and_si128(x, low), magic52)), two52);
        const __m128d hi = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(x, 32), magic84)), two84);
        const __m128d q = _mm_floor_pd(_mm_mul_pd(_mm_add_pd(hi, lo), pinv));
        const __m128i qi = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(q, two52)), magic52);
        const __m128i r = _mm_sub_epi64(x, _mm_mul_epu32(qi, p));
        return _mm_min_epu32(r, _mm_sub_epi64(r, p));
    }
};

// The walk of kernel::walk_raw at both primes: a column goes on when its entry is nonzero at
// either; the pivot at a column is applied at both (a zero multiplier changes nothing), and a
// column without a pivot becomes an entry of the result with its two values, one of which
// may be zero. Returns the number of entries.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t walk2(std::uint32_t* const oc, std::uint32_t* const ov0,
                                                                     std::uint32_t* const ov1, std::int64_t* acc,
                                                                     std::size_t ncols, std::size_t s, std::size_t e,
                                                                     const Field& f0, const Field& f1,
                                                                     const RowView2* table) {
    std::size_t k = 0;
    const __m256i p22 = _mm256_set_epi64x(f1.p2, f0.p2, f1.p2, f0.p2);
    const Pair2 red(f0, f1);
    e = std::min(e, ncols - 1);
    for (std::size_t c = s;; ++c) {
        __m128i* const at = reinterpret_cast<__m128i*>(acc + 2 * c);
        const __m128i raw = _mm_loadu_si128(at);
        if (!_mm_testz_si128(raw, raw)) {
            _mm_storeu_si128(at, _mm_setzero_si128());
            // x0 and x1 in the low halves of the two lanes.
            const __m128i x = red.reduce(raw);
            if (!_mm_testz_si128(x, x)) {
                const RowView2& piv = table[c];
                if (piv.len != 0) {
                    apply2(acc, piv, _mm256_broadcastsi128_si256(x), p22);
                    e = std::max<std::size_t>(e, piv.cols[piv.len - 1]);
                } else {
                    oc[k] = static_cast<std::uint32_t>(c);
                    ov0[k] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
                    ov1[k] = static_cast<std::uint32_t>(_mm_extract_epi32(x, 2));
                    ++k;
                }
            }
        }
        if (c >= e) break;
    }
    return k;
}

// The row at one prime: the entries whose value there is nonzero.
void take_values(Row& out, const std::uint32_t* cols, const std::uint32_t* vals, std::size_t len) {
    if (std::find(vals, vals + len, 0u) == vals + len) {
        out.cols.assign(cols, cols + len);
        out.vals.assign(vals, vals + len);
        return;
    }
    out.cols.clear();
    out.vals.clear();
    for (std::size_t j = 0; j < len; ++j)
        if (vals[j] != 0) {
            out.cols.push_back(cols[j]);
            out.vals.push_back(vals[j]);
        }
}

// echelon_views at both primes, step for step: the same walks, the same arena and pivot table
// (the table's occupancy is one for both while their patterns agree), with the values of
// both primes carried side by side. Each prime's arithmetic is exactly that of its own
// elimination: a multiplier of zero leaves the accumulator as it is, and a column walked only
// for the other prime reduces to the value it holds.
[[gnu::target("avx2")]] bool echelon_views2_avx2(std::span<RowView2> pivots, std::span<const RowView2> rows,
                                                 std::size_t ncols, std::array<std::uint32_t, 2> p,
                                                 std::array<Echelon, 2>& out, std::vector<Row>* spare) {
    const Field f0(p[0]), f1(p[1]);
    std::vector<std::int64_t> own;
    std::int64_t* const acc = clean_acc(own, 2 * ncols);
    RowView2* const table = pivots.data();
    thread_local Arena2 arena;
    thread_local std::vector<Found> found;
    thread_local std::vector<std::size_t> order;
    arena.used = 0;
    found.clear();
    found.reserve(rows.size());
    auto view = [](const Found& x) {
        return RowView2{arena.cols.data() + x.at, {arena.vals0.data() + x.at, arena.vals1.data() + x.at}, x.len};
    };
    auto room = [&] {
        if (arena.used + ncols <= arena.cols.size()) return;
        const std::size_t want = std::max(2 * arena.cols.size(), arena.used + ncols);
        arena.cols.resize(want);
        arena.vals0.resize(want);
        arena.vals1.resize(want);
        for (const Found& x : found) {
            RowView2& t = table[arena.cols[x.at]];
            if (t.len != 0) t = view(x);
        }
    };
    auto release = [] {
        if (arena.cols.size() > KEPT_ARENA_ENTRIES) arena = Arena2{};
        if (found.capacity() > KEPT_PIVOTS) {
            found = std::vector<Found>{};
            order = std::vector<std::size_t>{};
        }
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        interrupt::poll_every(k, POLL_MASK);
        const RowView2& r = rows[k];
        if (r.len == 0) continue;
        room();
        const std::size_t e = load2(acc, ncols, r);
        std::uint32_t* const oc = arena.cols.data() + arena.used;
        std::uint32_t* const ov0 = arena.vals0.data() + arena.used;
        std::uint32_t* const ov1 = arena.vals1.data() + arena.used;
        const std::size_t n = walk2(oc, ov0, ov1, acc, ncols, r.cols[0], e, f0, f1, table);
        if (n == 0) continue;
        // Both rows nonzero with one leading column, or the patterns part here (the walk left
        // the accumulator clean).
        if (ov0[0] == 0 || ov1[0] == 0) {
            for (const Found& x : found) table[arena.cols[x.at]] = RowView2{};
            release();
            return false;
        }
        kernel::make_monic(ov0, n, f0);
        kernel::make_monic(ov1, n, f1);
        found.push_back(Found{arena.used, n, k});
        table[oc[0]] = RowView2{oc, {ov0, ov1}, n};
        arena.used += n;
    }
    back_reduce_found(found, order, arena.cols, table, [&](Found& x) __attribute__((target("avx2"))) {
        room();
        const std::uint32_t lead = arena.cols[x.at];
        table[lead] = RowView2{};
        const std::size_t e = load2(acc, ncols, view(x));
        x.at = arena.used;
        x.len = walk2(arena.cols.data() + x.at, arena.vals0.data() + x.at, arena.vals1.data() + x.at, acc, ncols, lead,
                      e, f0, f1, table);
        arena.used += x.len;
        table[lead] = view(x);
    });
    const std::size_t n = found.size();
    for (Echelon& o : out) {
        o.rows.resize(n);
        o.from.resize(n);
        for (std::size_t i = 0; i < n; ++i) take_spare(spare, o.rows[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Found& x = found[order[i]];
        const std::uint32_t* const c = arena.cols.data() + x.at;
        table[c[0]] = RowView2{};
        take_values(out[0].rows[i], c, arena.vals0.data() + x.at, x.len);
        take_values(out[1].rows[i], c, arena.vals1.data() + x.at, x.len);
        out[0].from[i] = x.from;
        out[1].from[i] = x.from;
    }
    release();
    return true;
}

}  // namespace
#endif

bool echelon_views2(std::span<RowView2> pivots, std::span<const RowView2> rows, std::size_t ncols,
                    std::array<std::uint32_t, 2> p, std::array<Echelon, 2>& out, std::vector<Row>* spare) {
    for (const std::uint32_t q : p)
        if (q == 0) qn::panic("division by zero: the prime p is 0");
    if (pivots.size() < ncols) qn::panic("pivot set shorter than the column count");
    for (std::size_t c = 0; c < ncols; ++c)
        kernel::check_view(RowView{pivots[c].cols, nullptr, pivots[c].len}, ncols);
#ifdef QN_X86
    if (!has_avx2()) return false;
    if (rows.empty()) {
        for (Echelon& o : out) o = Echelon{};
        return true;
    }
    return echelon_views2_avx2(pivots, rows, ncols, p, out, spare);
#else
    (void)rows;
    (void)out;
    (void)spare;
    return false;
#endif
}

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
