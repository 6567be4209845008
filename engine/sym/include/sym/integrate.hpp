#pragma once
// Indefinite integration: a recursive search over an ordered list of rules, bounded in depth
// and work, whose every answer is checked by differentiation before it is returned, with an
// optional record of the steps taken.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sym/expr.hpp"

namespace sym::integrate {

// Searches deeper than this many nested levels give nothing (levels 0 to 14).
inline constexpr std::uint32_t MAX_DEPTH = 14;
// Rule-search calls per top-level integration before every further call gives nothing.
inline constexpr std::uint32_t MAX_WORK = 4000;
// Expression nodes made per top-level integration before every further search call gives
// nothing: the calls of the budget above can each cost much (a substitution that fails
// cancels ever larger quotients as the substitutions nest), and this bounds their sum (a
// fraction of a second of work) the same way on every run; the answers of the test corpus
// need under 15,000.
inline constexpr std::uint64_t MAX_NODES = 250'000;

// One recorded step: the rule, its detail (the variable of integration), the steps recorded
// beneath it, the integrand it was applied to and the antiderivative it produced.
struct Step {
    std::string rule;
    std::string detail;
    std::vector<Step> substeps;
    Expr from;
    Expr to;
};

// A verified antiderivative of f with respect to the variable named x, or nothing. Failures
// of the expression services and cancellation pass through.
std::optional<Expr> integrate(const Expr& f, std::string_view x);

// Step recording on this thread: install a stack holding one empty frame, and take it back
// (leaving recording off); the frames are returned bottom first.
void install_trace();
std::optional<std::vector<std::vector<Step>>> take_trace();

// Installs the step record for its lifetime and takes it back on every exit.
class TraceScope {
public:
    TraceScope() { install_trace(); }
    ~TraceScope() { take_trace(); }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
};

// True when e holds +oo, -oo, complex infinity or undefined anywhere.
bool has_bad(const Expr& e);
// log(e^y) as y, and odd or even heads of a negated argument with the sign taken out.
Expr tidy(const Expr& e);
// The factors of a product in canonical order, else e alone.
std::vector<Expr> factors(const Expr& e);
// Every term of a sum, or the leading coefficient of anything else, is a negative real.
bool negative_lead(const Expr& e);
// F' = f at the fixed complex sample points, falling back to the real ones.
bool verify_numeric(const Expr& f, const Expr& F, std::string_view x);
// |D| small against |f| at the fixed real sample points where f is real.
bool verify_real(const Expr& D, const Expr& f, std::string_view x, const std::vector<std::string>& names);

namespace testing {
// A per-thread hook for tests: while set, every rule's answer passes through it (rule name,
// integrand, answer) before the rule returns it, so that a test can break a rule on purpose
// and watch the check refuse the result. Unset in normal use.
using StepHook = std::function<std::optional<Expr>(std::string_view rule, const Expr& integrand, const Expr& answer)>;
void set_step_hook(StepHook hook);
}  // namespace testing

}  // namespace sym::integrate
