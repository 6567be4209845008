#include "siqs_matrix.hpp"

#include <algorithm>
#include <array>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"

namespace siqs::detail {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Rows beyond the number of live columns plus this many only make the dense step slower: each
// adds one dependency at most.
constexpr std::size_t SURPLUS_ROWS = 64;

// Up to this many rows the dense elimination is quick; beyond it block Lanczos, whose cost
// grows with the number of ones instead of the square of the size.
constexpr std::size_t DENSE_ROWS = 2500;
// Block Lanczos gives up now and then (a singular step); the dense elimination takes over up
// to this size, after other random starts.
constexpr std::size_t DENSE_FALLBACK_ROWS = 12000;
constexpr int LANCZOS_STARTS = 3;
constexpr u64 LANCZOS_SEED = 0x9e3779b97f4a7c15;

// The rows that can take part in a dependency, with their columns renumbered densely: `rows`
// holds the index in the caller's matrix of each.
struct Live {
    SparseRows m;
    std::vector<u32> rows;
};

// Sets aside, again and again, every row that holds a column no other live row has, then
// keeps at most SURPLUS_ROWS rows more than there are live columns.
Live live_part(const SparseRows& m) {
    const std::size_t nrows = m.rows();
    std::vector<u32> weight(m.ncols, 0);
    for (const u32 c : m.cols) ++weight[c];
    std::vector<char> alive(nrows, 1);
    for (bool changed = true; changed;) {
        interrupt::poll();
        changed = false;
        for (std::size_t r = 0; r < nrows; ++r) {
            if (!alive[r]) continue;
            bool single = false;
            for (u32 k = m.start[r]; k < m.start[r + 1] && !single; ++k) single = weight[m.cols[k]] == 1;
            if (!single) continue;
            alive[r] = 0;
            for (u32 k = m.start[r]; k < m.start[r + 1]; ++k) --weight[m.cols[k]];
            changed = true;
        }
    }
    std::vector<u32> column(m.ncols, 0);
    Live out;
    for (u32 c = 0; c < m.ncols; ++c)
        if (weight[c] > 0) column[c] = out.m.ncols++;
    for (std::size_t r = 0; r < nrows && out.rows.size() < out.m.ncols + SURPLUS_ROWS; ++r) {
        if (!alive[r]) continue;
        out.rows.push_back(static_cast<u32>(r));
        for (u32 k = m.start[r]; k < m.start[r + 1]; ++k) out.m.cols.push_back(column[m.cols[k]]);
        out.m.start.push_back(static_cast<u32>(out.m.cols.size()));
    }
    return out;
}

// row ^= pivot over `words` words (written so that it vectorises).
void add_row(u64* __restrict row, const u64* __restrict pivot, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) row[w] ^= pivot[w];
}

}  // namespace

// Dependencies by Gaussian elimination of the transpose (one bit row per column over the rows
// of m) to reduced echelon form: each free row j gives the kernel vector e_j plus the pivot
// rows of the columns with a one at j.
std::vector<std::vector<u32>> dense(const SparseRows& m, std::size_t max) {
    const std::size_t n = m.rows(), cols = m.ncols;
    const std::size_t words = (n + 63) / 64;
    std::vector<u64> t(cols * words, 0);
    for (std::size_t j = 0; j < n; ++j)
        for (u32 k = m.start[j]; k < m.start[j + 1]; ++k) t[m.cols[k] * words + j / 64] ^= u64{1} << (j % 64);
    const auto row = [&](std::size_t i) { return t.data() + i * words; };
    const auto bit = [&](std::size_t i, std::size_t j) { return (row(i)[j / 64] >> (j % 64)) & 1; };
    std::vector<u32> pivot_of;
    std::vector<char> is_pivot(n, 0);
    std::size_t rank = 0;
    for (std::size_t j = 0; j < n && rank < cols; ++j) {
        if ((j & 63) == 0) interrupt::poll();
        std::size_t i = rank;
        while (i < cols && !bit(i, j)) ++i;
        if (i == cols) continue;
        if (i != rank) std::swap_ranges(row(i), row(i) + words, row(rank));
        for (std::size_t k = 0; k < cols; ++k)
            if (k != rank && bit(k, j)) add_row(row(k), row(rank), words);
        pivot_of.push_back(static_cast<u32>(j));
        is_pivot[j] = 1;
        ++rank;
    }
    std::vector<std::vector<u32>> out;
    for (std::size_t j = 0; j < n && out.size() < max; ++j) {
        if (is_pivot[j]) continue;
        std::vector<u32> dep{static_cast<u32>(j)};
        for (std::size_t i = 0; i < rank; ++i)
            if (bit(i, j)) dep.push_back(pivot_of[i]);
        out.push_back(std::move(dep));
    }
    return out;
}

