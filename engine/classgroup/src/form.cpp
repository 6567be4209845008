/*
 * Builds, reduces and composes binary quadratic forms (a, b, c) of one discriminant and hashes
 * them. A single template serves big and word-size coefficients, with the overloaded helpers
 * hiding the difference between the two. Composition ends in reduction, so its result is again the
 * chosen representative of its class.
 */
#include "classgroup/form.hpp"

#include <utility>

#include "bigint/ntheory.hpp"

namespace classgroup::form {

namespace {

// Floored quotient.
std::int64_t fdiv(std::int64_t x, std::int64_t y) {
    std::int64_t q = x / y;
    // Division truncates toward zero, so an inexact quotient of mixed signs is lowered by one: -7
    // / 2 gives -3, then -4.
    if ((x % y != 0) && ((x < 0) != (y < 0))) --q;
    return q;
}
BigInt fdiv(const BigInt& x, const BigInt& y) { return x.div_mod_floor(y).first; }

std::int64_t fmod(std::int64_t x, std::int64_t y) { return x - fdiv(x, y) * y; }
BigInt fmod(const BigInt& x, const BigInt& y) { return x.mod_floor(y); }

bool divides(std::int64_t d, std::int64_t x) { return x % d == 0; }
bool divides(const BigInt& d, const BigInt& x) { return (x % d).is_zero(); }

bool negative(std::int64_t x) { return x < 0; }
bool negative(const BigInt& x) { return x.is_negative(); }

// (g, x, y) with a x + b y = g = gcd(|a|, |b|) >= 0, in the coefficient type of the forms.
ntheory::Bezout<std::int64_t> ext_gcd(std::int64_t a, std::int64_t b) { return ntheory::xgcd(a, b); }
BigInt::ExtendedGcd ext_gcd(const BigInt& a, const BigInt& b) { return a.extended_gcd(b); }

}  // namespace

template <class T>
BasicForm<T> BasicForm<T>::make(T a, T b, const T& D) {
    // Exact only when b^2 = D (mod 4a): a = 2, b = 1, D = -23 gives c = 24 / 8 = 3.
    T c = (b * b - D) / (a * T(4));
    return {std::move(a), std::move(b), std::move(c)};
}

template <class T>
BasicForm<T> BasicForm<T>::reduced() const {
    T a = this->a, b = this->b, c = this->c;
    for (;;) {
        if (b <= -a || b > a) {
            // This q brings b into (-a, a]. c is updated first because it needs the old b: (2, 5,
            // 6) has q = -1 and becomes (2, 1, 3).
            const T q = fdiv(a - b, a * T(2));
            c = a * q * q + b * q + c;
            b = b + a * T(2) * q;
            continue;
        }
        // Each swap strictly lowers a, which stays positive for a positive definite form, so the
        // loop ends.
        if (a > c) {
            std::swap(a, c);
            b = -b;
            continue;
        }
        break;
    }
    // (a, b, a) and (a, -b, a) are equivalent; taking b >= 0 keeps the representative unique.
    if (a == c && negative(b)) b = -b;
    return {std::move(a), std::move(b), std::move(c)};
}

template <class T>
BasicForm<T> BasicForm<T>::compose(const BasicForm& other) const {
    const BasicForm& f1 = a > other.a ? other : *this;
    const BasicForm& f2 = a > other.a ? *this : other;
    // Both b share the parity of the common discriminant, so the halving is exact.
    const T s = (f1.b + f2.b) / T(2);
    const T n = f2.b - s;
    T y1, d;
    if (divides(f1.a, f2.a)) {
        y1 = T(0);
        d = f1.a;
    } else {
        auto e = ext_gcd(f2.a, f1.a);
        d = e.g;
        y1 = e.x;
    }
    // Either branch leaves d1 = gcd(f1.a, f2.a, s); the first saves a gcd when d already divides
    // s.
    T y2, x2, d1;
    if (divides(d, s)) {
        y2 = T(-1);
        x2 = T(0);
        d1 = d;
    } else {
        auto e = ext_gcd(s, d);
        d1 = e.g;
        x2 = e.x;
        y2 = -e.y;
    }
    const T g1 = f1.a / d1, g2 = f2.a / d1;
    // Only r modulo g1 matters, and the small residue limits b3 and c3. Squaring (2, 1, 3) gives
    // d1 = 1, r = 1 and (4, 5, 3), which reduces to (2, -1, 3).
    const T r = fmod(y1 * y2 * n - x2 * f2.c, g1);
    T a3 = g1 * g2;
    T b3 = f2.b + T(2) * g2 * r;
    T c3 = (f2.c * d1 + r * (f2.b + g2 * r)) / g1;
    return BasicForm{std::move(a3), std::move(b3), std::move(c3)}.reduced();
}

template struct BasicForm<BigInt>;
template struct BasicForm<std::int64_t>;

std::size_t FormHash::operator()(const Form& f) const {
    std::size_t h = f.a.hash();
    h ^= f.b.hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= f.c.hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::size_t FormHash::operator()(const WordForm& f) const {
    // The casts make the products wrap modulo 2^64 instead of overflowing a signed type.
    std::uint64_t h = static_cast<std::uint64_t>(f.a) * 0x9e3779b97f4a7c15ULL;
    h ^= static_cast<std::uint64_t>(f.b) + 0x632be59bd9b4e019ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(f.c) * 0xbf58476d1ce4e5b9ULL + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 31));
}

}  // namespace classgroup::form
