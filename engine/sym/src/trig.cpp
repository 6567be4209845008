// Closed forms of the sine at rational multiples of pi built from square roots, and their
// recognition by the inverse functions. Matching is structural: a value is recognised only
// in the canonical form built here.
#include "sym/func.hpp"

namespace sym::func {

namespace {

struct SineKey {
    std::int64_t n, d;
};
// The 13 keys q of sin(q*pi) in [0, 1/2], in table order.
constexpr SineKey SINE_KEYS[13] = {{0, 1}, {1, 12}, {1, 10}, {1, 8}, {1, 6}, {1, 5}, {1, 4},
                                   {3, 10}, {1, 3}, {3, 8}, {2, 5}, {5, 12}, {1, 2}};

Expr sqrt_int(std::int64_t v) { return expr::sqrt(expr::int_(v)); }

// The index must follow the order of SINE_KEYS: entry 4 belongs to q = 1/6 and is sin(pi/6) = 1/2,
// and the default, entry 12, is sin(pi/2) = 1. The values go through the canonical constructors,
// because asin_table compares trees and would miss an equal value spelled differently.
Expr sine_entry(int i) {
    const Expr q4 = expr::rat(1, 4), q2 = expr::half();
    switch (i) {
        case 0: return expr::zero();
        case 1: return expr::mul({q4, expr::sub(sqrt_int(6), sqrt_int(2))});
        case 2: return expr::mul({q4, expr::sub(sqrt_int(5), expr::one())});
        case 3: return expr::mul({q2, expr::sqrt(expr::sub(expr::int_(2), sqrt_int(2)))});
        case 4: return expr::half();
        case 5: return expr::mul({q4, expr::sqrt(expr::sub(expr::int_(10), expr::mul({expr::int_(2), sqrt_int(5)})))});
        case 6: return expr::mul({q2, sqrt_int(2)});
        case 7: return expr::mul({q4, expr::add({sqrt_int(5), expr::one()})});
        case 8: return expr::mul({q2, sqrt_int(3)});
        case 9: return expr::mul({q2, expr::sqrt(expr::add({expr::int_(2), sqrt_int(2)}))});
        case 10: return expr::mul({q4, expr::sqrt(expr::add({expr::int_(10), expr::mul({expr::int_(2), sqrt_int(5)})}))});
        case 11: return expr::mul({q4, expr::add({sqrt_int(6), sqrt_int(2)})});
        default: return expr::one();
    }
}

// v is tan(q*pi). The quarter turn q = 1/2 has no entry, since the tangent has no finite value
// there.
struct TanEntry {
    Expr v;
    Rational q;
};

std::vector<TanEntry> tangent_table() {
    const Expr r2 = sqrt_int(2), r3 = sqrt_int(3);
    return {
        {expr::zero(), Rational(0)},
        {expr::one(), Rational::ratio(1, 4)},
        {r3, Rational::ratio(1, 3)},
        {expr::mul({expr::rat(1, 3), r3}), Rational::ratio(1, 6)},
        {expr::sub(expr::int_(2), r3), Rational::ratio(1, 12)},
        {expr::add({expr::int_(2), r3}), Rational::ratio(5, 12)},
        {expr::sub(r2, expr::one()), Rational::ratio(1, 8)},
        {expr::add({r2, expr::one()}), Rational::ratio(3, 8)},
    };
}

}  // namespace

std::optional<Expr> sin_first_quadrant(const Rational& q) {
    for (int i = 0; i < 13; ++i)
        if (q == Rational::ratio(SINE_KEYS[i].n, SINE_KEYS[i].d)) return sine_entry(i);
    return std::nullopt;
}

// Reduces q modulo 2 into [0, 2), folds the lower half turn up with a sign, then mirrors about
// 1/2. For q = -1/6, r = 11/6, then 5/6 with negate set, then 1/6, giving -1/2. Angles missing
// from the table, such as 1/9, give nullopt.
std::optional<Expr> sin_pi(const Rational& q) {
    const Rational two(2);
    Rational r = q - two * Rational((q / two).floor());
    bool negate = false;
    if (r > Rational(1)) {
        r = r - Rational(1);
        negate = true;
    }
    if (r > Rational::ratio(1, 2)) r = Rational(1) - r;
    auto v = sin_first_quadrant(r);
    if (!v) return std::nullopt;
    return negate ? expr::neg(*v) : *v;
}

// Uses cos(t) = sin(pi/2 - t), so negative arguments reach sin_pi: q = 1 asks for -1/2, which
// reduces to 3/2 and yields -1.
std::optional<Expr> cos_pi(const Rational& q) { return sin_pi(Rational::ratio(1, 2) - q); }

// Returns q with v = sin(q*pi), in the principal range [-1/2, 1/2]. The positive form is tested
// first, so zero gives 0.
std::optional<Rational> asin_table(const Expr& v) {
    for (int i = 0; i < 13; ++i) {
        const Expr s = sine_entry(i);
        const Rational q = Rational::ratio(SINE_KEYS[i].n, SINE_KEYS[i].d);
        if (s == v) return q;
        if (expr::neg(s) == v) return -q;
    }
    return std::nullopt;
}

// The same search for tangents, with results between -5/12 and 5/12; negative values are found by
// negating the entries.
std::optional<Rational> atan_table(const Expr& v) {
    for (auto& [w, q] : tangent_table()) {
        if (w == v) return q;
        if (expr::neg(w) == v) return -q;
    }
    return std::nullopt;
}

}  // namespace sym::func
