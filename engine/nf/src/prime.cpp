#include "nf/prime.hpp"

#include <algorithm>
#include <string>

#include "arith/hnf.hpp"
#include "arith/nmod_mat.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"

namespace nf {

BigInt PrimeIdeal::norm() const { return BigInt(p).pow(f); }

namespace prime {

namespace {

using u64 = std::uint64_t;

// Seeds of the three generators: candidate elements of the Kummer-Dedekind path, random
// elements of the splitting, and the two-element generator search (one per prime ideal).
constexpr u64 CANDIDATE_SEED = 0x9e3779b97f4a7c15;
constexpr u64 SPLIT_SEED = 0x2545f4914f6cdd1d;
constexpr u64 GENERATOR_SEED = 0x5851f42d4c957f2d;
// theta and 199 random elements with coordinates in -3..3 before the general splitting.
constexpr int CANDIDATES = 200;
// Random elements tried on one ideal of the splitting.
constexpr int SPLIT_TRIES = 400;
// Candidates for the second generator of a prime ideal.
constexpr int GENERATOR_CANDIDATES = 2000;

// An integer in -3..3 from the generator.
BigInt small_coordinate(u64& s) { return BigInt(static_cast<std::int64_t>(nmod::xorshift_next(s) % 7) - 3); }

Elem unit(std::size_t n, std::size_t j, const BigInt& value) {
    Elem e(n);
    e[j] = value;
    return e;
}

// The Hermite form of pO + x O for a prime p: the lattice contains pZ^n, so it is the
// preimage of the row space of the x w_j modulo p. With that space in reduced echelon form,
// row j of the Hermite form is the echelon row with pivot j, or p e_j where no row has its
// pivot at j; the echelon rows are 0 at the other pivots and below p elsewhere, which is
// already the reduction above each diagonal entry.
// words: the table of o in words (Order::table_words), or empty.
zlin::ZMatrix ideal_with(const Order& o, const Elem& x, const BigInt& p, std::span<const std::int64_t> words = {}) {
    const std::size_t n = o.n();
    const auto word = p.to_u64();
    qn::check(word.has_value(), "ideal_with: p must be a word prime");
    const nmod::Modulus m(*word);
    // Row j is x w_j = sum_i x_i table(i, j) modulo p, summed in residues.
    const bool in_words = words.size() == n * n * n && *word < (std::uint64_t{1} << 63);
    const auto q = static_cast<std::int64_t>(*word);
    qn::check(x.size() >= n, "order: an element with fewer coordinates than the degree");
    std::vector<std::uint64_t> xs(n);
    for (std::size_t i = 0; i < n; ++i) xs[i] = x[i].mod_u64(m);
    nmod_mat::Rows rows(n, nmod_mat::Row(n, 0));
    for (std::size_t i = 0; i < n; ++i) {
        if (xs[i] == 0) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (in_words) {
                const std::int64_t* w = words.data() + (i * n + j) * n;
                for (std::size_t k = 0; k < n; ++k)
                    if (w[k] != 0) {
                        const std::int64_t r = w[k] % q;
                        rows[j][k] = m.add(rows[j][k], m.mul(xs[i], static_cast<std::uint64_t>(r < 0 ? r + q : r)));
                    }
                continue;
            }
            const Elem& w = o.table(i, j);
            for (std::size_t k = 0; k < n; ++k)
                if (!w[k].is_zero()) rows[j][k] = m.add(rows[j][k], m.mul(xs[i], w[k].mod_u64(m)));
        }
    }
    const nmod_mat::Rref e = nmod_mat::rref(std::move(rows), m);
    // Rows of zeros (which hold no allocation), then the echelon rows and p e_j set in place.
    zlin::ZMatrix H(n);
    for (auto& row : H) row.resize(n);
    std::vector<bool> pivot(n, false);
    for (std::size_t i = 0; i < e.pivots.size(); ++i) {
        const std::size_t j = static_cast<std::size_t>(e.pivots[i]);
        pivot[j] = true;
        for (std::size_t k = 0; k < n; ++k)
            if (e.rows[i][k] != 0) bigint::w64::set_u64(H[j][k].raw(), e.rows[i][k]);
    }
    for (std::size_t j = 0; j < n; ++j)
        if (!pivot[j]) H[j][j] = p;
    return H;
}

zmat::ZMat square(const std::vector<Elem>& rows, std::size_t n) {
    zmat::ZMat a{{}, n, n};
    a.entries.reserve(n * n);
    for (std::size_t i = 0; i < n; ++i) a.entries.insert(a.entries.end(), rows[i].begin(), rows[i].begin() + static_cast<std::ptrdiff_t>(n));
    return a;
}

// The reduced echelon form modulo p of a module's rows: rows with 1 at their pivot column and
// 0 at every other row's pivot column.
using Echelon = nmod_mat::Rref;

// v - c w over the shorter length, modulo p.
void sub_scaled(std::vector<u64>& v, const std::vector<u64>& w, u64 c, const nmod::Modulus& m) {
    const std::size_t len = std::min(v.size(), w.size());
    for (std::size_t i = 0; i < len; ++i) v[i] = m.sub(v[i], m.mul(c, w[i]));
}

void scale(std::vector<u64>& v, u64 c, const nmod::Modulus& m) {
    for (u64& x : v) x = m.mul(x, c);
}

void reduce_by(const Echelon& e, std::vector<u64>& v, const nmod::Modulus& m) {
    for (std::size_t i = 0; i < e.pivots.size(); ++i)
        if (const u64 c = v[e.pivots[i]]; c != 0) sub_scaled(v, e.rows[i], c, m);
}

Echelon echelon(const zlin::ZMatrix& J, const nmod::Modulus& m) {
    nmod_mat::Rows rows;
    rows.reserve(J.size());
    for (const auto& row : J) rows.push_back(to_fp(row, m.n()));
    return nmod_mat::rref(std::move(rows), m);
}

// The monic polynomial m of least degree with m(a) in J, from the sequence 1, a, a^2, ...
// reduced modulo J and p; nothing after more than dim powers (which cannot happen).
std::optional<std::vector<u64>> minimal_polynomial(const Order& o, const Elem& a, const Echelon& J, std::size_t dim,
                                                   const nmod::Modulus& m) {
    struct Record {
        std::vector<u64> v;
        std::size_t col;
        std::vector<u64> c;
    };
    std::vector<Record> records;
    const BigInt p(m.n());
    Elem x = o.one();
    for (std::size_t k = 0;; ++k) {
        std::vector<u64> v = to_fp(x, m.n());
        reduce_by(J, v, m);
        std::vector<u64> c(k + 1, 0);
        c[k] = 1;
        for (const Record& r : records)
            if (const u64 t = v[r.col]; t != 0) {
                sub_scaled(v, r.v, t, m);
                sub_scaled(c, r.c, t, m);
            }
        const auto nz = std::find_if(v.begin(), v.end(), [](u64 y) { return y != 0; });
        if (nz == v.end()) return c;
        const std::size_t col = static_cast<std::size_t>(nz - v.begin());
        const u64 inv = *m.inv(v[col]);
        scale(v, inv, m);
        scale(c, inv, m);
        records.push_back({std::move(v), col, std::move(c)});
        if (k >= dim) return std::nullopt;
        x = o.mul_mod(x, a, p);
    }
}

poly::UniPolyZ to_z(const std::vector<u64>& c) { return poly::UniPolyZ(c.begin(), c.end()); }

}  // namespace

std::vector<Elem> powers(const Order& o, const Elem& x) {
    std::vector<Elem> out{o.one()};
    for (std::size_t i = 0; i < o.n(); ++i) out.push_back(o.mul(out.back(), x));
    return out;
}

Elem eval(std::size_t n, std::span<const std::uint64_t> c, const std::vector<Elem>& pw) {
    qn::check(pw.size() >= c.size(), "eval: fewer powers than coefficients");
    // In 128 bits while the powers are words and the coefficients below 2^32: each sum has
    // at most 64 terms below 2^95.
    if (c.size() <= 64 && n <= 64) {
        __int128 acc[64] = {};
        bool words = true;
        for (std::size_t i = 0; i < c.size() && words; ++i) {
            if (c[i] == 0) continue;
            const std::size_t len = std::min(n, pw[i].size());
            for (std::size_t k = 0; k < len && words; ++k) {
                const auto w = pw[i][k].to_i64();
                words = w.has_value() && c[i] < (std::uint64_t{1} << 32);
                if (words) acc[k] += static_cast<__int128>(*w) * static_cast<__int128>(c[i]);
            }
        }
        if (words) {
            Elem out(n);
            for (std::size_t k = 0; k < n; ++k)
                if (acc[k] != 0) out[k] = BigInt(acc[k]);
            return out;
        }
    }
    Elem out(n);
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] == 0) continue;
        const BigInt ci(c[i]);
        const std::size_t len = std::min(n, pw[i].size());
        for (std::size_t k = 0; k < len; ++k) addmul(out[k], pw[i][k], ci);
    }
    return out;
}

