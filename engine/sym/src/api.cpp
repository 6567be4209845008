// The symbolic call: framing, dispatch of the operations, and the Python source printer.
#include <charconv>
#include <cmath>
#include <cstring>

#include "api_codec.hpp"
#include "quote.hpp"
#include "core/text.hpp"
#include "sym/api.hpp"
#include "sym/definite.hpp"
#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/integrate.hpp"
#include "sym/interval.hpp"
#include "sym/limit.hpp"
#include "sym/ode.hpp"
#include "sym/parse.hpp"
#include "sym/poly.hpp"
#include "sym/print.hpp"
#include "sym/series.hpp"
#include "sym/simplify.hpp"
#include "sym/solve.hpp"

namespace sym::api {

namespace {

// The shortest round-trip form of a double in exponent form: 1.5 is "1.5e0".
std::string exponent_text(double x) {
    // NaN is spelled here, without calling the formatter. Replies therefore carry the text NaN for
    // it, while every other value, infinities included, takes its spelling from exponent_shortest.
    if (std::isnan(x)) return "NaN";
    return qn::exponent_shortest(x);
}

// A decimal integer argument of the signed 64-bit range.
std::int64_t int_arg(std::string_view t) {
    // One leading sign is allowed and at least one digit must follow, so "+5" and "-12" pass while
    // an empty text, a lone "-", "1.0" and " 3" reach the error at the end. Numbers out of range
    // end there too, with the same message.
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    bool ok = i < t.size();
    for (std::size_t k = i; k < t.size() && ok; ++k) ok = t[k] >= '0' && t[k] <= '9';
    if (ok) {
        // The loop stops as soon as v passes 2^64. The last multiplication then starts from at
        // most 2^64, which leaves plenty of room in 128 bits, so a text of any length cannot wrap
        // round to a small number that looks valid.
        unsigned __int128 v = 0;
        for (std::size_t k = i; k < t.size() && v <= (static_cast<unsigned __int128>(1) << 64); ++k)
            v = v * 10 + static_cast<unsigned>(t[k] - '0');
        const unsigned __int128 lim = static_cast<unsigned __int128>(1) << 63;
        // The negative side reaches one further than the positive: -9223372036854775808 has v ==
        // 2^63 and passes, while 9223372036854775808 is refused. Negating in the signed 128-bit
        // type matters because 2^63 itself does not fit in int64_t.
        if (neg && v <= lim) return static_cast<std::int64_t>(-static_cast<__int128>(v));
        if (!neg && v < lim) return static_cast<std::int64_t>(v);
    }
    err::value_error("expected an integer, got " + std::string(t));
}

// Being noreturn, this can end a function that must return a value, as in read_rel, and the
// callers in dispatch may dereference their optional right after the test that calls it.
[[noreturn]] void malformed() { err::value_error("malformed expression"); }

// A plain double text: optional sign, digits with an optional point and exponent, or
// inf, infinity, nan in any letter case; nothing else.
std::optional<double> read_double(std::string_view s) {
    // The grammar is checked by hand before qn::read_double converts anything, so what counts as a
    // double here does not depend on what the converter would accept. An empty optional means the
    // text is not a double, and each caller decides what that means: an error for the float
    // operation, NaN for a sample point.
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    bool neg = false;
    if (body[0] == '+' || body[0] == '-') {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    // The lower-case copy serves the word comparisons below and the later search for the exponent
    // letter. The digits themselves are scanned in body, which has the same length and positions.
    std::string lower;
    for (char c : body) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "inf" || lower == "infinity") return neg ? -HUGE_VAL : HUGE_VAL;
    if (lower == "nan") return neg ? -std::nan("") : std::nan("");
    // digits [. digits] [e [sign] digits], at least one digit in the mantissa
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point count together, so "5." and ".5" are accepted, while "."
    // and "e5" are not.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        // An exponent letter needs at least one digit after its optional sign: "1e" and "1e+" are
        // refused.
        if (i == start) return std::nullopt;
    }
    // Everything must have been consumed, so trailing text or a space, as in "1.5x" or "1.5 ",
    // makes the whole argument invalid.
    if (i != body.size()) return std::nullopt;
    double v = 0.0;
    // The body has no sign here: the sign is applied afterwards.
    const std::errc ec = qn::read_double(body, v);
    if (ec == std::errc::result_out_of_range) {
        const std::size_t e = lower.find('e');
        const bool tiny = e != std::string::npos && e + 1 < lower.size() && lower[e + 1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // Applying the sign to the finished value also keeps the sign of zero: "-0" gives -0.0, which
    // py_double prints differently from 0.0.
    return neg ? -v : v;
}

// Python's repr of a float without "+" and leading zeros in the exponent.
std::string py_double(double x) {
    // Python has no literal for NaN or the infinities, so these become calls of float. They must
    // be handled before the digit work below, which expects a mantissa and an exponent.
    if (std::isnan(x)) return "float('nan')";
    if (std::isinf(x)) return x > 0 ? "float('inf')" : "float('-inf')";
    if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
    // The shortest digits are taken once in scientific form and then laid out again by hand. For
    // example 1234.5 arrives as mantissa 1.2345 and exponent 3, and stoi drops a plus sign or
    // leading zeros in the exponent.
    const std::string s = qn::shortest_scientific(x);
    const std::size_t epos = s.find('e');
    std::string mant = s.substr(0, epos);
    const int E = std::stoi(s.substr(epos + 1));
    std::string sign;
    if (mant[0] == '-') {
        sign = "-";
        mant.erase(0, 1);
    }
    // The mantissa is either one digit or a digit, a point and more digits, so the point sits at
    // index 1 and is skipped. The sign has to be off by now, or these positions would be wrong.
    std::string digits = mant.substr(0, 1) + (mant.size() > 2 ? mant.substr(2) : std::string());
    // Exponents from -4 to 15 are written positionally, as Python's repr does; outside that range
    // the scientific form is kept, so 1e15 becomes 1000000000000000.0 and 1e16 stays 1e16.
    if (E >= -4 && E < 16) {
        std::string out;
        if (E >= 0) {
            // Short digit strings are padded up to the units place: 100 has digits "1" and E = 2,
            // is padded to "100" and printed as "100.0". The added ".0" keeps the text a Python
            // float and not an int.
            if (digits.size() < static_cast<std::size_t>(E + 1)) digits += std::string(E + 1 - digits.size(), '0');
            out = digits.substr(0, E + 1) + "." + (digits.size() > static_cast<std::size_t>(E + 1) ? digits.substr(E + 1) : "0");
        } else {
            // For negative E the first digit stands at decimal place -E, so -E - 1 zeros go before
            // it: 0.00012 has digits "12" and E = -4, giving "0." + "000" + "12".
            out = "0." + std::string(static_cast<std::size_t>(-E - 1), '0') + digits;
        }
        return sign + out;
    }
    return sign + mant + "e" + std::to_string(E);
}

// A symbol's Python name: "_v_" and the name when it is an ASCII identifier; any other
// name (which only the encoding can carry) is spelled in hexadecimal under "_w_", so that
// no text of a name ever becomes Python source.
std::string py_name(const std::string& name) {
    // The prefix keeps symbols apart from Python keywords and from the helper names that pysrc
    // uses: a symbol called lambda becomes _v_lambda and one called _m becomes _v__m. An empty
    // name is not an identifier and comes out as the bare "_w_".
    bool ident = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) ident = false;
    if (ident) return "_v_" + name;
    std::string r = "_w_";
    static constexpr char HEX[] = "0123456789abcdef";
    // The loop variable is unsigned so that bytes from 0x80 up shift to an index of 8 to 15; a
    // signed char could give a negative one. The two bytes c3 a9 become "_w_c3a9", and with two
    // digits per byte different names stay different.
    for (unsigned char c : name) {
        r += HEX[c >> 4];
        r += HEX[c & 15];
    }
    return r;
}

std::string join(const std::vector<std::string>& v, const char* sep) {
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) r += sep;
        r += v[i];
    }
    return r;
}

