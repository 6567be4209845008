// JSON functions over the univariate factoriser and the exact integer linear algebra. The
// engines treat a zero polynomial, a non-square matrix or mismatched sizes as a violated
// invariant, so every such condition is checked here first and answered with a message; so is
// every request whose result or working space would not fit in memory.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arith/zmat.hpp"
#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "web/arith.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

qn::Result<zmat::ZMat> zmat(const Json* value) {
    auto rows = rect(value);
    if (!rows) return qn::err(rows.error());
    zmat::ZMat m;
    m.rows = rows->size();
    m.cols = m.rows == 0 ? 0 : rows->front().size();
    m.entries.reserve(m.rows * m.cols);
    for (auto& row : std::move(rows).value())
        for (auto& x : row) m.entries.push_back(std::move(x));
    return m;
}

namespace handlers {

namespace {

using zmat::ZMat;

// Bits of one residue word: every multimodular engine keeps one word per entry and prime,
// and about one prime per 62 bits of its bound.
constexpr double WORD_BITS = 64;
// Words that the residue vector of one prime takes beyond its entries: the determinant's
// residue and the vector's own allocation. They count when a result has few entries.
constexpr double PRIME_OVERHEAD_WORDS = 10;

std::uint64_t max_bits(std::span<const BigInt> xs) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        interrupt::poll_every(i, 4095);
        w = std::max(w, xs[i].bits());
    }
    return w;
}

std::uint64_t bit_length(std::uint64_t k) { return k == 0 ? 0 : 64 - __builtin_clzll(k); }

// The refusal of a request whose estimated working space exceeds MAX_WORK_BITS, if it does.
std::optional<qn::Error> over_work(std::string_view fn, double bits) {
    if (bits <= static_cast<double>(MAX_WORK_BITS)) return std::nullopt;
    const double shown = std::min(std::ceil(bits), 1.8e19);
    return qn::err(std::string(fn) + ": too large, about " + std::to_string(static_cast<std::uint64_t>(shown)) +
                   " bits of working space (at most " + std::to_string(MAX_WORK_BITS) + ")");
}

// The refusal of a request whose result would have more than MAX_RESULT_ENTRIES entries.
std::optional<qn::Error> over_entries(std::string_view fn, std::uint64_t entries) {
    if (entries <= MAX_RESULT_ENTRIES) return std::nullopt;
    return qn::err(std::string(fn) + ": too large, " + std::to_string(entries) + " result entries (at most " +
                   std::to_string(MAX_RESULT_ENTRIES) + ")");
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

Json pivots_json(std::span<const std::size_t> pivots) {
    Array a;
    a.reserve(pivots.size());
    for (std::size_t p : pivots) a.emplace_back(static_cast<std::uint64_t>(p));
    return Json(std::move(a));
}

// {"den": d, "rows": N} for the rational matrix N / d.
Json fraction_json(const zmat::Fraction& f, const Json& request) {
    return Json(Object{{"den", Json(f.den.to_string())},
                       {"rows", zrows(f.num.entries, f.num.rows, f.num.cols, request)}});
}

Json string_array(std::span<const BigInt> xs) {
    Array a;
    a.reserve(xs.size());
    for (auto& s : big(xs)) a.emplace_back(std::move(s));
    return Json(std::move(a));
}

bool all_zero(std::span<const BigInt> f) {
    return std::all_of(f.begin(), f.end(), [](const BigInt& c) { return c.is_zero(); });
}

qn::Result<ZMat> square_matrix(const Json& request, const char* not_square) {
    auto m = zmat(request.find("m"));
    if (!m) return m;
    if (m->rows != m->cols) return qn::err(not_square);
    return m;
}

}  // namespace

