#pragma once
// The heads of function applications (Fun): 38 built-in functions, a user function known by
// name, a derivative of a user function, and the unevaluated integral and limit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sym {

enum class FunKind : std::uint8_t {
    Sin, Cos, Tan, Cot, Sec, Csc, Asin, Acos, Atan, Acot, Asec, Acsc, Atan2,
    Sinh, Cosh, Tanh, Coth, Sech, Csch, Asinh, Acosh, Atanh, Acoth, Asech, Acsch,
    Log, Abs, Sign, Floor, Ceil, Gamma, Factorial, Binomial, Erf, Conjugate, RealPart, ImagPart,
    Heaviside, User, Deriv, Integral, Limit,
};

struct Fun {
    FunKind kind = FunKind::Sin;
    std::string name;                   // User and Deriv only
    std::vector<std::uint32_t> pos;     // Deriv only: argument positions, ascending

    Fun() = default;
    Fun(FunKind k) : kind(k) {}
    static Fun user(std::string n) {
        Fun f(FunKind::User);
        f.name = std::move(n);
        return f;
    }
    static Fun deriv(std::string n, std::vector<std::uint32_t> p) {
        Fun f(FunKind::Deriv);
        f.name = std::move(n);
        f.pos = std::move(p);
        return f;
    }

    std::uint64_t index() const { return static_cast<std::uint64_t>(kind); }
    // The head's text: "arcsin" for Asin, "sgn" for Sign, the own name of User and Deriv.
    std::string fun_name() const;
    // The head of any of the 56 accepted spellings; never User, Deriv, Integral or Limit.
    static std::optional<Fun> from_name(std::string_view text);
    // The debug text: Atan2, User("f"), Deriv("f", [0, 1]).
    std::string fmt() const;

    friend bool operator==(const Fun& a, const Fun& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == FunKind::User) return a.name == b.name;
        if (a.kind == FunKind::Deriv) return a.name == b.name && a.pos == b.pos;
        return true;
    }
};

// 1 for one-argument heads, 2 for Atan2 and Binomial, 0 (any) for User, Deriv, Integral, Limit.
int fun_arity(FunKind k);

}  // namespace sym
