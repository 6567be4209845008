#pragma once
// The argument readers shared by the operations of the binary polynomial call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::callops {

using Items = std::vector<std::string>;
using Reply = qn::Result<Items>;

struct Args {
    std::string_view op;
    const std::vector<std::string_view>& args;

    // Polynomial argument i: "{op}: missing argument", or the MP1 reader's error.
    qn::Result<QPoly> poly(std::size_t i) const;
    // Text argument i: "{op}: missing argument", or "bad text" when it is not UTF-8.
    qn::Result<std::string_view> text(std::size_t i) const;
    std::size_t size() const { return args.size(); }
};

// ASCII digits with one optional leading "+", below 2^64.
std::optional<std::uint64_t> parse_unsigned(std::string_view s);
// The text BigInt::from_str accepts.
std::optional<BigInt> parse_big(std::string_view s);

// Operands of one operation share their number of variables: the engines index exponent
// vectors by it. The error names both counts.
std::optional<std::string> different_vars(const QPoly& a, const QPoly& b);

// One polynomial as the reply.
inline Reply one(const QPoly& q) { return Items{q.to_bytes()}; }

// The operations of the algebra file, dispatched by call.cpp.
Reply gcd(const Args& a);
Reply factor(const Args& a);
Reply divrem(const Args& a);
Reply mulred(const Args& a);
Reply powred(const Args& a);
// "groebner", in call_groebner.cpp.
Reply groebner(const Args& a);

}  // namespace mpoly::callops
