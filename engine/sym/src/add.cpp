// The canonical sum: flatten one level, fold numbers, collect like terms by their rests in
// order of first appearance, apply the rules of the infinities, and sort stably.
#include <algorithm>
#include <unordered_map>

#include "flatten.hpp"
#include "sym/expr.hpp"
#include "unmade.hpp"

namespace sym::expr {

namespace {

// The rest of a term once its numeric coefficient is split off, without making a node for
// it: either an existing node, or the product of the factors after the leading number of a
// product with three or more factors (the node split_coeff would make, not made unless the
// sum needs it).
struct Rest {
    const Expr* ref = nullptr;   // the existing node, or null for the product of kids[0, n)
    const Node* node = nullptr;
    const Expr* kids = nullptr;
    std::size_t n = 0;
    std::uint64_t hash = 0;
    // The entry's coefficient: the number of the term that made it (terms outlive the sum's
    // construction), until a like term adds to it among the sums.
    const Num* coeff = nullptr;
    // The term that made the entry while it is the only one: a product led by its
    // coefficient is then output as it came, instead of being rebuilt equal.
    const Expr* origin = nullptr;

    bool virtual_mul() const { return node == nullptr; }
    // Node::eq of the two rests.
    friend bool operator==(const Rest& a, const Rest& b) {
        if (a.hash != b.hash) return false;
        if (!a.virtual_mul() && !b.virtual_mul()) return Node::eq(*a.node, *b.node);
        const Expr* ka = a.virtual_mul() ? a.kids : nullptr;
        const Expr* kb = b.virtual_mul() ? b.kids : nullptr;
        std::size_t na = a.n, nb = b.n;
        if (!ka) {
            if (!a.node->is_mul()) return false;
            ka = a.node->args().data();
            na = a.node->args().size();
        }
        if (!kb) {
            if (!b.node->is_mul()) return false;
            kb = b.node->args().data();
            nb = b.node->args().size();
        }
        if (na != nb) return false;
        for (std::size_t i = 0; i < na; ++i)
            if (!(ka[i] == kb[i])) return false;
        return true;
    }
};

// Open addressing over the table of distinct rests: no allocation per term. Short sums are
// searched by a scan instead, with no table at all.
class RestIndex {
public:
    explicit RestIndex(std::size_t n) {
        if (n <= SCAN_LIMIT) return;
        std::size_t cap = 16;
        while (cap < 2 * n) cap *= 2;
        slots_.assign(cap, EMPTY);
        mask_ = cap - 1;
    }
    // The entry of r, or EMPTY after recording `fresh` as its entry.
    std::uint32_t find_or_add(const Rest& r, const std::vector<Rest>& rests, std::uint32_t fresh) {
        if (slots_.empty()) {
            for (std::uint32_t i = 0; i < fresh; ++i)
                if (rests[i] == r) return i;
            return EMPTY;
        }
        for (std::size_t i = static_cast<std::size_t>(r.hash) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == EMPTY) {
                slots_[i] = fresh;
                return EMPTY;
            }
            if (rests[slots_[i]] == r) return slots_[i];
        }
    }
    static constexpr std::uint32_t EMPTY = ~std::uint32_t{0};

private:
    static constexpr std::size_t SCAN_LIMIT = 8;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

Expr add(std::vector<Expr> terms) {
    std::vector<Expr> flat = flatten_one_level(std::move(terms), Kind::Add);
    if (flat.size() == 1 && !flat[0]->is_num() && !flat[0]->is_mul() && !(flat[0]->is_const() && static_cast<int>(flat[0]->cst()) > 2))
        return flat[0];

    Num acc;
    std::vector<Const> infinities;
    std::vector<Rest> rests;
    std::vector<Num> sums;
    rests.reserve(flat.size());
    RestIndex index(flat.size());
    // The rests split_coeff would have made as nodes: they count as made (the measure of
    // work of nodes_made does not depend on how a sum looks its terms up).
    std::uint64_t unmade = 0;
    static const Num ONE = Num::from_int(1);
    for (const Expr& t : flat) {
        if (t->is_num()) {
            acc = Num::add(acc, t->num());
        } else if (t->is_const() && static_cast<int>(t->cst()) > 2) {
            infinities.push_back(t->cst());
        } else {
            // split_coeff without copying the coefficient: a product led by a number
            // contributes that number, anything else the coefficient 1.
            const bool led = t->is_mul() && !t->args().empty() && t->args()[0]->is_num();
            const Num& c = led ? t->args()[0]->num() : ONE;
            Rest r;
            if (led && t->args().size() >= 3) {
                r.kids = t->args().data() + 1;
                r.n = t->args().size() - 1;
                r.hash = mul_hash(r.kids, r.n);
                ++unmade;
            } else {
                r.ref = led ? &t->args()[1] : &t;
                r.node = r.ref->get();
                r.hash = r.node->hash();
            }
            const std::uint32_t at = index.find_or_add(r, rests, static_cast<std::uint32_t>(rests.size()));
            if (at != RestIndex::EMPTY) {
                Rest& entry = rests[at];
                if (entry.origin) {
                    // Never more sums than terms: reserved once, the addresses stay put.
                    if (sums.capacity() == 0) sums.reserve(flat.size());
                    sums.push_back(Num::add(*entry.coeff, c));
                    entry.coeff = &sums.back();
                } else {
                    sums[static_cast<std::size_t>(entry.coeff - sums.data())] = Num::add(*entry.coeff, c);
                }
                entry.origin = nullptr;
            } else {
                r.coeff = &c;
                r.origin = &t;
                rests.push_back(r);
            }
        }
    }
    if (!infinities.empty()) {
        count_unmade_nodes(unmade);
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
    out.reserve(rests.size() + 1);
    for (std::size_t idx = 0; idx < rests.size(); ++idx) {
        const Rest& rest = rests[idx];
        const Num& c = *rest.coeff;
        if (c.is_exact() && c.is_zero()) continue;
        if (const Expr* o = rest.origin; o && (*o)->is_mul() && (*o)->args().size() >= 2 && (*o)->args()[0]->is_num() &&
                                         !c.is_one() && !c.is_zero()) {
            const auto& f = (*o)->args();
            bool plain = true;
            for (std::size_t j = 1; j < f.size() && plain; ++j) plain = !f[j]->is_mul() && !f[j]->is_num();
            if (plain) {
                out.push_back(*o);
                continue;
            }
        }
        if (c.is_double() && c.is_zero()) {
            acc = Num::add(acc, Num::dbl(0.0, 0.0));
            continue;
        }
        if (c.is_one()) {
            if (rest.virtual_mul()) {
                --unmade;   // made now, and counted by raw_mul
                out.push_back(raw_mul(std::vector<Expr>(rest.kids, rest.kids + rest.n)));
            } else {
                out.push_back(*rest.ref);
            }
        } else if (!rest.virtual_mul() && rest.node->is_num() && rest.node->num().is_one()) {
            out.push_back(raw_num(c));
        } else {
            std::vector<Expr> f;
            f.push_back(raw_num(c));
            if (rest.virtual_mul()) f.insert(f.end(), rest.kids, rest.kids + rest.n);
            else if (rest.node->is_mul()) f.insert(f.end(), rest.node->args().begin(), rest.node->args().end());
            else f.push_back(*rest.ref);
            out.push_back(raw_mul(std::move(f)));
        }
    }
    count_unmade_nodes(unmade);
    if (acc.is_zero()) {
        if (out.empty()) return raw_num(acc);
        if (out.size() == 1) return out[0];
    } else {
        if (out.empty()) return raw_num(acc);
        out.push_back(raw_num(acc));
    }
    sort_canonical(out);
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
