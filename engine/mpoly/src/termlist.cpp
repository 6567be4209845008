// Packed term lists modulo a word prime: coefficients of one variable's powers, dense
// univariate images, canonical order, sums, products (sorted partial products, a hash table
// or halving of the shorter operand by size, and a dense array for dense operands of a known
// packing), truncated bivariate products, exact division by a heap, the Taylor shift, and
// splitting by the powers of one variable.
#include "termlist.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <span>
#include <type_traits>

#include "arith/nmod_mat.hpp"
#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "core/u64_map.hpp"
#include "core/wide.hpp"

namespace mpoly::hensel {

namespace {

// Descending words; a type of its own, so the sorts inline the comparison.
struct ByWordDesc {
    using Term = std::pair<std::uint64_t, std::uint64_t>;
    bool operator()(const Term& a, const Term& b) const { return a.first > b.first; }
};
constexpr ByWordDesc by_word_desc{};

// From 2^20 + 1 partial products on, the shorter operand is halved.
constexpr std::uint64_t SPLIT_PRODUCTS = (std::uint64_t{1} << 20) + 1;
// Up to this many partial products a sort beats the hash table.
constexpr std::uint64_t SORT_PRODUCTS = 64;
// Up to this many cells (16 bytes each) a product of lists with a packing may go to a
// dense array.
constexpr std::uint64_t BOX_CELLS = std::uint64_t{1} << 18;

// Calls visit(i, word) for the cells i of a dense array indexed by the exponents in mixed
// radix (variable v of stride `stride[v]`), in decreasing word order. The exponents, the word
// and the index are kept by a counter, so no cell needs a division; the last variable's
// cells take a loop of their own.
template <class Visit>
void for_each_cell_down(const Packing& pk, const std::vector<std::uint64_t>& radix,
                        const std::vector<std::uint64_t>& stride, Visit visit) {
    const std::size_t last = pk.nvars - 1;
    std::vector<std::uint64_t> digit(pk.nvars);
    std::uint64_t w = 0, i = 0;
    for (std::size_t v = 0; v < pk.nvars; ++v)
        digit[v] = radix[v] - 1, w |= pk.power(v, radix[v] - 1), i += (radix[v] - 1) * stride[v];
    const std::uint64_t step = stride[last], unit = pk.power(last, 1), top = radix[last] - 1;
    for (;;) {
        for (std::uint64_t d = top;; --d) {
            visit(i, w);
            if (d == 0) break;
            i -= step, w -= unit;
        }
        i += top * step, w += top * unit;
        std::size_t v = last;
        while (v-- > 0) {
            if (digit[v] > 0) {
                --digit[v];
                w -= pk.power(v, 1);
                i -= stride[v];
                break;
            }
            digit[v] = radix[v] - 1;
            w += pk.power(v, radix[v] - 1);
            i += (radix[v] - 1) * stride[v];
        }
        if (v > last) return;   // every digit wrapped: all cells visited
    }
}

// The same with variable 0 the slowest digit and the last one the fastest.
template <class Visit>
void for_each_cell_down(const Packing& pk, const std::vector<std::uint64_t>& radix, Visit visit) {
    std::vector<std::uint64_t> stride(pk.nvars);
    std::uint64_t at = 1;
    for (std::size_t v = pk.nvars; v-- > 0;) stride[v] = at, at *= radix[v];
    for_each_cell_down(pk, radix, stride, visit);
}

#ifdef QN_X86
// One operand of a dense product as runs of consecutive cells: a run starts at cell `lo` and
// holds `len` residues (a multiple of four, the last ones 0) from `at` on. Gaps of at most
// RUN_GAP cells inside a run are filled with zeros, which cost less than a new run.
struct Runs {
    struct Run {
        std::uint64_t lo;
        std::size_t at, len;
    };
    std::vector<Run> runs;
    std::vector<std::uint64_t> values;
};
constexpr std::uint64_t RUN_GAP = 4;
// From this many pairs on, a product pays for sorting its operand into runs.
constexpr std::uint64_t RUN_PAIRS = 2048;

// The runs of the terms (cell, residue), sorted by cell.
void make_runs(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cells, Runs& out) {
    out.runs.clear();
    out.values.clear();
    auto close = [&] {
        auto& r = out.runs.back();
        out.values.resize(r.at + ((out.values.size() - r.at + 3) & ~std::size_t{3}), 0);
        r.len = out.values.size() - r.at;
    };
    for (const auto& [k, c] : cells) {
        if (!out.runs.empty()) {
            const auto& r = out.runs.back();
            const std::uint64_t next = r.lo + (out.values.size() - r.at);
            if (k - next <= RUN_GAP) {
                out.values.resize(out.values.size() + (k - next), 0);
                out.values.push_back(c);
                continue;
            }
            close();
        }
        out.runs.push_back({k, out.values.size(), 0});
        out.values.push_back(c);
    }
    if (!out.runs.empty()) close();
}

// o += c x lane by lane, each product of residues below 2^32 exact in its 64-bit lane.
__attribute__((target("avx2"))) inline void add_product_avx2(__m256i* o, __m256i c, __m256i x) {
    _mm256_storeu_si256(o, _mm256_add_epi64(_mm256_loadu_si256(o), _mm256_mul_epu32(c, x)));
}

// acc[ia[i] + run] += ca[i] * run for the terms i of one operand and one run of the other
// (base = acc + the run's first cell), the run's K vectors of four cells held in registers.
template <std::size_t K>
__attribute__((target("avx2"))) inline void add_run_avx2(std::uint64_t* base, const std::uint64_t* v,
                                                        const std::uint64_t* ia, const std::uint64_t* ca,
                                                        std::size_t na) {
    static_assert(K >= 1 && K <= 4);
    const __m256i* w = reinterpret_cast<const __m256i*>(v);
    const __m256i x0 = _mm256_loadu_si256(w), x1 = K > 1 ? _mm256_loadu_si256(w + 1) : x0,
                  x2 = K > 2 ? _mm256_loadu_si256(w + 2) : x0, x3 = K > 3 ? _mm256_loadu_si256(w + 3) : x0;
    for (std::size_t i = 0; i < na; ++i) {
        __m256i* o = reinterpret_cast<__m256i*>(base + ia[i]);
        const __m256i c = _mm256_set1_epi64x(static_cast<long long>(ca[i]));
        add_product_avx2(o, c, x0);
        if constexpr (K > 1) add_product_avx2(o + 1, c, x1);
        if constexpr (K > 2) add_product_avx2(o + 2, c, x2);
        if constexpr (K > 3) add_product_avx2(o + 3, c, x3);
    }
}

// The largest field at `shift` (below 2^62 after `mask`) over the words of f, four words a
// step.
__attribute__((target("avx2"))) std::uint64_t degree_avx2(const TermsModP& f, std::uint32_t shift, std::uint64_t mask) {
    static_assert(sizeof(f[0]) == 16);
    const auto* t = reinterpret_cast<const __m256i*>(f.data());
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(mask));
    __m256i top = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 4 <= f.size(); i += 4, t += 2) {
        // The words of terms i, i + 2, i + 1 and i + 3.
        const __m256i words = _mm256_unpacklo_epi64(_mm256_loadu_si256(t), _mm256_loadu_si256(t + 1));
        const __m256i d = _mm256_and_si256(_mm256_srl_epi64(words, count), m);
        top = _mm256_blendv_epi8(top, d, _mm256_cmpgt_epi64(d, top));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), top);
    std::uint64_t best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < f.size(); ++i) best = std::max(best, (f[i].first >> shift) & mask);
    return best;
}

