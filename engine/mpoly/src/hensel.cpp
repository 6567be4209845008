// Multifactor Hensel lifting modulo a word prime: linear in each variable, one power at a
// time, with the corrections of all factors from one multivariate diophantine equation solved
// variable by variable down to Bezout cofactors in x (Wang's EEZ scheme with imposed leading
// coefficients); one lifted variable runs on dense arrays.
#include "hensel.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <limits>

#include "arith/nmod_mat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace mpoly::hensel {

namespace {

// The cofactors of one lifted variable y (the products of all other factors, truncated at
// y-degree d), split by the powers of y.
struct Level {
    std::vector<std::vector<TermsModP>> cofactors;
    std::size_t y;
    std::uint64_t d;
};

// One product a b of polynomials in x, to be taken from e[row].
struct RowProduct {
    const Uni* a;
    const Uni* b;
    std::size_t row;
};

#ifdef QN_X86
// acc[row len + k + l] += a_k b_l for every product (nonempty operands, residues below
// 2^32, the sums bounded below 2^64 by the caller): the longer operand four lanes at a time,
// read with a mask past its end, so that the lanes there add products by 0. The products
// of a_k go to the copy (k mod 4) of acc (copies `phase` cells apart, each three cells longer
// than rows * len), at the cell of a_k's power rounded down to a multiple of 4: one step
// then writes either the cells of the step before or other ones, never half of them, which
// would stall its loads behind the stores. The copies are summed at the end.
__attribute__((target("avx2"))) void add_row_products_avx2(std::uint64_t* acc, std::size_t len, std::size_t phase,
                                                           const RowProduct* products, std::size_t count) {
    const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
    for (std::size_t at = 0; at < count; ++at) {
        const RowProduct& t = products[at];
        const bool a_short = t.a->size() <= t.b->size();
        const Uni& s = a_short ? *t.a : *t.b;
        const Uni& l = a_short ? *t.b : *t.a;
        const auto* lv = reinterpret_cast<const long long*>(l.data());
        std::uint64_t* row = acc + t.row * len;
        const std::size_t full = l.size() / 4, tail = l.size() % 4;
        const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(tail)), lane);
        if (l.size() <= 8) {
            // One or two vectors, held for all coefficients of the shorter operand.
            const __m256i v0 = full >= 1 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lv))
                                         : _mm256_maskload_epi64(lv, mask);
            const bool two = l.size() > 4;
            const __m256i v1 = !two ? v0
                               : full >= 2 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lv + 4))
                                           : _mm256_maskload_epi64(lv + 4, mask);
            for (std::size_t k = 0; k < s.size(); ++k) {
                const __m256i c = _mm256_set1_epi64x(static_cast<long long>(s[k]));
                __m256i* o = reinterpret_cast<__m256i*>(row + (k & 3) * phase + (k & ~std::size_t{3}));
                _mm256_storeu_si256(o, _mm256_add_epi64(_mm256_loadu_si256(o), _mm256_mul_epu32(c, v0)));
                if (two) _mm256_storeu_si256(o + 1, _mm256_add_epi64(_mm256_loadu_si256(o + 1), _mm256_mul_epu32(c, v1)));
            }
            continue;
        }
        for (std::size_t k = 0; k < s.size(); ++k) {
            const __m256i c = _mm256_set1_epi64x(static_cast<long long>(s[k]));
            __m256i* o = reinterpret_cast<__m256i*>(row + (k & 3) * phase + (k & ~std::size_t{3}));
            std::size_t q = 0;
            for (; q < full; ++q)
                _mm256_storeu_si256(o + q, _mm256_add_epi64(_mm256_loadu_si256(o + q),
                                                            _mm256_mul_epu32(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lv + 4 * q)))));
            if (tail)
                _mm256_storeu_si256(o + q, _mm256_add_epi64(_mm256_loadu_si256(o + q),
                                                            _mm256_mul_epu32(c, _mm256_maskload_epi64(lv + 4 * q, mask))));
        }
    }
    // Copy j holds at cell i the products for cell i + j.
    const std::size_t cells = phase - 3;
    for (std::size_t j = 1; j < 4; ++j)
        for (std::size_t i = j; i < cells; ++i) acc[i] += acc[j * phase + i - j];
}
#endif

struct Solver {
    std::vector<Level> levels;
    std::vector<Uni> bezout;   // s_i with s_i * prod_{j != i} f_j = 1 mod f_i (monic f)
    std::vector<Uni> monic;
    std::vector<std::uint64_t> scalars;   // (prod_{j != i} lc f_j)^-1
    const nmod::Modulus& m;
    Packing pk;
    std::size_t x;
    // The cofactors of the first level as dense polynomials in x, and those of the second
    // as such polynomials by the powers of the first level's variable (up to its degree).
    std::vector<std::vector<Uni>> first;
    std::vector<std::vector<std::vector<Uni>>> second;

