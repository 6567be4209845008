// Reduction by column blocks ("fl"): the non-pivot columns are cut into contiguous blocks; in
// each block every reachable pivot is first reduced by the others and projected onto the block
// (its tail), from the largest pivot column down, and then every row becomes its own block
// part minus the tails of the pivots at its pivot columns. The result is the unique reduced
// form, so it equals the cascade reduction row for row, whatever the blocks. Also the cost
// model that chooses between the two strategies.
#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "core/scoped.hpp"
#include "core/text.hpp"
#include "spelim_kernel.hpp"

namespace spelim {

using kernel::Field;
using kernel::NONE;

namespace {

// Columns per block: the tails of one block (one value per column of the block for every
// reachable pivot) then stay small enough for the processor's caches, which on F4 matrices
// of a thousand non-pivot columns and ten thousand pivots saves a third of the time of a
// single block, on one thread too. Fewer than twice this many columns make one block.
constexpr std::size_t BLOCK_COLUMNS = 128;
// On threads the blocks are claimed one at a time, and there are at least two per thread
// where the columns allow blocks of SHARED_BLOCK_COLUMNS: the blocks cost unevenly (a block
// further right is reached by more pivots) and on a busy machine some threads get less of
// the processor, and with one block per thread both leave threads idle while the slowest
// finishes. A narrower block repeats the scan of every sparse pivot row for fewer dense
// columns, so blocks stay this wide.
constexpr std::size_t SHARED_BLOCK_COLUMNS = 64;
constexpr std::size_t MIN_BLOCKS_PER_THREAD = 2;
// Below this estimated cost (in the units of the cost model, a few nanoseconds each on one
// core: about a tenth of a second) a reduction gains less from threads than starting,
// scheduling and joining them costs on a busy machine, and the automatic choice runs it on
// the caller's thread.
constexpr double MIN_THREADED_COST = 3e7;
// Rows sampled for the cascade estimate.
constexpr std::size_t SAMPLED_ROWS = 8;
// Relative cost of one dense multiply-add per column, with and without AVX2.
constexpr double FL_WEIGHT_AVX2 = 0.25;
constexpr double FL_WEIGHT_PLAIN = 0.6;

void dense_axpy(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound,
                std::span<const std::uint32_t> v) {
    if (has_avx2())
        dense_axpy_avx2(acc, a, bound, v);
    else
        dense_axpy_plain(acc, a, bound, v);
}

// The numbering of the non-pivot columns and the pivots the rows can reach.
struct Layout {
    std::vector<std::uint32_t> number;      // per column: NONE at pivot columns
    std::vector<std::uint32_t> nonpivot;    // the non-pivot columns, ascending
    std::vector<unsigned char> closure;     // per column: a reachable pivot
    std::size_t reachable = 0;              // the number of reachable pivots
};

Layout layout(const Pivots& pv, std::span<const Row> rows, std::size_t ncols) {
    Layout l;
    l.number.assign(ncols, NONE);
    for (std::size_t c = 0; c < ncols; ++c)
        if (pv.rows[c] == nullptr) {
            l.number[c] = static_cast<std::uint32_t>(l.nonpivot.size());
            l.nonpivot.push_back(static_cast<std::uint32_t>(c));
        }
    l.closure.assign(ncols, 0);
    std::vector<std::uint32_t> stack;
    for (const Row& r : rows)
        for (const std::uint32_t c : r.cols) {
            if (c >= ncols) kernel::column_out_of_range();
            if (pv.rows[c] != nullptr && !l.closure[c]) {
                l.closure[c] = 1;
                ++l.reachable;
                stack.push_back(c);
            }
        }
    while (!stack.empty()) {
        const Row& piv = *pv.rows[stack.back()];
        stack.pop_back();
        if (piv.cols.empty()) qn::panic("empty pivot row");
        for (std::size_t j = 1; j < piv.cols.size(); ++j) {
            const std::uint32_t d = piv.cols[j];
            if (d >= ncols) kernel::column_out_of_range();
            if (pv.rows[d] != nullptr && !l.closure[d]) {
                l.closure[d] = 1;
                ++l.reachable;
                stack.push_back(d);
            }
        }
    }
    return l;
}

// Bytes of the column-block strategy: a 32-bit tail value per non-pivot column for every
// reachable pivot (at most; a pivot that leaves a block untouched stores nothing there), and
// per thread the offsets of the tails and the dense buffer.
double fl_bytes(std::size_t closure, std::size_t k, std::size_t ncols, std::size_t threads) {
    return static_cast<double>(closure) * static_cast<double>(k) * 4.0 +
           static_cast<double>(threads) * static_cast<double>(ncols) * 8.0 + static_cast<double>(k) * 8.0;
}

// The column blocks for K non-pivot columns and the given workers.
std::size_t blocks_for(std::size_t k, std::size_t workers) {
    const std::size_t plain = std::max<std::size_t>(k / BLOCK_COLUMNS, 1);
    if (workers <= 1 || plain == 1 || plain >= MIN_BLOCKS_PER_THREAD * workers) return plain;
    return std::max(plain, std::min(k / SHARED_BLOCK_COLUMNS, MIN_BLOCKS_PER_THREAD * workers));
}

// Threads for that many blocks.
std::size_t threads_for(std::size_t blocks, std::size_t workers) {
    return std::min(blocks, std::max<std::size_t>(workers, 1));
}

// A block worker's buffers, kept from one block to the next on the same thread.
struct BlockScratch {
    std::vector<std::uint64_t> dense;
    std::vector<std::uint32_t> arena;
    std::vector<std::size_t> tail_at;
};

// The block worker for non-pivot numbers [lo, hi): one part per input row.
std::vector<Row> reduce_block_columns(const Pivots& pv, std::span<const Row> rows, std::size_t ncols,
                                      const Layout& l, std::size_t lo, std::size_t hi, BlockScratch& scratch) {
    const Field f(pv.p);
    const auto bound = static_cast<std::uint64_t>(f.p2);
    const std::size_t w = hi - lo;
    std::vector<std::uint64_t>& dense = scratch.dense;
    dense.assign(w, 0);
    // Tails live back to back in one arena; tail_at[c] is the offset of column c's tail.
    std::vector<std::uint32_t>& arena = scratch.arena;
    arena.clear();
    // Room for every reachable pivot's tail, so the arena never moves; pages that no tail
    // touches are never written. The caller has bounded this by FL_BUDGET.
    arena.reserve(l.reachable * w);
    std::vector<std::size_t>& tail_at = scratch.tail_at;
    tail_at.assign(ncols, SIZE_MAX);
    auto in_block = [&](std::uint32_t c) {
        const std::uint32_t q = l.number[c];
        return q != NONE && q >= lo && q < hi;
    };
    // Stores the row's entries at the block's non-pivot columns, then subtracts the tail of
    // each pivot column the row has an entry at; returns whether the row touched the block.
    auto accumulate = [&](const Row& r, std::size_t first) {
        bool touched = false;
        std::fill(dense.begin(), dense.end(), 0);
        const std::size_t len = std::min(r.cols.size(), r.vals.size());
        for (std::size_t j = first; j < len; ++j)
            if (in_block(r.cols[j])) {
                dense[l.number[r.cols[j]] - lo] = r.vals[j];
                touched = true;
            }
        for (std::size_t j = first; j < len; ++j) {
            const std::uint32_t d = r.cols[j];
            if (l.number[d] != NONE || tail_at[d] == SIZE_MAX) continue;
            touched = true;
            const std::uint64_t a = (f.p - r.vals[j]) % f.p;
            if (a != 0) dense_axpy(dense, a, bound, std::span<const std::uint32_t>(arena).subspan(tail_at[d], w));
        }
        return touched;
    };
    // Pivot phase: from the largest column down, so every tail a pivot uses is final.
    for (std::size_t c = ncols; c-- > 0;) {
        if (!l.closure[c]) continue;
        interrupt::poll();
        const Row& piv = *pv.rows[c];
        const bool touched = accumulate(piv, 1);
        if (!touched || std::all_of(dense.begin(), dense.end(), [](std::uint64_t x) { return x == 0; }))
            continue;
        tail_at[c] = arena.size();
        arena.resize(arena.size() + w);
        std::uint32_t* tail = arena.data() + tail_at[c];
        for (std::size_t q = 0; q < w; ++q) tail[q] = static_cast<std::uint32_t>(f.reduce(dense[q]));
    }
    // Row phase.
    std::vector<Row> parts(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        interrupt::poll_every(i, 63);
        accumulate(rows[i], 0);
        Row& part = parts[i];
        for (std::size_t q = 0; q < w; ++q) {
            if (dense[q] == 0) continue;
            const std::uint64_t x = f.reduce(dense[q]);
            if (x == 0) continue;
            part.cols.push_back(l.nonpivot[lo + q]);
            part.vals.push_back(static_cast<std::uint32_t>(x));
        }
    }
    return parts;
}


}  // namespace

bool has_avx2() {
#ifdef QN_X86
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

void dense_axpy_plain(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound,
                      std::span<const std::uint32_t> v) {
    const std::size_t m = std::min(acc.size(), v.size());
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t s = acc[i] + a * v[i];
        acc[i] = s >= bound ? s - bound : s;
    }
}

#ifdef QN_X86
namespace {

// The lanes' unsigned test s >= bound: AVX2 compares 64-bit lanes as signed numbers, and
// flipping the sign bit of both sides (bflip is bound with it flipped) turns that into the
// unsigned comparison for every value. s minus bound where the test holds.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i minus_bound(__m256i s, __m256i vb, __m256i bflip,
                                                                      __m256i sign) {
    const __m256i below = _mm256_cmpgt_epi64(bflip, _mm256_xor_si256(s, sign));
    return _mm256_sub_epi64(s, _mm256_andnot_si256(below, vb));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i minus_bound(__m128i s, __m128i vb, __m128i bflip,
                                                                      __m128i sign) {
    const __m128i below = _mm_cmpgt_epi64(bflip, _mm_xor_si128(s, sign));
    return _mm_sub_epi64(s, _mm_andnot_si128(below, vb));
}

// acc[0, 4) plus a v[0, 4) less the bound, for a multiplier a of one half word in alo's lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline void axpy_four(std::uint64_t* acc, const std::uint32_t* v, __m256i alo,
                                                                  __m256i vb, __m256i bflip, __m256i sign) {
    const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
    const __m256i s = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc)), _mm256_mul_epu32(alo, x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc), minus_bound(s, vb, bflip, sign));
}