// The same for every run; the cells past a run's last term receive products by 0. The
// caller bounds the sums below 2^64.
__attribute__((target("avx2"))) void add_runs_avx2(std::uint64_t* acc, const Runs& b, const std::uint64_t* ia,
                                                   const std::uint64_t* ca, std::size_t na) {
    for (const auto& r : b.runs) {
        const std::uint64_t* v = b.values.data() + r.at;
        std::uint64_t* base = acc + r.lo;
        // Sixteen cells (four vectors) at a time.
        for (std::size_t t = 0; t < r.len; t += 16) switch (std::min<std::size_t>(4, (r.len - t) / 4)) {
                case 1: add_run_avx2<1>(base + t, v + t, ia, ca, na); break;
                case 2: add_run_avx2<2>(base + t, v + t, ia, ca, na); break;
                case 3: add_run_avx2<3>(base + t, v + t, ia, ca, na); break;
                default: add_run_avx2<4>(base + t, v + t, ia, ca, na); break;
            }
    }
}
#endif

TermsModP mul_table(const TermsModP& S, const TermsModP& L, const nmod::Modulus& m) {
    const std::uint64_t N = static_cast<std::uint64_t>(S.size()) * L.size();
    // Dense operands have far fewer distinct products than pairs: start small and grow.
    qn::U64Map<std::uint64_t> table(std::min<std::uint64_t>(S.size() + L.size(), N));
    std::uint64_t count = 0;
    for (const auto& [sw, sc] : S) {
        interrupt::poll_every(++count, 255);
        for (const auto& [lw, lc] : L) {
            std::uint64_t& v = *table.try_emplace(sw + lw, 0).first;
            v = m.add(v, m.mul(sc, lc));
        }
    }
    TermsModP out;
    out.reserve(table.size());
    table.for_each([&](std::uint64_t w, std::uint64_t c) {
        if (c != 0) out.emplace_back(w, c);
    });
    std::sort(out.begin(), out.end(), by_word_desc);
    return out;
}

}  // namespace

TermsModP coeff(const Packing& pk, const TermsModP& f, std::size_t v, std::uint64_t k) {
    TermsModP out;
    for (const auto& t : f)
        if (pk.field(t.first, v) == k) out.emplace_back(pk.clear(t.first, v), t.second);
    return out;
}

Uni univ(const Packing& pk, const TermsModP& f, std::size_t v) {
    std::uint64_t top = 0;
    for (const auto& t : f) top = std::max(top, pk.field(t.first, v));
    Uni u(f.empty() ? 0 : top + 1, 0);
    for (const auto& t : f) u[pk.field(t.first, v)] = t.second;
    nmod_poly::trim(u);
    return u;
}

TermsModP from_univ(const Packing& pk, const Uni& u, std::size_t v) {
    TermsModP out;
    for (std::size_t k = u.size(); k-- > 0;)
        if (u[k] != 0) out.emplace_back(pk.power(v, k), u[k]);
    return out;
}

TermsModP normalize(TermsModP f, std::uint64_t p) {
    std::sort(f.begin(), f.end(), by_word_desc);
    std::size_t w = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (w > 0 && f[w - 1].first == f[i].first) {
            const std::uint64_t s = f[w - 1].second + f[i].second;
            f[w - 1].second = s >= p || s < f[i].second ? s - p : s;
            continue;
        }
        if (w > 0 && f[w - 1].second == 0) --w;
        f[w++] = f[i];
    }
    if (w > 0 && f[w - 1].second == 0) --w;
    f.resize(w);
    return f;
}

