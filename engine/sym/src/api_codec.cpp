// The prefix encoding of expressions: writer and validating reader.
#include <charconv>
#include <cstring>

#include "api_codec.hpp"
#include "core/text.hpp"
#include "sym/api.hpp"
#include "sym/err.hpp"

namespace sym::api {

namespace {

// A letter's position is the integer value of its enumerator: the writer indexes the table with
// the cast enumerator, and the reader casts the index it finds back to Const. The order must
// therefore follow the enum, and node() loops over exactly 7 entries, so a new letter needs that
// bound changed too.
constexpr char CONST_CODES[] = {'p', 'e', 'g', '+', '-', 'u', '?'};
// The same index rule holds for Rel: '<' stands at index 2, so it is written for, and read back
// as, static_cast<Rel>(2).
constexpr char REL_CODES[] = {'=', '!', '<', 'l', '>', 'g'};

// The noreturn mark lets callers end a branch with bad() and leave a variable unset or a return
// out.
[[noreturn]] void bad() { err::value_error("malformed expression"); }

// A 64-bit value has at most 16 hex digits, so the buffer cannot run short. to_chars writes lower
// case with no prefix and no leading zeros: 255 becomes "ff" and 0 becomes "0".
void hex64(std::uint64_t v, std::string& out) {
    char buf[20];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    out.append(buf, r.ptr);
}

// Floats travel as their bit pattern, not as decimal text, so a finite value comes back bit for
// bit. 1.0 is written as 3ff0000000000000.
std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

double from_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

BigInt read_int(std::string_view s) {
    auto v = read_integer(s);
    if (!v) bad();
    return std::move(*v);
}

// Reads more than hex64 writes: a leading "+" and upper-case digits are accepted as well, but an
// empty digit string is not.
std::uint64_t read_hex(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) bad();
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else bad();
        // If any of the top four bits is already set, the shift below would push it out. Sixteen
        // significant digits fit and a seventeenth fails, while leading zeros cost nothing.
        if (v >> 60) bad();
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return v;
}

// A cursor over the text. Each method consumes its part from pos onward and leaves pos just behind
// it, never beyond s.size(), or ends in bad(). The view does not own its bytes, so the text must
// outlive the reader.
struct Dec {
    std::string_view s;
    std::size_t pos = 0;
    std::uint32_t depth = 0;

