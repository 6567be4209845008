#pragma once
// Term orders and their 128-bit monomial keys. A ZPoly is always stored in lexicographic
// order of its packed words; algorithms that need another order compare the keys computed
// here from the packed word, without unpacking: a larger key is a larger monomial.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "mpoly/zpoly.hpp"

namespace mpoly::order {

enum class Order : std::uint8_t {
    Lex = 0,         // compare x_1, then x_2, ...
    DegLex = 1,      // total degree, then Lex
    DegRevLex = 2,   // total degree, then the smaller exponent of x_n wins, then of x_(n-1), ...
    InvLex = 3,      // Lex with the variables taken last first
};

// "lp"/"lex", "Dp"/"deglex", "dp"/"grevlex"/"degrevlex", "rp"/"invlex"; case-sensitive,
// nothing around them. Anything else gives none.
std::optional<Order> parse(std::string_view name);

using Key = unsigned __int128;

namespace detail {

// The DegRevLex key of a monomial of N fields of b bits (N >= 2, so b <= 32), `mask` the
// field mask: Packing::key's loop for a fixed number of fields, unrolled.
template <std::size_t N>
inline Key degrevlex(std::uint64_t m, unsigned b, std::uint64_t mask) {
    std::uint64_t x = m, deg = x & mask, rev = deg ^ mask;
    #pragma GCC unroll 16
    for (std::size_t i = 1; i < N; ++i) {
        x >>= b;
        const std::uint64_t e = x & mask;
        deg += e;
        rev = (rev << b) | (e ^ mask);
    }
    return (static_cast<Key>(deg) << 64) | rev;
}

}  // namespace detail

// The layout of packed monomials together with an order.
struct Packing {
    std::size_t nvars;
    std::uint32_t bits;
    Order order;

    Key key(std::uint64_t m) const {
        if (order == Order::Lex) return m;
        const std::uint64_t mask = field_mask(bits);
        if (order == Order::DegLex) {
            std::uint64_t deg = 0;
            for (std::size_t i = 0; i < nvars; ++i) deg += exponent(m, i, nvars, bits);
            return (static_cast<Key>(deg) << 64) | m;
        }
        if (order == Order::InvLex) {
            // Variable i in the field of variable n - 1 - i: the fields in reverse order.
            std::uint64_t rev = 0;
            for (std::size_t i = 0; i < nvars; ++i) rev |= ((m >> ((nvars - 1 - i) * bits)) & mask) << (i * bits);
            return rev;
        }
        switch (nvars) {
            case 0: return 0;
            case 2: return detail::degrevlex<2>(m, bits, mask);
            case 3: return detail::degrevlex<3>(m, bits, mask);
            case 4: return detail::degrevlex<4>(m, bits, mask);
            case 5: return detail::degrevlex<5>(m, bits, mask);
            case 6: return detail::degrevlex<6>(m, bits, mask);
            case 7: return detail::degrevlex<7>(m, bits, mask);
            case 8: return detail::degrevlex<8>(m, bits, mask);
            case 9: return detail::degrevlex<9>(m, bits, mask);
            case 10: return detail::degrevlex<10>(m, bits, mask);
            case 11: return detail::degrevlex<11>(m, bits, mask);
            case 12: return detail::degrevlex<12>(m, bits, mask);
            default: break;
        }
        // DegRevLex: the fields from the lowest (the last variable's) up, each complemented and
        // shifted in below the ones before, so that variable i lands in the field of variable
        // n - 1 - i. With two or more variables a field has at most 32 bits.
        std::uint64_t x = m, rev = x & mask;
        std::uint64_t deg = rev;
        rev ^= mask;
        for (std::size_t i = 1; i < nvars; ++i) {
            x >>= bits;
            const std::uint64_t e = x & mask;
            deg += e;
            rev = (rev << bits) | (e ^ mask);
        }
        return (static_cast<Key>(deg) << 64) | rev;
    }

};

}  // namespace mpoly::order
