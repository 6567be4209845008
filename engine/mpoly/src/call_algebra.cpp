// The algebra operations of the binary polynomial call: division with remainder, and
// products and powers reduced modulo a monic relation in the last variable.
#include "call_args.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/order.hpp"

namespace mpoly::callops {

// Decodes each operation's arguments, picks the rational or modular engine from the modulus of its
// first polynomial, and encodes the result as reply items. mulred and powred share reduced, which
// reads the first polynomial and the relation, then calls back for the remaining argument.
// Operands are checked for equal variable counts before an engine sees them. gcd works on
// numerators alone, since over the rationals a denominator is a unit and changes a gcd only by a
// constant factor.
Reply gcd(const Args& a) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    auto y = a.poly(1);
    if (!y) return qn::err(y.error());
    if (auto e = different_vars(*x, *y)) return qn::err(*e);
    QPoly out;
    out.modulus = x->modulus;
    auto g = x->modulus == 0 ? gcd::gcd_z(x->num, y->num) : gcd::gcd_p(x->num, y->num, x->modulus);
    if (!g) return qn::err(g.error());
    out.num = std::move(g).value();
    return one(out);
}

Reply factor(const Args& a) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    const std::size_t n = x->nvars();
    auto r = x->modulus == 0 ? factor::factor_z(x->num) : factor::factor_p(x->num, x->modulus);
    if (!r) return qn::err(r.error());
    // A constant is a single term whose n exponents are all zero, so the unit has as many
    // variables as the factors.
    auto constant = [&](const BigInt& c) { return ZPoly::from_terms(n, {{std::vector<std::uint64_t>(n, 0), c}}); };
    QPoly unit;
    auto u = constant(r->unit);
    if (!u) return qn::err(u.error());
    unit.num = std::move(u).value();
    unit.modulus = x->modulus;
    // The factorisation saw only the numerator, so the denominator is put under the unit: a unit
    // of 6 with den 4 becomes 6/4 before normalize.
    if (x->modulus == 0) {
        unit.den = x->den;
        unit = QPoly::normalize(std::move(unit));
    }
    // The unit comes first, then two items per factor: the polynomial and its multiplicity as
    // decimal text. Two factors therefore make five items.
    Items items{unit.to_bytes()};
    for (const auto& [f, e] : r->factors) {
        QPoly q;
        q.num = f;
        q.modulus = x->modulus;
        items.push_back(q.to_bytes());
        items.push_back(std::to_string(e));
    }
    return items;
}

Reply divrem(const Args& a) {
    auto t = a.text(0);
    if (!t) return qn::err(t.error());
    const auto order = order::parse(*t);
    if (!order) return qn::err("unsupported term order");
    auto f = a.poly(1);
    if (!f) return qn::err(f.error());
    std::vector<QPoly> divisors;
    // Every argument from index 2 on is a divisor. All of them are decoded and tested for zero
    // before any variable count is compared, which fixes the error reported when several apply.
    for (std::size_t i = 2; i < a.size(); ++i) {
        auto g = a.poly(i);
        if (!g) return qn::err(g.error());
        divisors.push_back(std::move(g).value());
    }
    for (const auto& g : divisors)
        if (g.is_zero()) return qn::err("division by zero");
    for (const auto& g : divisors)
        if (auto e = different_vars(*f, g)) return qn::err(*e);
    auto r = divrem_q(*f, divisors, *order);
    if (!r) return qn::err(r.error());
    Items items;
    for (const auto& q : r->quotients) items.push_back(q.to_bytes());
    // The remainder is the last item, after the quotients.
    items.push_back(r->remainder.to_bytes());
    return items;
}

namespace {

// The relation c_0, ..., c_{d-1}, 1: every piece between commas must be a number of the
// ring's kind, and the list must end in 1 as written, with at least two entries.
template <class T, class Parse>
qn::Result<std::vector<T>> relation(std::string_view text, Parse parse) {
    std::vector<T> f;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // After a trailing comma start equals the text's length, where substr still returns an
        // empty piece, and the parser refuses it.
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto v = parse(piece);
        if (!v) return qn::err("bad modulus");
        f.push_back(std::move(*v));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // "3,0,1" stands for y^2 + 3. The last entry is compared before any reduction, so "3,8" is
    // refused even modulo 7, where 8 is congruent to 1. A lone "1" would have degree 0 and leave
    // no lower power of y to reduce to.
    if (f.size() < 2 || !(f.back() == 1)) return qn::err("the defining polynomial must be monic");
    return f;
}

// mulred and powred: `second` reads the operation's own argument and runs the engine.
template <class Modular, class Rational>
Reply reduced(const Args& a, Modular modular, Rational rational) {
    auto x = a.poly(0);
    if (!x) return qn::err(x.error());
    auto t = a.text(2);
    if (!t) return qn::err(t.error());
    // The ring also decides the relation's syntax: parse_unsigned takes no minus sign, so modulo 7
    // the entry -3 has to be written as 4. The callback runs after the relation has parsed, so a
    // bad relation is reported ahead of a bad argument 1.
    if (x->modulus != 0) {
        auto f = relation<std::uint64_t>(*t, parse_unsigned);
        if (!f) return qn::err(f.error());
        return modular(*x, *f);
    }
    auto f = relation<BigInt>(*t, parse_big);
    if (!f) return qn::err(f.error());
    return rational(*x, *f);
}

Reply poly_reply(qn::Result<QPoly> r) {
    if (!r) return qn::err(r.error());
    return one(*r);
}

}  // namespace

Reply mulred(const Args& a) {
    // Kept as a callback so that argument 1 is decoded only when reduced reaches the engine step.
    // Capturing by reference works because reduced calls it before returning.
    auto second = [&]() -> qn::Result<QPoly> {
        auto y = a.poly(1);
        if (!y) return qn::err(y.error());
        return std::move(y).value();
    };
    return reduced(
        a,
        [&](const QPoly& x, const std::vector<std::uint64_t>& f) -> Reply {
            auto y = second();
            if (!y) return qn::err(y.error());
            if (auto e = different_vars(x, *y)) return qn::err(*e);
            return poly_reply(QPoly::mul_reduce(x, *y, f));
        },
        [&](const QPoly& x, const std::vector<BigInt>& f) -> Reply {
            auto y = second();
            if (!y) return qn::err(y.error());
            if (auto e = different_vars(x, *y)) return qn::err(*e);
            return poly_reply(QPoly::mul_reduce_z(x, *y, f));
        });
}

Reply powred(const Args& a) {
    // Argument 1 is a decimal exponent here, not a polynomial, so there is no second variable
    // count to compare.
    auto exponent = [&]() -> qn::Result<std::uint64_t> {
        auto t = a.text(1);
        if (!t) return qn::err(t.error());
        const auto e = parse_unsigned(*t);
        if (!e) return qn::err("bad exponent");
        return *e;
    };
    return reduced(
        a,
        [&](const QPoly& x, const std::vector<std::uint64_t>& f) -> Reply {
            auto e = exponent();
            if (!e) return qn::err(e.error());
            return poly_reply(QPoly::pow_reduce(x, *e, f));
        },
        [&](const QPoly& x, const std::vector<BigInt>& f) -> Reply {
            auto e = exponent();
            if (!e) return qn::err(e.error());
            return poly_reply(QPoly::pow_reduce_z(x, *e, f));
        });
}

}  // namespace mpoly::callops
