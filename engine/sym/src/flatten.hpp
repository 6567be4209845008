#pragma once
// Sums of sums and products of products are flattened one level before they are built: the
// children of every item of the given kind take its place, in order.
#include <algorithm>
#include <utility>
#include <vector>

#include "sym/expr.hpp"

namespace sym {

inline std::vector<Expr> flatten_one_level(std::vector<Expr> items, Kind kind) {
    if (std::none_of(items.begin(), items.end(), [kind](const Expr& e) { return e->kind() == kind; }))
        return items;
    std::vector<Expr> flat;
    flat.reserve(items.size());
    for (Expr& e : items) {
        if (e->kind() == kind) flat.insert(flat.end(), e->args().begin(), e->args().end());
        else flat.push_back(std::move(e));
    }
    return flat;
}

}  // namespace sym
