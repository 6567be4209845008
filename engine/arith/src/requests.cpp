#include "arith/requests.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "arith/zpoly.hpp"
#include "core/interrupt.hpp"

namespace arith::requests {

namespace {

using zmat::ZMat;

// Bits of one residue word: every multimodular engine keeps one word per entry and prime,
// and about one prime per 62 bits of its bound.
constexpr double WORD_BITS = 64;
// Words that the residue vector of one prime takes beyond its entries: the determinant's
// residue and the vector's own allocation. They count when a result has few entries.
constexpr double PRIME_OVERHEAD_WORDS = 10;


// "{fn}: too large, {} result entries (at most {})".
std::optional<std::string> check_entries(std::string_view fn, std::uint64_t entries) {
    if (entries <= MAX_RESULT_ENTRIES) return std::nullopt;
    return std::string(fn) + ": too large, " + std::to_string(entries) + " result entries (at most " +
           std::to_string(MAX_RESULT_ENTRIES) + ")";
}

// The reduced echelon form of an n x c matrix is lifted from r x c residues per prime until
// the primes pass B = log2(r + 1) + (the r largest row norms) + w + 2 bits, with r <= min(n, c)
// and w the longest entry; each prime also reduces the whole matrix once.
struct EchelonSize {
    double bound = 0;   // B at r = min(n, c)
    double work = 0;    // bits of working space
};

EchelonSize echelon_size(const ZMat& m) {
    const std::uint64_t longest = max_bits(m.entries);
    if (longest == 0) return {};   // the zero matrix is answered at once
    const std::size_t r = std::min(m.rows, m.cols);
    const double w = static_cast<double>(longest);
    const double B = std::log2(static_cast<double>(r) + 1) + zmat::minor_bound_log2(m.row_norm_log2(), r) + w + 2;
    const double words = static_cast<double>(r) * static_cast<double>(m.cols) + PRIME_OVERHEAD_WORDS;
    return {B, words * (B + WORD_BITS) + static_cast<double>(m.entries.size()) * WORD_BITS};
}

std::optional<std::string> check_square(const ZMat& m, const char* fn) {
    if (m.rows == m.cols) return std::nullopt;
    return std::string(fn) + " of a non-square matrix";
}

// The product's coefficients have at most A + B + bits(n) bits (A and B the longest
// coefficients, n the shorter length); every method keeps a few copies of them.
double product_work(std::span<const BigInt> a, std::span<const BigInt> b) {
    if (a.empty() || b.empty()) return 0;
    const double bits =
        static_cast<double>(max_bits(a) + max_bits(b) + std::bit_width<std::uint64_t>(std::min(a.size(), b.size())) + 2 + WORD_BITS);
    return 4 * static_cast<double>(a.size() + b.size()) * bits;
}

}  // namespace

std::optional<std::string> check_work(std::string_view fn, double bits) {
    if (bits <= static_cast<double>(MAX_WORK_BITS)) return std::nullopt;
    const double shown = std::min(std::ceil(bits), 1.8e19);
    return std::string(fn) + ": too large, about " + std::to_string(static_cast<std::uint64_t>(shown)) +
           " bits of working space (at most " + std::to_string(MAX_WORK_BITS) + ")";
}

std::uint64_t max_bits(std::span<const BigInt> xs) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        interrupt::poll_every(i, 4095);
        w = std::max(w, xs[i].bits());
    }
    return w;
}

// The determinant needs no size limit: the residue route keeps one word per prime, the
// fraction-free route for n <= 12 and the solve that finds a divisor of the determinant keep
// n^2 entries of at most the Hadamard bound, all within a few times the request's own size.
qn::Result<BigInt> det(const ZMat& m) {
    if (auto e = check_square(m, "mat_det")) return qn::err(*e);
    return zmat::det(m);
}

qn::Result<std::size_t> rank(const ZMat& m) {
    if (auto e = check_work("mat_rank", echelon_size(m).work)) return qn::err(*e);
    return zmat::rank(m);
}

qn::Result<zmat::Rref> rref(const ZMat& m) {
    if (auto e = check_work("mat_rref", echelon_size(m).work)) return qn::err(*e);
    return zmat::rref(m);
}

qn::Result<ZMat> kernel(const ZMat& m) {
    // One row per free column: up to c rows of c entries, of which the pivot columns and the
    // free column itself are non-zero, each at most the echelon form's bound.
    const double c = static_cast<double>(m.cols);
    if (auto e = check_entries("mat_kernel", static_cast<std::uint64_t>(m.cols) * m.cols)) return qn::err(*e);
    const EchelonSize s = echelon_size(m);
    const double r = static_cast<double>(std::min(m.rows, m.cols));
    if (auto e = check_work("mat_kernel", s.work + c * (r + 1) * s.bound + c * c)) return qn::err(*e);
    return zmat::kernel(m);
}

qn::Result<std::optional<zmat::Fraction>> inverse(const ZMat& m) {
    if (auto e = check_square(m, "mat_inverse")) return qn::err(*e);
    // The adjugate's n^2 entries and the determinant are below Hadamard's bound H; each prime
    // reduces the n x 2n matrix [A | I].
    const double n = static_cast<double>(m.rows);
    const double H = std::max(zmat::hadamard_log2(m), 0.0);
    const double work = (n * n + PRIME_OVERHEAD_WORDS) * (H + 2 + WORD_BITS) + 2 * n * n * WORD_BITS;
    if (auto e = check_work("mat_inverse", work)) return qn::err(*e);
    return zmat::inverse(m);
}