    // The map u -> scalars[i] (u bezout[i] mod monic[i]) by its columns, the images of 1, x,
    // x^2, ... (deg monic[i] residues each), made as far as needed: the next one is x times
    // the last, reduced by the monic factor.
    mutable std::vector<std::vector<std::uint64_t>> columns;

    // sigma_i with sum_i sigma_i * cofactor_i = u in x alone.
    std::vector<Uni> solve_x(const Uni& u) const {
        const std::size_t r = monic.size();
        const std::uint64_t p = m.n();
        std::vector<Uni> out(r);
        if (columns.size() < r) columns.resize(r);
        // A sum of len(u) products below (p - 1)^2 in one word when it fits.
        const bool narrow =
            static_cast<unsigned __int128>(p - 1) * (p - 1) * u.size() <= std::numeric_limits<std::uint64_t>::max();
        const nmod::Barrett word(p);
        for (std::size_t i = 0; i < r; ++i) {
            if (monic[i].empty()) {
                const Uni t = nmod_poly::divrem(nmod_poly::mul(u, bezout[i], m), monic[i], m).second;
                out[i] = nmod_poly::scale(t, scalars[i], m);
                nmod_poly::trim(out[i]);
                continue;
            }
            const std::size_t D = monic[i].size() - 1;
            if (D == 0 || u.empty()) continue;
            auto& C = columns[i];
            if (C.empty()) {
                C.assign(D, 0);
                for (std::size_t j = 0; j < bezout[i].size() && j < D; ++j) C[j] = m.mul(bezout[i][j], scalars[i]);
            }
            while (C.size() < u.size() * D) {
                const std::size_t last = C.size() - D;
                const std::uint64_t top = C[last + D - 1];
                C.push_back(m.sub(0, m.mul(top, monic[i][0])));
                for (std::size_t j = 1; j < D; ++j) C.push_back(m.sub(C[last + j - 1], m.mul(top, monic[i][j])));
            }
            Uni& o = out[i];
            o.assign(D, 0);
            for (std::size_t k = 0; k < u.size(); ++k) {
                const std::uint64_t uk = u[k];
                if (uk == 0) continue;
                const std::uint64_t* col = C.data() + k * D;
                if (narrow)
                    for (std::size_t j = 0; j < D; ++j) o[j] += uk * col[j];
                else
                    for (std::size_t j = 0; j < D; ++j) o[j] = m.add(o[j], m.mul(uk, col[j]));
            }
            if (narrow)
                for (auto& c : o) c = word.reduce(c);
            nmod_poly::trim(o);
        }
        return out;
    }

