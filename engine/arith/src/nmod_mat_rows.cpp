// The characteristic polynomial, the reduced echelon form, products and inverses of dense
// matrices modulo a prime. Below 2^31 the work runs on 32-bit residues through the lazy
// kernels, with the row updates of each step spread over the pool; above, on 64-bit residues
// with 128-bit products.
#include <algorithm>
#include <memory>
#include <string>

#include "arith/nmod_mat.hpp"
#include "nmod_mat_echelon.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace nmod_mat {
namespace {

// Rows per task of the Hessenberg updates and of the echelon form, coefficients per task
// of the polynomial recurrence.
constexpr std::size_t HESSENBERG_CHUNK = 8;
constexpr std::size_t RREF_CHUNK = 16;
constexpr std::size_t RECURRENCE_CHUNK = 256;

// Below this many word operations a step runs on the caller's thread: handing it to the
// pool (waking the workers, then joining them) costs more than the step itself.
constexpr std::size_t PARALLEL_MIN_WORK = std::size_t{1} << 14;

bool small(const nmod::Modulus& m) { return m.n() < SMALL_PRIME_BOUND; }

// Runs body(begin, end) over [first, last) cut into chunks of `chunk`, one task per chunk;
// `work` is the number of word operations per index.
template <class Body>
void for_chunks(std::size_t first, std::size_t last, std::size_t chunk, std::size_t work, const Body& body) {
    if (first >= last) return;
    const std::size_t count = (last - first + chunk - 1) / chunk;
    if (count == 1 || (last - first) * work < PARALLEL_MIN_WORK) {
        // One chunk, or a small step: no task worth sharing.
        body(first, last);
        return;
    }
    qn::parallel_for(0, count, [&](std::size_t k) {
        const std::size_t begin = first + k * chunk;
        body(begin, std::min(last, begin + chunk));
    });
}

// A dense matrix of u32 residues, row-major.
struct Dense {
    std::size_t rows = 0, cols = 0;
    std::unique_ptr<std::uint32_t[]> a;
    std::uint32_t* row(std::size_t i) { return a.get() + i * cols; }
    std::uint32_t& at(std::size_t i, std::size_t j) { return a[i * cols + j]; }
};

// The low 32 bits of each entry (exact for residues below 2^31), copied by the pool: the
// first touch of fresh memory is costly for large matrices and is spread over the threads.
template <class RowAt>
Dense to_dense(std::size_t rows, std::size_t cols, const RowAt& row_at) {
    Dense d{rows, cols, std::unique_ptr<std::uint32_t[]>(new std::uint32_t[rows * cols])};   // uninitialised
    for_chunks(0, rows, HESSENBERG_CHUNK, cols, [&](std::size_t begin, std::size_t end) {
        interrupt::poll();
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t* r = row_at(i);
            for (std::size_t j = 0; j < cols; ++j) d.at(i, j) = static_cast<std::uint32_t>(r[j]);
        }
    });
    return d;
}

Dense to_dense(const Rows& m, std::size_t cols) {
    for (const Row& r : m) qn::check(r.size() >= cols, "index out of range");
    return to_dense(m.size(), cols, [&](std::size_t i) { return m[i].data(); });
}

std::uint64_t inverse_of(const nmod::Modulus& m, std::uint64_t v) {
    const auto inv = m.inv(v);
    qn::check(inv.has_value(), "modulus not prime");
    return *inv;
}

