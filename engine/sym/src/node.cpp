// Nodes: construction with the structural hash (SipHash-1-3, keys 0 and 0, so hashes repeat
// in every run), structural equality, the canonical order and the small views.
#include <bit>
#include <charconv>
#include <cstring>
#include <set>

#include "core/free_list.hpp"
#include "sym/err.hpp"
#include "sym/expr.hpp"
#include "unmade.hpp"

namespace sym {

namespace {

// Streaming SipHash-1-3 with zero keys.
class SipHasher {
public:
    // Input may be split across calls in any way without changing the hash, since only the byte
    // sequence counts. Bytes that don't fill a word wait in tail_, lowest first.
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        len_ += n;
        // Whole little-endian words straight into the state while the tail is empty.
        while (ntail_ == 0 && n >= 8) {
            std::uint64_t m;
            std::memcpy(&m, p, 8);
            block(from_le(m));
            p += 8;
            n -= 8;
        }
        // Takes the last n < 8 bytes, or the whole input when an earlier call left a partial tail,
        // since the word loop above runs only on an empty one.
        while (n > 0) {
            tail_ |= static_cast<std::uint64_t>(*p) << (8 * ntail_);
            ++p;
            --n;
            if (++ntail_ == 8) {
                block(tail_);
                tail_ = 0;
                ntail_ = 0;
            }
        }
    }
    void byte(std::uint8_t b) { bytes(&b, 1); }
    void u64(std::uint64_t v) {
        // The eight bytes of v, low first, complete the pending tail to a word and leave
        // their high part as the next tail.
        len_ += 8;
        // An empty tail needs its own path: the shift below would be 64 - 0 = 64, which is
        // undefined for a 64-bit value.
        if (ntail_ == 0) {
            block(v);
            return;
        }
        // With one byte pending, shift is 8: the low seven bytes of v complete the word and its
        // top byte becomes the new tail. Eight bytes came in and eight went out, so ntail_ stays
        // as it was.
        const int shift = 8 * ntail_;
        block(tail_ | (v << shift));
        tail_ = v >> (64 - shift);
    }
    // Splits by shifts rather than by copying memory, so the bytes come low first on any host.
    void u32(std::uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 4);
    }
    void text(const std::string& s) {
        bytes(s.data(), s.size());
        // The end mark keeps neighbouring fields apart: without it "ab" then "c" would feed the
        // same bytes as "a" then "bc". UTF-8 text never contains 0xFF.
        byte(0xFF);
    }
    // The decimal text of an integer and the end mark; machine-size values without
    // building a string.
    void decimal(const BigInt& v) {
        if (mpz_fits_slong_p(v.raw())) {
            // A 64-bit long needs at most 20 characters with its sign, so to_chars cannot run out
            // of room.
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, mpz_get_si(v.raw()));
            bytes(buf, static_cast<std::size_t>(r.ptr - buf));
            byte(0xFF);
            return;
        }
        text(v.to_string());
    }
    // The last word holds up to seven pending bytes and, in its top byte, the total length modulo
    // 256: after 9 bytes it is the ninth byte with 9 on top. One round absorbs the word and three
    // close the hash. The state is changed and not reset, so call this once, after all input.
    std::uint64_t finish() {
        const std::uint64_t b = (static_cast<std::uint64_t>(len_ & 0xff) << 56) | tail_;
        v3_ ^= b;
        round();
        v0_ ^= b;
        v2_ ^= 0xff;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    static std::uint64_t from_le(std::uint64_t m) {
        if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(m);
        return m;
    }
    void round() {
        v0_ += v1_; v1_ = std::rotl(v1_, 13); v1_ ^= v0_; v0_ = std::rotl(v0_, 32);
        v2_ += v3_; v3_ = std::rotl(v3_, 16); v3_ ^= v2_;
        v0_ += v3_; v3_ = std::rotl(v3_, 21); v3_ ^= v0_;
        v2_ += v1_; v1_ = std::rotl(v1_, 17); v1_ ^= v2_; v2_ = std::rotl(v2_, 32);
    }
    void block(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL, v3_ = 0x7465646279746573ULL;
    // Holds ntail_ bytes (0 to 7 between calls) with zeros above them; block and finish combine it
    // by OR and rely on those zeros.
    std::uint64_t tail_ = 0;
    int ntail_ = 0;
    std::uint64_t len_ = 0;
};

// Takes the exact bit pattern, so 0.0 and -0.0 feed different words to the hash.
std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

int rank(Kind k) {
    // Indexed by the numeric value of Kind, so a change to that enum must be matched here. The
    // entries decide the canonical order between kinds: value 2 sorts before value 1.
    static constexpr int RANK[8] = {0, 2, 1, 5, 4, 3, 6, 7};
    return RANK[static_cast<int>(k)];
}

int sgn(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Compares as unsigned bytes, and a proper prefix comes first: "x" before "x1". The result is
// reduced to -1, 0 or 1.
int cmp_bytes(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return sgn(c);
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Lexicographic: the first differing pair decides, whatever the lengths, and length counts only
// when one list is a prefix of the other. It recurses through canon_cmp.
int cmp_seq(const std::vector<Expr>& a, const std::vector<Expr>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (int c = expr::canon_cmp(a[i], b[i])) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

// One counter per thread, so it needs no atomics and measures only the work of the thread that
// reads it.
static thread_local std::uint64_t NODES_MADE = 0;

struct NodeBuilder {
    using Data = std::variant<std::monostate, Num, std::string, Fun>;
    static Expr make(Kind kind, std::uint8_t code, Data data, std::vector<Expr> kids) {
        ++NODES_MADE;
        Node* n = new Node;
        n->kind_ = kind;
        n->code_ = code;
        n->data_ = std::move(data);
        n->kids_ = std::move(kids);
        return finish(n);
    }
    // Expects kind, code, data and children to be set already. Children are finished nodes, so
    // depth and hash come from their stored values without walking the tree again.
    static Expr finish(Node* n) {
        SipHasher h;
        h.byte(static_cast<std::uint8_t>(n->kind_));
        std::uint32_t depth = 0;
        std::uint64_t size = 1;
        constexpr std::uint64_t SIZE_CAP = std::uint64_t{1} << 63;
        for (const Expr& k : n->kids_) {
            depth = std::max(depth, k->depth_);
            size = std::min(SIZE_CAP, size + k->size_);
        }
        n->depth_ = depth + 1;
        n->size_ = size;
        switch (n->kind_) {
            case Kind::Num: {
                const Num& v = n->num();
                if (v.is_exact()) {
                    // The mark separates exact numbers from doubles. An exact value feeds four
                    // integers, numerator and denominator of the real and then the imaginary part,
                    // each closed by its own end mark.
                    h.byte(0);
                    h.decimal(v.re().num());
                    h.decimal(v.re().den());
                    h.decimal(v.im().num());
                    h.decimal(v.im().den());
                } else {
                    h.byte(1);
                    h.u64(bits_of(v.x()));
                    h.u64(bits_of(v.y()));
                }
                break;
            }
            case Kind::Sym: h.text(n->name()); break;
            case Kind::Const: h.u64(n->code_); break;
            case Kind::Add:
            case Kind::Mul:
            case Kind::Pow:
                // mul_hash repeats this sequence for products, so the two must change together.
                for (const Expr& k : n->kids_) h.u64(k->hash_);
                break;
            case Kind::Fun: {
                const Fun& f = n->fun();
                h.u64(f.index());
                if (f.kind == FunKind::User) h.text(f.name);
                if (f.kind == FunKind::Deriv) {
                    h.text(f.name);
                    // The count goes in before the positions, so a longer position list cannot be
                    // read as a shorter one followed by argument hashes.
                    h.u64(f.pos.size());
                    for (std::uint32_t p : f.pos) h.u32(p);
                }
                for (const Expr& k : n->kids_) h.u64(k->hash_);
                break;
            }
            case Kind::Rel:
                // The relation code comes first, so two relations with the same sides but
                // different codes feed different input.
                h.u64(n->code_);
                for (const Expr& k : n->kids_) h.u64(k->hash_);
                break;
        }
        n->hash_ = h.finish();
        Expr e = make_node(n);
        // Checked only once e owns the node, so that an exception thrown here frees it during
        // unwinding. A depth of exactly MAX_DEPTH is still accepted.
        if (n->depth_ > MAX_DEPTH) err::value_error("expression nested too deeply");
        return e;
    }
};

// Takes over a raw node by setting its count to 1 instead of adding to it, so it may be called
// only once per node. Relaxed order is enough because no other thread can see the node yet.
Expr make_node(Node* n) {
    Expr e;
    e.p_ = n;
    n->refs_.store(1, std::memory_order_relaxed);
    return e;
}

namespace {

// Expressions are built and dropped by the thousand, and a node is too large for the general
// allocator's fast lists: freed nodes wait for the next new node.
void delete_node_block(void* p) { ::operator delete(p); }
using NodeBlocks = core::FreeList<struct NodeTag, std::size_t{1} << 13, delete_node_block>;

}  // namespace

// Every node has the same size: Node has no derived classes.
void* Node::operator new(std::size_t n) {
    // A waiting block is raw memory; the new expression still runs the constructor on it. With no
    // block waiting, the general allocator serves the request.
    if (void* p = NodeBlocks::take()) return p;
    return ::operator new(n);
}

// The destructor has already run by now, so the children are released before the block goes back
// to the list.
void Node::operator delete(void* p) { NodeBlocks::give(p); }

void Expr::release() {
    // The only reference needs no atomic decrement: no other handle can appear meanwhile.
    if (p_ && (p_->refs_.load(std::memory_order_acquire) == 1 || p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1))
        delete p_;
    // Clearing the pointer makes a second release of the same handle do nothing.
    p_ = nullptr;
}

bool operator==(const Expr& a, const Expr& b) { return a.same(b) || Node::eq(*a, *b); }

std::optional<BigInt> Node::as_int() const {
    if (kind_ != Kind::Num) return std::nullopt;
    const Num& v = num();
    if (!v.is_integer()) return std::nullopt;
    return v.re().num();
}

// A different hash, kind or code settles inequality at once. Equal hashes prove nothing, as 64
// bits can collide, so the contents are then compared, child by child through operator==, which
// stops early at shared nodes.
bool Node::eq(const Node& a, const Node& b) {
    if (&a == &b) return true;
    if (a.hash_ != b.hash_ || a.kind_ != b.kind_ || a.code_ != b.code_) return false;
    switch (a.kind_) {
        case Kind::Num: return Num::same(a.num(), b.num());
        case Kind::Sym: return a.name() == b.name();
        // The code compared above is all that a constant holds.
        case Kind::Const: return true;
        case Kind::Fun:
            if (!(a.fun() == b.fun())) return false;
            // Equal heads are not enough: the arguments are compared by the default case.
            [[fallthrough]];
        default:
            if (a.kids_.size() != b.kids_.size()) return false;
            for (std::size_t i = 0; i < a.kids_.size(); ++i)
                if (!(a.kids_[i] == b.kids_[i])) return false;
            return true;
    }
}

namespace expr {

std::uint64_t nodes_made() { return NODES_MADE; }
void count_unmade_nodes(std::uint64_t n) { NODES_MADE += n; }

// Gives the hash that raw_mul would store for these factors in this order, without allocating a
// node. It must feed the same bytes as NodeBuilder::finish: the kind byte, then each factor's
// hash.
std::uint64_t mul_hash(const Expr* factors, std::size_t n) {
    SipHasher h;
    h.byte(static_cast<std::uint8_t>(Kind::Mul));
    for (std::size_t i = 0; i < n; ++i) h.u64(factors[i]->hash());
    return h.finish();
}

namespace {

// Exact integers in [-SMALL_INT, SMALL_INT] are one shared node each: coefficients and
// exponents are nearly all small, and a shared node is neither allocated, hashed nor freed.
constexpr std::int64_t SMALL_INT = 256;

// Returns the shared node for v, or null when v is a double, has an imaginary part, is a fraction
// or lies outside the range. Doubles are refused because the table holds exact nodes only.
const Expr* small_int_node(const Num& v) {
    if (!v.is_exact() || !v.im().is_zero() || !v.re().is_integer()) return nullptr;
    const mpz_srcptr z = v.re().num().raw();
    // More than one limb is already out of range; below this line the low word is the whole
    // magnitude, without its sign.
    if (mpz_size(z) > 1) return nullptr;
    const std::uint64_t m = bigint::w64::low(z);
    if (m > static_cast<std::uint64_t>(SMALL_INT)) return nullptr;
    // Built once, on first use, even with several threads. The table calls NodeBuilder::make
    // directly because raw_num would come back here and enter this initialisation again.
    static const std::vector<Expr> table = [] {
        // Built outside the measure of work: the nodes count where they are asked for.
        const std::uint64_t made = NODES_MADE;
        std::vector<Expr> t;
        t.reserve(2 * SMALL_INT + 1);
        for (std::int64_t k = -SMALL_INT; k <= SMALL_INT; ++k)
            t.push_back(NodeBuilder::make(Kind::Num, 0, Num::from_int(k), {}));
        NODES_MADE = made;
        return t;
    }();
    const std::int64_t k = mpz_sgn(z) < 0 ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
    // The table starts at -256, so -3 has index 253, 0 has 256 and 256 has 512, the last of 513
    // entries.
    return &table[static_cast<std::size_t>(k + SMALL_INT)];
}

}  // namespace

Expr raw_num(Num v) {
    if (const Expr* shared = small_int_node(v)) {
        // A shared node counts like a new one, so the measure of work does not depend on whether
        // the value was in the table.
        ++NODES_MADE;
        return *shared;
    }
    return NodeBuilder::make(Kind::Num, 0, std::move(v), {});
}
Expr raw_sym(std::string name) { return NodeBuilder::make(Kind::Sym, 0, std::move(name), {}); }
Expr raw_const(Const c) { return NodeBuilder::make(Kind::Const, static_cast<std::uint8_t>(c), std::monostate{}, {}); }
// The raw builders store their children exactly as given: nothing is sorted, merged or simplified,
// so the canonical form is up to the caller.
Expr raw_add(std::vector<Expr> terms) { return NodeBuilder::make(Kind::Add, 0, std::monostate{}, std::move(terms)); }
Expr raw_mul(std::vector<Expr> factors) { return NodeBuilder::make(Kind::Mul, 0, std::monostate{}, std::move(factors)); }

Expr raw_pow(Expr base, Expr exponent) {
    std::vector<Expr> k;
    k.reserve(2);
    k.push_back(std::move(base));
    k.push_back(std::move(exponent));
    return NodeBuilder::make(Kind::Pow, 0, std::monostate{}, std::move(k));
}

Expr raw_fun(Fun head, std::vector<Expr> args) { return NodeBuilder::make(Kind::Fun, 0, std::move(head), std::move(args)); }

Expr raw_rel(Rel code, Expr lhs, Expr rhs) {
    std::vector<Expr> k;
    k.reserve(2);
    k.push_back(std::move(lhs));
    k.push_back(std::move(rhs));
    return NodeBuilder::make(Kind::Rel, static_cast<std::uint8_t>(code), std::monostate{}, std::move(k));
}

// The small numbers every constructor needs are built once: nodes are immutable, so one
// shared node serves every caller.
Expr zero() {
    static const Expr node = raw_num(Num());
    return node;
}
Expr one() {
    static const Expr node = raw_num(Num::from_int(1));
    return node;
}
Expr int_(std::int64_t v) {
    static const Expr minus_one = raw_num(Num::from_int(-1)), two = raw_num(Num::from_int(2));
    switch (v) {
        case -1: return minus_one;
        case 0: return zero();
        case 1: return one();
        case 2: return two;
        // Other values still come from the shared table when they lie within its range.
        default: return raw_num(Num::from_int(v));
    }
}
Expr big(BigInt v) { return raw_num(Num(Rational(std::move(v)))); }
Expr rat(std::int64_t n, std::int64_t d) { return raw_num(Num(Rational::ratio(n, d))); }
Expr half() { return rat(1, 2); }
Expr qnum(Rational q) { return raw_num(Num(std::move(q))); }
Expr i() { return raw_num(Num(Rational(0), Rational(1))); }
Expr sym(std::string_view name) { return raw_sym(std::string(name)); }
Expr constant(Const c) { return raw_const(c); }
Expr relation(Rel code, Expr lhs, Expr rhs) { return raw_rel(code, std::move(lhs), std::move(rhs)); }

// Returns -1, 0 or 1. The rank of the kinds decides first, so the switch below sees two nodes of
// one kind and may use the same accessors on both.
int canon_cmp(const Expr& a, const Expr& b) {
    if (a.same(b)) return 0;
    const int ra = rank(a->kind()), rb = rank(b->kind());
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (a->kind()) {
        case Kind::Num: {
            const auto c = Num::cmp(a->num(), b->num());
            if (c < 0) return -1;
            if (c > 0) return 1;
            // Numbers of equal value are ordered by representation, the double first: 1.0 sorts
            // before the exact 1 instead of tying with it.
            const bool da = a->num().is_double(), db = b->num().is_double();
            if (da != db) return da ? -1 : 1;
            return 0;
        }
        case Kind::Sym: return cmp_bytes(a->name(), b->name());
        case Kind::Const: {
            const int ca = static_cast<int>(a->cst()), cb = static_cast<int>(b->cst());
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
        }
        case Kind::Pow:
            // The base decides before the exponent, so powers of one base sort next to each other:
            // x^2, x^3, then y^2.
            if (int c = canon_cmp(a->base(), b->base())) return c;
            return canon_cmp(a->exponent(), b->exponent());
        case Kind::Add:
        case Kind::Mul: return cmp_seq(a->args(), b->args());
        case Kind::Fun: {
            const Fun& fa = a->fun();
            const Fun& fb = b->fun();
            if (fa.index() != fb.index()) return fa.index() < fb.index() ? -1 : 1;
            if (fa.kind == FunKind::Deriv || fa.kind == FunKind::User) {
                if (int c = cmp_bytes(fa.name, fb.name)) return c;
                if (fa.kind == FunKind::Deriv) {
                    const std::size_t n = std::min(fa.pos.size(), fb.pos.size());
                    for (std::size_t i = 0; i < n; ++i)
                        if (fa.pos[i] != fb.pos[i]) return fa.pos[i] < fb.pos[i] ? -1 : 1;
                    if (fa.pos.size() != fb.pos.size()) return fa.pos.size() < fb.pos.size() ? -1 : 1;
                }
            }
            return cmp_seq(a->args(), b->args());
        }
        case Kind::Rel: {
            const int ca = static_cast<int>(a->rel()), cb = static_cast<int>(b->rel());
            if (ca != cb) return ca < cb ? -1 : 1;
            if (int c = canon_cmp(a->lhs(), b->lhs())) return c;
            return canon_cmp(a->rhs(), b->rhs());
        }
    }
    return 0;
}

namespace {

void walk_symbols(const Expr& e, std::set<std::string>& out) {
    switch (e->kind()) {
        case Kind::Sym: out.insert(e->name()); return;
        case Kind::Fun:
            if (e->fun().kind == FunKind::Integral && e->args().size() == 4 && e->args()[1]->is_sym()) {
                // The integration variable is bound in the integrand only. A separate set is
                // needed because erasing from out would also drop the same symbol found free
                // elsewhere. For x*y integrated over x from 0 to x, the integrand gives y and the
                // upper bound still gives x.
                std::set<std::string> inner;
                walk_symbols(e->args()[0], inner);
                inner.erase(e->args()[1]->name());
                out.insert(inner.begin(), inner.end());
                walk_symbols(e->args()[2], out);
                walk_symbols(e->args()[3], out);
                return;
            }
            break;
        default: break;
    }
    for (const Expr& k : e->args()) walk_symbols(k, out);
}

}  // namespace

std::vector<std::string> free_symbols(const Expr& e) {
    std::set<std::string> s;   // std::string orders by unsigned bytes
    walk_symbols(e, s);
    return {s.begin(), s.end()};
}

// Reads a plain x as x^1, so that callers can treat bare factors and powers alike.
std::pair<Expr, Expr> base_exp(const Expr& e) {
    if (e->is_pow()) return {e->base(), e->exponent()};
    return {e, one()};
}

// Splits 3*x into 3 and x, 3*x*y into 3 and a new product x*y, and x into 1 and x. Only the first
// factor is looked at, so a number further back stays in the rest.
std::pair<Num, Expr> split_coeff(const Expr& e) {
    if (e->is_num()) return {e->num(), one()};
    if (e->is_mul() && !e->args().empty() && e->args()[0]->is_num()) {
        const auto& f = e->args();
        // A single remaining factor is returned as it is, not wrapped in a product of one.
        if (f.size() == 2) return {f[0]->num(), f[1]};
        return {f[0]->num(), raw_mul(std::vector<Expr>(f.begin() + 1, f.end()))};
    }
    return {Num::from_int(1), e};
}

namespace {

// Stable: an element moves ahead of an earlier one only when cmp is strictly negative, so ties
// keep their input order.
template <class Cmp>
void merge_sort(std::vector<Expr>& v, const Cmp& cmp) {
    const std::size_t n = v.size();
    if (n < 2) return;
    // Insertion sort for short runs, then bottom-up merges; every index stays in range.
    constexpr std::size_t RUN = 16;
    for (std::size_t lo = 0; lo < n; lo += RUN) {
        const std::size_t hi = std::min(n, lo + RUN);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            std::size_t j = i;
            while (j > lo && cmp(v[j], v[j - 1]) < 0) {
                std::swap(v[j], v[j - 1]);
                --j;
            }
        }
    }
    // Up to 16 elements form one run that is already sorted, so no buffer is allocated.
    if (n <= RUN) return;
    std::vector<Expr> buf(n);
    for (std::size_t width = RUN; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            // Both bounds are clamped to n. For n = 40 and width 16 the last pair is 32 to 40 with
            // an empty right half; it is still moved to buf, or the swap below would lose it.
            const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) buf[k++] = cmp(v[j], v[i]) < 0 ? std::move(v[j++]) : std::move(v[i++]);
            while (i < mid) buf[k++] = std::move(v[i++]);
            while (j < hi) buf[k++] = std::move(v[j++]);
        }
        // The merged pass becomes the input of the next one, and after the last pass v holds the
        // result.
        std::swap(v, buf);
    }
}

}  // namespace

void stable_sort(std::vector<Expr>& v, const std::function<int(const Expr&, const Expr&)>& cmp) { merge_sort(v, cmp); }

void sort_canonical(std::vector<Expr>& v) { merge_sort(v, canon_cmp); }

}  // namespace expr
}  // namespace sym