std::uint32_t valuation(const Order& o, const PrimeIdeal& P, const Elem& x) {
    qn::check(std::any_of(x.begin(), x.end(), [](const BigInt& c) { return !c.is_zero(); }), "valuation of zero");
    const BigInt p(P.p);
    Elem y = x;
    for (std::uint32_t k = 0;; ++k) {
        interrupt::poll();
        Elem z = o.mul(y, P.beta);
        for (BigInt& c : z) {
            auto [q, r] = c.div_rem(p);
            if (!r.is_zero()) return k;
            c = std::move(q);
        }
        y = std::move(z);
    }
}

std::vector<std::uint64_t> to_fp(const Elem& x, std::uint64_t p) {
    std::vector<std::uint64_t> out;
    out.reserve(x.size());
    const BigInt bp(p);
    for (const BigInt& c : x) out.push_back(*c.mod_floor(bp).to_u64());
    return out;
}

qn::Result<std::vector<PrimeIdeal>> decompose(const Order& o, const BigInt& d, std::uint64_t p) {
    return Decomposer(o, d)(p);
}

namespace {

// The monic minimal polynomial of alpha from its powers 1 .. alpha^n, and [O : Z[alpha]]^2;
// nothing when alpha does not generate the field.
std::optional<std::pair<poly::UniPolyZ, BigInt>> candidate_data(const Order& o, const BigInt& d,
                                                                const std::vector<Elem>& pw, const Elem& alpha) {
    const std::size_t n = o.n();
    // alpha generates K exactly when 1, alpha, ..., alpha^(n-1) are independent.
    const auto inv = zmat::inverse(square(pw, n));
    if (!inv) return std::nullopt;
    // alpha^n = sum c_i alpha^i: c = pw[n] N / D.
    poly::UniPolyZ g(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        BigInt ci(0);
        for (std::size_t k = 0; k < n; ++k) addmul(ci, pw[n][k], inv->num.at(k, i));
        g[i] = -(ci / inv->den);
    }
    g[n] = BigInt(1);
    // disc Z[alpha] = [O : Z[alpha]]^2 d, from the traces of the powers (Hankel matrix).
    std::vector<BigInt> tr;
    Elem y = o.one();
    for (std::size_t k = 0; k + 1 < 2 * n; ++k) {
        tr.push_back(o.trace(y));
        y = o.mul(y, alpha);
    }
    zmat::ZMat h{{}, n, n};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) h.entries.push_back(tr[i + j]);
    return std::make_pair(std::move(g), zmat::det(h) / d);
}

