// Function heads: the text names, the accepted spellings, the arities and the debug texts.
#include "sym/heads.hpp"

#include "quote.hpp"

namespace sym {

namespace {

// Pairs one accepted text with its kind; several texts may lead to the same kind.
struct Spelling {
    const char* text;
    FunKind kind;
};

// Indexed by the numeric value of FunKind, so the order must match the enumeration exactly. The
// slots of User and Deriv only hold the place, as fun_name returns the stored name for those two.
constexpr const char* NAMES[] = {
    "sin", "cos", "tan", "cot", "sec", "csc", "arcsin", "arccos", "arctan", "arccot", "arcsec", "arccsc", "arctan2",
    "sinh", "cosh", "tanh", "coth", "sech", "csch", "arcsinh", "arccosh", "arctanh", "arccoth", "arcsech", "arccsch",
    "log", "abs", "sgn", "floor", "ceil", "gamma", "factorial", "binomial", "erf", "conjugate", "real_part",
    "imag_part", "heaviside", "", "", "integrate", "limit",
};

// Uses the same index as NAMES, so a new kind needs an entry at the same position in both tables.
constexpr const char* DEBUG[] = {
    "Sin", "Cos", "Tan", "Cot", "Sec", "Csc", "Asin", "Acos", "Atan", "Acot", "Asec", "Acsc", "Atan2",
    "Sinh", "Cosh", "Tanh", "Coth", "Sech", "Csch", "Asinh", "Acosh", "Atanh", "Acoth", "Asech", "Acsch",
    "Log", "Abs", "Sign", "Floor", "Ceil", "Gamma", "Factorial", "Binomial", "Erf", "Conjugate", "RealPart",
    "ImagPart", "Heaviside", "User", "Deriv", "Integral", "Limit",
};

// The further spellings beside the 38 text names.
constexpr Spelling EXTRA[] = {
    {"asin", FunKind::Asin},   {"acos", FunKind::Acos},   {"atan", FunKind::Atan},   {"acot", FunKind::Acot},
    {"asec", FunKind::Asec},   {"acsc", FunKind::Acsc},   {"atan2", FunKind::Atan2}, {"asinh", FunKind::Asinh},
    {"acosh", FunKind::Acosh}, {"atanh", FunKind::Atanh}, {"acoth", FunKind::Acoth}, {"asech", FunKind::Asech},
    {"acsch", FunKind::Acsch}, {"ln", FunKind::Log},      {"sign", FunKind::Sign},   {"real", FunKind::RealPart},
    {"imag", FunKind::ImagPart}, {"unit_step", FunKind::Heaviside},
};

}  // namespace

// Zero stands for heads whose argument count func::eval does not check.
int fun_arity(FunKind k) {
    switch (k) {
        case FunKind::Atan2:
        case FunKind::Binomial: return 2;
        case FunKind::User:
        case FunKind::Deriv:
        case FunKind::Integral:
        case FunKind::Limit: return 0;
        default: return 1;
    }
}

std::string Fun::fun_name() const {
    if (kind == FunKind::User || kind == FunKind::Deriv) return name;
    return NAMES[static_cast<int>(kind)];
}

// The length test covers the shortest spelling, "ln", and the longest, such as "factorial" with 9
// characters. A longer spelling added to either table would need a higher bound.
std::optional<Fun> Fun::from_name(std::string_view text) {
    if (text.size() < 2 || text.size() > 9) return std::nullopt;
    // Stopping at Heaviside keeps "integrate" and "limit" from being recognised as heads, although
    // NAMES holds them.
    for (int i = 0; i <= static_cast<int>(FunKind::Heaviside); ++i)
        if (text == NAMES[i]) return Fun(static_cast<FunKind>(i));
    for (const auto& s : EXTRA)
        if (text == s.text) return Fun(s.kind);
    return std::nullopt;
}

// User adds its quoted name, and Deriv also lists its positions: pos {0, 1} is written as [0, 1],
// and an empty pos as [].
std::string Fun::fmt() const {
    std::string r = DEBUG[static_cast<int>(kind)];
    if (kind == FunKind::User) return r + "(" + quoted(name, QuoteStyle::Debug) + ")";
    if (kind == FunKind::Deriv) {
        r += "(" + quoted(name, QuoteStyle::Debug) + ", [";
        for (std::size_t i = 0; i < pos.size(); ++i) r += (i ? ", " : "") + std::to_string(pos[i]);
        return r + "])";
    }
    return r;
}

}  // namespace sym
