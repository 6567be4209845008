// The relation search: small elements of ideals whose norms factor over the factor base.
// The lattice of an ideal is reduced under the weighted trace form; the candidates are its
// reduced vectors and small combinations of them (the first round), or its shortest elements
// by enumeration (the wide products of later rounds). A candidate whose estimated norm is
// modest gets its exact norm, a smoothness test against the product of the factor-base
// primes, and its valuations at the ideals above the primes of its norm: a relation row.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "bigint/xorshift.hpp"
#include "bnf_internal.hpp"
#include "classgroup/linalg.hpp"
#include "core/interrupt.hpp"
#include "short_vectors.hpp"

namespace nf::bnf {

std::atomic<std::uint64_t> T_MUL{0}, T_LLL{0}, T_FAC{0}, N_CAND{0};

namespace {

constexpr double PI = 3.141592653589793;
// The enumeration of short vectors stops after this many times the candidates asked for, or
// after trying this many times as many coordinate values.
constexpr std::size_t SHORT_VECTOR_LIMIT = 8;
constexpr std::size_t SHORT_VECTOR_STEPS = 256;

// Up to this many primes in the factor base, smoothness is tested by trial division.
constexpr std::size_t TRIAL_PRIMES = 32;

// The low 128 bits of a non-negative x.
unsigned __int128 low_words(const BigInt& x) {
    return (static_cast<unsigned __int128>(mpz_getlimbn(x.raw(), 1)) << 64) | mpz_getlimbn(x.raw(), 0);
}

std::uint64_t remainder(unsigned __int128 x, std::uint64_t p) {
    if ((x >> 64) == 0) return static_cast<std::uint64_t>(x) % p;
    return static_cast<std::uint64_t>(x % p);
}

// The tests of one candidate x of an ideal of log-norm log_norm: the norm estimate, the exact
// norm, smoothness, valuations and the row. When xw is not empty
// it holds x in words, and x is made from it only where the big integers are needed.
void consider(const Field& field, double log_norm, Elem& x, std::span<const std::int64_t> xw, std::set<Row>& seen,
              std::vector<Row>& rels, std::vector<Elem>& elems) {
    const Order& o = field.order;
    const std::size_t n = o.n();
    const std::size_t r1 = field.emb.r1;
    const bool in_words = !xw.empty();
    const auto materialise = [&] {
        if (x.empty()) x.assign(xw.begin(), xw.end());
    };
    const std::vector<CDouble> s = in_words ? field.emb.sigma(xw) : field.emb.sigma(x);
    double E = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double a2 = s[k].re * s[k].re + s[k].im * s[k].im;
        E += k < r1 ? std::log(std::max(std::sqrt(a2), 1e-300)) : std::log(std::max(a2, 1e-300));
    }
    if (E - log_norm > 5 * field.log_bound) return;
    const auto t0 = std::chrono::steady_clock::now();
    BigInt N;
    if (auto fast = in_words ? field.norms.norm(xw, field.emb, s) : field.norms.norm(x, field.emb, s)) {
        N = std::move(*fast);
    } else {
        materialise();
        std::vector<std::vector<BigInt>> M;
        M.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            Elem w(n, BigInt(0));
            w[j] = BigInt(1);
            M.push_back(o.mul(x, w));
        }
        N = classgroup::linalg::det(M).abs();
    }
    const auto done = [&] {
        T_FAC += nanos_since(t0);
        ++N_CAND;
    };
    if (N.is_one() || N.is_zero()) {
        done();
        return;
    }
    // Smooth when N has no prime factor outside the factor base; g is the product of the
    // primes of the base that divide N. In two words while N fits them (g divides N); by
    // trial division when N is a word and the base has few primes, else by gcds with their
    // product.
    const bool words = N.bits() <= 128;
    BigInt g;
    unsigned __int128 g_w = 0;
    if (N.bits() <= 64 && field.by_prime.size() <= TRIAL_PRIMES) {
        std::uint64_t rest_w = *N.to_u64();
        g_w = 1;
        for (const WordPrime& wp : field.word_primes) {
            auto q = wp.quotient(rest_w);
            if (!q) continue;
            g_w *= wp.p;
            do rest_w = *q;
            while ((q = wp.quotient(rest_w)));
        }
        if (rest_w != 1) {
            done();
            return;
        }
    } else {
        g = field.prime_product.gcd(N);
        BigInt rest = N;
        for (BigInt h = rest.gcd(g); !h.is_one(); h = rest.gcd(g)) rest /= h;
        if (!rest.is_one()) {
            done();
            return;
        }
        if (words) g_w = low_words(g);
    }
    materialise();
    Row row;
    bool ok = true;
    BigInt left;
    if (!words) left = N;
    unsigned __int128 left_w = words ? low_words(N) : 0;
    std::size_t at = 0;
    for (const auto& [p, columns] : field.by_prime) {
        const WordPrime& wp = field.word_primes[at++];
        std::uint64_t vp = 0;
        if (words && (left_w >> 64) == 0) {
            // g divides what is left of N, so both are words.
            if (g_w == 1) break;
            const auto gq = wp.quotient(static_cast<std::uint64_t>(g_w));
            if (!gq) continue;
            g_w = *gq;   // g is square-free
            for (auto q = wp.quotient(static_cast<std::uint64_t>(left_w)); q; q = wp.quotient(static_cast<std::uint64_t>(left_w))) {
                left_w = *q;
                ++vp;
            }
        } else if (words) {
            if (g_w == 1) break;
            if (remainder(g_w, p) != 0) continue;
            g_w /= p;   // g is square-free
            while (remainder(left_w, p) == 0) {
                left_w /= p;
                ++vp;
            }
        } else {
            if (g.is_one()) break;
            if (g.mod_u64(p) != 0) continue;
            const BigInt bp(p);
            g /= bp;   // g is square-free
            while (left.mod_u64(p) == 0) {
                left /= bp;
                ++vp;
            }
        }
        // v_p(N(x)) = sum over the ideals P above p of f_P v_P(x), every term non-negative:
        // once the valuations found reach v_p(N(x)) the others are 0, and the last one is
        // what is left, divided by its residue degree.
        std::uint64_t S = 0;
        for (std::size_t ci = 0; ci < columns.size() && S != vp; ++ci) {
            const std::size_t col = columns[ci];
            const PrimeIdeal& P = field.fb[col];
            std::uint64_t e;
            if (ci + 1 == columns.size() && S < vp && (vp - S) % P.f == 0) e = (vp - S) / P.f;
            else e = column_valuation(field, col, x, wp, xw);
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
    if (ok && !(words ? left_w == 1 : left.is_one())) ok = false;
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

// ln N(I) from the diagonal of the Hermite basis of I.
double log_norm_of(const std::vector<Elem>& basis, std::size_t n) {
    double log_norm = 0;
    for (std::size_t i = 0; i < basis.size() && i < n; ++i) log_norm += std::log(std::max(std::abs(basis[i][i].to_f64()), 1.0));
    return log_norm;
}

}  // namespace

void relations_weighted(const Field& field, const std::vector<Elem>& basis, std::size_t count,
                        const std::vector<double>& weights, std::set<Row>& seen, std::vector<Row>& rels,
                        std::vector<Elem>& elems, std::uint64_t& state) {
    const Order& o = field.order;
    const std::size_t n = o.n();
    const double log_norm = log_norm_of(basis, n);
    auto t0 = std::chrono::steady_clock::now();
    // The reduction in words where it runs in words (the rows then stay words).
    std::vector<Elem> v;
    auto reduced_words = embed::lll_weighted_words(basis, field.emb, weights);
    if (!reduced_words) v = embed::lll_weighted(basis, field.emb, weights);
    T_LLL += nanos_since(t0);
    const std::size_t r = reduced_words ? reduced_words->size() : v.size();
    // The reduced basis in words when every combination below (coefficients in -2..2) fits
    // one: |x_j| <= 2 r max |v_kj| < 2^62.
    std::vector<std::int64_t> vw;
    {
        bool words = true;
        if (reduced_words) {
            const std::uint64_t limit = (std::uint64_t{1} << 62) / static_cast<std::uint64_t>(2 * r + 1);
            for (std::size_t k = 0; k < r && words; ++k)
                for (std::size_t j = 0; j < n && words; ++j) {
                    words = j < (*reduced_words)[k].size() && magnitude((*reduced_words)[k][j]) < limit;
                    if (words) vw.push_back((*reduced_words)[k][j]);
                }
        } else {
            const BigInt limit = BigInt(std::int64_t{1} << 62) / BigInt(static_cast<std::int64_t>(2 * r + 1));
            for (std::size_t k = 0; k < r && words; ++k)
                for (std::size_t j = 0; j < n && words; ++j) {
                    words = j < v[k].size() && v[k][j].abs() < limit;
                    if (words) vw.push_back(*v[k][j].to_i64());
                }
        }
        if (!words) vw.clear();
        // The big-integer rows, where the combinations need them.
        if (!words && reduced_words) {
            v.resize(r);
            for (std::size_t k = 0; k < r; ++k) v[k].assign((*reduced_words)[k].begin(), (*reduced_words)[k].end());
        }
    }
    std::vector<std::int64_t> xw(n);
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        std::vector<std::int64_t> c(r, 0);
        if (i < r) {
            c[i] = 1;
        } else {
            for (auto& ck : c) ck = static_cast<std::int64_t>(nmod::xorshift_next(state) % 5) - 2;
        }
        bool nonzero = false;
        for (const auto ck : c) nonzero = nonzero || ck != 0;
        if (!nonzero) continue;
        Elem x;
        if (!vw.empty()) {
            std::fill(xw.begin(), xw.end(), 0);
            for (std::size_t k = 0; k < r; ++k)
                if (c[k] != 0)
                    for (std::size_t j = 0; j < n; ++j) xw[j] += c[k] * vw[k * n + j];
        } else {
            x.assign(n, BigInt(0));
            for (std::size_t k = 0; k < r; ++k)
                if (c[k] != 0)
                    for (std::size_t j = 0; j < n; ++j) x[j] += BigInt(c[k]) * v[k][j];
        }
        consider(field, log_norm, x, vw.empty() ? std::span<const std::int64_t>() : std::span<const std::int64_t>(xw), seen,
                 rels, elems);
    }
}

void relations_short(const Field& field, const std::vector<Elem>& basis, std::size_t count, const std::vector<double>& weights,
                     std::set<Row>& seen, std::vector<Row>& rels, std::vector<Elem>& elems) {
    const std::size_t n = field.order.n();
    const double log_norm = log_norm_of(basis, n);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::vector<std::int64_t>> rw;   // the reduced rows in words, when they are words
    std::vector<Elem> v;                         // the same as big integers, made when needed
    if (auto w = embed::lll_weighted_words(basis, field.emb, weights)) {
        rw = std::move(*w);
    } else {
        v = embed::lll_weighted(basis, field.emb, weights);
        bool words = true;
        for (const Elem& row : v)
            for (const BigInt& c : row) words = words && c.to_i64().has_value();
        if (words)
            for (const Elem& row : v) {
                rw.emplace_back();
                for (const BigInt& c : row) rw.back().push_back(*c.to_i64());
            }
    }
    const std::size_t r = rw.empty() ? v.size() : rw.size();
    // The shortest vectors under the weighted form: a bound that the Gaussian heuristic expects
    // to hold about `count` pairs +-x, at least the first reduced vector.
    lattice::Matrix q = rw.empty() ? embed::weighted_gram(v, field.emb, weights) : embed::weighted_gram(rw, field.emb, weights);
    lattice::cholesky_form(q);
    // A form that the doubles do not see as definite (under extreme weights the images of the
    // rows fall onto fewer dimensions) gives the reduced rows alone.
    bool definite = r > 0;
    double log_det = 0;
    for (std::size_t i = 0; i < r; ++i) {
        definite = definite && q[i][i] > 0 && std::isfinite(q[i][i]) && q[i][i] >= q[0][0] * 0x1p-60;
        log_det += std::log(q[i][i]);
    }
    const double half = static_cast<double>(r) / 2;
    const double log_ball = half * std::log(PI) - std::lgamma(half + 1);
    const double radius = std::max(std::exp((std::log(2.0 * static_cast<double>(count)) + log_det / 2 - log_ball) / half),
                              q[0][0] * (1 + 1e-9));
    T_LLL += nanos_since(t0);
    std::vector<std::vector<std::int64_t>> found;
    if (definite && std::isfinite(radius)) {
        found = lattice::short_vectors(q, radius, SHORT_VECTOR_LIMIT * count, SHORT_VECTOR_STEPS * count);
    } else {
        for (std::size_t i = 0; i < r; ++i) {
            found.emplace_back(r, 0);
            found.back()[i] = 1;
        }
    }
    // One of each pair +-x (the last non-zero coordinate positive), the shortest first.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& x = found[i];
        std::size_t last = r;
        while (last > 0 && x[last - 1] == 0) --last;
        if (last == 0 || x[last - 1] < 0) continue;
        double Q = 0;
        for (std::size_t a = 0; a < r; ++a) {
            double t = static_cast<double>(x[a]);
            for (std::size_t b = a + 1; b < r; ++b) t += q[a][b] * static_cast<double>(x[b]);
            Q += q[a][a] * t * t;
        }
        order.emplace_back(Q, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (order.size() > count) order.resize(count);
    // 1 in words, to recognise rational integers: their rows are sums of the rows of rational
    // primes that the first round took, and a lattice of norm near sqrt|d| in a quadratic
    // field has its own norm among its shortest elements.
    const Elem& one = field.one;
    std::size_t lead = 0;
    while (lead < n && one[lead].is_zero()) ++lead;
    std::vector<std::int64_t> one_w;
    for (const BigInt& u : one)
        if (const auto w = u.to_i64(); w && one_w.size() < n) one_w.push_back(*w);
    const auto rational_w = [&](std::span<const std::int64_t> x) {
        for (std::size_t j = 0; j < n; ++j)
            if (static_cast<__int128>(x[j]) * one_w[lead] != static_cast<__int128>(x[lead]) * one_w[j]) return false;
        return true;
    };
    const auto rational = [&](const Elem& x) {
        for (std::size_t j = 0; j < n; ++j)
            if (x[j] * one[lead] != x[lead] * one[j]) return false;
        return true;
    };
    std::vector<std::int64_t> xw(n);
    for (const auto& [Q, i] : order) {
        interrupt::poll();
        const auto& c = found[i];
        // In words when every coordinate stays below 2^62.
        bool words = !rw.empty();
        for (std::size_t j = 0; j < n && words; ++j) {
            __int128 t = 0;
            for (std::size_t k = 0; k < r; ++k) t += static_cast<__int128>(c[k]) * rw[k][j];
            words = t > -(static_cast<__int128>(1) << 62) && t < (static_cast<__int128>(1) << 62);
            if (words) xw[j] = static_cast<std::int64_t>(t);
        }
        Elem x;
        if (!words) {
            if (v.empty())
                for (const auto& row : rw) v.emplace_back(row.begin(), row.end());
            x.assign(n, BigInt(0));
            for (std::size_t k = 0; k < r; ++k)
                if (c[k] != 0)
                    for (std::size_t j = 0; j < n; ++j) addmul(x[j], BigInt(c[k]), v[k][j]);
        }
        if (words ? one_w.size() == n && rational_w(xw) : rational(x)) continue;
        consider(field, log_norm, x, words ? std::span<const std::int64_t>(xw) : std::span<const std::int64_t>(), seen, rels,
                 elems);
    }
}

}  // namespace nf::bnf