namespace {

// a + (b with every coefficient c read as value(c)), merged in descending word order.
template <class Value>
TermsModP merge(const TermsModP& a, const TermsModP& b, std::uint64_t p, Value value) {
    TermsModP out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first > b[j].first) {
            out.push_back(a[i++]);
        } else if (a[i].first < b[j].first) {
            out.emplace_back(b[j].first, value(b[j].second));
            ++j;
        } else {
            const std::uint64_t c = value(b[j].second);
            const std::uint64_t s = a[i].second >= p - c ? a[i].second - (p - c) : a[i].second + c;
            if (s != 0) out.emplace_back(a[i].first, s);
            ++i, ++j;
        }
    }
    out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    for (; j < b.size(); ++j) out.emplace_back(b[j].first, value(b[j].second));
    return out;
}

}  // namespace

TermsModP add(const TermsModP& a, const TermsModP& b, std::uint64_t p) {
    return merge(a, b, p, [](std::uint64_t c) { return c; });
}

TermsModP sub(const TermsModP& a, const TermsModP& b, std::uint64_t p) {
    return merge(a, b, p, [p](std::uint64_t c) { return p - c; });
}

std::optional<TermsModP> divexact(const Packing& pk, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m) {
    if (b.empty()) return std::nullopt;
    if (a.empty()) return TermsModP{};
    // In an integral domain degrees add, so every quotient term has x_v-degree at most
    // deg_v a - deg_v b. Holding the quotient to these bounds stops a division that cannot
    // be exact after a few terms, and keeps every sum of a quotient word and a word of b
    // inside its fields (each field stays at most deg_v a), so no field carries.
    std::vector<std::uint64_t> bound(pk.nvars);
    for (std::size_t v = 0; v < pk.nvars; ++v) {
        std::uint64_t da = 0, db = 0;
        for (const auto& t : a) da = std::max(da, pk.field(t.first, v));
        for (const auto& t : b) db = std::max(db, pk.field(t.first, v));
        if (db > da) return std::nullopt;
        bound[v] = da - db;
    }
    const std::uint64_t lead = b.front().first, inv = *m.inv(b.front().second), p = m.n();
    // A division by a single term is a scaling with the words shifted.
    if (b.size() == 1) {
        TermsModP q;
        q.reserve(a.size());
        for (const auto& [w, c] : a) {
            for (std::size_t v = 0; v < pk.nvars; ++v)
                if (pk.field(w, v) < pk.field(lead, v)) return std::nullopt;
            q.emplace_back(w - lead, m.mul(c, inv));
        }
        return q;
    }
    // Monagan and Pearce's heap division: the heap holds, for every quotient term i, the next
    // product q_i b_j not yet subtracted, so each monomial's coefficient is settled when it
    // reaches the top, and the remainder is never written out.
    struct Entry {
        std::uint64_t word;
        std::uint32_t i, j;
    };
    auto below = [](const Entry& x, const Entry& y) { return x.word < y.word; };
    std::vector<Entry> heap;
    TermsModP q;
    // Products below 2^64 sum in 128 bits for 2^64 steps; wider moduli reduce every step.
    const bool narrow = (p >> 32) == 0;
    std::size_t next = 0;
    std::uint64_t steps = 0;
    while (next < a.size() || !heap.empty()) {
        std::uint64_t w = next < a.size() ? a[next].first : 0;
        if (!heap.empty() && (next == a.size() || heap.front().word > w)) w = heap.front().word;
        // The coefficient of w: a's minus the products that reach w.
        std::uint64_t c = 0;
        if (next < a.size() && a[next].first == w) c = a[next++].second;
        unsigned __int128 sub = 0;
        while (!heap.empty() && heap.front().word == w) {
            interrupt::poll_every(++steps, 0xFFFF);
            std::pop_heap(heap.begin(), heap.end(), below);
            Entry& e = heap.back();
            const unsigned __int128 t = static_cast<unsigned __int128>(q[e.i].second) * b[e.j].second;
            sub = narrow ? sub + t : m.reduce_wide(sub + t);
            if (++e.j < b.size()) {
                e.word = q[e.i].first + b[e.j].first;
                std::push_heap(heap.begin(), heap.end(), below);
            } else {
                heap.pop_back();
            }
        }
        c = m.sub(c, m.reduce_wide(sub));
        if (c == 0) continue;
        for (std::size_t v = 0; v < pk.nvars; ++v) {
            const std::uint64_t e = pk.field(w, v), l = pk.field(lead, v);
            if (e < l || e - l > bound[v]) return std::nullopt;
        }
        if (q.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        q.emplace_back(w - lead, m.mul(c, inv));
        heap.push_back({q.back().first + b[1].first, static_cast<std::uint32_t>(q.size() - 1), 1});
        std::push_heap(heap.begin(), heap.end(), below);
    }
    return q;
}

TermsModP mul(const TermsModP& a, const TermsModP& b, const nmod::Modulus& m) {
    if (a.empty() || b.empty()) return {};
    const TermsModP& S = a.size() < b.size() ? a : b;
    const TermsModP& L = a.size() < b.size() ? b : a;
    const std::uint64_t N = static_cast<std::uint64_t>(S.size()) * L.size();
    if (N >= SPLIT_PRODUCTS && S.size() >= 2) {
        const auto half = static_cast<std::ptrdiff_t>(S.size() / 2);
        const TermsModP lo(S.begin(), S.begin() + half), hi(S.begin() + half, S.end());
        return add(mul(lo, L, m), mul(hi, L, m), m.n());
    }
    if (N > SORT_PRODUCTS) return mul_table(S, L, m);
    TermsModP all;
    all.reserve(N);
    for (const auto& s : S)
        for (const auto& l : L) all.emplace_back(s.first + l.first, m.mul(s.second, l.second));
    return normalize(std::move(all), m.n());
}

TermsModP mul(const Packing& pk, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m) {
    return mul_sum(pk, {{&a, &b}}, m);
}

TermsModP mul_sum(const Packing& pk, const std::vector<std::pair<const TermsModP*, const TermsModP*>>& products,
                  const nmod::Modulus& m) {
    // A dense array indexed by the exponents in mixed radix, the radix of every variable one
    // more than the largest sum of its degrees in a pair, so that indices add like monomials;
    // the 128-bit sums are reduced once per cell. Taken when that box holds at most twice as
    // many cells as there are pairs of terms and p < 2^32 (each product below 2^64): the
    // lifts around a random point multiply such dense lists. Otherwise the products are
    // formed one by one and added.
    std::uint64_t pairs = 0;
    for (const auto& [a, b] : products) pairs += static_cast<std::uint64_t>(a->size()) * b->size();
    auto one_by_one = [&] {
        TermsModP sum;
        for (const auto& [a, b] : products) {
            TermsModP t = mul(*a, *b, m);
            sum = sum.empty() ? std::move(t) : add(sum, t, m.n());
        }
        return sum;
    };
    if (pairs == 0) return {};
    if ((products.size() == 1 && pairs <= SORT_PRODUCTS) || (m.n() >> 32) != 0) return one_by_one();
    std::vector<std::uint64_t> radix(pk.nvars), stride(pk.nvars);
    std::uint64_t cells = 1;
    const std::uint64_t mask = pk.mask();
#ifdef QN_X86
    const bool runs = nmod_mat::avx2_active();
#else
    const bool runs = false;
#endif
    auto degree = [&](const TermsModP& f, std::uint32_t shift) {
#ifdef QN_X86
        if (runs && pk.bits < 62) return degree_avx2(f, shift, mask);
#endif
        std::uint64_t d = 0;
        for (const auto& t : f) d = std::max(d, (t.first >> shift) & mask);
        return d;
    };
    for (std::size_t v = pk.nvars; v-- > 0;) {
        std::uint64_t top = 0;
        const std::uint32_t shift = pk.offset(v);
        for (const auto& [a, b] : products) {
            if (a->empty() || b->empty()) continue;
            top = std::max(top, degree(*a, shift) + degree(*b, shift));
        }
        radix[v] = top + 1;
        stride[v] = cells;
        cells *= radix[v];
        if (cells > BOX_CELLS || cells > 2 * pairs) return one_by_one();
    }
    std::size_t inner = pk.nvars - 1;
    if (runs) {
        // The variable of the largest radix varies fastest, so that the runs of cells are
        // long; the others follow in their order.
        for (std::size_t v = pk.nvars; v-- > 0;)
            if (radix[v] > radix[inner]) inner = v;
        std::uint64_t at = radix[inner];
        stride[inner] = 1;
        for (std::size_t v = pk.nvars; v-- > 0;)
            if (v != inner) stride[v] = at, at *= radix[v];
    }
    // The index of a word: the variables of radix 1 add nothing.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> digits;
    for (std::size_t v = 0; v < pk.nvars; ++v)
        if (radix[v] > 1) digits.emplace_back(pk.offset(v), stride[v]);
    auto index = [&](std::uint64_t w) {
        std::uint64_t i = 0;
        for (const auto& [shift, s] : digits) i += ((w >> shift) & mask) * s;
        return i;
    };
    // Every cell sums at most `pairs` products below (p - 1)^2: when that total fits in a
    // word, the cells are words (half the memory, no carries); else 128-bit sums.
    const std::uint64_t top = m.n() - 1;
    const bool narrow = top == 0 || pairs <= std::numeric_limits<std::uint64_t>::max() / (top * top);
    const nmod::Barrett word(m.n());
    auto accumulate = [&](auto cell) {
        using Cell = decltype(cell);
        constexpr bool by_runs_ok = std::is_same_v<Cell, std::uint64_t>;
        // Room for the zeros that end the last run.
        std::vector<Cell> acc(cells + (by_runs_ok && runs ? 4 : 0), 0);
        std::vector<std::uint64_t> ib;
        std::uint64_t count = 0;
#ifdef QN_X86
        Runs br;
        std::vector<std::uint64_t> ia, ca;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted;
        std::vector<std::uint64_t> row_start, cell_of, row_of;
#endif
        for (const auto& [a, b] : products) {
#ifdef QN_X86
            if constexpr (by_runs_ok) {
                if (runs && a->size() * b->size() >= RUN_PAIRS) {
                    // b's terms by cell: by rows (all digits but the fastest) with a
                    // counting sort, each row's terms in increasing order of the fastest
                    // digit, which is the reverse of their order in b.
                    const std::uint64_t fast = radix[inner], rows = cells / fast;
                    row_start.assign(rows + 1, 0);
                    cell_of.resize(b->size()), row_of.resize(b->size());
                    for (std::size_t j = 0; j < b->size(); ++j) {
                        cell_of[j] = index((*b)[j].first);
                        ++row_start[(row_of[j] = cell_of[j] / fast) + 1];
                    }
                    for (std::uint64_t q = 0; q < rows; ++q) row_start[q + 1] += row_start[q];
                    sorted.resize(b->size());
                    for (std::size_t j = b->size(); j-- > 0;)
                        sorted[row_start[row_of[j]]++] = {cell_of[j], (*b)[j].second};
                    make_runs(sorted, br);
                    // The terms of a by their cell modulo 4: two steps in a row then write
                    // either the same four cells or disjoint ones, never overlapping ones,
                    // which would stall the loads behind the stores.
                    sorted.clear();
                    for (const auto& [w, c] : *a) sorted.emplace_back(index(w), c);
                    std::size_t first[5] = {0, 0, 0, 0, 0};
                    for (const auto& t : sorted) ++first[(t.first & 3) + 1];
                    for (std::size_t l = 1; l < 4; ++l) first[l + 1] += first[l];
                    ia.resize(a->size()), ca.resize(a->size());
                    for (const auto& [k, c] : sorted) {
                        const std::size_t at = first[k & 3]++;
                        ia[at] = k, ca[at] = c;
                    }
                    // Polled once per block of terms of a.
                    constexpr std::size_t BLOCK = 64;
                    for (std::size_t i = 0; i < a->size(); i += BLOCK) {
                        interrupt::poll();
                        add_runs_avx2(acc.data(), br, ia.data() + i, ca.data() + i, std::min(BLOCK, a->size() - i));
                    }
                    continue;
                }
            }
#endif
            ib.resize(b->size());
            for (std::size_t j = 0; j < b->size(); ++j) ib[j] = index((*b)[j].first);
            // Eight, four, then two terms of a at a time share the loads of b's indices and
            // residues.
            std::size_t i = 0;
            for (; i + 8 <= a->size(); i += 8) {
                interrupt::poll_every(++count, 127);
                Cell* row[8];
                Cell c[8];
                for (std::size_t t = 0; t < 8; ++t) row[t] = acc.data() + index((*a)[i + t].first), c[t] = (*a)[i + t].second;
                for (std::size_t j = 0; j < b->size(); ++j) {
                    const Cell bj = (*b)[j].second;
                    const std::uint64_t k = ib[j];
                    row[0][k] += c[0] * bj;
                    row[1][k] += c[1] * bj;
                    row[2][k] += c[2] * bj;
                    row[3][k] += c[3] * bj;
                    row[4][k] += c[4] * bj;
                    row[5][k] += c[5] * bj;
                    row[6][k] += c[6] * bj;
                    row[7][k] += c[7] * bj;
                }
            }
            for (; i + 4 <= a->size(); i += 4) {
                interrupt::poll_every(++count, 127);
                Cell* row0 = acc.data() + index((*a)[i].first);
                Cell* row1 = acc.data() + index((*a)[i + 1].first);
                Cell* row2 = acc.data() + index((*a)[i + 2].first);
                Cell* row3 = acc.data() + index((*a)[i + 3].first);
                const Cell c0 = (*a)[i].second, c1 = (*a)[i + 1].second, c2 = (*a)[i + 2].second,
                           c3 = (*a)[i + 3].second;
                for (std::size_t j = 0; j < b->size(); ++j) {
                    const Cell bj = (*b)[j].second;
                    const std::uint64_t k = ib[j];
                    row0[k] += c0 * bj;
                    row1[k] += c1 * bj;
                    row2[k] += c2 * bj;
                    row3[k] += c3 * bj;
                }
            }
            for (; i + 2 <= a->size(); i += 2) {
                interrupt::poll_every(++count, 127);
                Cell* row0 = acc.data() + index((*a)[i].first);
                Cell* row1 = acc.data() + index((*a)[i + 1].first);
                const Cell c0 = (*a)[i].second, c1 = (*a)[i + 1].second;
                for (std::size_t j = 0; j < b->size(); ++j) {
                    const Cell bj = (*b)[j].second;
                    row0[ib[j]] += c0 * bj;
                    row1[ib[j]] += c1 * bj;
                }
            }
            if (i < a->size()) {
                Cell* row = acc.data() + index((*a)[i].first);
                const Cell c = (*a)[i].second;
                for (std::size_t j = 0; j < b->size(); ++j) row[ib[j]] += c * (*b)[j].second;
            }
        }
        // A nonzero cell takes at least one pair.
        TermsModP out(std::min(cells, pairs));
        auto* o = out.data();
        for_each_cell_down(pk, radix, stride, [&](std::uint64_t i, std::uint64_t w) {
            if (acc[i] == 0) return;
            std::uint64_t c;
            if constexpr (std::is_same_v<Cell, std::uint64_t>) c = word.reduce(acc[i]);
            else c = m.reduce_wide(acc[i]);
            if (c != 0) o->first = w, o->second = c, ++o;
        });
        out.resize(static_cast<std::size_t>(o - out.data()));
        return out;
    };
    return narrow ? accumulate(std::uint64_t{0}) : accumulate(static_cast<unsigned __int128>(0));
}

TermsModP mul_trunc(const Packing& pk, const TermsModP& a, const TermsModP& b, std::size_t x, std::size_t y,
                    std::uint64_t d, const nmod::Modulus& m) {
    // Kronecker's substitution x -> z^S, y -> z with S = 2d + 1: the y-degrees of a product
    // of operands truncated at d stay below S, so no two monomials of the product meet.
    const std::uint64_t S = 2 * d + 1;
    auto pack = [&](const TermsModP& f) {
        Uni u;
        for (const auto& [w, c] : f) {
            const std::uint64_t ey = pk.field(w, y);
            if (ey > d) continue;
            const std::uint64_t i = pk.field(w, x) * S + ey;
            if (u.size() <= i) u.resize(i + 1, 0);
            u[i] = c;
        }
        return u;
    };
    const Uni u = nmod_poly::mul(pack(a), pack(b), m);
    TermsModP out;
    for (std::size_t i = u.size(); i-- > 0;)
        if (u[i] != 0 && i % S <= d) out.emplace_back(pk.power(x, i / S) | pk.power(y, i % S), u[i]);
    return normalize(std::move(out), m.n());
}

namespace {

#ifdef QN_X86
// sum[j s + k] = sum over q < n with j <= q of M[q n + j] a[q s + k], for j < outs and k < s:
// the lines of one block of the shift side by side, four at a time, each product of
// residues below 2^32 exact in its 64-bit lane. Output j is first met at q = j, where M
// holds the leading coefficient 1 of (x + c)^j: it is set there, so `sum` needs no
// clearing. The caller bounds the sums (n products each) below 2^64.
__attribute__((target("avx2"))) void shift_lines_avx2(const std::uint32_t* a, std::uint64_t* sum,
                                                      const std::uint64_t* M, std::uint64_t n, std::uint64_t s,
                                                      std::uint64_t outs) {
    for (std::uint64_t q = 0; q < n; ++q) {
        const std::uint32_t* aq = a + q * s;
        for (std::uint64_t j = 0; j <= q && j < outs; ++j) {
            const std::uint64_t mj = M[q * n + j];
            std::uint64_t* out = sum + j * s;
            std::uint64_t k = 0;
            if (j == q) {
                for (; k + 4 <= s; k += 4)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                                        _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aq + k))));
                for (; k < s; ++k) out[k] = aq[k];
                continue;
            }
            if (mj == 0) continue;
            const __m256i c = _mm256_set1_epi64x(static_cast<long long>(mj));
            for (; k + 4 <= s; k += 4) {
                const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aq + k)));
                __m256i* o = reinterpret_cast<__m256i*>(out + k);
                _mm256_storeu_si256(o, _mm256_add_epi64(_mm256_loadu_si256(o), _mm256_mul_epu32(c, x)));
            }
            for (; k < s; ++k) out[k] += mj * aq[k];
        }
    }
}