namespace {

// ---- Block Lanczos (Montgomery, "A block Lanczos algorithm for finding dependencies over
// GF(2)", 1995) on the symmetric A = B^T B, B the matrix with one column per row of m. A
// block of 64 vectors of length n is one 64-bit word per row; a 64 x 64 matrix is 64 words,
// word i its row i.

using Block = std::vector<u64>;
using Small = std::array<u64, 64>;

// w = B v (one word per column of m) and v = B^T w (one word per row).
void mul_b(const SparseRows& m, const Block& v, Block& w) {
    std::fill(w.begin(), w.end(), 0);
    for (std::size_t r = 0; r < m.rows(); ++r)
        for (u32 k = m.start[r]; k < m.start[r + 1]; ++k) w[m.cols[k]] ^= v[r];
}
void mul_bt(const SparseRows& m, const Block& w, Block& v) {
    for (std::size_t r = 0; r < m.rows(); ++r) {
        u64 acc = 0;
        for (u32 k = m.start[r]; k < m.start[r + 1]; ++k) acc ^= w[m.cols[k]];
        v[r] = acc;
    }
}

// a b for 64 x 64 matrices.
Small mul(const Small& a, const Small& b) {
    Small c{};
    for (std::size_t i = 0; i < 64; ++i)
        for (u64 w = a[i]; w != 0; w &= w - 1) c[i] ^= b[static_cast<std::size_t>(__builtin_ctzll(w))];
    return c;
}

// x^T y for blocks x, y of n words: 64 x 64. Eight tables of 256 partial sums, one per byte of
// x's words, then each table's sums folded into eight rows.
Small mul_transposed(const Block& x, const Block& y) {
    std::vector<u64> tab(8 * 256, 0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const u64 xi = x[i], yi = y[i];
        for (std::size_t k = 0; k < 8; ++k) tab[k * 256 + ((xi >> (8 * k)) & 255)] ^= yi;
    }
    Small c{};
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t b = 1; b < 256; ++b)
            for (std::size_t j = 0; j < 8; ++j)
                if ((b >> j) & 1) c[8 * k + j] ^= tab[k * 256 + b];
    return c;
}

// y ^= v m for a block v and a 64 x 64 matrix m, by eight tables of the sums of m's rows.
void mul_add(const Block& v, const Small& m, Block& y) {
    std::vector<u64> tab(8 * 256, 0);
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t b = 1; b < 256; ++b) {
            const std::size_t low = static_cast<std::size_t>(__builtin_ctzll(b));
            tab[k * 256 + b] = tab[k * 256 + (b & (b - 1))] ^ m[8 * k + low];
        }
    for (std::size_t i = 0; i < v.size(); ++i) {
        const u64 vi = v[i];
        u64 acc = 0;
        for (std::size_t k = 0; k < 8; ++k) acc ^= tab[k * 256 + ((vi >> (8 * k)) & 255)];
        y[i] ^= acc;
    }
}

