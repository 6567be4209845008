// One F4 matrix: the symbolic preprocessing that completes the rows with reducer rows and
// numbers the columns, the memory estimate, and the elimination by the sparse eliminator
// (p < 2^31) or by dense 64-bit rows (larger primes).
#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "arith/nmod_mat.hpp"
#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "f4_internal.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/threads.hpp"

namespace mpoly::f4 {

using detail::MonoIndex;
using detail::NONE;

namespace {

using Clock = std::chrono::steady_clock;

// Up to this many rows are eliminated on one thread.
constexpr std::size_t MAX_SINGLE_THREAD_ROWS = 31;
// Primes from 2^31 on leave the 32-bit values of the sparse eliminator.
constexpr std::uint64_t SMALL_PRIME_BOUND = std::uint64_t{1} << 31;
// The dense path for large primes polls before every 16th row.
constexpr std::uint64_t LARGE_POLL_MASK = 15;
// The preprocessing polls once per this many reducer rows.
constexpr std::uint64_t SYMBOLIC_POLL_MASK = 255;
// The pivot rows' entries are made room for this many at a time (a fill this small
// stays on the vector stores).
constexpr std::size_t PIVOT_ENTRY_BLOCK = 256;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Work lists of the preprocessing kept on each thread from one matrix to the next: a list
// comes back when its capacity is at most POOL_LIMIT elements (and more than the one there).
constexpr std::size_t POOL_LIMIT = std::size_t{1} << 16;

struct Pool {
    std::vector<std::uint32_t> slots, pivot_at, stack, col_of, reducer_index;
    std::vector<std::uint64_t> monos, reducer_leads, reducer_words, packed;
    std::vector<std::pair<order::Key, std::uint32_t>> keyed;
    std::vector<unsigned __int128> reducer_order;
};

thread_local Pool pool;

template <class T>
std::vector<T> take(std::vector<T>& from) {
    std::vector<T> v = std::move(from);
    from = {};
    v.clear();
    return v;
}

template <class T>
void give_back(std::vector<T>& to, std::vector<T>& v) {
    if (v.capacity() > to.capacity() && v.capacity() <= POOL_LIMIT) to = std::move(v);
}

// The symbolic part of a matrix: every monomial numbered in the order met, the pivot rows
// (the seeded ones first, then those the preprocessing chose) and the rows to reduce, both
// as lists of monomial numbers.
struct Symbolic {
    explicit Symbolic(std::size_t expected)
        : index(expected, take(pool.slots), take(pool.monos)),
          pivot_at(take(pool.pivot_at)),
          col_of(take(pool.col_of)),
          packed(take(pool.packed)),
          stack(take(pool.stack)) {}
    Symbolic(Symbolic&&) = default;
    Symbolic& operator=(Symbolic&&) = delete;
    ~Symbolic() {
        give_back(pool.slots, index.slot_storage());
        give_back(pool.monos, index.mono_storage());
        give_back(pool.pivot_at, pivot_at);
        give_back(pool.col_of, col_of);
        give_back(pool.packed, packed);
        give_back(pool.stack, stack);
    }

