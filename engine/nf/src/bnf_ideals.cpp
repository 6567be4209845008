// Products of ideals and the splitting of small primes. An ideal is given by its Hermite
// basis; a product is the Hermite form, modulo its norm D, of the products of the two bases'
// rows, by insertion (in words for D below 2^31). The splitting types of the primes up to a
// bound come from the degrees of the factors of f modulo p, or from the prime decomposition
// where p divides the index of Z[x]/(f).
#include <chrono>
#include <limits>

#include "arith/hnf.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bnf_internal.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "poly/modp.hpp"

namespace nf::bnf {

namespace {

// The Hermite rows modulo D of the products, for a norm D below 2^31: the same insertion as
// below in word arithmetic. The products a_i b_j for one i span a_i B, an O-module since B is
// one, so the rows a_0 .. a_i give (a_0, .., a_i) B; once the lattice spanned so far has
// determinant D = N(A) N(B) it is AB, and the remaining rows add nothing to its Hermite form.
zlin::ZMatrix ideal_mul_word(const Order& o, const NormContext& c, const zlin::ZMatrix& a, const zlin::ZMatrix& b,
                             std::uint64_t D) {
    const std::size_t n = o.n();
    if (D == 1) {
        zlin::ZMatrix one(n, zlin::ZRow(n, BigInt(0)));
        for (std::size_t i = 0; i < n; ++i) one[i][i] = BigInt(1);
        return one;
    }
    const nmod::Modulus md(D);
    const std::int64_t d = static_cast<std::int64_t>(D);
    // x mod D in [0, D) for |x| < 2^63.
    const auto mod = [&](std::int64_t x) {
        if (x >= 0) return static_cast<std::int64_t>(md.reduce(static_cast<std::uint64_t>(x)));
        const std::uint64_t r = md.reduce(static_cast<std::uint64_t>(-x));
        return r == 0 ? std::int64_t{0} : static_cast<std::int64_t>(D - r);
    };
    std::vector<std::uint64_t> table(n * n * n);
    if (c.table_words.size() == table.size()) {
        for (std::size_t e = 0; e < table.size(); ++e) {
            const std::int64_t t = c.table_words[e];
            table[e] = t == std::numeric_limits<std::int64_t>::min() ? BigInt(t).mod_u64(D)
                                                                      : static_cast<std::uint64_t>(mod(t));
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < n; ++k)
                    table[(i * n + j) * n + k] = o.table(i, j)[k].mod_u64(D);
    }
    std::vector<std::uint64_t> A(n * n), B(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            A[i * n + k] = a[i][k].mod_u64(D);
            B[i * n + k] = b[i][k].mod_u64(D);
        }
    std::vector<std::vector<std::int64_t>> H(n, std::vector<std::int64_t>(n, 0));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = d;
    // Residues below 2^31: products below 2^62, and sums of up to 2^66 of them fit 128 bits.
    std::vector<unsigned __int128> acc(n * n);
    std::vector<std::uint64_t> M(n * n);
    std::vector<std::int64_t> v(n), h(n);
    for (std::size_t i = 0; i < n; ++i) {
        // M = the matrix of multiplication by a_i: row l = a_i w_l = sum_k a_ik table(k, l).
        std::fill(acc.begin(), acc.end(), 0);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t x = A[i * n + k];
            if (x == 0) continue;
            const std::uint64_t* t = &table[k * n * n];
            for (std::size_t e = 0; e < n * n; ++e) acc[e] += static_cast<unsigned __int128>(x * t[e]);
        }
        for (std::size_t e = 0; e < n * n; ++e) M[e] = md.reduce_wide(acc[e]);
        for (std::size_t j = 0; j < n; ++j) {
            // v = a_i b_j = sum_l b_jl (row l of M).
            std::fill(acc.begin(), acc.end(), 0);
            for (std::size_t l = 0; l < n; ++l) {
                const std::uint64_t x = B[j * n + l];
                if (x == 0) continue;
                const std::uint64_t* row = &M[l * n];
                for (std::size_t m = 0; m < n; ++m) acc[m] += static_cast<unsigned __int128>(x * row[m]);
            }
            for (std::size_t m = 0; m < n; ++m) v[m] = static_cast<std::int64_t>(md.reduce_wide(acc[m]));
            for (std::size_t p = 0; p < n; ++p) {
                if (v[p] == 0) continue;
                if (H[p][p] == 1) {
                    // g = 1 = 1 h_pp + 0 v_p: row p stays, v loses v_p times it.
                    const std::int64_t vp = v[p];
                    for (std::size_t q = p; q < n; ++q) v[q] = mod(v[q] - vp * H[p][q]);
                    continue;
                }
                const auto [g, s, t] = ntheory::xgcd(H[p][p], v[p]);
                h = H[p];
                const std::int64_t hp = h[p] / g, vp = v[p] / g;
                // Entries lie in [0, d) with d < 2^31 and |s|, |t| <= d: each sum of two
                // products stays below 2^63 in magnitude.
                for (std::size_t q = p; q < n; ++q) {
                    H[p][q] = mod(s * h[q] + t * v[q]);
                    v[q] = mod(hp * v[q] - vp * h[q]);
                }
                H[p][p] = g;
            }
        }
        // L = rows(H) + D Z^n lies in AB, so det AB = D divides det L, which divides the
        // determinant prod_p H_pp of the triangular rows: once that is D, L is AB.
        std::int64_t det = 1;
        for (std::size_t p = 0; p < n && det <= d; ++p) det *= H[p][p];
        if (det == d) break;
    }
    // H is upper triangular and L = rows(H) + D Z^n with D = det L. The Hermite rows follow
    // from the diagonal down with a shrinking modulus R (Cohen, A Course in Computational
    // Algebraic Number Theory, Algorithm 2.4.8): with g = u h_pp + v R, row p is u H_p modulo
    // R with g at the diagonal, and R becomes R / g, the determinant of what is left.
    std::vector<std::vector<std::int64_t>> W(n, std::vector<std::int64_t>(n, 0));
    std::int64_t R = d;
    for (std::size_t p = 0; p < n; ++p) {
        const auto [g, u, w] = ntheory::xgcd(H[p][p], R);
        for (std::size_t q = p + 1; q < n; ++q) {
            const std::int64_t x = (u * H[p][q]) % R;
            W[p][q] = x < 0 ? x + R : x;
        }
        W[p][p] = g;
        R /= g;
    }
    // Entries above each diagonal entry reduced into [0, diagonal), column after column; the
    // entries to the right stay reduced modulo D (D e_k lies in L), so every product of a
    // quotient and an entry stays below 2^62.
    for (std::size_t j = 1; j < n; ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const std::int64_t q = W[i][j] / W[j][j];
            if (q == 0) continue;
            W[i][j] -= q * W[j][j];
            for (std::size_t k = j + 1; k < n; ++k) W[i][k] = mod(W[i][k] - q * W[j][k]);
        }
    zlin::ZMatrix out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].reserve(n);
        for (const auto x : W[i]) out[i].emplace_back(x);
    }
    return out;
}

}  // namespace

