#pragma once
// The roots of the working polynomial: residues in F_q, their lifts to Z_q at a chosen
// precision (one Hensel lift per Frobenius cycle), the Frobenius permutation of their
// numbering and an optional Tschirnhausen transformation; and the values of relative
// invariants at them.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "galois/fq.hpp"
#include "galois/invariant.hpp"
#include "galois/zq.hpp"
#include "group/perm.hpp"

namespace galois {

struct Roots {
    std::vector<BigInt> f;
    Fq fq;
    std::vector<Elem> roots_mod_p;
    Zq zq;
    std::vector<ZElem> lifted;
    Perm frob;
    std::optional<std::vector<BigInt>> transform;

    // A new ring of precision e and all roots lifted to it (transformed when a transform is set).
    std::pair<Zq, std::vector<ZElem>> lifted_to(std::uint32_t e) const;
    // New root j is old root q[j].
    void renumber(const std::vector<std::uint32_t>& q);
};

// Row i: x_i^0 .. x_i^M, M = max(1, max_exponent).
using PowerTable = std::vector<std::vector<ZElem>>;

PowerTable powers(const Zq& ring, const std::vector<ZElem>& roots, std::uint8_t max_exponent);
ZElem evaluate(const Zq& ring, const PowerTable& P, const Invariant& inv, const std::vector<std::uint32_t>& q);
std::vector<ZElem> evaluate_all(const Zq& ring, const PowerTable& P, const Invariant& inv,
                                const std::vector<Perm>& reps);

}  // namespace galois