    MonoIndex index;
    std::vector<std::uint32_t> pivot_at;      // per monomial number: its pivot row, or NONE
    std::vector<Multiple> pivots;
    std::vector<std::size_t> pivot_start;     // pivot i: entries [start[i], start[i + 1]); starts {0}
    std::vector<std::uint32_t> pivot_entries;   // in use up to pivot_start.back(), then spare
    std::vector<std::uint32_t> row_entries;   // the given monomials, numbered
    std::vector<std::uint32_t> col_of;        // per monomial number: its column
    std::vector<std::uint64_t> col_mono;      // per column: its monomial
    std::vector<std::uint64_t> packed;        // the sort keys of the columns
    std::vector<std::uint32_t> stack;         // monomials still to visit
    std::size_t ncols = 0;
};

// The basis elements that may reduce a monomial, in the order of preference of
// F4::reducer: active before inactive, then fewer terms, then lower index; the first whose
// leading monomial divides is the reducer. The leading monomials are padded to whole blocks
// of SCAN_BLOCK with the guard word, which divides nothing ((m | guard) - guard = m has no
// guard bit set) and stands for no element.
constexpr std::size_t SCAN_BLOCK = 8;

#ifdef QN_X86
// The position of the first of leads[0, n) (n a multiple of SCAN_BLOCK) that divides m
// (mg = m | guard), or n: eight leading monomials per step.
__attribute__((target("avx2"))) std::size_t first_divisor_avx2(const std::uint64_t* leads, std::size_t n,
                                                                std::uint64_t mg, std::uint64_t guard) {
    const __m256i vm = _mm256_set1_epi64x(static_cast<long long>(mg));
    const __m256i vg = _mm256_set1_epi64x(static_cast<long long>(guard));
    for (std::size_t i = 0; i < n; i += SCAN_BLOCK) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leads + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leads + i + 4));
        const __m256i da = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_sub_epi64(vm, a), vg), vg);
        const __m256i db = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_sub_epi64(vm, b), vg), vg);
        if (_mm256_testz_si256(_mm256_or_si256(da, db), _mm256_or_si256(da, db))) continue;
        const unsigned hits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(da))) |
                              (static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(db))) << 4);
        return i + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return n;
}
#endif

struct ReducerList {
    std::vector<std::uint64_t> leads;
    std::vector<std::uint32_t> index;
    std::uint64_t guard;
    bool vector;

    explicit ReducerList(const F4& s) : leads(take(pool.reducer_leads)), index(take(pool.reducer_index)), guard(s.guard) {
        const std::size_t n = s.basis.size();
        const std::size_t padded = (n + SCAN_BLOCK - 1) / SCAN_BLOCK * SCAN_BLOCK;
        leads.reserve(padded);
        index.reserve(padded);
        // The preference as one sort key: inactive above active, then the length, then the
        // index; in one word (31 bits of length, 32 of index) when they fit.
        constexpr std::uint64_t WORD_LEN = std::uint64_t{1} << 31;
        bool word = n <= std::numeric_limits<std::uint32_t>::max();
        for (std::size_t k = 0; k < n && word; ++k) word = s.basis[k].size() < WORD_LEN;
        // The reducers in the order of the sorted keys, whose low 32 bits are the index.
        auto in_order = [&](auto& order) {
            std::sort(order.begin(), order.end());
            for (const auto key : order) {
                const auto k = static_cast<std::uint32_t>(key);
                leads.push_back(s.leads[k]);
                index.push_back(k);
            }
        };
        if (word) {
            std::vector<std::uint64_t> order = take(pool.reducer_words);
            order.resize(n);
            for (std::size_t k = 0; k < n; ++k)
                order[k] = (s.active[k] ? 0 : std::uint64_t{1} << 63) | (std::uint64_t{s.basis[k].size()} << 32) | k;
            in_order(order);
            give_back(pool.reducer_words, order);
        } else {
            // The length capped far above any row a matrix can hold.
            std::vector<unsigned __int128> order = take(pool.reducer_order);
            order.resize(n);
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint64_t len = std::min<std::uint64_t>(s.basis[k].size(), std::uint64_t{1} << 62);
                order[k] = (static_cast<unsigned __int128>((s.active[k] ? 0 : std::uint64_t{1} << 63) | len) << 64) | k;
            }
            in_order(order);
            give_back(pool.reducer_order, order);
        }
        leads.resize(padded, guard);
        index.resize(padded, NONE);
#ifdef QN_X86
        vector = nmod_mat::avx2_active();
#else
        vector = false;
#endif
    }

    ReducerList(const ReducerList&) = delete;
    ReducerList& operator=(const ReducerList&) = delete;
    ~ReducerList() {
        give_back(pool.reducer_leads, leads);
        give_back(pool.reducer_index, index);
    }

    std::uint32_t find(std::uint64_t m) const {
        const std::uint64_t mg = m | guard;
        const std::size_t n = leads.size();
#ifdef QN_X86
        if (vector) {
            const std::size_t i = first_divisor_avx2(leads.data(), n, mg, guard);
            return i < n ? index[i] : NONE;
        }
#endif
        for (std::size_t i = 0; i < n; ++i)
            if (((mg - leads[i]) & guard) == guard) return index[i];
        return NONE;
    }
};

