#pragma once
// Definite integrals from an antiderivative: endpoints ordered exactly, break points
// located (or their absence proven) inside the interval, one-sided endpoint limits per
// piece, reality and derivative checks, and a Gauss-Kronrod cross-check. An answer is a
// value, divergent, or undecided; it is never a closed form taken across a singularity.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/expr.hpp"
#include "sym/qpoly.hpp"

namespace sym::definite {

// --- intervals, break points and zeros ---

struct Bound {
    double lo = 0.0, hi = 0.0, mid = 0.0;
    std::optional<Rational> exact;
};

struct Bounds {
    Expr a, b;
    double lo = 0.0, hi = 0.0;
    double a_lo = 0.0, a_hi = 0.0, b_lo = 0.0, b_hi = 0.0;
    std::optional<Rational> a_exact, b_exact;
};

struct Pt {
    Expr at;
    double mid = 0.0, lo = 0.0, hi = 0.0;
};

struct BreakPoints {
    std::vector<Pt> points;
    bool undecided = false;
};

enum class Cmp { Less, Equal, Greater, Unknown };

std::optional<Bound> bound(const Expr& e);
Cmp cmp_exact(const Expr& p, const std::optional<Rational>& p_exact, const Expr& q, const std::optional<Rational>& q_exact,
              double p_lo, double p_hi, double q_lo, double q_hi);
bool contains_i(const Expr& e);
bool complex_argument(const Expr& e, std::string_view x);
void scan(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out);
void zeros(const Expr& e, std::string_view x, const Bounds& bounds, BreakPoints& out);
bool trig_eq(bool is_sin, const Expr& u, const Expr& k, std::string_view x, const Bounds& bounds, BreakPoints& out);
std::optional<std::pair<Expr, Expr>> linear(const Expr& u, std::string_view x);
void keep(const Expr& t, const Bounds& bounds, BreakPoints& out);
void poly_roots(const QPoly& p, const Bounds& bounds, BreakPoints& out);
bool real_root_inside(const QPoly& p, const Bounds& bounds);
// The exact value of a finite double.
Rational q_from_f64(double v);

// --- numerical quadrature ---

using Sample = std::function<std::optional<double>(double)>;
struct Quad {
    double value = 0.0, error = 0.0;
};
std::optional<Quad> gk15(const Sample& g, double s, double t);
std::optional<Quad> quad(const Sample& g, double s, double t);
std::optional<Quad> numeric(const Expr& f, std::string_view x, const std::vector<double>& points, double lo, double hi);

// --- checks on intervals ---

bool derivative_holds_on(const Expr& f, const Expr& F, std::string_view x, const std::vector<double>& points, double lo,
                         double hi);
bool real_args(const Expr& F, std::string_view x, const Bounds& bounds);
bool positive_on(const Expr& s, std::string_view x, const Bounds& bounds);

// --- the integral ---

struct DefiniteResult {
    enum class Kind { Value, Divergent, Undecided } kind = Kind::Undecided;
    Expr value;
};

bool has_singular_parts(const Expr& e, std::string_view x);
DefiniteResult endpoints(const Expr& F, std::string_view x, const Expr& a, const Expr& b);
DefiniteResult definite(const Expr& f, const Expr& F, std::string_view x, const Expr& a, const Expr& b);

}  // namespace sym::definite

namespace sym::integrate {

// The definite integral of f over [a, b] in the variable x from a verified antiderivative:
// its value, or nothing when no antiderivative is found or the outcome is undecided. A
// divergent integral raises the ValueError "Integral is divergent.".
std::optional<Expr> definite(const Expr& f, std::string_view x, const Expr& a, const Expr& b);

}  // namespace sym::integrate