    // e[row] -= a b for every product (nonzero operands), e trimmed.
    void subtract(Uni* e, std::size_t rows, const std::vector<RowProduct>& products, std::vector<std::uint64_t>& acc) const {
        if (products.empty()) return;
        const std::uint64_t p = m.n();
        std::size_t len = 0;
        std::uint64_t pairs = 0;
        for (const auto& t : products) {
            len = std::max(len, t.a->size() + t.b->size() - 1);
            pairs += std::min(t.a->size(), t.b->size());
        }
        // A cell sums at most `pairs` products below (p - 1)^2: in one word when that fits,
        // else reduced product by product.
        const bool narrow =
            static_cast<unsigned __int128>(p - 1) * (p - 1) * pairs <= std::numeric_limits<std::uint64_t>::max();
#ifdef QN_X86
        const bool vector = narrow && nmod_mat::avx2_active();
#else
        const bool vector = false;
#endif
        // With the vector kernel, four copies of three cells more each.
        const std::size_t phase = rows * len + 3;
        acc.assign(vector ? 4 * phase : rows * len, 0);
#ifdef QN_X86
        if (vector) add_row_products_avx2(acc.data(), len, phase, products.data(), products.size());
#endif
        for (std::size_t at = 0; !vector && at < products.size(); ++at) {
            const RowProduct& t = products[at];
            const Uni &a = *t.a, &b = *t.b;
            std::uint64_t* row = acc.data() + t.row * len;
            if (narrow && at + 3 < products.size()) {
                // Four products with the same b into four rows in a row, their a of the
                // same length: one pass over b per coefficient of theirs.
                const RowProduct *u = &products[at + 1], *v = &products[at + 2], *w = &products[at + 3];
                if (u->b == t.b && v->b == t.b && w->b == t.b && u->row == t.row + 1 && v->row == t.row + 2 &&
                    w->row == t.row + 3 && u->a->size() == a.size() && v->a->size() == a.size() &&
                    w->a->size() == a.size()) {
                    const std::uint64_t *a1 = u->a->data(), *a2 = v->a->data(), *a3 = w->a->data();
                    for (std::size_t k = 0; k < a.size(); ++k) {
                        const std::uint64_t c0 = a[k], c1 = a1[k], c2 = a2[k], c3 = a3[k];
                        std::uint64_t* cell = row + k;
                        for (std::size_t l = 0; l < b.size(); ++l) {
                            const std::uint64_t bl = b[l];
                            cell[l] += c0 * bl;
                            cell[len + l] += c1 * bl;
                            cell[2 * len + l] += c2 * bl;
                            cell[3 * len + l] += c3 * bl;
                        }
                    }
                    at += 3;
                    continue;
                }
            }
            if (narrow && at + 1 < products.size()) {
                // A product with the same b into the next row, its a of the same length:
                // both take the same pass over b, two coefficients of each.
                const RowProduct& u = products[at + 1];
                if (u.b == t.b && u.row == t.row + 1 && u.a->size() == a.size()) {
                    const Uni& a2 = *u.a;
                    std::uint64_t* next = row + len;
                    std::size_t k = 0;
                    for (; k + 2 <= a.size(); k += 2) {
                        const std::uint64_t a0 = a[k], a1 = a[k + 1], e0 = a2[k], e1 = a2[k + 1];
                        std::uint64_t* cell = row + k;
                        std::uint64_t* cell2 = next + k;
                        std::uint64_t carry = 0, carry2 = 0;
                        for (std::size_t l = 0; l < b.size(); ++l) {
                            const std::uint64_t bl = b[l];
                            cell[l] += a0 * bl + carry;
                            carry = a1 * bl;
                            cell2[l] += e0 * bl + carry2;
                            carry2 = e1 * bl;
                        }
                        cell[b.size()] += carry;
                        cell2[b.size()] += carry2;
                    }
                    if (k < a.size())
                        for (std::size_t l = 0; l < b.size(); ++l) {
                            const std::uint64_t bl = b[l];
                            row[k + l] += a[k] * bl;
                            next[k + l] += a2[k] * bl;
                        }
                    ++at;
                    continue;
                }
            }
            if (narrow) {
                // Two coefficients of a per pass over b: cell k + l gets a_k b_l and, one
                // step later, a_{k+1} b_{l-1}, summed before the store.
                std::size_t k = 0;
                for (; k + 2 <= a.size(); k += 2) {
                    const std::uint64_t a0 = a[k], a1 = a[k + 1];
                    std::uint64_t* cell = row + k;
                    std::uint64_t carry = 0;
                    for (std::size_t l = 0; l < b.size(); ++l) {
                        const std::uint64_t bl = b[l];
                        cell[l] += a0 * bl + carry;
                        carry = a1 * bl;
                    }
                    cell[b.size()] += carry;
                }
                if (k < a.size())
                    for (std::size_t l = 0; l < b.size(); ++l) row[k + l] += a[k] * b[l];
                continue;
            }
            for (std::size_t k = 0; k < a.size(); ++k)
                for (std::size_t l = 0; l < b.size(); ++l) row[k + l] = m.add(row[k + l], m.mul(a[k], b[l]));
        }
        const nmod::Barrett word(p);
        for (std::size_t row = 0; row < rows; ++row) {
            Uni& u = e[row];
            const std::uint64_t* a = acc.data() + row * len;
            if (std::all_of(a, a + len, [](std::uint64_t v) { return v == 0; })) continue;
            if (u.size() < len) u.resize(len, 0);
            for (std::size_t k = 0; k < len; ++k) u[k] = m.sub(u[k], narrow ? word.reduce(a[k]) : a[k]);
            nmod_poly::trim(u);
        }
    }

    // The first level on dense polynomials in x (c[n]: the coefficient of y^n of the right
    // side): the same steps as the general one below, without term lists. sol[i][n].
    std::vector<std::vector<Uni>> solve_first_rows(std::vector<Uni> c, std::vector<std::uint64_t>& acc) const {
        const std::size_t r = monic.size();
        const Level& L = levels[0];
        std::vector<std::vector<Uni>> sol(r, std::vector<Uni>(L.d + 1));
        std::vector<RowProduct> products;
        for (std::uint64_t n = 0; n <= L.d; ++n) {
            Uni& e = c[n];
            products.clear();
            for (std::size_t i = 0; i < r; ++i)
                for (std::uint64_t j = 0; j < n; ++j)
                    if (!sol[i][j].empty() && !first[i][n - j].empty())
                        products.push_back({&sol[i][j], &first[i][n - j], 0});
            subtract(&e, 1, products, acc);
            if (e.empty()) continue;
            auto s = solve_x(e);
            for (std::size_t i = 0; i < r; ++i) sol[i][n] = std::move(s[i]);
        }
        return sol;
    }