void guard_size(const Symbolic& s, std::uint64_t rows, std::uint64_t threads) {
    const std::uint64_t bytes =
        matrix_bytes(s.pivot_start.back() + s.row_entries.size(), s.pivots.size() + rows, s.index.size(), threads);
    if (bytes > MATRIX_BUDGET) throw TooLarge{matrix_too_large_message(bytes)};
}

// The preprocessing over the given monomials (rows flattened) and the seeded reducers.
// None on an exponent overflow.
std::optional<Symbolic> symbolic(const F4& st, const Reducers& seeded, std::span<const std::uint64_t> monos,
                                 std::uint64_t rows, std::uint64_t threads) {
    // The index and the lists of monomials are sized for a quarter of the given monomials:
    // the rows share most of their monomials, and the index grows by doubling when the
    // preprocessing adds more. Measured cheaper than sizing for all of them, whose table
    // is mostly zeroed and never used.
    const std::size_t expected = monos.size() / 4 + 64;
    Symbolic s(expected);
    std::vector<std::uint32_t>& stack = s.stack;
    stack.reserve(expected);
    s.pivot_at.reserve(expected);
    s.pivot_entries.reserve(2 * monos.size());
    // A pivot row leads at its own monomial: at most one per monomial, commonly about half.
    s.pivots.reserve(expected / 2);
    s.pivot_start.reserve(expected / 2 + 1);
    s.pivot_start.push_back(0);
    // Every monomial numbered has its pivot_at entry, NONE until a pivot row leads there;
    // pivot_at may run ahead of the index (it grows by doubling), with NONE beyond it.
    auto intern = [&](std::uint64_t w) {
        bool fresh = false;
        const std::uint32_t i = s.index.intern(w, fresh);
        if (fresh) {
            if (s.pivot_at.size() <= i) s.pivot_at.push_back(NONE);
            stack.push_back(i);
        }
        return i;
    };
    // A pivot row u * basis[k]; false on an exponent overflow.
    auto add_pivot = [&](std::uint64_t u, std::uint64_t k, std::uint32_t lead) {
        const Terms& b = st.basis[k];
        s.pivot_at[lead] = static_cast<std::uint32_t>(s.pivots.size());
        s.pivots.push_back({u, k});
        const std::size_t base = s.pivot_start.back();
        const std::size_t end = base + b.size();
        // Grown a block at a time within its capacity (not row by row), and as needed
        // beyond it.
        if (s.pivot_entries.size() < end)
            s.pivot_entries.resize(std::max(end, std::min(s.pivot_entries.capacity(), end + PIVOT_ENTRY_BLOCK)));
        std::uint32_t* const o = s.pivot_entries.data() + base;
        o[0] = lead;
        const Terms::value_type* tail = b.data() + 1;
        if (!s.index.intern_each(b.size() - 1, [&](std::size_t j) { return u + tail[j].first; }, st.guard, o + 1,
                                 stack))
            return false;
        if (s.pivot_at.size() < s.index.size()) s.pivot_at.resize(std::max(2 * s.pivot_at.size(), s.index.size()), NONE);
        s.pivot_start.push_back(end);
        if ((s.pivots.size() & SYMBOLIC_POLL_MASK) == 0) {
            interrupt::poll();
            guard_size(s, rows, threads);
        }
        return true;
    };

    // The given monomials, numbered in blocks between polls.
    constexpr std::size_t GIVEN_BLOCK = 65536;
    s.row_entries.resize(monos.size());
    for (std::size_t at = 0; at < monos.size(); at += GIVEN_BLOCK) {
        interrupt::poll();
        const std::uint64_t* from = monos.data() + at;
        s.index.intern_each(std::min(GIVEN_BLOCK, monos.size() - at), [&](std::size_t j) { return from[j]; }, 0,
                            s.row_entries.data() + at, stack);
    }
    s.pivot_at.resize(s.index.size(), NONE);
    bool overflow = false;
    seeded.for_each([&](std::uint64_t m, const Multiple& r) {
        if (overflow) return;
        const Terms& b = st.basis[r.k];
        if ((r.u + b.front().first) & st.guard) {
            overflow = true;
            return;
        }
        const std::uint32_t lead = intern(m);   // m = u + the element's leading monomial
        if (!add_pivot(r.u, r.k, lead)) overflow = true;
    });
    if (overflow) return std::nullopt;

    const ReducerList reducers(st);
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        if (s.pivot_at[i] != NONE) continue;
        const std::uint64_t m = s.index.mono(i);
        const std::uint32_t k = reducers.find(m);
        if (k == NONE) continue;
        if (!add_pivot(m - st.leads[k], k, i)) return std::nullopt;
    }
    guard_size(s, rows, threads);
    s.pivot_entries.resize(s.pivot_start.back());

    // Columns by decreasing key. A key (hi, lo) has lo below 2^(nvars bits) (hi is the total
    // degree, or 0): when (hi, lo, monomial number) fit one word side by side, the words
    // are sorted (the keys are distinct); else the keys with the numbers.
    const order::Packing pk = st.packing();
    const std::size_t n = s.index.size();
    const std::uint64_t* const mono = s.index.monos().data();
    s.col_of.resize(n);
    s.col_mono.resize(n);
    const std::uint64_t lo_bits = std::uint64_t{pk.nvars} * pk.bits;
    const auto ib = static_cast<unsigned>(std::bit_width(n));
    bool packed_fit = lo_bits + ib < 64;
    if (packed_fit) {
        std::vector<std::uint64_t>& packed = s.packed;
        packed.resize(n);
        const auto lb = static_cast<unsigned>(lo_bits);
        // Every hi ORed together: whether each of them fits the bits left above lo and the number.
        std::uint64_t his = 0;
        order::for_each_key(pk, mono, n, [&packed, &his, lb, ib](std::size_t i, order::Key k) {
            const auto hi = static_cast<std::uint64_t>(k >> 64);
            his |= hi;
            packed[i] = (((hi << lb) | static_cast<std::uint64_t>(k)) << ib) | i;
        });
        packed_fit = lb + ib == 0 || (his >> (64 - lb - ib)) == 0;
        if (packed_fit) {
            std::sort(packed.begin(), packed.end());
            const std::uint64_t low = (std::uint64_t{1} << ib) - 1;
            for (std::uint32_t c = 0; c < n; ++c) {
                const std::uint64_t i = packed[n - 1 - c] & low;
                s.col_of[i] = c;
                s.col_mono[c] = mono[i];
            }
        }
    }
    if (!packed_fit) {
        std::vector<std::pair<order::Key, std::uint32_t>> keyed = take(pool.keyed);
        keyed.resize(n);
        order::for_each_key(pk, mono, n, [&keyed](std::size_t i, order::Key k) {
            keyed[i] = {k, static_cast<std::uint32_t>(i)};
        });
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::uint32_t c = 0; c < n; ++c) {
            s.col_of[keyed[c].second] = c;
            s.col_mono[c] = mono[keyed[c].second];
        }
        give_back(pool.keyed, keyed);
    }
    s.ncols = n;
    return s;
}

