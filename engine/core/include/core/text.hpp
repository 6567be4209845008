#pragma once
// Small text helpers shared by the diagnostics and messages of every component.
#include <string>
#include <string_view>

namespace qn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// A diagnostic switch: on when the environment variable is set to any valid text, the
// empty value included.
bool env_switch(const char* name);

// A double in exponent form with `decimals` decimals (two by default) and a bare exponent:
// 12345 -> "1.23e4", 0.001 -> "1.00e-3".
std::string exponent_form(double x, int decimals = 2);

// The shortest digits that read back as x, in exponent form with a bare exponent:
// 3.5e12 -> "3.5e12".
std::string exponent_shortest(double x);

}  // namespace qn
