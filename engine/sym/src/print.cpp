// The plain-text printer and the LaTeX printer.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sym/print.hpp"

namespace sym {

namespace print {

namespace {

// Turns expression trees into plain text and into LaTeX by two parallel recursive walks, vesk and
// latex_frag. Each step returns a Frag, the text with a binding level: 0 for a relation, 1 a sum,
// 2 a product or quotient, 3 a leading minus, 4 a power, 5 an atom. The enclosing printer compares
// that level with what its position needs and adds parentheses when it is too low. Products in
// both walks go through split_factors first, which decides what is written above and below the
// division.
std::string wrap(const Frag& f, bool cond) { return cond ? "(" + f.text + ")" : f.text; }

bool negative_real(const Num& c) {
    if (c.is_exact()) return c.im().is_zero() && c.re().is_negative();
    return c.y() == 0.0 && c.x() < 0.0;
}

bool negative_real_exponent(const Expr& x) { return x->is_num() && negative_real(x->num()); }

// Takes the list by value, so sorting for display leaves the node's own argument order alone.
std::vector<Expr> sorted(std::vector<Expr> v, int (*cmp)(const Expr&, const Expr&)) {
    expr::stable_sort(v, cmp);
    return v;
}

// Splits a factor list into coefficient, numerator and denominator (positive powers).
struct Split {
    Num c = Num::from_int(1);
    std::vector<Expr> nums, dens;
};

// For 3 * x^-2 * y the result is c = 3, nums = [y], dens = [x^2]. Only a numeric negative exponent
// moves a factor down; x^(-n) with symbolic n stays in nums.
Split split_factors(const std::vector<Expr>& factors) {
    Split s;
    for (const Expr& f : factors) {
        if (f->is_num()) {
            s.c = Num::mul(s.c, f->num());
            continue;
        }
        auto [b, x] = expr::base_exp(f);
        // Going through pow lets x^-1 become plain x, since an exponent of 1 folds away.
        if (negative_real_exponent(x)) s.dens.push_back(expr::pow(b, expr::neg(x)));
        else s.nums.push_back(f);
    }
    // Sorted only after the split, because flipping exponents changes the factors being ordered.
    expr::stable_sort(s.nums, mul_order);
    expr::stable_sort(s.dens, mul_order);
    return s;
}

// Passing false for recip keeps a piece from opening a "1/" of its own in the middle of a product.
Frag factor_piece(const Expr& f) {
    if (f->is_pow()) return print_pow(f->base(), f->exponent(), false);
    return vesk(f);
}

std::string join(const std::vector<std::string>& v, const char* sep) {
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) r += sep;
        r += v[i];
    }
    return r;
}

// Doubles do not match, so x^0.5 is printed as a power and only an exact 1/2 becomes a root.
bool is_exact_value(const Expr& x, std::int64_t n, std::int64_t d) {
    return x->is_num() && x->num().is_exact() && x->num().im().is_zero() && x->num().re() == Rational::ratio(n, d);
}

const char* rel_text(Rel r) {
    // Indexed by the enumerator's value, so the order here must follow Rel; the LaTeX table has
    // the same tie.
    static constexpr const char* T[] = {"==", "!=", "<", "<=", ">", ">="};
    return T[static_cast<int>(r)];
}

}  // namespace

// The level is read off the printed text. The minus test comes before the slash test, so -3/4 gets
// 3 and 3/4 gets 2; a number with both real and imaginary parts gets 1, like a sum.
Frag num_str(const Num& n) {
    std::string t = num::vesk_str(n);
    std::uint8_t level;
    if (n.is_double()) {
        // Written as a negated equality so that a NaN imaginary part also counts as nonreal.
        if (!(n.y() == 0.0)) level = 1;
        else level = t.empty() ? 5 : (t[0] == '-' ? 3 : 5);
    } else {
        if (!n.re().is_zero() && !n.im().is_zero()) level = 1;
        else if (t.empty()) level = 5;
        else if (t[0] == '-') level = 3;
        else if (t.find('/') != std::string::npos || t.find('*') != std::string::npos) level = 2;
        else level = 5;
    }
    return {std::move(t), level};
}

