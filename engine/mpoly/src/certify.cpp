// The S-pair certificate: the per-prime work (needed reducer rows fully reduced modulo p,
// S-pair rows reduced to zero by them), the lifting of the reduced forms, and the bit bound
// that turns the modular zero tests into exact ones.
#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>

#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "core/u64_map.hpp"
#include "f4_internal.hpp"
#include "certify.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "multimodular.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/threads.hpp"

namespace mpoly::certify {

namespace {

using Clock = std::chrono::steady_clock;
using spelim::Row;

// The gate in force (tests lower it to reach the give-up path on small cases).
std::atomic<std::uint64_t> size_gate{SIZE_GATE};
// Bound tests that may fail before the certificate gives up.
constexpr std::size_t MAX_FAILED_BOUNDS = 200;
// Primes beyond which the lifting is hopeless (each adds 31 bits).
constexpr std::size_t MAX_PRIMES = 5000;
// Spare bits of the lifted reduced forms: the bound test is what proves them.
constexpr std::uint32_t MARGIN = 30;
// Below this many columns a batch is computed on the calling thread: a worker costs more to
// start than the image.
constexpr std::size_t INLINE_COLUMNS = 256;
// Each working buffer of the images keeps at most this many words between calls.
constexpr std::size_t SCRATCH_WORDS = std::size_t{1} << 16;
// Image rows kept on a thread for their storage between calls: at most ROOM_SETS sets of rows,
// each with room for at most ROOM_ENTRIES values and columns.
constexpr std::size_t ROOM_SETS = 4;
constexpr std::size_t ROOM_ENTRIES = std::size_t{1} << 18;

std::vector<std::vector<Row>>& kept_rows() {
    thread_local std::vector<std::vector<Row>> kept;
    return kept;
}
// Rows of an earlier image to write a new one into; none when no set is kept.
std::vector<Row> take_room() {
    auto& kept = kept_rows();
    if (kept.empty()) return {};
    std::vector<Row> rows = std::move(kept.back());
    kept.pop_back();
    return rows;
}
// Keeps the rows of a finished image for their storage, within the bounds; the pool's own
// room is reserved beforehand, so this never allocates.
void give_room(std::vector<Row>&& rows) noexcept {
    auto& kept = kept_rows();
    if (kept.size() == kept.capacity() || kept.size() >= ROOM_SETS) return;
    std::size_t room = 0;
    for (const Row& r : rows) room += r.cols.capacity() + r.vals.capacity();
    if (room <= ROOM_ENTRIES) kept.push_back(std::move(rows));
}

using f4::detail::trace_line;

// A reduced form modulo one prime: `len` values from `at` in the value buffer, either the
// dense residues of the non-pivot columns from `first` on, or (sparse) the nonzero ones with
// their column indices from `places` in the index buffer.
struct Form {
    std::size_t at = 0, places = 0;
    std::uint32_t first = 0, len = 0;
    bool sparse = false;
    // A dense form without a zero between its first and last entries.
    bool full = false;
};
// A form is kept sparse when fewer than one in this many of its columns is nonzero.
constexpr std::size_t SPARSE_RATIO = 4;
// The vector kernels take this many accumulator entries a step. Dense forms are stored padded
// with zeros to a multiple of it, and the accumulator has that padding past its end, so the
// kernels run over whole steps only: a zero value leaves an entry's residue as it is.
constexpr std::size_t LANES = 4;
constexpr std::size_t whole_lanes(std::size_t len) { return (len + LANES - 1) & ~(LANES - 1); }

using multimodular::WordEntry;

// Every entry of v[0, len) is written at the next free place of cols (its column, first + its
// index) and vals, which moves on only past a nonzero one; the count of nonzero entries is
// returned.
std::size_t gather_nonzero_plain(const std::uint32_t* v, std::size_t len, std::uint32_t first, std::uint32_t* cols,
                                 std::uint32_t* vals) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; ++i) {
        cols[o] = first + static_cast<std::uint32_t>(i);
        vals[o] = v[i];
        o += v[i] != 0;
    }
    return o;
}

#ifdef QN_X86
// For each pattern of eight lanes (bit i set when lane i is nonzero): the indices of the
// nonzero lanes in order, then zeros, and their count.
struct NonzeroLanes {
    std::array<std::array<std::uint32_t, 8>, 256> lanes{};
    std::array<std::uint8_t, 256> count{};
    constexpr NonzeroLanes() {
        for (std::size_t m = 0; m < 256; ++m)
            for (std::uint32_t i = 0; i < 8; ++i)
                if ((m >> i) & 1) lanes[m][count[m]++] = i;
    }
};
constexpr NonzeroLanes NONZERO_LANES;

// gather_nonzero_plain eight entries a step, then four: the nonzero lanes move down by one
// permutation, and their columns are the step's first column plus the same lane indices.
__attribute__((target("avx2"))) std::size_t gather_nonzero_avx2(const std::uint32_t* v, std::size_t len,
                                                                std::uint32_t first, std::uint32_t* cols,
                                                                std::uint32_t* vals) {
    const __m256i zero = _mm256_setzero_si256();
    std::size_t o = 0, i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        const auto zeros = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x, zero))));
        const unsigned live = ~zeros & 0xffu;
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(NONZERO_LANES.lanes[live].data()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vals + o), _mm256_permutevar8x32_epi32(x, at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cols + o),
                            _mm256_add_epi32(at, _mm256_set1_epi32(static_cast<int>(first + static_cast<std::uint32_t>(i)))));
        o += NONZERO_LANES.count[live];
    }
    if (i + 4 <= len) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const auto zeros = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, _mm_setzero_si128()))));
        const unsigned live = ~zeros & 0xfu;
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(NONZERO_LANES.lanes[live].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(vals + o), _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(x), at)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + o),
                         _mm_add_epi32(at, _mm_set1_epi32(static_cast<int>(first + static_cast<std::uint32_t>(i)))));
        o += NONZERO_LANES.count[live];
        i += 4;
    }
    return o + gather_nonzero_plain(v + i, len - i, first + static_cast<std::uint32_t>(i), cols + o, vals + o);
}
#endif

// The bit length of an S-pair row entry.
std::uint64_t value_bits(const Problem& pr, const WordEntry& e) { return multimodular::value_bits(e, pr.sbig); }

