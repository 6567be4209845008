// The binary polynomial call: the framing, the dispatcher, the argument readers and the
// arithmetic operations.
#include "mpoly/call.hpp"

#include <charconv>

#include "call_args.hpp"
#include "core/text.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/limits.hpp"

namespace mpoly {

namespace callops {

namespace {

// Turns one binary request into one binary reply. call_framed cuts the request into an operation
// name and argument views, call looks the name up in OPS and runs its handler, and the handler
// decodes its arguments through Args and returns a list of byte strings. A failure travels back as
// a qn::err message and leaves as "er" plus that text, while a result leaves as "ok" plus counted,
// length-prefixed items. The arguments stay views into the request, so its buffer must outlive the
// call.
constexpr const char* TRUNCATED = "truncated polynomial";
// The moduli that "newp" accepts: [2, 2^62).
constexpr std::uint64_t MODULUS_BOUND = std::uint64_t{1} << 62;

}  // namespace

qn::Result<QPoly> Args::poly(std::size_t i) const {
    if (i >= args.size()) return qn::err(std::string(op) + ": missing argument");
    return QPoly::from_bytes(args[i]);
}

qn::Result<std::string_view> Args::text(std::size_t i) const {
    if (i >= args.size()) return qn::err(std::string(op) + ": missing argument");
    if (!qn::valid_utf8(args[i])) return qn::err("bad text");
    return args[i];
}

// Once the sign is dropped and every character is known to be a digit, from_chars can fail only by
// overflow: "+18446744073709551615" parses, while one more than that gives none. A lone "+" or a
// second sign is refused too.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<BigInt> parse_big(std::string_view s) {
    auto r = BigInt::from_str(s);
    if (!r) return std::nullopt;
    return std::move(r).value();
}

std::optional<std::string> different_vars(const QPoly& a, const QPoly& b) {
    if (a.nvars() == b.nvars()) return std::nullopt;
    return "polynomials in different numbers of variables: " + std::to_string(a.nvars()) + " and " +
           std::to_string(b.nvars());
}

namespace {

// Reads polynomial arguments 0 and 1 of a binary operation.
qn::Result<std::pair<QPoly, QPoly>> two(const Args& a, bool same_vars = true) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    auto y = a.poly(1);
    if (!y) return qn::err(y.error());
    if (same_vars)
        if (auto e = different_vars(*x, *y)) return qn::err(*e);
    return std::pair<QPoly, QPoly>(std::move(x).value(), std::move(y).value());
}

// Passes false to two, so operands with different variable counts reach equals and get a "1" or
// "0" answer instead of an error.
Reply eq(const Args& a) {
    auto p = two(a, false);
    if (!p) return qn::err(p.error());
    return Items{p->first.equals(p->second) ? "1" : "0"};
}

Reply new_q(const Args& a) {
    auto n = a.text(0);
    if (!n) return qn::err(n.error());
    const auto nv = parse_unsigned(*n);
    if (!nv) return qn::err("bad n");
    auto t = a.text(1);
    if (!t) return qn::err(t.error());
    auto q = QPoly::from_text(*nv, *t);
    if (!q) return qn::err(q.error());
    return one(*q);
}

Reply new_p(const Args& a) {
    auto n = a.text(0);
    if (!n) return qn::err(n.error());
    const auto nv = parse_unsigned(*n);
    if (!nv) return qn::err("bad n");
    auto m = a.text(1);
    if (!m) return qn::err(m.error());
    const auto p = parse_unsigned(*m);
    if (!p) return qn::err("bad modulus");
    if (*p < 2 || *p >= MODULUS_BOUND) return qn::err("the modulus must be in [2, 2^62)");
    auto t = a.text(2);
    if (!t) return qn::err(t.error());
    auto q = QPoly::from_text(*nv, *t);
    if (!q) return qn::err(q.error());
    // The text goes through the same reader as for rationals, so a denominator other than 1 is
    // refused here rather than inverted modulo p.
    if (!q->den.is_one()) return qn::err("coefficients over GF(p) must be integers");
    return one(QPoly::modp(std::move(q.value().num), *p));
}

Reply add_sub(const Args& a, bool subtract) {
    auto p = two(a);
    if (!p) return qn::err(p.error());
    // Over the rationals each numerator is scaled by the other denominator.
    const std::uint64_t bits = std::max(p->first.num.coeffs.max_bits() + p->second.den.bits(),
                                        p->second.num.coeffs.max_bits() + p->first.den.bits());
    // Refuses before any big product is formed. With a 10-bit numerator over a 3-bit denominator
    // and a 5-bit numerator over an 8-bit one, the estimate is max(10 + 8, 5 + 3) = 18 bits. A
    // non-zero modulus on the first operand skips the limit.
    if (p->first.modulus == 0 && bits > bigint::MAX_BITS) return qn::err(too_many_bytes_message(limb_bytes(bits)));
    return one(QPoly::add_signed(p->first, p->second, subtract));
}

Reply mul(const Args& a) {
    auto p = two(a);
    if (!p) return qn::err(p.error());
    auto r = QPoly::mul(p->first, p->second);
    if (!r) return qn::err(r.error());
    return one(*r);
}

Reply neg(const Args& a) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    QPoly& q = x.value();
    // Negating a residue such as 3 leaves -3 in the numerator, so the modular result goes back
    // through modp with its modulus instead of being sent as it is.
    if (q.modulus != 0) return one(QPoly::modp(q.num.neg(), q.modulus));
    q.num = q.num.neg();
    return one(q);
}

