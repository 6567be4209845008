// Multivariate factorisation over Z and GF(p): square-free decomposition by gcds with
// derivatives, then per square-free part one univariate image lifted as power series in the
// other variables modulo word primes, with recombination by exact division.
#include "mpoly/factor.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "arith/crt.hpp"
#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/mul.hpp"
#include "mpoly/qpoly.hpp"
#include "poly/factor.hpp"
#include "factor_internal.hpp"

namespace mpoly::factor {

namespace {

using Poly = nmod_poly::Poly;

// The text also works as a signal: run compares a caught message with this constant and, over
// GF(p), answers it by trying kronecker. Raised from rec it means another route may still succeed;
// raised inside kronecker it becomes the final error.
constexpr const char* SMALL_FIELD = "factorization over this small field (no good evaluation point) is not in the engine";
constexpr const char* TOO_LARGE = "factorization: polynomial too large for the engine";
// Cells of the power series of one lifting (monomials times x-coefficients times factors).
constexpr std::uint64_t MAX_CELLS = std::uint64_t{1} << 26;
// The largest degree in one variable.
constexpr std::uint64_t MAX_DEGREE = std::uint64_t{1} << 16;
// Evaluation points tried for one square-free part.
constexpr int POINT_TRIES = 40;

// An error that ends the whole factorisation; caught at the two entries.
struct Fail {
    std::string message;
};

[[noreturn]] void fail(std::string m) { throw Fail{std::move(m)}; }

// Turns an error result into a thrown Fail, so that the recursive code below can work with plain
// values; run catches the exception and makes an error result of it again.
template <class T>
T take(qn::Result<T> r) {
    if (!r) fail(r.error());
    return std::move(r).value();
}

std::vector<std::uint64_t> exps_of(const ZPoly& f, std::size_t i) { return unpack(f.exps[i], f.nvars, f.bits); }

ZPoly make(std::size_t n, std::vector<Term> terms) { return take(ZPoly::from_terms(n, std::move(terms))); }

// Zero counts as constant here. A single term is constant when its packed word is 0, that is when
// every exponent field is 0, whatever the field width.
bool is_constant(const ZPoly& f) { return f.len() == 0 || (f.len() == 1 && f.exps[0] == 0); }

std::vector<Term> terms_of(const ZPoly& f) {
    std::vector<Term> t;
    t.reserve(f.len());
    for (std::size_t i = 0; i < f.len(); ++i) t.push_back({exps_of(f, i), f.coeffs.value(i)});
    return t;
}

// The coefficient ring: Z (p = 0) or GF(p) with residue coefficients.
struct Ring {
    std::uint64_t p = 0;

    ZPoly red(ZPoly a) const { return p ? a.reduce_mod(p) : a; }
    ZPoly mul(const ZPoly& a, const ZPoly& b) const { return take(p ? mul_mod(a, b, p) : mpoly::mul(a, b)); }
    ZPoly add(const ZPoly& a, const ZPoly& b) const { return red(ZPoly::add_signed(a, b, false)); }

    // An absent value is an ordinary answer, "b does not divide a"; recombination and the counting
    // of multiplicities use it as their test.
    std::optional<ZPoly> divexact(const ZPoly& a, const ZPoly& b) const {
        if (p == 0) return divide::divexact(a, b);
        return divexact_p(a, b);
    }

    // Exact division modulo p by leading terms, the remainder kept in an ordered map.
    std::optional<ZPoly> divexact_p(const ZPoly& a, const ZPoly& b) const {
        const std::size_t n = a.nvars;
        if (b.is_zero()) return std::nullopt;
        if (a.is_zero()) return a;
        std::uint64_t top = 0;
        const auto da = a.degrees(), db = b.degrees();
        // The width taken from the degree sums covers every word formed below: a quotient exponent
        // is at most da[j] - db[j], so adding an exponent of b stays within da[j] and no field
        // carries into its neighbour. A sum of 5 needs 3 bits; the | 1 keeps __builtin_clzll
        // defined when the sum is 0.
        for (std::size_t j = 0; j < n; ++j) top = std::max(top, da[j] + db[j]);
        const std::uint32_t bits = std::max<std::uint32_t>(1, 64 - static_cast<std::uint32_t>(__builtin_clzll(top | 1)));
        if (n * bits > 64) {
            QPoly qa{a, BigInt(1), p}, qb{b, BigInt(1), p};
            auto r = take(divexact_q(qa, qb));
            if (!r) return std::nullopt;
            return r->num;
        }
        const ZPoly A = a.repack(bits).reduce_mod(p), B = b.repack(bits).reduce_mod(p);
        const nmod::Modulus m(p);
        // Needs p prime and b non-zero modulo p: the inverse is dereferenced and B's first term is
        // read without a check.
        const std::uint64_t linv = *m.inv(static_cast<std::uint64_t>(B.coeffs.small()[0]));
        const std::uint64_t lm = B.exps[0];
        for (std::size_t j = 0; j < n; ++j)
            if (da[j] < db[j]) return std::nullopt;
        // An exact quotient has degree deg_j(a) - deg_j(b) in every variable.
        auto divides = [&](std::uint64_t w) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint64_t e = exponent(w, j, n, bits), l = exponent(lm, j, n, bits);
                if (e < l || e - l > da[j] - db[j]) return false;
            }
            return true;
        };
        // Descending order makes begin() the leading term. In each round the product with b's
        // leading term cancels it exactly, and the other products have smaller words, so the
        // leading word strictly falls and the loop ends. Cancelled terms have to be erased; a zero
        // left behind would be picked up as a leading term.
        std::map<std::uint64_t, std::uint64_t, std::greater<>> rem;
        for (std::size_t i = 0; i < A.len(); ++i) rem.emplace(A.exps[i], static_cast<std::uint64_t>(A.coeffs.small()[i]));
        std::vector<std::uint64_t> qw;
        std::vector<std::int64_t> qc;
        std::uint64_t steps = 0;
        while (!rem.empty()) {
            interrupt::poll_every(++steps, 255);
            const auto [w, c] = *rem.begin();
            if (!divides(w)) return std::nullopt;
            const std::uint64_t qword = w - lm, qcoef = m.mul(c, linv);
            qw.push_back(qword);
            qc.push_back(static_cast<std::int64_t>(qcoef));
            for (std::size_t i = 0; i < B.len(); ++i) {
                const std::uint64_t t = qword + B.exps[i];
                const std::uint64_t v = m.mul(qcoef, static_cast<std::uint64_t>(B.coeffs.small()[i]));
                auto it = rem.find(t);
                if (it == rem.end()) {
                    rem.emplace(t, m.sub(0, v));
                } else {
                    it->second = m.sub(it->second, v);
                    if (it->second == 0) rem.erase(it);
                }
            }
        }
        // The quotient words were appended in strictly descending order with non-zero residues, so
        // they already form a valid term list and need no sorting through from_terms.
        ZPoly q;
        q.nvars = n;
        q.bits = bits;
        q.exps = std::move(qw);
        q.coeffs = Coeffs(std::move(qc));
        return q;
    }