// recip allows the "1/" spellings, which suit a power standing alone but not one inside a product.
// Other exponents print with a caret, as in x^(-2).
Frag print_pow(const Expr& b, const Expr& x, bool recip) {
    if (is_exact_value(x, 1, 2)) return {"sqrt(" + vesk(b).text + ")", 5};
    if (recip && is_exact_value(x, -1, 2)) return {"1/sqrt(" + vesk(b).text + ")", 2};
    if (recip && is_exact_value(x, -1, 1)) {
        const Frag f = vesk(b);
        // A power may follow the slash bare, since 1/x^2 already reads as 1/(x^2); products and
        // sums are wrapped.
        return {"1/" + wrap(f, f.level < 4), 2};
    }
    std::string base;
    if (b->is_const(Const::E)) {
        base = "e";
    } else {
        const Frag f = vesk(b);
        // Anything below an atom is wrapped, a power included, so that (x^2)^y is not read as
        // x^(2^y), and -1 as a base becomes (-1).
        base = wrap(f, f.level < 5);
    }
    const Frag xe = vesk(x);
    return {base + "^" + wrap(xe, xe.level < 5 || (!xe.text.empty() && xe.text[0] == '-')), 4};
}

// With c = -3/4, nums [x] and dens [y, z] the text grows as "-", "3/4*", "x", "/(y*z)" and the
// level is 3.
Frag print_mul(const std::vector<Expr>& factors) {
    Split s = split_factors(factors);
    std::string text;
    std::uint8_t level = 2;
    if (negative_real(s.c)) {
        text = "-";
        // The sign is already in the text, so it has to leave the coefficient before that is
        // printed.
        s.c = s.c.neg();
        level = 3;
    }
    const Frag cf = num_str(s.c);
    const bool c_one = s.c.is_one();
    if (!s.nums.empty()) {
        if (!c_one) text += wrap(cf, cf.level < 2) + "*";
        std::vector<std::string> pieces;
        for (const Expr& f : s.nums) {
            const Frag p = factor_piece(f);
            pieces.push_back(wrap(p, p.level <= 1));
        }
        text += join(pieces, "*");
    } else if (c_one) {
        // The slash needs something in front of it when no numerator is left.
        text += "1";
    } else {
        // A complex coefficient over a denominator is wrapped, else "-I + 8/3/x" would read
        // back as -I + (8/3)/x.
        text += wrap(cf, cf.level < 2 && !s.dens.empty());
    }
    if (!s.dens.empty()) {
        text += "/";
        if (s.dens.size() == 1) {
            // A single denominator is wrapped unless it is a power or an atom: x/y^2, but x/(y +
            // 1).
            const Frag p = factor_piece(s.dens[0]);
            text += wrap(p, p.level < 4);
        } else {
            std::vector<std::string> pieces;
            for (const Expr& f : s.dens) {
                const Frag p = factor_piece(f);
                pieces.push_back(wrap(p, p.level <= 1));
            }
            // Division groups to the left, so without these parentheses a/b*c would mean (a/b)*c.
            text += "(" + join(pieces, "*") + ")";
        }
    }
    return {std::move(text), level};
}

// Prints x^-2 inside a sum or an argument list as 1/x^2 by treating it as a one-factor product.
// Powers of e are left out and keep their negative exponent.
Frag vesk_inner(const Expr& e) {
    if (e->is_pow() && negative_real_exponent(e->exponent()) && !e->base()->is_const(Const::E)) return print_mul({e});
    return vesk(e);
}

