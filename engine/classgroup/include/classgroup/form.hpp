#pragma once
// Positive definite binary quadratic forms a x^2 + b x y + c y^2: construction from (a, b, D),
// reduction and Gauss composition. Reduced forms stand one-to-one for the classes of the form
// class group of discriminant D = b^2 - 4ac < 0.
#include <cstddef>
#include <cstdint>

#include "bigint/bigint.hpp"

namespace classgroup::form {

// The coefficients are big integers (`Form`) or, for the enumeration of small class groups,
// signed words (`WordForm`, exact while |D| < 2^20: every intermediate stays below 2^62).
template <class T>
struct BasicForm {
    T a, b, c;

    // (a, b, (b^2 - D) / (4a)), the division truncating; exact when b^2 = D mod 4a.
    static BasicForm make(T a, T b, const T& D);
    // The reduced form of the class: |b| <= a <= c, and b >= 0 when |b| = a or a = c.
    BasicForm reduced() const;
    // The reduced form of the composed class (same discriminant).
    BasicForm compose(const BasicForm& other) const;

    friend bool operator==(const BasicForm&, const BasicForm&) = default;
};

using Form = BasicForm<BigInt>;
using WordForm = BasicForm<std::int64_t>;

struct FormHash {
    std::size_t operator()(const Form& f) const;
    std::size_t operator()(const WordForm& f) const;
};

}  // namespace classgroup::form