qn::Result<Json> factor(const Json& request) {
    auto read = bigs(request.find("f"));
    if (!read) return qn::err(read.error());
    poly::UniPolyZ f = std::move(read).value();
    if (all_zero(f)) return qn::err("factor of the zero polynomial");
    // Hensel lifting keeps n + 1 coefficients below the Mignotte-type bound 2^n (n+1) |f| lc,
    // and the remainder sequence of the square-free split may reach n coefficients of about
    // 2n (w + log2 n) bits (the subresultant bound); 2 (n + 1)^2 (w + log2(n + 1) + 2) bits
    // cover both.
    while (f.back().is_zero()) f.pop_back();
    const double n1 = static_cast<double>(f.size());
    const double w = static_cast<double>(max_bits(f));
    if (f.size() > 1)
        if (auto e = over_work("factor", 2 * n1 * n1 * (w + std::log2(n1) + 2))) return *e;
    const poly::Factorisation r = poly::factor(f);
    Array factors;
    factors.reserve(r.factors.size());
    for (const auto& [g, multiplicity] : r.factors)
        factors.emplace_back(Array{string_array(g), Json(multiplicity)});
    return Json(Object{{"content", Json(r.content.to_string())}, {"factors", Json(std::move(factors))}});
}

qn::Result<Json> factor_mod(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto p = u(request, "p");
    if (!p) return qn::err(p.error());
    // The factoriser works on word residues with products below 2^64.
    constexpr std::uint64_t WORD_PRIME_LIMIT = std::uint64_t{1} << 32;
    if (*p < 2 || *p >= WORD_PRIME_LIMIT || !nmod::is_prime(*p))
        return qn::err("factor_mod needs a prime p < 2^32, not " + std::to_string(*p));
    // No size limit: working space and result are a few polynomials of the input's degree in
    // words, less than the request's own values, and at most one Frobenius matrix of 512 MiB.
    bool zero = true;
    for (std::size_t i = 0; i < f->size() && zero; ++i) {
        interrupt::poll_every(i, 4095);
        zero = (*f)[i].abs_mod_u64(*p) == 0;
    }
    if (zero) return qn::err("factor of the zero polynomial (modulo p)");
    Array factors;
    for (const auto& [g, multiplicity] : poly::factor_mod(*f, *p)) {
        Array coefficients;
        coefficients.reserve(g.size());
        for (std::uint64_t c : g) coefficients.emplace_back(c);
        factors.emplace_back(Array{Json(std::move(coefficients)), Json(multiplicity)});
    }
    return Json(std::move(factors));
}

// The determinant needs no size limit: the residue route keeps one word per prime, the
// fraction-free route for n <= 12 and the solve that finds a divisor of the determinant keep
// n^2 entries of at most the Hadamard bound, all within a few times the request's own size.
qn::Result<Json> mat_det(const Json& request) {
    auto m = square_matrix(request, "mat_det of a non-square matrix");
    if (!m) return qn::err(m.error());
    return Json(zmat::det(*m).to_string());
}

qn::Result<Json> mat_rank(const Json& request) {
    auto m = zmat(request.find("m"));
    if (!m) return qn::err(m.error());
    if (auto e = over_work("mat_rank", echelon_size(*m).work)) return *e;
    return Json(static_cast<std::uint64_t>(zmat::rank(*m)));
}

qn::Result<Json> mat_rref(const Json& request) {
    auto m = zmat(request.find("m"));
    if (!m) return qn::err(m.error());
    if (auto e = over_work("mat_rref", echelon_size(*m).work)) return *e;
    const zmat::Rref r = zmat::rref(*m);
    return Json(Object{{"den", Json(r.den.to_string())},
                       {"pivots", pivots_json(r.pivots)},
                       {"rows", zrows(r.num.entries, r.num.rows, r.num.cols, request)}});
}

qn::Result<Json> mat_kernel(const Json& request) {
    auto m = zmat(request.find("m"));
    if (!m) return qn::err(m.error());
    // One row per free column: up to c rows of c entries, of which the pivot columns and the
    // free column itself are non-zero, each at most the echelon form's bound.
    const double c = static_cast<double>(m->cols);
    if (auto e = over_entries("mat_kernel", static_cast<std::uint64_t>(m->cols) * m->cols)) return *e;
    const EchelonSize s = echelon_size(*m);
    const double r = static_cast<double>(std::min(m->rows, m->cols));
    if (auto e = over_work("mat_kernel", s.work + c * (r + 1) * s.bound + c * c)) return *e;
    const ZMat k = zmat::kernel(*m);
    return zrows(k.entries, k.rows, k.cols, request);
}