// A view of one request's arguments for dispatch. It holds a reference to the vector and a view of
// the operation name, so it must not outlive either. Each access decodes afresh; dispatch
// therefore keeps results it needs twice in locals.
struct Args {
    std::string_view op;
    const std::vector<std::string_view>& a;

    bool has(std::size_t i) const { return i < a.size(); }
    std::string_view text(std::size_t i) const {
        // The operation name leads the message, so a diff request without its variable reports
        // "diff: missing argument".
        if (!has(i)) err::value_error(std::string(op) + ": missing argument");
        return a[i];
    }
    Expr e(std::size_t i) const { return decode(text(i)); }
    std::int64_t integer(std::size_t i) const { return int_arg(text(i)); }
};

Expr read_const(std::string_view t) {
    if (t == "I") return expr::i();
    if (t == "pi") return expr::raw_const(Const::Pi);
    if (t == "e") return expr::raw_const(Const::E);
    if (t == "euler_gamma") return expr::raw_const(Const::EulerGamma);
    if (t == "oo" || t == "+oo" || t == "Infinity") return expr::raw_const(Const::PosInf);
    if (t == "-oo" || t == "-Infinity") return expr::raw_const(Const::NegInf);
    if (t == "uinf") return expr::raw_const(Const::ComplexInf);
    err::value_error("unknown constant " + std::string(t));
}