#endif

// Multiplication by a fixed residue c, by Shoup's precomputed quotient floor(c 2^64 / p) when
// p < 2^63: the estimate leaves a remainder below 2p, so one subtraction ends it.
class Times {
public:
    Times(std::uint64_t c, const nmod::Modulus& m)
        : m_(m), p_(m.n()), c_(m.reduce(c)), shoup_((p_ >> 63) == 0),
          w_(shoup_ ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(c_) << 64) / p_) : 0) {}
    std::uint64_t operator()(std::uint64_t x) const {
        if (!shoup_) return m_.mul(c_, x);
        const std::uint64_t r = x * c_ - qn::mul_wide(x, w_).hi * p_;
        return r >= p_ ? r - p_ : r;
    }

private:
    const nmod::Modulus& m_;
    std::uint64_t p_, c_;
    bool shoup_;
    std::uint64_t w_;
};

// The shift of every (v, c) in a dense array indexed by the exponents in mixed radix
// (read as in for_each_cell_down, which gives the canonical order), all lines along x_v at
// once, side by side in the innermost loop. Absent when the box of degrees holds more than
// four cells per term that the shifted list can have: the product of the shifted variables'
// degrees plus one and the number of distinct monomials in the other variables.
std::optional<TermsModP> shift_dense(const Packing& pk, const TermsModP& f,
                                     std::vector<std::pair<std::size_t, std::uint64_t>> shifts, const nmod::Modulus& m,
                                     std::optional<std::pair<std::size_t, std::uint64_t>> cap = std::nullopt) {
    constexpr std::uint64_t FILL = 4;
    // Lines side by side from this many on take the lazy kernel (all of them with AVX2,
    // four lines per step).
    constexpr std::uint64_t LAZY_STRIDE = 8;
    std::vector<std::uint64_t> radix(pk.nvars), stride(pk.nvars);
    std::uint64_t cells = 1;
    for (std::size_t u = pk.nvars; u-- > 0;) {
        std::uint64_t top = 0;
        for (const auto& t : f) top = std::max(top, pk.field(t.first, u));
        if (top >= BOX_CELLS) return std::nullopt;
        radix[u] = top + 1;
        stride[u] = cells;
        cells *= radix[u];
        if (cells > BOX_CELLS) return std::nullopt;
    }
    if (cells > FILL * f.size()) {
        std::uint64_t span = 1, keep = ~std::uint64_t{0};
        for (const auto& [v, c] : shifts) span *= radix[v], keep = pk.clear(keep, v);
        std::vector<std::uint64_t> rest;
        rest.reserve(f.size());
        for (const auto& t : f) rest.push_back(t.first & keep);
        std::sort(rest.begin(), rest.end());
        const auto distinct = static_cast<std::uint64_t>(std::unique(rest.begin(), rest.end()) - rest.begin());
        if (cells > FILL * span * distinct) return std::nullopt;
    }
    // The capped variable, when shifted, goes first, and the array then drops its powers
    // above the cap, so the later variables shift fewer lines; when not shifted, its powers
    // above the cap are not read.
    const auto capped = cap ? std::find_if(shifts.begin(), shifts.end(), [&](const auto& s) { return s.first == cap->first; })
                            : shifts.end();
    const bool cap_first = cap && capped != shifts.end() && cap->second + 1 < radix[cap->first];
    if (cap_first) std::rotate(shifts.begin(), capped, capped + 1);
    std::uint64_t count = 0;
    const std::uint64_t p = m.n();
    const nmod::Barrett word(p);
    // The residues in 32 bits below 2^31, for the lazy kernel, kept there from one variable
    // to the next (`in32`: a32 holds the current values, not a); they start there.
    std::vector<std::uint64_t> a;
    std::vector<std::uint32_t> a32;
    bool in32 = p < nmod_mat::SMALL_PRIME_BOUND;
    auto index = [&](std::uint64_t w) {
        std::uint64_t i = 0;
        for (std::size_t u = 0; u < pk.nvars; ++u) i += pk.field(w, u) * stride[u];
        return i;
    };
    auto skipped = [&](std::uint64_t w) {
        return cap && capped == shifts.end() && pk.field(w, cap->first) > cap->second;
    };
    if (in32) {
        a32.assign(cells, 0);
        for (const auto& [w, x] : f)
            if (!skipped(w)) {
                const std::uint64_t i = index(w), t = a32[i] + x;
                a32[i] = static_cast<std::uint32_t>(t >= p ? t - p : t);
            }
    } else {
        a.assign(cells, 0);
        for (const auto& [w, x] : f)
            if (!skipped(w)) {
                const std::uint64_t i = index(w);
                a[i] = m.add(a[i], x);
            }
    }
    auto to_words = [&] {
        if (in32) a.assign(a32.begin(), a32.end()), in32 = false;
    };
    // Keeps the powers 0 .. cap of the capped variable only, in the array that holds the values.
    auto drop_above_cap = [&] {
        const std::size_t v = cap->first;
        const std::uint64_t s = stride[v], keep = (cap->second + 1) * s, block = radix[v] * s;
        radix[v] = cap->second + 1;
        auto drop = [&](auto& values) {
            std::uint64_t out = 0;
            for (std::uint64_t base = 0; base < cells; base += block, out += keep)
                std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(base), keep,
                            values.begin() + static_cast<std::ptrdiff_t>(out));
            values.resize(out);
        };
        if (in32)
            drop(a32);
        else
            drop(a);
        cells = 1;
        for (std::size_t u = pk.nvars; u-- > 0;) stride[u] = cells, cells *= radix[u];
    };
    for (std::size_t step = 0; step < shifts.size(); ++step) {
        if (step == 1 && cap_first) drop_above_cap();
        const auto [v, c] = shifts[step];
        const Times times_c(c, m);
        const std::uint64_t n = radix[v], s = stride[v];
        // The powers of the capped variable above the cap are dropped next: not formed.
        const std::uint64_t outs = step == 0 && cap_first ? cap->second + 1 : n;
        // When n products of residues sum below 2^64, every line is multiplied by the matrix
        // of (x + c)^q, q < n, with the sums reduced once: no chain of dependent reductions.
        if (n <= 64 && static_cast<unsigned __int128>(p - 1) * (p - 1) * n <= std::numeric_limits<std::uint64_t>::max()) {
            std::vector<std::uint64_t> M(n * n, 0);
            std::vector<std::uint64_t> sum_cells(n * s);
            std::uint64_t* const sum = sum_cells.data();
            M[0] = 1;
            for (std::uint64_t q = 1; q < n; ++q)
                for (std::uint64_t j = 0; j <= q; ++j)
                    M[q * n + j] = m.add(j ? M[(q - 1) * n + j - 1] : 0, times_c(M[(q - 1) * n + j]));
            // Below 2^31 the residues are read in 32 bits: with AVX2 every block goes through
            // shift_lines_avx2, otherwise lines of at least a vector's width go through the
            // lazy kernel of nmod_mat (each product in [0, 2p)).
#ifdef QN_X86
            const bool vector = nmod_mat::avx2_active();
#else
            const bool vector = false;
#endif
            if (p < nmod_mat::SMALL_PRIME_BOUND && (vector || s >= LAZY_STRIDE)) {
                const auto p32 = static_cast<std::uint32_t>(p);
                std::vector<std::uint32_t> Ms(vector ? 0 : n * n);
                for (std::uint64_t i = 0; i < Ms.size(); ++i) Ms[i] = nmod_mat::shoup32(M[i], p);
                if (!in32) a32.assign(a.begin(), a.end()), in32 = true;
                const std::span<std::uint64_t> acc(sum, n * s);
                for (std::uint64_t base = 0; base < cells; base += n * s) {
                    interrupt::poll_every(++count, 63);
#ifdef QN_X86
                    if (vector) {
                        shift_lines_avx2(a32.data() + base, sum, M.data(), n, s, outs);
                        spelim::dense_reduce_avx2(std::span<std::uint64_t>(sum, outs * s), word,
                                                  std::span<std::uint32_t>(a32.data() + base, outs * s));
                        continue;
                    }
#endif
                    std::fill_n(sum, outs * s, 0);
                    for (std::uint64_t q = 0; q < n; ++q) {
                        const std::span<const std::uint32_t> aq(a32.data() + base + q * s, s);
                        for (std::uint64_t j = 0; j <= q && j < outs; ++j)
                            if (const std::uint64_t mj = M[q * n + j])
                                nmod_mat::acc_mul(acc.subspan(j * s, s), aq, static_cast<std::uint32_t>(mj),
                                                  Ms[q * n + j], p32);
                    }
                    for (std::uint64_t i = 0; i < outs * s; ++i)
                        a32[base + i] = static_cast<std::uint32_t>(word.reduce(sum[i]));
                }
                continue;
            }
            to_words();
            for (std::uint64_t base = 0; base < cells; base += n * s) {
                interrupt::poll_every(++count, 63);
                std::fill_n(sum, outs * s, 0);
                for (std::uint64_t q = 0; q < n; ++q) {
                    const std::uint64_t* aq = a.data() + base + q * s;
                    for (std::uint64_t j = 0; j <= q && j < outs; ++j) {
                        const std::uint64_t mj = M[q * n + j];
                        if (mj == 0) continue;
                        std::uint64_t* out = sum + j * s;
                        for (std::uint64_t k = 0; k < s; ++k) out[k] += aq[k] * mj;
                    }
                }
                for (std::uint64_t i = 0; i < outs * s; ++i) a[base + i] = word.reduce(sum[i]);
            }
            continue;
        }
        to_words();
        for (std::uint64_t base = 0; base < cells; base += n * s) {
            interrupt::poll_every(++count, 63);
            for (std::uint64_t r = 0; r < n; ++r)
                for (std::uint64_t q = n - 1; q-- > r;) {
                    std::uint64_t* lo = a.data() + base + q * s;
                    const std::uint64_t* hi = lo + s;
                    for (std::uint64_t k = 0; k < s; ++k) lo[k] = m.add(lo[k], times_c(hi[k]));
                }
        }
    }
    if (cap_first && shifts.size() == 1) drop_above_cap();
    TermsModP out;
    out.reserve(f.size());
    auto read = [&](const auto& values) {
        for_each_cell_down(pk, radix, [&](std::uint64_t i, std::uint64_t w) {
            if (values[i] != 0) out.emplace_back(w, values[i]);
        });
    };
    if (in32)
        read(a32);
    else
        read(a);
    return out;
}

}  // namespace

