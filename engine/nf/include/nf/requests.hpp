#pragma once
// The typed requests about number fields and the complex roots of integer polynomials, as the
// JSON call's functions "bnf", "bnf_relations", "nf_data", "primes_above" and "complex_roots"
// hand them over: their checks and messages, and plain results that the request layers write
// out. (The lattice requests "hermite_form", "elementary_divisors" and "lll" go to arith's
// hnf::hnf, hnf::elementary_divisors and lll::lll, the integer ones to bigint/requests.hpp.)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "nf/order.hpp"
#include "nf/zlin.hpp"

namespace nf::requests {

// The number-field requests take defining polynomials up to this degree: the multiplication
// table of an order holds n^3 integers.
inline constexpr std::size_t MAX_FIELD_DEGREE = 256;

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

}  // namespace nf::requests
