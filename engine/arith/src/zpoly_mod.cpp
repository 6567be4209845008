/*
 * Arithmetic on integer polynomials modulo a positive m, lowest coefficient first. Sums, products
 * and multiples are formed exactly over the integers and reduced once at the end, while division
 * also reduces each quotient digit as it goes. Results have coefficients in [0, m) and no leading
 * zeros, so zero is the empty polynomial.
 */
#include "arith/zpoly_mod.hpp"

#include <algorithm>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zpoly {

namespace {

// Floored remainders are non-negative, so -1 modulo 5 becomes 4. Leading terms may vanish here,
// hence the trim.
void reduce_in_place(Poly& a, const BigInt& m) {
    for (BigInt& c : a) mpz_fdiv_r(c.raw(), c.raw(), m.raw());
    while (!a.empty() && a.back().is_zero()) a.pop_back();
}

}  // namespace

Poly reduce_mod(Poly a, const BigInt& m) {
    qn::check(m.signum() > 0, "modulus must be positive");
    reduce_in_place(a, m);
    return a;
}

Poly add_mod(Slice a, Slice b, const BigInt& m) { return reduce_mod(add(a, b), m); }

Poly sub_mod(Slice a, Slice b, const BigInt& m) { return reduce_mod(sub(a, b), m); }

Poly mul_mod(Slice a, Slice b, const BigInt& m) { return reduce_mod(mul(a, b), m); }

Poly scale_mod(Slice a, const BigInt& c, const BigInt& m) {
    Poly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] * c;
    return reduce_mod(std::move(r), m);
}

std::pair<Poly, Poly> divrem_mod(Poly r, Slice b, const BigInt& m) {
    // Reducing first exposes the true leading coefficient: 5x + 1 modulo 5 is the constant 1.
    const Poly d = reduce_mod(Poly(b.begin(), b.end()), m);
    if (d.empty()) qn::panic("division by zero polynomial");
    while (!r.empty() && r.back().is_zero()) r.pop_back();
    if (r.size() < d.size()) return {Poly{}, reduce_mod(std::move(r), m)};
    const bool monic = d.back().is_one();
    BigInt inv(1);
    if (!monic) {
        auto i = d.back().modinv(m);
        if (!i) qn::panic("leading coefficient not invertible");
        inv = std::move(*i);
    }
    // Classical division; a remainder coefficient is reduced when it becomes a quotient
    // digit, the rest at the end.
    const std::size_t lb = d.size();
    Poly q(r.size() - lb + 1);
    for (std::size_t i = q.size(); i-- > 0;) {
        if ((i & 63) == 0) interrupt::poll();
        BigInt& c = q[i];
        // Earlier steps leave this coefficient unreduced, possibly negative.
        mpz_fdiv_r(c.raw(), r[i + lb - 1].raw(), m.raw());
        if (!monic) {
            c *= inv;
            mpz_fdiv_r(c.raw(), c.raw(), m.raw());
        }
        if (c.is_zero()) continue;
        // The leading product is skipped: modulo m it would only cancel r[i + lb - 1], which the
        // resize drops.
        for (std::size_t j = 0; j + 1 < lb; ++j) bigint::submul(r[i + j], c, d[j]);
    }
    r.resize(lb - 1);
    reduce_in_place(r, m);
    while (!q.empty() && q.back().is_zero()) q.pop_back();
    return {std::move(q), std::move(r)};
}

}  // namespace zpoly