bool f4_debug() { return qn::env_switch("QN_F4_DEBUG"); }

// QN_F4_FL: "0" forces the row-by-row reduction, "1" the column-block one.
int forced_strategy() {
    const char* v = std::getenv("QN_F4_FL");
    if (v == nullptr) return -1;
    if (std::strcmp(v, "0") == 0) return 0;
    if (std::strcmp(v, "1") == 0) return 1;
    return -1;
}

void shape_line(const Symbolic& s, const std::vector<spelim::Row>& piv, const std::vector<spelim::Row>& rows,
                const spelim::Pivots& pv) {
    const std::size_t npiv = piv.size();
    double total = 0, a_part = 0, row_a = 0;
    for (const auto& r : piv) {
        total += static_cast<double>(r.cols.size());
        for (std::size_t j = 1; j < r.cols.size(); ++j) a_part += pv.rows[r.cols[j]] != nullptr;
    }
    for (const auto& r : rows)
        for (const std::uint32_t c : r.cols) row_a += pv.rows[c] != nullptr;
    const double dp = static_cast<double>(std::max<std::size_t>(npiv, 1));
    const double dr = static_cast<double>(std::max<std::size_t>(rows.size(), 1));
    char buf[256];
    const int len = std::snprintf(buf, sizeof buf,
                                  "shape: deg? cols %zu pivots %zu B-cols %zu rows %zu | pivot len %.1f (A part %.1f) | "
                                  "row A-entries %.1f\n",
                                  s.ncols, npiv, s.ncols - npiv, rows.size(), total / dp, a_part / dp, row_a / dr);
    std::fwrite(buf, 1, static_cast<std::size_t>(len), stderr);
}

