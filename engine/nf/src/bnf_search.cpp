#include <chrono>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "bnf_internal.hpp"
#include "classgroup/linalg.hpp"
#include "classgroup/wordnt.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"
#include "poly/modp.hpp"

namespace nf::bnf {

std::atomic<std::uint64_t> T_MUL{0}, T_LLL{0}, T_FAC{0}, N_CAND{0};

namespace {

std::uint64_t step(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

std::uint64_t nanos_since(std::chrono::steady_clock::time_point t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count());
}

}  // namespace

void relations_weighted(const Field& field, const std::vector<Elem>& basis, std::size_t count,
                        const std::vector<double>& weights, std::set<Row>& seen, std::vector<Row>& rels,
                        std::vector<Elem>& elems, std::uint64_t& state) {
    const Order& o = field.order;
    const std::size_t n = o.n();
    double log_norm = 0;
    for (std::size_t i = 0; i < basis.size() && i < n; ++i) log_norm += std::log(std::max(std::abs(basis[i][i].to_f64()), 1.0));
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<Elem> v = embed::lll_weighted(basis, field.emb, weights);
    T_LLL += nanos_since(t0);
    const std::size_t r = v.size();
    const std::size_t r1 = field.emb.r1;
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        std::vector<std::int64_t> c(r, 0);
        if (i < r) {
            c[i] = 1;
        } else {
            for (auto& ck : c) ck = static_cast<std::int64_t>(step(state) % 5) - 2;
        }
        bool nonzero = false;
        for (const auto ck : c) nonzero = nonzero || ck != 0;
        if (!nonzero) continue;
        Elem x(n, BigInt(0));
        for (std::size_t k = 0; k < r; ++k)
            if (c[k] != 0)
                for (std::size_t j = 0; j < n; ++j) x[j] += BigInt(c[k]) * v[k][j];
        const std::vector<CDouble> s = field.emb.sigma(x);
        double E = 0;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const double a2 = s[k].re * s[k].re + s[k].im * s[k].im;
            E += k < r1 ? std::log(std::max(std::sqrt(a2), 1e-300)) : std::log(std::max(a2, 1e-300));
        }
        if (E - log_norm > 5 * field.log_bound) continue;
        t0 = std::chrono::steady_clock::now();
        std::vector<std::vector<BigInt>> M;
        M.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            Elem w(n, BigInt(0));
            w[j] = BigInt(1);
            M.push_back(o.mul(x, w));
        }
        const BigInt N = classgroup::linalg::det(M).abs();
        const auto done = [&] {
            T_FAC += nanos_since(t0);
            ++N_CAND;
        };
        if (N.is_one() || N.is_zero()) {
            done();
            continue;
        }
        BigInt g = field.prime_product.gcd(N);
        BigInt rest = N;
        for (BigInt h = rest.gcd(g); !h.is_one(); h = rest.gcd(g)) rest /= h;
        if (!rest.is_one()) {
            done();
            continue;
        }
        Row row;
        bool ok = true;
        BigInt left = N;
        for (const auto& [p, columns] : field.by_prime) {
            if (g.is_one()) break;
            const BigInt bp(p);
            if (!g.mod_floor(bp).is_zero()) continue;
            while (g.mod_floor(bp).is_zero()) g /= bp;
            std::uint64_t vp = 0;
            while (left.mod_floor(bp).is_zero()) {
                left /= bp;
                ++vp;
            }
            std::uint64_t S = 0;
            for (std::size_t ci = 0; ci < columns.size(); ++ci) {
                const std::size_t col = columns[ci];
                const PrimeIdeal& P = field.fb[col];
                std::uint64_t e;
                if (ci + 1 == columns.size() && S + P.f == vp) e = 1;
                else e = prime::valuation(o, P, x);
                if (e != 0) {
                    row.emplace_back(col, static_cast<std::int64_t>(e));
                    S += P.f * e;
                }
            }
            if (S != vp) {
                ok = false;
                break;
            }
        }
        if (ok && !left.is_one()) ok = false;
        if (ok) {
            std::sort(row.begin(), row.end());
            for (const auto& [col, e] : row) ok = ok && col < field.n_fb;
            if (ok && !row.empty() && seen.insert(row).second) {
                rels.push_back(row);
                elems.push_back(x);
            }
        }
        done();
    }
}

