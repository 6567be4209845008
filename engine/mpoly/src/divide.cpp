// Exact division by a heap (Monagan and Pearce, "Sparse polynomial division using a heap",
// 2011) and the division with remainder of the binary polynomial call.
#include "mpoly/divide.hpp"

#include <algorithm>
#include <bit>

#include "core/interrupt.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/sparse.hpp"

namespace mpoly {

namespace divide {

namespace {

// One pending product of quotient term q and divisor term b, with mono the sum of their packed
// monomials. The terms are kept as indices because the quotient vectors grow during the division;
// they are 32 bits wide, which is why divexact checks the operands' lengths.
struct Entry {
    std::uint64_t mono;
    std::uint32_t q, b;   // quotient term, divisor term
};

// Puts the largest monomial at the front of the standard heap, so products come out in descending
// order, as the dividend's terms do.
bool below(const Entry& x, const Entry& y) { return x.mono < y.mono; }

// The signed 128-bit value of a monomial's sum and the number of times it wrapped.
struct Wide {
    __int128 v = 0;
    std::int64_t wraps = 0;
    // The true value is v + wraps * 2^128. Subtracting a positive p can only wrap past the lower
    // end, hence -1, and a negative p past the upper end, hence +1. A sum that leaves the range
    // and comes back ends with wraps at 0 and v exact.
    void sub(__int128 p) {
        if (__builtin_sub_overflow(v, p, &v)) wraps += p > 0 ? -1 : 1;
    }
};

enum class Outcome { Done, NotDivisible, Restart };

// The division proper on coefficient type C (std::int64_t or BigInt); `Restart` from the
// word pass when a value leaves its range.
template <class C>
Outcome heap_divide(const ZPoly& a, const std::vector<C>& ac, const ZPoly& b, const std::vector<C>& bc,
                    const std::vector<std::uint64_t>& dq, std::vector<std::uint64_t>& qm, std::vector<C>& qc,
                    std::uint64_t max_terms) {
    const std::size_t n = a.nvars;
    const std::uint32_t w = a.bits;
    const std::uint64_t mask = field_mask(w);
    const std::uint64_t lmb = b.exps[0];
    const C& lcb = bc[0];
    // Each round takes the largest monomial m still open and computes the coefficient of a - q * b
    // there, with q the quotient so far. A non-zero coefficient has to be cancelled by a new
    // quotient term, whose products with the later divisor terms then enter the heap.
    std::vector<Entry> heap;
    std::size_t next = 0;
    std::uint64_t removals = 0;
    while (next < a.len() || !heap.empty()) {
        // The 0 only stands in for an exhausted dividend; the test on next below then takes the
        // heap's front even if that monomial is itself 0, the constant term.
        std::uint64_t m = next < a.len() ? a.exps[next] : 0;
        if (!heap.empty() && (next == a.len() || heap.front().mono > m)) m = heap.front().mono;
        const bool from_a = next < a.len() && a.exps[next] == m;
        [[maybe_unused]] Wide wide;
        C c{};
        if constexpr (std::is_same_v<C, std::int64_t>) wide.v = from_a ? ac[next] : 0;
        else if (from_a) c = ac[next];
        if (from_a) ++next;
        // All products equal to m must be gathered before the coefficient is judged. A quotient
        // term has at most one entry in the heap: its product with the next divisor term is pushed
        // only once the current one is popped, which keeps the heap no longer than the quotient.
        while (!heap.empty() && heap.front().mono == m) {
            std::pop_heap(heap.begin(), heap.end(), below);
            const Entry e = heap.back();
            heap.pop_back();
            if constexpr (std::is_same_v<C, std::int64_t>) wide.sub(static_cast<__int128>(qc[e.q]) * bc[e.b]);
            else c -= bigint::mul_ibig(qc[e.q], bc[e.b]);
            if (e.b + 1 < b.len()) {
                heap.push_back({qm[e.q] + b.exps[e.b + 1], e.q, e.b + 1});
                std::push_heap(heap.begin(), heap.end(), below);
            }
            if ((++removals & 0xFFFF) == 0) interrupt::poll();
        }
        if constexpr (std::is_same_v<C, std::int64_t>) {
            // Judged only after the last product, since wraps in between may cancel. If it is
            // non-zero, v is not the coefficient, so neither the zero test nor the division below
            // could be relied on.
            if (wide.wraps != 0) return Outcome::Restart;
            if (wide.v == 0) continue;
        } else if (c.is_zero()) {
            continue;
        }
        // lm(b) must divide m, and the quotient's exponents stay within the degree bounds.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t shift = (n - 1 - i) * w;
            const std::uint64_t em = (m >> shift) & mask, eb = (lmb >> shift) & mask;
            // Tested field by field so that the packed subtraction below cannot borrow between
            // variables: with 8-bit fields, 0x0503 - 0x0201 = 0x0302, while 0x0500 is rejected
            // because its last field is 0 < 1. The bound dq keeps each exponent of a later product
            // within the dividend's degree, so the additions cannot carry either.
            if (eb > em || em - eb > dq[i]) return Outcome::NotDivisible;
        }
        const std::uint64_t mono = m - lmb;
        if constexpr (std::is_same_v<C, std::int64_t>) {
            const __int128 q = wide.v / lcb;
            // The division truncates, so multiplying back exposes a remainder: 7 / 2 gives 3, and
            // 6 is not 7. This comes before the range test because an inexact quotient is a final
            // answer, while one such as 2^63 only needs the integer pass.
            if (q * lcb != wide.v) return Outcome::NotDivisible;
            if (q < INT64_MIN || q > INT64_MAX) return Outcome::Restart;
            qc.push_back(static_cast<std::int64_t>(q));
        } else {
            auto [q, r] = c.div_rem(lcb);
            if (!r.is_zero()) return Outcome::NotDivisible;
            qc.push_back(std::move(q));
        }
        if (qm.size() >= max_terms)
            throw TooLarge{"polynomial too large: more than " + std::to_string(max_terms) + " terms"};
        qm.push_back(mono);
        // The product with the leading divisor term is left out, as it cancels the coefficient at
        // m exactly. A one-term divisor therefore never fills the heap.
        if (b.len() > 1) {
            heap.push_back({mono + b.exps[1], static_cast<std::uint32_t>(qm.size() - 1), 1});
            std::push_heap(heap.begin(), heap.end(), below);
        }
    }
    return Outcome::Done;
}

}  // namespace

// An empty result means either a zero divisor or a quotient that does not exist over the integers.
std::optional<ZPoly> divexact(const ZPoly& a, const ZPoly& b, std::uint64_t max_terms) {
    if (b.is_zero()) return std::nullopt;
    if (a.is_zero()) return ZPoly::zero(a.nvars);
    qn::check(a.nvars == b.nvars, "operands in different numbers of variables");
    const auto da = a.degrees(), db = b.degrees();
    std::vector<std::uint64_t> dq(a.nvars);
    for (std::size_t v = 0; v < a.nvars; ++v) {
        // Degrees in each variable add under multiplication over the integers, so a larger one in
        // b rules out divisibility; it also keeps the unsigned difference below from wrapping.
        if (db[v] > da[v]) return std::nullopt;
        dq[v] = da[v] - db[v];
    }
    // Both operands need the same field width, since their packed monomials are compared, added
    // and subtracted as plain words.
    const std::uint32_t w = std::max(a.bits, b.bits);
    const ZPoly x = a.repack(w), y = b.repack(w);
    qn::check(std::bit_width(std::uint64_t{x.len()}) <= 32 && std::bit_width(std::uint64_t{y.len()}) <= 32, "operand too long");
    ZPoly q;
    q.nvars = a.nvars;
    q.bits = w;
    if (!x.coeffs.is_big() && !y.coeffs.is_big()) {
        std::vector<std::int64_t> qc;
        const Outcome o = heap_divide(x, x.coeffs.small(), y, y.coeffs.small(), dq, q.exps, qc, max_terms);
        if (o == Outcome::NotDivisible) return std::nullopt;
        if (o == Outcome::Done) {
            q.coeffs = Coeffs(std::move(qc));
            return q;
        }
        // The abandoned word pass has left monomials here, and heap_divide appends; the
        // coefficients start over in a new vector.
        q.exps.clear();
    }
    std::vector<BigInt> qc;
    const Outcome o = heap_divide(x, x.coeffs.to_big(), y, y.coeffs.to_big(), dq, q.exps, qc, max_terms);
    // The integer pass has no range to leave and never returns Restart, so this can only be
    // NotDivisible.
    if (o != Outcome::Done) return std::nullopt;
    q.coeffs = Coeffs(std::move(qc));
    return std::move(q).shrunk();
}

}  // namespace divide

