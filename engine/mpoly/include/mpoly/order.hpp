#pragma once
// Term orders and their 128-bit monomial keys. A ZPoly is always stored in lexicographic
// order of its packed words; algorithms that need another order compare the keys computed
// here from the packed word, without unpacking: a larger key is a larger monomial.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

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

// f(std::integral_constant<std::size_t, N>{}) for the N = n fields that the unrolled loops
// know (2 to 12), else with N = 0: the dispatch on n once, outside the loop it picks.
template <class F>
[[gnu::always_inline]] inline decltype(auto) by_fields(std::size_t n, F&& f) {
    switch (n) {
        case 2: return f(std::integral_constant<std::size_t, 2>{});
        case 3: return f(std::integral_constant<std::size_t, 3>{});
        case 4: return f(std::integral_constant<std::size_t, 4>{});
        case 5: return f(std::integral_constant<std::size_t, 5>{});
        case 6: return f(std::integral_constant<std::size_t, 6>{});
        case 7: return f(std::integral_constant<std::size_t, 7>{});
        case 8: return f(std::integral_constant<std::size_t, 8>{});
        case 9: return f(std::integral_constant<std::size_t, 9>{});
        case 10: return f(std::integral_constant<std::size_t, 10>{});
        case 11: return f(std::integral_constant<std::size_t, 11>{});
        case 12: return f(std::integral_constant<std::size_t, 12>{});
        default: return f(std::integral_constant<std::size_t, 0>{});
    }
}

// The DegRevLex key of a monomial of N fields of b bits, or of n fields when N is 0 (the loop
// is unrolled for a fixed N), `mask` the field mask: the fields from the lowest (the last
// variable's) up, each complemented and shifted in below the ones before, so that variable i
// lands in the field of variable n - 1 - i. With two or more variables a field has at most 32
// bits.
template <std::size_t N>
inline Key degrevlex(std::uint64_t m, unsigned b, std::uint64_t mask, std::size_t n = N) {
    const std::size_t count = N != 0 ? N : n;
    std::uint64_t x = m, deg = x & mask, rev = deg ^ mask;
    #pragma GCC unroll 16
    for (std::size_t i = 1; i < count; ++i) {
        x >>= b;
        const std::uint64_t e = x & mask;
        deg += e;
        rev = (rev << b) | (e ^ mask);
    }
    return (static_cast<Key>(deg) << 64) | rev;
}

// The low N fields of 8 bits (N <= 8).
template <std::size_t N>
inline constexpr std::uint64_t LOW8 = N == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * N)) - 1;

// The sum of the low N fields of 8 bits (N <= 8): over pairs of fields in 16-bit lanes, then
// over the lanes by one product.
template <std::size_t N>
inline std::uint64_t degree8(std::uint64_t m) {
    static_assert(N >= 1 && N <= 8);
    constexpr std::uint64_t lanes = 0x00ff00ff00ff00ffull;
    const std::uint64_t y = m & LOW8<N>;
    const std::uint64_t pairs = (y & lanes) + ((y >> 8) & lanes);
    return (pairs * 0x0001000100010001ull) >> 48;
}

// degrevlex<N> for fields of 8 bits (N <= 8): the fields reversed by one byte swap.
template <std::size_t N>
inline Key degrevlex8(std::uint64_t m) {
    const std::uint64_t rev = (__builtin_bswap64(m & LOW8<N>) >> (64 - 8 * N)) ^ LOW8<N>;
    return (static_cast<Key>(degree8<N>(m)) << 64) | rev;
}

// The DegRevLex key of m with N fields (N != 0) of b bits under `mask`.
template <std::size_t N>
[[gnu::always_inline]] inline Key degrevlex_of(std::uint64_t m, unsigned b, std::uint64_t mask) {
    if constexpr (N <= 8) {
        if (b == 8) return degrevlex8<N>(m);
    }
    return degrevlex<N>(m, b, mask);
}

}  // namespace detail

// The layout of packed monomials together with an order.
struct Packing {
    std::size_t nvars;
    std::uint32_t bits;
    Order order;

    [[gnu::always_inline]] Key key(std::uint64_t m) const {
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
        if (nvars == 0) return 0;
        return detail::by_fields(nvars, [&](auto fields) -> Key {
            constexpr std::size_t N = decltype(fields)::value;
            if constexpr (N != 0) return detail::degrevlex_of<N>(m, bits, mask);
            return detail::degrevlex<N>(m, bits, mask, nvars);
        });
    }
};

// f(t, key of m[t]) for t in [0, len), in order: for DegRevLex the dispatch on the field count
// is made once, outside the loop.
template <class F>
inline void for_each_key(const Packing& pk, const std::uint64_t* m, std::size_t len, F&& f) {
    if (pk.order != Order::DegRevLex) {
        for (std::size_t t = 0; t < len; ++t) f(t, pk.key(m[t]));
        return;
    }
    detail::by_fields(pk.nvars, [&](auto fields) {
        constexpr std::size_t N = decltype(fields)::value;
        if constexpr (N == 0) {
            for (std::size_t t = 0; t < len; ++t) f(t, pk.key(m[t]));
        } else {
            if constexpr (N <= 8) {
                if (pk.bits == 8) {
                    for (std::size_t t = 0; t < len; ++t) f(t, detail::degrevlex8<N>(m[t]));
                    return;
                }
            }
            const std::uint64_t mask = field_mask(pk.bits);
            for (std::size_t t = 0; t < len; ++t) f(t, detail::degrevlex<N>(m[t], pk.bits, mask));
        }
    });
}

}  // namespace mpoly::order
