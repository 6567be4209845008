#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zmat {

namespace {

std::uint64_t max_bits(const std::vector<BigInt>& v) {
    std::uint64_t b = 0;
    for (const auto& x : v) b = std::max(b, x.bits());
    return b;
}


// Products of fewer than this many words in the shorter operand go to the library's own
// multiplication inside mul_ibig as well; below it the fused multiply-add saves a temporary.
constexpr std::size_t LIBRARY_PRODUCT_WORDS = 4096;

// s += a b.
void add_product(BigInt& s, const BigInt& a, const BigInt& b) {
    if (std::min(mpz_size(a.raw()), mpz_size(b.raw())) < LIBRARY_PRODUCT_WORDS) {
        bigint::check_size(std::max(s.bits(), a.bits() + b.bits()) + 1);
        mpz_addmul(s.raw(), a.raw(), b.raw());
    } else {
        s += a * b;
    }
}

// The bound on log2 sqrt(s) for a sum of squares s.
double half_log2(const BigInt& s) {
    if (s.is_zero()) return -std::numeric_limits<double>::infinity();
    // s < 2^bits(s), so log2 sqrt(s) < bits(s) / 2.
    if (s.bits() >= 1001) return static_cast<double>(s.bits()) * 0.5;
    // Margins for the rounding of the conversion and of the logarithm.
    return 0.5 * std::log2(s.to_f64() * 1.000000000001) + 1e-9;
}

void check_shape(const ZMat& a) {
    qn::check(a.entries.size() == a.rows * a.cols, "matrix entries do not match its dimensions");
}

}  // namespace

ZMat ZMat::mul(const ZMat& a, const ZMat& b) {
    qn::check(a.cols == b.rows, "matrix dimensions do not match");
    check_shape(a);
    check_shape(b);
    const std::size_t k = a.cols;
    ZMat c{std::vector<BigInt>(a.rows * b.cols), a.rows, b.cols};
    const std::uint64_t ab = max_bits(a.entries), bb = max_bits(b.entries);
    // Word path: every product is below 2^(ab + bb) and k of them stay below 2^125.
    if (ab + bb + std::bit_width<std::uint64_t>(k) < 126) {
        const auto a64 = a.as_i64();
        const auto b64 = a64 ? b.as_i64() : std::nullopt;
        if (a64 && b64) {
            for (std::size_t i = 0; i < a.rows; ++i) {
                for (std::size_t j = 0; j < b.cols; ++j) {
                    __int128 s = 0;
                    for (std::size_t t = 0; t < k; ++t)
                        s += static_cast<__int128>((*a64)[i * k + t]) * (*b64)[t * b.cols + j];
                    c.entries[i * b.cols + j] = BigInt(s);
                }
                // A large product is long even on words.
                interrupt::poll();
            }
            return c;
        }
    }
    for (std::size_t i = 0; i < a.rows; ++i) {
        for (std::size_t j = 0; j < b.cols; ++j) {
            BigInt s;
            for (std::size_t t = 0; t < k; ++t) {
                const BigInt& x = a.entries[i * k + t];
                if (x.is_zero()) continue;
                add_product(s, x, b.entries[t * b.cols + j]);
            }
            c.entries[i * b.cols + j] = std::move(s);
        }
        interrupt::poll();
    }
    return c;
}

std::optional<std::vector<std::int64_t>> ZMat::as_i64() const {
    std::vector<std::int64_t> out;
    out.reserve(entries.size());
    for (const auto& x : entries) {
        const auto v = x.to_i64();
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

ZMat ZMat::select(std::span<const std::size_t> row_indices, std::span<const std::size_t> col_indices) const {
    check_shape(*this);
    ZMat s{{}, row_indices.size(), col_indices.size()};
    s.entries.reserve(s.rows * s.cols);
    for (std::size_t r : row_indices) {
        qn::check(r < rows, "row index out of range");
        for (std::size_t c : col_indices) {
            qn::check(c < cols, "column index out of range");
            s.entries.push_back(entries[r * cols + c]);
        }
    }
    return s;
}

ZMat ZMat::transpose() const {
    check_shape(*this);
    ZMat t{{}, cols, rows};
    t.entries.reserve(entries.size());
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < rows; ++i) t.entries.push_back(entries[i * cols + j]);
    return t;
}

std::vector<double> ZMat::row_norm_log2() const {
    check_shape(*this);
    std::vector<double> out(rows);
    BigInt s;
    for (std::size_t i = 0; i < rows; ++i) {
        s = 0;
        for (std::size_t j = 0; j < cols; ++j) {
            const BigInt& x = entries[i * cols + j];
            if (!x.is_zero()) add_product(s, x, x);
        }
        out[i] = half_log2(s);
    }
    return out;
}

// The same sums as row_norm_log2 of the transpose, without copying it.
std::vector<double> ZMat::col_norm_log2() const {
    check_shape(*this);
    std::vector<BigInt> sums(cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            const BigInt& x = entries[i * cols + j];
            if (!x.is_zero()) add_product(sums[j], x, x);
        }
    std::vector<double> out(cols);
    for (std::size_t j = 0; j < cols; ++j) out[j] = half_log2(sums[j]);
    return out;
}

double hadamard_log2(const ZMat& a) {
    double r = -0.0, c = -0.0;
    for (double x : a.row_norm_log2()) r += x;
    for (double x : a.col_norm_log2()) c += x;
    return std::min(r, c);
}

}  // namespace zmat