qn::Result<Json> mat_inverse(const Json& request) {
    auto m = square_matrix(request, "mat_inverse of a non-square matrix");
    if (!m) return qn::err(m.error());
    // The adjugate's n^2 entries and the determinant are below Hadamard's bound H; each prime
    // reduces the n x 2n matrix [A | I].
    const double n = static_cast<double>(m->rows);
    const double H = std::max(zmat::hadamard_log2(*m), 0.0);
    const double work = (n * n + PRIME_OVERHEAD_WORDS) * (H + 2 + WORD_BITS) + 2 * n * n * WORD_BITS;
    if (auto e = over_work("mat_inverse", work)) return *e;
    const auto inv = zmat::inverse(*m);
    if (!inv) return Json();
    return fraction_json(*inv, request);
}

qn::Result<Json> mat_charpoly(const Json& request) {
    auto m = square_matrix(request, "mat_charpoly of a non-square matrix");
    if (!m) return qn::err(m.error());
    // The coefficient of x^(n-k) is a sum of C(n, k) principal minors, each below the product
    // of its rows' norms: every coefficient has fewer than n + (sum of the row norms) bits.
    const double n = static_cast<double>(m->rows);
    double norms = 0;
    for (double x : m->row_norm_log2()) norms += std::max(x, 0.0);
    const double work = (n + 1 + PRIME_OVERHEAD_WORDS) * (n + norms + 4 + WORD_BITS) + n * n * WORD_BITS;
    if (auto e = over_work("mat_charpoly", work)) return *e;
    const auto coefficients = zmat::charpoly(*m);
    return zvec(coefficients, request);
}

qn::Result<Json> mat_solve(const Json& request) {
    auto a = zmat(request.find("a"));
    if (!a) return qn::err(a.error());
    auto b = zmat(request.find("b"));
    if (!b) return qn::err(b.error());
    if (a->rows != a->cols || b->rows != a->rows)
        return qn::err("mat_solve needs a square matrix and a right-hand side with as many rows");
    // p-adic lifting accumulates every entry of X up to T = H + (the row norms of A, each at
    // least the longest entry of B) + 2 bits, H Hadamard's bound on det A.
    const double n = static_cast<double>(a->rows), cols = static_cast<double>(b->cols);
    const double beta = static_cast<double>(max_bits(b->entries));
    double T = std::max(zmat::hadamard_log2(*a), 0.0) + 2;
    for (double x : a->row_norm_log2()) T += std::max(0.0, std::max(x, beta) + 0.5);
    if (auto e = over_work("mat_solve", n * cols * (T + WORD_BITS) + n * n * WORD_BITS)) return *e;
    const auto x = zmat::solve(*a, *b);
    if (!x) return Json();
    return fraction_json(*x, request);
}

qn::Result<Json> mat_mul(const Json& request) {
    auto a = zmat(request.find("a"));
    if (!a) return qn::err(a.error());
    auto b = zmat(request.find("b"));
    if (!b) return qn::err(b.error());
    if (a->cols != b->rows) return qn::err("mat_mul: matrices of incompatible sizes");
    if (auto e = over_entries("mat_mul", static_cast<std::uint64_t>(a->rows) * b->cols)) return *e;
    // Entry (i, j) has at most (longest in row i of a) + (longest in column j of b) + bits(k)
    // + 1 bits; summed over the product.
    const std::size_t k = a->cols;
    double rows_bits = 0, cols_bits = 0;
    for (std::size_t i = 0; i < a->rows; ++i)
        rows_bits += static_cast<double>(max_bits(std::span(a->entries).subspan(i * k, k)));
    std::vector<std::uint64_t> col(b->cols, 0);
    for (std::size_t t = 0; t < b->rows; ++t) {
        interrupt::poll_every(t, 255);
        for (std::size_t j = 0; j < b->cols; ++j) col[j] = std::max(col[j], b->entries[t * b->cols + j].bits());
    }
    for (std::uint64_t x : col) cols_bits += static_cast<double>(x);
    const double n = static_cast<double>(a->rows), m = static_cast<double>(b->cols);
    const double work = m * rows_bits + n * cols_bits + n * m * static_cast<double>(bit_length(k) + 1);
    if (auto e = over_work("mat_mul", work)) return *e;
    const ZMat c = ZMat::mul(*a, *b);
    return zrows(c.entries, c.rows, c.cols, request);
}

