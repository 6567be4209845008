// Integer-polynomial routines of the factoriser (schoolbook over BigInt) and the square-free
// decomposition: a modular square-freeness test for the common case, Yun's algorithm else.
#include "zfactor.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"

namespace poly {

namespace {

long deg(const UniPolyZ& a) { return static_cast<long>(a.size()) - 1; }

// The size guard of every BigInt product; the word count bounds the bits from above, so the
// exact bit count is needed only near the limit.
void check_product(const BigInt& a, const BigInt& b) {
    if ((mpz_size(a.raw()) + mpz_size(b.raw())) * 64 > bigint::MAX_BITS) bigint::check_size(a.bits() + b.bits());
}

// c += a * b and c -= a * b in place.
void addmul(BigInt& c, const BigInt& a, const BigInt& b) {
    check_product(a, b);
    mpz_addmul(c.raw(), a.raw(), b.raw());
}
void submul(BigInt& c, const BigInt& a, const BigInt& b) {
    check_product(a, b);
    mpz_submul(c.raw(), a.raw(), b.raw());
}

// The quick test tries this many odd primes (3 .. 1229) before falling back to Yun.
constexpr int SQUAREFREE_TRIES = 200;

// f is square-free when f mod p is, for a prime p that keeps the degrees of f and f'.
bool squarefree_mod_some_prime(const UniPolyZ& f) {
    const std::uint64_t n = f.size() - 1;
    int tries = 0;
    for (std::uint64_t p = 3; tries < SQUAREFREE_TRIES; ++p) {
        if (!nmod::is_prime(p)) continue;
        ++tries;
        if (f.back().abs_mod_u64(p) == 0) continue;
        if (n % p == 0) continue;
        const UniPolyModP r = reduce_p(f, p);
        if (r.size() < f.size()) continue;
        if (fgcd(r, fderivative(r, p), p).size() == 1) return true;
    }
    return false;
}

UniPolyZ exact(std::optional<UniPolyZ> q, const char* message) {
    if (!q) qn::panic(message);
    return std::move(*q);
}

}  // namespace

void ztrim(UniPolyZ& a) {
    while (!a.empty() && a.back().is_zero()) a.pop_back();
}

BigInt content_of(const UniPolyZ& f) {
    BigInt c(0);
    for (const auto& x : f) {
        c = c.gcd(x);
        if (c.is_one()) break;
    }
    return c;
}

UniPolyZ prim(const UniPolyZ& f) {
    UniPolyZ r = f;
    ztrim(r);
    if (r.empty()) return r;
    BigInt c = content_of(r);
    if (r.back().is_negative()) c = -c;
    if (c.is_one()) return r;
    for (auto& x : r) mpz_divexact(x.raw(), x.raw(), c.raw());
    return r;
}

UniPolyZ derivative(const UniPolyZ& f) {
    if (f.size() < 2) return {};
    UniPolyZ r(f.size() - 1);
    for (std::size_t i = 1; i < f.size(); ++i) mpz_mul_ui(r[i - 1].raw(), f[i].raw(), i);
    ztrim(r);
    return r;
}

UniPolyZ zsub(const UniPolyZ& a, const UniPolyZ& b) {
    UniPolyZ r(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i < a.size()) r[i] = a[i];
        if (i < b.size()) r[i] -= b[i];
    }
    ztrim(r);
    return r;
}

UniPolyZ zmul(const UniPolyZ& a, const UniPolyZ& b) {
    interrupt::poll();
    if (a.empty() || b.empty()) return {};
    UniPolyZ c(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) addmul(c[i + j], a[i], b[j]);
    }
    ztrim(c);
    return c;
}

UniPolyZ zgcd(const UniPolyZ& a, const UniPolyZ& b) {
    UniPolyZ A = prim(a), B = prim(b);
    if (A.size() < B.size()) std::swap(A, B);
    while (!B.empty()) {
        interrupt::poll();
        UniPolyZ R = A;
        while (R.size() >= B.size()) {
            // R = lc(B) * R - lc(R) * x^(len R - len B) * B: the leading term cancels.
            const BigInt l = B.back(), t = R.back();
            const std::size_t shift = R.size() - B.size();
            for (auto& x : R) x *= l;
            for (std::size_t j = 0; j < B.size(); ++j) submul(R[shift + j], t, B[j]);
            ztrim(R);
        }
        R = prim(R);
        A = std::move(B);
        B = std::move(R);
    }
    return A;
}

std::optional<UniPolyZ> divexact(const UniPolyZ& a, const UniPolyZ& b) {
    UniPolyZ r = a, d = b;
    ztrim(r);
    ztrim(d);
    if (d.empty()) return std::nullopt;
    if (r.empty()) return UniPolyZ{};
    if (d.size() > r.size()) return std::nullopt;
    const BigInt& l = d.back();
    const std::size_t lb = d.size();
    UniPolyZ q(r.size() - lb + 1);
    BigInt rem;
    for (std::size_t j = q.size(); j-- > 0;) {
        const BigInt& t = r[j + lb - 1];
        if (t.is_zero()) continue;
        mpz_tdiv_qr(q[j].raw(), rem.raw(), t.raw(), l.raw());
        if (!rem.is_zero()) return std::nullopt;
        for (std::size_t k = 0; k < lb; ++k) submul(r[j + k], q[j], d[k]);
    }
    for (const auto& x : r)
        if (!x.is_zero()) return std::nullopt;
    ztrim(q);
    return q;
}

std::vector<Factor> squarefree(const UniPolyZ& f) {
    qn::check(!f.empty(), "squarefree of the zero polynomial");
    if (squarefree_mod_some_prime(f)) return {{f, 1}};

    // Yun: with f = prod a_i^i, g = gcd(f, f') and b = f / g = prod a_i, each round peels
    // a_i = gcd(b, c - b') off, where c = f' / g carries the derivative information.
    const UniPolyZ df = derivative(f);
    const UniPolyZ g = zgcd(f, df);
    if (deg(g) < 1) return {{f, 1}};
    UniPolyZ b = exact(divexact(f, g), "gcd divides f");
    UniPolyZ c = exact(divexact(df, g), "gcd divides f'");
    UniPolyZ d = zsub(c, derivative(b));
    std::vector<Factor> out;
    for (std::uint32_t i = 1; deg(b) >= 1; ++i) {
        UniPolyZ a = zgcd(b, d);
        b = exact(divexact(b, a), "a divides c");
        c = exact(divexact(d, a), "a divides d");
        if (deg(a) >= 1) out.push_back({std::move(a), i});
        d = zsub(c, derivative(b));
    }
    return out;
}

}  // namespace poly
