/*
 * Turns one request text into one reply text. The size limit, the UTF-8 check and the parser run
 * in that order, then dispatch picks a handler by the request's "fn", and results and errors leave
 * in the same one-member envelope.
 */
#include "web/call.hpp"

#include <string>

namespace web {

namespace {

Json envelope(const char* key, Json value) {
    Object o;
    o.emplace(key, std::move(value));
    return Json(std::move(o));
}

std::string error_reply(std::string message) { return json::write(envelope("error", Json(std::move(message)))); }

}  // namespace

qn::Result<Json> dispatch(std::span<const Entry> table, const Json& request) {
    // find gives null for a non-object too, so a request such as [1] or 7 also ends as "missing
    // fn".
    const Json* fn = request.find("fn");
    if (!fn || !fn->is_string()) return qn::err("missing fn");
    const std::string& name = fn->as_string();
    for (const auto& e : table)
        if (e.fn == name) return e.handler(request);
    return qn::err("unknown fn '" + name + "'");
}

qn::Result<Json> dispatch(const Json& request) { return dispatch(functions(), request); }

std::string call(std::span<const Entry> table, std::string_view request) {
    if (request.size() > MAX_REQUEST)
        return error_reply("request too large: " + std::to_string(request.size()) + " bytes (at most " +
                           std::to_string(MAX_REQUEST) + ")");
    // The parser requires valid UTF-8, so bad bytes must be dropped before it runs.
    if (!valid_utf8(request)) request = {};
    auto parsed = json::parse(request);
    if (auto* e = std::get_if<json::ParseError>(&parsed)) {
        if (e->line == 0) return error_reply(e->message);
        return error_reply(e->message + " at line " + std::to_string(e->line) + " column " + std::to_string(e->column));
    }
    auto result = dispatch(table, std::get<Json>(parsed));
    if (!result) return error_reply(result.error());
    return json::write(envelope("ok", std::move(result).value()));
}

std::string call(std::string_view request) { return call(functions(), request); }

}  // namespace web