    // Over Z primitive with a positive leading coefficient; over GF(p) monic.
    ZPoly normal(const ZPoly& a) const {
        if (a.is_zero()) return a;
        // For example -6x + 4 over Z has content 2, negated because the leading coefficient is
        // negative, and becomes 3x - 2. Over GF(7), 3x + 1 is multiplied by 5, the inverse of 3,
        // and becomes x + 5. Equal factors can be recognised by comparison only in this form.
        if (p == 0) {
            BigInt c = a.content();
            if (a.coeffs.value(0).is_negative()) c = -c;
            return a.divexact_scalar(c);
        }
        const BigInt P(p);
        return a.scale(*a.coeffs.value(0).mod_floor(P).modinv(P)).reduce_mod(p);
    }

    ZPoly gcd(const ZPoly& a, const ZPoly& b) const {
        if (p == 0) return take(gcd::gcd_z(a, b));
        const std::size_t n = a.nvars;
        std::uint64_t top = 0;
        for (auto e : a.degrees()) top = std::max(top, e);
        for (auto e : b.degrees()) top = std::max(top, e);
        // The bit length of the largest exponent plus one spare bit: 5 gives 4 bits. The final
        // width is never below that of either operand, so repacking only widens.
        const std::uint32_t w = top == 0 ? 2 : 65 - static_cast<std::uint32_t>(__builtin_clzll(top));
        const std::uint32_t bits = std::max({w, a.bits, b.bits});
        if (n * bits > 64) fail("exponents too large to pack");
        if (!gcd::dense_box_fits(a, b)) fail(gcd::DENSE_MESSAGE);
        const nmod::Modulus m(p);
        const auto ar = gcd::reduce(a.repack(bits), p), br = gcd::reduce(b.repack(bits), p);
        auto r = gcd::pgcd(n, bits, ar, br, n, m);
        // The gcd is accepted only when it times each cofactor gives back the inputs, so an
        // unlucky evaluation ends in a failure and not in a wrong divisor. For p below 2^20 the
        // failure carries SMALL_FIELD, which lets run switch to kronecker.
        if (!r || gcd::mul_p(n, bits, r->g, r->ca, p) != ar || gcd::mul_p(n, bits, r->g, r->cb, p) != br)
            fail(p < (std::uint64_t{1} << 20) ? SMALL_FIELD : "gcd: no lucky evaluation points");
        std::vector<Term> t;
        for (const auto& [word, c] : r->g) t.push_back({unpack(word, n, bits), BigInt(c)});
        return make(n, std::move(t));
    }
};

// ∂f/∂x_v.
ZPoly derivative(const Ring& R, const ZPoly& f, std::size_t v) {
    // Over GF(p) the final reduction removes terms whose exponent is a multiple of p: x^3 + x over
    // GF(3) gives 1, and x^3 alone gives 0. The variable choice in rec relies on that zero.
    std::vector<Term> t;
    for (std::size_t i = 0; i < f.len(); ++i) {
        auto e = exps_of(f, i);
        if (e[v] == 0) continue;
        BigInt c = f.coeffs.value(i) * BigInt(e[v]);
        --e[v];
        t.push_back({std::move(e), std::move(c)});
    }
    return R.red(make(f.nvars, std::move(t)));
}

// The coefficients of f as a polynomial in x_v, by exponent (x_v left out).
std::map<std::uint64_t, std::vector<Term>> coefficients_in(const ZPoly& f, std::size_t v) {
    // The keys ascend, so rbegin() is the leading coefficient in x_v, and substitute can build its
    // powers in one pass. The exponent of x_v is set to 0 and not removed, so the coefficients
    // keep the variable count of f and can be combined with it directly.
    std::map<std::uint64_t, std::vector<Term>> by;
    for (std::size_t i = 0; i < f.len(); ++i) {
        auto e = exps_of(f, i);
        const std::uint64_t k = e[v];
        e[v] = 0;
        by[k].push_back({std::move(e), f.coeffs.value(i)});
    }
    return by;
}

// The gcd of the coefficients of f in x_v, normalised; 1 as soon as a coefficient is a
// nonzero constant.
ZPoly content_in(const Ring& R, const ZPoly& f, std::size_t v) {
    std::vector<ZPoly> cs;
    for (auto& [k, t] : coefficients_in(f, v)) {
        ZPoly c = make(f.nvars, std::move(t));
        if (is_constant(c)) return ZPoly::constant(f.nvars, BigInt(1));
        cs.push_back(std::move(c));
    }
    // Starting with the shortest coefficients keeps the first gcds small and may reach a constant,
    // which ends the loop, before the long ones are touched.
    std::sort(cs.begin(), cs.end(), [](const ZPoly& a, const ZPoly& b) { return a.len() < b.len(); });
    ZPoly g = ZPoly::zero(f.nvars);
    for (const auto& c : cs) {
        g = R.gcd(g, c);
        if (is_constant(g)) return ZPoly::constant(f.nvars, BigInt(1));
    }
    return R.normal(g);
}

// f with x_j replaced by x_j + c_j x_x + a_j for every j in ys.
ZPoly substitute(const Ring& R, ZPoly f, std::size_t x, const std::vector<std::size_t>& ys,
                 const std::vector<BigInt>& c, const std::vector<BigInt>& a) {
    const std::size_t n = f.nvars;
    for (std::size_t j = 0; j < ys.size(); ++j) {
        if (c[j].is_zero() && a[j].is_zero()) continue;
        std::vector<std::uint64_t> ey(n, 0), ex(n, 0), e0(n, 0);
        ey[ys[j]] = 1;
        ex[x] = 1;
        // L holds only this variable and x, and x itself is never replaced, so treating the
        // variables one after another equals replacing them all at once. For the same reason a
        // second call with c and a negated undoes the first: y + 2x + 3 under y -> y - 2x - 3 is y
        // again.
        const ZPoly L = R.red(make(n, {{ey, BigInt(1)}, {ex, c[j]}, {e0, a[j]}}));
        auto by = coefficients_in(f, ys[j]);
        ZPoly out = ZPoly::zero(n), power = ZPoly::constant(n, BigInt(1));
        std::uint64_t at = 0;
        // The variable power holds L^at and is only multiplied upwards, which works because the
        // exponents k arrive in ascending order.
        for (auto& [k, t] : by) {
            while (at < k) power = R.mul(power, L), ++at, interrupt::poll();
            out = R.add(out, R.mul(make(n, std::move(t)), power));
        }
        f = std::move(out);
    }
    return f;
}

