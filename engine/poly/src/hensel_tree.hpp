#pragma once
// Hensel lifting of all modular factors at once, on one tree of products.
#include <cstdint>
#include <vector>

#include "poly/factor.hpp"

namespace poly {

// The monic factors modulo p^k of f, one per given factor: f = lc(f) * prod factors (mod p),
// the factors monic and pairwise coprime modulo the prime p < 2^32, which does not divide
// lc(f). The lift is unique, so the result is that of `hensel` (Part order kept); here every
// node of one tree of products is lifted by the same quadratic steps, p, p^2, p^4, ..., p^k,
// with fast products, instead of each split lifting from p afresh.
std::vector<UniPolyZ> hensel_tree(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                                  std::uint32_t k);

}  // namespace poly
