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

// The layout of packed monomials together with an order.
struct Packing {
    std::size_t nvars;
    std::uint32_t bits;
    Order order;

    Key key(std::uint64_t m) const {
        if (order == Order::Lex) return m;
        const std::uint64_t mask = field_mask(bits);
        std::uint64_t deg = 0, rev = 0;
        for (std::size_t i = 0; i < nvars; ++i) {
            const std::uint64_t e = (m >> ((nvars - 1 - i) * bits)) & mask;
            deg += e;
            // Variable i in the field of variable n - 1 - i: the fields in reverse order.
            if (order == Order::DegRevLex) rev |= ((~e) & mask) << (i * bits);
            else if (order == Order::InvLex) rev |= e << (i * bits);
        }
        switch (order) {
            case Order::DegLex: return (static_cast<Key>(deg) << 64) | m;
            case Order::DegRevLex: return (static_cast<Key>(deg) << 64) | rev;
            default: return rev;   // InvLex
        }
    }
};

}  // namespace mpoly::order
