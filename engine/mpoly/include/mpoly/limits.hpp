#pragma once
// Size limits of the polynomial engines. A polynomial that the engines build can be far
// larger than its inputs (a product, a power, a quotient); before such a result could
// exhaust memory, the engine stops with `TooLarge`, which every entry that returns an
// error message turns into that message.
#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace mpoly {

// Terms of one polynomial built by a product, power or division: 2^28 terms of one word
// monomial and one word coefficient are 4 GiB, so an operand, a result and the growth of
// its vectors still fit a 24 GiB machine.
inline constexpr std::uint64_t MAX_TERMS = std::uint64_t{1} << 28;
// Bytes of coefficients of one such polynomial, counted as GMP limbs: the same 4 GiB.
inline constexpr std::uint64_t MAX_BYTES = std::uint64_t{1} << 32;
// Term products of one multiplication: 2^40 of them take hours on one thread, so a larger
// product (which no memory could hold unless its terms collapse) is refused at once.
inline constexpr std::uint64_t MAX_PRODUCTS = std::uint64_t{1} << 40;

// The refusal of a result beyond the limits above. Not a std::exception: it is caught by
// type at the entries with an error channel, never by a handler of general failures.
struct TooLarge {
    std::string message;
};

// "polynomial too large: more than 268435456 terms" and
// "polynomial too large: about N bytes of coefficients", as messages and thrown.
std::string too_many_terms_message();
std::string too_many_bytes_message(std::uint64_t bytes);
[[noreturn]] void too_many_terms();
[[noreturn]] void too_many_bytes(std::uint64_t bytes);

// Runs f, which returns a qn::Result, and turns a TooLarge thrown inside into its error.
template <class F>
auto size_guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (TooLarge& e) {
        return qn::err(std::move(e.message));
    }
}

// Bytes a coefficient of `bits` bits occupies, rounded up to whole limbs.
inline std::uint64_t limb_bytes(std::uint64_t bits) { return (bits + 63) / 64 * 8; }

}  // namespace mpoly