Frag vesk(const Expr& e) {
    switch (e->kind()) {
        case Kind::Num: return num_str(e->num());
        case Kind::Sym: return {e->name(), 5};
        case Kind::Const: {
            static constexpr const char* T[] = {"pi", "e", "euler_gamma", "+Infinity", "-Infinity", "Infinity", "NaN"};
            // Negative infinity starts with a minus, so it gets level 3 and is wrapped when used
            // as a base.
            return {T[static_cast<int>(e->cst())], static_cast<std::uint8_t>(e->cst() == Const::NegInf ? 3 : 5)};
        }
        case Kind::Add: {
            const std::vector<Expr> ts = sorted(e->args(), sum_order);
            std::string text;
            for (std::size_t i = 0; i < ts.size(); ++i) {
                if (i == 0) {
                    const Frag f = vesk_inner(ts[i]);
                    // The leading term carries its own minus, and only a relation needs
                    // parentheses there.
                    text += wrap(f, f.level == 0);
                    continue;
                }
                const Num c = expr::split_coeff(ts[i]).first;
                // Later terms get their sign from the coefficient: x plus -2*y is negated and
                // written "x - 2*y".
                if (negative_real(c)) {
                    const Frag f = vesk_inner(expr::neg(ts[i]));
                    // A term that itself prints as a sum must be wrapped, or the minus would reach
                    // only its first part.
                    text += " - " + wrap(f, f.level < 2);
                } else {
                    const Frag f = vesk_inner(ts[i]);
                    text += " + " + wrap(f, f.level < 2);
                }
            }
            return {std::move(text), 1};
        }
        case Kind::Mul: return print_mul(e->args());
        case Kind::Pow: return print_pow(e->base(), e->exponent(), true);
        case Kind::Fun: {
            std::vector<std::string> args;
            for (const Expr& a : e->args()) args.push_back(vesk_inner(a).text);
            const std::string joined = join(args, ", ");
            const Fun& f = e->fun();
            if (f.kind != FunKind::Deriv) return {f.fun_name() + "(" + joined + ")", 5};
            // diff(f(x, y), x) names the variable, which identifies a slot only if the arguments
            // are distinct symbols. For f(x, x) or f(x^2) the D[0](f)(...) form gives zero-based
            // positions instead.
            bool plain = true;
            const auto& a = e->args();
            for (std::size_t i = 0; i < a.size() && plain; ++i) {
                if (!a[i]->is_sym()) plain = false;
                for (std::size_t j = 0; j < i && plain; ++j)
                    if (a[i] == a[j]) plain = false;
            }
            if (plain) {
                std::vector<std::string> items;
                // A position beyond the arguments prints as empty text rather than indexing out of
                // range.
                for (std::uint32_t p : f.pos) items.push_back(p < a.size() ? vesk(a[p]).text : std::string());
                return {"diff(" + f.name + "(" + joined + "), " + join(items, ", ") + ")", 5};
            }
            std::vector<std::string> ps;
            for (std::uint32_t p : f.pos) ps.push_back(std::to_string(p));
            return {"D[" + join(ps, ", ") + "](" + f.name + ")(" + joined + ")", 5};
        }
        case Kind::Rel:
            return {vesk(e->lhs()).text + " " + rel_text(e->rel()) + " " + vesk(e->rhs()).text, 0};
    }
    return {"", 5};
}

std::string str(const Expr& e) { return vesk(e).text; }

// ------------------------------------------------------------------------------------------
// LaTeX

