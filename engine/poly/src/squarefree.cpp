// The integer-polynomial routines of the factoriser, on the Z[x] arithmetic of zpoly (fast
// products, modular gcds, exact division), and the square-free decomposition: a modular
// square-freeness test for the common case, Yun's algorithm else.
#include "zfactor.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"

namespace poly {

namespace {

long deg(const UniPolyZ& a) { return static_cast<long>(a.size()) - 1; }

// The quick test gives up after this many primes that keep the degree but show a common
// factor of f and f' modulo p. A square-free f fails only at primes dividing its
// discriminant, while for f with a square factor every prime fails: the exact algorithm
// then has to run anyway, so searching further only costs time.
constexpr int SQUAREFREE_FAILURES = 12;
// The odd primes tried at most (3 .. 1229), listed once per process.
constexpr std::uint64_t SQUAREFREE_PRIME_BOUND = 1229;

const std::vector<std::uint64_t>& odd_primes() {
    static const std::vector<std::uint64_t> primes = [] {
        std::vector<std::uint64_t> p = ntheory::primes_up_to(SQUAREFREE_PRIME_BOUND);
        p.erase(p.begin());   // 2
        return p;
    }();
    return primes;
}

// f is square-free when f mod p is, for a prime p that keeps the degrees of f and f'.
bool squarefree_mod_some_prime(const UniPolyZ& f) {
    const std::uint64_t n = f.size() - 1;
    int failures = 0;
    for (const std::uint64_t p : odd_primes()) {
        if (f.back().abs_mod_u64(p) == 0) continue;
        if (n % p == 0) continue;
        const nmod::Modulus m(p);
        const UniPolyModP r = zpoly::reduce(f, m);
        if (r.size() < f.size()) continue;
        if (nmod_poly::gcd(r, nmod_poly::derivative(r, m), m).size() == 1) return true;
        if (++failures == SQUAREFREE_FAILURES) break;
    }
    return false;
}

UniPolyZ exact(std::optional<UniPolyZ> q, const char* message) {
    if (!q) qn::panic(message);
    return std::move(*q);
}

}  // namespace

std::vector<Factor> squarefree(const UniPolyZ& f) {
    qn::check(!f.empty(), "squarefree of the zero polynomial");
    if (squarefree_mod_some_prime(f)) return {{f, 1}};

    // Yun: with f = prod a_i^i, g = gcd(f, f') and b = f / g = prod a_i, each round peels
    // a_i = gcd(b, c - b') off, where c = f' / g carries the derivative information.
    const UniPolyZ df = zpoly::derivative(f);
    const UniPolyZ g = zpoly::primitive_part(zpoly::gcd(f, df));
    if (deg(g) < 1) return {{f, 1}};
    UniPolyZ b = exact(zpoly::divexact(zpoly::trim(f), g), "gcd divides f");
    UniPolyZ c = exact(zpoly::divexact(df, g), "gcd divides f'");
    UniPolyZ d = zpoly::sub(c, zpoly::derivative(b));
    std::vector<Factor> out;
    for (std::uint32_t i = 1; deg(b) >= 1; ++i) {
        UniPolyZ a = zpoly::primitive_part(zpoly::gcd(b, d));
        b = exact(zpoly::divexact(b, a), "a divides c");
        c = exact(zpoly::divexact(d, a), "a divides d");
        if (deg(a) >= 1) out.push_back({std::move(a), i});
        d = zpoly::sub(c, zpoly::derivative(b));
    }
    return out;
}

}  // namespace poly
