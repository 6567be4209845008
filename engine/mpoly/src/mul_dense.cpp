// The dense block product: the trailing t variables, whose exponent ranges in the product
// span at most DENSE_BOX cells, are handled by a dense array indexed in mixed radix; the
// leading variables by chunks of terms that share them. All pairs of chunks landing on one
// outer monomial (a group) accumulate into one array, which is then read out in order.
#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "core/interrupt.hpp"
#include "mpoly/threads.hpp"
#include "mul_internal.hpp"

namespace mpoly::detail {

namespace {

// Declines: more chunk pairs than this (16 bytes each), or more cells to read than four
// times the products plus this slack.
constexpr std::uint64_t MAX_PAIRS = 50'000'000;
constexpr std::uint64_t CELL_SLACK = 65'536;

struct Chunk {
    std::uint64_t outer;
    std::size_t start, end;
    std::uint32_t min, max;
};

struct Pair {
    std::uint64_t key;
    std::uint32_t a, b;
};

struct Job {
    std::size_t start, end;   // range of pairs
    std::uint64_t work;
    std::uint64_t span;       // cells between the group's lowest and highest index
};

std::vector<Chunk> chunks(const std::vector<std::uint64_t>& monos, std::uint64_t outer_mask,
                          const std::vector<std::uint32_t>& idx) {
    std::vector<Chunk> out;
    for (std::size_t i = 0; i < monos.size(); ++i) {
        const std::uint64_t o = monos[i] & outer_mask;
        if (!out.empty() && out.back().outer == o) {
            Chunk& c = out.back();
            c.end = i + 1;
            c.min = std::min(c.min, idx[i]);
            c.max = std::max(c.max, idx[i]);
        } else {
            out.push_back({o, i, i + 1, idx[i], idx[i]});
        }
    }
    return out;
}

// The runs of one operand: maximal stretches of terms inside one chunk whose dense indices go
// down by one from term to term (consecutive exponents of the last variable). Run r is the
// terms [pos[r], pos[r + 1]); the runs of chunk c are [first[c], first[c + 1]).
struct Runs {
    std::vector<std::uint32_t> pos, first;
};

Runs runs(const std::vector<Chunk>& ch, const std::vector<std::uint32_t>& idx) {
    Runs r;
    for (const Chunk& c : ch) {
        r.first.push_back(static_cast<std::uint32_t>(r.pos.size()));
        for (std::size_t p = c.start; p < c.end; ++p)
            if (p == c.start || idx[p] + 1 != idx[p - 1]) r.pos.push_back(static_cast<std::uint32_t>(p));
    }
    r.first.push_back(static_cast<std::uint32_t>(r.pos.size()));
    r.pos.push_back(static_cast<std::uint32_t>(idx.size()));
    return r;
}

// Read-only state of one product, shared by the workers.
struct DenseJob {
    const std::vector<Pair>& pairs;
    const std::vector<Chunk>& ca;
    const std::vector<Chunk>& cb;
    const std::vector<std::uint32_t>& ia;
    const std::vector<std::uint32_t>& ib;
    const std::vector<std::uint64_t>& decode;   // cell index -> inner part of the monomial
    const Runs& ra;
    const Runs& rb;
    std::uint32_t cells;
    const nmod::Modulus* mod;                   // reduce the product, or null

    // The shorter run of a pair has at most this many terms for the unrolled products below.
    // Most runs of a dense product are short, and there a variable-length loop per output
    // cell costs more in loop exits than its few products; 12 keeps the unrolled code in L1i.
    static constexpr std::size_t UNROLLED_RUN = 12;