TermsModP taylor_shift(const Packing& pk, const TermsModP& f, std::size_t v, std::uint64_t c,
                       const nmod::Modulus& m) {
    if (c == 0 || f.empty()) return f;
    if (auto d = shift_dense(pk, f, {{v, c}}, m)) return std::move(*d);
    // Otherwise the terms are grouped by the rest of their monomial (x_v cleared), in order
    // of the rest and within a group in the given order; each group is shifted as a dense
    // polynomial in x_v.
    struct Entry {
        std::uint64_t rest, e, c;
    };
    std::vector<Entry> t;
    t.reserve(f.size());
    for (const auto& [w, x] : f) t.push_back({pk.clear(w, v), pk.field(w, v), x});
    std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.rest < b.rest; });
    TermsModP out;
    out.reserve(f.size());
    Uni a;
    const Times times_c(c, m);
    std::uint64_t count = 0;
    for (std::size_t i = 0, j; i < t.size(); i = j) {
        interrupt::poll_every(++count, 63);
        std::uint64_t top = 0;
        for (j = i; j < t.size() && t[j].rest == t[i].rest; ++j) top = std::max(top, t[j].e);
        a.assign(top + 1, 0);
        for (std::size_t k = i; k < j; ++k) a[t[k].e] = t[k].c;
        const std::size_t n = a.size();
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t q = n - 1; q-- > r;) a[q] = m.add(a[q], times_c(a[q + 1]));
        for (std::size_t k = 0; k < n; ++k)
            if (a[k] != 0) out.emplace_back(pk.power(v, k) | t[i].rest, a[k]);
    }
    return normalize(std::move(out), m.n());
}