    // The terms of sum_n rows[n] y^n z^k.
    void append_rows(TermsModP& out, const std::vector<Uni>& rows, std::size_t y, std::uint64_t zk) const {
        for (std::uint64_t n = 0; n < rows.size(); ++n)
            for (std::size_t k = 0; k < rows[n].size(); ++k)
                if (rows[n][k] != 0) out.emplace_back(pk.power(x, k) | pk.power(y, n) | zk, rows[n][k]);
    }

    // The right side by powers of the first level's variable, up to its degree.
    std::vector<Uni> first_rows(const TermsModP& rhs) const {
        const Level& L = levels[0];
        std::vector<Uni> c(L.d + 1);
        for (const auto& [w, v] : rhs) {
            const std::uint64_t n = pk.field(w, L.y), e = pk.field(w, x);
            if (n > L.d) continue;
            if (c[n].size() <= e) c[n].resize(e + 1, 0);
            c[n][e] = v;
        }
        for (auto& u : c) nmod_poly::trim(u);
        return c;
    }

    std::vector<TermsModP> solve_first(const TermsModP& rhs) const {
        std::vector<std::uint64_t> acc;
        const auto sol = solve_first_rows(first_rows(rhs), acc);
        std::vector<TermsModP> out(sol.size());
        for (std::size_t i = 0; i < sol.size(); ++i) {
            append_rows(out[i], sol[i], levels[0].y, 0);
            out[i] = normalize(std::move(out[i]), m.n());
        }
        return out;
    }

    // The second level on the same dense form, the products kept to the first level's
    // degree (the only powers that level reads).
    std::vector<TermsModP> solve_second(const TermsModP& rhs) const {
        const std::size_t r = monic.size();
        const Level &L = levels[1], &L0 = levels[0];
        const auto c = split_y(pk, rhs, L.y, L.d);
        std::vector<std::vector<std::vector<Uni>>> sol(r, std::vector<std::vector<Uni>>(L.d + 1));
        std::vector<RowProduct> products;
        std::vector<std::uint64_t> acc;
        for (std::uint64_t n = 0; n <= L.d; ++n) {
            std::vector<Uni> e = first_rows(c[n]);
            products.clear();
            for (std::size_t i = 0; i < r; ++i)
                for (std::uint64_t j = 0; j < n; ++j) {
                    const auto &a = sol[i][j], &b = second[i][n - j];
                    // By rows of b, so that products sharing one land in adjacent rows.
                    for (std::size_t b0 = 0; b0 < b.size() && b0 <= L0.d; ++b0)
                        if (!b[b0].empty())
                            for (std::size_t a0 = 0; a0 + b0 <= L0.d && a0 < a.size(); ++a0)
                                if (!a[a0].empty()) products.push_back({&a[a0], &b[b0], a0 + b0});
                }
            subtract(e.data(), e.size(), products, acc);
            if (std::all_of(e.begin(), e.end(), [](const Uni& u) { return u.empty(); })) continue;
            auto s = solve_first_rows(std::move(e), acc);
            for (std::size_t i = 0; i < r; ++i) sol[i][n] = std::move(s[i]);
        }
        std::vector<TermsModP> out(r);
        for (std::size_t i = 0; i < r; ++i) {
            for (std::uint64_t n = 0; n <= L.d; ++n) append_rows(out[i], sol[i][n], L0.y, pk.power(L.y, n));
            out[i] = normalize(std::move(out[i]), m.n());
        }
        return out;
    }