qn::Result<std::optional<QPoly>> divexact_q(const QPoly& a, const QPoly& b) {
    if (b.is_zero()) return qn::err("division by zero");
    if (a.modulus != 0) {
        auto r = divrem_q(a, {b}, order::Order::Lex);
        if (!r) return qn::err(r.error());
        if (!r->remainder.is_zero()) return std::optional<QPoly>();
        return std::optional<QPoly>(std::move(r.value().quotients[0]));
    }
    if (a.is_zero()) {
        QPoly z = a;
        z.modulus = 0;
        return std::optional<QPoly>(std::move(z));
    }
    return size_guarded([&]() -> qn::Result<std::optional<QPoly>> {
        // With the contents divided out, Gauss's lemma makes divisibility over the rationals the
        // same as over the integers, so divexact decides it. The scalars go back in afterwards:
        // for (2x/3) / (4/5) the primitive quotient is x, and 2 * 5 over 4 * 3 gives 10x/12 =
        // 5x/6.
        const BigInt ca = a.num.content(), cb = b.num.content();
        const auto q = divide::divexact(a.num.divexact_scalar(ca), b.num.divexact_scalar(cb));
        if (!q) return std::optional<QPoly>();
        QPoly r;
        r.num = q->scale(bigint::mul_ibig(ca, b.den));
        r.den = bigint::mul_ibig(cb, a.den);
        return std::optional<QPoly>(QPoly::normalize(std::move(r)));
    });
}

