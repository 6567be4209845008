#pragma once
// Argument readers of the JSON call. Each takes its value out of the request object (or
// out of one value a handler picked), applies its default and limit, and returns either
// the value or the complete error message that the handler passes on unchanged.
//
// Readers of values that need an engine's types (characters, curves, integer matrices)
// live beside those engines' handlers and build on these.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "web/json.hpp"

namespace web {

// Rows of integers as read from a request; rows may differ in length.
using Rows = std::vector<std::vector<BigInt>>;

// Readers of the request object.

// A non-negative integer under `key`; no default and no limit.
qn::Result<std::uint64_t> u(const Json& request, std::string_view key);
// The level "n": a positive integer.
qn::Result<std::uint64_t> level(const Json& request);
// A non-negative integer under `key`; an absent key or null gives `fallback` when there is
// one; the value (or the default) must not exceed `max`.
qn::Result<std::uint64_t> size(const Json& request, std::string_view key, std::optional<std::uint64_t> fallback,
                               std::uint64_t max);
// The weight "k": default 2, 2 <= k < 2^31.
qn::Result<std::uint64_t> weight(const Json& request);
// The sign "sign": default 0, else -1, 0 or 1.
qn::Result<std::int32_t> sign(const Json& request);

// Readers of one value (null pointer: the key was absent).

// An array of non-negative integers; `name` appears in the message.
qn::Result<std::vector<std::uint64_t>> u64s(const Json* value, std::string_view name);
// One integer: a 64-bit signed JSON integer or a decimal string.
qn::Result<BigInt> big1(const Json* value);
// A list of integers: an array of 64-bit signed integers and decimal strings, or one
// string "1,2,3" (the empty string is the empty list).
qn::Result<std::vector<BigInt>> bigs(const Json* value);
// Rows of integers: an array of rows, each read by `bigs`, or one string "1,2;3,4" (the
// empty string is no rows; an empty piece is an empty row).
qn::Result<Rows> matrix(const Json* value);
// As `matrix`, with every row as long as the first.
qn::Result<Rows> rect(const Json* value);

}  // namespace web