// dense_axpy_avx2 for a multiplier of two half words.
[[gnu::target("avx2"), gnu::noinline]] void dense_axpy_wide(std::uint64_t* acc, std::size_t m, std::uint64_t a,
                                                           std::uint64_t bound, const std::uint32_t* v) {
    const __m256i alo = _mm256_set1_epi64x(static_cast<std::int64_t>(a & 0xffffffffu));
    const __m256i ahi = _mm256_set1_epi64x(static_cast<std::int64_t>(a >> 32));
    const __m256i vb = _mm256_set1_epi64x(static_cast<std::int64_t>(bound));
    const __m256i sign = _mm256_slli_epi64(_mm256_cmpeq_epi64(vb, vb), 63);
    const __m256i bflip = _mm256_xor_si256(vb, sign);
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
        const __m256i prod = _mm256_add_epi64(_mm256_mul_epu32(alo, x), _mm256_slli_epi64(_mm256_mul_epu32(ahi, x), 32));
        const __m256i s = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i)), prod);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + i), minus_bound(s, vb, bflip, sign));
    }
    for (; i < m; ++i) {
        const std::uint64_t s = acc[i] + a * v[i];
        acc[i] = s >= bound ? s - bound : s;
    }
}

}  // namespace

__attribute__((target("avx2"))) void dense_axpy_avx2(std::span<std::uint64_t> acc, std::uint64_t a,
                                                     std::uint64_t bound, std::span<const std::uint32_t> v) {
    const std::size_t m = std::min(acc.size(), v.size());
    std::uint64_t* const out = acc.data();
    const std::uint32_t* const in = v.data();
    if ((a >> 32) != 0) {
        dense_axpy_wide(out, m, a, bound, in);
        return;
    }
    // A multiplier of one half word (every prime below 2^32): one product per lane, eight
    // lanes per pass while they last, then four, two and one. The spans are short (a dozen
    // entries) as often as long, so the tail takes no loop.
    const __m256i alo = _mm256_set1_epi64x(static_cast<std::int64_t>(a));
    const __m256i vb = _mm256_set1_epi64x(static_cast<std::int64_t>(bound));
    const __m256i sign = _mm256_slli_epi64(_mm256_cmpeq_epi64(vb, vb), 63);
    const __m256i bflip = _mm256_xor_si256(vb, sign);
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) {
        axpy_four(out + i, in + i, alo, vb, bflip, sign);
        axpy_four(out + i + 4, in + i + 4, alo, vb, bflip, sign);
    }
    if ((m & 4) != 0) {
        axpy_four(out + i, in + i, alo, vb, bflip, sign);
        i += 4;
    }
    if ((m & 2) != 0) {
        const __m128i x = _mm_cvtepu32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
        const __m128i s = _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)),
                                        _mm_mul_epu32(_mm256_castsi256_si128(alo), x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         minus_bound(s, _mm256_castsi256_si128(vb), _mm256_castsi256_si128(bflip),
                                     _mm256_castsi256_si128(sign)));
        i += 2;
    }
    if ((m & 1) != 0) {
        const std::uint64_t s = out[i] + a * in[i];
        out[i] = s >= bound ? s - bound : s;
    }
}
#endif

