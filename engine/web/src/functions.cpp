// The dispatch table of the JSON call. A function is one row here naming the handler that
// its group's file defines; names are matched byte for byte, in any order.
#include <vector>

#include "functions_ap.hpp"
#include "web/call.hpp"

namespace web {

std::span<const Entry> functions() {
    static const std::vector<Entry> table = {
        // elliptic curves
        {"ap", handlers::ap},
        {"aplist", handlers::aplist},
        {"aplist_many", handlers::aplist_many},
        {"moments", handlers::moments},
    };
    return table;
}

}  // namespace web
