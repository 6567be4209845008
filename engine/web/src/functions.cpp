// The dispatch table of the JSON call. A function is one row here naming the handler that
// its group's file defines; names are matched byte for byte, in any order.
#include <vector>

#include "functions_modsym.hpp"
#include "web/call.hpp"

namespace web {

std::span<const Entry> functions() {
    static const std::vector<Entry> table = {
        // e.g. {"level_data", handlers::level_data},
        {"dims", handlers::dims},
        {"characters", handlers::characters},
        {"level_data", handlers::level_data},
        {"hecke_charpoly", handlers::hecke_charpoly},
        {"commute", handlers::commute},
        {"charpoly_exact", handlers::charpoly_exact},
        {"weight2", handlers::charpoly_exact},
        {"batch_exact", handlers::batch_exact},
        {"estimate", handlers::estimate},
        {"estimate_newforms", handlers::estimate_newforms},
        {"charpoly", handlers::charpoly},
        {"charpoly_mod", handlers::charpoly_mod},
    };
    return table;
}

}  // namespace web