std::uint64_t degree_in(const ZPoly& f, std::size_t v) { return f.is_zero() ? 0 : f.degrees()[v]; }

// ---- power series in the variables ys with coefficients in GF(q)[x]

struct Monomials {
    // k is the number of series variables and has to be at least 1, because the recursion in the
    // constructor ends at the last variable; T is the highest total degree kept.
    std::size_t k = 0;
    std::uint64_t T = 0;
    std::vector<std::vector<std::uint32_t>> mons;   // graded: degree 0 first
    std::vector<std::size_t> start;                 // start[t] = first monomial of degree t
    std::unordered_map<std::uint64_t, std::size_t> index;

    std::uint64_t key(const std::vector<std::uint32_t>& e) const {
        // Reads the exponents as digits in base T + 1, which is unique because no exponent exceeds
        // T: with T = 2, (1, 2) gives 1 * 3 + 2 = 5. The caller has to make sure that (T + 1)^k
        // fits in 64 bits; factor_sqfree refuses larger cases.
        std::uint64_t r = 0;
        for (auto v : e) r = r * (T + 1) + v;
        return r;
    }
    std::size_t at(const std::vector<std::uint32_t>& e) const { return index.at(key(e)); }
    std::size_t size() const { return mons.size(); }

    Monomials(std::size_t k_, std::uint64_t T_) : k(k_), T(T_) {
        std::vector<std::uint32_t> e(k, 0);
        // For k = 2 and T = 1 this yields (0,0), (1,0), (0,1) and start = 0, 1, 3. The extra last
        // entry lets lift use start[t + 1] for t = T as well.
        for (std::uint64_t t = 0; t <= T; ++t) {
            start.push_back(mons.size());
            // All exponent vectors of total degree t, in a fixed order.
            auto rec = [&](auto&& self, std::size_t j, std::uint64_t left) -> void {
                if (j + 1 == k) {
                    e[j] = static_cast<std::uint32_t>(left);
                    index.emplace(key(e), mons.size());
                    mons.push_back(e);
                    return;
                }
                for (std::uint64_t v = left + 1; v-- > 0;) {
                    e[j] = static_cast<std::uint32_t>(v);
                    self(self, j + 1, left - v);
                }
            };
            rec(rec, 0, t);
        }
        start.push_back(mons.size());
    }

    // Calls f(index of beta, index of alpha - beta) for every beta <= alpha.
    template <class F>
    void divisors(std::size_t alpha, F f) const {
        // b counts up like an odometer with the digit limits a, while c is kept equal to a - b.
        // For a = (1,1) the values of b are (0,0), (1,0), (0,1), (1,1), so the first call has beta
        // = 0 and the last has alpha - beta = 0.
        const auto& a = mons[alpha];
        std::vector<std::uint32_t> b(k, 0), c = a;
        for (;;) {
            f(at(b), at(c));
            std::size_t j = 0;
            while (j < k && b[j] == a[j]) b[j] = 0, c[j] = a[j], ++j;
            if (j == k) return;
            ++b[j], --c[j];
        }
    }
};

using Series = std::vector<Poly>;

Poly add(const Poly& a, const Poly& b, const nmod::Modulus& m) { return nmod_poly::add(a, b, m); }

Series series_mul(const Monomials& M, const Series& A, const Series& B, const nmod::Modulus& m) {
    // Only products landing on a monomial of M are formed, so the result is cut off at total
    // degree T. An empty Poly stands for zero and is skipped.
    Series C(M.size());
    for (std::size_t al = 0; al < M.size(); ++al) {
        M.divisors(al, [&](std::size_t b, std::size_t c) {
            if (!A[b].empty() && !B[c].empty()) C[al] = add(C[al], nmod_poly::mul(A[b], B[c], m), m);
        });
        interrupt::poll_every(al, 63);
    }
    return C;
}

std::optional<Poly> invmod(const Poly& a, const Poly& f, const nmod::Modulus& m) {
    // Extended Euclid on (f, a mod f): s with s a = 1 mod f.
    Poly r0 = f, r1 = nmod_poly::divrem(a, f, m).second, s0, s1{1};
    // Each remainder stays congruent to its cofactor times a modulo f: r0 to s0 * a and r1 to s1 *
    // a. The start values s0 = 0 and s1 = 1 satisfy this, and each division step preserves it.
    while (!r1.empty()) {
        auto [q, r] = nmod_poly::divrem(r0, r1, m);
        Poly s = nmod_poly::sub(s0, nmod_poly::mul(q, s1, m), m.n());
        r0 = std::move(r1), r1 = std::move(r);
        s0 = std::move(s1), s1 = std::move(s);
        interrupt::poll();
    }
    // r0 is now the gcd. Only a non-zero constant, a Poly of size 1, allows an inverse; dividing
    // by it turns s0 * a = r0 into s * a = 1.
    if (r0.size() != 1) return std::nullopt;
    return nmod_poly::scale(s0, *m.inv(r0[0]), m);
}