namespace {

constexpr const char* GREEK[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta",    "eta", "theta",
                                 "iota",  "kappa", "lambda", "mu",   "nu",      "xi",      "pi",  "rho",
                                 "sigma", "tau",   "upsilon", "phi", "chi",     "psi",     "omega", "Gamma"};

// Names may come from outside with any bytes: characters that LaTeX reads as commands or
// groups are written as their escaped forms, control characters as a visible dot.
std::string tex_escape(const std::string& s) {
    std::string r;
    // Read as unsigned so that bytes from 0x80 up, such as UTF-8 sequences, pass through; as
    // negative chars they would fall under the control-character test.
    for (unsigned char c : s) {
        switch (c) {
            case '\\': r += "\\backslash "; break;
            case '{': r += "\\{"; break;
            case '}': r += "\\}"; break;
            case '$': r += "\\$"; break;
            case '&': r += "\\&"; break;
            case '#': r += "\\#"; break;
            case '%': r += "\\%"; break;
            case '^': r += "\\hat{}"; break;
            case '~': r += "\\sim "; break;
            default:
                if (c < 0x20 || c == 0x7f) r += "\\cdot ";
                else r += static_cast<char>(c);
        }
    }
    return r;
}

const char* latex_rel(Rel r) {
    static constexpr const char* T[] = {"=", "\\neq", "<", "\\leq", ">", "\\geq"};
    return T[static_cast<int>(r)];
}

// A sum is also wrapped in braces, which LaTeX treats as one group.
std::string latex_factor(const Expr& f) {
    if (f->is_add()) return "{\\left(" + latex_frag(f).text + "\\right)}";
    if (f->is_pow()) return latex_pow(f->base(), f->exponent(), false).text;
    const Frag p = latex_frag(f);
    return p.level <= 1 ? "\\left(" + p.text + "\\right)" : p.text;
}

bool backslash_head(FunKind k) {
    switch (k) {
        case FunKind::Sin: case FunKind::Cos: case FunKind::Tan: case FunKind::Cot: case FunKind::Sec:
        case FunKind::Csc: case FunKind::Asin: case FunKind::Acos: case FunKind::Atan: case FunKind::Sinh:
        case FunKind::Cosh: case FunKind::Tanh: case FunKind::Coth: case FunKind::Log:
            return true;
        default: return false;
    }
}

}  // namespace

// The first underscore starts the subscript and the part before it is looked up again, so alpha_1
// gives \alpha_{1} and x_a_b gives x_{a_b}. That part has no underscore left, so the recursion
// goes one step deep. Longer plain names are set as one italic word.
std::string latex_symbol(const std::string& name) {
    for (const char* g : GREEK)
        if (name == g) return std::string("\\") + g;
    const std::size_t u = name.find('_');
    if (u != std::string::npos) return latex_symbol(name.substr(0, u)) + "_{" + tex_escape(name.substr(u + 1)) + "}";
    if (name.size() <= 1) return tex_escape(name);
    return "\\mathit{" + tex_escape(name) + "}";
}

// Follows print_pow, but fractions get level 5 because \frac delimits its own parts.
Frag latex_pow(const Expr& b, const Expr& x, bool recip) {
    if (is_exact_value(x, 1, 2)) return {"\\sqrt{" + latex_frag(b).text + "}", 5};
    if (recip && is_exact_value(x, -1, 2)) return {"\\frac{1}{\\sqrt{" + latex_frag(b).text + "}}", 5};
    if (recip && is_exact_value(x, -1, 1)) return {"\\frac{1}{" + latex_frag(b).text + "}", 5};
    std::string base;
    if (b->is_const(Const::E)) {
        base = "e";
    } else {
        const Frag f = latex_frag(b);
        base = f.level < 5 ? "{\\left(" + f.text + "\\right)}" : f.text;
    }
    const Frag xe = latex_frag(x);
    // Braces already group the exponent; parentheses are added only over base e when the exponent
    // is not an atom.
    const bool wrapx = b->is_const(Const::E) && xe.level < 5;
    return {base + "^{" + (wrapx ? "\\left(" + xe.text + "\\right)" : xe.text) + "}", 4};
}