Reply pow(const Args& a) {
    // The exponent is read before the polynomial, so a bad exponent is the error reported when
    // both arguments are bad.
    auto t = a.text(1);
    if (!t) return qn::err(t.error());
    const auto e = parse_unsigned(*t);
    if (!e) return qn::err("bad exponent");
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    auto r = QPoly::pow(*x, *e);
    if (!r) return qn::err(r.error());
    return one(*r);
}

Reply len(const Args& a) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    return Items{std::to_string(x->num.len())};
}

Reply text(const Args& a) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    return Items{x->to_text()};
}

Reply scale(const Args& a) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    auto t = a.text(1);
    if (!t) return qn::err(t.error());
    // Without a slash, find returns npos and substr(0, npos) is the whole text, so "5" is read as
    // 5 over 1.
    const auto slash = t->find('/');
    const auto num = parse_big(t->substr(0, slash));
    if (!num) return qn::err("bad scalar");
    const auto den = slash == std::string_view::npos ? std::optional<BigInt>(BigInt(1)) : parse_big(t->substr(slash + 1));
    if (!den) return qn::err("bad scalar");
    if (den->is_zero()) return qn::err("division by zero");
    QPoly& q = x.value();
    if (q.modulus == 0) {
        // One sum covers both products below, the numerator's and the denominator's, so it
        // overestimates each of them.
        const std::uint64_t bits = q.num.coeffs.max_bits() + num->bits() + q.den.bits() + den->bits();
        if (bits > bigint::MAX_BITS) return qn::err(too_many_bytes_message(limb_bytes(bits)));
        q.num = q.num.scale(*num);
        q.den = bigint::mul_ibig(q.den, *den);
        // Scaling 6x/5 by 10/3 leaves 60x over 15, which share a factor, hence the normalize step.
        return one(QPoly::normalize(std::move(q)));
    }
    const BigInt p(q.modulus);
    // Modulo p the scalar becomes num times the inverse of den: 3/4 modulo 7 is 3 * 2 = 6. A
    // non-zero den can still have no inverse, such as 14 modulo 7, and gets the same message as a
    // literal zero. mod_floor brings negative values into [0, p) first.
    const auto inv = den->mod_floor(p).modinv(p);
    if (!inv) return qn::err("division by zero");
    const BigInt f = bigint::mul_ibig(*num, *inv).mod_floor(p);
    return one(QPoly::modp(q.num.scale(f), q.modulus));
}