// Lifts F = lc * prod u_i (u_i monic, pairwise coprime, lc a constant) to power series w_i
// in the monomials M: F = lc * prod w_i up to total degree M.T. Absent when the u_i are not
// coprime modulo this prime.
std::optional<std::vector<Series>> lift(const Monomials& M, const Series& F, std::uint64_t lc,
                                        const std::vector<Poly>& u, const nmod::Modulus& m) {
    const std::size_t r = u.size();
    // s[i] becomes the inverse modulo u[i] of the product of the other factors. It depends only on
    // the images at y = 0, so it is computed once and used for each correction step below.
    std::vector<Poly> s(r);
    for (std::size_t i = 0; i < r; ++i) {
        Poly c{1};
        for (std::size_t j = 0; j < r; ++j)
            if (j != i) c = nmod_poly::divrem(nmod_poly::mul(c, u[j], m), u[i], m).second;
        auto inv = invmod(c, u[i], m);
        if (!inv) return std::nullopt;
        s[i] = std::move(*inv);
    }
    const std::uint64_t lcinv = *m.inv(lc);
    std::vector<Series> w(r, Series(M.size())), P(r, Series(M.size()));
    // P[i] is the running product w[0] * ... * w[i]. Storing these prefixes lets a new coefficient
    // of the whole product be computed from coefficients of lower degree.
    for (std::size_t i = 0; i < r; ++i) {
        w[i][0] = u[i];
        P[i][0] = i == 0 ? u[0] : nmod_poly::mul(P[i - 1][0], u[i], m);
    }
    std::vector<Poly> inner(r), pp(r);
    // The degrees have to ascend: the coefficient at al uses w and P at proper divisors of al,
    // which all have smaller total degree. Terms with b == 0 or c == 0 involve the still unknown
    // coefficients at al and are therefore left out of inner.
    for (std::uint64_t t = 1; t <= M.T; ++t) {
        for (std::size_t al = M.start[t]; al < M.start[t + 1]; ++al) {
            interrupt::poll();
            for (std::size_t i = 1; i < r; ++i) {
                inner[i].clear();
                M.divisors(al, [&](std::size_t b, std::size_t c) {
                    if (b == 0 || c == 0) return;
                    if (!P[i - 1][b].empty() && !w[i][c].empty())
                        inner[i] = add(inner[i], nmod_poly::mul(P[i - 1][b], w[i][c], m), m);
                });
            }
            pp[0].clear();
            // pp[i] is the coefficient at al of the prefix product as if every w[i][al] were zero.
            // What lc times the last one misses of F[al] is the error E that the new coefficients
            // have to supply.
            for (std::size_t i = 1; i < r; ++i) pp[i] = add(inner[i], nmod_poly::mul(pp[i - 1], u[i], m), m);
            const Poly E = nmod_poly::sub(F[al], nmod_poly::scale(pp[r - 1], lc, m), m.n());
            std::vector<Poly> d(r);
            if (!E.empty()) {
                const Poly e = nmod_poly::scale(E, lcinv, m);
                // Solves e = sum of d[i] times the product of the other u[j], with each d[i] of
                // lower degree than u[i]. Reducing modulo u[i] leaves only the i-th summand, hence
                // d[i] = e * s[i] mod u[i]. The sum is exact because F has a constant leading
                // coefficient in x, so e has lower x-degree than the product of all u.
                for (std::size_t i = 0; i < r; ++i)
                    d[i] = nmod_poly::divrem(nmod_poly::mul(e, s[i], m), u[i], m).second;
            }
            for (std::size_t i = 0; i < r; ++i) {
                w[i][al] = d[i];
                if (i == 0) {
                    P[0][al] = d[0];
                } else {
                    // Adds the two parts inner left out, now that d is known. P[i - 1][al] has to
                    // be final already, which the ascending i guarantees.
                    P[i][al] = add(add(inner[i], nmod_poly::mul(P[i - 1][al], u[i], m), m),
                                   nmod_poly::mul(P[i - 1][0], d[i], m), m);
                }
            }
        }
    }
    return w;
}

// ---- the square-free factoriser

struct Context {
    Ring R;
    // One generator serves the whole recursion, so the random points tried depend on all earlier
    // draws; the seed set in run depends only on p, which makes runs repeatable.
    nmod::Xorshift rng;
};

std::vector<ZPoly> univariate_factors(const Context& C, const ZPoly& q, std::size_t x) {
    // Expects q to contain no variable but x: terms sharing an exponent of x would overwrite each
    // other. Multiplicities are dropped, since the callers pass square-free input.
    poly::UniPolyZ u(degree_in(q, x) + 1);
    for (std::size_t i = 0; i < q.len(); ++i) u[q.exponent(i, x)] = q.coeffs.value(i);
    std::vector<ZPoly> out;
    auto to_z = [&](const auto& coeffs) {
        std::vector<Term> t;
        for (std::size_t e = 0; e < coeffs.size(); ++e) {
            std::vector<std::uint64_t> ex(q.nvars, 0);
            ex[x] = e;
            t.push_back({std::move(ex), BigInt(coeffs[e])});
        }
        return make(q.nvars, std::move(t));
    };
    if (C.R.p == 0) {
        for (const auto& f : poly::factor(u).factors) out.push_back(C.R.normal(to_z(f.factor)));
    } else {
        for (const auto& f : poly::factor_mod(u, C.R.p)) out.push_back(to_z(f.factor));
    }
    return out;
}