// Unlike print_mul, merges a rational coefficient into the fraction: 3/4 * x/y becomes \frac{3 \,
// x}{4 \, y}.
Frag latex_mul(const std::vector<Expr>& factors) {
    Split s = split_factors(factors);
    const bool negative = negative_real(s.c);
    if (negative) s.c = s.c.neg();
    std::vector<std::string> numer;
    for (const Expr& f : s.nums) numer.push_back(latex_factor(f));
    const std::string joined = join(numer, " ");
    std::string text;
    if (s.dens.empty()) {
        if (s.c.is_one()) {
            text = joined;
        } else if (s.nums.empty()) {
            text = num::latex(s.c);
        } else {
            const bool nonreal = s.c.is_exact() ? !s.c.im().is_zero() : !(s.c.y() == 0.0);
            const std::string ct = num::latex(s.c);
            text = (nonreal ? "\\left(" + ct + "\\right)" : ct) + " \\, " + joined;
        }
    } else {
        std::vector<std::string> den;
        // A lone sum fills the whole denominator, so the fraction bar already groups it; next to
        // other factors it needs parentheses.
        if (s.dens.size() == 1 && s.dens[0]->is_add()) den.push_back(latex_frag(s.dens[0]).text);
        else
            for (const Expr& f : s.dens) den.push_back(latex_factor(f));
        Num A = s.c, B = Num::from_int(1);
        // Only an exact real coefficient has a numerator and denominator to separate. Others stay
        // whole in the numerator, with B left at 1.
        if (s.c.is_exact() && s.c.im().is_zero()) {
            A = Num(Rational(s.c.re().num()));
            B = Num(Rational(s.c.re().den()));
        }
        // The placeholder 1 is dropped again when A is not one, so 3/x does not show "3 \, 1" on
        // top.
        const std::string T = s.nums.empty() ? "1" : joined;
        std::string numt;
        if (A.is_one()) numt = T;
        else if (T == "1") numt = num::latex(A);
        else numt = num::latex(A) + " \\, " + T;
        const std::string dj = join(den, " ");
        const std::string dent = B.is_one() ? dj : num::latex(B) + " \\, " + dj;
        text = "\\frac{" + numt + "}{" + dent + "}";
    }
    // The minus goes in front of the whole fraction, not into its numerator.
    if (negative) return {"-" + text, 3};
    return {std::move(text), 2};
}

Frag latex_frag(const Expr& e) {
    switch (e->kind()) {
        case Kind::Num: {
            std::string t = num::latex(e->num());
            std::uint8_t level = 5;
            if (!t.empty() && t[0] == '-') level = 3;
            else if (t.find(' ') != std::string::npos) level = 1;
            return {std::move(t), level};
        }
        case Kind::Sym: return {latex_symbol(e->name()), 5};
        case Kind::Const: {
            static constexpr const char* T[] = {"\\pi", "e", "\\gamma_E", "+\\infty", "-\\infty", "\\infty", "\\text{NaN}"};
            return {T[static_cast<int>(e->cst())], 5};
        }
        case Kind::Add: {
            const std::vector<Expr> ts = sorted(e->args(), sum_order);
            std::string text;
            for (std::size_t i = 0; i < ts.size(); ++i) {
                if (i == 0) {
                    text += latex_frag(ts[i]).text;
                    continue;
                }
                // Same sign rule as in vesk: the term is negated so that its minus becomes the
                // joining operator.
                if (negative_real(expr::split_coeff(ts[i]).first)) text += " - " + latex_frag(expr::neg(ts[i])).text;
                else text += " + " + latex_frag(ts[i]).text;
            }
            return {std::move(text), 1};
        }
        case Kind::Mul: return latex_mul(e->args());
        case Kind::Pow: return latex_pow(e->base(), e->exponent(), true);
        case Kind::Fun: {
            const Fun& f = e->fun();
            if (f.kind == FunKind::Abs) {
                // An abs node without arguments (built raw) prints an empty bar pair.
                const std::string inner = e->args().empty() ? std::string() : latex_frag(e->args()[0]).text;
                return {"{\\left| " + inner + " \\right|}", 5};
            }
            std::vector<std::string> args;
            for (const Expr& a : e->args()) args.push_back(latex_frag(a).text);
            const std::string head = backslash_head(f.kind) ? "\\" + f.fun_name() : "{\\rm " + tex_escape(f.fun_name()) + "}";
            return {head + "\\left(" + join(args, ", ") + "\\right)", 5};
        }
        case Kind::Rel:
            return {latex_frag(e->lhs()).text + " " + latex_rel(e->rel()) + " " + latex_frag(e->rhs()).text, 0};
    }
    return {"", 5};
}

std::string latex(const Expr& e) { return latex_frag(e).text; }

}  // namespace print
}  // namespace sym