// The bit bound of the residuals of the needed pivot rows and the S-pair rows against the
// lifted reduced forms; with it, whether the primes' product M (of `mbits` bits) exceeds
// twice every residual, so that residuals divisible by M are zero.
// The bit lengths of the basis coefficients, element e's from bits[at[e]] on: the pivot rows
// meet each element many times, and every bound test reads them.
struct CoeffBits {
    std::vector<std::size_t> at;
    std::vector<std::uint64_t> bits;

    explicit CoeffBits(std::span<const ZElem> basis) : at(basis.size() + 1, 0) {
        for (std::size_t e = 0; e < basis.size(); ++e) at[e + 1] = at[e] + basis[e].size();
        bits.resize(at.back());
        for (std::size_t e = 0; e < basis.size(); ++e)
            if (basis[e].words.empty()) {
                for (std::size_t k = 0; k < basis[e].coeffs.size(); ++k) bits[at[e] + k] = basis[e].coeffs[k].bits();
            } else {
                for (std::size_t k = 0; k < basis[e].words.size(); ++k)
                    bits[at[e] + k] = static_cast<std::uint64_t>(std::bit_width(multimodular::magnitude(basis[e].words[k])));
            }
    }
};

std::pair<std::uint64_t, bool> bound(const std::vector<multimodular::WordRow>& rows, std::span<const std::uint32_t> P,
                                     const Problem& pr, std::span<const ZElem> basis, const CoeffBits& cbits,
                                     std::uint64_t mbits) {
    // colpos[c]: the lifted row of pivot column c, NO_ROW when there is none or it is empty
    // (such a row adds nothing to a residual), NON_PIVOT at a column without a reducer.
    constexpr std::int64_t NO_ROW = -1, NON_PIVOT = -2;
    std::vector<std::int64_t> colpos(pr.ncols);
    for (std::size_t c = 0; c < pr.ncols; ++c) colpos[c] = pr.pivot(c) ? NO_ROW : NON_PIVOT;
    for (std::size_t r = 0; r < P.size(); ++r)
        if (!rows[r].entries.empty()) colpos[P[r]] = static_cast<std::int64_t>(r);
    std::map<BigInt, std::size_t> den_id;
    std::vector<std::size_t> ids(rows.size());
    std::vector<const BigInt*> dens;
    std::vector<std::uint64_t> numbits(rows.size(), 0), denbits(rows.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Neighbouring rows mostly share their denominator.
        if (r > 0 && rows[r].d == rows[r - 1].d) {
            ids[r] = ids[r - 1];
        } else {
            const auto [it, fresh] = den_id.try_emplace(rows[r].d, dens.size());
            if (fresh) dens.push_back(&it->first);
            ids[r] = it->second;
        }
        // The largest bit length of the word entries is that of the or of their magnitudes.
        std::uint64_t most = 0, any = 0;
        for (const auto& e : rows[r].entries) {
            if (e.big)
                most = std::max(most, multimodular::value_bits(e, rows[r]));
            else
                any |= multimodular::magnitude(e.v);
        }
        numbits[r] = std::max<std::uint64_t>(most, static_cast<std::uint64_t>(std::bit_width(any)));
        denbits[r] = rows[r].d.bits();
    }
    std::uint64_t B = 0;
    // Scratch of every residual: the denominators met (as a mask, or in D), the number of
    // lifted rows met and the largest b + numbits - denbits + 1 over them. A row's term of the
    // bound is F + b - min(F, denbits) + numbits + 1 with F the bit length of the lcm of the
    // denominators met, a multiple of the row's own: F >= denbits, so the term is F plus that
    // difference, and only its largest value matters.
    std::uint64_t mask = 0;
    std::vector<std::size_t> D;
    std::size_t count = 0;
    std::int64_t most = 0;
    BigInt L;
    // The bit length of the lcm of each set of denominators met, kept for the next residual
    // that meets the same set. With at most 64 denominators a set is one word; else it is
    // the sorted list of its members, found by its hash and compared in full.
    const bool masks = dens.size() <= 64;
    qn::U64Map<std::uint64_t> lcm_bits_of_mask;
    // The set met last, with its bit length: neighbouring residuals often meet the same set.
    std::uint64_t last_mask = 0, last_bits = 0;
    std::vector<std::pair<std::vector<std::size_t>, std::uint64_t>> lcm_bits;
    qn::U64Map<std::size_t> lcm_bits_at;
    std::vector<std::uint64_t> met(masks ? 0 : dens.size(), 0);
    std::uint64_t stamp = 0;
    auto lcm_bits_of = [&](auto&& each) {
        mpz_set_ui(L.raw(), 1);
        each([&](std::size_t d) { mpz_lcm(L.raw(), L.raw(), dens[d]->raw()); });
        return L.bits();
    };
    // A residual starts empty and meets the pivot columns of its row one by one (the lifted
    // row of the column, when there is one, with the bit length b of the row's value there).
    auto start = [&] {
        D.clear();
        count = 0;
        most = std::numeric_limits<std::int64_t>::min();
        ++stamp;
        mask = 0;
    };
    // Per lifted row: numbits + 1 - denbits, and the row's denominator as a mask bit.
    std::vector<std::int64_t> lift(rows.size());
    std::vector<std::uint64_t> bit(masks ? rows.size() : 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        lift[r] = static_cast<std::int64_t>(numbits[r] + 1) - static_cast<std::int64_t>(denbits[r]);
        if (masks) bit[r] = std::uint64_t{1} << ids[r];
    }
    const std::int64_t* pos = colpos.data();
    // Meets the lifted row r (r >= 0).
    auto meet = [&](std::int64_t r, std::uint64_t b) {
        if (masks) {
            mask |= bit[static_cast<std::size_t>(r)];
        } else if (const std::size_t id = ids[static_cast<std::size_t>(r)]; met[id] != stamp) {
            met[id] = stamp;
            D.push_back(id);
        }
        ++count;
        most = std::max(most, static_cast<std::int64_t>(b) + lift[static_cast<std::size_t>(r)]);
    };
    // The residual's bound, with l the largest bit length of its non-pivot values.
    auto residual_bits = [&](std::uint64_t l) {
        std::uint64_t F = 1;
        if (mask != 0) {
            if (mask == last_mask) {
                F = last_bits;
            } else if (const std::uint64_t* known = lcm_bits_of_mask.find(mask)) {
                F = *known;
            } else {
                F = lcm_bits_of([&](auto&& f) {
                    for (std::uint64_t m = mask; m != 0; m &= m - 1) f(static_cast<std::size_t>(std::countr_zero(m)));
                });
                lcm_bits_of_mask.try_emplace(mask, F);
            }
            last_mask = mask;
            last_bits = F;
        } else if (!D.empty()) {
            std::sort(D.begin(), D.end());
            std::uint64_t h = 0;
            for (const std::size_t d : D) h = (h ^ (d + 1)) * qn::FIBONACCI;
            const auto [at, fresh] = lcm_bits_at.try_emplace(h, lcm_bits.size());
            if (!fresh && lcm_bits[*at].first == D) {
                F = lcm_bits[*at].second;
            } else {
                F = lcm_bits_of([&](auto&& f) {
                    for (const std::size_t d : D) f(d);
                });
                if (fresh) lcm_bits.emplace_back(D, F);
            }
        }
        std::uint64_t t = l > 0 ? F + l : 0;
        if (count > 0) t = std::max(t, static_cast<std::uint64_t>(static_cast<std::int64_t>(F) + most));
        B = std::max(B, t + static_cast<std::uint64_t>(std::bit_width(std::uint64_t{count + 1})) + 1);
    };
    for (const std::uint32_t p : P) {
        qn::check(pr.pivot(p), "pivot column without a reducer");
        const std::size_t el = pr.pivot_elem(p);
        const std::uint64_t* bits = cbits.bits.data() + cbits.at[el];
        const auto cols = pr.pivot_cols(p);
        start();
        std::uint64_t l = 0;
        const std::size_t terms = std::min(basis[el].size(), cols.size());
        for (std::size_t k = 0; k < terms; ++k) {
            const std::int64_t r = pos[cols[k]];
            if (r == NON_PIVOT)
                l = std::max<std::uint64_t>(l, bits[k]);
            else if (r >= 0)
                meet(r, bits[k]);
        }
        residual_bits(l);
    }
    for (std::size_t q = 0; q + 1 < pr.sstart.size(); ++q) {
        start();
        // The largest bit length of the non-pivot words is that of the or of their magnitudes.
        std::uint64_t l = 0, any = 0;
        for (std::size_t x = pr.sstart[q]; x < pr.sstart[q + 1]; ++x) {
            const WordEntry& e = pr.sents[x];
            const std::int64_t r = pos[e.col];
            if (r == NON_PIVOT) {
                if (e.big)
                    l = std::max(l, value_bits(pr, e));
                else
                    any |= multimodular::magnitude(e.v);
            } else if (r >= 0) {
                meet(r, value_bits(pr, e));
            }
        }
        residual_bits(std::max<std::uint64_t>(l, static_cast<std::uint64_t>(std::bit_width(any))));
    }
    return {B, mbits >= B + 2};
}

