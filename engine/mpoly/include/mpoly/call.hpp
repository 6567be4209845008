#pragma once
// The binary polynomial call: a framed request (an operation name and byte-string
// arguments, every length a little-endian u32) in, a framed reply out: "ok", a u32 item count
// and length-prefixed items, or "er" followed by the error message. Polynomials travel as
// MP1, numbers, names and the text form as UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace mpoly {

// The framed reply to a framed request; every failure is inside the reply. A cancellation
// (interrupt::Interrupted) or a violated invariant is not caught: it leaves the call.
std::string call_framed(std::string_view request);

// The dispatcher behind call_framed: the reply items of one operation, or its error.
qn::Result<std::vector<std::string>> call(std::string_view op, const std::vector<std::string_view>& args);

}  // namespace mpoly
