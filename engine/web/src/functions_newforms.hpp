#pragma once
// Handler of the JSON call's rational newforms.
#include "core/error.hpp"
#include "web/json.hpp"

namespace web::handlers {

qn::Result<Json> rational_newforms(const Json& request);

}  // namespace web::handlers