// The characteristic polynomial modulo p < 2^31 of the square u32 matrix.
std::vector<std::uint64_t> charpoly_small(Dense m, const nmod::Modulus& mod) {
    const std::size_t n = m.rows;
    const auto p = static_cast<std::uint32_t>(mod.n());
    // Reduction to upper Hessenberg form by similarities: for each column m - 1, clear the
    // entries below the subdiagonal with row operations and undo them on the columns.
    std::vector<std::uint32_t> u(n), us(n), tail(n);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        interrupt::poll();
        std::size_t piv = k;
        while (piv < n && m.at(piv, k - 1) == 0) ++piv;
        if (piv == n) continue;
        if (piv != k) {
            std::swap_ranges(m.row(piv), m.row(piv) + n, m.row(k));
            for (std::size_t r = 0; r < n; ++r) std::swap(m.at(r, piv), m.at(r, k));
        }
        const std::uint64_t inv = inverse_of(mod, m.at(k, k - 1));
        for (std::size_t l = 0; l < n; ++l) {
            u[l] = l <= k ? 0 : static_cast<std::uint32_t>(m.at(l, k - 1) * inv % p);
            us[l] = shoup32(u[l], p);
        }
        const std::size_t len = n - (k - 1);
        std::copy(m.row(k) + (k - 1), m.row(k) + n, tail.begin());
        // Row l -= u_l row k, which clears M[l][k-1].
        for_chunks(k + 1, n, HESSENBERG_CHUNK, len, [&](std::size_t begin, std::size_t end) {
            interrupt::poll();
            for (std::size_t l = begin; l < end; ++l) {
                if (u[l] == 0) continue;
                const std::uint32_t w = p - u[l];
                sub_mul({m.row(l) + (k - 1), len}, {tail.data(), len}, w, shoup32(w, p), p);
            }
        });
        // The inverse similarity: column k += sum over l > k of u_l column l.
        for_chunks(0, n, HESSENBERG_CHUNK, n - (k + 1), [&](std::size_t begin, std::size_t end) {
            interrupt::poll();
            for (std::size_t r = begin; r < end; ++r) {
                const std::size_t cnt = n - (k + 1);
                const std::uint64_t s =
                    dot_lazy({m.row(r) + k + 1, cnt}, {u.data() + k + 1, cnt}, {us.data() + k + 1, cnt}, p);
                m.at(r, k) = static_cast<std::uint32_t>((m.at(r, k) + s) % p);
            }
        });
    }

    // The characteristic polynomials p_j of the leading j x j blocks of a Hessenberg matrix
    // satisfy p_j = x p_{j-1} - sum_i c_i p_i with c_i = M[i][j-1] times the subdiagonal
    // entries M[i+1][i] ... M[j-1][j-2].
    std::vector<std::vector<std::uint32_t>> polys;
    polys.reserve(n + 1);
    polys.push_back({1});
    std::vector<std::pair<std::size_t, std::uint32_t>> coeffs;
    std::vector<std::uint64_t> acc;
    for (std::size_t j = 1; j <= n; ++j) {
        interrupt::poll();
        coeffs.clear();
        if (m.at(j - 1, j - 1) != 0) coeffs.emplace_back(j - 1, m.at(j - 1, j - 1));
        std::uint64_t prod = 1;
        for (std::size_t i = j - 1; i-- > 0;) {
            prod = prod * m.at(i + 1, i) % p;
            if (prod == 0) break;   // every further c_i vanishes
            const auto c = static_cast<std::uint32_t>(m.at(i, j - 1) * prod % p);
            if (c != 0) coeffs.emplace_back(i, c);
        }
        acc.assign(j + 1, 0);
        const std::vector<std::uint32_t>& prev = polys[j - 1];
        for (std::size_t t = 1; t <= j; ++t) acc[t] = prev[t - 1];
        for_chunks(0, j + 1, RECURRENCE_CHUNK, coeffs.size(), [&](std::size_t begin, std::size_t end) {
            for (const auto& [i, c] : coeffs) {
                const std::size_t stop = std::min(end, i + 1);
                if (begin >= stop) continue;
                const std::uint32_t w = p - c;
                acc_mul({acc.data() + begin, stop - begin}, {polys[i].data() + begin, stop - begin}, w,
                        shoup32(w, p), p);
            }
        });
        std::vector<std::uint32_t> next(j + 1);
        for (std::size_t t = 0; t <= j; ++t) next[t] = static_cast<std::uint32_t>(acc[t] % p);
        polys.push_back(std::move(next));
    }
    return {polys[n].begin(), polys[n].end()};
}

