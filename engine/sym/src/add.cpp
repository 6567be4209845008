// The canonical sum: flatten one level, fold numbers, collect like terms by their rests in
// order of first appearance, apply the rules of the infinities, and sort stably.
#include <unordered_map>

#include "sym/expr.hpp"

namespace sym::expr {

Expr add(std::vector<Expr> terms) {
    std::vector<Expr> flat;
    flat.reserve(terms.size());
    for (Expr& t : terms) {
        if (t->is_add()) flat.insert(flat.end(), t->args().begin(), t->args().end());
        else flat.push_back(std::move(t));
    }
    if (flat.size() == 1 && !flat[0]->is_num() && !flat[0]->is_mul() && !(flat[0]->is_const() && static_cast<int>(flat[0]->cst()) > 2))
        return flat[0];

    Num acc;
    std::vector<Const> infinities;
    std::vector<std::pair<Expr, Num>> table;
    // The term that made each entry while it is the only one: a product led by its
    // coefficient is then output as it came, instead of being rebuilt equal.
    std::vector<Expr> origin;
    std::unordered_map<Expr, std::size_t, ExprHash> index;
    index.reserve(flat.size());
    for (const Expr& t : flat) {
        if (t->is_num()) {
            acc = Num::add(acc, t->num());
        } else if (t->is_const() && static_cast<int>(t->cst()) > 2) {
            infinities.push_back(t->cst());
        } else {
            // split_coeff without copying the coefficient: a product led by a number
            // contributes that number, anything else the coefficient 1.
            static const Num ONE = Num::from_int(1);
            const bool led = t->is_mul() && !t->args().empty() && t->args()[0]->is_num();
            const Num& c = led ? t->args()[0]->num() : ONE;
            Expr rest = led ? split_coeff(t).second : t;
            auto it = index.find(rest);
            if (it != index.end()) {
                Num& slot = table[it->second].second;
                slot = Num::add(slot, c);
                origin[it->second] = Expr();
            } else {
                index.emplace(rest, table.size());
                table.emplace_back(std::move(rest), c);
                origin.push_back(t);
            }
        }
    }

    if (!infinities.empty()) {
        bool undef = false, pos = false, negv = false, cinf = false;
        for (Const c : infinities) {
            undef |= c == Const::Undefined;
            pos |= c == Const::PosInf;
            negv |= c == Const::NegInf;
            cinf |= c == Const::ComplexInf;
        }
        if (undef || (pos && negv) || (cinf && infinities.size() > 1)) return raw_const(Const::Undefined);
        return raw_const(infinities[0]);
    }

    std::vector<Expr> out;
    out.reserve(table.size() + 1);
    for (std::size_t idx = 0; idx < table.size(); ++idx) {
        auto& [rest, c] = table[idx];
        if (c.is_exact() && c.is_zero()) continue;
        const Expr& o = origin[idx];
        if (o && o->is_mul() && o->args().size() >= 2 && o->args()[0]->is_num() && !c.is_one() && !c.is_zero()) {
            bool flat = true;
            for (std::size_t j = 1; j < o->args().size() && flat; ++j) flat = !o->args()[j]->is_mul() && !o->args()[j]->is_num();
            if (flat) {
                out.push_back(o);
                continue;
            }
        }
        if (c.is_double() && c.is_zero()) {
            acc = Num::add(acc, Num::dbl(0.0, 0.0));
            continue;
        }
        if (c.is_one()) {
            out.push_back(rest);
        } else if (rest->is_num() && rest->num().is_one()) {
            out.push_back(raw_num(c));
        } else {
            std::vector<Expr> f;
            f.push_back(raw_num(c));
            if (rest->is_mul()) f.insert(f.end(), rest->args().begin(), rest->args().end());
            else f.push_back(rest);
            out.push_back(raw_mul(std::move(f)));
        }
    }
    if (acc.is_zero()) {
        if (out.empty()) return raw_num(acc);
        if (out.size() == 1) return out[0];
    } else {
        if (out.empty()) return raw_num(acc);
        out.push_back(raw_num(acc));
    }
    stable_sort(out, canon_cmp);
    return raw_add(std::move(out));
}

Expr add2(Expr a, Expr b) {
    std::vector<Expr> v;
    v.reserve(2);
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return add(std::move(v));
}

}  // namespace sym::expr