Rel read_rel(std::string_view t) {
    if (t == "==") return Rel::Eq;
    if (t == "!=") return Rel::Ne;
    if (t == "<") return Rel::Lt;
    if (t == "<=") return Rel::Le;
    if (t == ">") return Rel::Gt;
    if (t == ">=") return Rel::Ge;
    malformed();
}

void op_operator(const Expr& e, std::vector<std::string>& out) {
    // Indexed by the numeric value of Rel, so the order here has to follow the enumerators;
    // reordering Rel without this table would mislabel relations without any compile error.
    static constexpr const char* RELS[] = {"Eq", "Ne", "Lt", "Le", "Gt", "Ge"};
    switch (e->kind()) {
        case Kind::Num:
            // A double number is reported as float whatever its imaginary part; only exact numbers
            // are split into rational and complex.
            if (e->num().is_double()) out.push_back("float");
            else out.push_back(e->num().im().is_zero() ? "rational" : "complex");
            return;
        case Kind::Sym: out.push_back("symbol"); return;
        case Kind::Const: out.push_back("constant"); return;
        case Kind::Add: out.push_back("add"); break;
        case Kind::Mul: out.push_back("mul"); break;
        case Kind::Pow: out.push_back("pow"); break;
        case Kind::Fun: out.push_back("fun:" + e->fun().fun_name()); break;
        case Kind::Rel: out.push_back(std::string("rel:") + RELS[static_cast<int>(e->rel())]); break;
    }
    // The atoms returned above, so this is reached only by kinds with operands. They follow the
    // head as separate items in stored order, which for sums and products is the order of the
    // canonical form and not that of the input.
    for (const Expr& k : e->args()) out.push_back(enc(k));
}

// One line per step, depth-first, parent before children: depth, rule, detail, from, to,
// separated by U+001E.
void flatten_steps(const integrate::Step& s, std::uint32_t depth, std::vector<std::string>& out) {
    constexpr char RS = '\x1e';
    std::string line = std::to_string(depth);
    for (const std::string* t : {&s.rule, &s.detail}) {
        line += RS;
        line += *t;
    }
    line += RS;
    enc(s.from, line);
    line += RS;
    enc(s.to, line);
    out.push_back(std::move(line));
    // The depth alone carries the nesting: a line belongs to the nearest earlier line whose depth
    // is one less. Emitting children before their parent, or out of order, would lose the tree.
    for (const integrate::Step& k : s.substeps) flatten_steps(k, depth + 1, out);
}