    // sigma_i with sum_i sigma_i * cofactor_i = rhs, using the levels below `index`.
    std::vector<TermsModP> solve(std::size_t index, const TermsModP& rhs) const {
        const std::size_t r = monic.size();
        std::vector<TermsModP> out(r);
        if (index == 0) {
            const auto s = solve_x(univ(pk, rhs, x));
            for (std::size_t i = 0; i < r; ++i) out[i] = from_univ(pk, s[i], x);
            return out;
        }
        if (index == 1) return solve_first(rhs);
        if (index == 2) return solve_second(rhs);
        const Level& L = levels[index - 1];
        const auto c = split_y(pk, rhs, L.y, L.d);
        std::vector<std::vector<TermsModP>> sol(r, std::vector<TermsModP>(L.d + 1));
        std::vector<std::pair<const TermsModP*, const TermsModP*>> products;
        for (std::uint64_t n = 0; n <= L.d; ++n) {
            products.clear();
            for (std::size_t i = 0; i < r; ++i)
                for (std::uint64_t j = 0; j < n; ++j)
                    if (!sol[i][j].empty() && !L.cofactors[i][n - j].empty())
                        products.emplace_back(&sol[i][j], &L.cofactors[i][n - j]);
            const TermsModP e = products.empty() ? c[n] : sub(c[n], mul_sum(pk, products, m), m.n());
            if (e.empty()) continue;
            auto s = solve(index - 1, e);
            for (std::size_t i = 0; i < r; ++i) sol[i][n] = std::move(s[i]);
        }
        for (std::size_t i = 0; i < r; ++i) out[i] = join_y(pk, sol[i], L.y, m.n());
        return out;
    }
};

// P[i][n] = sum_{j <= n} P[i-1][j] * F[i][n-j], P[0][n] = F[0][n].
void product_coefficient(const Packing& pk, std::vector<std::vector<TermsModP>>& P,
                         const std::vector<std::vector<TermsModP>>& F, std::uint64_t n, const nmod::Modulus& m) {
    P[0][n] = F[0][n];
    std::vector<std::pair<const TermsModP*, const TermsModP*>> products;
    for (std::size_t i = 1; i < F.size(); ++i) {
        products.clear();
        for (std::uint64_t j = 0; j <= n; ++j)
            if (!P[i - 1][j].empty() && !F[i][n - j].empty()) products.emplace_back(&P[i - 1][j], &F[i][n - j]);
        P[i][n] = mul_sum(pk, products, m);
    }
}

// The polynomial with every variable in `later` set to 0.
TermsModP at_zero(const Packing& pk, TermsModP f, const std::vector<std::size_t>& later) {
    std::uint64_t keep = ~std::uint64_t{0};
    for (auto v : later) keep = pk.clear(keep, v);
    std::erase_if(f, [keep](const auto& t) { return (t.first & ~keep) != 0; });
    return f;
}

// Sums of products of dense polynomials in x, reduced once at the end. Below 2^31 the
// products go through the lazy kernel of nmod_mat (each term in [0, 2p), summed in 64 bits,
// eight lanes at a time with AVX2); above, products of residues below 2^63 are summed in 128
// bits and folded back below p every eight rows, before the sum can pass 2^128.
class Acc {
public:
    explicit Acc(const nmod::Modulus& m) : m_(m), lazy_(m.n() < nmod_mat::SMALL_PRIME_BOUND) {}

    // Starts an empty sum of `len` coefficients.
    void reset(std::size_t len) {
        if (lazy_) small_.assign(len, 0);
        else wide_.assign(len, 0), rows_ = 0;
    }
    // Adds a * b (len a + len b - 1 <= the length).
    void add_product(const Uni& a, const Uni& b) {
        if (a.empty() || b.empty()) return;
        const Uni& rows = a.size() <= b.size() ? a : b;
        const Uni& cols = a.size() <= b.size() ? b : a;
        if (lazy_) {
            const std::uint32_t p = static_cast<std::uint32_t>(m_.n());
            cols32_.assign(cols.begin(), cols.end());
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i] != 0)
                    nmod_mat::acc_mul(std::span<std::uint64_t>(small_).subspan(i, cols.size()), cols32_,
                                      static_cast<std::uint32_t>(rows[i]), nmod_mat::shoup32(rows[i], p), p);
            return;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == 0) continue;
            const unsigned __int128 ri = rows[i];
            unsigned __int128* row = wide_.data() + i;
            for (std::size_t j = 0; j < cols.size(); ++j) row[j] += ri * cols[j];
            if (++rows_ >= FOLD) {
                for (auto& c : wide_) c = m_.reduce_wide(c);
                rows_ = 0;
            }
        }
    }
    // A polynomial in the form that add_cached reads: its residues in 32 bits and their
    // Shoup constants (empty when the lazy kernel is not used).
    struct Cached {
        std::vector<std::uint32_t> v, shoup;
    };
    Cached cache(const Uni& a) const {
        Cached c;
        if (!lazy_) return c;
        const std::uint32_t p = static_cast<std::uint32_t>(m_.n());
        c.v.assign(a.begin(), a.end());
        for (auto x : a) c.shoup.push_back(nmod_mat::shoup32(x, p));
        return c;
    }
    bool lazy() const { return lazy_; }
    // Adds a * b for cached forms, the rows taken from a.
    void add_cached(const Cached& a, const Cached& b) {
        const std::uint32_t p = static_cast<std::uint32_t>(m_.n());
        if (b.v.empty()) return;
        for (std::size_t i = 0; i < a.v.size(); ++i)
            if (a.v[i] != 0)
                nmod_mat::acc_mul(std::span<std::uint64_t>(small_).subspan(i, b.v.size()), b.v, a.v[i], a.shoup[i], p);
    }
    // The sum reduced below p, trimmed.
    Uni take() const {
        Uni out(lazy_ ? small_.size() : wide_.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = lazy_ ? m_.reduce(small_[i]) : m_.reduce_wide(wide_[i]);
        nmod_poly::trim(out);
        return out;
    }

private:
    static constexpr std::size_t FOLD = 8;

    const nmod::Modulus& m_;
    bool lazy_;
    std::size_t rows_ = 0;
    std::vector<std::uint64_t> small_;
    std::vector<std::uint32_t> cols32_;
    std::vector<unsigned __int128> wide_;
};

