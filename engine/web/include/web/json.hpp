#pragma once
// JSON values as the request protocol keeps them, with this engine's own reader and writer.
//
// Numbers come in three kinds: an unsigned integer (0 to 2^64 - 1), a negative integer
// (-2^63 to -1) and a double for every other number (a fraction, an exponent, "-0", or an
// integer outside both ranges). Objects hold their members in byte order of the keys, and
// a key given twice keeps the value given last. The reader's error texts and positions
// reach clients verbatim, so they are fixed here once.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/limits.hpp"
#include "core/text.hpp"

namespace web {

class Json;
using Array = std::vector<Json>;
// std::less<> compares std::string through char_traits<char>, i.e. as unsigned bytes.
using Object = std::map<std::string, Json, std::less<>>;

class Json {
public:
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Json(T x) {
        if constexpr (std::is_signed_v<T>) {
            if (x < 0) {
                v_.template emplace<3>(static_cast<std::int64_t>(x));
                return;
            }
        }
        v_.template emplace<2>(static_cast<std::uint64_t>(x));
    }
    Json(double d) : v_(d) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(std::string_view s) : v_(std::string(s)) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(web::Array a) : v_(std::move(a)) {}
    Json(web::Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_unsigned() const { return kind() == Kind::Unsigned; }
    bool is_negative() const { return kind() == Kind::Negative; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors of one kind; asking for another kind is a violated invariant.
    bool as_bool() const;
    std::uint64_t as_unsigned() const;
    std::int64_t as_negative() const;
    double as_float() const;
    const std::string& as_string() const;
    const web::Array& as_array() const;
    const web::Object& as_object() const;
    web::Array& as_array();
    web::Object& as_object();

    // A 64-bit signed integer: a negative integer, or an unsigned one not above 2^63 - 1.
    std::optional<std::int64_t> as_i64() const;

    // The member under `key` of an object; null for an absent key or a non-object.
    const Json* find(std::string_view key) const;

    friend bool operator==(const Json&, const Json&) = default;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, web::Array,
                 web::Object>
        v_;
};

namespace json {

// Nesting allowance of the reader: arrays and objects may nest 127 deep.
inline constexpr int MAX_DEPTH = 128;

// A reader failure: the message and where the reader stopped. The line is 1-based; the
// column counts bytes from the start of that line up to and including the stopping byte.
struct ParseError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// Bytes that the values of one request may take in memory. A value costs far more than its
// text (a Json slot is 56 bytes, an object member a tree node besides), up to about 60 times
// for arrays of small numbers, so the reader charges every value it builds against this
// budget and stops with "request too large: its values take more than {} bytes" (reported
// without a position) once it is spent. In 32-bit memory (4 GiB in all, and the request's
// text and the reply beside it) the budget is 512 MiB.
inline constexpr std::uint64_t MAX_VALUE_BYTES = qn::by_memory(std::uint64_t{1} << 32, std::uint64_t{1} << 29);

// The whole text as one JSON value followed only by space, tab, line feed and carriage
// return. The text must be valid UTF-8 (the callers check it).
std::variant<Json, ParseError> parse(std::string_view text, std::uint64_t budget = MAX_VALUE_BYTES);

// Compact JSON text: no whitespace, members in byte order of their keys, integers in
// decimal, doubles in the shortest form that reads back as the same double (always with a
// fraction or an exponent, so they read back as doubles), non-finite doubles as null.
void write(const Json& value, std::string& out);
std::string write(const Json& value);

// The double alone, in the writer's form.
void write_double(double d, std::string& out);

}  // namespace json

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
using qn::valid_utf8;

}  // namespace web
