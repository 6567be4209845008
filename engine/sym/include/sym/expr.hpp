#pragma once
// Expressions: shared immutable nodes with a cached structural hash, and the canonical
// constructors through which every expression of the engine is built.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sym/heads.hpp"
#include "sym/num.hpp"

namespace sym {

enum class Kind : std::uint8_t { Num = 0, Sym = 1, Const = 2, Add = 3, Mul = 4, Pow = 5, Fun = 6, Rel = 7 };
enum class Const : std::uint8_t { Pi = 0, E = 1, EulerGamma = 2, PosInf = 3, NegInf = 4, ComplexInf = 5, Undefined = 6 };
enum class Rel : std::uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5 };

// Expressions nested deeper than this are refused when built, so that no recursive walk
// of the engine can exhaust the stack.
inline constexpr std::uint32_t MAX_DEPTH = 1000;

class Node;

// A shared handle to an immutable Node (intrusive atomic reference count).
class Expr {
public:
    Expr() = default;
    Expr(const Expr& o) noexcept : p_(o.p_) { retain(); }
    Expr(Expr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Expr& operator=(const Expr& o) noexcept {
        Expr t(o);
        std::swap(p_, t.p_);
        return *this;
    }
    Expr& operator=(Expr&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Expr() { release(); }

    const Node& operator*() const { return *p_; }
    const Node* operator->() const { return p_; }
    const Node* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool same(const Expr& o) const { return p_ == o.p_; }

private:
    friend Expr make_node(Node*);
    void retain() const;
    void release();
    Node* p_ = nullptr;
};

// Structural equality: the same handle, or equal nodes (Node::eq).
bool operator==(const Expr& a, const Expr& b);

class Node {
public:
    Kind kind() const { return kind_; }
    std::uint64_t hash() const { return hash_; }
    std::uint32_t depth() const { return depth_; }
    // The number of nodes of the expression as a tree (shared subtrees counted once per
    // occurrence), saturating at 2^63.
    std::uint64_t size() const { return size_; }

    bool is(Kind k) const { return kind_ == k; }
    bool is_num() const { return kind_ == Kind::Num; }
    bool is_sym() const { return kind_ == Kind::Sym; }
    bool is_const() const { return kind_ == Kind::Const; }
    bool is_const(Const c) const { return kind_ == Kind::Const && cst() == c; }
    bool is_add() const { return kind_ == Kind::Add; }
    bool is_mul() const { return kind_ == Kind::Mul; }
    bool is_pow() const { return kind_ == Kind::Pow; }
    bool is_fun() const { return kind_ == Kind::Fun; }
    bool is_fun(FunKind k) const { return kind_ == Kind::Fun && fun().kind == k; }
    bool is_rel() const { return kind_ == Kind::Rel; }

    const Num& num() const { return std::get<Num>(data_); }
    const std::string& name() const { return std::get<std::string>(data_); }
    Const cst() const { return static_cast<Const>(code_); }
    Rel rel() const { return static_cast<Rel>(code_); }
    const Fun& fun() const { return std::get<Fun>(data_); }
    // Terms, factors, [base, exponent], arguments, [left, right]; empty for leaves.
    const std::vector<Expr>& args() const { return kids_; }
    const Expr& base() const { return kids_[0]; }
    const Expr& exponent() const { return kids_[1]; }
    const Expr& lhs() const { return kids_[0]; }
    const Expr& rhs() const { return kids_[1]; }
    std::vector<Expr> children() const { return kids_; }

    // A number node whose value is zero (exact 0, or a double pair of zeros).
    bool is_zero() const { return kind_ == Kind::Num && num().is_zero(); }
    // An exact real integer: its value.
    std::optional<BigInt> as_int() const;

    static bool eq(const Node& a, const Node& b);

private:
    friend class Expr;
    friend Expr make_node(Node*);
    friend struct NodeBuilder;
    Node() = default;
    // Nodes come from a per-thread list of freed ones before the general allocator.
    static void* operator new(std::size_t n);
    static void operator delete(void* p);

    mutable std::atomic<std::uint32_t> refs_{0};
    Kind kind_ = Kind::Num;
    std::uint8_t code_ = 0;
    std::uint32_t depth_ = 1;
    std::uint64_t size_ = 1;
    std::uint64_t hash_ = 0;
    // A Num for numbers, the name for symbols, the head for function applications.
    std::variant<std::monostate, Num, std::string, Fun> data_;
    std::vector<Expr> kids_;
};

inline void Expr::retain() const {
    if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
}

struct ExprHash {
    std::size_t operator()(const Expr& e) const { return static_cast<std::size_t>(e->hash()); }
};

namespace expr {

// --- the one way to make a node (no simplification) ---
// Nodes made on this thread so far: a measure of work that repeats from run to run, for
// searches that bound their effort.
std::uint64_t nodes_made();
Expr raw_num(Num n);
Expr raw_sym(std::string name);
Expr raw_const(Const c);
Expr raw_add(std::vector<Expr> terms);
Expr raw_mul(std::vector<Expr> factors);
Expr raw_pow(Expr base, Expr exponent);
Expr raw_fun(Fun head, std::vector<Expr> args);
Expr raw_rel(Rel code, Expr lhs, Expr rhs);

// --- small constructors ---
Expr zero();
Expr one();
Expr int_(std::int64_t v);
Expr big(BigInt v);
Expr rat(std::int64_t n, std::int64_t d);
Expr half();
Expr qnum(Rational q);
Expr i();
Expr sym(std::string_view name);
Expr constant(Const c);
Expr relation(Rel code, Expr lhs, Expr rhs);
inline Expr num(Num n) { return raw_num(std::move(n)); }

// --- order and views ---
// The canonical total preorder: -1, 0 or 1.
int canon_cmp(const Expr& a, const Expr& b);
std::vector<std::string> free_symbols(const Expr& e);
std::pair<Expr, Expr> base_exp(const Expr& e);
std::pair<Num, Expr> split_coeff(const Expr& e);
// A stable merge sort that stays in range whatever the comparator answers.
void stable_sort(std::vector<Expr>& v, const std::function<int(const Expr&, const Expr&)>& cmp);
// stable_sort by canon_cmp.
void sort_canonical(std::vector<Expr>& v);

// --- canonical constructors ---
Expr add(std::vector<Expr> terms);
Expr add2(Expr a, Expr b);
Expr mul(std::vector<Expr> factors);
Expr mul2(Expr a, Expr b);
Expr neg(const Expr& a);
Expr sub(const Expr& a, const Expr& b);
Expr div(const Expr& a, const Expr& b);
Expr recip(const Expr& a);
Expr pow(const Expr& base, const Expr& exponent);
Expr num_pow(const Num& base, const Num& exponent);
// n^(a/q) for n >= 1, 0 <= a < q: (outside, [(radicand, exponent in (0, 1))]).
std::pair<BigInt, std::vector<std::pair<BigInt, Rational>>> power_parts(const BigInt& n, std::uint32_t a, std::uint32_t q);
Num float_pow(const Num& base, const Num& exponent);
Expr sqrt(const Expr& a);
Expr exp(const Expr& a);

// --- function shorthands (func::eval) ---
Expr fun1(FunKind head, Expr a);
Expr log(Expr a);
Expr sin(Expr a);
Expr cos(Expr a);

// --- rebuilding, substitution ---
Expr rebuild(const Expr& e, std::vector<Expr> children);
Expr map(const Expr& e, const std::function<Expr(const Expr&)>& f);
Expr subs(const Expr& e, const std::vector<std::pair<Expr, Expr>>& pairs);
std::string fresh(const std::string& base, const std::vector<std::string>& taken);
std::pair<Expr, Expr> numer_denom(const Expr& e);

}  // namespace expr
}  // namespace sym

template <>
struct std::hash<sym::Expr> {
    std::size_t operator()(const sym::Expr& e) const noexcept { return static_cast<std::size_t>(e->hash()); }
};
