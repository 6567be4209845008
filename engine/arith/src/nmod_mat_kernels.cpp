// The three inner kernels of the dense algebra modulo p, in a portable form and an AVX2 form
// chosen at run time. Both forms compute every lazy product exactly the same way and add
// them in 64-bit integers, so their results are identical.
#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>

#include "arith/nmod_mat.hpp"
#include "core/error.hpp"

namespace nmod_mat {
namespace {

// Process-wide switch that overrides the processor check. Relaxed ordering is enough, as it guards
// no other data and both forms return the same values.
std::atomic<bool> portable_forced{false};

bool cpu_has_avx2() {
#ifdef QN_X86
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Product w x modulo p without a full reduction, given ws = floor(w 2^32 / p). The quotient
// estimate is at most one too small, so the result is below 2p, which fits 32 bits for p up to
// 2^31. For p = 7 and w = 3, x = 5 gives 15 - 14 = 1, but x = 7 gives 21 - 14 = 7, congruent to 0
// and not reduced.
inline std::uint32_t lazy(std::uint32_t w, std::uint32_t ws, std::uint32_t x, std::uint32_t p) {
    const auto q = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ws) * x) >> 32);
    return w * x - p * q;   // modulo 2^32, in [0, 2p)
}

// ---- portable forms ----

std::uint64_t dot_lazy_portable(const std::uint32_t* a, const std::uint32_t* x, const std::uint32_t* xs,
                                std::size_t len, std::uint32_t p) {
    // Terms stay below 2^32, so 2^32 of them fit in the sum. The result is not reduced modulo p;
    // that is left to the caller.
    std::uint64_t sum = 0;
    for (std::size_t j = 0; j < len; ++j) sum += lazy(x[j], xs[j], a[j], p);
    return sum;
}

void sub_mul_portable(std::uint32_t* t, const std::uint32_t* s, std::size_t len, std::uint32_t w,
                      std::uint32_t ws, std::uint32_t p) {
    // The loop adds w s[j] to t[j], so a subtraction needs the negated multiplier as w. Both r and
    // t[j] are below p before the addition, which keeps the sum below 2p and one conditional
    // subtraction enough. With p = 7, a product of 1 and t[j] = 6 give 7, stored as 0.
    for (std::size_t j = 0; j < len; ++j) {
        std::uint32_t r = lazy(w, ws, s[j], p);
        if (r >= p) r -= p;
        r += t[j];
        t[j] = r >= p ? r - p : r;
    }
}

void acc_mul_portable(std::uint64_t* acc, const std::uint32_t* s, std::size_t len, std::uint32_t w,
                      std::uint32_t ws, std::uint32_t p) {
    // Nothing is reduced here: each call adds less than 2p per entry, and the caller has to reduce
    // before 64 bits overflow.
    for (std::size_t j = 0; j < len; ++j) acc[j] += lazy(w, ws, s[j], p);
}

void acc_pairs16_portable(std::uint32_t* acc, const std::uint32_t* rows, const std::uint32_t* w, std::size_t count,
                          std::size_t len, std::size_t from) {
    // Each word packs two 16-bit values, and matching halves are multiplied and added: 0x00020003
    // with weight 0x00050004 gives 3 * 4 + 2 * 5 = 22. Sums wrap modulo 2^32, so the caller must
    // bound the number of pairs. Starting at column from lets the vector form hand over its last
    // columns.
    for (std::size_t k = 0; k < count; ++k) {
        if (w[k] == 0) continue;
        const std::uint32_t lo = w[k] & 0xffff, hi = w[k] >> 16;
        const std::uint32_t* r = rows + k * len;
        for (std::size_t j = from; j < len; ++j) acc[j] += (r[j] & 0xffff) * lo + (r[j] >> 16) * hi;
    }
}

// ---- AVX2 forms: eight u32 lanes per vector ----
#ifdef QN_X86

// The high halves of the eight 32 x 32-bit products of c and x.
__attribute__((target("avx2"))) inline __m256i mulhi_epu32(__m256i c, __m256i x) {
    // The multiply instruction reads just the even lanes, so the odd ones need a second product.
    // The shift moves each even high half down into its own lane.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(c, x), 32);
    // Shifting the inputs brings the odd lanes into even position; the high halves of these
    // products already lie in the odd lanes.
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(c, 32), _mm256_srli_epi64(x, 32));
    // Mask 0xAA takes lanes 1, 3, 5 and 7 from the second operand.
    return _mm256_blend_epi32(even, odd, 0xAA);
}