    char next() {
        if (pos >= s.size()) bad();
        return s[pos++];
    }
    void expect(char c) {
        if (next() != c) bad();
    }
    // Reads an unsigned decimal and stops at the first non-digit, which stays unread for the
    // caller.
    std::uint64_t number() {
        const std::size_t start = pos;
        std::uint64_t v = 0;
        while (pos < s.size() && is_digit(s[pos])) {
            const std::uint64_t d = static_cast<std::uint64_t>(s[pos] - '0');
            // Tests for overflow before multiplying. With v = 1844674407370955161, the digit 5
            // gives a limit equal to v and passes as the largest 64-bit value; the digit 6 lowers
            // the limit by one and is refused.
            if (v > (~std::uint64_t{0} - d) / 10) bad();
            v = v * 10 + d;
            ++pos;
        }
        if (pos == start) bad();
        return v;
    }
    // Reads a length in bytes, a colon and that many bytes, as in "3:abc". Because the length
    // comes first, a name may hold braces, digits or semicolons without escaping.
    std::string name() {
        const std::uint64_t len = number();
        expect(':');
        // Comparing with the bytes left, rather than adding len to pos, keeps a huge length from
        // wrapping around.
        if (len > s.size() - pos) bad();
        std::string_view n = s.substr(pos, static_cast<std::size_t>(len));
        // Checking the slice alone also catches a length that cuts a multi-byte character in two.
        if (!qn::valid_utf8(n)) bad();
        pos += static_cast<std::size_t>(len);
        return std::string(n);
    }
    // The bytes up to the next ";" (or the end), stepping past the ";".
    std::string_view field() {
        const std::size_t end = s.find(';', pos);
        std::string_view f = s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A field may end with the text instead of a ";". Inside braces such input still fails,
        // because expect('}') then finds nothing left.
        pos = end == std::string_view::npos ? s.size() : end + 1;
        return f;
    }
    // Reads "-1/2;" as the integers -1 and 2. Only the first slash splits, so in "1/2/3" the
    // second part is "2/3", which read_int refuses.
    Rational q() {
        const std::string_view f = field();
        if (!qn::valid_utf8(f)) bad();
        const std::size_t slash = f.find('/');
        if (slash == std::string_view::npos) bad();
        BigInt n = read_int(f.substr(0, slash));
        BigInt d = read_int(f.substr(slash + 1));
        // A zero denominator has to be stopped here, before a Rational is built from it.
        if (d.is_zero()) bad();
        return Rational(std::move(n), std::move(d));
    }
    std::vector<Expr> children(std::uint64_t n) {
        std::vector<Expr> kids;
        // Each child takes at least three bytes ("{", a tag, "}"): never reserve more.
        kids.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, (s.size() - pos) / 3)));
        // The count comes from the text, yet a false one cannot keep the loop going: the first
        // child that is not there fails in expect('{').
        for (std::uint64_t i = 0; i < n; ++i) kids.push_back(braced());
        return kids;
    }
    Expr braced() {
        expect('{');
        Expr e = expr();
        expect('}');
        return e;
    }
    Expr expr() {
        // Every level of nesting passes through here, so this bounds the recursion and with it the
        // stack. The count falls again after each node, so siblings do not add up; the root counts
        // as level 1.
        if (++depth > MAX_DEPTH) bad();
        Expr e = node();
        --depth;
        return e;
    }
    // One tag byte selects the form of the rest, and each case must read its parts in the order in
    // which enc() wrote them.
    Expr node() {
        const char tag = next();
        switch (tag) {
            case 'n': return expr::raw_num(Num(q()));
            case 'z': {
                // The two parts are read into locals because C++ does not fix the order in which
                // call arguments are evaluated, and each q() moves the cursor. The pairs of
                // braced() calls below follow the same rule.
                Rational re = q();
                Rational im = q();
                return expr::raw_num(Num(std::move(re), std::move(im)));
            }
            case 'f':
            case 'g': {
                const std::string_view f = field();
                if (!qn::valid_utf8(f)) bad();
                if (tag == 'f') return expr::raw_num(Num::dbl(from_bits(read_hex(f)), 0.0));
                const std::size_t comma = f.find(',');
                if (comma == std::string_view::npos) bad();
                const double re = from_bits(read_hex(f.substr(0, comma)));
                const double im = from_bits(read_hex(f.substr(comma + 1)));
                return expr::raw_num(Num::dbl(re, im));
            }
            case 's': return expr::raw_sym(name());
            case 'c': {
                const char c = next();
                for (int i = 0; i < 7; ++i)
                    if (CONST_CODES[i] == c) return expr::raw_const(static_cast<Const>(i));
                bad();
            }
            case 'A':
            case 'M': {
                const std::uint64_t n = number();
                auto kids = children(n);
                return tag == 'A' ? expr::raw_add(std::move(kids)) : expr::raw_mul(std::move(kids));
            }
            case 'P': {
                Expr b = braced();
                Expr x = braced();
                return expr::raw_pow(std::move(b), std::move(x));
            }
            case 'R': {
                const char c = next();
                int code = -1;
                for (int i = 0; i < 6; ++i)
                    if (REL_CODES[i] == c) code = i;
                if (code < 0) bad();
                Expr l = braced();
                Expr r = braced();
                return expr::raw_rel(static_cast<Rel>(code), std::move(l), std::move(r));
            }
            case 'F': {
                const std::string n = name();
                if (n.empty()) bad();
                Fun head;
                // The "@" is tested first, so "@sin" becomes a user function named sin and never
                // reaches the lookup of built-in names.
                if (n[0] == '@') head = Fun::user(n.substr(1));
                else if (auto f = Fun::from_name(n)) head = *f;
                else if (n == "integrate") head = Fun(FunKind::Integral);
                else if (n == "limit") head = Fun(FunKind::Limit);
                else bad();
                const std::uint64_t count = number();
                return expr::raw_fun(std::move(head), children(count));
            }
            // The layout is name, number of orders, a comma, each order followed by a comma, then
            // the children. "D1:f1,0,1{s1:x}" gives the name f, the single order 0 and one child.
            // The comma after the last order keeps its digits apart from the child count.
            case 'D': {
                std::string n = name();
                const std::uint64_t k = number();
                expect(',');
                // No space is reserved from k, which the text supplies; the list grows only as
                // orders are really read.
                std::vector<std::uint32_t> orders;
                for (std::uint64_t i = 0; i < k; ++i) {
                    const std::uint64_t o = number();
                    if (o > 0xFFFFFFFFULL) bad();
                    orders.push_back(static_cast<std::uint32_t>(o));
                    expect(',');
                }
                const std::uint64_t count = number();
                return expr::raw_fun(Fun::deriv(std::move(n), std::move(orders)), children(count));
            }
            default: bad();
        }
    }
};

}  // namespace

