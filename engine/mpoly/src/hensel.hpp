#pragma once
// Multifactor Hensel lifting modulo a word prime on packed term lists (termlist.hpp).
#include <cstdint>
#include <optional>
#include <vector>

#include "termlist.hpp"

namespace mpoly::hensel {

// Lifts the univariate factors (in x, pairwise coprime, their leading coefficients equal to
// lcs[i] at the origin) of f(x, 0, ..., 0) to factors F_i of f, one variable of `vars` at a
// time, with lc_x(F_i) = lcs[i] and y_k-degree at most degs[k]: for every lifted variable
// the product agrees with f up to that degree (the later variables at 0). Higher
// coefficients are not checked; callers confirm by division. Absent when the factors are
// not coprime or the lifting does not close.
std::optional<std::vector<TermsModP>> lift(const Packing& pk, const nmod::Modulus& m, const TermsModP& f,
                                           std::size_t x, const std::vector<std::size_t>& vars,
                                           const std::vector<std::uint64_t>& degs, const std::vector<Uni>& factors,
                                           const std::vector<TermsModP>& lcs);

}  // namespace mpoly::hensel