bool same(const Uni& a, const Uni& b) {
    std::size_t la = a.size(), lb = b.size();
    while (la > 0 && a[la - 1] == 0) --la;
    while (lb > 0 && b[lb - 1] == 0) --lb;
    return la == lb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la), b.begin());
}

// The lift of one variable y on dense arrays: the coefficient of y^n of every factor, of the
// running products and of f is a dense polynomial in x. The steps, and so the result, are
// those of the general loop of `lift` for its first variable; only the representation
// differs, which spares the sorting and hashing of term lists in the products that dominate.
std::optional<std::vector<TermsModP>> lift_dense(const Packing& pk, const nmod::Modulus& m, const TermsModP& f,
                                                 std::size_t x, std::size_t y, std::uint64_t d,
                                                 const std::vector<Uni>& factors, const std::vector<TermsModP>& lcs,
                                                 const Solver& S) {
    const std::size_t r = factors.size();
    const std::uint64_t p = m.n();
    // f by powers of y (higher powers are not looked at).
    std::vector<Uni> A(d + 1);
    for (const auto& [w, c] : f) {
        const std::uint64_t n = pk.field(w, y), e = pk.field(w, x);
        if (n > d) continue;
        if (A[n].size() <= e) A[n].resize(e + 1, 0);
        A[n][e] = c;
    }
    // The factors by powers of y, the leading coefficient in x imposed.
    std::vector<std::vector<Uni>> F(r, std::vector<Uni>(d + 1));
    std::vector<std::size_t> D(r), len(r);
    for (std::size_t i = 0; i < r; ++i) {
        D[i] = factors[i].size() - 1;
        F[i][0] = factors[i];
        F[i][0][D[i]] = 0;
        for (const auto& [w, c] : lcs[i]) {
            const std::uint64_t n = pk.field(w, y);
            if (n > d) continue;
            if (F[i][n].size() <= D[i]) F[i][n].resize(D[i] + 1, 0);
            F[i][n][D[i]] = c;
        }
        for (auto& g : F[i]) nmod_poly::trim(g);
        len[i] = (i == 0 ? 0 : len[i - 1]) + D[i];
    }
    // P[i][n]: the coefficient of y^n of F_0 ... F_i.
    std::vector<std::vector<Uni>> P(r, std::vector<Uni>(d + 1));
    Acc acc(m);
    // The coefficients that no later step changes, in the kernel's form: those of y^j for
    // j < n while step n runs.
    std::vector<std::vector<Acc::Cached>> Pc(r, std::vector<Acc::Cached>(d + 1)), Fc = Pc;
    auto settle = [&](std::uint64_t n) {
        if (!acc.lazy()) return;
        for (std::size_t i = 0; i < r; ++i) Pc[i][n] = acc.cache(P[i][n]), Fc[i][n] = acc.cache(F[i][n]);
    };
    auto product_coefficient = [&](std::uint64_t n) {
        P[0][n] = F[0][n];
        for (std::size_t i = 1; i < r; ++i) {
            acc.reset(len[i] + 1);
            for (std::uint64_t j = 0; j <= n; ++j) {
                if (acc.lazy() && j > 0 && j < n) acc.add_cached(Fc[i][n - j], Pc[i - 1][j]);
                else acc.add_product(P[i - 1][j], F[i][n - j]);
            }
            P[i][n] = acc.take();
        }
    };
    product_coefficient(0);
    if (!same(P[r - 1][0], A[0])) return std::nullopt;
    settle(0);
    for (std::uint64_t n = 1; n <= d; ++n) {
        interrupt::poll();
        product_coefficient(n);
        Uni e = nmod_poly::sub(A[n], P[r - 1][n], p);
        nmod_poly::trim(e);
        if (!e.empty()) {
            std::vector<Uni> sigma(r);
            for (std::size_t i = 0; i < r; ++i)
                if (S.monic[i].size() > 1) {
                    Uni t = nmod_poly::divrem(nmod_poly::mul(e, S.bezout[i], m), S.monic[i], m).second;
                    sigma[i] = nmod_poly::scale(t, S.scalars[i], m);
                }
            Uni delta = sigma[0];
            P[0][n] = nmod_poly::add(P[0][n], delta, m);
            for (std::size_t i = 1; i < r; ++i) {
                acc.reset(len[i] + 1);
                acc.add_product(delta, F[i][0]);
                acc.add_product(P[i - 1][0], sigma[i]);
                delta = acc.take();
                P[i][n] = nmod_poly::add(P[i][n], delta, m);
            }
            for (std::size_t i = 0; i < r; ++i) {
                F[i][n] = nmod_poly::add(F[i][n], sigma[i], m);
                nmod_poly::trim(F[i][n]);
            }
        }
        if (!same(P[r - 1][n], A[n])) return std::nullopt;
        settle(n);
    }
    std::vector<TermsModP> out(r);
    for (std::size_t i = 0; i < r; ++i) {
        for (std::uint64_t n = d + 1; n-- > 0;)
            for (std::size_t e = F[i][n].size(); e-- > 0;)
                if (F[i][n][e] != 0) out[i].emplace_back(pk.power(x, e) | pk.power(y, n), F[i][n][e]);
        out[i] = normalize(std::move(out[i]), p);
    }
    return out;
}

}  // namespace