TermsModP taylor_shift(const Packing& pk, const TermsModP& f,
                       const std::vector<std::pair<std::size_t, std::uint64_t>>& shifts, const nmod::Modulus& m,
                       std::optional<std::pair<std::size_t, std::uint64_t>> cap) {
    std::vector<std::pair<std::size_t, std::uint64_t>> nonzero;
    for (const auto& s : shifts)
        if (s.second != 0) nonzero.push_back(s);
    auto capped = [&](TermsModP g) {
        if (cap) std::erase_if(g, [&](const auto& t) { return pk.field(t.first, cap->first) > cap->second; });
        return g;
    };
    if (f.empty() || nonzero.empty()) return capped(f);
    if (nonzero.size() > 1)
        if (auto d = shift_dense(pk, f, nonzero, m, cap)) return std::move(*d);
    TermsModP g = f;
    for (const auto& [v, c] : nonzero) g = taylor_shift(pk, g, v, c, m);
    return capped(std::move(g));
}

std::vector<TermsModP> split_y(const Packing& pk, const TermsModP& f, std::size_t y, std::uint64_t d) {
    std::vector<TermsModP> out(d + 1);
    // Sized first, so no part grows by reallocation.
    std::vector<std::size_t> size(d + 1, 0);
    for (const auto& t : f)
        if (const std::uint64_t k = pk.field(t.first, y); k <= d) ++size[k];
    for (std::uint64_t k = 0; k <= d; ++k) out[k].reserve(size[k]);
    for (const auto& t : f) {
        const std::uint64_t k = pk.field(t.first, y);
        if (k <= d) out[k].emplace_back(pk.clear(t.first, y), t.second);
    }
    return out;
}