// The characteristic polynomial for any word prime: reduction to upper Hessenberg form with
// 128-bit products, then the recurrence on its leading principal submatrices.
std::vector<std::uint64_t> charpoly_wide(std::vector<std::uint64_t> H, std::size_t n, const nmod::Modulus& m) {
    const std::uint64_t p = m.n();
    auto at = [&](std::size_t i, std::size_t j) -> std::uint64_t& { return H[i * n + j]; };
    for (std::size_t j = 0; j + 2 < n; ++j) {
        std::size_t i = j + 1;
        while (i < n && at(i, j) == 0) ++i;
        if (i == n) continue;
        if (i != j + 1) {
            for (std::size_t c = 0; c < n; ++c) std::swap(at(i, c), at(j + 1, c));
            for (std::size_t r = 0; r < n; ++r) std::swap(at(r, i), at(r, j + 1));
        }
        const auto t = m.inv(at(j + 1, j));
        qn::check(t.has_value(), "modulus not prime");
        for (std::size_t r = j + 2; r < n; ++r) {
            if (at(r, j) == 0) continue;
            const std::uint64_t u = m.mul(at(r, j), *t);
            for (std::size_t c = 0; c < n; ++c) at(r, c) = m.sub(at(r, c), m.mul(u, at(j + 1, c)));
            for (std::size_t c = 0; c < n; ++c) at(c, j + 1) = m.add(at(c, j + 1), m.mul(u, at(c, r)));
        }
        if ((j + 1) % 16 == 15) interrupt::poll();
    }
    // P_(m+1) = (x - H[m][m]) P_m - sum_i H[i][m] (H[i+1][i] ... H[m][m-1]) P_i.
    std::vector<std::vector<std::uint64_t>> P(n + 1);
    P[0] = {1 % p};
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<std::uint64_t> next(k + 2, 0);
        const std::uint64_t hkk = at(k, k);
        for (std::size_t d = 0; d <= k; ++d) {
            next[d + 1] = m.add(next[d + 1], P[k][d]);
            next[d] = m.sub(next[d], m.mul(hkk, P[k][d]));
        }
        std::uint64_t prod = 1 % p;
        for (std::size_t i = k; i-- > 0;) {
            prod = m.mul(prod, at(i + 1, i));
            if (prod == 0) break;
            const std::uint64_t f = m.mul(at(i, k), prod);
            if (f == 0) continue;
            for (std::size_t d = 0; d < P[i].size(); ++d) next[d] = m.sub(next[d], m.mul(f, P[i][d]));
        }
        P[k + 1] = std::move(next);
    }
    return P[n];
}

// The reduced echelon form modulo p < 2^31 of the u32 matrix.
Rref rref_small(Dense m, const nmod::Modulus& mod) {
    const auto p = static_cast<std::uint32_t>(mod.n());
    const std::size_t nrows = m.rows, ncols = m.cols;
    Rref out;
    std::vector<std::uint32_t> tail(ncols);
    std::size_t r = 0;
    for (std::size_t j = 0; j < ncols && r < nrows; ++j) {
        std::size_t k = r;
        while (k < nrows && m.at(k, j) == 0) ++k;
        if (k == nrows) continue;
        if (k != r) std::swap_ranges(m.row(k), m.row(k) + ncols, m.row(r));
        const std::uint64_t inv = inverse_of(mod, m.at(r, j));
        for (std::size_t t = j; t < ncols; ++t) m.at(r, t) = static_cast<std::uint32_t>(m.at(r, t) * inv % p);
        const std::size_t len = ncols - j;
        std::copy(m.row(r) + j, m.row(r) + ncols, tail.begin());
        for_chunks(0, nrows, RREF_CHUNK, len, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t x = m.at(i, j);
                if (i == r || x == 0) continue;
                const std::uint32_t w = p - x;
                sub_mul({m.row(i) + j, len}, {tail.data(), len}, w, shoup32(w, p), p);
            }
        });
        out.pivots.push_back(j);
        ++r;
    }
    out.rows.assign(r, Row(ncols));
    for (std::size_t i = 0; i < r; ++i) std::copy(m.row(i), m.row(i) + ncols, out.rows[i].begin());
    return out;
}

// The rows as a Mat of the given width.
Mat to_mat(const Rows& a, std::size_t cols, const nmod::Modulus& m) {
    Mat out{std::vector<std::uint64_t>(a.size() * cols), a.size(), cols, m};
    for (std::size_t i = 0; i < a.size(); ++i) {
        qn::check(a[i].size() >= cols, "index out of range");
        std::copy(a[i].begin(), a[i].begin() + static_cast<std::ptrdiff_t>(cols), out.data.begin() + static_cast<std::ptrdiff_t>(i * cols));
    }
    return out;
}

}  // namespace

std::vector<std::uint64_t> Mat::charpoly() const {
    if (rows != cols)
        qn::panic("charpoly of a non-square matrix: left " + std::to_string(rows) + ", right " + std::to_string(cols));
    qn::check(data.size() >= rows * cols, "matrix data shorter than its dimensions");
    if (rows == 0) return {1};
    if (small(modulus)) return charpoly_small(to_dense(rows, cols, [&](std::size_t i) { return data.data() + i * cols; }), modulus);
    return charpoly_wide(std::vector<std::uint64_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(rows * cols)), rows, modulus);
}

std::vector<std::uint64_t> charpoly(Rows a, const nmod::Modulus& m) {
    const std::size_t n = a.size();
    if (n == 0) return {1};
    if (small(m)) {
        Dense d = to_dense(a, n);
        a = Rows();
        return charpoly_small(std::move(d), m);
    }
    return to_mat(a, n, m).charpoly();
}