// The pivot columns the S-pair rows reach, ascending: the same for every prime. The rows of
// these columns are checked here once, for all primes: each column of a row lies right of its
// leading one, and its element is one of the basis.
std::vector<std::uint32_t> reach(const Problem& pr, std::size_t elements) {
    const std::size_t n = pr.ncols;
    // marked[c]: some reached row (or S-pair row) has a term at c. Every column of a row lies
    // right of its leading one, so one sweep by ascending column meets each reached row after
    // every row that reaches it.
    std::vector<char> marked(n, 0);
    for (const WordEntry& e : pr.sents) marked[e.col] = 1;
    std::vector<std::uint32_t> needed;
    for (std::uint32_t c = 0; c < n; ++c) {
        if (!marked[c] || !pr.pivot(c)) continue;
        needed.push_back(c);
        const auto cols = pr.pivot_cols(c);
        qn::check(pr.pivot_elem(c) < elements, "index out of range");
        // c < cols[j] < n, as one unsigned comparison.
        const std::size_t room = n - c - 1;
        for (std::size_t j = 1; j < cols.size(); ++j) {
            const std::size_t d = cols[j];
            qn::check(d - c - 1 < room, "index out of range");
            marked[d] = 1;
        }
    }
    return needed;
}

// Residues of the integer coefficients of the basis (at their places in the images) and of
// the integer S-pair values modulo a product of two primes: a value's residue modulo either
// prime then takes one word reduction, where the integer itself would take one per limb.
struct BigResidues {
    std::uint64_t modulus = 0;
    std::vector<std::uint64_t> coeffs, sbig;

    bool serves(std::uint64_t p) const { return modulus != 0 && modulus % p == 0; }
    void make(std::uint64_t prod, std::span<const ZElem> basis, const Problem& pr) {
        const nmod::Modulus m(prod);
        modulus = prod;
        std::size_t total = 0;
        for (const ZElem& z : basis) total += z.size();
        coeffs.assign(total, 0);
        std::size_t at = 0;
        for (const ZElem& z : basis) {
            interrupt::poll();
            if (z.words.empty())
                for (std::size_t k = 0; k < z.coeffs.size(); ++k) coeffs[at + k] = z.coeffs[k].mod_u64(m);
            at += z.size();
        }
        sbig.resize(pr.sbig.size());
        for (std::size_t i = 0; i < pr.sbig.size(); ++i) sbig[i] = pr.sbig[i].mod_u64(m);
    }
};

// The working buffers of one image, kept on each thread from prime to prime and call to call;
// buffers that grew past SCRATCH_WORDS words are released after the image.
struct ImageScratch {
    std::vector<std::size_t> image_at;
    std::vector<std::uint32_t> images, values, places, spare, dcols, dvals;
    // ascending[c] = c: the columns of a full dense form.
    std::vector<std::uint32_t> ascending;
    std::vector<std::int64_t> where;
    std::vector<Form> forms;
    std::vector<std::uint64_t> acc;
    std::vector<spelim::ScaledVector> terms;

    void trim() {
        auto cap = [](auto& v) {
            if (v.capacity() * sizeof(v[0]) > SCRATCH_WORDS * sizeof(std::uint64_t)) std::decay_t<decltype(v)>().swap(v);
        };
        cap(image_at);
        cap(images);
        cap(values);
        cap(places);
        cap(spare);
        cap(dcols);
        cap(dvals);
        cap(ascending);
        cap(where);
        cap(forms);
        cap(acc);
        cap(terms);
    }
};

