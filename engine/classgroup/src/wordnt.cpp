#include "classgroup/wordnt.hpp"

#include "bigint/nmod.hpp"
#include "core/error.hpp"

namespace classgroup::arith {

std::vector<std::uint64_t> primes_up_to(std::uint64_t n) {
    std::vector<std::uint64_t> out;
    if (n < 2) return out;
    std::vector<unsigned char> sieve(n + 1, 1);
    for (std::uint64_t i = 2; i <= n; ++i) {
        if (!sieve[i]) continue;
        out.push_back(i);
        for (std::uint64_t j = i * i; j <= n; j += i) sieve[j] = 0;
    }
    return out;
}

std::uint64_t bigmod(const BigInt& x, std::uint64_t m) {
    qn::check(m != 0, "attempt to calculate the remainder with a divisor of zero");
    const std::uint64_t r = x.abs_mod_u64(m);
    return (x.is_negative() && r != 0) ? m - r : r;
}

std::uint64_t sqrt_mod(std::uint64_t a, std::uint64_t p) {
    qn::check(p != 0, "attempt to calculate the remainder with a divisor of zero");
    a %= p;
    if (a == 0) return 0;
    if (p == 2) return a;
    const nmod::Modulus m(p);
    if (p % 4 == 3) return m.pow(a, (p + 1) / 4);
    std::uint64_t q = p - 1;
    unsigned s = 0;
    while (q % 2 == 0) {
        q /= 2;
        ++s;
    }
    std::uint64_t z = 2;
    while (m.pow(z, (p - 1) / 2) != p - 1) ++z;
    std::uint64_t c = m.pow(z, q), t = m.pow(a, q), r = m.pow(a, (q + 1) / 2);
    unsigned M = s;
    while (t != 1) {
        unsigned i = 1;
        for (std::uint64_t t2 = m.mul(t, t); t2 != 1; t2 = m.mul(t2, t2)) ++i;
        std::uint64_t b = c;
        for (unsigned j = 0; j + i + 1 < M; ++j) b = m.mul(b, b);
        r = m.mul(r, b);
        c = m.mul(b, b);
        t = m.mul(t, c);
        M = i;
    }
    return r;
}

int jacobi(std::uint64_t a, std::uint64_t m) {
    int s = 1;
    a %= m;
    while (a != 0) {
        const int t = __builtin_ctzll(a);
        if ((t & 1) && (m % 8 == 3 || m % 8 == 5)) s = -s;
        a >>= t;
        if (a % 4 == 3 && m % 4 == 3) s = -s;
        const std::uint64_t r = m % a;
        m = a;
        a = r;
    }
    return m == 1 ? s : 0;
}

}  // namespace classgroup::arith

namespace classgroup::relations {

bool is_prime_u64(std::uint64_t n) { return nmod::is_prime(n); }

}  // namespace classgroup::relations
