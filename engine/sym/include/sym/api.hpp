#pragma once
// The symbolic call: one text request (operation and arguments separated by U+001F), one
// text reply ("ok" and items, or "err", kind and message), expressions in a prefix encoding.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sym/expr.hpp"

namespace sym::api {

inline constexpr char SEP = '\x1f';

// Never raises a SymError: it becomes the "err" reply. Cancellation and other failures
// pass through unchanged.
std::string call(std::string_view request);
// Runs one operation; raises SymError on failure.
void dispatch(std::string_view op, const std::vector<std::string_view>& args, std::vector<std::string>& out);
std::int64_t int_arg(std::string_view text);

void enc(const Expr& e, std::string& out);
std::string enc(const Expr& e);
void enc_q(const Rational& q, std::string& out);
// Reads one complete encoded expression; any deviation from the grammar, nesting deeper
// than MAX_DEPTH included, is "malformed expression".
Expr d(std::string_view text);

// Python source that computes the value in doubles.
std::string pysrc(const Expr& e);
// The shortest round-trip form of a double in exponent form: 1.5 is "1.5e0".
std::string exponent_text(double x);

}  // namespace sym::api
