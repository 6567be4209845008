#pragma once
// The JSON call: one request object in, one reply object out, as text.
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "web/json.hpp"
#include "core/limits.hpp"

namespace web {

// Requests longer than this are refused before they are read: the reader's values take
// up to about 30 times the bytes of their text, so 256 MiB of text stays within a few GiB
// (32 MiB and about 1 GiB in 32-bit memory).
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
