#include "nf/zlin.hpp"

#include <algorithm>

#include "arith/hnf.hpp"
#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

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

ZRow vec_mat(const ZRow& v, const ZMatrix& m) {
    if (m.empty()) return {};
    ZRow out(m[0].size());
    const std::size_t rows = std::min(v.size(), m.size());
    for (std::size_t i = 0; i < rows; ++i) {
        if (v[i].is_zero()) continue;
        const std::size_t len = std::min(m[i].size(), out.size());
        for (std::size_t j = 0; j < len; ++j) addmul(out[j], v[i], m[i][j]);
    }
    return out;
}

ZMatrix hnf(const ZMatrix& m) { return hnf::hnf(m); }

namespace {

// Gauss-Jordan modulo a prime beyond a word on the rows augmented by the identity: the rows
// whose left part vanishes carry a basis of the left kernel in their right part.
ZMatrix left_kernel_big(const ZMatrix& m, const BigInt& p, std::size_t k) {
    const std::size_t n = m.size();
    ZMatrix a(n, ZRow(k + n));
    for (std::size_t i = 0; i < n; ++i) {
        qn::check(m[i].size() >= k, "left_kernel_mod: a row shorter than the first");
        for (std::size_t j = 0; j < k; ++j) a[i][j] = m[i][j].mod_floor(p);
        a[i][k + i] = BigInt(1);
    }
    std::size_t c = 0;
    for (std::size_t j = 0; j < k && c < n; ++j) {
        interrupt::poll();
        std::size_t r = c;
        while (r < n && a[r][j].is_zero()) ++r;
        if (r == n) continue;
        std::swap(a[r], a[c]);
        const BigInt inv = *a[c][j].modinv(p);
        for (BigInt& x : a[c]) x = (x * inv).mod_floor(p);
        for (std::size_t i = 0; i < n; ++i) {
            if (i == c || a[i][j].is_zero()) continue;
            const BigInt f = a[i][j];
            for (std::size_t t = 0; t < k + n; ++t)
                if (!a[c][t].is_zero()) a[i][t] = (a[i][t] - f * a[c][t]).mod_floor(p);
        }
        ++c;
    }
    ZMatrix out;
    for (std::size_t i = c; i < n; ++i) out.emplace_back(a[i].begin() + static_cast<std::ptrdiff_t>(k), a[i].end());
    return out;
}

}  // namespace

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
    if (!word) return left_kernel_big(m, p, k);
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