// prime_image with the reach of the S-pair rows given (and checked by reach). The rows of the
// image are written into `room`, rows of an earlier image kept for their storage. With the rows
// of a first image, a row with the same columns as that image's row keeps its values alone (see
// multimodular::Image).
std::optional<PrimeImage> image_at_prime(std::uint64_t p, std::span<const ZElem> basis, const Problem& pr,
                                         std::span<const std::uint32_t> needed, std::vector<Row> room,
                                         const BigResidues* pre = nullptr, const std::vector<Row>* front = nullptr) {
    if (pre != nullptr && !pre->serves(p)) pre = nullptr;
    qn::check(p >= 2 && p < (std::uint64_t{1} << 31), "modulus must be at least 2");
    const nmod::Modulus m(p);
    // The accumulator's lazy sums stay below 2^63 + p: a subtraction adds a product below
    // p^2 < 2^62 and takes off `fold`, a multiple of p in [2^62, 2^63], when the sum reaches
    // 2^63, and a row adds one residue below p at each column, at most once. From p >= 2^29 on
    // that is below 64 p^2, within the reach of the vector reduction; the plain one takes any
    // word.
    const nmod::Barrett lazy(p);
    const bool avx2 = spelim::has_avx2();
    const bool avx2_reduce = avx2 && p >= (std::uint64_t{1} << 29);
    const std::uint64_t fold = (std::uint64_t{1} << 63) / p * p;
    thread_local ImageScratch scratch;
    struct Trim {
        ImageScratch& s;
        ~Trim() { s.trim(); }
    } const trim{scratch};
    // Monic images of the basis elements, element e's from images[image_at[e]] on. The word
    // coefficients of an element are multiplied by its one inverse with Shoup's method.
    std::vector<std::size_t>& image_at = scratch.image_at;
    image_at.assign(basis.size() + 1, 0);
    for (std::size_t e = 0; e < basis.size(); ++e) image_at[e + 1] = image_at[e] + basis[e].size();
    std::vector<std::uint32_t>& images = scratch.images;
    images.resize(image_at.back());
    for (std::size_t e = 0; e < basis.size(); ++e) {
        const ZElem& z = basis[e];
        qn::check(z.size() != 0, "empty basis element");
        std::uint32_t* im = images.data() + image_at[e];
        if (!z.words.empty()) {
            const auto inv = m.inv(m.reduce_signed(z.words.front()));
            if (!inv) return std::nullopt;
            const std::uint64_t invq = nmod::shoup_quotient(*inv, p);
            for (const std::int64_t c : z.words)
                *im++ = static_cast<std::uint32_t>(nmod::shoup_mul(lazy.reduce_signed(c), *inv, invq, p));
            continue;
        }
        if (pre != nullptr) {
            const std::uint64_t* r = pre->coeffs.data() + image_at[e];
            const auto inv = m.inv(lazy.reduce(r[0]));
            if (!inv) return std::nullopt;
            const std::uint64_t invq = nmod::shoup_quotient(*inv, p);
            for (std::size_t j = 0; j < z.coeffs.size(); ++j)
                *im++ = static_cast<std::uint32_t>(nmod::shoup_mul(lazy.reduce(r[j]), *inv, invq, p));
            continue;
        }
        const auto inv = m.inv(z.coeffs.front().mod_u64(m));
        if (!inv) return std::nullopt;
        for (const BigInt& c : z.coeffs) *im++ = static_cast<std::uint32_t>(m.mul(c.mod_u64(m), *inv));
    }
    const std::size_t n = pr.ncols;
    // where[c]: at a non-pivot column, -2 - its index among them (its compact index); at a
    // pivot column, the index of its reduced form once that is made and does not vanish, else
    // -1.
    std::vector<std::int64_t>& where = scratch.where;
    where.resize(n);
    std::size_t k = 0;
    for (std::size_t c = 0; c < n; ++c) where[c] = pr.pivot(c) ? -1 : -2 - static_cast<std::int64_t>(k++);
    // The loops below go through plain pointers to the working buffers (the buffers live on
    // the thread, and the kernels they call could otherwise change them as far as the
    // compiler can tell); `where` and the accumulator keep their size from here on.
    std::int64_t* const wh = where.data();
    auto compact = [](std::int64_t w) { return static_cast<std::uint32_t>(-2 - w); };
    PrimeImage out;
    // Reduced forms, smallest monomial (largest column) first, so that the pivot columns of a
    // row are done before it. A form keeps the span of non-pivot columns from its first to its
    // last nonzero entry, sparse when it is mostly zero. The accumulator is zero outside the
    // span [lo, hi) that the current row touched, and is cleared there after each row.
    std::vector<Form>& forms = scratch.forms;
    forms.clear();
    forms.reserve(needed.size());
    // At most one form per needed row: the reserved room never moves.
    Form* const fm = forms.data();
    // The forms' values fill values[0, vused); the buffer only grows, by doubling.
    std::vector<std::uint32_t>& values = scratch.values;
    std::vector<std::uint32_t>& places = scratch.places;
    if (values.size() < k) values.resize(k);
    places.clear();
    std::size_t vused = 0;
    // The values' storage, renewed when the buffer grows.
    std::uint32_t* vals = values.data();
    std::vector<std::uint64_t>& acc = scratch.acc;
    acc.assign(k + LANES - 1, 0);
    std::uint64_t* const ac = acc.data();
    // The residues of a stretch of the accumulator go to `dst` and the stretch is cleared; the
    // count of nonzero residues is returned. A vanishing test writes them to `spare`.
    auto reduce = [&](std::span<std::uint64_t> a, std::span<std::uint32_t> dst) {
        return avx2_reduce ? spelim::dense_reduce_avx2(a, lazy, dst) : spelim::dense_reduce_plain(a, lazy, dst);
    };
    std::vector<std::uint32_t>& spare = scratch.spare;
    if (spare.size() < k + LANES - 1) spare.resize(k + LANES - 1);
    // 32-bit bounds (columns are 32-bit): stores to the 64-bit accumulator cannot alias them, so
    // they stay in registers across a row.
    const auto k32 = static_cast<std::uint32_t>(k);
    std::uint32_t lo = k32, hi = 0;
    auto touch = [&](std::uint32_t a, std::uint32_t b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    };
    // Reduces acc[lo, hi) modulo p into a new form, clearing the accumulator in the same pass;
    // false (and no form) when every entry vanishes.
    auto keep = [&] {
        const std::size_t at = vused;
        const std::size_t base = lo, end = hi;
        lo = k32;
        hi = 0;
        if (base >= end) return false;
        // The stretch is reduced in whole steps: the entries past `end` are zero.
        const std::size_t stretch = whole_lanes(end - base);
        if (values.size() < at + stretch) {
            values.resize(std::max(2 * values.size(), at + stretch));
            vals = values.data();
        }
        std::uint32_t* span = vals + at;
        const std::size_t nnz = reduce(std::span<std::uint64_t>(ac + base, stretch), std::span<std::uint32_t>(span, stretch));
        if (nnz == 0) return false;
        std::size_t first = 0, last = end - base;
        while (span[first] == 0) ++first;
        while (span[last - 1] == 0) --last;
        Form f{at, places.size(), static_cast<std::uint32_t>(base + first), 0, nnz * SPARSE_RATIO < last - first, false};
        if (f.sparse) {
            // The nonzero entries move down in place, their columns go to places.
            std::size_t o = 0;
            for (std::size_t i = first; i < last; ++i)
                if (span[i] != 0) {
                    places.push_back(static_cast<std::uint32_t>(base + i));
                    span[o++] = span[i];
                }
            f.len = static_cast<std::uint32_t>(nnz);
        } else {
            f.len = static_cast<std::uint32_t>(last - first);
            f.full = nnz == f.len;
            // The padding to whole steps lies within the stretch, past its last nonzero entry: it
            // holds zeros unless the values moved down.
            if (first > 0) {
                std::memmove(span, span + first, f.len * sizeof(std::uint32_t));
                for (std::size_t i = f.len; i < whole_lanes(f.len); ++i) span[i] = 0;
            }
        }
        vused = at + (f.sparse ? f.len : whole_lanes(f.len));
        forms.push_back(f);
        return true;
    };
    // Whether acc[lo, hi) vanishes modulo p; clears it.
    auto vanishes = [&] {
        const std::size_t base = lo, end = hi;
        lo = k32;
        hi = 0;
        if (base >= end) return true;
        const std::size_t stretch = whole_lanes(end - base);
        return reduce(std::span<std::uint64_t>(ac + base, stretch), std::span<std::uint32_t>(spare).first(stretch)) == 0;
    };
    // The dense forms a row subtracts gather here and go to the kernel together once all the
    // row's terms are met: the order of the lazy steps leaves the residues as they are. A row
    // subtracts at most one form per entry: `room_for` makes that room before the row, and the
    // terms are written through a plain pointer.
    std::vector<spelim::ScaledVector>& terms = scratch.terms;
    spelim::ScaledVector* tv = terms.data();
    std::size_t nt = 0;
    auto room_for = [&](std::size_t entries) {
        if (terms.size() < entries) {
            terms.resize(std::max(entries, 2 * terms.size()));
            tv = terms.data();
        }
    };
    auto flush = [&] {
        if (nt == 0) return;
        const std::span<const spelim::ScaledVector> all(tv, nt);
        if (avx2)
            spelim::dense_axpy_fold_avx2(ac, all, fold);
        else
            spelim::dense_axpy_fold_plain(ac, all, fold);
        nt = 0;
    };
    // acc -= a * form, lazily reduced (below 2^63 + p).
    auto subtract = [&](std::uint64_t a, const Form& f) __attribute__((always_inline)) {
        const std::uint32_t* v = vals + f.at;
        if (!f.sparse) {
            touch(f.first, f.first + f.len);
            tv[nt++] = spelim::ScaledVector{v, p - a, f.first, static_cast<std::uint32_t>(whole_lanes(f.len))};
            return;
        }
        const std::uint32_t* at = places.data() + f.places;
        touch(at[0], at[f.len - 1] + 1);
        for (std::uint32_t i = 0; i < f.len; ++i) {
            const std::uint64_t s = ac[at[i]] + (p - a) * v[i];
            ac[at[i]] = (s >> 63) != 0 ? s - fold : s;
        }
    };
    // acc[i] += v for a residue v < p: once per row at column i.
    auto put = [&](std::uint32_t i, std::uint64_t v) __attribute__((always_inline)) {
        touch(i, i + 1);
        ac[i] += v;
    };
    for (std::size_t q = needed.size(); q-- > 0;) {
        interrupt::poll();
        const std::uint32_t c = needed[q];
        const auto cols = pr.pivot_cols(c);
        const std::uint32_t* im = images.data() + image_at[pr.pivot_elem(c)];
        room_for(cols.size());
        // One pass over the row: a non-pivot term adds into the accumulator,
        // a pivot term subtracts its reduced form.
        for (std::size_t j = 1; j < cols.size(); ++j) {
            const std::uint32_t v = im[j];
            if (const std::int64_t w = wh[cols[j]]; w <= -2)
                put(compact(w), v);
            else if (w >= 0 && v != 0)
                subtract(v, fm[w]);
        }
        flush();
        const std::size_t s = forms.size();
        if (keep()) wh[c] = static_cast<std::int64_t>(s);
    }
    // An S-pair value modulo p.
    auto value = [&](const WordEntry& e) -> std::uint64_t {
        if (!e.big) return lazy.reduce_signed(e.v);
        if (pre != nullptr) return lazy.reduce(pre->sbig[static_cast<std::size_t>(e.v)]);
        return multimodular::residue(e, pr.sbig, m);
    };
    for (std::size_t q = 0; q + 1 < pr.sstart.size(); ++q) {
        interrupt::poll();
        const auto from = pr.sents.begin() + static_cast<std::ptrdiff_t>(pr.sstart[q]);
        const auto to = pr.sents.begin() + static_cast<std::ptrdiff_t>(pr.sstart[q + 1]);
        if (from == to) continue;
        room_for(static_cast<std::size_t>(to - from));
        for (auto e = from; e != to; ++e) {
            const std::int64_t w = wh[e->col];
            if (w == -1) continue;
            const std::uint64_t r = value(*e);
            if (w <= -2)
                put(compact(w), r);
            else if (r != 0)
                subtract(r, fm[w]);
        }
        flush();
        if (!vanishes()) {
            out.all_zero = false;
            break;
        }
    }
    out.rows = std::move(room);
    out.rows.resize(needed.size());
    // The entries of a dense form gather here, and each row is then made at its size.
    std::vector<std::uint32_t>& dcols = scratch.dcols;
    std::vector<std::uint32_t>& dvals = scratch.dvals;
    std::vector<std::uint32_t>& ascending = scratch.ascending;
    // No form is longer than the non-pivot columns, with its padding: the buffers are sized
    // once, and read through plain pointers as above.
    if (dcols.size() < k + LANES - 1) {
        dcols.resize(k + LANES - 1);
        dvals.resize(k + LANES - 1);
    }
    if (ascending.size() < k) {
        const std::size_t from = ascending.size();
        ascending.resize(k);
        std::iota(ascending.begin() + static_cast<std::ptrdiff_t>(from), ascending.end(), static_cast<std::uint32_t>(from));
    }
    std::uint32_t* const cs = dcols.data();
    std::uint32_t* const vs = dvals.data();
    const std::uint32_t* const asc = ascending.data();
    const std::uint32_t* const at_places = places.data();
    // The columns of row q as made: they are written unless the first image's row q has them.
    auto write_cols = [&](Row& r, std::size_t q, const std::uint32_t* c, std::size_t len) {
        if (front != nullptr) {
            const std::vector<std::uint32_t>& f = (*front)[q].cols;
            if (f.size() == len && len > 0 && std::equal(c, c + len, f.data())) {
                r.cols.clear();
                return;
            }
        }
        r.cols.assign(c, c + len);
    };
    for (std::size_t q = 0; q < needed.size(); ++q) {
        Row& r = out.rows[q];
        const std::int64_t at = wh[needed[q]];
        if (at < 0) {
            r.cols.clear();
            r.vals.clear();
            continue;
        }
        const Form& f = fm[at];
        const std::uint32_t* v = vals + f.at;
        if (f.sparse) {
            // A sparse form holds only its nonzero entries.
            write_cols(r, q, at_places + f.places, f.len);
            r.vals.assign(v, v + f.len);
            continue;
        }
        if (f.full) {
            // Every entry is nonzero: the values as they are, at consecutive columns.
            write_cols(r, q, asc + f.first, f.len);
            r.vals.assign(v, v + f.len);
            continue;
        }
        // The nonzero entries, with their columns (over the padding too: it is zero).
#ifdef QN_X86
        const std::size_t o =
            avx2 ? gather_nonzero_avx2(v, whole_lanes(f.len), f.first, cs, vs) : gather_nonzero_plain(v, f.len, f.first, cs, vs);
#else
        const std::size_t o = gather_nonzero_plain(v, f.len, f.first, cs, vs);
#endif
        write_cols(r, q, cs, o);
        r.vals.assign(vs, vs + o);
    }
    return out;
}

}  // namespace