// Montgomery's choice of the columns S of v^T A v = t to invert, preferring those left out last
// time (all columns must be in S or in the last S), and W = S (S^T t S)^-1 S^T. The number of
// columns chosen, or 0 when the step fails.
std::size_t choose_columns(const Small& t, std::array<u32, 64>& s, const std::array<u32, 64>& last, std::size_t last_dim,
                           Small& w) {
    u64 m[64][2];
    for (std::size_t i = 0; i < 64; ++i) {
        m[i][0] = t[i];
        m[i][1] = u64{1} << i;
    }
    u64 mask = 0;
    for (std::size_t i = 0; i < last_dim; ++i) {
        mask |= u64{1} << last[i];
        s[63 - i] = last[i];
    }
    for (std::size_t i = 0, j = 0; i < 64; ++i)
        if (!((mask >> i) & 1)) s[j++] = static_cast<u32>(i);
    std::size_t dim = 0;
    const auto swap_rows = [&](std::size_t a, std::size_t b) {
        std::swap(m[a][0], m[b][0]);
        std::swap(m[a][1], m[b][1]);
    };
    for (std::size_t i = 0; i < 64; ++i) {
        const u64 bit = u64{1} << s[i];
        std::size_t j = i;
        while (j < 64 && !(m[s[j]][0] & bit)) ++j;
        if (j < 64) {
            swap_rows(s[i], s[j]);
            for (std::size_t k = 0; k < 64; ++k)
                if (k != s[i] && (m[k][0] & bit)) {
                    m[k][0] ^= m[s[i]][0];
                    m[k][1] ^= m[s[i]][1];
                }
            s[dim++] = s[i];
            continue;
        }
        j = i;
        while (j < 64 && !(m[s[j]][1] & bit)) ++j;
        if (j == 64) return 0;
        swap_rows(s[i], s[j]);
        for (std::size_t k = 0; k < 64; ++k)
            if (k != s[i] && (m[k][1] & bit)) {
                m[k][0] ^= m[s[i]][0];
                m[k][1] ^= m[s[i]][1];
            }
        m[s[i]][0] = m[s[i]][1] = 0;
    }
    for (std::size_t i = 0; i < 64; ++i) w[i] = m[i][1];
    mask = 0;
    for (std::size_t i = 0; i < dim; ++i) mask |= u64{1} << s[i];
    for (std::size_t i = 0; i < last_dim; ++i) mask |= u64{1} << last[i];
    return mask == ~u64{0} ? dim : 0;
}

}  // namespace

