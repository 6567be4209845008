#pragma once
// The two halves of the change of order modulo a prime. The first depends only on the
// monomials of the DegRevLex basis: the staircase, the border, the reducer rows of the
// border's normal forms and where each entry of the multiplication matrices comes from. The
// second fills in the coefficients modulo one prime, eliminates and walks. Over the
// rationals every image of the basis has the monomials of the basis (or fewer, where a
// coefficient vanishes modulo the prime), so the first half is done once for all primes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "bigint/nmod.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/fglm.hpp"

namespace mpoly::fglm::detail {

struct Plan {
    std::size_t nvars = 0;
    order::Order order = order::Order::Lex;
    bool unit = false;            // a basis element is the constant 1: the basis is [1]
    std::size_t D = 0;            // dimension of the quotient ring
    // The pivot row of a reducible column: basis element k times a monomial, one column per
    // term of the element (in its DegRevLex order); the first column is the pivot.
    struct Reducer {
        std::uint32_t k;
        std::vector<std::uint32_t> cols;
    };
    std::vector<Reducer> reducers;
    std::size_t ncols = 0;
    std::vector<std::uint32_t> border_cols;   // the column of every border monomial
    std::vector<std::uint32_t> stair_of_col;  // the staircase index of a column, or NONE
    // table[v * D + s], for x_v times staircase[s]: UNIT | t when that is staircase[t], else
    // the index of the border monomial.
    std::vector<std::uint32_t> table;
    static constexpr std::uint32_t NONE = ~0u;
    static constexpr std::uint32_t UNIT = 1u << 31;
};

struct Overflow {};
struct NotApplicable {};

// The plan of the basis whose elements are `lists` (packed at width w, terms by decreasing
// DegRevLex key; only the monomials are read). Not applicable past max_dimension(nvars).
std::variant<Plan, NotApplicable, Overflow> make_plan(std::size_t nvars, std::uint32_t w, std::span<const f4::Terms> lists,
                                                      order::Order order);

// The candidates a walk took, in order, and what each became (a new staircase element or a
// leading monomial): a walk for another prime that meets the same outcomes takes the same
// candidates, so it can follow this list instead of its queue.
struct Trace {
    struct Step {
        std::uint32_t parent, var;
        bool lead;
    };
    std::vector<Step> steps;
    std::vector<std::vector<std::uint32_t>> exps;   // the monomial of every step
    std::vector<std::uint32_t> desc;                // the new staircase by decreasing key
};

// The converted basis modulo m.n() of the basis whose elements are `lists`: the plan's
// monomials with their coefficients modulo p (a zero coefficient stands for an absent term;
// leading coefficients are 1). Reductions of border monomials run on `workers` threads.
// With `replay`, the walk follows it as long as the outcomes agree and starts afresh with
// its queue when one differs; `record`, when given, receives the trace of a walk that did
// not follow `replay` (and is left empty otherwise).
LexBasisModP run_plan(const Plan& plan, std::span<const f4::Terms> lists, const nmod::Modulus& m, std::size_t workers,
                      const Trace* replay = nullptr, Trace* record = nullptr);

// The basis packed at width w, every element's terms by decreasing DegRevLex key; the
// second field of a term is its index among the terms of the element's numerator.
std::vector<f4::Terms> drl_lists(std::span<const QPoly> basis, std::size_t nvars, std::uint32_t w);

// The starting width for a basis whose largest exponent is E (absent for an empty basis),
// and the widest width in nvars variables.
std::uint32_t start_width(std::span<const QPoly> basis, std::size_t nvars);
std::uint32_t max_width(std::size_t nvars);

}  // namespace mpoly::fglm::detail