// Kummer-Dedekind: g = prod g_i^e_i mod p gives P_i = pO + g_i(alpha) O.
// squarefree: p does not divide disc g, so g is square-free modulo p.
std::vector<PrimeIdeal> kummer_dedekind(const Order& o, const poly::UniPolyZ& g, const std::vector<Elem>& pw,
                                        std::uint64_t p, std::span<const std::int64_t> words, bool squarefree) {
    const std::size_t n = o.n();
    const BigInt bp(p);
    const auto L = squarefree ? poly::factor_mod_squarefree(g, p) : poly::factor_mod(g, p);
    const nmod::Modulus mod(p);
    std::vector<PrimeIdeal> out;
    for (std::size_t i = 0; i < L.size(); ++i) {
        PrimeIdeal P;
        P.pi = eval(n, L[i].factor, pw);
        std::vector<u64> hp{1};
        for (std::size_t j = 0; j < L.size(); ++j)
            for (std::uint32_t k = 0; k < L[j].multiplicity - (i == j ? 1 : 0); ++k) hp = nmod_poly::mul(hp, L[j].factor, mod);
        P.beta = eval(n, hp, pw);
        P.basis = ideal_with(o, P.pi, bp, words);
        P.p = p;
        P.e = L[i].multiplicity;
        P.f = static_cast<std::uint32_t>(L[i].factor.size() - 1);
        out.push_back(std::move(P));
    }
    return out;
}

}  // namespace

