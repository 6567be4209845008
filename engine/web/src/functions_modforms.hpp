/*
 * Declares handlers that share one signature, a JSON request in and a JSON reply or an error out,
 * so a caller can treat them alike. Failures travel in the result, which must be tested before its
 * value is taken.
 */
#pragma once
// Handlers of the JSON call's modular-forms functions.
#include "core/error.hpp"
#include "web/json.hpp"

namespace web::handlers {

qn::Result<Json> dims(const Json& request);
qn::Result<Json> characters(const Json& request);
qn::Result<Json> level_data(const Json& request);
qn::Result<Json> hecke_charpoly(const Json& request);
qn::Result<Json> commute(const Json& request);
qn::Result<Json> charpoly_exact(const Json& request);
qn::Result<Json> batch_exact(const Json& request);
qn::Result<Json> estimate(const Json& request);
qn::Result<Json> estimate_newforms(const Json& request);
qn::Result<Json> charpoly(const Json& request);
qn::Result<Json> charpoly_mod(const Json& request);
qn::Result<Json> newspace(const Json& request);
qn::Result<Json> newforms(const Json& request);
qn::Result<Json> rational_newforms(const Json& request);

}  // namespace web::handlers
