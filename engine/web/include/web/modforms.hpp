#pragma once
// The JSON forms shared by the modular-forms functions: the reader of the character argument
// "chi" and the writer of the exact characteristic polynomial record. Every check beyond the
// JSON form is the engine's (modsym/requests.hpp).
#include <cstdint>

#include "core/error.hpp"
#include "modsym/requests.hpp"
#include "web/json.hpp"

namespace web {

// "chi": absent or null gives no triple (the trivial character); otherwise [order, gens, vals]
// with order >= 1 and gens, vals lists of non-negative integers of one length, else the
// JSON text of modsym::requests::CHARACTER_FORM (the messages of `u64s` for gens and vals).
qn::Result<modsym::requests::CharacterArg> character_arg(const Json& request);

// The exact characteristic polynomial record as a reply object: "bound_bits" (null when not
// finite), "charpoly" (decimal strings), "checks", "cusps", "dim", "eisenstein", "genus",
// "n", "primes_used" (the number of primes), "q", "status".
Json exact_json(const modsym::exact::Exact& e);

}  // namespace web
