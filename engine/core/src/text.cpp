#include "core/text.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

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

std::string exponent_shortest(double x) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    return bare_exponent(std::string(buf, res.ptr));
}

}  // namespace qn
