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

// The prefix encoding of an expression, and of an exact rational.
void enc(const Expr& e, std::string& out);
std::string enc(const Expr& e);
void enc_q(const Rational& q, std::string& out);
// Reads one complete encoded expression; any deviation from the grammar, nesting deeper
// than MAX_DEPTH included, is "malformed expression".
Expr decode(std::string_view text);

// Python source that computes the value in doubles.
std::string pysrc(const Expr& e);

}  // namespace sym::api