__attribute__((target("avx2"))) inline __m256i lazy8(__m256i w, __m256i ws, __m256i x, __m256i vp) {
    // The low halves wrap modulo 2^32 exactly as in the scalar form, so each lane equals what lazy
    // returns.
    return _mm256_sub_epi32(_mm256_mullo_epi32(w, x), _mm256_mullo_epi32(vp, mulhi_epu32(ws, x)));
}

__attribute__((target("avx2"))) std::uint64_t dot_lazy_avx2(const std::uint32_t* a, const std::uint32_t* x,
                                                            const std::uint32_t* xs, std::size_t len,
                                                            std::uint32_t p) {
    const __m256i vp = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
    // Separate sums for the two vectors of a step, each split into even and odd lanes, let the
    // additions of one step run independently.
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    std::size_t j = 0;
    for (; j + 16 <= len; j += 16) {
        for (int h = 0; h < 2; ++h) {
            const std::size_t o = j + 8 * h;
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + o));
            const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + o));
            const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + o));
            const __m256i r = lazy8(vx, vs, va, vp);
            // The 32-bit results are widened before adding: the mask keeps the even lanes and the
            // shift below brings down the odd ones, so no carry runs into a neighbour.
            acc[2 * h] = _mm256_add_epi64(acc[2 * h], _mm256_and_si256(r, low));
            acc[2 * h + 1] = _mm256_add_epi64(acc[2 * h + 1], _mm256_srli_epi64(r, 32));
        }
    }
    // At most one more full vector remains after the steps of 16; the scalar loop at the end takes
    // the last seven or fewer.
    for (; j + 8 <= len; j += 8) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
        const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j));
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + j));
        const __m256i r = lazy8(vx, vs, va, vp);
        acc[0] = _mm256_add_epi64(acc[0], _mm256_and_si256(r, low));
        acc[1] = _mm256_add_epi64(acc[1], _mm256_srli_epi64(r, 32));
    }
    const __m256i total = _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3]));
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    std::uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; j < len; ++j) sum += lazy(x[j], xs[j], a[j], p);
    return sum;
}

__attribute__((target("avx2"))) void sub_mul_avx2(std::uint32_t* t, const std::uint32_t* s, std::size_t len,
                                                  std::uint32_t w, std::uint32_t ws, std::uint32_t p) {
    const __m256i vp = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i vw = _mm256_set1_epi32(static_cast<int>(w));
    const __m256i vws = _mm256_set1_epi32(static_cast<int>(ws));
    std::size_t j = 0;
    for (; j + 8 <= len; j += 8) {
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
        __m256i r = lazy8(vw, vws, vs, vp);
        // Conditional subtraction without a branch. For p = 7, r = 9 gives min(9, 2) = 2, while r
        // = 3 gives 3, because 3 - 7 wraps to a huge unsigned value.
        r = _mm256_min_epu32(r, _mm256_sub_epi32(r, vp));
        r = _mm256_add_epi32(r, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + j)));
        // The same step again for the sum with t, which is below 2p if t came in reduced.
        r = _mm256_min_epu32(r, _mm256_sub_epi32(r, vp));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + j), r);
    }
    // Fewer than eight entries are left, and the scalar form finishes them, doing nothing for a
    // length of zero.
    sub_mul_portable(t + j, s + j, len - j, w, ws, p);
}

__attribute__((target("avx2"))) void acc_mul_avx2(std::uint64_t* acc, const std::uint32_t* s, std::size_t len,
                                                  std::uint32_t w, std::uint32_t ws, std::uint32_t p) {
    const __m256i vp = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i vw = _mm256_set1_epi32(static_cast<int>(w));
    const __m256i vws = _mm256_set1_epi32(static_cast<int>(ws));
    std::size_t j = 0;
    for (; j + 8 <= len; j += 8) {
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
        const __m256i r = lazy8(vw, vws, vs, vp);
        __m256i* out = reinterpret_cast<__m256i*>(acc + j);
        // The eight 32-bit results are widened in order, lanes 0 to 3 here and 4 to 7 next, so
        // they line up with two vectors of 64-bit accumulators.
        const __m256i lo = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(r));
        const __m256i hi = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(r, 1));
        _mm256_storeu_si256(out, _mm256_add_epi64(_mm256_loadu_si256(out), lo));
        _mm256_storeu_si256(out + 1, _mm256_add_epi64(_mm256_loadu_si256(out + 1), hi));
    }
    acc_mul_portable(acc + j, s + j, len - j, w, ws, p);
}

