#pragma once
// Entry functions for requests about integers, integer matrices, complex roots and the prime
// ideals of a number field: typed requests, checked here with their messages, and plain
// results that the request layers write out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/factor.hpp"
#include "core/error.hpp"
#include "nf/order.hpp"
#include "nf/zlin.hpp"

namespace nf::api {

// Integers of more bits are refused by "factor_integer": its perfect-power test and the
// Baillie-PSW test of each cofactor take minutes from here on. ("is_prime" answers every n;
// the test polls the interrupt flag.)
inline constexpr std::uint64_t MAX_INTEGER_BITS = std::uint64_t{1} << 18;
// The number-field requests take defining polynomials up to this degree: the multiplication
// table of an order holds n^3 integers.
inline constexpr std::size_t MAX_FIELD_DEGREE = 256;

// "factor_integer": the factorisation of |n| (empty for +-1); n = 0 is "factor of 0".
struct FactorIntegerRequest {
    BigInt n;
};
qn::Result<factor::Factorisation> factor_integer(const FactorIntegerRequest& request);

// "is_prime": false for n <= 1; exact below 2^64, Baillie-PSW above.
struct IsPrimeRequest {
    BigInt n;
};
bool is_prime(const IsPrimeRequest& request);

// "complex_roots": every distinct root of f with its multiplicity, real ones first, then by
// real part and imaginary part, each part in decimal with `digits` significant digits.
struct ComplexRootsRequest {
    std::vector<BigInt> f;
    std::uint64_t digits = 15;
};
struct RootText {
    std::string re, im;
    std::uint32_t multiplicity;
};
qn::Result<std::vector<RootText>> complex_roots(const ComplexRootsRequest& request);

// "hermite_form", "elementary_divisors", "lll" on the rows of a rectangular matrix (a ragged
// one is a violated invariant).
struct MatrixRequest {
    zlin::ZMatrix m;
};
zlin::ZMatrix hermite_form(const MatrixRequest& request);
std::vector<BigInt> elementary_divisors(const MatrixRequest& request);
zlin::ZMatrix lll(const MatrixRequest& request);

// "primes_above": the prime ideals of the maximal order of Q[x]/(f) above the prime p < 2^32,
// each with a generator pi (power-basis numerators over pi_den) beside p, and the primes that
// the maximal order assumed (Baillie-PSW).
struct PrimesAboveRequest {
    std::vector<BigInt> f;
    std::uint64_t p = 0;
};
struct PrimeData {
    std::uint64_t p;
    std::uint32_t e, f;
    std::vector<BigInt> pi;
    BigInt pi_den;
    std::vector<BigInt> assumed;
};
qn::Result<std::vector<PrimeData>> primes_above(const PrimesAboveRequest& request);

// "nf_data": the discriminant, the index of Z[x]/(f) in the maximal order, an integral basis
// (Hermite-form numerator rows over den), the signature and the roots of unity of Q[x]/(f).
struct NfDataRequest {
    std::vector<BigInt> f;
};
struct NfData {
    std::size_t degree = 0, r1 = 0, r2 = 0;
    BigInt disc, index;
    zlin::ZMatrix basis;
    BigInt den;
    std::uint32_t w = 2;
    bool w_proven = true;
    std::vector<BigInt> assumed;
};
qn::Result<NfData> nf_data(const NfDataRequest& request);

// "bnf": class group, regulator and roots of unity of Q[x]/(f) under GRH; the regulator in
// decimal with its meaningful digits ("1" for unit rank 0).
struct BnfRequest {
    std::vector<BigInt> f;
};
struct BnfData {
    std::size_t degree = 0, r1 = 0, r2 = 0;
    BigInt disc, h;
    std::vector<BigInt> cyc;
    std::string regulator;
    std::uint32_t w = 2;
    bool w_proven = true, certified = true;
    std::vector<BigInt> assumed;
};
qn::Result<BnfData> bnf(const BnfRequest& request);

// "bnf_relations": the same with the factor base, the relations and their elements (power-basis
// numerators over den); the extra primes' ideals join the factor base.
struct BnfRelationsRequest {
    std::vector<BigInt> f;
    std::vector<std::uint64_t> extra;
};
struct RelationData {
    BnfData bnf;
    struct Ideal {
        std::uint64_t p;
        std::uint32_t e, f;
    };
    std::vector<Ideal> fb;
    std::vector<std::vector<std::pair<std::size_t, std::int64_t>>> rels;
    std::vector<std::pair<std::vector<BigInt>, BigInt>> elems;
};
qn::Result<RelationData> bnf_relations(const BnfRelationsRequest& request);

// The checks shared by the number-field requests, in order: monic of degree >= 1, degree at
// most MAX_FIELD_DEGREE, irreducible; the first failing one's message.
std::optional<std::string> check_field(const std::vector<BigInt>& f);

}  // namespace nf::api
