#include "modsym/linalg.hpp"
#include "core/parallel.hpp"


#include <algorithm>
#include <memory>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace modsym::linalg {
namespace {

// Rows per task of the Hessenberg updates and of the echelon form, coefficients per task
// of the polynomial recurrence.
constexpr std::size_t HESSENBERG_CHUNK = 8;
constexpr std::size_t RREF_CHUNK = 16;
constexpr std::size_t RECURRENCE_CHUNK = 256;

void check_modulus(std::uint64_t p) {
    if (p >= (std::uint64_t{1} << 31)) qn::panic("assertion failed: p < 1 << 31");
}

// A zero modulus would trap in the hardware division; it is a violated invariant instead.
void check_nonzero(std::uint64_t p) { qn::check(p != 0, "division by zero"); }

// Runs body(begin, end) over [first, last) cut into chunks of `chunk`, one task per chunk.
template <class Body>
void for_chunks(std::size_t first, std::size_t last, std::size_t chunk, const Body& body) {
    if (first >= last) return;
    const std::size_t count = (last - first + chunk - 1) / chunk;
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
Dense to_dense(const Matrix& m, std::size_t cols) {
    for (const Row& r : m) qn::check(r.size() >= cols, "index out of range");
    Dense d{m.size(), cols, std::unique_ptr<std::uint32_t[]>(new std::uint32_t[m.size() * cols])};   // uninitialised
    for_chunks(0, m.size(), HESSENBERG_CHUNK, [&](std::size_t begin, std::size_t end) {
        interrupt::poll();
        for (std::size_t i = begin; i < end; ++i)
            for (std::size_t j = 0; j < cols; ++j) d.at(i, j) = static_cast<std::uint32_t>(m[i][j]);
    });
    return d;
}

}  // namespace

std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
    std::uint64_t result = 1 % p, base = a % p;
    while (e > 0) {
        if (e & 1) result = static_cast<std::uint64_t>(static_cast<unsigned __int128>(result) * base % p);
        base = static_cast<std::uint64_t>(static_cast<unsigned __int128>(base) * base % p);
        e >>= 1;
    }
    return result;
}

std::vector<std::uint64_t> charpoly(Matrix input, std::uint64_t p64) {
    check_modulus(p64);
    const std::size_t n = input.size();
    if (n == 0) return {1};
    check_nonzero(p64);
    const auto p = static_cast<std::uint32_t>(p64);
    Dense m = to_dense(input, n);
    input = Matrix();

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
        const std::uint64_t inv = inverse_mod(m.at(k, k - 1), p);
        for (std::size_t l = 0; l < n; ++l) {
            u[l] = l <= k ? 0 : static_cast<std::uint32_t>(m.at(l, k - 1) * inv % p);
            us[l] = shoup(u[l], p);
        }
        const std::size_t len = n - (k - 1);
        std::copy(m.row(k) + (k - 1), m.row(k) + n, tail.begin());
        // Row l -= u_l row k, which clears M[l][k-1].
        for_chunks(k + 1, n, HESSENBERG_CHUNK, [&](std::size_t begin, std::size_t end) {
            interrupt::poll();
            for (std::size_t l = begin; l < end; ++l) {
                if (u[l] == 0) continue;
                const std::uint32_t w = p - u[l];
                sub_mul({m.row(l) + (k - 1), len}, {tail.data(), len}, w, shoup(w, p), p);
            }
        });
        // The inverse similarity: column k += sum over l > k of u_l column l.
        for_chunks(0, n, HESSENBERG_CHUNK, [&](std::size_t begin, std::size_t end) {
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
        for_chunks(0, j + 1, RECURRENCE_CHUNK, [&](std::size_t begin, std::size_t end) {
            for (const auto& [i, c] : coeffs) {
                const std::size_t stop = std::min(end, i + 1);
                if (begin >= stop) continue;
                const std::uint32_t w = p - c;
                acc_mul({acc.data() + begin, stop - begin}, {polys[i].data() + begin, stop - begin}, w,
                        shoup(w, p), p);
            }
        });
        std::vector<std::uint32_t> next(j + 1);
        for (std::size_t t = 0; t <= j; ++t) next[t] = static_cast<std::uint32_t>(acc[t] % p);
        polys.push_back(std::move(next));
    }
    return {polys[n].begin(), polys[n].end()};
}

Rref rref_mod(Matrix input, std::uint64_t p64) {
    check_modulus(p64);
    Rref out;
    if (input.empty() || input[0].empty()) return out;
    check_nonzero(p64);
    const auto p = static_cast<std::uint32_t>(p64);
    const std::size_t nrows = input.size(), ncols = input[0].size();
    Dense m = to_dense(input, ncols);
    input = Matrix();
    std::vector<std::uint32_t> tail(ncols);
    std::size_t r = 0;
    for (std::size_t j = 0; j < ncols && r < nrows; ++j) {
        std::size_t k = r;
        while (k < nrows && m.at(k, j) == 0) ++k;
        if (k == nrows) continue;
        if (k != r) std::swap_ranges(m.row(k), m.row(k) + ncols, m.row(r));
        const std::uint64_t inv = inverse_mod(m.at(r, j), p);
        for (std::size_t t = j; t < ncols; ++t) m.at(r, t) = static_cast<std::uint32_t>(m.at(r, t) * inv % p);
        const std::size_t len = ncols - j;
        std::copy(m.row(r) + j, m.row(r) + ncols, tail.begin());
        for_chunks(0, nrows, RREF_CHUNK, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t x = m.at(i, j);
                if (i == r || x == 0) continue;
                const std::uint32_t w = p - x;
                sub_mul({m.row(i) + j, len}, {tail.data(), len}, w, shoup(w, p), p);
            }
        });
        out.pivots.push_back(j);
        ++r;
    }
    out.rows.assign(r, Row(ncols));
    for (std::size_t i = 0; i < r; ++i) std::copy(m.row(i), m.row(i) + ncols, out.rows[i].begin());
    return out;
}

Matrix matmul(const Matrix& a, const Matrix& b, std::uint64_t p) {
    const std::size_t ncols = b.empty() ? 0 : b[0].size();
    check_nonzero(p);
    Matrix out(a.size());
    qn::parallel_for(0, a.size(), [&](std::size_t i) {
        Row row(ncols, 0);
        for (std::size_t t = 0; t < a[i].size(); ++t) {
            const std::uint64_t x = a[i][t];
            if (x == 0) continue;
            qn::check(t < b.size(), "index out of range");
            const Row& bt = b[t];
            const std::size_t width = std::min(ncols, bt.size());
            for (std::size_t j = 0; j < width; ++j) row[j] = (x * bt[j] + row[j]) % p;
        }
        out[i] = std::move(row);
    });
    return out;
}

}  // namespace modsym::linalg
