#pragma once
// A product built from left to right, one operand at a time, as the parser reads a*b/c*...:
// every step is mul2(acc, v) or div(acc, v). A step whose outcome the product constructor
// would give by adding the operand's factors to the running ones (new bases, or a base whose
// merged power keeps that base, and no zero, infinity or signed-zero and NaN doubles that
// could tie the sort) is recorded without building the intermediate product, so a product of
// n factors costs O(n log n) instead of O(n^2); any other step builds the running product
// and takes the constructor itself. The result is the very tree of the step-by-step fold.
#include <unordered_map>
#include <vector>

#include "sym/expr.hpp"

namespace sym::expr {

class MulFold {
public:
    explicit MulFold(Expr first);
    // acc := mul2(acc, v)
    void times(const Expr& v);
    // acc := div(acc, v)
    void over(const Expr& v);
    Expr result() const;

private:
    void seed(Expr acc);
    void step(const Expr& v);
    Expr built() const;

    Expr node_;              // the running product while no step has been recorded since
    bool recorded_ = false;  // steps recorded since node_ was set
    bool opaque_ = false;    // node_ does not decompose: the next step is taken for real
    // The numbers the next step's coefficient starts from (the leading number of the running
    // product), and its other factors with their merge keys in order of first appearance.
    std::vector<Num> lead_;
    std::vector<Expr> factors_;
    std::unordered_map<Expr, std::size_t, ExprHash> index_;
};

}  // namespace sym::expr
