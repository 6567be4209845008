#pragma once
// Small builders shared by the factoriser's tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "poly/factor.hpp"

namespace poly::test {

inline UniPolyZ Z(std::initializer_list<std::int64_t> c) {
    UniPolyZ r;
    for (auto x : c) r.emplace_back(x);
    return r;
}

inline UniPolyZ Z(const std::vector<std::string>& c) {
    UniPolyZ r;
    for (const auto& x : c) r.push_back(BigInt::from_str(x).value());
    return r;
}

// Schoolbook product and power, kept apart from the code under test.
inline UniPolyZ mul(const UniPolyZ& a, const UniPolyZ& b) {
    if (a.empty() || b.empty()) return {};
    UniPolyZ c(a.size() + b.size() - 1, BigInt(0));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    while (!c.empty() && c.back().is_zero()) c.pop_back();
    return c;
}

inline UniPolyZ pow(const UniPolyZ& a, std::uint32_t e) {
    UniPolyZ r{BigInt(1)};
    for (std::uint32_t i = 0; i < e; ++i) r = mul(r, a);
    return r;
}

inline UniPolyModP mulp(const UniPolyModP& a, const UniPolyModP& b, std::uint64_t p) {
    if (a.empty() || b.empty()) return {};
    UniPolyModP c(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            c[i + j] = static_cast<std::uint64_t>((c[i + j] + static_cast<unsigned __int128>(a[i]) * b[j]) % p);
    while (!c.empty() && c.back() == 0) c.pop_back();
    return c;
}

// f modulo p, trimmed.
inline UniPolyModP reduce(const UniPolyZ& f, std::uint64_t p) { return zpoly::reduce(f, nmod::Modulus(p)); }

// Whether f has no repeated factor modulo the prime p (gcd(f, f') constant).
inline bool squarefree_mod(const UniPolyModP& f, std::uint64_t p) {
    const nmod::Modulus m(p);
    return nmod_poly::gcd(f, nmod_poly::derivative(f, m), m).size() <= 1;
}

}  // namespace poly::test
