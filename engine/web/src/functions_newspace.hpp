#pragma once
// Handlers of the JSON call's newspace functions, and the factoriser they hand the engine.
#include <cstddef>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "modsym/checked_factor.hpp"
#include "web/json.hpp"

namespace web {

// The integer factoriser as the engine's factor callback: the irreducible factors and their
// multiplicities in the factoriser's order, without the content. Stateless, so the engine may
// call it from several threads at once; the context is ignored.
void factor_callback(modsym::orbits::FactorList& out, void* context, const BigInt* coefficients, std::size_t count);

namespace handlers {

qn::Result<Json> newspace(const Json& request);
qn::Result<Json> newforms(const Json& request);

}  // namespace handlers
}  // namespace web