// Integer polynomials: the product's coefficients have at most A + B + bits(n) bits (A and B
// the longest coefficients, n the shorter length); every method keeps a few copies of them.
namespace {

struct PolyPair {
    std::vector<BigInt> a, b;
};

qn::Result<PolyPair> poly_pair(const Json& request) {
    auto a = bigs(request.find("a"));
    if (!a) return qn::err(a.error());
    auto b = bigs(request.find("b"));
    if (!b) return qn::err(b.error());
    return PolyPair{std::move(a).value(), std::move(b).value()};
}

double product_work(std::span<const BigInt> a, std::span<const BigInt> b) {
    if (a.empty() || b.empty()) return 0;
    const double bits = static_cast<double>(max_bits(a) + max_bits(b) +
                                            bit_length(std::min(a.size(), b.size())) + 2 + WORD_BITS);
    return 4 * static_cast<double>(a.size() + b.size()) * bits;
}

}  // namespace

qn::Result<Json> poly_mul(const Json& request) {
    auto p = poly_pair(request);
    if (!p) return qn::err(p.error());
    const auto a = zpoly::trim(std::move(p->a)), b = zpoly::trim(std::move(p->b));
    if (!a.empty() && !b.empty())
        if (auto e = over_entries("poly_mul", a.size() + b.size() - 1)) return *e;
    if (auto e = over_work("poly_mul", product_work(a, b))) return *e;
    return zvec(zpoly::mul(a, b), request);
}

// The modular gcd lifts the gcd's coefficients up to the Landau-Mignotte bound, about the
// degree plus the longest coefficient in bits, and every candidate is proven by exact division
// of operands whose quotients may grow as much.
qn::Result<Json> poly_gcd(const Json& request) {
    auto p = poly_pair(request);
    if (!p) return qn::err(p.error());
    const double len = static_cast<double>(p->a.size() + p->b.size());
    const double work = len * (static_cast<double>(max_bits(p->a) + max_bits(p->b)) + 4 * len + WORD_BITS);
    if (auto e = over_work("poly_gcd", work)) return *e;
    return zvec(zpoly::gcd(p->a, p->b), request);
}

// A divisor of up to 32 terms (or a short quotient) divides classically: when it does not
// divide, the partial quotient's coefficients may grow by the divisor's bits plus its length's
// at every step before the remainder is found non-zero.
qn::Result<Json> poly_divexact(const Json& request) {
    auto p = poly_pair(request);
    if (!p) return qn::err(p.error());
    const auto a = zpoly::trim(std::move(p->a)), d = zpoly::trim(std::move(p->b));
    if (d.empty()) return qn::err("division by zero polynomial");
    if (a.size() >= d.size()) {
        const double lq = static_cast<double>(a.size() - d.size() + 1);
        const double A = static_cast<double>(max_bits(a)), B = static_cast<double>(max_bits(d));
        const bool classical = d.size() < 33 || a.size() < d.size() + 32;
        const double growth = classical ? lq * (B + static_cast<double>(bit_length(d.size())) + 1) : 0;
        const double work = lq * (A + growth + WORD_BITS) + product_work(a, d);
        if (auto e = over_work("poly_divexact", work)) return *e;
    }
    const auto q = zpoly::divexact(a, d);
    if (!q) return Json(nullptr);
    return zvec(*q, request);
}

}  // namespace handlers

}  // namespace web
