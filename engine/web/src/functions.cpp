// The dispatch table of the JSON call. A function is one row here naming the handler that
// its group's file defines; names are matched byte for byte, in any order.
#include <vector>

#include "web/arith.hpp"
#include "web/call.hpp"

namespace web {

std::span<const Entry> functions() {
    static const std::vector<Entry> table = {
        // e.g. {"level_data", handlers::level_data},
        {"factor", handlers::factor},
        {"factor_mod", handlers::factor_mod},
        {"mat_det", handlers::mat_det},
        {"mat_rank", handlers::mat_rank},
        {"mat_rref", handlers::mat_rref},
        {"mat_kernel", handlers::mat_kernel},
        {"mat_inverse", handlers::mat_inverse},
        {"mat_charpoly", handlers::mat_charpoly},
        {"mat_solve", handlers::mat_solve},
        {"mat_mul", handlers::mat_mul},
    };
    return table;
}

}  // namespace web
