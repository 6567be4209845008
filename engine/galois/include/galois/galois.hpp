#pragma once
// Galois groups over the rationals of irreducible integer polynomials of degree 1..13, 17,
// 19 and 23, named as catalogue entries nTk: Frobenius cycle types narrow the candidates,
// then a descent from S_n or A_n through maximal transitive subgroups tests relative
// invariants at p-adic roots, with optional proofs by a second, exact-enough evaluation.
#include <optional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "galois/tables.hpp"
#include "poly/factor.hpp"

namespace galois {

struct GaloisGroup {
    tables::u128 order = 0;
    std::string name;
    std::vector<std::string> log;
    std::size_t n = 0;
    std::size_t k = 0;
    bool proven = false;
};

// Proof modes: prove a step when it is cheap, prove every step, never prove.
inline constexpr std::uint8_t PROOF_CHEAP = 0;
inline constexpr std::uint8_t PROOF_ALWAYS = 1;
inline constexpr std::uint8_t PROOF_NEVER = 2;

qn::Result<GaloisGroup> galois_group_with(std::span<const BigInt> coeffs, std::uint8_t proof);

// The typed requests behind the JSON functions "galois_group" and "transitive_group".
struct GaloisRequest {
    std::vector<BigInt> f;  // constant term first
    std::uint8_t proof = PROOF_CHEAP;
};
qn::Result<GaloisGroup> galois_group(const GaloisRequest& request);

struct TransitiveRequest {
    std::uint64_t n = 0;
    std::optional<std::uint64_t> k;  // absent: only count the entries of degree n
};
struct TransitiveAnswer {
    std::size_t count = 0;                      // the number of entries of degree n
    const tables::TGroup* entry = nullptr;      // entry k when one was asked for
};
// Refuses an untabulated degree and a k outside 1..count with their messages.
qn::Result<TransitiveAnswer> transitive_group(const TransitiveRequest& request);

// Discriminant of a polynomial (constant term first) as (-1)^(n(n-1)/2) Res(f, f'): a_n times
// the discriminant; 0 for a constant, 1 for a linear polynomial.
BigInt discriminant(const std::vector<BigInt>& f);
// The bit length of |x| as a double; minus infinity for 0.
double log2_bound(const BigInt& x);

// The cost of descending with a prime whose factors modulo p are `factors`.
double prime_cost(std::size_t n, const std::vector<poly::FactorModP>& factors);
// An upper bound for log2 |root| of the monic g (constant term first), at least 0.
double root_bound(const std::vector<BigInt>& g);
// The Tschirnhausen transformation after `tries` failures, advancing the state x.
std::vector<BigInt> tschirnhausen(std::size_t n, std::size_t tries, std::uint64_t& x);
// "x^2 - 2x" for (0, -2, 1).
std::string poly_text(const std::vector<BigInt>& t);

}  // namespace galois
