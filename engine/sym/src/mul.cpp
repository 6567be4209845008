// The canonical product: flatten one level, fold numbers into one coefficient, merge equal
// bases by adding exponents, apply the rules of zero and the infinities, distribute a
// coefficient over a lone sum, and sort stably.
#include <algorithm>
#include <unordered_map>

#include "sym/err.hpp"
#include "flatten.hpp"
#include "sym/expr.hpp"

namespace sym::expr {

namespace {

// One base with its exponents: most bases occur once, so the first exponent is held apart
// and only repeats allocate. Base, first exponent and first factor are parts of a factor,
// which outlives the table: they are referred to, not copied.
struct Entry {
    const Expr* key;
    const Expr* x0;
    std::vector<Expr> more;
    const Expr* first;

    bool single() const { return more.empty(); }
    Expr exponent_sum() const {
        if (more.empty()) return *x0;
        std::vector<Expr> all;
        all.reserve(more.size() + 1);
        all.push_back(*x0);
        all.insert(all.end(), more.begin(), more.end());
        return add(std::move(all));
    }
};

// The infinity state after meeting one more infinite or undefined factor.
Const step_infinity(std::optional<Const> state, Const c) {
    if (!state) return c;
    if (*state == Const::Undefined || c == Const::Undefined) return Const::Undefined;
    if (*state == Const::ComplexInf || c == Const::ComplexInf) return Const::ComplexInf;
    // Both signed: the signs multiply.
    return (*state == c) ? Const::PosInf : Const::NegInf;
}

bool exact_zero(const Num& n) { return n.is_exact() && n.is_zero(); }

// The running numeric coefficient. The exact one times an exact number that passes the
// product's size check is that number, so the first exact factor is copied, not multiplied.
// A first factor that outlives the product (a factor node of the input) is referred to,
// not copied.
class Coeff {
public:
    const Num& value() const { return held_ ? *held_ : (unit_ ? one_num() : v_); }
    // x lives as long as this coefficient when `lasting`.
    void times(const Num& x, bool lasting = false) {
        if (unit_ && x.is_exact() && 1 + x.bits() <= MAX_NUM_BITS) {
            if (lasting) held_ = &x;
            else v_ = x;
        } else {
            v_ = Num::mul(value(), x);
            held_ = nullptr;
        }
        unit_ = false;
    }

private:
    static const Num& one_num() {
        static const Num ONE = Num::from_int(1);
        return ONE;
    }
    Num v_;
    const Num* held_ = nullptr;
    bool unit_ = true;
};

// Up to this many distinct keys the base table is searched by a scan.
constexpr std::size_t SCAN_LIMIT = 8;

}  // namespace

Expr mul(std::vector<Expr> factors) {
    std::vector<Expr> flat = flatten_one_level(std::move(factors), Kind::Mul);

    Coeff running;
    bool zero_flag = false;
    std::optional<Const> state;
    std::vector<Entry> table;
    table.reserve(flat.size());
    std::unordered_map<Expr, std::size_t, ExprHash> index;
    for (const Expr& f : flat) {
        if (f->is_num()) {
            if (f->num().is_zero()) zero_flag = true;
            running.times(f->num(), true);
        } else if (f->is_const() && static_cast<int>(f->cst()) > 2) {
            state = step_infinity(state, f->cst());
        } else {
            static const Expr ONE = one();
            const Expr* key = f->is_pow() ? &f->base() : &f;
            const Expr* x = f->is_pow() ? &f->exponent() : &ONE;
            if ((*key)->is_num() && !(*x)->is_num()) {
                key = &f;
                x = &ONE;
            }
            // Few distinct keys: a scan on the cached hashes beats a hash table.
            std::size_t at = table.size();
            if (table.size() <= SCAN_LIMIT) {
                for (std::size_t i = 0; i < table.size(); ++i)
                    if ((*table[i].key)->hash() == (*key)->hash() && *table[i].key == *key) {
                        at = i;
                        break;
                    }
                if (at == table.size() && table.size() == SCAN_LIMIT)
                    for (std::size_t i = 0; i < table.size(); ++i) index.emplace(*table[i].key, i);
            } else if (auto it = index.find(*key); it != index.end()) {
                at = it->second;
            }
            if (at != table.size()) {
                table[at].more.push_back(*x);
            } else {
                if (table.size() >= SCAN_LIMIT) index.emplace(*key, table.size());
                table.push_back(Entry{key, x, {}, &f});
            }
        }
    }

    if (state) {
        const Num& coeff = running.value();
        if (*state == Const::Undefined || zero_flag) return raw_const(Const::Undefined);
        if (table.empty()) {
            const bool nonreal = coeff.is_exact() ? !coeff.im().is_zero() : !(coeff.y() == 0.0);
            if (nonreal) return raw_const(Const::ComplexInf);
            const bool negative = coeff.is_exact() ? coeff.re().is_negative() : coeff.x() < 0.0;
            if ((*state == Const::PosInf || *state == Const::NegInf) && negative)
                return raw_const(*state == Const::PosInf ? Const::NegInf : Const::PosInf);
            return raw_const(*state);
        }
        std::vector<Expr> out;
        if (!coeff.is_one()) out.push_back(raw_num(coeff));
        for (Entry& e : table) {
            Expr x = e.exponent_sum();
            if (x->is_num() && x->num().is_one()) out.push_back(*e.key);
            else out.push_back(raw_pow(*e.key, x));
        }
        out.push_back(raw_const(*state));
        return raw_mul(std::move(out));
    }

    if (exact_zero(running.value())) return zero();
    std::vector<Expr> out;
    out.reserve(table.size() + 1);   // room for the coefficient in front
    for (Entry& e : table) {
        Expr p = e.single() ? *e.first : pow(*e.key, e.exponent_sum());
        if (p->is_num()) {
            running.times(p->num());
        } else if (p->is_mul()) {
            for (const Expr& g : p->args()) {
                if (g->is_num()) running.times(g->num());
                else out.push_back(g);
            }
        } else {
            out.push_back(std::move(p));
        }
    }
    const Num& coeff = running.value();
    if (exact_zero(coeff)) return zero();

    if (out.size() >= 2) {
        bool repeated = false;
        std::vector<const Node*> bases;
        bases.reserve(out.size());
        for (const Expr& f : out) {
            const Expr& b = f->is_pow() ? f->base() : f;
            if (b->is_num() && f->is_pow() && !f->exponent()->is_num()) continue;
            bases.push_back(b.get());
        }
        if (bases.size() <= 4 * SCAN_LIMIT) {
            for (std::size_t i = 0; i < bases.size() && !repeated; ++i)
                for (std::size_t j = 0; j < i && !repeated; ++j)
                    repeated = bases[i]->hash() == bases[j]->hash() && Node::eq(*bases[i], *bases[j]);
        } else {
            std::unordered_map<std::uint64_t, std::vector<const Node*>> seen;
            for (const Node* b : bases) {
                auto& bucket = seen[b->hash()];
                for (const Node* o : bucket) repeated = repeated || Node::eq(*o, *b);
                bucket.push_back(b);
            }
        }
        if (repeated) {
            out.push_back(raw_num(coeff));
            return mul(std::move(out));
        }
    }
    if (out.empty()) return raw_num(coeff);
    if (out.size() == 1) {
        if (coeff.is_one()) return out[0];
        if (out[0]->is_add()) {
            std::vector<Expr> terms;
            terms.reserve(out[0]->args().size());
            for (const Expr& t : out[0]->args()) terms.push_back(mul2(raw_num(coeff), t));
            return add(std::move(terms));
        }
        return raw_mul({raw_num(coeff), out[0]});
    }
    sort_canonical(out);
    if (!coeff.is_one()) out.insert(out.begin(), raw_num(coeff));
    return raw_mul(std::move(out));
}

Expr mul2(Expr a, Expr b) {
    std::vector<Expr> v;
    v.reserve(2);
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return mul(std::move(v));
}

Expr neg(const Expr& a) { return mul2(int_(-1), a); }
Expr sub(const Expr& a, const Expr& b) { return add2(a, neg(b)); }
Expr recip(const Expr& a) { return pow(a, int_(-1)); }

Expr div(const Expr& a, const Expr& b) {
    if (b->is_zero()) {
        if (err::soft() > 0) return raw_const(Const::ComplexInf);
        err::zero_division();
    }
    return mul2(a, pow(b, int_(-1)));
}

}  // namespace sym::expr
