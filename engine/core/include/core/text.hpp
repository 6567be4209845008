#pragma once
// Small text helpers shared by the diagnostics and messages of every component.
#include <string>
#include <string_view>
#include <system_error>

namespace qn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// A diagnostic switch: on when the environment variable is set to any valid text, the
// empty value included.
bool env_switch(const char* name);

// A double in exponent form with `decimals` decimals (two by default) and a bare exponent:
// 12345 -> "1.23e4", 0.001 -> "1.00e-3".
std::string exponent_form(double x, int decimals = 2);

// A double with exactly `decimals` digits after the point, as printf's "%.*f" writes it, at
// any magnitude: 2.5 with 4 decimals -> "2.5000", 1e20 with 0 -> "100000000000000000000".
std::string fixed_form(double x, int decimals);

// The shortest digits that read back as x, in exponent form with a bare exponent:
// 3.5e12 -> "3.5e12".
std::string exponent_shortest(double x);

// Doubles as text, the same on every standard library. Where the library has no
// floating-point std::to_chars/std::from_chars (the WebAssembly build's), the printf/strtod
// forms below give exactly their results.

// The shortest digits that read back as x (finite), laid out as std::to_chars(scientific)
// and printf's "%.Ne" write them: "1e+300", "-2.5e-07", "0e+00".
std::string shortest_scientific(double x);
// The same in fixed notation, as std::to_chars(fixed): "0.001", "1e23" -> all its digits.
std::string shortest_fixed(double x);
// The shorter of the two, fixed on a tie, as std::to_chars(x) writes it: "0.1", "1e+23".
std::string shortest_general(double x);
// Reads a decimal number text, all of it (an optional "-", digits with at most one ".",
// an optional exponent "e" or "E" with an optional sign), as the nearest double, as
// std::from_chars does: std::errc::invalid_argument for any other text (leading "+",
// spaces, "inf", hexadecimal, trailing bytes), std::errc::result_out_of_range when it rounds
// to an infinity or, from a non-zero text, to zero. `out` is set only on success.
std::errc read_double(std::string_view text, double& out);

namespace detail {
std::string shortest_scientific_printf(double x);
std::string shortest_fixed_printf(double x);
std::string shortest_general_printf(double x);
std::errc read_double_strtod(std::string_view text, double& out);
}  // namespace detail

}  // namespace qn
