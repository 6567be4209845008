// Factorisation modulo a prime p < 2^32 by the Cantor-Zassenhaus pipeline: square-free
// factorisation (with p-th roots), distinct-degree factorisation by x^(p^d) - x, and
// random equal-degree splitting (a^((p^d - 1)/2) - 1 for odd p, the trace map for p = 2).
#include <algorithm>

#include "core/interrupt.hpp"
#include "poly/modp.hpp"

namespace poly {

namespace {

// Every routine works in plain 64-bit words, exact only for p < 2^32; p = 0 would divide by zero.
void check_modulus(std::uint64_t p) {
    qn::check(p >= 2 && p < (std::uint64_t{1} << 32), "assertion failed: p >= 2 && p < 1 << 32");
}

long deg(const UniPolyModP& a) { return static_cast<long>(a.size()) - 1; }

void trim(UniPolyModP& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

// Multiplies the entries up to the top non-zero one by the inverse of that entry.
UniPolyModP make_monic(UniPolyModP a, std::uint64_t p) {
    trim(a);
    if (a.empty()) return a;
    const std::uint64_t c = finv(a.back(), p);
    for (auto& x : a) x = x * c % p;
    return a;
}

const UniPolyModP ONE{1};
const UniPolyModP X{0, 1};

// fpowmod for any exponent whose bits are read lowest first.
template <class Bits>
UniPolyModP powmod_bits(const UniPolyModP& a, std::uint64_t nbits, Bits bit, const UniPolyModP& m,
                        std::uint64_t p) {
    UniPolyModP base = fdivrem(a, m, p).second;
    UniPolyModP result = ONE;
    for (std::uint64_t i = 0; i < nbits; ++i) {
        interrupt::poll();   // exponents of equal-degree splitting have d log2(p) bits
        if (bit(i)) result = fdivrem(fmul(result, base, p), m, p).second;
        if (i + 1 < nbits) base = fdivrem(fmul(base, base, p), m, p).second;
    }
    return result;
}

}  // namespace

std::uint64_t finv(std::uint64_t x, std::uint64_t p) {
    check_modulus(p);
    if (p == 2) return 1;
    std::uint64_t e = p - 2, base = x % p, r = 1;
    while (e) {
        if (e & 1) r = r * base % p;
        base = base * base % p;
        e >>= 1;
    }
    return r;
}

UniPolyModP reduce_p(const UniPolyZ& f, std::uint64_t p) {
    check_modulus(p);
    const BigInt m(p);
    UniPolyModP r(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) r[i] = *f[i].mod_floor(m).to_u64();
    trim(r);
    return r;
}

UniPolyModP fmonic(const UniPolyModP& a, std::uint64_t p) {
    check_modulus(p);
    return make_monic(a, p);
}

UniPolyModP fderivative(const UniPolyModP& a, std::uint64_t p) {
    check_modulus(p);
    if (a.size() < 2) return {};
    UniPolyModP r(a.size() - 1);
    for (std::size_t i = 1; i < a.size(); ++i) r[i - 1] = (i % p) * a[i] % p;
    trim(r);
    return r;
}

UniPolyModP fsub(const UniPolyModP& a, const UniPolyModP& b, std::uint64_t p) {
    check_modulus(p);
    UniPolyModP r(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        r[i] = (p + x - y) % p;
    }
    trim(r);
    return r;
}

UniPolyModP fmul(const UniPolyModP& a, const UniPolyModP& b, std::uint64_t p) {
    check_modulus(p);
    if (a.empty() || b.empty()) return {};
    UniPolyModP c(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == 0) continue;
        const std::uint64_t ai = a[i];
        std::uint64_t* ci = c.data() + i;
        for (std::size_t j = 0; j < b.size(); ++j) ci[j] = (ai * b[j] + ci[j]) % p;
    }
    trim(c);
    return c;
}

std::pair<UniPolyModP, UniPolyModP> fdivrem(const UniPolyModP& a, const UniPolyModP& b, std::uint64_t p) {
    check_modulus(p);
    UniPolyModP r = a, d = b;
    trim(r);
    trim(d);
    if (r.size() < d.size()) return {UniPolyModP{}, std::move(r)};
    qn::check(!d.empty(), "division by zero polynomial");
    const std::uint64_t inv = finv(d.back(), p);
    const std::size_t lb = d.size();
    UniPolyModP q(r.size() - lb + 1, 0);
    for (std::size_t j = q.size(); j-- > 0;) {
        const std::uint64_t qj = inv * r[j + lb - 1] % p;
        q[j] = qj;
        if (qj == 0) continue;
        for (std::size_t k = 0; k < lb; ++k) {
            // p + r - (q d mod p) lies in [1, 2p): one conditional subtraction reduces it.
            const std::uint64_t t = p + r[j + k] - qj * d[k] % p;
            r[j + k] = t >= p ? t - p : t;
        }
    }
    trim(q);
    trim(r);
    return {std::move(q), std::move(r)};
}

UniPolyModP fgcd(const UniPolyModP& a, const UniPolyModP& b, std::uint64_t p) {
    check_modulus(p);
    UniPolyModP x = a, y = b;
    trim(x);
    trim(y);
    for (std::uint64_t step = 0; !y.empty(); ++step) {
        interrupt::poll_every(step, 63);
        UniPolyModP r = fdivrem(x, y, p).second;
        x = std::move(y);
        y = std::move(r);
    }
    return make_monic(std::move(x), p);
}

UniPolyModP fpowmod(const UniPolyModP& a, const BigInt& e, const UniPolyModP& m, std::uint64_t p) {
    return powmod_bits(a, e.bits(), [&](std::uint64_t i) { return e.bit(i); }, m, p);
}

UniPolyModP fpowmod(const UniPolyModP& a, std::uint64_t e, const UniPolyModP& m, std::uint64_t p) {
    const std::uint64_t nbits = e == 0 ? 0 : 64 - __builtin_clzll(e);
    return powmod_bits(a, nbits, [&](std::uint64_t i) { return (e >> i) & 1; }, m, p);
}

std::vector<SqfPart> sqf_mod(const UniPolyModP& f, std::uint64_t p) {
    check_modulus(p);
    std::vector<SqfPart> out;
    UniPolyModP c = fgcd(f, fderivative(f, p), p);
    UniPolyModP w = fdivrem(f, c, p).first;
    std::uint32_t i = 1;
    while (deg(w) >= 1) {
        UniPolyModP y = fgcd(w, c, p);
        UniPolyModP z = fdivrem(w, y, p).first;
        if (deg(z) >= 1) out.push_back({fmonic(z, p), i});
        c = fdivrem(c, y, p).first;
        w = std::move(y);
        ++i;
    }
    if (deg(c) >= 1) {
        // c' = 0, so c is a polynomial in x^p, and over GF(p) each coefficient is its own
        // p-th power: c = r(x)^p with r read off the entries 0, p, 2p, ...
        UniPolyModP r((c.size() - 1) / p + 1);
        for (std::size_t j = 0; j < r.size(); ++j) r[j] = c[j * p];
        for (auto& [t, k] : sqf_mod(fmonic(r, p), p))
            out.push_back({std::move(t), static_cast<std::uint32_t>(k * p)});
    }
    return out;
}

std::vector<DdfPart> ddf(const UniPolyModP& f, std::uint64_t p) {
    check_modulus(p);
    interrupt::poll();
    std::vector<DdfPart> out;
    UniPolyModP g = f, h = X;
    trim(g);
    for (std::uint64_t d = 1; 2 * d <= static_cast<std::uint64_t>(std::max(deg(g), 0L)); ++d) {
        interrupt::poll();
        h = fpowmod(h, p, g, p);   // x^(p^d) mod g
        UniPolyModP c = fgcd(g, fsub(h, X, p), p);
        if (deg(c) >= 1) {
            g = fdivrem(g, c, p).first;
            h = fdivrem(h, g, p).second;
            out.push_back({std::move(c), d});
        }
    }
    if (deg(g) >= 1) {
        const std::uint64_t d = static_cast<std::uint64_t>(deg(g));
        out.push_back({std::move(g), d});
    }
    return out;
}

void edf(const UniPolyModP& f, std::uint64_t d, std::uint64_t p, std::uint64_t& s, std::vector<UniPolyModP>& out) {
    check_modulus(p);
    if (static_cast<std::uint64_t>(deg(f)) == d) {
        out.push_back(f);
        return;
    }
    qn::check(d >= 1 && deg(f) > 0 && static_cast<std::uint64_t>(deg(f)) % d == 0,
              "equal-degree splitting needs a degree that divides deg f");
    // Half the order of GF(p^d)^*: a random a has a^e = 1 on about half the factors.
    const BigInt e = (BigInt(p).pow(static_cast<std::uint32_t>(d)) - BigInt(1)) >> 1;
    interrupt::poll();
    const std::size_t n = f.size() - 1;
    for (;;) {
        UniPolyModP a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = xorshift_next(s) % p;
        trim(a);
        if (deg(a) < 1) {
            interrupt::poll();
            continue;
        }
        UniPolyModP c = fgcd(f, fsub(fpowmod(a, e, f, p), ONE, p), p);
        if (deg(c) >= 1 && deg(c) < deg(f)) {
            UniPolyModP q = fdivrem(f, c, p).first;
            edf(c, d, p, s, out);
            edf(fmonic(q, p), d, p, s, out);
            return;
        }
        interrupt::poll();
    }
}

void edf2(const UniPolyModP& f, std::uint64_t d, std::uint64_t& s, std::vector<UniPolyModP>& out) {
    if (static_cast<std::uint64_t>(deg(f)) == d) {
        out.push_back(f);
        return;
    }
    qn::check(d >= 1 && deg(f) > 0 && static_cast<std::uint64_t>(deg(f)) % d == 0,
              "equal-degree splitting needs a degree that divides deg f");
    interrupt::poll();
    const std::size_t n = f.size() - 1;
    for (;;) {
        UniPolyModP a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = xorshift_next(s) & 1;
        trim(a);
        if (deg(a) < 1) {
            interrupt::poll();
            continue;
        }
        // Trace from GF(2^d) to GF(2): it takes the values 0 and 1 equally often on each
        // factor's field, so gcd(f, T) splits f with probability about 1/2.
        UniPolyModP t = a, r = a;
        for (std::uint64_t i = 1; i < d; ++i) {
            r = fdivrem(fmul(r, r, 2), f, 2).second;
            t.resize(std::max(t.size(), r.size()), 0);
            for (std::size_t j = 0; j < r.size(); ++j) t[j] ^= r[j];
            trim(t);
        }
        UniPolyModP c = fgcd(f, t, 2);
        if (deg(c) >= 1 && deg(c) < deg(f)) {
            UniPolyModP q = fdivrem(f, c, 2).first;
            edf2(c, d, s, out);
            edf2(q, d, s, out);
            return;
        }
        interrupt::poll();
    }
}

std::vector<FactorModP> factor_mod(const UniPolyZ& f, std::uint64_t p) {
    check_modulus(p);
    const UniPolyModP g = fmonic(reduce_p(f, p), p);
    std::uint64_t s = p ^ FACTOR_MOD_SEED;
    std::vector<FactorModP> result;
    for (const auto& [q, m] : sqf_mod(g, p)) {
        for (const auto& [h, d] : ddf(q, p)) {
            std::vector<UniPolyModP> out;
            if (p == 2) edf2(h, d, s, out);
            else edf(h, d, p, s, out);
            for (auto& t : out) result.push_back({make_monic(std::move(t), p), m});
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const FactorModP& a, const FactorModP& b) {
        if (a.factor.size() != b.factor.size()) return a.factor.size() < b.factor.size();
        return std::lexicographical_compare(a.factor.begin(), a.factor.end(), b.factor.begin(), b.factor.end());
    });
    return result;
}

}  // namespace poly