Rref rref(Rows a, const nmod::Modulus& m) {
    if (a.empty() || a[0].empty()) return {};
    const std::size_t ncols = a[0].size();
    if (small(m)) {
        Dense d = to_dense(a, ncols);
        a = Rows();
        return rref_small(std::move(d), m);
    }
    Mat mat = to_mat(a, ncols, m);
    a = Rows();
    const auto pivots = Echelon::run(mat, true, false).first;
    Rref out;
    out.pivots.assign(pivots.begin(), pivots.end());
    out.rows.resize(pivots.size());
    for (std::size_t i = 0; i < pivots.size(); ++i)
        out.rows[i].assign(mat.data.begin() + static_cast<std::ptrdiff_t>(i * ncols),
                           mat.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * ncols));
    return out;
}

Rows matmul(const Rows& a, const Rows& b, const nmod::Modulus& m) {
    const std::size_t ncols = b.empty() ? 0 : b[0].size();
    const std::uint64_t p = m.n();
    // Below 2^32 a product plus a residue fits a word.
    const bool word = p <= (std::uint64_t{1} << 32);
    Rows out(a.size());
    const auto product_row = [&](std::size_t i) {
        Row row(ncols, 0);
        for (std::size_t t = 0; t < a[i].size(); ++t) {
            const std::uint64_t x = a[i][t];
            if (x == 0) continue;
            qn::check(t < b.size(), "index out of range");
            const Row& bt = b[t];
            const std::size_t width = std::min(ncols, bt.size());
            if (word)
                for (std::size_t j = 0; j < width; ++j) row[j] = (x * bt[j] + row[j]) % p;
            else
                for (std::size_t j = 0; j < width; ++j) row[j] = m.add(row[j], m.mul(x, bt[j]));
        }
        out[i] = std::move(row);
    };
    if (a.size() * b.size() * ncols < PARALLEL_MIN_WORK) {
        for (std::size_t i = 0; i < a.size(); ++i) product_row(i);
    } else {
        qn::parallel_for(0, a.size(), product_row);
    }
    return out;
}

Rows kernel(Rows a, std::size_t ncols, const nmod::Modulus& m) {
    for (const Row& row : a) qn::check(row.size() == ncols, "index out of range");
    const Rref r = rref(std::move(a), m);
    std::vector<char> is_pivot(ncols, 0);
    for (std::uint64_t c : r.pivots) {
        qn::check(c < ncols, "index out of range");
        is_pivot[c] = 1;
    }
    Rows out;
    for (std::size_t c = 0; c < ncols; ++c) {
        if (is_pivot[c]) continue;
        Row x(ncols, 0);
        x[c] = 1;
        for (std::size_t l = 0; l < r.rows.size(); ++l) x[r.pivots[l]] = r.rows[l][c] == 0 ? 0 : m.n() - r.rows[l][c];
        out.push_back(std::move(x));
    }
    return out;
}

std::vector<std::uint64_t> matvec(const Rows& a, std::span<const std::uint64_t> v, const nmod::Modulus& m) {
    const std::uint64_t K = reduction_interval(m.n());
    std::vector<std::uint64_t> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t len = std::min(a[i].size(), v.size());
        std::uint64_t total = 0;
        for (std::size_t j = 0; j < len;) {
            const std::size_t end = j + std::min<std::uint64_t>(K, len - j);
            unsigned __int128 s = 0;
            for (; j < end; ++j) s += static_cast<unsigned __int128>(a[i][j]) * v[j];
            total = m.add(total, m.reduce_wide(s));
        }
        out[i] = total;
    }
    return out;
}

std::optional<Rows> inverse(Rows a, const nmod::Modulus& m) {
    const std::size_t n = a.size();
    for (const Row& r : a) qn::check(r.size() == n, "matrix must be square");
    // The reduced echelon form of (A | I) is (I | A^-1) exactly when A is invertible.
    Mat aug{std::vector<std::uint64_t>(n * 2 * n, 0), n, 2 * n, m};
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(a[i].begin(), a[i].end(), aug.data.begin() + static_cast<std::ptrdiff_t>(i * 2 * n));
        aug.at(i, n + i) = 1;
    }
    a = Rows();
    const auto pivots = Echelon::run(aug, true, false).first;
    if (pivots.size() < n || (n > 0 && pivots[n - 1] != n - 1)) return std::nullopt;
    Rows out(n, Row(n));
    for (std::size_t i = 0; i < n; ++i)
        std::copy(aug.data.begin() + static_cast<std::ptrdiff_t>(i * 2 * n + n),
                  aug.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * 2 * n), out[i].begin());
    return out;
}

}  // namespace nmod_mat