    // convolve for a shorter run of exactly M terms (M <= n): the loops over a are unrolled,
    // so each output cell is straight-line code.
    template <std::size_t M, class Cell>
    [[gnu::noinline]] static void convolve_short(Cell* out, const std::int64_t* a, const std::int64_t* b,
                                                 std::size_t n) {
#pragma GCC unroll 16
        for (std::size_t s = 0; s + 1 < M; ++s) {
            Cell acc = 0;
#pragma GCC unroll 16
            for (std::size_t j = 0; j <= s; ++j) acc += static_cast<Cell>(a[j]) * b[s - j];
            *(out - s) += acc;
        }
        for (std::size_t s = M - 1; s < n; ++s) {
            const std::int64_t* y = b + s;
            Cell acc = 0;
#pragma GCC unroll 16
            for (std::size_t j = 0; j < M; ++j) acc += static_cast<Cell>(a[j]) * *(y - j);
            *(out - s) += acc;
        }
        // Cell n - 1 + r takes a[r .. M - 1].
        const std::int64_t* z = b + (n - 1);
        Cell* o = out - (n - 1);
#pragma GCC unroll 16
        for (std::size_t r = 1; r < M; ++r) {
            Cell acc = 0;
#pragma GCC unroll 16
            for (std::size_t j = r; j < M; ++j) acc += static_cast<Cell>(a[j]) * *(z - (j - r));
            *(o - r) += acc;
        }
    }

    template <class Cell, std::size_t... M>
    static void convolve_short(std::index_sequence<M...>, Cell* out, const std::int64_t* a, std::size_t m,
                               const std::int64_t* b, std::size_t n) {
        static constexpr void (*kernel[])(Cell*, const std::int64_t*, const std::int64_t*, std::size_t) = {
            &convolve_short<M + 1, Cell>...};
        kernel[m - 1](out, a, b, n);
    }

    // The products of two runs of m and n terms starting at a[0] and b[0] (dense indices going
    // down from `out`), summed per output cell in a register: one store per cell instead of
    // one per product. Any partial sum of a cell is bounded like the cell, so the register
    // never overflows.
    template <class Cell>
    static void convolve(Cell* out, const std::int64_t* a, std::size_t m, const std::int64_t* b, std::size_t n) {
        if (m > n) {
            std::swap(a, b);
            std::swap(m, n);
        }
        if (m <= UNROLLED_RUN)
            convolve_short(std::make_index_sequence<UNROLLED_RUN>{}, out, a, m, b, n);
        else
            convolve_long(out, a, m, b, n);
    }

    // convolve for m > UNROLLED_RUN, m <= n: loops long enough to pay their exits.
    template <class Cell>
    [[gnu::noinline]] static void convolve_long(Cell* out, const std::int64_t* a, std::size_t m,
                                                const std::int64_t* b, std::size_t n) {
        // Cell s sums a[j] b[s - j] over max(0, s - n + 1) <= j <= min(s, m - 1): the count of
        // products rises to m, stays there, and falls again.
        auto dot = [](const std::int64_t* x, const std::int64_t* y, std::size_t c) {
            Cell acc = 0;
            for (; c != 0; --c) acc += static_cast<Cell>(*x++) * *y--;
            return acc;
        };
        std::size_t s = 0;
        for (; s + 1 < m; ++s) *(out - s) += dot(a, b + s, s + 1);
        for (; s + 1 < n; s += 2) {
            // Two cells of the middle stretch at a time: they share the loads of a.
            Cell acc0 = 0, acc1 = 0;
            const std::int64_t* y = b + s;
            for (std::size_t j = 0; j < m; ++j, --y) {
                const Cell u = a[j];
                acc0 += u * y[0];
                acc1 += u * y[1];
            }
            *(out - s) += acc0;
            *(out - s - 1) += acc1;
        }
        for (; s < n; ++s) *(out - s) += dot(a, b + s, m);
        for (; s + 1 < m + n; ++s) *(out - s) += dot(a + (s + 1 - n), b + (n - 1), m + n - 1 - s);
    }

    // Whether a pair of chunks is multiplied run by run: its runs must be long enough that the
    // products per pair of runs outweigh the bookkeeping.
    bool by_runs(std::uint32_t a, std::uint32_t b) const {
        const std::uint64_t na = ra.first[a + 1] - ra.first[a], nb = rb.first[b + 1] - rb.first[b];
        const std::uint64_t products =
            static_cast<std::uint64_t>(ca[a].end - ca[a].start) * (cb[b].end - cb[b].start);
        return products >= 8 * na * nb;
    }

