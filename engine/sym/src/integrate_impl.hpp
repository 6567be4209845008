#pragma once
// The integrator's inside: the context and its rules, the step wrapper through which rules
// write the trace and record their steps, and the helpers the rules share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bigint/rational.hpp"
#include "sym/integrate.hpp"

namespace sym::integrate {

using Opt = std::optional<Expr>;
using Pred = std::function<bool(const Expr&)>;

// tan and sec, or cot and csc: a quotient of sine and cosine and the reciprocal that shares
// its derivative rules.
struct ReciprocalPair {
    FunKind quotient, reciprocal;
};
inline constexpr ReciprocalPair TAN_SEC{FunKind::Tan, FunKind::Sec};
inline constexpr ReciprocalPair COT_CSC{FunKind::Cot, FunKind::Csc};

// The context of one search: the variable and the two flags of the substitution rules.
struct Ctx {
    std::string var;
    // Non-linear candidates are not inverted (set below a substitution that inverted one).
    bool bar_inverse = false;
    // Linear candidates are refused (set below a linear substitution).
    bool bar_linear = false;

    Expr xs() const;
    // The rule search: an antiderivative of e, not yet tidied or verified.
    Opt int_(const Expr& e, std::uint32_t depth) const;

    Opt substitution_where(const Expr& e, std::uint32_t depth, const Pred& pred) const;
    Opt substitution(const Expr& e, std::uint32_t depth) const;
    Opt parts(const Expr& e, std::uint32_t depth) const;
    Opt trig(const Expr& e, std::uint32_t depth) const;
    Opt reciprocal_pair(const Expr& e, std::uint32_t depth, const ReciprocalPair& pair) const;
    Opt product_to_sum(const Expr& e, std::uint32_t depth) const;
    Opt sqrt_quadratic(const Expr& e, std::uint32_t depth) const;
    Opt poly_sqrt(const Expr& e, std::uint32_t depth, const Expr& Q, const Rational& k, const std::vector<Expr>& cba,
                  const Expr& R) const;
    Opt trig_substitution(const Expr& e, std::uint32_t depth) const;
    Opt rational_exp(const Expr& e, std::uint32_t depth) const;
    Opt hyperbolic_exp(const Expr& e, std::uint32_t depth) const;

    // Rules that read only the variable.
    static Opt table(std::string_view x, const Expr& e);
    static Opt rational(std::string_view x, const Expr& e);
    static Opt quadratic_param(std::string_view x, const Expr& e);
    static Opt linear_factors(std::string_view x, const Expr& e);
    static Opt exp_sin(std::string_view x, const Expr& e);
    static Opt gaussian(std::string_view x, const Expr& e);
    static Opt weierstrass(std::string_view x, const Expr& e, std::uint32_t depth);
};

// --- the step wrapper ---
void trace_line(std::string_view rule, std::string_view detail, const Expr& e);
// Opens a frame when steps are recorded; true when it did.
bool push_frame();
// Closes the frame and records the step under the frame below when there is a result.
void pop_frame(std::string_view rule, std::string_view detail, const Expr& e, const Opt& result);

// True once the search has made more nodes than its budget allows: rules stop trying.
bool out_of_budget();

// The test hook of testing::set_step_hook, or null.
const testing::StepHook* step_hook();

template <class Body>
Opt step(std::string_view rule, std::string_view detail, const Expr& e, Body&& body) {
    if (out_of_budget()) return std::nullopt;
    trace_line(rule, detail, e);
    const bool recording = push_frame();
    Opt r = body();
    if (r)
        if (const testing::StepHook* h = step_hook()) r = (*h)(rule, e, *r);
    if (recording) pop_frame(rule, detail, e, r);
    return r;
}

// --- small tests ---
bool same(const Expr& a, const Expr& b);
// An exact or double number equal to zero.
bool is_zero_num(const Expr& e);
bool is_num_one(const Expr& e);
// The exact real value of a number node.
std::optional<Rational> exact_real(const Expr& e);
// The name of the fresh symbol of a rule at this depth.
std::string fresh_name(std::uint32_t depth);

// --- bounded views (refused readings and expansions give nothing instead of growing) ---
// Dense polynomial readings beyond this degree are not attempted: the rules that need them
// decline, and the table's power rule answers powers of the variable.
inline constexpr std::uint64_t MAX_POLY_DEGREE = 1000;
// Expansions whose term count may pass this are not attempted.
inline constexpr std::uint64_t MAX_EXPAND_TERMS = 20000;
// Integrands larger than this many nodes are not searched.
inline constexpr std::uint64_t MAX_INTEGRAND_SIZE = 20000;

// An upper bound of the number of terms that expanding e (with its denominators) can give.
std::uint64_t expansion_bound(const Expr& e);
Opt expand_b(const Expr& e);
std::optional<std::vector<Expr>> coeffs(const Expr& e, std::string_view x);
std::optional<std::vector<Rational>> rational_coeffs(const Expr& e, std::string_view x);
// together, simplify_rational and simplify_full under the same expansion bound.
std::optional<std::pair<Expr, Expr>> together_b(const Expr& e);
Opt simplify_rational_b(const Expr& e);
Opt simplify_full_b(const Expr& e);

// --- shared helpers ---
std::optional<std::pair<Expr, Expr>> linear(const Expr& e, std::string_view x);
using PowMap = std::function<Opt(const Expr& base, const Expr& exponent)>;
Expr map_pow(const Expr& e, const PowMap& f, std::string_view var);
Expr sqrt_pos(const Expr& e);
std::pair<Expr, Expr> split_const(const Expr& e, std::string_view x);
bool is_expanded_poly(const Expr& e, std::string_view x);
bool positive(const Expr& e);

// --- trigonometric rewriting ---
bool only_sin_cos(const Expr& e, std::string_view x, Opt& arg);
void trig_args(const Expr& e, std::string_view x, std::vector<Expr>& out);
Expr to_sin_cos(const Expr& e, const Expr& theta);
Expr multiple_angles(const Expr& e, const Expr& theta);
Expr multiple_angles_all(const Expr& e, const Expr& theta);
Expr cancel(const Expr& e);

// --- square roots of quadratics ---
Opt inv_sqrt_quadratic(const Expr& q, const Expr& a, const Expr& b, const Expr& c, const Expr& x);

}  // namespace sym::integrate
