/*
 * Maps the short and long names of monomial orders to Order values; case matters, as "Dp" and "dp"
 * name different orders.
 */
#include "mpoly/order.hpp"

namespace mpoly::order {

std::optional<Order> parse(std::string_view name) {
    if (name == "lp" || name == "lex") return Order::Lex;
    if (name == "Dp" || name == "deglex") return Order::DegLex;
    if (name == "dp" || name == "grevlex" || name == "degrevlex") return Order::DegRevLex;
    if (name == "rp" || name == "invlex") return Order::InvLex;
    return std::nullopt;
}

}  // namespace mpoly::order
