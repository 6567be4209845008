// Recursive descent over the bytes of one line of infix text.
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "mul_fold.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/func.hpp"
#include "sym/parse.hpp"

namespace sym::parse {

namespace {

bool is_space(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

// The character whose code point is the byte's value, as UTF-8.
std::string byte_char(unsigned char c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else {
        // Two bytes are enough for values up to 0xFF: 0xE9 becomes 0xC3 0xA9.
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Parser state: the text, the read position and the nesting depth. Control descends from relation
// through sum, product and unary to atom, and parentheses and call arguments go back to relation.
// The text is only viewed, so it must outlive the parser. pos must not pass the end of s, because
// substr throws there.
struct P {
    std::string_view s;
    std::size_t pos = 0;
    int depth = 0;

    void ws() {
        while (pos < s.size() && is_space(static_cast<unsigned char>(s[pos]))) ++pos;
    }
    // Blanks are skipped even when the token does not match. The test is a plain prefix match, so
    // longer tokens must be tried before those they start with.
    bool eat(std::string_view tok) {
        ws();
        if (s.substr(pos, tok.size()) == tok) {
            pos += tok.size();
            return true;
        }
        return false;
    }
    bool at(std::string_view tok) {
        ws();
        return s.substr(pos, tok.size()) == tok;
    }
    // Bounds the recursion before it can exhaust the call stack. Each call is paired with a
    // --depth on the normal path; errors abandon the parser, so they need not restore it.
    void enter() {
        if (++depth > MAX_NESTING) err::value_error("expression nested too deeply");
    }

    Expr relation() {
        Expr lhs = sum();
        static constexpr struct {
            const char* op;
            // The two-character operators come first; otherwise "<" would match the start of "<="
            // and leave "=" for sum to trip over.
            Rel code;
        } OPS[] = {{"==", Rel::Eq}, {"!=", Rel::Ne}, {"<=", Rel::Le}, {">=", Rel::Ge}, {"<", Rel::Lt}, {">", Rel::Gt}};
        for (const auto& o : OPS)
            if (eat(o.op)) {
                Expr rhs = sum();
                // At most one comparison is read per level. In a < b < c the second "<" stays
                // unread, and at top level parse reports it.
                return expr::raw_rel(o.code, std::move(lhs), std::move(rhs));
            }
        return lhs;
    }

    Expr sum() {
        std::vector<Expr> terms;
        terms.push_back(product());
        for (;;) {
            interrupt::poll();
            if (eat("+")) terms.push_back(product());
            else if (eat("-")) terms.push_back(expr::neg(product()));
            else break;
        }
        return expr::add(std::move(terms));
    }

    // Left to right: each "*" is mul2(so far, operand), each "/" div(so far, operand).
    Expr product() {
        expr::MulFold acc(unary());
        for (;;) {
            if (at("**")) break;
            if (eat("*")) acc.times(unary());
            else if (eat("/")) acc.over(unary());
            else break;
        }
        return acc.result();
    }

    Expr unary() {
        enter();
        Expr r;
        if (eat("-")) {
            // The minus applies to everything unary reads next, including a power: -x^2 is -(x^2).
            r = expr::neg(unary());
        } else {
            while (eat("+")) {
            }
            Expr a = atom();
            // The exponent is read by unary, not atom. This makes powers group from the right,
            // 2^3^2 = 2^9 = 512, and allows a signed exponent as in 2^-1.
            if (eat("^") || eat("**")) r = expr::pow(a, unary());
            else r = a;
        }
        --depth;
        return r;
    }

    Expr number() {
        const std::size_t start = pos;
        while (pos < s.size() && (is_digit(s[pos]) || s[pos] == '.')) ++pos;
        bool is_float = s.substr(start, pos - start).find('.') != std::string_view::npos;
        // An "e" belongs to the number only when a sign or digit follows, so 2e3 is the float 2000
        // while in "2e" the number ends at 2. The length test comes first to keep s[pos + 1] in
        // range.
        if (pos + 1 < s.size() && (s[pos] == 'e' || s[pos] == 'E') &&
            (s[pos + 1] == '+' || s[pos + 1] == '-' || is_digit(s[pos + 1]))) {
            pos += 2;
            while (pos < s.size() && is_digit(s[pos])) ++pos;
            is_float = true;
        }
        const std::string_view lit = s.substr(start, pos - start);
        if (is_float) {
            double v = 0.0;
            const std::errc ec = qn::read_double(lit, v);
            if (ec != std::errc() && ec != std::errc::result_out_of_range) err::value_error("bad number " + std::string(lit));
            if (ec == std::errc::result_out_of_range) v = out_of_range_value(lit);
            return expr::num(Num::dbl(v, 0.0));
        }
        // Only digits reach this line, and at least one: atom calls number on a digit or a dot,
        // and a dot makes the literal a float. Integers stay exact at any length.
        return expr::big(*BigInt::from_str(lit));
    }

    // read_double reports a value beyond the double range without setting it: an exponent
    // too large gives infinity, too small gives zero.
    static double out_of_range_value(std::string_view lit) {
        const std::size_t e = lit.find_first_of("eE");
        const bool neg_exp = e != std::string_view::npos && e + 1 < lit.size() && lit[e + 1] == '-';
        // 1e-400 gives 0 and 1e400 infinity; a literal without an exponent counts as too large.
        return neg_exp ? 0.0 : HUGE_VAL;
    }

    Expr atom() {
        ws();
        if (pos >= s.size()) err::value_error("unexpected end of expression");
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c == '(') {
            ++pos;
            enter();
            Expr r = relation();
            --depth;
            if (!eat(")")) err::value_error("missing )");
            return r;
        }
        if (is_digit(c) || c == '.') return number();
        if (is_alpha(c) || c == '_') {
            const std::size_t start = pos;
            while (pos < s.size() && is_name_char(s[pos])) ++pos;
            const std::string_view name = s.substr(start, pos - start);
            // Tested before the constant names, so e(x) is a call of a function named e and not
            // the constant. Blanks before the parenthesis are allowed.
            if (eat("(")) {
                std::vector<Expr> args;
                if (!eat(")")) {
                    enter();
                    for (;;) {
                        args.push_back(relation());
                        // A comma must be followed by another argument: in f(x,) atom meets ")"
                        // and raises the error.
                        if (eat(",")) continue;
                        if (eat(")")) break;
                        err::value_error("expected , or )");
                    }
                    --depth;
                }
                return call(name, std::move(args));
            }
            if (name == "I") return expr::i();
            if (name == "e") return expr::raw_const(Const::E);
            if (name == "pi") return expr::raw_const(Const::Pi);
            if (name == "oo" || name == "Infinity" || name == "infinity") return expr::raw_const(Const::PosInf);
            if (name == "euler_gamma") return expr::raw_const(Const::EulerGamma);
            return expr::sym(name);
        }
        err::value_error("unexpected '" + byte_char(c) + "'");
    }
};

}  // namespace

// Special forms are tried first, then the built-in functions, then a user function of that name. A
// special name with an unsuitable argument list, such as sqrt with two arguments, also goes on to
// the later steps.
Expr call(std::string_view name, std::vector<Expr> args) {
    if (name == "sqrt" && args.size() == 1) return expr::sqrt(args[0]);
    if (name == "exp" && args.size() == 1) return expr::exp(args[0]);
    if ((name == "diff" || name == "derivative") && args.size() >= 2 && args[1]->is_sym()) {
        std::int64_t n = 1;
        if (args.size() >= 3 && args[2]->is_num()) {
            // Counts below 1 become 0 before the cast, which would turn a negative number into a
            // huge unsigned one. A number that as_i64 cannot represent leaves the count at 1.
            if (auto v = args[2]->num().as_i64()) n = *v < 1 ? 0 : *v;
        }
        return diff::diff_n(args[0], args[1]->name(), static_cast<std::uint64_t>(n));
    }
    if (auto f = Fun::from_name(name)) return func::eval(*f, std::move(args));
    return func::eval(Fun::user(std::string(name)), std::move(args));
}

Expr parse(std::string_view text) {
    P p{text};
    Expr r = p.relation();
    // Trailing blanks are skipped first so that only real leftovers count as an error. The
    // reported position is a zero-based byte offset: 6 for the second "<" in "a < b < c".
    p.ws();
    if (p.pos != text.size())
        err::value_error("cannot parse '" + std::string(text) + "' (at position " + std::to_string(p.pos) + ")");
    return r;
}

}  // namespace sym::parse
