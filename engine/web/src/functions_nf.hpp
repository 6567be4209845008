#pragma once
// The JSON functions over integers, integer lattices, complex roots and the prime ideals of
// number fields.
#include "core/error.hpp"
#include "web/json.hpp"

namespace web::handlers {

qn::Result<Json> factor_integer(const Json& request);        // "factor_integer": [[p, e], ...]
qn::Result<Json> is_prime(const Json& request);              // "is_prime": true or false
qn::Result<Json> hermite_form(const Json& request);          // "hermite_form": the non-zero rows
qn::Result<Json> elementary_divisors(const Json& request);   // "elementary_divisors"
qn::Result<Json> lll(const Json& request);                   // "lll": reduced rows
qn::Result<Json> complex_roots(const Json& request);         // "complex_roots": [[re, im, m], ...]
qn::Result<Json> primes_above(const Json& request);          // "primes_above": the prime ideals
qn::Result<Json> nf_data(const Json& request);               // "nf_data": basis, disc, signature, w
qn::Result<Json> bnf(const Json& request);                   // "bnf": class group, regulator, w
qn::Result<Json> bnf_relations(const Json& request);         // "bnf_relations": and the relations

}  // namespace web::handlers