std::optional<PrimeImage> prime_image(std::uint64_t p, std::span<const ZElem> basis, const Problem& pr) {
    std::vector<std::uint32_t> needed = reach(pr, basis.size());
    auto out = image_at_prime(p, basis, pr, needed, take_room());
    if (out) out->needed = std::move(needed);
    return out;
}

std::optional<Problem> prepare(std::span<const ZElem> basis, std::span<const SPair> pairs, std::size_t n,
                               std::uint32_t bits, order::Order order) {
    const std::uint64_t guard = f4::detail::guard_of(n, bits);
    // The monomial stream of the pairs, in pair order: the non-leading terms of each half
    // shifted to the lcm. Every product must fit the packing (the leading terms give the lcm).
    std::size_t nmonos = 0;
    for (const SPair& q : pairs)
        for (const std::size_t e : {q.i, q.j}) {
            qn::check(e < basis.size() && !basis[e].mons.empty(), "index out of range");
            nmonos += basis[e].mons.size() - 1;
        }
    // Written in full below: no value-initialisation.
    const std::unique_ptr<std::uint64_t[]> monos(new std::uint64_t[nmonos]);
    std::vector<std::size_t> starts;
    starts.reserve(pairs.size() + 1);
    {
        std::uint64_t* to = monos.get();
        std::uint64_t any = 0;
        for (const SPair& q : pairs) {
            starts.push_back(static_cast<std::size_t>(to - monos.get()));
            any |= q.lcm;
            for (const std::size_t e : {q.i, q.j}) {
                const std::uint64_t* mons = basis[e].mons.data();
                const std::size_t len = basis[e].mons.size();
                const std::uint64_t u = q.lcm - mons[0];
                for (std::size_t t = 1; t < len; ++t) {
                    const std::uint64_t x = u + mons[t];
                    any |= x;
                    *to++ = x;
                }
            }
        }
        if (any & guard) return std::nullopt;
    }
    starts.push_back(nmonos);
    // One preprocessing of the S-pair halves (their leading terms cancel).
    std::vector<f4::Terms> rows;
    rows.reserve(basis.size());
    for (const ZElem& e : basis) {
        f4::Terms t;
        t.reserve(e.mons.size());
        for (const std::uint64_t mono : e.mons) t.emplace_back(mono, 0);
        rows.push_back(std::move(t));
    }
    const f4::F4 st = f4::F4::from_rows(nmod::Modulus(3), n, bits, order, std::move(rows));
    Problem pr;
    pr.starts = std::move(starts);
    f4::Reducers reducers;
    auto lay = st.preprocess_layout(reducers, std::span<const std::uint64_t>(monos.get(), nmonos));
    if (!lay) return std::nullopt;
    pr.ncols = lay->cols.size();
    pr.halves = std::move(lay->given);
    // Pivot i is the row u * basis[k] with the columns of its terms, leading first.
    pr.reducer.assign(pr.ncols, -1);
    pr.relem.reserve(lay->pivots.size());
    for (std::size_t i = 0; i < lay->pivots.size(); ++i) {
        qn::check(lay->pivot_start[i] < lay->pivot_start[i + 1], "index out of range");
        pr.reducer[lay->pivot_cols[lay->pivot_start[i]]] = static_cast<std::int32_t>(i);
        pr.relem.push_back(lay->pivots[i].k);
        ++pr.nreducers;
    }
    pr.rstart = std::move(lay->pivot_start);
    pr.rcols = std::move(lay->pivot_cols);
    return pr;
}