std::vector<Terms> to_terms(const std::vector<std::uint64_t>& col_mono, const std::vector<spelim::Row>& rows) {
    std::vector<Terms> out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        interrupt::poll_every(i, 255);
        const auto& r = rows[i];
        const std::size_t len = std::min(r.cols.size(), r.vals.size());
        out[i].reserve(len);
        for (std::size_t j = 0; j < len; ++j) out[i].emplace_back(col_mono[r.cols[j]], r.vals[j]);
    }
    return out;
}

}  // namespace

std::uint64_t matrix_bytes(std::uint64_t entries, std::uint64_t rows, std::uint64_t ncols, std::uint64_t threads) {
    // Per entry: its monomial number, and column and value in the eliminator's row (or a
    // 64-bit value on the dense path). Per row: two vectors and a pointer. Per column: the
    // monomial, its key, the numbering tables and the pivot pointer, and one 64-bit
    // accumulator entry for each worker.
    const long double b = static_cast<long double>(entries) * 16 + static_cast<long double>(rows) * 64 +
                          static_cast<long double>(ncols) * (48 + 8 * static_cast<long double>(std::max<std::uint64_t>(threads, 1)));
    return b >= 1.8e19L ? ~std::uint64_t{0} : static_cast<std::uint64_t>(b);
}

std::string matrix_too_large_message(std::uint64_t bytes) {
    return "groebner matrix too large: about " + std::to_string(bytes) + " bytes";
}

namespace {

void preprocessed_line(const Symbolic& s, std::size_t reducers) {
    if (!f4_debug()) return;
    char buf[128];
    const int len = std::snprintf(buf, sizeof buf, "f4: preprocessed %zu monomials %zu reducers t %.3f\n",
                                  s.index.size(), reducers, seconds_since_t0());
    std::fwrite(buf, 1, static_cast<std::size_t>(len), stderr);
}

Columns columns_of(const F4& st, const Symbolic& s) {
    const order::Packing pk = st.packing();
    Columns cols(s.ncols);
    order::for_each_key(pk, s.col_mono.data(), s.ncols, [&](std::size_t c, order::Key k) { cols[c] = {k, s.col_mono[c]}; });
    return cols;
}

}  // namespace