Reply divexact(const Args& a) {
    auto p = two(a);
    if (!p) return qn::err(p.error());
    auto r = divexact_q(p->first, p->second);
    if (!r) return qn::err(r.error());
    // An absent quotient is a successful reply with no items, which the caller can tell apart from
    // an "er" reply.
    if (!*r) return Items{};
    return one(**r);
}

using Handler = Reply (*)(const Args&);

struct Op {
    std::string_view name;
    Handler run;
};

// Searched from the top by exact name. The captureless lambdas convert to plain function pointers
// and fix the subtract flag, so add and sub share one body.
const Op OPS[] = {
    {"eq", eq},
    {"new", new_q},
    {"newp", new_p},
    {"add", [](const Args& a) { return add_sub(a, false); }},
    {"sub", [](const Args& a) { return add_sub(a, true); }},
    {"mul", mul},
    {"neg", neg},
    {"pow", pow},
    {"len", len},
    {"text", text},
    {"scale", scale},
    {"divexact", divexact},
    {"gcd", gcd},
    {"factor", factor},
    {"divrem", divrem},
    {"mulred", mulred},
    {"powred", powred},
    {"groebner", groebner},
};

// Little-endian: the bytes 2C 01 00 00 give 300. The caller must have checked that four bytes
// exist at pos. The cast to unsigned char keeps a byte of 0x80 or more from sign-extending over
// the higher bits.
std::uint32_t read_u32(std::string_view b, std::size_t pos) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[pos + i])) << (8 * i);
    return v;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

}  // namespace callops

qn::Result<std::vector<std::string>> call(std::string_view op, const std::vector<std::string_view>& args) {
    for (const auto& o : callops::OPS)
        if (o.name == op) {
            // Args refers to the caller's vector instead of copying it, which holds because the
            // handler finishes before this function returns.
            const callops::Args a{op, args};
            // A result refused for its size becomes the operation's error.
            return size_guarded([&] { return o.run(a); });
        }
    return qn::err("unknown polynomial operation " + std::string(op));
}

std::string call_framed(std::string_view req) {
    using namespace callops;
    // Request layout: u32 name length, name, u32 argument count, then a u32 length and the bytes
    // for each argument. A call of "add" with no arguments takes 4 + 3 + 4 = 11 bytes, with the
    // count at offset 7.
    auto fail = [](std::string_view message) { return "er" + std::string(message); };
    if (req.size() <= 3) return fail(TRUNCATED);
    // Lengths are widened to 64 bits, so sums such as 4 + n cannot wrap, and each bound is tested
    // before the bytes it covers are read.
    const std::uint64_t n = read_u32(req, 0);
    if (4 + n > req.size()) return fail(TRUNCATED);
    const std::string_view name = req.substr(4, n);
    if (!qn::valid_utf8(name)) return fail("bad op");
    if (8 + n > req.size()) return fail(TRUNCATED);
    const std::uint64_t k = read_u32(req, 4 + n);
    std::uint64_t pos = 8 + n;
    // Nothing is reserved from k: a large count in a short request fails on its bytes.
    std::vector<std::string_view> args;
    for (std::uint64_t i = 0; i < k; ++i) {
        if (pos + 4 > req.size()) return fail(TRUNCATED);
        const std::uint64_t len = read_u32(req, pos);
        if (pos + 4 + len > req.size()) return fail(TRUNCATED);
        args.push_back(req.substr(pos + 4, len));
        pos += 4 + len;
    }
    auto r = call(std::string(name), args);
    if (!r) return fail(r.error());
    // Lengths and the count are u32 fields: a larger reply cannot be framed.
    std::uint64_t total = 6;
    for (const auto& item : *r) {
        if (item.size() > 0xffffffffu) return fail("reply too large to frame");
        total += 4 + item.size();
    }
    // total started at 6 for "ok" and the count, and each item added 4 plus its size, so the
    // appends below fit the reserved space.
    std::string out;
    out.reserve(total);
    out += "ok";
    put_u32(out, static_cast<std::uint32_t>(r->size()));
    for (const auto& item : *r) {
        put_u32(out, static_cast<std::uint32_t>(item.size()));
        out += item;
    }
    return out;
}

}  // namespace mpoly