void op_number(const Expr& e, std::vector<std::string>& out) {
    // Something that is not a number is a normal answer here, not an error: the reply has one
    // empty item. Otherwise the first item is a tag that tells the reader how many follow: f and z
    // have two, q has one.
    if (!e->is_num()) {
        out.emplace_back();
        return;
    }
    const Num& v = e->num();
    if (v.is_double()) {
        out.push_back("f");
        out.push_back(exponent_text(v.x()));
        out.push_back(exponent_text(v.y()));
        return;
    }
    std::string re;
    enc_q(v.re(), re);
    if (v.im().is_zero()) {
        out.push_back("q");
        out.push_back(re);
        return;
    }
    std::string im;
    enc_q(v.im(), im);
    out.push_back("z");
    out.push_back(re);
    out.push_back(im);
}

}  // namespace

// Builds the text by recursion over the tree. Each case returns something that is a single operand
// in Python, a name, literal, call or parenthesised group, so parents can put operators around it
// without looking at precedence. A new case has to keep this. The text relies on the names _m,
// _gamma, _sgn and _undefined being defined where it is run.
std::string pysrc(const Expr& e) {
    switch (e->kind()) {
        case Kind::Num: {
            const auto [x, y] = e->num().to_c64();
            // The parentheses matter for negative numbers: in Python -2.0 ** 2 means -(2.0 ** 2),
            // while (-2.0) ** 2 squares the negative base. Exact rationals are rounded to doubles
            // at this point.
            if (y == 0.0) return "(" + py_double(x) + ")";
            return "complex(" + py_double(x) + ", " + py_double(y) + ")";
        }
        case Kind::Sym: return py_name(e->name());
        case Kind::Const: {
            // Indexed by the numeric value of Const, so entries and enumerators must keep the same
            // order. The last two both become NaN, since a Python float has no value for complex
            // infinity or for an undefined result.
            static constexpr const char* T[] = {"_m.pi", "_m.e", "0.5772156649015329", "float('inf')", "float('-inf')",
                                                "float('nan')", "float('nan')"};
            return T[static_cast<int>(e->cst())];
        }
        case Kind::Add:
        case Kind::Mul: {
            std::vector<std::string> parts;
            for (const Expr& k : e->args()) parts.push_back(pysrc(k));
            // A sum or product without operands prints as its neutral element, 0.0 or 1.0, because
            // an empty pair of parentheses would be a tuple in Python.
            if (parts.empty()) return e->is_add() ? "(0.0)" : "(1.0)";
            return "(" + join(parts, e->is_add() ? " + " : " * ") + ")";
        }
        case Kind::Pow: {
            if (e->base()->is_const(Const::E)) return "_m.exp(" + pysrc(e->exponent()) + ")";
            const Expr& x = e->exponent();
            // Only the exact real exponent 1/2 is turned into sqrt. A double 0.5 fails the
            // is_exact test and goes through the ** form below, as does -1/2.
            if (x->is_num() && x->num().is_exact() && x->num().im().is_zero() && x->num().re() == Rational::ratio(1, 2))
                return "_m.sqrt(" + pysrc(e->base()) + ")";
            return "(" + pysrc(e->base()) + " ** " + pysrc(x) + ")";
        }
        case Kind::Fun: {
            const Fun& f = e->fun();
            std::vector<std::string> parts;
            for (const Expr& k : e->args()) parts.push_back(pysrc(k));
            const std::string args = join(parts, ", ");
            const std::string undefined = "_undefined(" + quoted(f.fun_name(), QuoteStyle::Python) + ")";
            // Heads printed from their first argument have no text without one.
            if (parts.empty() && f.kind != FunKind::User) return undefined;
            // Past the check above, parts can be empty only for a User function, which ends in the
            // default case. The fallback to args just avoids indexing an empty vector.
            const std::string& a0 = parts.empty() ? args : parts[0];
            switch (f.kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Tan: case FunKind::Sinh: case FunKind::Cosh:
                case FunKind::Tanh: case FunKind::Floor: case FunKind::Ceil: case FunKind::Erf:
                    // Heads in this group use their own fun_name as the attribute of _m, so a head
                    // may be added here only if the two spellings agree. The cases that follow
                    // write the Python name out.
                    return "_m." + f.fun_name() + "(" + args + ")";
                case FunKind::Asin: return "_m.asin(" + args + ")";
                case FunKind::Acos: return "_m.acos(" + args + ")";
                case FunKind::Atan: return "_m.atan(" + args + ")";
                case FunKind::Asinh: return "_m.asinh(" + args + ")";
                case FunKind::Acosh: return "_m.acosh(" + args + ")";
                case FunKind::Atanh: return "_m.atanh(" + args + ")";
                case FunKind::Atan2: return "_m.atan2(" + args + ")";
                case FunKind::Log: return "_m.log(" + args + ")";
                case FunKind::Abs: return "abs(" + args + ")";
                case FunKind::Gamma: return "_gamma(" + args + ")";
                // These heads are written through the reciprocal function and read only the first
                // argument. The outer parentheses keep the quotient whole when it becomes a base
                // or a factor.
                case FunKind::Cot: return "(1 / _m.tan(" + a0 + "))";
                case FunKind::Sec: return "(1 / _m.cos(" + a0 + "))";
                case FunKind::Csc: return "(1 / _m.sin(" + a0 + "))";
                case FunKind::Coth: return "(1 / _m.tanh(" + a0 + "))";
                case FunKind::Sech: return "(1 / _m.cosh(" + a0 + "))";
                case FunKind::Csch: return "(1 / _m.sinh(" + a0 + "))";
                case FunKind::Acot: return "_m.atan(1 / " + a0 + ")";
                case FunKind::Sign: return "_sgn(" + a0 + ")";
                case FunKind::Factorial: return "_gamma(" + a0 + " + 1)";
                case FunKind::Heaviside: return "(1.0 if " + a0 + " > 0 else 0.0)";
                // A function without a Python counterpart does not fail here; it becomes a call of
                // _undefined with the quoted name, so the rest of the expression still prints.
                default: return undefined;
            }
        }
        case Kind::Rel: return "_undefined('relation')";
    }
    return "_undefined('relation')";
}

