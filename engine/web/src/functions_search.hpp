#pragma once
// Handlers of the JSON call's two point searches on elliptic curves.
#include "core/error.hpp"
#include "web/json.hpp"

namespace web::handlers {

qn::Result<Json> ec_point_search(const Json& request);
qn::Result<Json> quartic_search(const Json& request);

}  // namespace web::handlers