zlin::ZMatrix ideal_mul(const Field& field, const zlin::ZMatrix& a, const zlin::ZMatrix& b) {
    const auto t0 = std::chrono::steady_clock::now();
    const Order& o = field.order;
    const std::size_t n = o.n();
    BigInt D(1);
    for (std::size_t i = 0; i < n; ++i) D *= a[i][i] * b[i][i];
    D = D.abs();
    if (D.bits() <= 31) {
        zlin::ZMatrix out = ideal_mul_word(o, field.norms, a, b, *D.to_u64());
        T_MUL += nanos_since(t0);
        return out;
    }
    zlin::ZMatrix H(n, zlin::ZRow(n, BigInt(0)));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = D;
    const auto insert = [&](Elem v) {
        for (auto& x : v) x = x.mod_floor(D);
        for (std::size_t p = 0; p < n; ++p) {
            if (v[p].is_zero()) continue;
            const auto [g, s, t] = H[p][p].extended_gcd(v[p]);
            const zlin::ZRow h = H[p];
            const BigInt hp = h[p] / g, vp = v[p] / g;
            for (std::size_t i = p; i < n; ++i) {
                H[p][i] = (s * h[i] + t * v[i]).mod_floor(D);
                v[i] = (hp * v[i] - vp * h[i]).mod_floor(D);
            }
            H[p][p] = g;
        }
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) insert(o.mul(a[i], b[j]));
    for (std::size_t i = 0; i < n; ++i) {
        zlin::ZRow e(n, BigInt(0));
        e[i] = D;
        H.push_back(std::move(e));
    }
    zlin::ZMatrix out = hnf::hnf(H);
    T_MUL += nanos_since(t0);
    return out;
}

Splitting splitting(const Order& o, const BigInt& d, const BigInt& index, std::uint64_t bound) {
    Splitting out;
    const BigInt disc_f = d * index * index;
    poly::UniPolyModP fp;
    std::vector<std::uint64_t> degrees;
    // The coefficients of f in words when they all fit, reduced by word division.
    std::vector<std::int64_t> words;
    for (const BigInt& c : o.f()) {
        const auto w = c.to_i64();
        if (!w) break;
        words.push_back(*w);
    }
    if (words.size() != o.f().size()) words.clear();
    const std::vector<std::uint64_t> primes = ntheory::primes_up_to(bound);
    out.reserve(primes.size());
    for (const std::uint64_t p : primes) {
        interrupt::poll_every(p, 255);
        classgroup::certify::PrimeSplit s{p, {}};
        if (const std::uint64_t disc_p = disc_f.mod_u64(p); disc_p != 0) {
            // f is square-free modulo p: its splitting type gives the residue degrees, in the
            // order of the full factorisation (by degree). At an odd p the symbol (disc f / p)
            // fixes the parity of the number of factors.
            fp.clear();
            const auto q = static_cast<std::int64_t>(p);
            for (const std::int64_t c : words) fp.push_back(static_cast<std::uint64_t>(c % q < 0 ? c % q + q : c % q));
            if (words.empty())
                for (const BigInt& c : o.f()) fp.push_back(c.mod_u64(p));
            const int symbol = p == 2 ? 0 : ntheory::jacobi(disc_p, p);
            poly::ddf_degrees(fp, p, symbol, degrees);
            s.ideals.reserve(degrees.size());
            for (const std::uint64_t deg : degrees) s.ideals.emplace_back(static_cast<std::uint32_t>(deg), 1);
        } else if (!index.mod_floor(BigInt(p)).is_zero()) {
            for (const auto& phi : poly::factor_mod(o.f(), p))
                s.ideals.emplace_back(static_cast<std::uint32_t>(phi.factor.size() - 1), phi.multiplicity);
        } else if (auto ideals = prime::decompose(o, d, p)) {
            for (const PrimeIdeal& P : *ideals) s.ideals.emplace_back(P.f, P.e);
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace nf::bnf
