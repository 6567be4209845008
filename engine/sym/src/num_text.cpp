// The texts of numbers: plain text as the printer writes them, and LaTeX.
#include <cmath>
#include <cstdio>
#include <string>

#include "sym/num.hpp"

namespace sym {

namespace num {

std::string rat_str(const Rational& q) { return q.to_string(); }

// Writes 15 significant digits, trailing zeros included, in fixed notation for decimal exponents
// from -5 to 5 and in scientific notation outside that range.
std::string real_str(double x) {
    // NaN and the infinities must leave before the digit parsing, because their printed text has
    // no exponent for stoi to read.
    if (std::isnan(x)) return "NaN";
    if (x == HUGE_VAL) return "+infinity";
    if (x == -HUGE_VAL) return "-infinity";
    if (x == 0.0) return std::signbit(x) ? "-0.000000000000000" : "0.000000000000000";
    const std::string sign = x < 0 ? "-" : "";
    char buf[64];
    // For 1234.5 the buffer holds 1.23450000000000e+03, so digits is 123450000000000, E is 3, and
    // the point goes after four digits: 1234.50000000000.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));   // what to_chars with precision 14 writes
    const std::string s(buf);
    // d.dddddddddddddde[+-]XX
    std::string digits = s.substr(0, 1) + s.substr(2, 14);
    const int E = std::stoi(s.substr(s.find('e') + 1));
    // The exponent is rewritten without a plus sign or padding, so a million ends in e6, not e+06.
    if (E > 5 || E < -5) return sign + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(E);
    // For 0.012 E is -2, so one zero stands between the point and the digits.
    if (E < 0) return sign + "0." + std::string(static_cast<std::size_t>(-E - 1), '0') + digits;
    return sign + digits.substr(0, static_cast<std::size_t>(E + 1)) + "." + digits.substr(static_cast<std::size_t>(E + 1));
}

// Exact numbers put the imaginary part first, as in 3*I + 2, while doubles put the real part
// first. A zero part is dropped, and a negative second part is printed negated after a minus sign.
std::string vesk_str(const Num& n) {
    if (n.is_exact()) {
        if (n.im().is_zero()) return rat_str(n.re());
        std::string im;
        if (n.im().is_one()) im = "I";
        else if (n.im().is_minus_one()) im = "-I";
        else im = rat_str(n.im()) + "*I";
        if (n.re().is_zero()) return im;
        if (n.re().is_positive()) return im + " + " + rat_str(n.re());
        return im + " - " + rat_str(-n.re());
    }
    if (n.y() == 0.0) return real_str(n.x());
    const std::string im = real_str(n.y()) + "*I";
    if (n.x() == 0.0) return im;
    if (!std::signbit(n.y())) return real_str(n.x()) + " + " + im;
    return real_str(n.x()) + " - " + real_str(-n.y()) + "*I";
}

namespace {

std::string latex_real(const Rational& q) {
    if (q.is_integer()) return q.num().to_string();
    // The minus sign goes in front of the fraction, so the numerator is printed without it.
    if (q.is_negative()) return "-\\frac{" + (-q.num()).to_string() + "}{" + q.den().to_string() + "}";
    return "\\frac{" + q.num().to_string() + "}{" + q.den().to_string() + "}";
}

}  // namespace

std::string latex(const Num& n) {
    if (n.is_exact()) {
        if (n.im().is_zero()) return latex_real(n.re());
        std::string im;
        if (n.im().is_one()) im = "i";
        else if (n.im().is_minus_one()) im = "-i";
        else im = latex_real(n.im()) + " i";
        if (n.re().is_zero()) return im;
        if (n.re().is_positive()) return im + " + " + latex_real(n.re());
        return im + " - " + latex_real(-n.re());
    }
    std::string s = vesk_str(n);
    // Both strings are two characters long, so the replacement moves nothing and the search can
    // resume at p + 2.
    for (std::size_t p = s.find("*I"); p != std::string::npos; p = s.find("*I", p + 2)) s.replace(p, 2, " i");
    return s;
}

}  // namespace num

}  // namespace sym