qn::Result<std::vector<BigInt>> charpoly(const ZMat& m) {
    if (auto e = check_square(m, "mat_charpoly")) return qn::err(*e);
    // The coefficient of x^(n-k) is a sum of C(n, k) principal minors, each below the product
    // of its rows' norms: every coefficient has fewer than n + (sum of the row norms) bits.
    const double n = static_cast<double>(m.rows);
    double norms = 0;
    for (double x : m.row_norm_log2()) norms += std::max(x, 0.0);
    const double work = (n + 1 + PRIME_OVERHEAD_WORDS) * (n + norms + 4 + WORD_BITS) + n * n * WORD_BITS;
    if (auto e = check_work("mat_charpoly", work)) return qn::err(*e);
    return zmat::charpoly(m);
}

qn::Result<std::optional<zmat::Fraction>> solve(const ZMat& a, const ZMat& b) {
    if (a.rows != a.cols || b.rows != a.rows)
        return qn::err("mat_solve needs a square matrix and a right-hand side with as many rows");
    // p-adic lifting accumulates every entry of X up to T = H + (the row norms of A, each at
    // least the longest entry of B) + 2 bits, H Hadamard's bound on det A.
    const double n = static_cast<double>(a.rows), cols = static_cast<double>(b.cols);
    const double beta = static_cast<double>(max_bits(b.entries));
    double T = std::max(zmat::hadamard_log2(a), 0.0) + 2;
    for (double x : a.row_norm_log2()) T += std::max(0.0, std::max(x, beta) + 0.5);
    if (auto e = check_work("mat_solve", n * cols * (T + WORD_BITS) + n * n * WORD_BITS)) return qn::err(*e);
    return zmat::solve(a, b);
}

qn::Result<ZMat> mul(const ZMat& a, const ZMat& b) {
    if (a.cols != b.rows) return qn::err("mat_mul: matrices of incompatible sizes");
    if (auto e = check_entries("mat_mul", static_cast<std::uint64_t>(a.rows) * b.cols)) return qn::err(*e);
    // Entry (i, j) has at most (longest in row i of a) + (longest in column j of b) + bits(k)
    // + 1 bits; summed over the product.
    const std::size_t k = a.cols;
    double rows_bits = 0, cols_bits = 0;
    for (std::size_t i = 0; i < a.rows; ++i)
        rows_bits += static_cast<double>(max_bits(std::span(a.entries).subspan(i * k, k)));
    std::vector<std::uint64_t> col(b.cols, 0);
    for (std::size_t t = 0; t < b.rows; ++t) {
        interrupt::poll_every(t, 255);
        for (std::size_t j = 0; j < b.cols; ++j) col[j] = std::max(col[j], b.entries[t * b.cols + j].bits());
    }
    for (std::uint64_t x : col) cols_bits += static_cast<double>(x);
    const double n = static_cast<double>(a.rows), m = static_cast<double>(b.cols);
    const double work = m * rows_bits + n * cols_bits + n * m * static_cast<double>(std::bit_width<std::uint64_t>(k) + 1);
    if (auto e = check_work("mat_mul", work)) return qn::err(*e);
    return ZMat::mul(a, b);
}

qn::Result<std::vector<BigInt>> poly_mul(std::vector<BigInt> a_in, std::vector<BigInt> b_in) {
    const auto a = zpoly::trim(std::move(a_in)), b = zpoly::trim(std::move(b_in));
    if (!a.empty() && !b.empty())
        if (auto e = check_entries("poly_mul", a.size() + b.size() - 1)) return qn::err(*e);
    if (auto e = check_work("poly_mul", product_work(a, b))) return qn::err(*e);
    return zpoly::mul(a, b);
}

// The modular gcd lifts the gcd's coefficients up to the Landau-Mignotte bound, about the
// degree plus the longest coefficient in bits, and every candidate is proven by exact division
// of operands whose quotients may grow as much.
qn::Result<std::vector<BigInt>> poly_gcd(const std::vector<BigInt>& a, const std::vector<BigInt>& b) {
    const double len = static_cast<double>(a.size() + b.size());
    const double work = len * (static_cast<double>(max_bits(a) + max_bits(b)) + 4 * len + WORD_BITS);
    if (auto e = check_work("poly_gcd", work)) return qn::err(*e);
    return zpoly::gcd(a, b);
}

// A divisor of up to 32 terms (or a short quotient) divides classically: when it does not
// divide, the partial quotient's coefficients may grow by the divisor's bits plus its length's
// at every step before the remainder is found non-zero.
qn::Result<std::optional<std::vector<BigInt>>> poly_divexact(std::vector<BigInt> a_in, std::vector<BigInt> b_in) {
    const auto a = zpoly::trim(std::move(a_in)), d = zpoly::trim(std::move(b_in));
    if (d.empty()) return qn::err("division by zero polynomial");
    if (a.size() >= d.size()) {
        const double lq = static_cast<double>(a.size() - d.size() + 1);
        const double A = static_cast<double>(max_bits(a)), B = static_cast<double>(max_bits(d));
        const bool classical = d.size() < 33 || a.size() < d.size() + 32;
        const double growth = classical ? lq * (B + static_cast<double>(std::bit_width<std::uint64_t>(d.size())) + 1) : 0;
        const double work = lq * (A + growth + WORD_BITS) + product_work(a, d);
        if (auto e = check_work("poly_divexact", work)) return qn::err(*e);
    }
    return zpoly::divexact(a, d);
}

}  // namespace arith::requests