std::optional<std::vector<TermsModP>> lift(const Packing& pk, const nmod::Modulus& m, const TermsModP& f,
                                           std::size_t x, const std::vector<std::size_t>& vars,
                                           const std::vector<std::uint64_t>& degs, const std::vector<Uni>& factors,
                                           const std::vector<TermsModP>& lcs) {
    const std::size_t r = factors.size();
    const std::uint64_t p = m.n();
    Solver S{{}, std::vector<Uni>(r), std::vector<Uni>(r), std::vector<std::uint64_t>(r), m, pk, x, {}, {}, {}};
    for (std::size_t i = 0; i < r; ++i) {
        if (factors[i].empty()) {
            if (r >= 2) return std::nullopt;
            continue;
        }
        const auto inv = m.inv(factors[i].back());
        if (!inv) qn::panic("leading coefficient not a unit");
        S.monic[i] = nmod_poly::scale(factors[i], *inv, m);
    }
    for (std::size_t i = 0; i < r; ++i) {
        Uni P{1};
        std::uint64_t c = 1;
        for (std::size_t j = 0; j < r; ++j) {
            if (j == i) continue;
            P = nmod_poly::mul(P, S.monic[j], m);
            c = m.mul(c, factors[j].back());
        }
        // Extended Euclid on (P, f_i), carrying the coefficient of P.
        Uni a = nmod_poly::divrem(P, S.monic[i], m).second, b = S.monic[i], s{1}, t{};
        while (!b.empty()) {
            interrupt::poll();
            auto [q, rem] = nmod_poly::divrem(a, b, m);
            Uni ns = nmod_poly::sub(s, nmod_poly::mul(q, t, m), p);
            a = std::move(b), b = std::move(rem);
            s = std::move(t), t = std::move(ns);
        }
        if (a.size() != 1) {
            if (S.monic[i].size() == 1) a = {1}, s = {};   // f_i constant: any s works
            else return std::nullopt;
        }
        const std::uint64_t ginv = *m.inv(a[0]);
        S.bezout[i] = S.monic[i].size() > 1 ? nmod_poly::divrem(nmod_poly::scale(s, ginv, m), S.monic[i], m).second : Uni{};
        const auto ci = m.inv(c);
        if (!ci) return std::nullopt;
        S.scalars[i] = *ci;
    }
    // One variable on dense arrays, when every factor has a degree and products stay below
    // 2^126.
    if (vars.size() == 1 && (p >> 62) == 0 &&
        std::all_of(factors.begin(), factors.end(), [](const Uni& u) { return !u.empty(); }))
        return lift_dense(pk, m, f, x, vars[0], degs[0], factors, lcs, S);
    std::vector<TermsModP> F(r);
    for (std::size_t i = 0; i < r; ++i) F[i] = from_univ(pk, factors[i], x);

    for (std::size_t k = 0; k < vars.size(); ++k) {
        interrupt::poll();
        const std::size_t y = vars[k];
        const std::uint64_t d = degs[k];
        const std::vector<std::size_t> later(vars.begin() + static_cast<std::ptrdiff_t>(k) + 1, vars.end());
        const TermsModP A = at_zero(pk, f, later);
        for (std::size_t i = 0; i < r; ++i) {
            const TermsModP L = at_zero(pk, lcs[i], later);
            std::uint64_t D = 0;
            for (const auto& t : F[i]) D = std::max(D, pk.field(t.first, x));
            TermsModP rest, lead;
            for (const auto& t : F[i])
                if (pk.field(t.first, x) != D) rest.push_back(t);
            for (const auto& t : L) lead.emplace_back(t.first | pk.power(x, D), t.second);
            F[i] = add(rest, normalize(std::move(lead), p), p);
        }
        // The cofactors of the variables lifted before y, from the images at y = 0.
        std::vector<TermsModP> I(r);
        for (std::size_t i = 0; i < r; ++i) I[i] = coeff(pk, F[i], y, 0);
        S.levels.assign(k, Level{});
        for (std::size_t j = k; j-- > 0;) {
            const std::size_t yj = vars[j];
            const std::uint64_t dj = degs[j];
            // Q[i] = I_0 ... I_{i-1} and the suffix I_{i+1} ... I_{r-1}; a factor 1 is not
            // multiplied, and the suffix is not carried past the first factor.
            const TermsModP one{{0, 1}};
            auto times = [&](const TermsModP& a, const TermsModP& b) {
                return a == one ? b : b == one ? a : mul(pk, a, b, m);
            };
            std::vector<TermsModP> Q(r);
            Q[0] = one;
            for (std::size_t i = 1; i < r; ++i) Q[i] = truncate(pk, times(Q[i - 1], I[i - 1]), yj, dj);
            TermsModP suffix = one;
            Level L{std::vector<std::vector<TermsModP>>(r), yj, dj};
            for (std::size_t i = r; i-- > 0;) {
                L.cofactors[i] = split_y(pk, truncate(pk, times(Q[i], suffix), yj, dj), yj, dj);
                if (i > 0) suffix = truncate(pk, times(suffix, I[i]), yj, dj);
            }
            S.levels[j] = std::move(L);
            if (j == 0) {
                S.first.assign(r, std::vector<Uni>(dj + 1));
                for (std::size_t i = 0; i < r; ++i)
                    for (std::uint64_t n = 0; n <= dj; ++n) S.first[i][n] = univ(pk, S.levels[0].cofactors[i][n], x);
                if (k >= 2) {
                    S.second.assign(r, std::vector<std::vector<Uni>>(S.levels[1].d + 1));
                    for (std::size_t i = 0; i < r; ++i)
                        for (std::uint64_t n = 0; n <= S.levels[1].d; ++n)
                            S.second[i][n] = S.first_rows(S.levels[1].cofactors[i][n]);
                }
            }
            for (std::size_t i = 0; i < r; ++i) I[i] = coeff(pk, I[i], yj, 0);
        }
        const auto An = split_y(pk, A, y, d);
        std::vector<std::vector<TermsModP>> Fs(r), P(r, std::vector<TermsModP>(d + 1));
        for (std::size_t i = 0; i < r; ++i) Fs[i] = split_y(pk, F[i], y, d);
        product_coefficient(pk, P, Fs, 0, m);
        if (P[r - 1][0] != An[0]) return std::nullopt;
        for (std::uint64_t n = 1; n <= d; ++n) {
            interrupt::poll();
            product_coefficient(pk, P, Fs, n, m);
            const TermsModP e = sub(An[n], P[r - 1][n], p);
            if (!e.empty()) {
                const auto sigma = S.solve(k, e);
                TermsModP delta = sigma[0];
                P[0][n] = add(P[0][n], delta, p);
                for (std::size_t i = 1; i < r; ++i) {
                    delta = mul_sum(pk, {{&delta, &Fs[i][0]}, {&P[i - 1][0], &sigma[i]}}, m);
                    P[i][n] = add(P[i][n], delta, p);
                }
                for (std::size_t i = 0; i < r; ++i) Fs[i][n] = add(Fs[i][n], sigma[i], p);
            }
            if (P[r - 1][n] != An[n]) return std::nullopt;
        }
        for (std::size_t i = 0; i < r; ++i) F[i] = join_y(pk, Fs[i], y, p);
    }
    return F;
}

}  // namespace mpoly::hensel