std::optional<Columns> F4::preprocess(Reducers& reducers, std::span<const std::uint64_t> monos) const {
    auto s = symbolic(*this, reducers, monos, 0, 1);
    if (!s) return std::nullopt;
    for (std::size_t i = 0; i < s->pivots.size(); ++i)
        reducers.try_emplace(s->index.mono(s->pivot_entries[s->pivot_start[i]]), s->pivots[i]);
    preprocessed_line(*s, reducers.size());
    return columns_of(*this, *s);
}

std::optional<Layout> F4::preprocess_layout(const Reducers& seeded, std::span<const std::uint64_t> monos) const {
    auto s = symbolic(*this, seeded, monos, 0, 1);
    if (!s) return std::nullopt;
    // The seeded rows are pivots too, each at its own leading monomial: the completed
    // reducers would be exactly the pivots.
    preprocessed_line(*s, s->pivots.size());
    Layout out;
    out.cols = std::move(s->col_mono);
    // The monomial numbers become column numbers in place.
#pragma GCC unroll 4
    for (std::uint32_t& i : s->row_entries) i = s->col_of[i];
    out.given = std::move(s->row_entries);
    out.pivots = std::move(s->pivots);
    out.pivot_start = std::move(s->pivot_start);
#pragma GCC unroll 4
    for (std::uint32_t& i : s->pivot_entries) i = s->col_of[i];
    out.pivot_cols = std::move(s->pivot_entries);
    return out;
}