    template <class Cell>
    void by_runs(Cell* cell, std::uint32_t a, std::uint32_t b, const std::vector<std::int64_t>& xa,
                 const std::vector<std::int64_t>& xb) const {
        for (std::uint32_t r = ra.first[a]; r < ra.first[a + 1]; ++r) {
            const std::uint32_t p = ra.pos[r], m = ra.pos[r + 1] - p;
            for (std::uint32_t u = rb.first[b]; u < rb.first[b + 1]; ++u) {
                const std::uint32_t q = rb.pos[u], n = rb.pos[u + 1] - q;
                convolve(cell + ia[p] + ib[q], xa.data() + p, m, xb.data() + q, n);
            }
        }
    }

    // One group's accumulation into `cell`, which is zero outside the group's span; returns
    // the span [bottom, top].
    template <class Cell, class Add>
    std::pair<std::uint32_t, std::uint32_t> accumulate(const Job& g, Cell* cell, const std::vector<std::int64_t>& xa_,
                                                       const std::vector<std::int64_t>& xb_, Add add) const {
        std::uint32_t top = 0, bottom = ~std::uint32_t{0};
        for (std::size_t k = g.start; k < g.end; ++k) {
            const Chunk& A = ca[pairs[k].a];
            const Chunk& B = cb[pairs[k].b];
            top = std::max(top, A.max + B.max);
            bottom = std::min(bottom, A.min + B.min);
            if constexpr (!std::is_same_v<Cell, Acc>) {
                if (by_runs(pairs[k].a, pairs[k].b)) {
                    by_runs(cell, pairs[k].a, pairs[k].b, xa_, xb_);
                    continue;
                }
            }
            for (std::size_t p = A.start; p < A.end; ++p) {
                Cell* base = cell + ia[p];
                const std::uint32_t* qi = ib.data() + B.start;
                const std::size_t nq = B.end - B.start;
                add(base, p, qi, B.start, nq);
            }
        }
        return {bottom, top};
    }