void dense_axpy_fold_plain(std::uint64_t* acc, std::span<const ScaledVector> terms, std::uint64_t fold) {
    for (const ScaledVector& t : terms) {
        std::uint64_t* const out = acc + t.at;
        for (std::uint32_t i = 0; i < t.len; ++i) {
            const std::uint64_t s = out[i] + t.a * t.v[i];
            out[i] = (s >> 63) != 0 ? s - fold : s;
        }
    }
}

#ifdef QN_X86
namespace {

// acc[0, 4) plus a v[0, 4), less the fold in the lanes whose sum has its top bit set: the
// blend takes the sum or the difference by that bit.
[[gnu::target("avx2"), gnu::always_inline]] inline void fold_four(std::uint64_t* acc, const std::uint32_t* v, __m256i a,
                                                                  __m256i fold) {
    const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
    const __m256i s = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc)), _mm256_mul_epu32(a, x));
    const __m256d r = _mm256_blendv_pd(_mm256_castsi256_pd(s), _mm256_castsi256_pd(_mm256_sub_epi64(s, fold)),
                                       _mm256_castsi256_pd(s));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc), _mm256_castpd_si256(r));
}

}  // namespace

__attribute__((target("avx2"))) void dense_axpy_fold_avx2(std::uint64_t* acc, std::span<const ScaledVector> terms,
                                                          std::uint64_t fold) {
    const __m256i vf = _mm256_set1_epi64x(static_cast<std::int64_t>(fold));
    for (const ScaledVector& t : terms) {
        const __m256i a = _mm256_set1_epi64x(static_cast<std::int64_t>(t.a));
        std::uint64_t* const out = acc + t.at;
        const std::uint32_t* const in = t.v;
        const std::size_t m = t.len;
        // Sixteen lanes a pass, then eight and four: the terms are a few dozen entries long.
        std::size_t i = 0;
        for (; i + 16 <= m; i += 16) {
            fold_four(out + i, in + i, a, vf);
            fold_four(out + i + 4, in + i + 4, a, vf);
            fold_four(out + i + 8, in + i + 8, a, vf);
            fold_four(out + i + 12, in + i + 12, a, vf);
        }
        if ((m & 8) != 0) {
            fold_four(out + i, in + i, a, vf);
            fold_four(out + i + 4, in + i + 4, a, vf);
            i += 8;
        }
        if ((m & 4) != 0) {
            fold_four(out + i, in + i, a, vf);
            i += 4;
        }
        for (; i < m; ++i) {
            const std::uint64_t s = out[i] + t.a * in[i];
            out[i] = (s >> 63) != 0 ? s - fold : s;
        }
    }
}
#else
void dense_axpy_fold_avx2(std::uint64_t* acc, std::span<const ScaledVector> terms, std::uint64_t fold) {
    dense_axpy_fold_plain(acc, terms, fold);
}
#endif

