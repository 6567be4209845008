#pragma once
// Factorisation of the newspace polynomial through a factoriser that the caller supplies,
// checked before anything is built on it: a wrong, partial or failed answer becomes an error
// message, never a wrong decomposition into Galois orbits.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace modsym::orbits {

// (factor, multiplicity) pairs; a factor is its coefficient vector, constant term first.
using FactorList = std::vector<std::pair<std::vector<BigInt>, std::uint32_t>>;

// The supplier's factoriser: `function` fills `out` with the factorisation of the
// polynomial given by its `count` coefficients (constant term first), or leaves it empty
// when it cannot answer. `context` is passed through unread. Copied by value.
struct FactorCallback {
    void* context = nullptr;
    void (*function)(FactorList& out, void* context, const BigInt* coefficients, std::size_t count) = nullptr;
};

// Calls the factoriser once on the monic f and checks its answer: every factor of degree
// >= 1, the product of the factors to their multiplicities equal to f, factors of degree >= 2
// irreducible, leading coefficients +-1 (factors with -1 are negated). The list keeps the
// supplier's order and multiplicities.
qn::Result<FactorList> checked_factor(const FactorCallback& callback, const std::vector<BigInt>& f);

}  // namespace modsym::orbits