std::optional<BigInt> read_integer(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '+') ++i;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        ++i;
    }
    // Stops the empty string and a bare sign, which have no digit to offer.
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k)
        if (!is_digit(s[k])) return std::nullopt;
    // Only the digits are handed over and the sign is applied afterwards: "+-12" gives 12 and then
    // -12. "-+5" has already failed, since "+" is not a digit.
    auto v = BigInt::from_str(s.substr(i));
    if (!v) return std::nullopt;
    return neg ? -*v : *v;
}

// The denominator is written even for whole numbers, as in "3/1", because the reader insists on a
// slash.
void enc_q(const Rational& q, std::string& out) {
    out += q.num().to_string();
    out += '/';
    out += q.den().to_string();
}

// Appends to out instead of returning strings, so the recursion builds one buffer. Counts and
// lengths go in front of what they measure, which lets the reader work in one pass without looking
// ahead.
void enc(const Expr& e, std::string& out) {
    switch (e->kind()) {
        case Kind::Num: {
            const Num& v = e->num();
            if (v.is_exact()) {
                if (v.im().is_zero()) {
                    out += 'n';
                    enc_q(v.re(), out);
                    out += ';';
                } else {
                    out += 'z';
                    enc_q(v.re(), out);
                    out += ';';
                    enc_q(v.im(), out);
                    out += ';';
                }
            } else if (v.y() == 0.0) {
                out += 'f';
                hex64(bits_of(v.x()), out);
                out += ';';
            } else {
                out += 'g';
                hex64(bits_of(v.x()), out);
                out += ',';
                hex64(bits_of(v.y()), out);
                out += ';';
            }
            return;
        }
        case Kind::Sym:
            out += 's';
            out += std::to_string(e->name().size());
            out += ':';
            out += e->name();
            return;
        case Kind::Const:
            out += 'c';
            out += CONST_CODES[static_cast<int>(e->cst())];
            return;
        case Kind::Add:
        case Kind::Mul:
            out += e->is_add() ? 'A' : 'M';
            out += std::to_string(e->args().size());
            for (const Expr& k : e->args()) {
                out += '{';
                enc(k, out);
                out += '}';
            }
            return;
        case Kind::Pow:
            out += "P{";
            enc(e->base(), out);
            out += "}{";
            enc(e->exponent(), out);
            out += '}';
            return;
        case Kind::Rel:
            out += 'R';
            out += REL_CODES[static_cast<int>(e->rel())];
            out += '{';
            enc(e->lhs(), out);
            out += "}{";
            enc(e->rhs(), out);
            out += '}';
            return;
        case Kind::Fun: {
            const Fun& f = e->fun();
            // A derivative has a tag of its own because its head carries a list of orders that the
            // 'F' form has no place for.
            if (f.kind == FunKind::Deriv) {
                out += 'D';
                out += std::to_string(f.name.size());
                out += ':';
                out += f.name;
                out += std::to_string(f.pos.size());
                out += ',';
                for (std::size_t i = 0; i < f.pos.size(); ++i) {
                    out += std::to_string(f.pos[i]);
                    out += ',';
                }
            } else {
                // The "@" keeps a user function apart from a built-in one of the same name, and
                // the length written below includes it.
                const std::string n = f.kind == FunKind::User ? "@" + f.name : f.fun_name();
                out += 'F';
                out += std::to_string(n.size());
                out += ':';
                out += n;
            }
            out += std::to_string(e->args().size());
            for (const Expr& k : e->args()) {
                out += '{';
                enc(k, out);
                out += '}';
            }
            return;
        }
    }
}

std::string enc(const Expr& e) {
    std::string s;
    enc(e, s);
    return s;
}

Expr decode(std::string_view text) {
    Dec dec{text};
    Expr e = dec.expr();
    // The root has no braces around it, so leftover bytes would go unnoticed without this test.
    if (dec.pos != text.size()) bad();
    return e;
}

}  // namespace sym::api