namespace {

template <class F, class Convert, class Back>
qn::Result<DivRem> divrem_in(const F& field, const QPoly& f, const std::vector<QPoly>& divisors, std::uint32_t bits,
                             Convert convert, Back back) {
    // At least 1, so that the width test below ends the loop even for a polynomial in no
    // variables.
    const std::size_t n = std::max<std::size_t>(1, f.num.nvars);
    for (;;) {
        const auto dividend = convert(f).repack(bits);
        std::vector<sparse::Poly<F>> gs;
        gs.reserve(divisors.size());
        for (const auto& g : divisors) gs.push_back(convert(g).repack(bits));
        std::vector<const sparse::Poly<F>*> refs;
        // The pointers are taken once gs is complete, so no growth of the vector can invalidate
        // them.
        for (const auto& g : gs) refs.push_back(&g);
        auto r = sparse::divrem(dividend, field, std::span<const sparse::Poly<F>* const>(refs), true);
        if (r) {
            DivRem out;
            for (const auto& q : r->quotients) out.quotients.push_back(back(q));
            out.remainder = back(r->remainder);
            return out;
        }
        // An attempt without a result is repeated from the start at double width. With 3
        // variables, 8 bits may grow to 16, but 32 would need 96 bits and ends in the error.
        bits *= 2;
        if (n * bits > 64) return qn::err("exponents too large to pack");
    }
}

}  // namespace

qn::Result<DivRem> divrem_q(const QPoly& f, const std::vector<QPoly>& divisors, order::Order order) {
    for (const auto& g : divisors) {
        qn::check(!g.is_zero(), "index out of range");
        qn::check(g.num.nvars == f.num.nvars, "operands in different numbers of variables");
    }
    std::uint64_t largest = 0;
    for (auto d : f.num.degrees()) largest = std::max(largest, d);
    for (const auto& g : divisors)
        for (auto d : g.num.degrees()) largest = std::max(largest, d);
    // Two spare bits above the largest exponent, at least 8 bits in all.
    const std::uint32_t bits = std::max<std::uint32_t>(std::bit_width(largest), 6) + 2;
    const std::size_t n = f.num.nvars;
    // A largest exponent of 100 takes 7 + 2 = 9 bits, which leaves room for 7 variables; exponents
    // below 64 take 8 bits and leave room for 8.
    if (n > 64 / bits) return qn::err("exponents too large to pack");
    const std::size_t nvars = f.num.nvars;
    return size_guarded([&]() -> qn::Result<DivRem> {
        if (f.modulus != 0) {
            const std::uint64_t p = f.modulus;
            const sparse::Fp field(p);
            // Taken modulo p, a divisor's leading coefficient must be invertible, which only
            // a composite modulus can prevent.
            for (const auto& g : divisors) {
                // Tested after the reduction, since terms can vanish modulo p and change which one
                // leads: 6x is zero modulo 3, and 2x modulo 6 leads with 2, which has no inverse.
                const auto s = sparse::to_p(g, order, p);
                if (s.is_zero()) return qn::err("division by zero");
                if (!field.m.inv(s.terms.front().coeff)) return qn::err("not invertible mod p");
            }
            return divrem_in(
                field, f, divisors, bits, [&](const QPoly& q) { return sparse::to_p(q, order, p); },
                [&](const sparse::Poly<sparse::Fp>& s) { return sparse::from_p(s, nvars, p); });
        }
        // No such test is needed over the rationals, where the non-zero divisors checked above
        // have invertible leading coefficients.
        return divrem_in(
            sparse::QQ{}, f, divisors, bits, [&](const QPoly& q) { return sparse::to_q(q, order); },
            [&](const sparse::Poly<sparse::QQ>& s) { return sparse::from_q(s, nvars); });
    });
}

}  // namespace mpoly