namespace {

// (g, s, t) with g = s a + t b >= 0 for words below 2^31.
std::tuple<std::int64_t, std::int64_t, std::int64_t> xgcd(std::int64_t a, std::int64_t b) {
    std::int64_t r0 = a, r1 = b, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        r0 -= q * r1;
        std::swap(r0, r1);
        s0 -= q * s1;
        std::swap(s0, s1);
        t0 -= q * t1;
        std::swap(t0, t1);
    }
    if (r0 < 0) return {-r0, -s0, -t0};
    return {r0, s0, t0};
}

// The Hermite rows modulo D of the products, for a norm D below 2^31: the same insertion as
// below in word arithmetic.
zlin::ZMatrix ideal_mul_word(const Order& o, const zlin::ZMatrix& a, const zlin::ZMatrix& b, std::uint64_t D) {
    const std::size_t n = o.n();
    const auto red = [&](const BigInt& x) { return classgroup::arith::bigmod(x, D); };
    std::vector<std::uint64_t> table(n * n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) table[(i * n + j) * n + k] = red(o.table(i, j)[k]);
    std::vector<std::vector<std::uint64_t>> A(n, std::vector<std::uint64_t>(n)), B = A;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            A[i][k] = red(a[i][k]);
            B[i][k] = red(b[i][k]);
        }
    const std::int64_t d = static_cast<std::int64_t>(D);
    std::vector<std::vector<std::int64_t>> H(n, std::vector<std::int64_t>(n, 0));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = d;
    const auto mod = [&](std::int64_t x) { return ((x % d) + d) % d; };
    std::vector<std::uint64_t> acc(n);
    std::vector<std::int64_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            std::fill(acc.begin(), acc.end(), 0);
            for (std::size_t k = 0; k < n; ++k) {
                if (A[i][k] == 0) continue;
                for (std::size_t l = 0; l < n; ++l) {
                    if (B[j][l] == 0) continue;
                    const std::uint64_t c = A[i][k] * B[j][l] % D;
                    const std::uint64_t* t = &table[(k * n + l) * n];
                    for (std::size_t m = 0; m < n; ++m) acc[m] = (acc[m] + c * t[m]) % D;
                }
            }
            for (std::size_t m = 0; m < n; ++m) v[m] = static_cast<std::int64_t>(acc[m]);
            for (std::size_t p = 0; p < n; ++p) {
                if (v[p] == 0) continue;
                const auto [g, s, t] = xgcd(H[p][p], v[p]);
                const std::vector<std::int64_t> h = H[p];
                const std::int64_t hp = h[p] / g, vp = v[p] / g;
                for (std::size_t q = p; q < n; ++q) {
                    H[p][q] = mod(static_cast<std::int64_t>((static_cast<__int128>(s) * h[q] + static_cast<__int128>(t) * v[q]) % d));
                    v[q] = mod(static_cast<std::int64_t>((static_cast<__int128>(hp) * v[q] - static_cast<__int128>(vp) * h[q]) % d));
                }
                H[p][p] = g;
            }
        }
    zlin::ZMatrix out;
    for (const auto& row : H) {
        zlin::ZRow r;
        for (const auto x : row) r.emplace_back(x);
        out.push_back(std::move(r));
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
        zlin::ZMatrix H = ideal_mul_word(o, a, b, *D.to_u64());
        for (std::size_t i = 0; i < n; ++i) {
            zlin::ZRow e(n, BigInt(0));
            e[i] = D;
            H.push_back(std::move(e));
        }
        zlin::ZMatrix out = zlin::hnf(H);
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
    zlin::ZMatrix out = zlin::hnf(H);
    T_MUL += nanos_since(t0);
    return out;
}

Splitting splitting(const Order& o, const BigInt& d, const BigInt& index, std::uint64_t bound) {
    Splitting out;
    const BigInt disc_f = d * index * index;
    for (const std::uint64_t p : classgroup::arith::primes_up_to(bound)) {
        interrupt::poll_every(p, 255);
        classgroup::certify::PrimeSplit s{p, {}};
        if (classgroup::arith::bigmod(disc_f, p) != 0) {
            // f is square-free modulo p: its distinct-degree parts give the residue degrees, in
            // the order of the full factorisation (by degree).
            poly::UniPolyModP fp;
            for (const BigInt& c : o.f()) fp.push_back(classgroup::arith::bigmod(c, p));
            for (const auto& part : poly::ddf(fp, p))
                for (std::size_t i = 0; i < (part.part.size() - 1) / part.degree; ++i)
                    s.ideals.emplace_back(static_cast<std::uint32_t>(part.degree), 1);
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
