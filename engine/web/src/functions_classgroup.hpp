#pragma once
// The JSON functions over class groups.
#include "core/error.hpp"
#include "web/json.hpp"

namespace web::handlers {

qn::Result<Json> quadratic_class_group(const Json& request);   // "quadratic_class_group"

}  // namespace web::handlers
