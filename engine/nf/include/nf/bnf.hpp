#pragma once
// Class group, unit lattice, regulator and roots of unity of a number field under GRH: relations
// among small elements of ideals over a factor base bounded by the explicit formula, structured
// elimination, the class group of the relation lattice, unit logarithms from combinations of
// relations, their lattice and its determinant.
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "classgroup/relations.hpp"
#include "core/error.hpp"
#include "nf/order.hpp"
#include "nf/prime.hpp"

namespace nf::bnf {

struct Bnf {
    BigInt disc;
    std::vector<BigInt> cyc;   // descending, without 1s
    BigInt h;
    BigInt regulator;          // regulator = regulator / 2^bits; bits = 0 means exactly 1
    std::vector<BigInt> assumed;
    std::size_t degree = 0, r1 = 0, r2 = 0;
    double regulator_approx = 1;
    std::size_t digits = 20;   // meaningful significant digits of the regulator
    std::uint32_t bits = 0;
    std::uint32_t w = 2;
    bool w_proven = false;
    bool certified = false;
    std::size_t n_fb = 0, n_rels = 0, core_cols = 0, rounds = 0;
    double t_relations = 0, t_algebra = 0, hr_estimate = 0;
};

struct Relations {
    std::vector<PrimeIdeal> fb;                          // the factor base proper, in column order
    std::vector<classgroup::relations::RelationRow> rels;
    std::vector<Elem> elems;                              // on the basis of `order`
    Order order;                                          // the reduced maximal order
};

// For f monic, irreducible, of degree >= 2, and extra primes (2 <= p < 2^32, prime: checked by
// the caller) whose prime ideals join the factor base. "no convergence" after 60 rounds.
qn::Result<std::pair<Bnf, Relations>> bnfinit_with(const Poly& f, const std::vector<std::uint64_t>& extra);

}  // namespace nf::bnf
