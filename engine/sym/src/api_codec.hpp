#pragma once
// Pieces of the symbolic call's codec that the call's operations read their arguments with.
#include <optional>
#include <string_view>

#include "bigint/bigint.hpp"

namespace sym::api {

// An optional "+", an optional "-", then one or more ASCII digits; absent otherwise.
std::optional<BigInt> read_integer(std::string_view s);

}  // namespace sym::api