namespace {

// Runs one operation; raises SymError on failure.
void dispatch(std::string_view op, const std::vector<std::string_view>& argv, std::vector<std::string>& out) {
    // Several operations below bind decoded arguments to locals before using them. C++ leaves the
    // order in which call arguments are evaluated open, so decoding inside one call could change
    // which of two bad arguments is reported.
    const Args A{op, argv};
    auto one = [&](const Expr& e) { out.push_back(enc(e)); };
    if (op == "n") {
        const Expr e = A.e(0);
        std::optional<C64> v;
        // With a free symbol left, v stays empty and no evaluation is tried; the error below
        // covers both this and an evaluation that gives no value.
        if (expr::free_symbols(e).empty()) v = eval::to_c64_env(e, eval::empty_env);
        if (!v) err::value_error("cannot evaluate symbolic expression numerically");
        out.push_back(exponent_text(v->re));
        out.push_back(v->im == 0.0 ? "0e0" : exponent_text(v->im));
    } else if (op == "sym") {
        one(expr::sym(A.text(0)));
    } else if (op == "int") {
        auto v = read_integer(A.text(0));
        if (!v) err::value_error("bad integer");
        one(expr::big(std::move(*v)));
    } else if (op == "rat") {
        const std::string_view t = A.text(0);
        const std::size_t slash = t.find('/');
        auto n = read_integer(t.substr(0, slash));
        // Without a slash, find gives npos, the numerator is the whole text and the denominator is
        // 1, so "3" and "3/1" mean the same. A zero denominator is refused before the Rational is
        // built, with an error of its own.
        auto dd = slash == std::string_view::npos ? std::optional<BigInt>(BigInt(1)) : read_integer(t.substr(slash + 1));
        if (!n || !dd) malformed();
        if (dd->is_zero()) err::zero_division();
        one(expr::qnum(Rational(std::move(*n), std::move(*dd))));
    } else if (op == "float") {
        auto v = read_double(A.text(0));
        if (!v) malformed();
        one(expr::num(Num::dbl(*v, 0.0)));
    } else if (op == "complex") {
        auto re = read_double(A.text(0));
        if (!re) malformed();
        auto im = read_double(A.text(1));
        if (!im) malformed();
        one(expr::num(Num::dbl(*re, *im)));
    } else if (op == "const") {
        one(read_const(A.text(0)));
    } else if (op == "add" || op == "sub" || op == "mul" || op == "div" || op == "pow") {
        const Expr a = A.e(0);
        const Expr b = A.e(1);
        if (op == "add") one(expr::add2(a, b));
        else if (op == "sub") one(expr::sub(a, b));
        else if (op == "mul") one(expr::mul2(a, b));
        else if (op == "div") one(expr::div(a, b));
        else one(expr::pow(a, b));
    } else if (op == "neg") {
        one(expr::neg(A.e(0)));
    } else if (op == "fun") {
        const std::string_view name = A.text(0);
        std::vector<Expr> args;
        // Everything after the name is an argument, however many there are; whether the count
        // suits the function is left to parse::call.
        for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(decode(argv[i]));
        one(parse::call(name, std::move(args)));
    } else if (op == "rel") {
        const Rel r = read_rel(A.text(0));
        const Expr l = A.e(1);
        const Expr rr = A.e(2);
        one(expr::relation(r, l, rr));
    } else if (op == "parse") {
        one(parse::parse(A.text(0)));
    } else if (op == "str") {
        out.push_back(print::str(A.e(0)));
    } else if (op == "latex") {
        out.push_back(print::latex(A.e(0)));
    } else if (op == "pysrc") {
        out.push_back(pysrc(A.e(0)));
    } else if (op == "operator") {
        op_operator(A.e(0), out);
    } else if (op == "number") {
        op_number(A.e(0), out);
    } else if (op == "variables") {
        for (auto& s : expr::free_symbols(A.e(0))) out.push_back(std::move(s));
    } else if (op == "numerator" || op == "denominator") {
        auto [n, dd] = expr::numer_denom(A.e(0));
        one(op == "numerator" ? n : dd);
    } else if (op == "expand") {
        one(expand::expand(A.e(0)));
    } else if (op == "subs") {
        const Expr e = A.e(0);
        std::vector<std::pair<Expr, Expr>> pairs;
        // Arguments 1 and 2 form the first pair, 3 and 4 the second, each target before its
        // replacement. All pairs go to subs in one call, which is not the same as substituting
        // them one after another: swapping x and y needs both at once.
        for (std::size_t i = 1; i < argv.size(); i += 2) {
            if (i + 1 >= argv.size()) err::value_error("subs: missing argument");
            pairs.emplace_back(decode(argv[i]), decode(argv[i + 1]));
        }
        one(expr::subs(e, pairs));
    } else if (op == "diff") {
        const Expr e = A.e(0);
        const std::string var(A.text(1));
        std::int64_t n = 1;
        if (A.has(2)) n = A.integer(2);
        // A negative count would otherwise wrap to an enormous number of steps.
        if (n < 0) err::value_error("diff: the order must be a nonnegative integer, got " + std::to_string(n));
        // Order 0 returns the expression as decoded, though the variable must still have been
        // given. The cast is sound because negative orders were refused above.
        one(n == 0 ? e : diff::diff_n(e, var, static_cast<std::uint64_t>(n)));
    } else if (op == "eval_many") {
        const Expr e = A.e(0);
        const std::string_view var = A.text(1);
        const std::string_view pts = A.text(2);
        std::vector<double> xs;
        std::size_t start = 0;
        // The bound is <= so that an empty tail after a final comma is still visited and ends the
        // loop.
        while (start <= pts.size()) {
            const std::size_t comma = pts.find(',', start);
            const std::string_view piece = pts.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            // Empty pieces are skipped, but a piece that is no number is kept as NaN: "1,,x,2"
            // gives the three points 1, NaN and 2. A bad point thus keeps its place among the
            // results instead of failing the batch.
            if (!piece.empty()) xs.push_back(read_double(piece).value_or(std::nan("")));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        std::vector<std::string> parts;
        for (double v : eval::eval_many(e, var, xs)) parts.push_back(exponent_text(v));
        out.push_back(join(parts, ","));
    } else if (op == "enclose") {
        auto iv = interval::ival(A.e(0), interval::NO_VAR, Iv{0.0, 0.0});
        // An absent or unbounded enclosure adds no items, so the reply is a bare "ok"; the reader
        // has to check for the two bounds.
        if (iv && std::isfinite(iv->lo) && std::isfinite(iv->hi)) {
            out.push_back(exponent_text(iv->lo));
            out.push_back(exponent_text(iv->hi));
        }
    } else if (op == "const_sign") {
        const Expr e = A.e(0);
        auto s = domain::const_sign(e);
        // Full simplification is costly, so it runs only when the sign cannot be told from the
        // expression as given. An undecided sign is sent as an empty item, distinct from "0".
        if (!s) s = domain::const_sign(simplify::simplify_full(e));
        out.push_back(s ? std::to_string(*s) : std::string());
    } else if (op == "is_zero") {
        const Expr e = A.e(0);
        const Expr v = e->is_num() && e->num().is_zero() ? e : simplify::simplify_full(e);
        // "0" means only that simplification did not arrive at the number zero. It is no proof
        // that the expression differs from zero.
        out.push_back(v->is_num() && v->num().is_zero() ? "1" : "0");
    } else if (op == "degree") {
        const Expr e = A.e(0);
        out.push_back(std::to_string(poly::degree(e, A.text(1))));
    } else if (op == "coefficients") {
        const Expr e = A.e(0);
        auto cs = poly::coeffs(e, A.text(1));
        if (!cs) err::value_error("not a polynomial");
        for (const Expr& c : *cs) one(c);
    } else if (op == "coefficient") {
        const Expr e = A.e(0);
        const std::string_view var = A.text(1);
        // A negative power is mapped to the largest unsigned value, so the request still goes
        // through the polynomial check and gets the same error as other powers when e is not a
        // polynomial.
        const std::int64_t n = A.integer(2);
        // Only the requested power is summed: no dense list, so no degree cap.
        auto c = poly::coefficient(e, var, n < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(n));
        if (!c) err::value_error(print::str(e) + " is not a polynomial in " + std::string(var));
        one(*c);
    } else if (op == "factor") {
        one(simplify::factor(A.e(0)));
    } else if (op == "together") {
        auto [p, q] = simplify::together(A.e(0));
        one(expr::div(expand::expand(p), expand::expand(q)));
    } else if (op == "simplify_trig") {
        one(simplify::simplify_trig(A.e(0)));
    } else if (op == "simplify_full") {
        one(simplify::simplify_full(A.e(0)));
    } else if (op == "simplify_rational") {
        one(simplify::simplify_rational(A.e(0)));
    } else if (op == "integrate") {
        const Expr e = A.e(0);
        const std::string_view var = A.text(1);
        // Bounds count only as a pair. In both forms an integral that cannot be found is no error:
        // the reply is an Integral expression carrying the same arguments.
        if (argv.size() >= 4) {
            const Expr a = A.e(2);
            const Expr b = A.e(3);
            const auto v = integrate::definite(e, var, a, b);
            one(v ? *v : func::eval(Fun(FunKind::Integral), {e, expr::sym(var), a, b}));
        } else {
            const auto F = integrate::integrate(e, var);
            one(F ? *F : func::eval(Fun(FunKind::Integral), {e, expr::sym(var)}));
        }
    } else if (op == "integrate_steps") {
        const Expr e = A.e(0);
        const std::string_view var = A.text(1);
        std::optional<Expr> F;
        std::optional<std::vector<std::vector<integrate::Step>>> trace;
        {
            integrate::TraceScope scope;
            F = integrate::integrate(e, var);
            trace = integrate::take_trace();
        }
        if (F) {
            // The last step of the last frame is taken as the root of the trace. When nothing was
            // recorded, a single step with an empty rule leads from the integrand to the result,
            // so a solved integral yields at least one line; an unsolved one yields no items.
            const std::vector<integrate::Step>* frame = trace && !trace->empty() ? &trace->back() : nullptr;
            if (frame && !frame->empty()) flatten_steps(frame->back(), 0, out);
            else flatten_steps(integrate::Step{"", std::string(var), {}, e, *F}, 0, out);
        }
    } else if (op == "limit") {
        std::uint8_t dir = limit::BOTH;
        if (argv.size() >= 4 && argv[3] == "+") dir = limit::RIGHT;
        else if (argv.size() >= 4 && argv[3] == "-") dir = limit::LEFT;
        const Expr e = A.e(0);
        const std::string_view var = A.text(1);
        const Expr p = A.e(2);
        one(limit::limit(e, var, p, dir));
    } else if (op == "taylor") {
        const Expr e = A.e(0);
        const std::string_view var = A.text(1);
        const Expr a = A.e(2);
        one(series::taylor(e, var, a, A.integer(3)));
    } else if (op == "solve") {
        const std::int64_t k = A.integer(0);
        // Argument 0 is the number of equations, and the rest are the equations followed by the
        // unknowns: with k = 2 and five arguments, 1 and 2 are equations, 3 and 4 unknowns. The
        // check ensures that argument k exists.
        if (k < 0 || static_cast<std::uint64_t>(k) >= argv.size()) err::value_error("solve: missing argument");
        std::vector<Expr> eqs;
        for (std::int64_t i = 1; i <= k; ++i) eqs.push_back(A.e(static_cast<std::size_t>(i)));
        std::vector<std::string> unknowns;
        for (std::size_t i = static_cast<std::size_t>(k) + 1; i < argv.size(); ++i) unknowns.emplace_back(argv[i]);
        const auto sols = solve::solve(eqs, unknowns);
        // Counts make the flat reply readable: the number of solutions, then for each its length
        // and its entries. One solution x == 1, y == 2 is sent as "1", "2" and two expressions; no
        // solution is just "0".
        out.push_back(std::to_string(sols.size()));
        for (const auto& sol : sols) {
            out.push_back(std::to_string(sol.size()));
            for (const Expr& s : sol) out.push_back(enc(s));
        }
    } else if (op == "desolve") {
        if (argv.size() < 3) err::value_error("desolve: missing argument");
        std::vector<Expr> ics;
        for (std::size_t i = 3; i < argv.size(); ++i) ics.push_back(A.e(i));
        const Expr eq = A.e(0);
        one(ode::desolve(eq, argv[1], argv[2], ics));
    } else {
        err::value_error("unknown operation " + std::string(op));
    }
}

}  // namespace

std::string call(std::string_view request) {
    err::install_quiet_hook();
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = request.find(SEP, start);
        if (p == std::string_view::npos) {
            parts.push_back(request.substr(start));
            break;
        }
        parts.push_back(request.substr(start, p - start));
        start = p + 1;
    }
    // The loop above adds at least one part, so parts[0] exists even for an empty request, which
    // then fails as an unknown operation. op views the request text and not the vector, so it
    // stays valid after the erase that moves the arguments to index 0.
    const std::string_view op = parts[0];
    parts.erase(parts.begin());
    std::vector<std::string> items;
    try {
        dispatch(op, parts, items);
    } catch (const SymError& e) {
        // Items gathered before the failure are dropped, so a reply is either wholly a result or
        // wholly an error. Only SymError is turned into a reply; other exceptions pass to the
        // caller.
        std::string r = "err";
        r += SEP;
        r += e.kind_name();
        r += SEP;
        r += e.text();
        return r;
    }
    // Each item is preceded by a separator, so no items ("ok" alone) and one empty item ("ok" and
    // a separator) remain distinguishable; enclose and const_sign rely on this.
    std::string r = "ok";
    for (const std::string& it : items) {
        r += SEP;
        r += it;
    }
    return r;
}

}  // namespace sym::api