std::optional<std::vector<Terms>> F4::reduce_rows(Reducers reducers, std::vector<Terms> rows, bool echelon) const {
    const bool timing = f4_debug();
    Clock::time_point t0, t1, t2;
    if (timing) t0 = Clock::now();
    const std::uint64_t p = modulus.n();
    const std::size_t workers = rows.size() <= MAX_SINGLE_THREAD_ROWS ? 1 : mpoly::threads();

    std::vector<std::uint64_t> monos;
    {
        std::size_t total = 0;
        for (const auto& r : rows) total += r.size();
        monos.reserve(total);
        for (const auto& r : rows)
            for (const auto& t : r) monos.push_back(t.first);
    }
    auto sym = symbolic(*this, reducers, monos, rows.size(), workers);
    if (!sym) return std::nullopt;
    const Symbolic& s = *sym;
    preprocessed_line(s, s.pivots.size());
    if (timing) {
        PHASES[0] += since(t0);
        t1 = Clock::now();
    }
    const std::size_t ncols = s.ncols;
    LASTCOLS = ncols;
    const std::vector<std::uint64_t>& col_mono = s.col_mono;

    if (p < SMALL_PRIME_BOUND) {
        const auto p32 = static_cast<std::uint32_t>(p);
        std::vector<spelim::Row> piv(s.pivots.size());
        spelim::Pivots pv{std::vector<const spelim::Row*>(ncols, nullptr), p32};
        for (std::size_t i = 0; i < piv.size(); ++i) {
            interrupt::poll_every(i, 1023);
            const Terms& b = basis[s.pivots[i].k];
            const std::size_t start = s.pivot_start[i], len = s.pivot_start[i + 1] - start;
            auto& r = piv[i];
            r.cols.resize(len);
            r.vals.resize(len);
            for (std::size_t j = 0; j < len; ++j) {
                r.cols[j] = s.col_of[s.pivot_entries[start + j]];
                r.vals[j] = static_cast<std::uint32_t>(b[j].second);
            }
            pv.rows[r.cols[0]] = &r;
        }
        std::vector<spelim::Row> in(rows.size());
        {
            std::size_t at = 0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                interrupt::poll_every(i, 1023);
                auto& r = in[i];
                const std::size_t len = rows[i].size();
                r.cols.resize(len);
                r.vals.resize(len);
                for (std::size_t j = 0; j < len; ++j) {
                    r.cols[j] = s.col_of[s.row_entries[at + j]];
                    r.vals[j] = static_cast<std::uint32_t>(rows[i][j].second);
                }
                at += len;
                Terms().swap(rows[i]);
            }
        }
        if (timing) {
            PHASES[1] += since(t1);
            t2 = Clock::now();
        }
        if (qn::env_switch("QN_F4_SHAPE")) shape_line(s, piv, in, pv);
        std::vector<spelim::Row> out;
        switch (forced_strategy()) {
            case 0: out = pv.reduce(in, ncols, workers); break;
            case 1: out = spelim::reduce_fl(pv, in, ncols, workers); break;
            default: out = spelim::reduce_auto(pv, in, ncols, workers); break;
        }
        in.clear();
        if (echelon) out = spelim::back_reduce(spelim::echelonize(std::move(out), ncols, p32, workers), ncols, p32);
        if (timing) PHASES[2] += since(t2);
        return to_terms(col_mono, out);
    }

    // Primes from 2^31 on: one dense accumulator of residues, rows reduced one after the
    // other; with echelon output each new row becomes a pivot for the rows after it.
    std::vector<std::uint32_t> pivot_of(ncols, NONE);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> prow(s.pivots.size());
    for (std::size_t i = 0; i < prow.size(); ++i) {
        interrupt::poll_every(i, 1023);
        const Terms& b = basis[s.pivots[i].k];
        const std::size_t start = s.pivot_start[i], len = s.pivot_start[i + 1] - start;
        prow[i].resize(len);
        for (std::size_t j = 0; j < len; ++j) prow[i][j] = {s.col_of[s.pivot_entries[start + j]], b[j].second};
        pivot_of[prow[i][0].first] = static_cast<std::uint32_t>(i);
    }
    if (timing) {
        PHASES[1] += since(t1);
        t2 = Clock::now();
    }
    std::vector<std::uint64_t> acc(ncols, 0);
    std::vector<Terms> out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if ((i & LARGE_POLL_MASK) == 0) interrupt::poll();
        std::size_t c0 = ncols;
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            const std::uint32_t c = s.col_of[s.row_entries[at + j]];
            acc[c] = rows[i][j].second;
            c0 = std::min<std::size_t>(c0, c);
        }
        at += rows[i].size();
        std::size_t lead = ncols;
        for (std::size_t c = c0; c < ncols; ++c) {
            const std::uint64_t a = acc[c];
            if (a == 0) continue;
            if (pivot_of[c] == NONE) {
                if (lead == ncols) lead = c;
                continue;
            }
            const std::uint64_t t = p - a;
            for (const auto& [d, v] : prow[pivot_of[c]]) acc[d] = modulus.add(acc[d], modulus.mul(t, v));
        }
        std::vector<std::pair<std::uint32_t, std::uint64_t>> got;
        for (std::size_t c = c0; c < ncols; ++c)
            if (acc[c] != 0) {
                got.emplace_back(static_cast<std::uint32_t>(c), acc[c]);
                acc[c] = 0;
            }
        if (!echelon) {
            Terms t;
            t.reserve(got.size());
            for (const auto& [c, v] : got) t.emplace_back(col_mono[c], v);
            out.push_back(std::move(t));
            continue;
        }
        if (lead == ncols) continue;
        const std::uint64_t inv = *modulus.inv(got.front().second);
        for (auto& e : got) e.second = modulus.mul(e.second, inv);
        Terms t;
        t.reserve(got.size());
        for (const auto& [c, v] : got) t.emplace_back(col_mono[c], v);
        out.push_back(std::move(t));
        pivot_of[lead] = static_cast<std::uint32_t>(prow.size());
        prow.push_back(std::move(got));
    }
    if (timing) PHASES[2] += since(t2);
    return out;
}

double seconds_since_t0() {
    const auto now = Clock::now();
    if (!T0) T0 = now;
    if (now < *T0) return 0.0;
    return std::chrono::duration<double>(now - *T0).count();
}

std::array<double, 3> phase_seconds() { return PHASES; }

}  // namespace mpoly::f4
