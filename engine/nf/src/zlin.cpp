#include "nf/zlin.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "arith/hnf.hpp"
#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"

namespace nf::zlin {

QMatrix inverse(const QMatrix& m) {
    const std::size_t n = m.size();
    // m = A / L with A integral, L the lcm of the denominators; m^-1 = L A^-1.
    BigInt L(1);
    for (const QRow& row : m) {
        qn::check(row.size() == n, "inverse of a non-square matrix");
        for (const Rational& x : row) L = L.lcm(x.den());
    }
    zmat::ZMat a{{}, n, n};
    a.entries.reserve(n * n);
    for (const QRow& row : m)
        for (const Rational& x : row) a.entries.push_back(x.num() * (L / x.den()));
    const auto inv = zmat::inverse(a);
    if (!inv) qn::panic("singular matrix");
    QMatrix out(n, QRow(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) out[i][j] = Rational(inv->num.at(i, j) * L, inv->den);
    return out;
}

QRow vec_mat(const QRow& v, const QMatrix& m) {
    if (m.empty()) return {};
    QRow out(m[0].size());
    const std::size_t rows = std::min(v.size(), m.size());
    for (std::size_t i = 0; i < rows; ++i) {
        if (v[i].is_zero()) continue;
        const std::size_t len = std::min(m[i].size(), out.size());
        for (std::size_t j = 0; j < len; ++j)
            if (!m[i][j].is_zero()) out[j] += v[i] * m[i][j];
    }
    return out;
}

namespace {

// v m in 128-bit words when every entry of both fits a word and no column sum can pass 2^127
// (the same integers); false, with out untouched, otherwise.
bool vec_mat_words(const ZRow& v, const ZMatrix& m, std::size_t rows, ZRow& out) {
    // Up to this many rows and columns the words live on the stack.
    constexpr std::size_t MAX_ROWS = 64;
    if (rows > MAX_ROWS) return false;
    std::int64_t vw[MAX_ROWS];
    unsigned vbits = 0, mbits = 0;
    const auto magnitude_bits = [](std::int64_t x) {
        return static_cast<unsigned>(std::bit_width(x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x)));
    };
    for (std::size_t i = 0; i < rows; ++i) {
        const auto w = v[i].to_i64();
        if (!w) return false;
        vw[i] = *w;
        vbits = std::max(vbits, magnitude_bits(*w));
    }
    const std::size_t cols = out.size();
    if (cols > MAX_ROWS) return false;
    __int128 acc[MAX_ROWS] = {};
    for (std::size_t i = 0; i < rows; ++i) {
        if (vw[i] == 0) continue;
        const std::size_t len = std::min(m[i].size(), cols);
        for (std::size_t j = 0; j < len; ++j) {
            const auto w = m[i][j].to_i64();
            if (!w) return false;
            mbits = std::max(mbits, magnitude_bits(*w));
            // |acc| < rows 2^(vbits + mbits) <= 2^126 while this holds.
            if (vbits + mbits + std::bit_width(rows) > 126) return false;
            acc[j] += static_cast<__int128>(vw[i]) * *w;
        }
    }
    for (std::size_t j = 0; j < cols; ++j) out[j] = BigInt(acc[j]);
    return true;
}

}  // namespace

ZRow vec_mat(const ZRow& v, const ZMatrix& m) {
    if (m.empty()) return {};
    ZRow out(m[0].size());
    const std::size_t rows = std::min(v.size(), m.size());
    if (vec_mat_words(v, m, rows, out)) return out;
    for (std::size_t i = 0; i < rows; ++i) {
        if (v[i].is_zero()) continue;
        const std::size_t len = std::min(m[i].size(), out.size());
        for (std::size_t j = 0; j < len; ++j) addmul(out[j], v[i], m[i][j]);
    }
    return out;
}

ZMatrix kernel_lattice(const ZMatrix& m, const BigInt& d) {
    if (m.empty()) return {};
    const std::size_t n = m.size(), k = m[0].size();
    ZMatrix rows;
    rows.reserve(n + k);
    for (std::size_t i = 0; i < n; ++i) {
        qn::check(m[i].size() >= k, "kernel_lattice: a row shorter than the first");
        ZRow row(k + n, BigInt(0));
        for (std::size_t j = 0; j < k; ++j) row[j] = m[i][j].mod_floor(d);
        row[k + i] = BigInt(1);
        rows.push_back(std::move(row));
    }
    for (std::size_t j = 0; j < k; ++j) {
        ZRow row(k + n, BigInt(0));
        row[j] = d;
        rows.push_back(std::move(row));
    }
    ZMatrix out;
    for (const auto& h : hnf::hnf(rows)) {
        bool zero = true;
        for (std::size_t j = 0; j < k; ++j) zero = zero && h[j].is_zero();
        if (zero) out.emplace_back(h.begin() + static_cast<std::ptrdiff_t>(k), h.end());
    }
    return out;
}

ZMatrix left_kernel_mod(const ZMatrix& m, const BigInt& p) {
    const std::size_t n = m.size();
    if (n == 0) return {};
    const std::size_t k = m[0].size();
    if (k == 0) {
        ZMatrix id(n, ZRow(n));
        for (std::size_t i = 0; i < n; ++i) id[i][i] = BigInt(1);
        return id;
    }
    const auto word = p.to_u64();
    if (!word) {
        // The lattice contains p Z^n, so its Hermite diagonal holds 1s and ps; the rows with a
        // pivot 1 are independent modulo p and span the lattice modulo p Z^n: the kernel. Their
        // other entries lie in [0, p) already.
        ZMatrix out;
        for (ZRow& h : kernel_lattice(m, p)) {
            std::size_t c = 0;
            while (h[c].is_zero()) ++c;
            if (h[c].is_one()) out.push_back(std::move(h));
        }
        return out;
    }
    // The left kernel of m is the right kernel of its transpose.
    const nmod::Modulus mod(*word);
    nmod_mat::Rows t(k, nmod_mat::Row(n));
    for (std::size_t i = 0; i < n; ++i) {
        qn::check(m[i].size() >= k, "left_kernel_mod: a row shorter than the first");
        for (std::size_t j = 0; j < k; ++j) t[j][i] = m[i][j].mod_u64(mod);
    }
    ZMatrix out;
    for (const auto& row : nmod_mat::kernel(std::move(t), n, mod)) {
        ZRow z;
        z.reserve(n);
        for (std::size_t i = 0; i < n; ++i) z.emplace_back(row[i]);
        out.push_back(std::move(z));
    }
    return out;
}

}  // namespace nf::zlin