std::vector<std::vector<u32>> lanczos(const SparseRows& m, std::size_t max, u64 seed) {
    const std::size_t n = m.rows(), cols = m.ncols;
    Block x(n), v0(n), v(n), v1(n, 0), v2(n, 0), av(n), bw(cols);
    for (u64& w : x) w = nmod::xorshift_next(seed);
    mul_b(m, x, bw);
    mul_bt(m, bw, v);
    v0 = v;
    Small vav1{}, vaav1{}, winv1{}, winv2{};
    std::array<u32, 64> s0{}, s1{};
    for (u32 i = 0; i < 64; ++i) s1[i] = i;
    std::size_t dim1 = 64;
    u64 mask1 = ~u64{0};
    // The iteration ends after about n / 63 steps; a runaway one has failed.
    const std::size_t limit = n / 60 + 64;
    bool done = false;
    for (std::size_t iter = 0; iter < limit; ++iter) {
        interrupt::poll();
        mul_b(m, v, bw);
        mul_bt(m, bw, av);
        const Small vav = mul_transposed(v, av), vaav = mul_transposed(av, av);
        if (std::all_of(vav.begin(), vav.end(), [](u64 w) { return w == 0; })) {
            done = true;
            break;
        }
        Small winv{};
        const std::size_t dim0 = choose_columns(vav, s0, s1, dim1, winv);
        if (dim0 == 0) return {};
        u64 mask0 = 0;
        for (std::size_t i = 0; i < dim0; ++i) mask0 |= u64{1} << s0[i];
        // D = I + W (v^T A^2 v S S^T + v^T A v)
        Small d{};
        for (std::size_t i = 0; i < 64; ++i) d[i] = (vaav[i] & mask0) ^ vav[i];
        d = mul(winv, d);
        for (std::size_t i = 0; i < 64; ++i) d[i] ^= u64{1} << i;
        // E = W_1 v^T A v S S^T
        Small e = mul(winv1, vav);
        for (u64& w : e) w &= mask0;
        // F = W_2 (I + v_1^T A v_1 W_1) (v_1^T A^2 v_1 S_1 S_1^T + v_1^T A v_1) S S^T
        Small f = mul(vav1, winv1);
        for (std::size_t i = 0; i < 64; ++i) f[i] ^= u64{1} << i;
        f = mul(winv2, f);
        Small f2{};
        for (std::size_t i = 0; i < 64; ++i) f2[i] = ((vaav1[i] & mask1) ^ vav1[i]) & mask0;
        f = mul(f, f2);
        // v_next = A v S S^T + v D + v_1 E + v_2 F, and x += v W v^T v_0
        for (u64& w : av) w &= mask0;
        mul_add(v, d, av);
        mul_add(v1, e, av);
        mul_add(v2, f, av);
        mul_add(v, mul(winv, mul_transposed(v, v0)), x);
        std::swap(v2, v1);
        std::swap(v1, v);
        std::swap(v, av);
        winv2 = winv1;
        winv1 = winv;
        vav1 = vav;
        vaav1 = vaav;
        s1 = s0;
        dim1 = dim0;
        mask1 = mask0;
    }
    if (!done) return {};

    // A x = 0, but B x need not vanish: combine the 128 columns of x and of the last v (whose
    // v^T A v is 0) into vectors that B takes to 0. Gaussian elimination of the 128 columns of
    // B [x | v], each as a bit row over the columns of m, remembering the combinations.
    Block bx(cols), bv(cols);
    mul_b(m, x, bx);
    mul_b(m, v, bv);
    const std::size_t words = (cols + 63) / 64;
    std::vector<u64> rows(128 * words, 0);
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t b = 0; b < 64; ++b) {
            if ((bx[c] >> b) & 1) rows[b * words + c / 64] |= u64{1} << (c % 64);
            if ((bv[c] >> b) & 1) rows[(64 + b) * words + c / 64] |= u64{1} << (c % 64);
        }
    std::vector<std::array<u64, 2>> combo(128);
    for (std::size_t b = 0; b < 128; ++b) combo[b] = {b < 64 ? u64{1} << b : 0, b >= 64 ? u64{1} << (b - 64) : 0};
    std::size_t rank = 0;
    for (std::size_t c = 0; c < cols && rank < 128; ++c) {
        const u64 bit = u64{1} << (c % 64);
        std::size_t i = rank;
        while (i < 128 && !(rows[i * words + c / 64] & bit)) ++i;
        if (i == 128) continue;
        if (i != rank) {
            std::swap_ranges(rows.begin() + static_cast<std::ptrdiff_t>(i * words),
                             rows.begin() + static_cast<std::ptrdiff_t>((i + 1) * words),
                             rows.begin() + static_cast<std::ptrdiff_t>(rank * words));
            std::swap(combo[i], combo[rank]);
        }
        for (std::size_t k = rank + 1; k < 128; ++k)
            if (rows[k * words + c / 64] & bit) {
                add_row(&rows[k * words], &rows[rank * words], words);
                combo[k][0] ^= combo[rank][0];
                combo[k][1] ^= combo[rank][1];
            }
        ++rank;
    }
    std::vector<std::vector<u32>> out;
    for (std::size_t k = rank; k < 128 && out.size() < max; ++k) {
        std::vector<u32> dep;
        for (std::size_t r = 0; r < n; ++r)
            if ((__builtin_popcountll(x[r] & combo[k][0]) + __builtin_popcountll(v[r] & combo[k][1])) & 1)
                dep.push_back(static_cast<u32>(r));
        if (!dep.empty() && std::find(out.begin(), out.end(), dep) == out.end()) out.push_back(std::move(dep));
    }
    return out;
}

namespace {

// Whether the rows of dep sum to zero.
bool vanishes(const SparseRows& m, const std::vector<u32>& dep) {
    std::vector<char> odd(m.ncols, 0);
    for (const u32 r : dep)
        for (u32 k = m.start[r]; k < m.start[r + 1]; ++k) odd[m.cols[k]] ^= 1;
    return std::none_of(odd.begin(), odd.end(), [](char c) { return c != 0; });
}

}  // namespace

std::vector<std::vector<u32>> dependencies(const SparseRows& m, std::size_t max) {
    Live live = live_part(m);
    const std::size_t n = live.rows.size();
    if (n == 0) return {};
    std::vector<std::vector<u32>> deps;
    if (n > DENSE_ROWS) {
        u64 seed = LANCZOS_SEED;
        for (int start = 0; start < LANCZOS_STARTS && deps.empty(); ++start, seed += LANCZOS_SEED) {
            deps = lanczos(live.m, max, seed);
            std::erase_if(deps, [&](const std::vector<u32>& d) { return !vanishes(live.m, d); });
        }
    }
    if (deps.empty() && n <= DENSE_FALLBACK_ROWS) deps = dense(live.m, max);
    for (auto& dep : deps) {
        for (u32& r : dep) r = live.rows[r];
        std::sort(dep.begin(), dep.end());
    }
    return deps;
}

}  // namespace siqs::detail