void set_size_gate_for_tests(std::uint64_t gate) { size_gate.store(gate); }

Outcome certify_spairs(std::span<const ZElem> basis, std::span<const SPair> pairs, std::size_t n, std::uint32_t bits,
                       order::Order order) {
    auto pr = prepare(basis, pairs, n, bits, order);
    if (!pr) return Outcome::Overflow;
    return certify_spairs(basis, pairs, *pr);
}

Outcome certify_spairs(std::span<const ZElem> basis, std::span<const SPair> pairs, Problem& pr) {
    const bool dbg = qn::env_switch("QN_F4_DEBUG");
    const std::size_t nred = pr.nreducers;
    if (static_cast<std::uint64_t>(pr.ncols - nred) * nred > size_gate.load()) {
        if (dbg) trace_line("certify: %zu columns, %zu reducers: too large, giving up\n", pr.ncols, nred);
        return Outcome::GaveUp;
    }
    // The exact S-pair rows.
    pr.sstart.clear();
    pr.sbig.clear();
    pr.sstart.reserve(pairs.size() + 1);
    // A pair's row has at most one entry per term of its halves: the entries are written at
    // `used` into room for all of them, and the unused room is dropped at the end.
    pr.sents.resize(pr.halves.size());
    WordEntry* const ents = pr.sents.data();
    std::size_t used = 0;
    // A value is formed in v; a non-zero one is kept as a word where it fits.
    BigInt v;
    auto keep = [&](std::uint32_t col, const BigInt& x) {
        if (x.is_zero()) return;
        if (bigint::w64::fits_i64(x.raw())) {
            ents[used++] = WordEntry{col, false, bigint::w64::get_i64(x.raw())};
            return;
        }
        ents[used++] = WordEntry{col, true, static_cast<std::int64_t>(pr.sbig.size())};
        pr.sbig.push_back(x);
    };
    // The elements whose coefficients all fit a signed word, with a positive leading one.
    std::vector<char> small(basis.size(), 0);
    for (std::size_t e = 0; e < basis.size(); ++e)
        small[e] = basis[e].words.empty()
                       ? !basis[e].coeffs.empty() && basis[e].coeffs.front().is_positive() &&
                             std::all_of(basis[e].coeffs.begin(), basis[e].coeffs.end(),
                                         [](const BigInt& c) { return bigint::w64::fits_i64(c.raw()); })
                       : basis[e].words.front() > 0;
    // The coefficients of a small element as words: its own, or converted from its integers.
    std::vector<std::int64_t> converted;
    std::vector<std::size_t> converted_at(basis.size(), 0);
    for (std::size_t e = 0; e < basis.size(); ++e)
        if (small[e] && basis[e].words.empty()) {
            converted_at[e] = converted.size();
            for (const BigInt& c : basis[e].coeffs) converted.push_back(bigint::w64::get_i64(c.raw()));
        }
    auto words_of = [&](std::size_t e) {
        return basis[e].words.empty() ? converted.data() + converted_at[e] : basis[e].words.data();
    };
    std::vector<BigInt> scratch_a, scratch_b;
    auto integers = [](const ZElem& z, std::vector<BigInt>& scratch) -> const std::vector<BigInt>& {
        if (z.words.empty()) return z.coeffs;
        scratch.assign(z.words.begin(), z.words.end());
        return scratch;
    };
    for (std::size_t q = 0; q < pairs.size(); ++q) {
        pr.sstart.push_back(used);
        const ZElem& a = basis[pairs[q].i];
        const ZElem& b = basis[pairs[q].j];
        // The pair's halves hold one column per term, which bounds its entries.
        qn::check(q + 1 < pr.starts.size() && pr.starts[q + 1] <= pr.halves.size() &&
                      pr.starts[q + 1] - pr.starts[q] == (a.mons.size() - 1) + (b.mons.size() - 1),
                  "index out of range");
        if (small[pairs[q].i] && small[pairs[q].j]) {
            const std::uint32_t* ca = pr.halves.data() + pr.starts[q];
            const std::uint32_t* cb = ca + (a.mons.size() - 1);
            const std::size_t na = a.mons.size() - 1, nb = b.mons.size() - 1;
            // The same values in words: with strictly ascending halves a column has at most
            // one term of each, and fa a_t - fb b_t fits 128 bits. The merge takes each
            // column past the one before exactly when both halves ascend strictly; else the
            // row's entries are dropped and it takes the general road below. The entries are
            // written through a local count (the rare integer value goes through `keep`).
            const std::size_t row_start = used, big_start = pr.sbig.size();
            const std::int64_t* wa = words_of(pairs[q].i);
            const std::int64_t* wb = words_of(pairs[q].j);
            const std::int64_t g = std::gcd(wa[0], wb[0]);
            const __int128 fa = wb[0] / g, fb = wa[0] / g;
            ++wa;
            ++wb;
            std::size_t u = used;
            std::int64_t before = -1;
            bool rising = true;
            // A non-zero value at column col, kept as a word where it fits.
            auto put = [&](std::uint32_t col, __int128 w) __attribute__((always_inline)) {
                rising &= static_cast<std::int64_t>(col) > before;
                before = col;
                if (w == 0) return;
                const auto word = static_cast<std::int64_t>(w);
                if (word == w) {
                    ents[u++] = WordEntry{col, false, word};
                    return;
                }
                used = u;
                keep(col, BigInt(w));
                u = used;
            };
            std::size_t x = 0, y = 0;
            while (x < na && y < nb) {
                if (ca[x] < cb[y]) {
                    put(ca[x], fa * wa[x]);
                    ++x;
                } else if (cb[y] < ca[x]) {
                    put(cb[y], -(fb * wb[y]));
                    ++y;
                } else {
                    put(ca[x], fa * wa[x] - fb * wb[y]);
                    ++x;
                    ++y;
                }
            }
            for (; x < na; ++x) put(ca[x], fa * wa[x]);
            for (; y < nb; ++y) put(cb[y], -(fb * wb[y]));
            if (rising) {
                used = u;
                continue;
            }
            used = row_start;
            pr.sbig.resize(big_start);
        }
        const std::vector<BigInt>& ac = integers(a, scratch_a);
        const std::vector<BigInt>& bc = integers(b, scratch_b);
        const BigInt g = ac.front().gcd(bc.front());
        const BigInt fa = bc.front() / g, fb = ac.front() / g;
        // The two halves, each by ascending column (a monomial multiple keeps the order of an
        // element's terms), merged; values that meet in one column are summed.
        const std::uint32_t* ca = pr.halves.data() + pr.starts[q];
        const std::uint32_t* cb = ca + (a.mons.size() - 1);
        const std::size_t na = a.mons.size() - 1, nb = b.mons.size() - 1;
        const bool fa1 = fa.is_one(), fb1 = fb.is_one();   // equal leading coefficients
        if (std::is_sorted(ca, ca + na) && std::is_sorted(cb, cb + nb)) {
            // Each value is fa a_t - fb b_t summed over the column. A product f * c is formed
            // under the same size limit as any product.
            auto product = [&v](const BigInt& f, const BigInt& c) { bigint::mul_to(v, f, c); };
            std::size_t x = 0, y = 0;
            while (x < na || y < nb) {
                // The first value of the column is set, the rest added to it.
                std::uint32_t col;
                if (y == nb || (x < na && ca[x] <= cb[y])) {
                    col = ca[x];
                    if (fa1)
                        mpz_set(v.raw(), ac[x + 1].raw());
                    else
                        product(fa, ac[x + 1]);
                    ++x;
                } else {
                    col = cb[y];
                    if (fb1)
                        mpz_set(v.raw(), bc[y + 1].raw());
                    else
                        product(fb, bc[y + 1]);
                    mpz_neg(v.raw(), v.raw());
                    ++y;
                }
                for (; x < na && ca[x] == col; ++x) {
                    if (fa1)
                        v += ac[x + 1];
                    else
                        addmul(v, fa, ac[x + 1]);
                }
                for (; y < nb && cb[y] == col; ++y) {
                    if (fb1)
                        v -= bc[y + 1];
                    else
                        submul(v, fb, bc[y + 1]);
                }
                keep(col, v);
            }
            continue;
        }
        std::vector<std::pair<std::uint32_t, BigInt>> terms;
        terms.reserve(na + nb);
        const std::uint32_t* c = ca;
        for (std::size_t t = 1; t < a.mons.size(); ++t) terms.emplace_back(*c++, fa1 ? ac[t] : fa * ac[t]);
        for (std::size_t t = 1; t < b.mons.size(); ++t) terms.emplace_back(*c++, -(fb1 ? bc[t] : fb * bc[t]));
        std::stable_sort(terms.begin(), terms.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (std::size_t t = 0; t < terms.size();) {
            std::size_t u = t + 1;
            while (u < terms.size() && terms[u].first == terms[t].first) terms[t].second += terms[u++].second;
            keep(terms[t].first, terms[t].second);
            t = u;
        }
    }
    pr.sstart.push_back(used);
    pr.sents.resize(used);

    // The pivot columns of every image: each reducer row has its own leading column, and its
    // leading coefficient is a unit modulo every prime that gives an image, so the pivots the
    // S-pair rows reach are the same modulo every such prime.
    const std::vector<std::uint32_t> P = reach(pr, basis.size());
    const CoeffBits cbits(basis);
    gcd::Primes source(gcd::START_31);
    const std::size_t t = threads();
    std::vector<multimodular::Image> accepted;
    // The accepted images' rows go back to the pool however the certificate ends.
    kept_rows().reserve(ROOM_SETS);
    struct GiveBack {
        std::vector<multimodular::Image>& images;
        ~GiveBack() {
            for (auto& im : images) give_room(std::move(im.rows));
        }
    } const give_back{accepted};
    multimodular::RowCacheOf<multimodular::WordRow> cache;
    BigResidues residues;
    const bool has_big = !pr.sbig.empty() || std::any_of(basis.begin(), basis.end(), [](const ZElem& z) {
        return z.words.empty() && std::any_of(z.coeffs.begin(), z.coeffs.end(), [](const BigInt& c) { return !bigint::w64::fits_i64(c.raw()); });
    });
    std::size_t failed = 0, drawn = 0;
    BigInt M(1);
    for (;;) {
        interrupt::poll();
        if (drawn > MAX_PRIMES) return Outcome::GaveUp;
        std::vector<std::uint64_t> primes;
        for (std::size_t b = 0; b < t; ++b) primes.push_back(source.next());
        drawn += primes.size();
        std::vector<std::vector<Row>> room(primes.size());
        for (auto& r : room) r = take_room();
        // One prime a batch: the integer values are reduced modulo this prime times the next
        // one the source will give, and the next batch takes its residues from the same
        // reductions. The residues are the same as reduced directly, so whether that batch
        // comes changes nothing.
        const BigResidues* pre = nullptr;
        if (primes.size() == 1 && has_big) {
            if (!residues.serves(primes[0])) {
                gcd::Primes ahead = source;
                residues.make(primes[0] * ahead.next(), basis, pr);
            }
            pre = &residues;
        }
        // The rows of later images keep only their values where their columns are the first
        // accepted image's.
        const std::vector<Row>* first = accepted.empty() ? nullptr : &accepted.front().rows;
        std::vector<std::optional<PrimeImage>> images;
        if (pr.ncols < INLINE_COLUMNS) {
            for (std::size_t b = 0; b < primes.size(); ++b)
                images.push_back(image_at_prime(primes[b], basis, pr, P, std::move(room[b]), pre, first));
        } else {
            std::vector<std::size_t> which(primes.size());
            std::iota(which.begin(), which.end(), std::size_t{0});
            images = run_parallel(std::span<const std::size_t>(which), t, [&](std::size_t b) {
                return image_at_prime(primes[b], basis, pr, P, std::move(room[b]), pre, first);
            });
        }
        for (std::size_t b = 0; b < primes.size(); ++b) {
            auto& im = images[b];
            if (!im) continue;
            if (!im->all_zero) {
                if (dbg) trace_line("certify: an S-polynomial does not reduce to 0 modulo %llu\n", static_cast<unsigned long long>(primes[b]));
                return Outcome::Refuted;
            }
            accepted.push_back(multimodular::Image{primes[b], std::move(im->rows)});
            M *= BigInt(primes[b]);
        }
        if (accepted.empty()) continue;
        const Clock::time_point t0 = Clock::now();
        const std::size_t hard_row = cache.fail_row, hard_pos = cache.fail_pos;
        auto lifted = multimodular::reconstruct_rows_opt(accepted, MARGIN, false, cache);
        if (dbg) {
            std::size_t done = 0;
            for (const auto& r : cache.rows) done += r.has_value();
            trace_line("certify: %zu primes, reconstruction %s in %.3fs (hard (%zu, %zu), rows done %zu)\n", accepted.size(),
                 lifted ? "true" : "false", std::chrono::duration<double>(Clock::now() - t0).count(), hard_row, hard_pos,
                 done);
        }
        if (!lifted) {
            if (cache.lost) {
                // A row lifted from images now let go disagrees with a later one: the lifting
                // starts anew from the primes still to come.
                for (auto& im : accepted) give_room(std::move(im.rows));
                accepted.clear();
                M = BigInt(1);
            } else {
                // Rows answered are not read from these images again.
                multimodular::let_go_answered(accepted, cache);
            }
            continue;
        }
        const auto [B, ok] = bound(*lifted, P, pr, basis, cbits, M.bits());
        if (dbg)
            trace_line("certify: %zu columns, %zu pivots needed, %zu primes (%llu bits), bound %llu bits\n", pr.ncols, P.size(),
                 accepted.size(), static_cast<unsigned long long>(M.bits()), static_cast<unsigned long long>(B));
        if (ok) {
            multimodular::give_back(std::move(*lifted));
            return Outcome::Proven;
        }
        if (failed == MAX_FAILED_BOUNDS) return Outcome::GaveUp;
        ++failed;
        // The rows stand while the images to come agree with them.
        multimodular::keep_answer(accepted, std::move(*lifted), cache);
    }
}

}  // namespace mpoly::certify
