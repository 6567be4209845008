#pragma once
// Hensel lifting of all modular factors at once, on one tree of products.
#include <cstdint>
#include <memory>
#include <vector>

#include "poly/factor.hpp"

namespace poly {

// The monic factors modulo p^k of f, one per given factor: f = lc(f) * prod factors (mod p),
// the factors monic and pairwise coprime modulo the prime p < 2^32, which does not divide
// lc(f). The lift is unique, so the result is that of `hensel` (Part order kept); here every
// node of one tree of products is lifted by the same quadratic steps, p, p^2, p^4, ..., p^k,
// with fast products, instead of each split lifting from p afresh.
// The same lift, kept between calls: `lift` takes the factors to p^e for an exponent e >= k
// (`exponent`), and a later call with a larger k goes on from there. The leaves come back
// modulo p^e, in the order of the given factors. A tree made for `rounds` of modest
// precision lifts the cofactors only to a few bits and goes on by linear steps, cheaper
// there than quadratic ones.
class HenselTree {
public:
    HenselTree(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p, bool rounds = false);
    ~HenselTree();
    HenselTree(const HenselTree&) = delete;
    HenselTree& operator=(const HenselTree&) = delete;
    std::vector<UniPolyZ> lift(std::uint32_t k);
    std::uint32_t exponent() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

std::vector<UniPolyZ> hensel_tree(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                                  std::uint32_t k);

}  // namespace poly
