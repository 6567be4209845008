#include "web/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace web {

namespace {
template <std::size_t I, class V>
const auto& get_kind(const V& v, const char* what) {
    const auto* p = std::get_if<I>(&v);
    qn::check(p != nullptr, what);
    return *p;
}
}  // namespace

bool Json::as_bool() const { return get_kind<1>(v_, "json value is not a boolean"); }
std::uint64_t Json::as_unsigned() const { return get_kind<2>(v_, "json value is not an unsigned integer"); }
std::int64_t Json::as_negative() const { return get_kind<3>(v_, "json value is not a negative integer"); }
double Json::as_float() const { return get_kind<4>(v_, "json value is not a float"); }
const std::string& Json::as_string() const { return get_kind<5>(v_, "json value is not a string"); }
const Array& Json::as_array() const { return get_kind<6>(v_, "json value is not an array"); }
const Object& Json::as_object() const { return get_kind<7>(v_, "json value is not an object"); }
Array& Json::as_array() {
    auto* p = std::get_if<6>(&v_);
    qn::check(p != nullptr, "json value is not an array");
    return *p;
}
Object& Json::as_object() {
    auto* p = std::get_if<7>(&v_);
    qn::check(p != nullptr, "json value is not an object");
    return *p;
}

std::optional<std::int64_t> Json::as_i64() const {
    if (const auto* n = std::get_if<3>(&v_)) return *n;
    if (const auto* u = std::get_if<2>(&v_); u && *u <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(*u);
    return std::nullopt;
}

const Json* Json::find(std::string_view key) const {
    const auto* o = std::get_if<7>(&v_);
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}


namespace json {

namespace {

// The reader's messages, exactly as clients see them.
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EXPECTED_COLON = "expected `:`";
constexpr const char* EXPECTED_LIST_END = "expected `,` or `]`";
constexpr const char* EXPECTED_OBJECT_END = "expected `,` or `}`";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* OUT_OF_RANGE = "number out of range";
constexpr const char* CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* KEY_NOT_STRING = "key must be a string";
constexpr const char* LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr const char* TRAILING_COMMA = "trailing comma";
constexpr const char* TRAILING_CHARACTERS = "trailing characters";
constexpr const char* UNEXPECTED_HEX_END = "unexpected end of hex escape";
constexpr const char* RECURSION = "recursion limit exceeded";

// Polls for cancellation once per this many array elements or object members, so that a
// request of a few hundred megabytes can still be interrupted while it is read.
constexpr std::uint64_t POLL_MASK = 4095;

// What the values of a request take in memory, charged as they are read: every value its
// Json slot (twice for an array element, whose vector may hold as much again in spare
// capacity), every object member its tree node, every string its heap block when it is too
// long for the string's own buffer; heap blocks carry the allocator's header.
constexpr std::uint64_t HEAP_HEADER = 16;
constexpr std::uint64_t ARRAY_ELEMENT_BYTES = 2 * sizeof(Json);
constexpr std::uint64_t MEMBER_BYTES = sizeof(Object::value_type) + 32 + HEAP_HEADER;
constexpr std::size_t INLINE_STRING = 15;

// A recursive-descent reader. `i` is the index of the next unread byte. A failure records
// its message and the index up to which the position counts: `fail` stops at the bytes
// already consumed, `fail_peek` includes the byte looked at but not consumed.
class Reader {
public:
    Reader(std::string_view s, std::uint64_t budget) : s_(s), budget_(budget) {}

    bool document(Json& out) {
        if (!value(out)) return false;
        if (skip_ws()) return fail_peek(TRAILING_CHARACTERS);
        return true;
    }

    ParseError error() const {
        if (over_budget_)
            return ParseError{"request too large: its values take more than " + std::to_string(budget_) + " bytes",
                              0, 0};
        ParseError e{message_, 1, 0};
        for (std::size_t k = 0; k < stop_; ++k) {
            if (s_[k] == '\n') {
                ++e.line;
                e.column = 0;
            } else {
                ++e.column;
            }
        }
        return e;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = MAX_DEPTH;
    std::uint64_t polls_ = 0;
    const char* message_ = "";
    std::size_t stop_ = 0;
    const std::uint64_t budget_;
    std::uint64_t spent_ = sizeof(Json);   // the document's own value
    bool over_budget_ = false;

    // Charges `bytes` of values; false (the reader's failure) once the budget is spent.
    bool charge(std::uint64_t bytes) {
        spent_ += bytes;
        if (spent_ <= budget_) return true;
        over_budget_ = true;
        return false;
    }
    bool charge_string(const std::string& s) {
        return s.size() <= INLINE_STRING || charge(s.size() + 1 + HEAP_HEADER);
    }

    bool fail(const char* m) {
        message_ = m;
        stop_ = i_;
        return false;
    }
    bool fail_peek(const char* m) {
        message_ = m;
        stop_ = std::min(i_ + 1, s_.size());
        return false;
    }

    bool at_end() const { return i_ >= s_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }
    // The next byte, or 0 at the end (0 never starts a token, so it reads as "other").
    unsigned char peek_or_null() const { return at_end() ? 0 : peek(); }

    // Skips whitespace; true when a byte follows.
    bool skip_ws() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
            ++i_;
        }
        return false;
    }

    bool value(Json& out) {
        if (!skip_ws()) return fail_peek(EOF_VALUE);
        switch (peek()) {
            case 'n':
                ++i_;
                if (!ident("ull")) return false;
                out = Json();
                return true;
            case 't':
                ++i_;
                if (!ident("rue")) return false;
                out = Json(true);
                return true;
            case 'f':
                ++i_;
                if (!ident("alse")) return false;
                out = Json(false);
                return true;
            case '-':
                ++i_;
                return number(false, out);
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                return number(true, out);
            case '"': {
                ++i_;
                std::string s;
                if (!string(s) || !charge_string(s)) return false;
                out = Json(std::move(s));
                return true;
            }
            case '[': {
                if (--depth_ == 0) return fail_peek(RECURSION);
                ++i_;
                Array a;
                const bool ok = array(a);
                ++depth_;
                if (!ok) return false;
                out = Json(std::move(a));
                return true;
            }
            case '{': {
                if (--depth_ == 0) return fail_peek(RECURSION);
                ++i_;
                Object o;
                const bool ok = object(o);
                ++depth_;
                if (!ok) return false;
                out = Json(std::move(o));
                return true;
            }
            default:
                return fail_peek(EXPECTED_VALUE);
        }
    }

    bool ident(const char* rest) {
        for (const char* p = rest; *p; ++p) {
            if (at_end()) return fail(EOF_VALUE);
            const char c = s_[i_++];
            if (c != *p) return fail(EXPECTED_IDENT);
        }
        return true;
    }

    bool array(Array& a) {
        bool first = true;
        for (;;) {
            interrupt::poll_every(++polls_, POLL_MASK);
            if (!skip_ws()) return fail_peek(EOF_LIST);
            const char c = s_[i_];
            if (c == ']') {
                ++i_;
                return true;
            }
            if (first) {
                first = false;
            } else if (c == ',') {
                ++i_;
                if (!skip_ws()) return fail_peek(EOF_VALUE);
                if (s_[i_] == ']') return fail_peek(TRAILING_COMMA);
            } else {
                return fail_peek(EXPECTED_LIST_END);
            }
            if (!charge(ARRAY_ELEMENT_BYTES)) return false;
            a.emplace_back();
            if (!value(a.back())) return false;
        }
    }

    bool object(Object& o) {
        bool first = true;
        for (;;) {
            interrupt::poll_every(++polls_, POLL_MASK);
            if (!skip_ws()) return fail_peek(EOF_OBJECT);
            const char c = s_[i_];
            if (c == '}') {
                ++i_;
                return true;
            }
            if (first) {
                first = false;
                if (c != '"') return fail_peek(KEY_NOT_STRING);
            } else if (c == ',') {
                ++i_;
                if (!skip_ws()) return fail_peek(EOF_VALUE);
                const char d = s_[i_];
                if (d == '}') return fail_peek(TRAILING_COMMA);
                if (d != '"') return fail_peek(KEY_NOT_STRING);
            } else {
                return fail_peek(EXPECTED_OBJECT_END);
            }
            ++i_;   // the opening quote of the key
            std::string key;
            if (!string(key) || !charge(MEMBER_BYTES) || !charge_string(key)) return false;
            if (!skip_ws()) return fail_peek(EOF_OBJECT);
            if (s_[i_] != ':') return fail_peek(EXPECTED_COLON);
            ++i_;
            Json v;
            if (!value(v)) return false;
            o.insert_or_assign(std::move(key), std::move(v));   // the last value given wins
        }
    }

    // After the opening quote.
    bool string(std::string& out) {
        std::size_t start = i_;
        for (;;) {
            while (i_ < s_.size()) {
                const unsigned char c = peek();
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++i_;
            }
            if (at_end()) return fail(EOF_STRING);
            const unsigned char c = peek();
            if (c == '"') {
                out.append(s_.substr(start, i_ - start));
                ++i_;
                return true;
            }
            if (c == '\\') {
                out.append(s_.substr(start, i_ - start));
                ++i_;
                if (!escape(out)) return false;
                start = i_;
                continue;
            }
            ++i_;
            return fail(CONTROL_CHARACTER);
        }
    }

    bool escape(std::string& out) {
        if (at_end()) return fail(EOF_STRING);
        const char c = s_[i_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': return unicode_escape(out);
            default: return fail(INVALID_ESCAPE);
        }
    }

    bool hex4(std::uint32_t& n) {
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            return fail(EOF_STRING);
        }
        n = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            std::uint32_t d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return fail(INVALID_ESCAPE);
            n = n * 16 + d;
        }
        return true;
    }

    // After "\u": one code unit, or a UTF-16 surrogate pair written as two escapes.
    bool unicode_escape(std::string& out) {
        std::uint32_t n;
        if (!hex4(n)) return false;
        if (n >= 0xDC00 && n <= 0xDFFF) return fail(LONE_SURROGATE);
        if (n >= 0xD800 && n <= 0xDBFF) {
            if (at_end()) return fail(EOF_STRING);
            if (s_[i_++] != '\\') return fail(UNEXPECTED_HEX_END);
            if (at_end()) return fail(EOF_STRING);
            if (s_[i_++] != 'u') return fail(UNEXPECTED_HEX_END);
            std::uint32_t n2;
            if (!hex4(n2)) return false;
            if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(LONE_SURROGATE);
            n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        put_utf8(n, out);
        return true;
    }

    static void put_utf8(std::uint32_t c, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

    // A number after its optional "-". The grammar is JSON's: one leading zero at most, at
    // least one digit after "." and after the exponent mark. Integers that fit one of the
    // two integer kinds are kept exactly; every other number is converted to the nearest
    // double, and a finite text whose value overflows a double is "number out of range".
    bool number(bool positive, Json& out) {
        const std::size_t token = positive ? i_ : i_ - 1;
        if (at_end()) return fail(EOF_VALUE);
        const unsigned char first = s_[i_++];
        if (!is_digit(first)) return fail(INVALID_NUMBER);
        bool nonzero = first != '0';   // some digit of the significand is not 0
        bool fits = true;              // the integer part fits in 64 bits so far
        std::uint64_t significand = first - '0';
        if (first == '0') {
            if (is_digit(peek_or_null())) return fail_peek(INVALID_NUMBER);
        } else {
            while (is_digit(peek_or_null())) {
                const unsigned d = peek() - '0';
                if (significand > (UINT64_MAX - d) / 10) fits = false;
                else significand = significand * 10 + d;
                ++i_;
            }
        }
        bool integral = true;
        if (peek_or_null() == '.') {
            integral = false;
            ++i_;
            if (!is_digit(peek_or_null())) return at_end() ? fail_peek(EOF_VALUE) : fail_peek(INVALID_NUMBER);
            while (is_digit(peek_or_null())) nonzero |= s_[i_++] != '0';
        }
        bool exponent_overflow = false, exponent_positive = true;
        const unsigned char e = peek_or_null();
        if (e == 'e' || e == 'E') {
            integral = false;
            ++i_;
            if (peek_or_null() == '+') {
                ++i_;
            } else if (peek_or_null() == '-') {
                exponent_positive = false;
                ++i_;
            }
            if (at_end()) return fail(EOF_VALUE);
            const unsigned char d0 = s_[i_++];
            if (!is_digit(d0)) return fail(INVALID_NUMBER);
            std::int64_t exp = d0 - '0';
            while (is_digit(peek_or_null())) {
                exp = exp * 10 + (s_[i_++] - '0');
                if (exp > INT32_MAX) {
                    // An exponent beyond 32 bits: infinity for a non-zero significand and
                    // a positive exponent, otherwise zero.
                    if (nonzero && exponent_positive) return fail(OUT_OF_RANGE);
                    exponent_overflow = true;
                    while (is_digit(peek_or_null())) ++i_;
                    break;
                }
            }
        }
        if (integral && fits) {
            if (positive) {
                out = Json(significand);
                return true;
            }
            if (significand != 0 && significand <= std::uint64_t{1} << 63) {
                out = Json(static_cast<std::int64_t>(0 - significand));
                return true;
            }
        }
        if (exponent_overflow || !nonzero) {
            out = Json(positive ? 0.0 : -0.0);
            return true;
        }
        double d = 0;
        const std::string_view text(s_.data() + token, i_ - token);
        const std::errc ec = qn::read_double(text, d);
        if (ec == std::errc::result_out_of_range) {
            // Too large or too small for a double: the decimal exponent of the leading
            // digit tells which.
            if (leading_exponent(text) > 0) return fail(OUT_OF_RANGE);
            d = positive ? 0.0 : -0.0;
        } else {
            qn::check(ec == std::errc(), "json number scan and conversion disagree");
        }
        out = Json(d);
        return true;
    }

    // The power of ten of the leading non-zero digit of a number text with a non-zero
    // significand, saturated far outside the range of doubles.
    static std::int64_t leading_exponent(std::string_view t) {
        std::size_t k = 0;
        if (t[k] == '-') ++k;
        std::int64_t position = 0;   // digits before the point, from the leading non-zero one
        bool seen = false;
        while (k < t.size() && is_digit(t[k])) {
            if (seen || t[k] != '0') {
                seen = true;
                ++position;
            }
            ++k;
        }
        if (k < t.size() && t[k] == '.') {
            ++k;
            while (k < t.size() && is_digit(t[k])) {
                if (seen) break;
                if (t[k] != '0') seen = true;
                else --position;
                ++k;
            }
            while (k < t.size() && is_digit(t[k])) ++k;
        }
        std::int64_t exp = 0;
        if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
            ++k;
            bool neg = false;
            if (t[k] == '+' || t[k] == '-') neg = t[k++] == '-';
            while (k < t.size()) {
                exp = std::min<std::int64_t>(exp * 10 + (t[k++] - '0'), std::int64_t{1} << 40);
            }
            if (neg) exp = -exp;
        }
        return position + exp;
    }
};

void write_string(std::string_view s, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(start, k - start));
        start = k + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 15];
        }
    }
    out.append(s.substr(start));
    out += '"';
}

