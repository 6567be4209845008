#include "core/text.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <version>

namespace qn {

namespace {

// Drops the "+" and the leading zeros of the exponent that printf and to_chars write.
std::string bare_exponent(std::string s) {
    const auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool negative = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        negative = exp[0] == '-';
        exp.erase(0, 1);
    }
    const auto nz = exp.find_first_not_of('0');
    exp = nz == std::string::npos ? "0" : exp.substr(nz);
    return mant + "e" + (negative && exp != "0" ? "-" : "") + exp;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned lo = 0x80, hi = 0xBF;   // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;   // no overlong three-byte forms
            if (c == 0xED) hi = 0x9F;   // no UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;   // no overlong four-byte forms
            if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && valid_utf8(v);
}

std::string exponent_form(double x, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", decimals, x);
    return bare_exponent(buf);
}

std::string exponent_shortest(double x) { return bare_exponent(shortest_scientific(x)); }

std::string fixed_form(double x, int decimals) {
    const int len = std::snprintf(nullptr, 0, "%.*f", decimals, x);
    std::string out(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, x);
    return out;
}

namespace {

bool decimal_text(std::string_view t) {
    std::size_t i = 0, digits = 0;
    if (i < t.size() && t[i] == '-') ++i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == start) return false;
    }
    return i == t.size();
}

}  // namespace

namespace detail {

namespace {

double parse(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Adds one unit in the last digit of a printf number text ("%.Ne" or "%.Nf"), carrying
// leftwards; a carry out of the leading digit adds a digit, which "%.Ne" then moves into
// the exponent ("9.9e+01" -> "1.0e+02").
std::string bump(std::string s) {
    const std::size_t e = s.find('e');
    std::size_t i = e == std::string::npos ? s.size() : e;
    const std::size_t first = s[0] == '-' ? 1 : 0;
    for (;;) {
        if (i == first) {
            s.insert(first, 1, '1');
            break;
        }
        --i;
        if (s[i] == '.') continue;
        if (s[i] != '9') {
            ++s[i];
            return s;
        }
        s[i] = '0';
    }
    if (e == std::string::npos) return s;
    // "10.0e+01": the point moves left by one and the exponent grows by one; the digit count
    // stays (the last zero goes).
    const std::size_t at = s.find('e');
    std::string mant = s.substr(first, at - first);
    const int exp10 = std::atoi(s.c_str() + at + 1) + 1;
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    digits.pop_back();
    std::string out = s.substr(0, first);
    out += digits[0];
    if (digits.size() > 1) out += '.' + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
    return out + tail;
}

// The fewest digits (printf precision `prec`, growing) that read back as x. printf rounds
// correctly, so the text at each precision is the nearest one; only where the rounding
// interval of x is lopsided (x a power of two) can the next text up read back when the
// nearest, below x, does not.
std::string shortest_printf(double x, char conv, int max_prec) {
    char buf[1200];
    for (int prec = 0;; ++prec) {
        if (conv == 'e') std::snprintf(buf, sizeof buf, "%.*e", prec, x);
        else std::snprintf(buf, sizeof buf, "%.*f", prec, x);
        std::string s(buf);
        const double back = parse(s);
        if (back == x || prec >= max_prec) return s;
        if (std::fabs(back) < std::fabs(x)) {
            std::string up = bump(s);
            if (parse(up) == x) return up;
        }
    }
}

}  // namespace

std::string shortest_scientific_printf(double x) { return shortest_printf(x, 'e', 16); }

std::string shortest_fixed_printf(double x) { return shortest_printf(x, 'f', 1100); }

std::string shortest_general_printf(double x) {
    std::string sci = shortest_scientific_printf(x), fixed = shortest_fixed_printf(x);
    return sci.size() < fixed.size() ? sci : fixed;
}

std::errc read_double_strtod(std::string_view text, double& out) {
    if (!decimal_text(text)) return std::errc::invalid_argument;
    const std::string s(text);
    errno = 0;
    const double v = std::strtod(s.c_str(), nullptr);
    if (errno == ERANGE && (std::isinf(v) || v == 0)) return std::errc::result_out_of_range;
    out = v;
    return std::errc();
}

}  // namespace detail

#if __cpp_lib_to_chars >= 201611L

std::string shortest_scientific(double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    return std::string(buf, r.ptr);
}

std::string shortest_fixed(double x) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string shortest_general(double x) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::errc read_double(std::string_view text, double& out) {
    if (!decimal_text(text)) return std::errc::invalid_argument;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc()) out = v;
    return r.ec;
}

#else

std::string shortest_scientific(double x) { return detail::shortest_scientific_printf(x); }
std::string shortest_fixed(double x) { return detail::shortest_fixed_printf(x); }
std::string shortest_general(double x) { return detail::shortest_general_printf(x); }
std::errc read_double(std::string_view text, double& out) { return detail::read_double_strtod(text, out); }

#endif

}  // namespace qn
