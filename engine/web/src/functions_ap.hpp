#pragma once
// The JSON functions over elliptic curves, and the reader of a curve argument.
#include "ap/curve.hpp"
#include "core/error.hpp"
#include "web/json.hpp"

namespace web {

// A curve [a1, a2, a3, a4, a6]: an array of exactly five 64-bit signed integers, built into
// the curve (whose own refusals, a singular model or coefficients too large, pass through).
// A null pointer stands for an absent key.
qn::Result<ap::EllipticCurve> curve(const Json* value);

namespace handlers {

qn::Result<Json> ap(const Json& request);            // "ap": a_p at one prime
qn::Result<Json> aplist(const Json& request);        // "aplist": [[p, a_p], ...] for p <= n
qn::Result<Json> aplist_many(const Json& request);   // "aplist_many": one aplist per curve
qn::Result<Json> moments(const Json& request);       // "moments": [count, [means]]

}  // namespace handlers

}  // namespace web