// Blocks of 32 columns held in four registers over all the pairs: vpmaddwd forms both
// products of a pair and their sum in one instruction.
__attribute__((target("avx2"))) void acc_pairs16_avx2(std::uint32_t* acc, const std::uint32_t* rows,
                                                      const std::uint32_t* w, std::size_t count, std::size_t len) {
    // Columns form the outer loop, so the accumulators are loaded and stored once per block and
    // not once per row.
    std::size_t j = 0;
    for (; j + 32 <= len; j += 32) {
        __m256i* out = reinterpret_cast<__m256i*>(acc + j);
        __m256i a0 = _mm256_loadu_si256(out), a1 = _mm256_loadu_si256(out + 1);
        __m256i a2 = _mm256_loadu_si256(out + 2), a3 = _mm256_loadu_si256(out + 3);
        for (std::size_t k = 0; k < count; ++k) {
            if (w[k] == 0) continue;
            const __m256i vw = _mm256_set1_epi32(static_cast<int>(w[k]));
            const __m256i* r = reinterpret_cast<const __m256i*>(rows + k * len + j);
            // vpmaddwd treats the halves as signed, so the packed values must stay below 2^15 to
            // agree with the unsigned portable form.
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_loadu_si256(r), vw));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_loadu_si256(r + 1), vw));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_loadu_si256(r + 2), vw));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_loadu_si256(r + 3), vw));
        }
        _mm256_storeu_si256(out, a0);
        _mm256_storeu_si256(out + 1, a1);
        _mm256_storeu_si256(out + 2, a2);
        _mm256_storeu_si256(out + 3, a3);
    }
    // Remaining columns go eight at a time, then the portable form takes over from column j; the
    // earlier columns must not be added twice.
    for (; j + 8 <= len; j += 8) {
        __m256i* out = reinterpret_cast<__m256i*>(acc + j);
        __m256i a0 = _mm256_loadu_si256(out);
        for (std::size_t k = 0; k < count; ++k) {
            if (w[k] == 0) continue;
            const __m256i vw = _mm256_set1_epi32(static_cast<int>(w[k]));
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + k * len + j)), vw));
        }
        _mm256_storeu_si256(out, a0);
    }
    acc_pairs16_portable(acc, rows, w, count, len, j);
}
#endif

}  // namespace

bool avx2_active() { return cpu_has_avx2() && !portable_forced.load(std::memory_order_relaxed); }

// Returns the previous setting, so that a caller can restore it afterwards.
bool force_portable(bool on) { return portable_forced.exchange(on); }

std::uint64_t dot_lazy(std::span<const std::uint32_t> a, std::span<const std::uint32_t> x,
                       std::span<const std::uint32_t> xs, std::uint32_t p) {
    // The length of a decides the number of terms; longer x and xs are accepted. The check comes
    // first because the kernels work on bare pointers.
    qn::check(x.size() >= a.size() && xs.size() >= a.size(), "index out of range");
#ifdef QN_X86
    if (avx2_active()) return dot_lazy_avx2(a.data(), x.data(), xs.data(), a.size(), p);
#endif
    return dot_lazy_portable(a.data(), x.data(), xs.data(), a.size(), p);
}

void sub_mul(std::span<std::uint32_t> t, std::span<const std::uint32_t> s, std::uint32_t w, std::uint32_t ws,
             std::uint32_t p) {
    // The shorter span sets the length, and entries of t past it stay unchanged.
    const std::size_t len = std::min(t.size(), s.size());
#ifdef QN_X86
    if (avx2_active()) return sub_mul_avx2(t.data(), s.data(), len, w, ws, p);
#endif
    sub_mul_portable(t.data(), s.data(), len, w, ws, p);
}

void acc_mul(std::span<std::uint64_t> acc, std::span<const std::uint32_t> s, std::uint32_t w, std::uint32_t ws,
             std::uint32_t p) {
    const std::size_t len = std::min(acc.size(), s.size());
#ifdef QN_X86
    if (avx2_active()) return acc_mul_avx2(acc.data(), s.data(), len, w, ws, p);
#endif
    acc_mul_portable(acc.data(), s.data(), len, w, ws, p);
}

void acc_pairs16(std::span<std::uint32_t> acc, std::span<const std::uint32_t> rows, std::span<const std::uint32_t> w) {
    const std::size_t len = acc.size();
    // rows holds one row of acc.size() words for each weight, one after the other, so two weights
    // and 40 columns need 80 words.
    qn::check(rows.size() >= w.size() * len, "index out of range");
#ifdef QN_X86
    if (avx2_active()) return acc_pairs16_avx2(acc.data(), rows.data(), w.data(), w.size(), len);
#endif
    acc_pairs16_portable(acc.data(), rows.data(), w.data(), w.size(), len, 0);
}

}  // namespace nmod_mat