    // The terms of the groups of one batch, in decreasing order. `Cell` is std::int64_t,
    // __int128 or Acc. Polls before every group, so a cancelled product unwinds (from a worker,
    // through the join) and no partial product is ever returned.
    template <class Cell>
    Out run(std::span<const Job> batch, const std::vector<std::int64_t>& xa,
            const std::vector<std::int64_t>& xb) const {
        std::vector<Cell> cell(cells);
        std::uint64_t capacity = 0;
        for (const auto& g : batch) capacity += g.span;
        Out out(capacity, mod);
        for (const auto& g : batch) {
            interrupt::poll();
            const auto [bottom, top] = accumulate(g, cell.data(), xa, xb, [&](Cell* base, std::size_t p, const std::uint32_t* qi,
                                                                      std::size_t q0, std::size_t nq) {
                const std::int64_t c = xa[p];
                const std::int64_t* qc = xb.data() + q0;
                if constexpr (std::is_same_v<Cell, std::int64_t>) {
                    for (std::size_t q = 0; q < nq; ++q) base[qi[q]] += c * qc[q];
                } else if constexpr (std::is_same_v<Cell, __int128>) {
                    for (std::size_t q = 0; q < nq; ++q) base[qi[q]] += static_cast<__int128>(c) * qc[q];
                } else {
                    for (std::size_t q = 0; q < nq; ++q) base[qi[q]].add(static_cast<__int128>(c) * qc[q]);
                }
            });
            const std::uint64_t key = pairs[g.start].key;
            for (std::uint32_t c = top + 1; c-- > bottom;) {
                Cell& v = cell[c];
                if constexpr (std::is_same_v<Cell, std::int64_t>) {
                    if (v != 0) out.push_word(key | decode[c], v);
                } else if constexpr (std::is_same_v<Cell, __int128>) {
                    if (v != 0)
                        out.push(key | decode[c], static_cast<std::uint64_t>(v),
                                 static_cast<std::int64_t>(static_cast<unsigned __int128>(v) >> 64), 0);
                } else {
                    if (!v.is_zero()) out.push(key | decode[c], v.lo, v.hi, v.carry);
                }
                v = Cell{};
            }
        }
        return out;
    }
};

// The product of operands with big coefficients, on the calling thread. A pair of chunks
// with many products is multiplied by Kronecker substitution: each chunk is packed into one
// integer with a slot of s bits per dense index (offset by the chunk's smallest index), the
// packed products of a group are summed at their offsets and the sum is unpacked once into
// the group's cells. Every cell of the product is below 2^(s - 1) in magnitude, so the
// balanced digits are the cells exactly. Pairs with few products add them to the cells.
ZPoly big_product(const ZPoly& a, const ZPoly& b, const std::vector<Pair>& pairs, const std::vector<Chunk>& ca,
                  const std::vector<Chunk>& cb, const std::vector<std::uint32_t>& ia,
                  const std::vector<std::uint32_t>& ib, const std::vector<std::uint64_t>& decode,
                  const std::vector<Job>& groups) {
    const std::size_t n = a.nvars;
    const std::uint32_t w = a.bits;
    const auto xa = a.coeffs.to_big(), xb = b.coeffs.to_big();
    const Kronecker k(a, b);
    const std::uint64_t slot = k.slot;
    auto pack = [slot](const Chunk& c, const std::vector<BigInt>& x, const std::vector<std::uint32_t>& idx) {
        return kronecker_pack<BigInt, std::uint32_t>(std::span(x).subspan(c.start, c.end - c.start),
                                                     std::span(idx).subspan(c.start, c.end - c.start), c.min, slot);
    };
    std::vector<std::optional<BigInt>> pa(ca.size()), pb(cb.size());
    std::vector<BigInt> cell(decode.size());
    std::uint64_t capacity = 0;
    for (const auto& g : groups) capacity += g.span;
    Out out(capacity);
    for (const auto& g : groups) {
        interrupt::poll();
        std::uint32_t top = 0, bottom = ~std::uint32_t{0};
        for (std::size_t s = g.start; s < g.end; ++s) {
            top = std::max(top, ca[pairs[s].a].max + cb[pairs[s].b].max);
            bottom = std::min(bottom, ca[pairs[s].a].min + cb[pairs[s].b].min);
        }
        BigInt packed;
        bool any_packed = false;
        for (std::size_t s = g.start; s < g.end; ++s) {
            const Chunk& A = ca[pairs[s].a];
            const Chunk& B = cb[pairs[s].b];
            const std::uint64_t products = static_cast<std::uint64_t>(A.end - A.start) * (B.end - B.start);
            if (k.pays(products, k.words(A.max - A.min + B.max - B.min + 2))) {
                auto& x = pa[pairs[s].a];
                if (!x) x = pack(A, xa, ia);
                auto& y = pb[pairs[s].b];
                if (!y) y = pack(B, xb, ib);
                packed += bigint::mul_ibig(*x, *y) << (slot * (A.min + B.min - bottom));
                any_packed = true;
                continue;
            }
            for (std::size_t p = A.start; p < A.end; ++p)
                for (std::size_t q = B.start; q < B.end; ++q) bigint::addmul(cell[ia[p] + ib[q]], xa[p], xb[q]);
        }
        if (any_packed)
            kronecker_unpack(packed, top - bottom + 1, slot, [&](std::uint64_t i, BigInt&& v) {
                BigInt& c = cell[bottom + i];
                if (c.is_zero()) c = std::move(v);
                else c += v;
            });
        const std::uint64_t key = pairs[g.start].key;
        for (std::uint32_t c = top + 1; c-- > bottom;) {
            if (!cell[c].is_zero()) out.push_big(key | decode[c], std::move(cell[c]));
            cell[c] = BigInt();
        }
    }
    return std::move(out).finish(n, w);
}

}  // namespace

std::optional<ZPoly> mul_dense(const ZPoly& a, const ZPoly& b, const std::vector<std::uint64_t>& bounds,
                               std::size_t t, bool words, const nmod::Modulus* mod) {
    const std::size_t n = a.nvars, k = n - t;
    const std::uint32_t w = a.bits;
    std::vector<std::uint64_t> stride(n, 1);
    for (std::size_t j = n - 1; j-- > k;) stride[j] = stride[j + 1] * bounds[j + 1];
    std::uint64_t cells = 1;
    for (std::size_t j = k; j < n; ++j) cells *= bounds[j];
    const std::uint64_t inner_bits = static_cast<std::uint64_t>(t) * w;
    const std::uint64_t outer_mask = inner_bits >= 64 ? 0 : ~std::uint64_t{0} << inner_bits;
    const std::uint64_t mask = field_mask(w);
    auto indices = [&](const ZPoly& z) {
        std::vector<std::uint32_t> idx(z.len());
        for (std::size_t i = 0; i < z.len(); ++i) {
            std::uint64_t s = 0;
            for (std::size_t j = k; j < n; ++j) s += ((z.exps[i] >> ((n - 1 - j) * w)) & mask) * stride[j];
            idx[i] = static_cast<std::uint32_t>(s);
        }
        return idx;
    };
    const auto ia = indices(a), ib = indices(b);
    const auto ca = chunks(a.exps, outer_mask, ia), cb = chunks(b.exps, outer_mask, ib);
    if (static_cast<std::uint64_t>(ca.size()) * cb.size() > MAX_PAIRS) return std::nullopt;

    std::vector<Pair> pairs;
    pairs.reserve(ca.size() * cb.size());
    for (std::uint32_t i = 0; i < ca.size(); ++i)
        for (std::uint32_t j = 0; j < cb.size(); ++j) pairs.push_back({ca[i].outer + cb[j].outer, i, j});
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.key > y.key; });
    interrupt::poll();

    std::vector<Job> groups;
    std::uint64_t total_cells = 0, total_work = 0;
    for (std::size_t s = 0; s < pairs.size();) {
        std::size_t e = s;
        std::uint32_t top = 0, bottom = ~std::uint32_t{0};
        std::uint64_t work = 0;
        for (; e < pairs.size() && pairs[e].key == pairs[s].key; ++e) {
            const Chunk& A = ca[pairs[e].a];
            const Chunk& B = cb[pairs[e].b];
            top = std::max(top, A.max + B.max);
            bottom = std::min(bottom, A.min + B.min);
            work += static_cast<std::uint64_t>(A.end - A.start) * (B.end - B.start);
        }
        total_cells += top - bottom + 1;
        total_work += work;
        groups.push_back({s, e, work, static_cast<std::uint64_t>(top - bottom + 1)});
        s = e;
    }
    const std::uint64_t la = a.len(), lb = b.len();
    if (total_cells > 4 * la * lb + CELL_SLACK) return std::nullopt;

    // decode[c]: the inner fields of the monomial whose dense index is c.
    std::vector<std::uint64_t> decode(cells);
    for (std::uint64_t c = 0; c < cells; ++c) {
        std::uint64_t rest = c, m = 0;
        for (std::size_t l = n; l-- > k;) {
            m |= (rest % bounds[l]) << ((n - 1 - l) * w);
            rest /= bounds[l];
        }
        decode[c] = m;
    }

    if (!words) return big_product(a, b, pairs, ca, cb, ia, ib, decode, groups);

    const auto& xa = a.coeffs.small();
    const auto& xb = b.coeffs.small();
    const Runs ra = runs(ca, ia), rb = runs(cb, ib);
    const DenseJob job{pairs, ca, cb, ia, ib, decode, ra, rb, static_cast<std::uint32_t>(cells), mod};
    // |cell| < 2^v: at most min(la, lb) products of the largest magnitudes land in one cell.
    const std::uint64_t v = a.coeffs.max_bits() + b.coeffs.max_bits() + std::bit_width(std::min(la, lb));
    auto run = [&](std::span<const Job> batch) {
        if (v <= 62) return job.run<std::int64_t>(batch, xa, xb);
        if (v <= 126) return job.run<__int128>(batch, xa, xb);
        return job.run<Acc>(batch, xa, xb);
    };
    const std::size_t T = la * lb > THREADED_PRODUCTS ? threads() : 1;
    if (T < 2) return run(groups).finish(n, w);
    // About 4T batches of consecutive groups with equal work, claimed dynamically.
    std::vector<std::span<const Job>> batches;
    std::size_t first = 0;
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        running += groups[i].work;
        const auto closed = static_cast<unsigned __int128>(running) * (4 * T);
        if (closed >= static_cast<unsigned __int128>(total_work) * (batches.size() + 1) || i + 1 == groups.size()) {
            batches.emplace_back(groups.data() + first, i + 1 - first);
            first = i + 1;
        }
    }
    auto outs = run_parallel(batches, std::min(batches.size(), T), run);
    return Out::concat(std::move(outs), n, w, T);
}

}  // namespace mpoly::detail
