#pragma once
// Truncated Laurent series with symbolic coefficients, the expansion of expressions into
// them, and Taylor polynomials. Failures of expansion travel as values (Outcome) and are
// raised only by taylor.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/err.hpp"
#include "sym/expr.hpp"

namespace sym {

// A value or the SymError that took its place.
template <class T>
class Outcome {
public:
    Outcome(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Outcome(SymError e) : v_(std::in_place_index<1>, std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const SymError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, SymError> v_;
};

namespace series {

// Orders beyond this are refused ("series: order too large"): products and reciprocals
// cost a number of expression operations quadratic in the order.
inline constexpr std::int64_t MAX_ORDER = 2000;

// While true on this thread, the variable of the expansion under way tends to 0 from the
// positive side only (read by Series::pow_rat).
bool positive_side();
// Sets the flag for its lifetime and puts the previous value back on every exit.
class PositiveSide {
public:
    PositiveSide();
    ~PositiveSide();
    PositiveSide(const PositiveSide&) = delete;
    PositiveSide& operator=(const PositiveSide&) = delete;

private:
    bool saved_;
};

// sum coefficients[i] * x^(valuation + i) + O(x^(valuation + coefficients.size())).
struct Series {
    std::vector<Expr> coefficients;
    std::int64_t valuation = 0;

    std::int64_t order() const { return valuation + static_cast<std::int64_t>(coefficients.size()); }

    static Series normalize(std::vector<Expr> coefficients, std::int64_t valuation);
    static Series constant(const Expr& c, std::int64_t n);
    static Series add(const Series& a, const Series& b);
    static Series mul(const Series& a, const Series& b);
    static Series scale(const Series& s, const Expr& c);
    static Outcome<Series> inv(const Series& s);
    static Series truncate(const Series& s, std::int64_t n);
    static Expr coeff(const Series& s);
    static Outcome<Series> compose(const Series& inner, const std::function<Expr(const Expr&)>& f, std::int64_t n);
    static Outcome<Series> pow_rat(const Series& s, const Rational& q);
};

// A sum or product with at most three free symbols in rational normal form; anything else
// unchanged.
Expr clean(const Expr& e);

// The expansion of e in the variable x about 0, to truncation order n.
Outcome<Series> series(const Expr& e, std::string_view x, std::int64_t n);
// The Taylor polynomial of e in x - a up to degree n; raises the expansion's failure.
Expr taylor(const Expr& e, std::string_view x, const Expr& a, std::int64_t n);

}  // namespace series
}  // namespace sym
