#pragma once
// The JSON functions over Galois groups and the transitive-group catalogue.
#include "core/error.hpp"
#include "web/json.hpp"

namespace web::handlers {

qn::Result<Json> galois_group(const Json& request);      // "galois_group": nTk of a polynomial
qn::Result<Json> transitive_group(const Json& request);  // "transitive_group": a catalogue entry

}  // namespace web::handlers
