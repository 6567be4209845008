// The canonical product: flatten one level, fold numbers into one coefficient, merge equal
// bases by adding exponents, apply the rules of zero and the infinities, distribute a
// coefficient over a lone sum, and sort stably.
#include <algorithm>
#include <unordered_map>

#include "sym/err.hpp"
#include "core/interrupt.hpp"
#include "flatten.hpp"
#include "mul_fold.hpp"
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

// The merge key of a non-numeric factor and its exponent: the base of a power, or the whole
// factor for a numeric base under a symbolic exponent (2^x and 2^y never merge).
std::pair<Expr, Expr> key_exponent(const Expr& f) {
    static const Expr ONE = one();
    if (!f->is_pow()) return {f, ONE};
    if (f->base()->is_num() && !f->exponent()->is_num()) return {f, ONE};
    return {f->base(), f->exponent()};
}

// Whether e holds a double that is zero or NaN: only such numbers make unequal expressions
// tie under canon_cmp (0.0 and -0.0), or make it inconsistent (NaN).
bool has_tying_double(const Expr& e, std::unordered_map<const Node*, bool>* seen) {
    if (e->is_num()) {
        const Num& v = e->num();
        return v.is_double() && (v.x() == 0.0 || v.y() == 0.0 || v.x() != v.x() || v.y() != v.y());
    }
    if (e->args().empty()) return false;
    if (seen) {
        auto [it, fresh] = seen->emplace(e.get(), false);
        if (!fresh) return it->second;
    }
    bool r = false;
    for (const Expr& k : e->args())
        if ((r = has_tying_double(k, seen))) break;
    if (seen) (*seen)[e.get()] = r;
    return r;
}

bool ties(const Expr& e) {
    // Trees with shared subtrees are walked once per node.
    if (e->size() <= 64) return has_tying_double(e, nullptr);
    std::unordered_map<const Node*, bool> seen;
    return has_tying_double(e, &seen);
}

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

MulFold::MulFold(Expr first) { seed(std::move(first)); }

void MulFold::seed(Expr acc) {
    node_ = std::move(acc);
    recorded_ = false;
    opaque_ = false;
    lead_.clear();
    factors_.clear();
    index_.clear();
    const std::vector<Expr> one_factor{node_};
    for (const Expr& f : node_->is_mul() ? node_->args() : one_factor) {
        if (f->is_num()) {
            opaque_ = opaque_ || (f->num().is_exact() && f->num().is_zero());
            lead_.push_back(f->num());
        } else if (f->is_const() && static_cast<int>(f->cst()) > 2) {
            opaque_ = true;
        } else {
            if (ties(f) || !index_.emplace(key_exponent(f).first, factors_.size()).second) opaque_ = true;
            else factors_.push_back(f);
        }
        if (opaque_) return;
    }
}

Expr MulFold::built() const {
    if (!recorded_) return node_;
    const Num c = lead_.empty() ? Num::from_int(1) : lead_[0];
    if (factors_.empty()) return raw_num(c);
    if (factors_.size() == 1) return c.is_one() ? factors_[0] : raw_mul({raw_num(c), factors_[0]});
    std::vector<Expr> out = factors_;
    sort_canonical(out);
    if (!c.is_one()) out.insert(out.begin(), raw_num(c));
    return raw_mul(std::move(out));
}

Expr MulFold::result() const { return built(); }

void MulFold::times(const Expr& v) {
    interrupt::poll();
    step(v);
}

void MulFold::over(const Expr& v) {
    interrupt::poll();
    // A zero divisor fails, or gives complex infinity whatever the numerator, as div does.
    if (v->is_zero()) {
        seed(div(built(), v));
        return;
    }
    step(pow(v, int_(-1)));
}

void MulFold::step(const Expr& v) {
    auto for_real = [&] { seed(mul2(built(), v)); };
    if (opaque_) return for_real();
    // The operand's factors as the constructor meets them: numbers into the coefficient,
    // every other factor under its key.
    std::vector<const Num*> numbers;
    std::vector<std::pair<Expr, Expr>> fresh, merged;   // (key, factor), (key, exponent)
    std::unordered_map<Expr, bool, ExprHash> seen;        // the operand's keys
    const std::vector<Expr> one_factor{v};
    for (const Expr& f : v->is_mul() ? v->args() : one_factor) {
        if (f->is_num()) {
            if (f->num().is_exact() && f->num().is_zero()) return for_real();
            numbers.push_back(&f->num());
            continue;
        }
        if (f->is_const() && static_cast<int>(f->cst()) > 2) return for_real();
        if (ties(f)) return for_real();
        auto [key, x] = key_exponent(f);
        if (!seen.emplace(key, true).second) return for_real();
        if (index_.count(key)) merged.emplace_back(std::move(key), std::move(x));
        else fresh.emplace_back(std::move(key), f);
    }
    // The coefficient as the constructor folds it: the running product's number first.
    Coeff running;
    for (const Num& n : lead_) running.times(n, true);
    for (const Num* n : numbers) running.times(*n, true);
    const Num c = running.value();
    // A merged base must keep its key, as a power that is neither a number nor a product.
    std::vector<std::pair<std::size_t, Expr>> replaced;
    for (auto& [key, x] : merged) {
        const std::size_t at = index_.at(key);
        Expr p = pow(key, add({key_exponent(factors_[at]).second, x}));
        if (p->is_num() || p->is_mul() || ties(p) || !(key_exponent(p).first == key)) return for_real();
        replaced.emplace_back(at, std::move(p));
    }
    // A lone sum under a coefficient other than 1 is distributed over its terms.
    if (factors_.size() + fresh.size() == 1 && !c.is_one()) {
        const Expr& only = !fresh.empty() ? fresh[0].second : !replaced.empty() ? replaced[0].second : factors_[0];
        if (only->is_add()) return for_real();
    }

    for (auto& [at, p] : replaced) factors_[at] = std::move(p);
    for (auto& [key, f] : fresh) {
        index_.emplace(std::move(key), factors_.size());
        factors_.push_back(f);
    }
    lead_.clear();
    if (!c.is_one()) lead_.push_back(c);
    recorded_ = true;
}

}  // namespace sym::expr