Decomposer::Decomposer(const Order& o, const BigInt& d) : o_(o), d_(d), table_words_(o.table_words()) {
    set_theta();
    set_candidate();
}

Decomposer::Decomposer(const Order& o, const BigInt& d, const BigInt& poly_disc) : o_(o), d_(d), table_words_(o.table_words()) {
    set_theta();
    if (o.n() < 2) {
        set_candidate();
        return;
    }
    // theta is the class of x: its minimal polynomial is f, and disc Z[theta] = disc f.
    minpoly_ = o.f();
    index2_ = poly_disc / d;
}

void Decomposer::set_candidate() {
    if (auto data = candidate_data(o_, d_, powers_, theta_)) {
        minpoly_ = std::move(data->first);
        index2_ = std::move(data->second);
    }
}

void Decomposer::set_theta() {
    const std::size_t n = o_.n();
    theta_.assign(n, BigInt(0));
    if (n >= 2) {
        // The coordinates of theta = the power-basis vector e_1: row 1 of the inverse basis.
        const zlin::QRow& t = o_.inv()[1];
        for (std::size_t j = 0; j < n; ++j) theta_[j] = t[j].num() / t[j].den();
    }
    powers_ = powers(o_, theta_);
}

qn::Result<std::vector<PrimeIdeal>> Decomposer::operator()(std::uint64_t p) const {
    qn::check(p >= 2 && p < (u64{1} << 32), "assertion failed: p >= 2 && p < 1 << 32");
    interrupt::poll();
    // disc g = [O : Z[alpha]]^2 d for the minimal polynomial g of a generator alpha: with p
    // prime to the index, g is square-free modulo p exactly when p does not divide d.
    const bool unramified = d_.abs_mod_u64(p) != 0;
    if (!minpoly_.empty() && index2_.abs_mod_u64(p) != 0)
        return kummer_dedekind(o_, minpoly_, powers_, p, table_words_, unramified);
    const std::size_t n = o_.n();
    u64 s = p ^ CANDIDATE_SEED;
    for (int attempt = 1; attempt < CANDIDATES; ++attempt) {
        interrupt::poll();
        Elem alpha(n);
        for (BigInt& c : alpha) c = small_coordinate(s);
        const std::vector<Elem> pw = powers(o_, alpha);
        const auto data = candidate_data(o_, d_, pw, alpha);
        if (!data || data->second.abs_mod_u64(p) == 0) continue;
        return kummer_dedekind(o_, data->first, pw, p, table_words_, unramified);
    }
    return decompose_general(o_, p);
}

