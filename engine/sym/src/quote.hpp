#pragma once
// A string as a quoted literal: the quote, the backslash, \n, \r and \t escaped, other control
// characters in the style of the debug form (\0, \u{1b}) or of Python source (\x00, \x1b).

#include <cstdio>
#include <string>

namespace sym {

enum class QuoteStyle { Debug, Python };

inline std::string quoted(const std::string& s, QuoteStyle style) {
    std::string r = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (c == '\0' && style == QuoteStyle::Debug) {
                    r += "\\0";
                } else if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    if (style == QuoteStyle::Debug) std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    else std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    r += buf;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

}  // namespace sym