// The distinct irreducible factors of q (square-free, content 1 in x_v), normalised.
std::vector<ZPoly> factor_sqfree(Context& C, const ZPoly& q, std::size_t v) {
    const Ring& R = C.R;
    const std::size_t n = q.nvars;
    const auto deg = q.degrees();
    // The main variable: one whose leading coefficient is a constant (least degree first),
    // else x_v with a linear change of the others.
    std::optional<std::size_t> xc;
    // A constant leading coefficient in x is what makes the lifting work: every factor then has a
    // constant leading coefficient in x too, so the series can be kept monic and no leading
    // coefficient has to be distributed among the factors.
    for (std::size_t j = 0; j < n; ++j) {
        if (deg[j] == 0) continue;
        auto by = coefficients_in(q, j);
        const auto& top = by.rbegin()->second;
        bool constant = top.size() == 1 && std::all_of(top[0].exps.begin(), top[0].exps.end(), [](auto e) { return e == 0; });
        if (constant && (!xc || deg[j] < deg[*xc])) xc = j;
    }
    const std::size_t x = xc.value_or(v);
    std::vector<std::size_t> ys;
    for (std::size_t j = 0; j < n; ++j)
        if (j != x && deg[j] > 0) ys.push_back(j);
    if (ys.empty()) return univariate_factors(C, q, x);
    const std::size_t k = ys.size();

    // A change y -> y + c x + a that leaves a constant leading coefficient in x and a
    // square-free image at y = 0 of full degree.
    std::vector<BigInt> c(k, BigInt(0)), a(k, BigInt(0));
    std::optional<ZPoly> qt;
    for (int tries = 0; tries < POINT_TRIES && !qt; ++tries) {
        interrupt::poll();
        auto pick = [&](bool nonzero_allowed_zero) {
            if (R.p) return BigInt(C.rng() % R.p);
            // Over Z the shifts start small, to keep coefficients short, and widen every four
            // tries: tries 0 to 3 draw from -1..1, tries 4 to 7 from -2..2.
            const std::uint64_t span = 2 * static_cast<std::uint64_t>(tries / 4 + 1) + 1;
            (void)nonzero_allowed_zero;
            return BigInt(static_cast<std::int64_t>(C.rng() % span) - static_cast<std::int64_t>(span / 2));
        };
        for (std::size_t j = 0; j < k; ++j) {
            // The multiples of x are needed only when no variable had a constant leading
            // coefficient: x * y + 1 under y -> y + x becomes x^2 + x * y + 1, which is monic in
            // x.
            c[j] = xc ? BigInt(0) : (R.p ? BigInt(C.rng() % R.p) : BigInt(static_cast<std::int64_t>(C.rng() % 5) - 2));
            a[j] = tries == 0 && R.p == 0 ? BigInt(0) : pick(true);
        }
        ZPoly s = substitute(R, q, x, ys, c, a);
        const std::uint64_t D = degree_in(s, x);
        auto by = coefficients_in(s, x);
        const auto& top = by.rbegin()->second;
        if (top.size() != 1 || std::any_of(top[0].exps.begin(), top[0].exps.end(), [](auto e) { return e != 0; }))
            continue;
        // The image at y = 0.
        poly::UniPolyZ u(D + 1);
        for (std::size_t i = 0; i < s.len(); ++i) {
            bool zero = true;
            for (auto j : ys) zero = zero && s.exponent(i, j) == 0;
            if (zero) u[s.exponent(i, x)] = s.coeffs.value(i);
        }
        // The lifting needs pairwise coprime univariate factors, so a repeated factor in the image
        // rules this point out. Over GF(p) the test is that the gcd with the derivative is a
        // non-zero constant.
        bool squarefree;
        if (R.p == 0) {
            const auto sq = poly::squarefree(u);
            squarefree = sq.size() == 1 && sq[0].multiplicity == 1;
        } else {
            const nmod::Modulus m(R.p);
            Poly up(u.size());
            for (std::size_t e = 0; e < u.size(); ++e) up[e] = *u[e].mod_floor(BigInt(R.p)).to_u64();
            nmod_poly::trim(up);
            squarefree = nmod_poly::gcd(up, nmod_poly::derivative(up, m), m).size() == 1;
        }
        if (squarefree) qt = std::move(s);
    }
    if (!qt) fail(R.p ? SMALL_FIELD : "factorization: no good evaluation point");
    std::vector<ZPoly> ufac;
    {
        ZPoly image = *qt;
        std::vector<Term> t;
        for (std::size_t i = 0; i < image.len(); ++i) {
            auto e = exps_of(image, i);
            bool zero = true;
            for (auto j : ys) zero = zero && e[j] == 0;
            if (zero) t.push_back({std::move(e), image.coeffs.value(i)});
        }
        ufac = univariate_factors(C, make(n, std::move(t)), x);
    }
    // A factor of qt without x would divide the constant leading coefficient, so every proper
    // factor has positive degree in x and shows up as a proper factor of the image. An irreducible
    // image therefore proves q irreducible.
    if (ufac.size() <= 1) return {R.normal(q)};

    // Series bounds and size refusal.
    std::uint64_t T = 0;
    // T is the largest total degree of qt in the ys. No factor can exceed it, so series cut off at
    // T hold true factors completely.
    for (std::size_t i = 0; i < qt->len(); ++i) {
        std::uint64_t d = 0;
        for (auto j : ys) d += qt->exponent(i, j);
        T = std::max(T, d);
    }
    const std::uint64_t D = degree_in(*qt, x);
    {
        // Counts the monomials of degree at most T in k variables as the binomial coefficient of T
        // + k over k, with each division exact: T = 2 and k = 2 give 3, then 3 * 4 / 2 = 6.
        // Checking inside the loop and using 128 bits keeps the product from overflowing.
        unsigned __int128 mons = 1;
        for (std::size_t j = 1; j <= k; ++j) {
            mons = mons * (T + j) / j;
            if (mons > MAX_CELLS) fail(TOO_LARGE);
        }
        if (mons * (D + 1) * (ufac.size() + 2) > MAX_CELLS) fail(TOO_LARGE);
        // Monomials::key packs exponents in base T + 1 into 64 bits; key spaces of 2^63 or more
        // are refused so that keys stay unique.
        unsigned __int128 keyspace = 1;
        for (std::size_t j = 0; j < k; ++j) {
            keyspace *= T + 1;
            if (keyspace >> 63) fail(TOO_LARGE);
        }
    }
    const Monomials M(k, T);

    // Primes: p itself, or over Z enough word primes for the coefficients of any candidate
    // lc * (product of lifted factors), which divides lc * qt.
    std::vector<std::uint64_t> primes;
    const BigInt lcq = [&] {
        auto by = coefficients_in(*qt, x);
        return by.rbegin()->second[0].coeff;
    }();
    if (R.p) {
        primes.push_back(R.p);
    } else {
        // Bounds the coefficients of a divisor in bits: the leading coefficient, the largest
        // coefficient, the sum of the degrees, and about half the bit length of the term count for
        // the square root in the norm.
        std::uint64_t bits = lcq.bits() + qt->coeffs.max_bits() + 2;
        for (auto d : qt->degrees()) bits += d;
        std::uint64_t len = qt->len(), lb = 0;
        while (len) ++lb, len >>= 1;
        bits += lb / 2 + 1;
        gcd::Primes ps(gcd::START_62);
        std::uint64_t have = 0;
        // The one extra bit leaves room for the sign. Each prime is credited with 61 bits, so a
        // bound of 100 takes two primes. Primes dividing the leading coefficient are passed over
        // because lift has to invert it.
        while (have < bits + 1) {
            const std::uint64_t p = ps.next();
            if (lcq.abs_mod_u64(p) == 0) continue;
            primes.push_back(p);
            have += 61;
        }
    }
    // Lifted factors per prime.
    std::vector<std::vector<Series>> lifted;
    std::vector<nmod::Modulus> mods;
    for (std::size_t pi = 0; pi < primes.size(); ++pi) {
        const nmod::Modulus m(primes[pi]);
        Series F(M.size());
        for (std::size_t i = 0; i < qt->len(); ++i) {
            std::vector<std::uint32_t> al(k);
            for (std::size_t j = 0; j < k; ++j) al[j] = static_cast<std::uint32_t>(qt->exponent(i, ys[j]));
            Poly& f = F[M.at(al)];
            const std::uint64_t e = qt->exponent(i, x);
            // Terms may arrive with any exponent of x, so the coefficient vector grows as needed;
            // trimming afterwards restores the form in which an empty Poly means zero.
            if (f.size() < e + 1) f.resize(e + 1, 0);
            f[e] = *qt->coeffs.value(i).mod_floor(BigInt(primes[pi])).to_u64();
        }
        for (auto& f : F) nmod_poly::trim(f);
        std::vector<Poly> u;
        for (const auto& g : ufac) {
            Poly up(degree_in(g, x) + 1, 0);
            for (std::size_t i = 0; i < g.len(); ++i)
                up[g.exponent(i, x)] = *g.coeffs.value(i).mod_floor(BigInt(primes[pi])).to_u64();
            nmod_poly::trim(up);
            // lift wants monic factors. The inverse exists because the leading coefficient of each
            // univariate factor divides lcq, which is not zero modulo the prime.
            u.push_back(nmod_poly::scale(up, *m.inv(up.back()), m));
        }
        const std::uint64_t lc = *lcq.mod_floor(BigInt(primes[pi])).to_u64();
        auto w = lift(M, F, lc, u, m);
        if (!w) {
            if (R.p) fail("factorization: the univariate factors are not coprime");
            // A prime where the image is not square-free: replace it.
            gcd::Primes ps(primes.back() - 1);
            std::uint64_t np = ps.next();
            while (std::find(primes.begin(), primes.end(), np) != primes.end() || lcq.abs_mod_u64(np) == 0) np = ps.next();
            // The same slot is tried again with the new prime: --pi may wrap around at 0, and the
            // ++pi of the loop brings it back. Nothing was pushed for the failed prime, so lifted
            // and mods stay aligned with primes.
            primes[pi] = np;
            --pi;
            continue;
        }
        lifted.push_back(std::move(*w));
        mods.push_back(m);
    }
    std::optional<crt::MultiCrt> multi;
    // Built only after the loop above, since replacing an unlucky prime changes the list; residues
    // must be handed over in the order of primes.
    if (R.p == 0) multi.emplace(std::span<const std::uint64_t>(primes));

    // Recombination, smallest subsets first.
    std::vector<std::size_t> left(ufac.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
    ZPoly Q = *qt;
    std::vector<ZPoly> found;
    auto candidate = [&](const std::vector<std::size_t>& S) {
        // The lifted factors are monic, so a true factor appears only up to a constant.
        // Multiplying by the leading coefficient of the current Q makes its coefficients integral,
        // and normal strips the surplus: if Q leads with 6 and the factor is 2x + y, the product
        // is 6x + 3y and normal returns 2x + y.
        const BigInt lc = [&] {
            auto by = coefficients_in(Q, x);
            return by.rbegin()->second[0].coeff;
        }();
        std::vector<Series> prod;
        for (std::size_t pi = 0; pi < mods.size(); ++pi) {
            Series s(M.size());
            s[0] = Poly{*lc.mod_floor(BigInt(mods[pi].n())).to_u64()};
            for (auto i : S) s = series_mul(M, s, lifted[pi][i], mods[pi]);
            prod.push_back(std::move(s));
        }
        std::vector<Term> t;
        std::vector<std::uint64_t> res(mods.size());
        for (std::size_t al = 0; al < M.size(); ++al) {
            std::size_t len = 0;
            for (const auto& s : prod) len = std::max(len, s[al].size());
            for (std::size_t e = 0; e < len; ++e) {
                for (std::size_t pi = 0; pi < mods.size(); ++pi) res[pi] = e < prod[pi][al].size() ? prod[pi][al][e] : 0;
                BigInt v = R.p ? BigInt(res[0]) : multi->reconstruct(res);
                if (v.is_zero()) continue;
                std::vector<std::uint64_t> ex(n, 0);
                ex[x] = e;
                for (std::size_t j = 0; j < k; ++j) ex[ys[j]] = M.mons[al][j];
                t.push_back({std::move(ex), std::move(v)});
            }
        }
        return R.normal(make(n, std::move(t)));
    };
    // Subsets above half of the remaining factors need no test, because their complement would
    // have been found at a smaller size. Going up in size also makes each hit irreducible: a
    // proper factor of it would have come from a smaller subset.
    for (std::size_t size = 1; 2 * size <= left.size(); ++size) {
        std::vector<std::size_t> pick(size);
        for (std::size_t i = 0; i < size; ++i) pick[i] = i;
        for (;;) {
            interrupt::poll();
            std::vector<std::size_t> S;
            for (auto i : pick) S.push_back(left[i]);
            const ZPoly g = candidate(S);
            std::optional<ZPoly> quo;
            if (!is_constant(g)) quo = R.divexact(Q, g);
            if (quo) {
                found.push_back(g);
                Q = std::move(*quo);
                std::vector<std::size_t> rest;
                for (std::size_t i = 0; i < left.size(); ++i)
                    if (std::find(pick.begin(), pick.end(), i) == pick.end()) rest.push_back(left[i]);
                // The positions in pick refer to left, so they restart from the first subset once
                // left has shrunk. The break before that ensures that enough factors remain for
                // this size.
                left = std::move(rest);
                if (2 * size > left.size()) break;
                for (std::size_t i = 0; i < size; ++i) pick[i] = i;
                continue;
            }
            // Next subset of `size` indices in lexicographic order.
            std::size_t i = size;
            while (i > 0 && pick[i - 1] == left.size() - size + i - 1) --i;
            // Here i is 0 when every position has reached its last value. Otherwise position i - 1
            // advances and the ones after it follow closely: with 4 factors and size 2, {0,3} is
            // followed by {1,2}.
            if (i == 0) break;
            ++pick[i - 1];
            for (std::size_t j = i; j < size; ++j) pick[j] = pick[j - 1] + 1;
        }
    }
    // What is left has no proper factor among the tested subsets and is irreducible itself, unless
    // division has reduced it to a constant.
    if (!is_constant(Q)) found.push_back(R.normal(Q));
    // Back to the original variables.
    std::vector<BigInt> nc(k), na(k);
    // Over GF(p) the second reduction is needed for c = 0, where p - 0 = p has to become 0;
    // substitute skips a variable only when both values are zero.
    for (std::size_t j = 0; j < k; ++j) {
        nc[j] = R.p ? BigInt(R.p) - c[j] : -c[j];
        na[j] = R.p ? BigInt(R.p) - a[j] : -a[j];
        if (R.p) nc[j] = nc[j].mod_floor(BigInt(R.p)), na[j] = na[j].mod_floor(BigInt(R.p));
    }
    std::vector<ZPoly> out;
    // Undoing the change can alter which term leads, and with it the sign or leading coefficient,
    // so the factors are normalised again.
    for (const auto& g : found) out.push_back(R.normal(substitute(R, g, x, ys, nc, na)));
    return out;
}

using FactorList = std::vector<std::pair<ZPoly, std::uint64_t>>;

// True when some image of f at a point of the other variables keeps the degree in x_v and is
// square-free, which proves f square-free in x_v without a multivariate gcd.
bool image_squarefree(Context& C, const ZPoly& f, std::size_t v) {
    const std::uint64_t D = degree_in(f, v);
    for (int tries = 0; tries < 8; ++tries) {
        std::vector<BigInt> point(f.nvars);
        for (auto& x : point)
            x = C.R.p ? BigInt(C.rng() % C.R.p) : BigInt(static_cast<std::int64_t>(C.rng() % 21) - 10);
        poly::UniPolyZ u(D + 1);
        for (std::size_t i = 0; i < f.len(); ++i) {
            BigInt t = f.coeffs.value(i);
            for (std::size_t j = 0; j < f.nvars; ++j)
                if (j != v) t = t * point[j].pow(static_cast<std::uint32_t>(f.exponent(i, j)));
            u[f.exponent(i, v)] += t;
        }
        if (C.R.p) {
            const nmod::Modulus m(C.R.p);
            Poly up(u.size());
            for (std::size_t e = 0; e < u.size(); ++e) up[e] = *u[e].mod_floor(BigInt(C.R.p)).to_u64();
            // If the top coefficient vanished, the degree dropped and the image would prove
            // nothing. With the degree kept, a repeated factor containing x_v would stay a
            // repeated factor of positive degree in the image.
            if (up.back() == 0) continue;
            if (nmod_poly::gcd(up, nmod_poly::derivative(up, m), m).size() == 1) return true;
        } else {
            if (u.back().is_zero()) continue;
            const auto sq = poly::squarefree(u);
            if (sq.size() == 1 && sq[0].multiplicity == 1) return true;
        }
    }
    // This means only that no proof was found; rec then takes the multivariate gcd with the
    // derivative.
    return false;
}

void rec(Context& C, ZPoly f, std::uint64_t mult, FactorList& out) {
    interrupt::poll();
    const Ring& R = C.R;
    if (is_constant(f)) return;
    const std::size_t n = f.nvars;
    const auto deg = f.degrees();
    std::optional<std::size_t> v;
    // Picks the variable of least degree whose derivative does not vanish. Over GF(3), x^3 + y has
    // zero derivative in x, so y is taken. Over Z a non-constant f always has such a variable.
    for (std::size_t j = 0; j < n; ++j) {
        if (deg[j] == 0) continue;
        if (R.p && derivative(R, f, j).is_zero()) continue;
        if (!v || deg[j] < deg[*v]) v = j;
    }
    if (!v) {
        // Over GF(p) every exponent is a multiple of p: f is a p-th power.
        std::vector<Term> t = terms_of(f);
        // Coefficients in GF(p) are their own p-th powers, so dividing the exponents gives the
        // root: over GF(3), x^3 + 2y^3 is (x + 2y)^3. The multiplicity grows by the factor p to
        // match.
        for (auto& term : t)
            for (auto& e : term.exps) e /= R.p;
        rec(C, make(n, std::move(t)), mult * R.p, out);
        return;
    }
    const ZPoly c = content_in(R, f, *v);
    // The content does not involve x_v and is factored separately. Once it is divided out, every
    // remaining factor contains x_v, which factor_sqfree expects.
    if (!is_constant(c)) {
        rec(C, c, mult, out);
        f = R.divexact(f, c).value();
    }
    // Dividing by the gcd with the derivative leaves one copy of each factor. Over GF(p), factors
    // with zero derivative in x_v or a multiplicity divisible by p lie entirely in the gcd and are
    // missing from q.
    const ZPoly q = image_squarefree(C, f, *v) ? R.normal(f) : R.normal(R.divexact(f, R.gcd(f, derivative(R, f, *v))).value());
    for (const auto& h : factor_sqfree(C, q, *v)) {
        // The multiplicity is counted on f itself and not on q: for f = (x + y)^2 * (x - y), q
        // holds each factor once, and repeated division gives 2 and 1.
        std::uint64_t i = 0;
        while (auto quo = R.divexact(f, h)) f = std::move(*quo), ++i;
        if (i == 0) fail("factor: a factor does not divide");
        out.emplace_back(h, i * mult);
    }
    // Handles the factors missing from q over GF(p). The recursion ends because q is not constant,
    // so f has lost degree in x_v by now.
    rec(C, R.normal(f), mult, out);
}

// The small-field route: the Kronecker substitution x_j -> X^(w_j) (mixed radix over the
// degrees of f, x_0 most significant, so lexicographic leading terms stay leading) maps f to
// one univariate polynomial over GF(p); products of its irreducible factors (smallest
// sub-multisets first) are mapped back and kept when they divide. Needs no evaluation point.
constexpr std::uint64_t KRONECKER_LIMIT = 1 << 13;
// Candidate products tried before the route gives up.
constexpr std::uint64_t KRONECKER_CANDIDATES = 1 << 12;

FactorList kronecker(const Ring& R, ZPoly f) {
    const std::size_t n = f.nvars;
    const auto d = f.degrees();
    std::vector<std::uint64_t> w(n, 1);
    std::uint64_t box = 1;
    // With degrees (2, 3) the weights become 4 and 1 and box 12; x_0^2 * x_1 maps to exponent 9,
    // and back reads it again as 9 / 4 % 3 = 2 and 9 % 4 = 1. The limit is checked after each
    // factor, before box can overflow.
    for (std::size_t j = n; j-- > 0;) {
        w[j] = box;
        box *= d[j] + 1;
        if (box > KRONECKER_LIMIT) fail(SMALL_FIELD);
    }
    const nmod::Modulus m(R.p);
    poly::UniPolyZ U(box, BigInt(0));
    for (std::size_t i = 0; i < f.len(); ++i) {
        std::uint64_t E = 0;
        for (std::size_t j = 0; j < n; ++j) E += f.exponent(i, j) * w[j];
        U[E] = f.coeffs.value(i);
    }
    while (U.size() > 1 && U.back().is_zero()) U.pop_back();
    const auto uf = poly::factor_mod(U, R.p);
    std::vector<std::uint64_t> avail;
    for (const auto& x : uf) avail.push_back(x.multiplicity);
    auto back = [&](const Poly& h) -> std::optional<ZPoly> {
        std::vector<Term> t;
        for (std::size_t E = 0; E < h.size(); ++E) {
            if (h[E] == 0) continue;
            std::vector<std::uint64_t> e(n);
            for (std::size_t j = 0; j < n; ++j) e[j] = (E / w[j]) % (d[j] + 1);
            t.push_back({std::move(e), BigInt(h[E])});
        }
        // Exponents at or beyond box have no preimage; their digits would wrap around, so such a
        // product is rejected.
        if (h.size() > box) return std::nullopt;
        return make(n, std::move(t));
    };
    FactorList out;
    std::vector<std::uint64_t> use(uf.size(), 0);
    std::uint64_t tried = 0;
    // Points for x_1 .. x_(n-1) and the image in x_0 there.
    nmod::Xorshift rng{R.p ^ 0x2545f4914f6cdd1dULL};
    std::vector<std::vector<std::uint64_t>> points(3, std::vector<std::uint64_t>(n));
    for (auto& pt : points)
        for (auto& v : pt) v = rng() % R.p;
    auto image0 = [&](const ZPoly& g, const std::vector<std::uint64_t>& pt) {
        Poly u(n ? g.degrees()[0] + 1 : 1, 0);
        for (std::size_t i = 0; i < g.len(); ++i) {
            std::uint64_t t = *g.coeffs.value(i).mod_floor(BigInt(R.p)).to_u64();
            for (std::size_t j = 1; j < n; ++j) t = m.mul(t, m.pow(pt[j], g.exponent(i, j)));
            const std::size_t e = n ? g.exponent(i, 0) : 0;
            u[e] = m.add(u[e], t);
        }
        nmod_poly::trim(u);
        return u;
    };
    // The degrees of what remains of f, used to reject candidates early. The weights and back keep
    // using the original d, because the encoding has to stay the same throughout.
    std::vector<std::uint64_t> dcur = d;
    // Sizes ascend so that a hit is irreducible: a proper factor of it would map to a smaller
    // sub-multiset. When size passes the number of factors still available while f is not
    // constant, no candidate can be left.
    for (std::uint64_t size = 1; !is_constant(f); ++size) {
        std::uint64_t total = 0;
        for (auto a : avail) total += a;
        if (size > total) fail("factor: a factor does not divide");
        // Sub-multisets of `size` factors, by recursion over the distinct factors.
        bool found = false;
        auto rec_sets = [&](auto&& self, std::size_t i, std::uint64_t left) -> void {
            if (found) return;
            if (left == 0) {
                interrupt::poll();
                // The count runs over all sizes, not per size, because the number of sub-multisets
                // can grow exponentially with the number of univariate factors.
                if (++tried > KRONECKER_CANDIDATES) fail(SMALL_FIELD);
                Poly h{1};
                for (std::size_t j = 0; j < uf.size(); ++j)
                    for (std::uint64_t c = 0; c < use[j]; ++c) h = nmod_poly::mul(h, uf[j].factor, m);
                auto g = back(h);
                if (!g || is_constant(*g)) return;
                const auto dg = g->degrees();
                for (std::size_t j = 0; j < n; ++j)
                    if (dg[j] > dcur[j]) return;
                // A cheap test first: the image in x_0 at a few points must divide.
                for (const auto& pt : points) {
                    // If g divides f, its image divides that of f at every point, so one non-zero
                    // remainder settles the matter without a multivariate division. A zero image
                    // of g says nothing, and that point is skipped.
                    const Poly gi = image0(*g, pt), fi = image0(f, pt);
                    if (gi.empty()) continue;
                    if (!nmod_poly::divrem(fi, gi, m).second.empty()) return;
                }
                std::uint64_t e = 0;
                while (auto quo = R.divexact(f, *g)) f = std::move(*quo), ++e;
                if (e == 0) return;
                // g may divide f several times, and each time uses up the same univariate factors;
                // a chosen factor with use 2 and e = 3 costs 6 copies.
                for (std::size_t j = 0; j < uf.size(); ++j) avail[j] -= use[j] * e;
                dcur = f.degrees();
                out.emplace_back(*g, e);
                found = true;
                return;
            }
            if (i == uf.size()) return;
            for (std::uint64_t c = std::min(avail[i], left) + 1; c-- > 0;) {
                use[i] = c;
                self(self, i + 1, left - c);
                use[i] = 0;
                if (found) return;
            }
        };
        // A size is repeated after each hit, since another factor may consist of equally many
        // univariate factors; only a pass without a hit moves on to the next size.
        do {
            found = false;
            rec_sets(rec_sets, 0, size);
        } while (found && !is_constant(f));
    }
    return out;
}

qn::Result<Factored> run(const ZPoly& f0, std::uint64_t p) {
    if (f0.is_zero()) return qn::err("factor(0)");
    const ZPoly f = p ? f0.reduce_mod(p) : f0;
    if (f.is_zero()) return qn::err("factor(0)");
    // Images are dense in one variable: degrees beyond MAX_DEGREE are refused up front.
    for (auto d : f.degrees())
        if (d > MAX_DEGREE) return qn::err(TOO_LARGE);
    try {
        return size_guarded([&]() -> qn::Result<Factored> {
            Context C{Ring{p}, nmod::Xorshift{p ^ 0x9E3779B97F4A7C15ULL}};
            Factored out;
            if (p) {
                // The unit is what normal divides out, so that f equals the unit times g: the
                // leading coefficient over GF(p), the signed content over Z.
                out.unit = f.coeffs.value(0);
            } else {
                out.unit = f.content();
                if (f.coeffs.value(0).is_negative()) out.unit = -out.unit;
            }
            ZPoly g = C.R.normal(f);
            // The monomial content.
            const std::size_t n = g.nvars;
            std::vector<std::uint64_t> low(n, ~std::uint64_t{0});
            // Takes the lowest exponent of each variable over all terms: x^3 * y + x^2 * y^2 gives
            // (2, 1). These powers go straight into the list as factors x_j, and x + y is left for
            // rec.
            for (std::size_t i = 0; i < g.len(); ++i)
                for (std::size_t j = 0; j < n; ++j) low[j] = std::min(low[j], g.exponent(i, j));
            FactorList list;
            if (n > 0) {
                std::vector<Term> t = terms_of(g);
                for (auto& term : t)
                    for (std::size_t j = 0; j < n; ++j) term.exps[j] -= low[j];
                g = make(n, std::move(t));
                for (std::size_t j = 0; j < n; ++j)
                    if (low[j] > 0) {
                        std::vector<std::uint64_t> e(n, 0);
                        e[j] = 1;
                        list.emplace_back(make(n, {{e, BigInt(1)}}), low[j]);
                    }
            }
            try {
                FactorList part;
                rec(C, g, 1, part);
                list.insert(list.end(), part.begin(), part.end());
            } catch (const Fail& e) {
                // The whole of g is factored again by kronecker. That is possible because rec
                // received a copy, and the partial list from rec is discarded with its scope, so
                // no factor is counted twice.
                if (!p || e.message != SMALL_FIELD) throw;
                auto part = kronecker(C.R, std::move(g));
                list.insert(list.end(), part.begin(), part.end());
            }
            // Equal factors found on different branches are merged.
            for (auto& item : list) {
                auto& h = item.first;   // a named reference: clang 14 cannot capture structured bindings
                const auto e = item.second;
                // Comparison by equals suffices because the factors are normalised; without this
                // step the same factor could appear in several entries with partial
                // multiplicities.
                auto it = std::find_if(out.factors.begin(), out.factors.end(), [&](const auto& o) { return o.first.equals(h); });
                if (it != out.factors.end()) it->second += e;
                else out.factors.emplace_back(std::move(h), e);
            }
            return out;
        });
    } catch (const Fail& e) {
        return qn::err(e.message);
    }
}

}  // namespace

qn::Result<Factored> factor_z(const ZPoly& f) {
    // Images are dense in one variable: degrees beyond MAX_DEGREE are refused up front.
    for (auto d : f.degrees())
        if (d > MAX_DEGREE) return qn::err(TOO_LARGE);
    // Factorisation over Z is handed on to factor_z_wang; only factor_p enters run here.
    return factor_z_wang(f);
}

// p has to be prime, since the arithmetic inverts non-zero residues. f may have arbitrary integer
// coefficients: run reduces them first and returns an error when nothing remains.
qn::Result<Factored> factor_p(const ZPoly& f, std::uint64_t p) {
    if (p >= (std::uint64_t{1} << 32)) return qn::err("factorization over GF(p) for p >= 2^32 is not in the engine");
    return run(f, p);
}

}  // namespace mpoly::factor