std::size_t dense_reduce_plain(std::span<std::uint64_t> acc, const nmod::Barrett& red, std::span<std::uint32_t> out) {
    const std::size_t m = std::min(acc.size(), out.size());
    std::size_t nnz = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t r = red.reduce(acc[i]);
        acc[i] = 0;
        out[i] = static_cast<std::uint32_t>(r);
        nnz += r != 0;
    }
    return nnz;
}

#ifdef QN_X86
namespace {

// Out of line, so that the kernel below needs no frame for the message.
[[noreturn, gnu::cold, gnu::noinline]] void prime_too_large() {
    qn::panic("sparse elimination needs a prime below 2^31");
}

}  // namespace

__attribute__((target("avx2"))) std::size_t dense_reduce_avx2(std::span<std::uint64_t> acc, const nmod::Barrett& red,
                                                              std::span<std::uint32_t> out) {
    const std::size_t m = std::min(acc.size(), out.size());
    const std::uint64_t p = red.n;
    if (p >= kernel::PRIME_BOUND) [[unlikely]]
        prime_too_large();
    // The quotient x / p < 64 p < 2^37 is estimated in doubles, from below: x = hi 2^32 + lo is
    // converted in its two halves, each exact (lo put under the exponent of 2^52, hi under that
    // of 2^84, whose last mantissa bit is worth 2^32, and the power taken off again), their sum
    // and its product by 1/p rounded, three roundings of relative error at most 2^-53 each with
    // that of 1/p. Scaling 1/p by 1 - 2^-49 makes the estimate fall below x / p, by less than
    // x / p 2^-48 < 1, so its floor q is floor(x / p) or one less. x - q p, exact in 64 bits (q p
    // from two 32 x 32 bit products), then lies in [0, 2p), below 2^32: the smaller of it and it
    // minus p, as unsigned 32-bit halves (a negative difference has a high half of ones and a
    // low half above 2^32 - p > x - q p), is x mod p with a zero high half.
    const __m256d two52 = _mm256_set1_pd(0x1p52);
    const __m256i magic52 = _mm256_castpd_si256(two52);
    const __m256d two84 = _mm256_set1_pd(0x1p84);
    const __m256i magic84 = _mm256_castpd_si256(two84);
    const __m256d pinv = _mm256_set1_pd((1.0 / static_cast<double>(p)) * (1.0 - 0x1p-49));
    const __m256i low = _mm256_set1_epi64x(0xffffffffll);
    const __m256i vp = _mm256_set1_epi64x(static_cast<std::int64_t>(p));
    const __m256i zero = _mm256_setzero_si256();
    // The low halves of the four lanes, in order.
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    // Each lane of `zero_lanes` counts the zero residues met at its place (a comparison gives
    // minus one for each).
    __m256i zero_lanes = zero;
    std::size_t zeros = 0, i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc.data() + i));
        const __m256d lo = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(x, low), magic52)), two52);
        const __m256d hi = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(x, 32), magic84)), two84);
        const __m256d q = _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(hi, lo), pinv));
        const __m256i qi = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(q, two52)), magic52);
        const __m256i qp = _mm256_add_epi64(_mm256_mul_epu32(qi, vp),
                                            _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(qi, 32), vp), 32));
        __m256i r = _mm256_sub_epi64(x, qp);
        r = _mm256_min_epu32(r, _mm256_sub_epi64(r, vp));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc.data() + i), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(r, pick)));
        zero_lanes = _mm256_sub_epi64(zero_lanes, _mm256_cmpeq_epi64(r, zero));
    }
    if (i > 0) {
        const __m128i sum2 = _mm_add_epi64(_mm256_castsi256_si128(zero_lanes), _mm256_extracti128_si256(zero_lanes, 1));
        zeros = static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_add_epi64(sum2, _mm_unpackhi_epi64(sum2, sum2))));
    }
    // The last entries one at a time, here rather than in a call: the spans are often short.
    for (; i < m; ++i) {
        const std::uint64_t r = red.reduce(acc[i]);
        acc[i] = 0;
        out[i] = static_cast<std::uint32_t>(r);
        zeros += r == 0;
    }
    return m - zeros;
}
#else
std::size_t dense_reduce_avx2(std::span<std::uint64_t> acc, const nmod::Barrett& red, std::span<std::uint32_t> out) {
    return dense_reduce_plain(acc, red, out);
}
#endif

