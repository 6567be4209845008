#pragma once
// JSON functions over the integer polynomial factoriser, the integer polynomial product, gcd
// and exact division, and the exact integer linear algebra, and the reader of integer
// matrices they share. Their checks and size limits are the engines' (arith/requests.hpp,
// poly/requests.hpp).
#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "web/json.hpp"

namespace web {

// An integer matrix: rows of equal length as read by `rect`, entries in row order; the column
// count is the length of the first row (0 when there are no rows).
qn::Result<zmat::ZMat> zmat(const Json* value);

namespace handlers {

qn::Result<Json> factor(const Json& request);
qn::Result<Json> factor_mod(const Json& request);
qn::Result<Json> mat_det(const Json& request);
qn::Result<Json> mat_rank(const Json& request);
qn::Result<Json> mat_rref(const Json& request);
qn::Result<Json> mat_kernel(const Json& request);
qn::Result<Json> mat_inverse(const Json& request);
qn::Result<Json> mat_charpoly(const Json& request);
qn::Result<Json> mat_solve(const Json& request);
qn::Result<Json> mat_mul(const Json& request);
qn::Result<Json> poly_mul(const Json& request);
qn::Result<Json> poly_gcd(const Json& request);
qn::Result<Json> poly_divexact(const Json& request);

}  // namespace handlers

}  // namespace web
