#pragma once
// The roots of unity of a number field: the shortest vectors of the maximal order under the
// trace form (every root of unity has T2 = n, every other non-zero integer more), confirmed by
// their powers, and the count proven against an upper bound from reductions modulo primes.
#include <cstdint>
#include <span>

#include "classgroup/certify.hpp"
#include "nf/embed.hpp"
#include "nf/order.hpp"

namespace nf {

struct RootsOfUnity {
    std::uint32_t w = 2;
    bool proven = false;
};

// For an order of degree >= 2, its embeddings and the discriminant of f. A field with a real
// place has w = 2, proven; otherwise the count is proven when it meets the bound from at least
// two primes. split: the splitting of every prime up to some bound (increasing, as many as the
// caller has; the others are split here).
RootsOfUnity roots_of_unity(const Order& o, const Embeddings& e, const BigInt& poly_disc,
                            std::span<const classgroup::certify::PrimeSplit> split = {});

}  // namespace nf
