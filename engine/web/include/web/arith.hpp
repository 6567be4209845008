#pragma once
// JSON functions over the integer polynomial factoriser, the integer polynomial product, gcd
// and exact division, and the exact integer linear algebra,
// and the reader of integer matrices they share.
#include <cstdint>

#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/limits.hpp"
#include "web/json.hpp"

namespace web {

// An integer matrix: rows of equal length as read by `rect`, entries in row order; the column
// count is the length of the first row (0 when there are no rows).
qn::Result<zmat::ZMat> zmat(const Json* value);

// Results and working space are refused above these sizes before any engine runs. The
// multimodular engines keep about one word of residues per 62 bits of their result, and the
// reply holds every entry once more as a JSON value and as text: 2^32 bits (512 MiB) of
// estimated size and 2^25 entries keep a request within a few GiB (2^29 bits and 2^22
// entries within a few hundred MiB in 32-bit memory).
inline constexpr std::uint64_t MAX_WORK_BITS = qn::by_memory(std::uint64_t{1} << 32, std::uint64_t{1} << 29);
inline constexpr std::uint64_t MAX_RESULT_ENTRIES = qn::by_memory(std::uint64_t{1} << 25, std::uint64_t{1} << 22);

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
