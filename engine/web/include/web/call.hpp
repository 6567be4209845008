#pragma once
// The JSON call: one request object in, one reply object out, as text.
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/limits.hpp"
#include "web/json.hpp"

namespace web {

// Requests longer than this are refused before they are read. What the text's values take
// in memory is bounded apart, by the reader's budget (json::MAX_VALUE_BYTES), since it
// depends on the values: a long string costs its bytes, a list of small numbers 60 times
// its text. In 32-bit memory the limit is 32 MiB.
inline constexpr std::size_t MAX_REQUEST = qn::by_memory(std::size_t{1} << 28, std::size_t{1} << 25);

// A function of the JSON call: it reads its arguments from the whole request object and
// returns its JSON result or an error message. It keeps nothing between requests.
using Handler = qn::Result<Json> (*)(const Json& request);

// One row of the dispatch table: the exact "fn" name and its handler.
struct Entry {
    std::string_view fn;
    Handler handler;
};

// Every function of the JSON call.
std::span<const Entry> functions();

// The reply text of one request: {"ok": value} or {"error": message}, compact, with the
// members of every object in byte order of their keys. Never fails; only an interrupt or
// a violated invariant inside an engine unwinds through it. Bytes that are not valid
// UTF-8 are answered as the empty request.
std::string call(std::string_view request);

// Runs the function named by the request's "fn".
qn::Result<Json> dispatch(const Json& request);
// The same over a given table (the default one is `functions()`).
qn::Result<Json> dispatch(std::span<const Entry> table, const Json& request);

// `call` over a given table.
std::string call(std::span<const Entry> table, std::string_view request);

}  // namespace web