// A reply of millions of values takes seconds to write: the writer polls once per
// POLL_MASK + 1 values, so a Ctrl-C during the writing still ends the call.
void write_value(const Json& v, std::string& out, std::uint64_t& written) {
    interrupt::poll_every(++written, POLL_MASK);
    char buf[24];
    switch (v.kind()) {
        case Json::Kind::Null: out += "null"; return;
        case Json::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
        case Json::Kind::Unsigned: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.as_unsigned());
            out.append(buf, r.ptr);
            return;
        }
        case Json::Kind::Negative: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.as_negative());
            out.append(buf, r.ptr);
            return;
        }
        case Json::Kind::Float: write_double(v.as_float(), out); return;
        case Json::Kind::String: write_string(v.as_string(), out); return;
        case Json::Kind::Array: {
            out += '[';
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out += ',';
                first = false;
                write_value(e, out, written);
            }
            out += ']';
            return;
        }
        case Json::Kind::Object: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : v.as_object()) {
                if (!first) out += ',';
                first = false;
                write_string(k, out);
                out += ':';
                write_value(e, out, written);
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::variant<Json, ParseError> parse(std::string_view text, std::uint64_t budget) {
    Reader r(text, budget);
    Json v;
    if (!r.document(v)) return r.error();
    return v;
}

// The shortest digits that read back as d (std::to_chars), laid out as a decimal when the
// point falls within 16 places of the digits and in exponent form otherwise: "1.0",
// "0.001234", "1e16", "1.5e-7"; the exponent carries no "+" and no leading zeros.
void write_double(double d, std::string& out) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[40];
    const std::string sci_text = qn::shortest_scientific(d);
    std::string_view sci(sci_text);
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    digits += sci[0];
    if (e_at > 1) digits.append(sci.substr(2, e_at - 2));   // skip the point
    int e10 = 0;
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), e10);
    const int length = static_cast<int>(digits.size());
    const int k = e10 - (length - 1);   // the power of ten of the last digit
    const int kk = length + k;          // the place of the decimal point
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, kk);
        out += '.';
        out.append(digits, kk);
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        auto re = std::to_chars(buf, buf + sizeof buf, kk - 1);
        out.append(buf, re.ptr);
    }
}

void write(const Json& value, std::string& out) {
    std::uint64_t written = 0;
    write_value(value, out, written);
}

std::string write(const Json& value) {
    std::string out;
    write(value, out);
    return out;
}

}  // namespace json
}  // namespace web