qn::Result<std::vector<PrimeIdeal>> decompose_general(const Order& o, std::uint64_t p) {
    qn::check(p >= 2 && p < (u64{1} << 32), "assertion failed: p >= 2 && p < 1 << 32");
    const std::size_t n = o.n();
    const BigInt bp(p);
    const nmod::Modulus m(p);
    std::vector<zlin::ZMatrix> stack{o.radical(bp)};
    std::vector<std::pair<zlin::ZMatrix, std::uint32_t>> done;
    u64 g1 = p ^ SPLIT_SEED;
    while (!stack.empty()) {
        zlin::ZMatrix J = std::move(stack.back());
        stack.pop_back();
        const Echelon ech = echelon(J, m);
        const std::size_t dim = n - ech.pivots.size();
        if (dim == 1) {
            done.emplace_back(std::move(J), 1);
            continue;
        }
        bool settled = false;
        for (int attempt = 0; attempt < SPLIT_TRIES && !settled; ++attempt) {
            interrupt::poll();
            Elem a(n);
            for (BigInt& c : a) c = BigInt(nmod::xorshift_next(g1) % p);
            const auto mp = minimal_polynomial(o, a, ech, dim, m);
            if (!mp) continue;
            const auto L = poly::factor_mod(to_z(*mp), p);
            if (L.empty()) continue;
            if (L.size() == 1) {
                // a generates O/J as a field, or the try fails.
                if (L[0].multiplicity == 1 && L[0].factor.size() - 1 == dim) {
                    done.emplace_back(std::move(J), static_cast<std::uint32_t>(dim));
                    settled = true;
                }
                continue;
            }
            // Each factor g_i gives the piece J + g_i(a) O.
            const std::vector<Elem> pw = powers(o, a);
            for (const auto& fac : L) {
                const Elem eps = eval(n, fac.factor, pw);
                zlin::ZMatrix rows = J;
                for (std::size_t k = 0; k < n; ++k) rows.push_back(o.mul_mod(eps, unit(n, k, BigInt(1)), bp));
                stack.push_back(hnf::hnf(rows));
            }
            settled = true;
        }
        if (!settled) return qn::err("could not split the algebra at " + std::to_string(p));
    }
    std::vector<PrimeIdeal> out;
    for (auto& [J, f] : done) {
        interrupt::poll();
        PrimeIdeal P;
        // beta: the first x of O/pO with x J in pO, from the multiplier rows of the basis.
        zlin::ZMatrix M(n);
        for (std::size_t k = 0; k < n; ++k)
            for (const auto& b : J) {
                const Elem prod = o.mul_mod(unit(n, k, BigInt(1)), b, bp);
                M[k].insert(M[k].end(), prod.begin(), prod.end());
            }
        const zlin::ZMatrix K = zlin::left_kernel_mod(M, bp);
        P.beta = K.empty() ? o.one() : K[0];
        const zlin::ZMatrix H = hnf::hnf(J);
        u64 g2 = p ^ GENERATOR_SEED;
        bool found = false;
        for (int t = 0; t < GENERATOR_CANDIDATES && !found; ++t) {
            interrupt::poll();
            Elem pi;
            if (static_cast<std::size_t>(t) < J.size()) {
                pi = J[static_cast<std::size_t>(t)];
            } else {
                pi.assign(n, BigInt(0));
                for (const auto& row : J) {
                    const BigInt r = small_coordinate(g2);
                    for (std::size_t k = 0; k < n; ++k) addmul(pi[k], r, row[k]);
                }
            }
            if (ideal_with(o, pi, bp) == H) {
                P.pi = std::move(pi);
                found = true;
            }
        }
        if (!found) return qn::err("no two-element generator found for a prime above " + std::to_string(p));
        P.basis = std::move(J);
        P.p = p;
        P.f = f;
        Elem pe = o.one();
        for (BigInt& c : pe) c *= bp;
        P.e = valuation(o, P, pe);
        out.push_back(std::move(P));
    }
    return out;
}

}  // namespace prime

}  // namespace nf
