/*
 * Turns the fields of a parsed JSON request into typed arguments or an error message. The scalar
 * readers look their key up in the request, while the list, big-integer and matrix readers take a
 * pointer to a value already found, with a null pointer standing for an absent one. Big integers
 * arrive as JSON values or as text, with commas between entries and semicolons between rows, and
 * both forms end in the same element parsers. Reading stops at the first bad element, and its
 * message is passed up in place of a partial list.
 */
#include "web/read.hpp"

#include "modsym/requests.hpp"

#include <string>

#include "core/interrupt.hpp"

namespace web {

namespace {

std::string quoted(std::string_view key) { return "'" + std::string(key) + "'"; }

// Lists and rows are as long as the request allows; poll while cutting them.
constexpr std::uint64_t POLL_MASK = 1023;

// Replaces whatever error from_str gives by one fixed message, so the wording does not depend on
// how the text was malformed.
qn::Result<BigInt> big_text(std::string_view s) {
    auto r = BigInt::from_str(s);
    if (!r) return qn::err("invalid big integer literal");
    return std::move(r).value();
}

// One element of an integer list.
qn::Result<BigInt> big_element(const Json& v) {
    // The order of the tests matters: as_i64 takes the integers that fit, and a number still left
    // is refused. 9223372036854775808 is one past the signed 64-bit range, so it must be sent as a
    // string, which has no such limit here.
    if (auto i = v.as_i64()) return BigInt(*i);
    if (v.is_unsigned() || v.is_float()) return qn::err("bad integer");
    if (v.is_string()) return big_text(v.as_string());
    return qn::err("integers are numbers or decimal strings");
}

// Empty text is the empty list, not a list with one empty entry. Otherwise k commas make k + 1
// pieces, and an empty piece is still handed to big_text.
qn::Result<std::vector<BigInt>> bigs_of_text(std::string_view s) {
    std::vector<BigInt> out;
    if (s.empty()) return out;
    for (std::uint64_t n = 0;; ++n) {
        interrupt::poll_every(n, POLL_MASK);
        // For "12,-5" the comma is at 2, so "12" is read and "-5" remains. The next search finds
        // none, and substr with npos takes the whole rest as the last entry.
        const std::size_t comma = s.find(',');
        auto x = big_text(s.substr(0, comma));
        if (!x) return qn::err(x.error());
        out.push_back(std::move(x).value());
        if (comma == std::string_view::npos) return out;
        s.remove_prefix(comma + 1);
    }
}

}  // namespace

// A value of the wrong kind gets the same message as an absent key, so -7, 7.0 and "7" are all
// reported as missing.
qn::Result<std::uint64_t> u(const Json& request, std::string_view key) {
    const Json* v = request.find(key);
    if (!v || !v->is_unsigned()) return qn::err("missing integer argument " + quoted(key));
    return v->as_unsigned();
}

qn::Result<std::uint64_t> level(const Json& request) {
    auto n = u(request, "n");
    if (!n) return n;
    if (auto e = modsym::requests::check_level(*n)) return qn::err(*e);
    return n;
}

// The fallback stands in for an absent key or a null, and it is held to max like a given value.
// Without a fallback an absent key is reported as missing, while a null falls through to the
// nonnegative-integer message.
qn::Result<std::uint64_t> size(const Json& request, std::string_view key, std::optional<std::uint64_t> fallback,
                               std::uint64_t max) {
    const Json* v = request.find(key);
    std::uint64_t x;
    if ((!v || v->is_null()) && fallback) {
        x = *fallback;
    } else if (!v) {
        return qn::err("missing integer argument " + quoted(key));
    } else if (v->is_unsigned()) {
        x = v->as_unsigned();
    } else {
        return qn::err(quoted(key) + " must be a nonnegative integer");
    }
    if (x > max)
        return qn::err(quoted(key) + " = " + std::to_string(x) + " is too large (at most " + std::to_string(max) + ")");
    return x;
}

// The weight defaults to 2 when k is absent or null. The default passes through check_weight as
// well, so there is one place where the range is decided.
qn::Result<std::uint64_t> weight(const Json& request) {
    // Every failure of the form is the weight's message too.
    const Json* v = request.find("k");
    if (v && !v->is_null() && !v->is_unsigned()) return qn::err(modsym::requests::WEIGHT_MESSAGE);
    const std::uint64_t k = v && v->is_unsigned() ? v->as_unsigned() : 2;
    if (auto e = modsym::requests::check_weight(k)) return qn::err(*e);
    return k;
}

// An absent sign means 0. Unlike in size and weight, a null has no branch of its own and goes to
// as_i64 like other values. The range test comes before the cast, so narrowing to 32 bits cannot
// change the value.
qn::Result<std::int32_t> sign(const Json& request) {
    const Json* v = request.find("sign");
    if (!v) return 0;
    const auto s = v->as_i64();
    if (!s || *s < -1 || *s > 1) return qn::err("sign must be -1, 0 or 1");
    return static_cast<std::int32_t>(*s);
}

// A null pointer, a value that is not an array and a bad element all give the same message, with
// name telling the caller which list it was.
qn::Result<std::vector<std::uint64_t>> u64s(const Json* value, std::string_view name) {
    const auto fail = [&] { return qn::err(std::string(name) + " must be a list of nonnegative integers"); };
    if (!value || !value->is_array()) return fail();
    std::vector<std::uint64_t> out;
    out.reserve(value->as_array().size());
    for (const auto& e : value->as_array()) {
        if (!e.is_unsigned()) return fail();
        out.push_back(e.as_unsigned());
    }
    return out;
}

// Filters out the kinds that cannot hold an integer, leaving numbers and strings to big_element. A
// float therefore passes here and is refused there as a bad integer.
qn::Result<BigInt> big1(const Json* value) {
    if (!value || value->is_null() || value->is_bool() || value->is_array() || value->is_object())
        return qn::err("missing integer argument");
    return big_element(*value);
}

// Accepts a comma-separated string or a JSON array whose elements may mix numbers and decimal
// strings. Both "" and [] give an empty list.
qn::Result<std::vector<BigInt>> bigs(const Json* value) {
    if (!value) return qn::err("missing integer list");
    if (value->is_string()) return bigs_of_text(value->as_string());
    if (!value->is_array()) return qn::err("missing integer list");
    std::vector<BigInt> out;
    out.reserve(value->as_array().size());
    std::uint64_t n = 0;
    for (const auto& e : value->as_array()) {
        interrupt::poll_every(n++, POLL_MASK);
        auto x = big_element(e);
        if (!x) return qn::err(x.error());
        out.push_back(std::move(x).value());
    }
    return out;
}

// Rows may differ in length here; rect is the variant that refuses that. In the array form each
// row is read by bigs, so a row may itself be text, as in ["1,2", [3, 4]].
qn::Result<Rows> matrix(const Json* value) {
    const auto missing = [] { return qn::err("missing matrix (a list of rows)"); };
    if (!value) return missing();
    Rows rows;
    if (value->is_array()) {
        rows.reserve(value->as_array().size());
        for (const auto& r : value->as_array()) {
            auto row = bigs(&r);
            if (!row) return qn::err(row.error());
            rows.push_back(std::move(row).value());
        }
        return rows;
    }
    if (!value->is_string()) return missing();
    std::string_view s = value->as_string();
    // Empty text is a matrix with no rows. A lone ";" is different: it splits into two empty
    // pieces and gives two empty rows.
    if (s.empty()) return rows;
    for (std::uint64_t n = 0;; ++n) {
        interrupt::poll_every(n, POLL_MASK);
        const std::size_t semicolon = s.find(';');
        auto row = bigs_of_text(s.substr(0, semicolon));
        if (!row) return qn::err(row.error());
        rows.push_back(std::move(row).value());
        if (semicolon == std::string_view::npos) return rows;
        s.remove_prefix(semicolon + 1);
    }
}

qn::Result<Rows> rect(const Json* value) {
    auto rows = matrix(value);
    if (!rows) return rows;
    // front() is reached only inside the loop, when there is at least one row, so a matrix without
    // rows passes.
    for (const auto& r : *rows)
        if (r.size() != rows->front().size()) return qn::err("matrix rows of different lengths");
    return rows;
}

}  // namespace web
