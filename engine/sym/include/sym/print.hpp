#pragma once
// The plain-text and LaTeX printers and the print orders of terms and factors.
#include <cstdint>
#include <string>
#include <vector>

#include "sym/expr.hpp"

namespace sym {

namespace print {

// A printed fragment and its binding level: 0 relation, 1 sum, 2 product or quotient,
// 3 leading minus, 4 power, 5 atom.
struct Frag {
    std::string text;
    std::uint8_t level;
};

Frag vesk(const Expr& e);
std::string str(const Expr& e);
Frag vesk_inner(const Expr& e);
Frag print_mul(const std::vector<Expr>& factors);
Frag print_pow(const Expr& base, const Expr& exponent, bool reciprocal_forms);
Frag num_str(const Num& n);

Frag latex_frag(const Expr& e);
std::string latex(const Expr& e);
std::string latex_symbol(const std::string& name);
Frag latex_mul(const std::vector<Expr>& factors);
Frag latex_pow(const Expr& base, const Expr& exponent, bool reciprocal_forms);

// Comparators: negative when p is printed first.
int sum_order(const Expr& p, const Expr& q);
int mul_order(const Expr& p, const Expr& q);
int atom_order(const Expr& p, const Expr& q);
bool has_symbol(const Expr& e);
bool has_function(const Expr& e);
std::vector<Expr> term_factors(const Expr& t);
double degree(const Expr& e);

}  // namespace print
}  // namespace sym