#ifndef QN_X86
// Off x86 there is no AVX2 (has_avx2() is false); the name stays for the callers' dispatch.
void dense_axpy_avx2(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound,
                     std::span<const std::uint32_t> v) {
    dense_axpy_plain(acc, a, bound, v);
}
#endif

std::vector<Row> reduce_fl(const Pivots& pv, std::span<const Row> rows, std::size_t ncols, std::size_t workers) {
    if (pv.p == 0) qn::panic("division by zero: the prime p is 0");
    if (pv.rows.size() < ncols) qn::panic("pivot set shorter than the column count");
    const Layout l = layout(pv, rows, ncols);
    const std::size_t k = l.nonpivot.size();
    const std::size_t blocks = blocks_for(k, workers);
    const std::size_t threads = threads_for(blocks, workers);
    if (fl_bytes(l.reachable, k, ncols, threads) > static_cast<double>(FL_BUDGET))
        return pv.reduce(rows, ncols, workers);
    if (blocks == 1) {
        BlockScratch scratch;
        return reduce_block_columns(pv, rows, ncols, l, 0, k, scratch);
    }
    // Each block's parts land in its own slot and are joined in block order: neither the
    // claim order nor the thread count shows in the result.
    std::vector<std::vector<Row>> parts(blocks);
    auto block = [&](std::size_t j, BlockScratch& scratch) {
        parts[j] = reduce_block_columns(pv, rows, ncols, l, j * k / blocks, (j + 1) * k / blocks, scratch);
    };
    if (threads == 1) {
        BlockScratch scratch;
        for (std::size_t j = 0; j < blocks; ++j) block(j, scratch);
    } else {
        // Blocks are claimed from the right, where the pivots reach most, so the cheap
        // blocks fill the gaps at the end. run_scoped joins every worker and then rethrows
        // the failure of the lowest worker unchanged, so a cancellation on any worker
        // reaches the caller as Interrupted.
        std::atomic<std::size_t> claimed{0};
        interrupt::run_scoped(threads, [&](std::size_t) {
            BlockScratch scratch;
            for (;;) {
                const std::size_t n = claimed.fetch_add(1, std::memory_order_relaxed);
                if (n >= blocks) return;
                block(blocks - 1 - n, scratch);
            }
        });
    }
    std::vector<Row> out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& r = out[i];
        for (auto& part : parts) {
            r.cols.insert(r.cols.end(), part[i].cols.begin(), part[i].cols.end());
            r.vals.insert(r.vals.end(), part[i].vals.begin(), part[i].vals.end());
            part[i] = Row{};
        }
    }
    return out;
}