TermsModP join_y(const Packing& pk, const std::vector<TermsModP>& parts, std::size_t y, std::uint64_t p) {
    // Parts in decreasing order, without y and zero residues, are merged as they stand: a
    // word compares by the fields above y's, then by y's, then by those below, and every part
    // decreases in the first and the last. Each group of words with the same fields above
    // y's is taken from the parts in decreasing power of y.
    constexpr std::size_t MERGED_PARTS = 16;
    const std::uint32_t at_y = pk.offset(y);
    const std::uint64_t y_bits = pk.mask() << at_y;
    const std::uint64_t above = at_y + pk.bits >= 64 ? 0 : ~std::uint64_t{0} << (at_y + pk.bits);
    bool merged = parts.size() <= MERGED_PARTS && parts.size() - 1 <= pk.mask();
    std::size_t total = 0;
    for (const auto& f : parts) {
        total += f.size();
        for (std::size_t i = 0; merged && i < f.size(); ++i)
            merged = (f[i].first & y_bits) == 0 && f[i].second != 0 && (i == 0 || f[i - 1].first > f[i].first);
    }
    TermsModP out;
    out.reserve(total);
    if (!merged) {
        for (std::size_t k = 0; k < parts.size(); ++k)
            for (const auto& t : parts[k]) out.emplace_back(t.first | pk.power(y, k), t.second);
        return normalize(std::move(out), p);
    }
    std::size_t next[MERGED_PARTS] = {};
    for (;;) {
        bool any = false;
        std::uint64_t top = 0;
        for (std::size_t k = 0; k < parts.size(); ++k)
            if (next[k] < parts[k].size()) {
                const std::uint64_t hi = parts[k][next[k]].first & above;
                if (!any || hi > top) top = hi, any = true;
            }
        if (!any) return out;
        for (std::size_t k = parts.size(); k-- > 0;) {
            const TermsModP& f = parts[k];
            std::size_t& i = next[k];
            for (; i < f.size() && (f[i].first & above) == top; ++i) out.emplace_back(f[i].first | pk.power(y, k), f[i].second);
        }
    }
}

TermsModP truncate(const Packing& pk, const TermsModP& f, std::size_t y, std::uint64_t d) {
    TermsModP out;
    for (const auto& t : f)
        if (pk.field(t.first, y) <= d) out.push_back(t);
    return out;
}

}  // namespace mpoly::hensel