std::vector<Row> reduce_auto(const Pivots& pv, std::span<const Row> rows, std::size_t ncols, std::size_t workers) {
    const std::size_t n = rows.size();
    if (n < MIN_ESTIMATED_ROWS) return pv.reduce(rows, ncols, workers);
    if (pv.rows.size() < ncols) qn::panic("pivot set shorter than the column count");

    // Cascade: n times the mean number of pivot entries a sampled row's reduction touches,
    // found by a symbolic walk (marks instead of values).
    double sum = 0;
    {
        std::vector<unsigned char> mark(ncols, 0);
        for (std::size_t s = 0; s < SAMPLED_ROWS; ++s) {
            const Row& r = rows[s * (n / SAMPLED_ROWS)];
            if (r.cols.empty()) continue;
            for (const std::uint32_t c : r.cols) {
                if (c >= ncols) kernel::column_out_of_range();
                mark[c] = 1;
            }
            std::size_t e = r.cols.back();
            for (std::size_t c = r.cols[0]; c <= e; ++c) {
                if (!mark[c]) continue;
                mark[c] = 0;
                const Row* piv = pv.rows[c];
                if (piv == nullptr) continue;
                if (piv->cols.empty()) qn::panic("empty pivot row");
                if (piv->cols.back() >= ncols) kernel::column_out_of_range();
                for (std::size_t j = 1; j < piv->cols.size(); ++j) mark[piv->cols[j]] = 1;
                e = std::max<std::size_t>(e, piv->cols.back());
                sum += static_cast<double>(piv->cols.size());
            }
        }
    }
    const double cascade = static_cast<double>(n) * (sum * 0.125);

    // fl: one dense pass over the K non-pivot columns per pivot hit of the rows and of the
    // closure of the pivots they reach.
    std::size_t k = 0;
    for (const Row* r : pv.rows) k += r == nullptr;
    double hits = 0;
    std::size_t closure = 0;
    {
        std::vector<unsigned char> seen(ncols, 0);
        std::vector<std::uint32_t> stack;
        for (const Row& r : rows)
            for (const std::uint32_t c : r.cols) {
                if (c >= ncols) kernel::column_out_of_range();
                if (pv.rows[c] == nullptr) continue;
                hits += 1;
                if (!seen[c]) {
                    seen[c] = 1;
                    ++closure;
                    stack.push_back(c);
                }
            }
        while (!stack.empty()) {
            const Row& piv = *pv.rows[stack.back()];
            stack.pop_back();
            for (std::size_t j = 1; j < piv.cols.size(); ++j) {
                const std::uint32_t d = piv.cols[j];
                if (d >= ncols) kernel::column_out_of_range();
                if (pv.rows[d] == nullptr) continue;
                hits += 1;
                if (!seen[d]) {
                    seen[d] = 1;
                    ++closure;
                    stack.push_back(d);
                }
            }
        }
    }
    const double fl = static_cast<double>(k) * hits * (has_avx2() ? FL_WEIGHT_AVX2 : FL_WEIGHT_PLAIN);
    const std::size_t fl_threads = threads_for(blocks_for(k, workers), workers);
    const bool choose_fl = cascade > fl && fl_bytes(closure, k, ncols, fl_threads) <= static_cast<double>(FL_BUDGET);
    if (std::min(cascade, fl) < MIN_THREADED_COST) workers = 1;

    if (qn::env_switch("QN_F4_DEBUG")) {
        const std::string line = "spelim: cascade " + qn::exponent_form(cascade) + " vs fl " + qn::exponent_form(fl) +
                                 " -> " + (choose_fl ? "fl" : "cascade") + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return choose_fl ? reduce_fl(pv, rows, ncols, workers) : pv.reduce(rows, ncols, workers);
}

}  // namespace spelim
