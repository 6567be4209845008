// Sparse polynomials over GF(p) and the rationals: building, repacking, the conversions
// from and to QPoly, and the multivariate division with remainder.
#include "mpoly/sparse.hpp"

#include <algorithm>

#include "core/interrupt.hpp"
#include "core/u64_map.hpp"
#include "mpoly/limits.hpp"

namespace mpoly::sparse {

// Builds and divides sparse polynomials whose terms carry a packed exponent word, an order key
// computed from it and a coefficient. The term lists run by strictly decreasing key without zero
// coefficients; from_terms sets this up, and divrem relies on it to read a leading term as the
// first one. The conversions enter through from_terms and leave by sorting on the exponent word
// instead of the key, the order in which they fill a QPoly.
Fp::Elem Fp::inv(Elem a) const {
    const auto r = m.inv(a);
    if (!r) qn::panic("not invertible mod p");
    return *r;
}

template <class F>
Poly<F> Poly<F>::from_terms(const F& field, std::size_t nvars, std::uint32_t bits, order::Order order,
                            std::vector<std::pair<std::uint64_t, Elem>> pairs) {
    Poly p;
    p.nvars = nvars;
    p.bits = bits;
    p.order = order;
    const order::Packing pk = p.packing();
    std::vector<Term<Elem>> t;
    t.reserve(pairs.size());
    for (auto& [m, c] : pairs) t.push_back({pk.key(m), m, std::move(c)});
    std::stable_sort(t.begin(), t.end(), [](const auto& x, const auto& y) { return x.key > y.key; });
    for (auto& term : t) {
        if (!p.terms.empty() && p.terms.back().key == term.key) p.terms.back().coeff = field.add(p.terms.back().coeff, term.coeff);
        else p.terms.push_back(std::move(term));
    }
    // Zeros go only after merging: over GF(7), 3 and 4 at one key are both nonzero and vanish once
    // added.
    std::erase_if(p.terms, [](const auto& x) { return F::is_zero(x.coeff); });
    return p;
}

// Rewrites the exponent words and keys for fields of b bits. The terms are not sorted again, so
// the keys of the new width must rank the monomials as the old ones did.
template <class F>
Poly<F> Poly<F>::repack(std::uint32_t b) const {
    Poly p = *this;
    p.bits = b;
    const order::Packing pk = p.packing();
    for (auto& t : p.terms) {
        t.mono = nvars == 0 ? 0 : pack(unpack(t.mono, nvars, bits), b);
        t.key = pk.key(t.mono);
    }
    return p;
}

namespace {

// Every field's top bit: a product that sets one has overflowed its exponent.
std::uint64_t guard_mask(std::size_t nvars, std::uint32_t bits) {
    std::uint64_t g = 0;
    // Two variables of 8 bits give bits 7 and 15, the mask 0x8080.
    for (std::size_t j = 0; j < nvars; ++j) g |= std::uint64_t{1} << (j * bits + bits - 1);
    return g;
}

}  // namespace

// Repeatedly takes the largest remaining monomial and reduces it by the first divisor whose
// leading monomial divides it, so the order of the divisors can change the result. The divisors
// must share f's variables, width and order, since exponent words are added and subtracted
// directly. An empty result means that an exponent outgrew its field, not that the division left a
// remainder.
template <class F>
std::optional<DivRem<F>> divrem(const Poly<F>& f, const F& field, std::span<const Poly<F>* const> divisors,
                                bool want_quotients) {
    using E = typename F::Elem;
    const std::size_t k = divisors.size();
    const order::Packing pk = f.packing();
    // With 4-bit fields the guard is 0x88. For a = 0x21 and b = 0x13, 0x9b - 0x21 = 0x7a has lost
    // the upper guard bit, so a does not divide b; a = 0x11 leaves 0x8a and does.
    const std::uint64_t guard = guard_mask(f.nvars, f.bits);
    // a divides b (neither with a guard bit set): no field of b - a borrows.
    auto divides = [guard](std::uint64_t a, std::uint64_t b) { return (((b | guard) - a) & guard) == guard; };
    std::vector<E> inverse;
    inverse.reserve(k);
    for (const auto* g : divisors) {
        qn::check(!g->terms.empty(), "index out of range");
        inverse.push_back(field.inv(g->terms.front().coeff));
    }
    std::vector<std::vector<std::pair<std::uint64_t, E>>> quotients(k);

    // The working polynomial: a hash map from every monomial met to its coefficient, and a
    // max-heap of the keys of those monomials. A product term always lies below the term it
    // reduces, so a monomial never comes back once taken from the heap: each enters the heap
    // once, and terms that meet at one monomial are summed in the map.
    qn::U64Map<E> work(2 * f.terms.size());
    struct Entry {
        Key key;
        std::uint64_t mono;
    };
    std::vector<Entry> heap;
    const auto below = [](const Entry& x, const Entry& y) { return x.key < y.key; };
    auto push = [&](const Key& key, std::uint64_t mono) {
        // Nothing is erased from the map, so this limit counts every monomial met, including those
        // that cancelled.
        if (work.size() > MAX_TERMS) too_many_terms();
        heap.push_back({key, mono});
        std::push_heap(heap.begin(), heap.end(), below);
    };
    for (const auto& t : f.terms) {
        // Relies on f having distinct monomials: a repeated one would lose its second coefficient
        // here and enter the heap twice.
        work.try_emplace(t.mono, t.coeff);
        push(t.key, t.mono);
    }

    Poly<F> rem;
    rem.nvars = f.nvars;
    rem.bits = f.bits;
    rem.order = f.order;
    std::uint64_t removed = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), below);
        const Entry lead = heap.back();
        heap.pop_back();
        if ((++removed & 4095) == 0) interrupt::poll();
        // The coefficient can be moved out because this monomial is not met again.
        E c = std::move(*work.find(lead.mono));
        if (F::is_zero(c)) continue;
        const std::uint64_t m = lead.mono;
        std::size_t i = 0;
        while (i < k && !divides(divisors[i]->terms.front().mono, m)) ++i;
        if (i == k) {
            if (rem.terms.size() >= MAX_TERMS) too_many_terms();
            // Leads leave the heap by decreasing key, so the remainder is built already sorted and
            // needs no from_terms.
            rem.terms.push_back({lead.key, m, std::move(c)});
            continue;
        }
        const auto& g = divisors[i]->terms;
        const E q = field.mul(c, inverse[i]);
        // The divisibility test ensures that no field borrows, so one subtraction handles all
        // exponents.
        const std::uint64_t qm = m - g.front().mono;
        // The leading term of g is not subtracted: it cancels the lead exactly.
        for (std::size_t j = 1; j < g.size(); ++j) {
            // Both words have clear guard bits, so a field's sum cannot carry into its neighbour.
            // With 8-bit fields, 100 + 50 = 150 sets bit 7 and is caught below.
            const std::uint64_t nm = g[j].mono + qm;
            if (nm & guard) return std::nullopt;
            const E prod = field.mul(q, g[j].coeff);
            const auto [at, fresh] = work.try_emplace(nm, E{});
            if (fresh) {
                *at = field.neg(prod);
                push(pk.key(nm), nm);
            } else {
                *at = field.sub(*at, prod);
            }
        }
        if (want_quotients) {
            if (quotients[i].size() >= MAX_TERMS) too_many_terms();
            quotients[i].emplace_back(qm, q);
        }
    }
    DivRem<F> out;
    out.quotients.reserve(k);
    // Quotient terms were stored without keys; from_terms computes them. Unwanted quotients come
    // back as k empty polynomials.
    for (auto& q : quotients) out.quotients.push_back(Poly<F>::from_terms(field, f.nvars, f.bits, f.order, std::move(q)));
    out.remainder = std::move(rem);
    return out;
}

// The template bodies live in this source file, so other sources can link only against the fields
// instantiated here.
template struct Poly<Fp>;
template struct Poly<QQ>;
template std::optional<DivRem<Fp>> divrem(const Poly<Fp>&, const Fp&, std::span<const Poly<Fp>* const>, bool);
template std::optional<DivRem<QQ>> divrem(const Poly<QQ>&, const QQ&, std::span<const Poly<QQ>* const>, bool);

// ---------------------------------------------------------------------------------------------
// Conversions

Poly<QQ> to_q(const QPoly& q, order::Order order) {
    std::vector<std::pair<std::uint64_t, Rational>> pairs;
    pairs.reserve(q.num.len());
    for (std::size_t i = 0; i < q.num.len(); ++i) pairs.emplace_back(q.num.exps[i], Rational(q.num.coeffs.value(i), q.den));
    // A polynomial in no variables is stored with one, whose exponent is 0; from_q and from_p
    // therefore take the wanted count from the caller.
    return Poly<QQ>::from_terms(QQ{}, std::max<std::size_t>(1, q.num.nvars), q.num.bits, order, std::move(pairs));
}

Poly<Fp> to_p(const QPoly& q, order::Order order) { return to_p(q, order, q.modulus); }

// Only the numerator is reduced: q.den is not read.
Poly<Fp> to_p(const QPoly& q, order::Order order, std::uint64_t p) {
    const Fp field(p);
    const ZPoly r = q.num.reduce_mod(p);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    pairs.reserve(r.len());
    for (std::size_t i = 0; i < r.len(); ++i) pairs.emplace_back(r.exps[i], static_cast<std::uint64_t>(r.coeffs.small()[i]));
    return Poly<Fp>::from_terms(field, std::max<std::size_t>(1, q.num.nvars), q.num.bits, order, std::move(pairs));
}

// Brings the coefficients over one denominator: 1/2 and 1/3 give lcm 6 with numerators 3 and 2. An
// empty s gives no terms over denominator 1.
QPoly from_q(const Poly<QQ>& s, std::size_t nvars) {
    BigInt lcm(1);
    for (const auto& t : s.terms) lcm = lcm.lcm(t.coeff.den());
    std::uint64_t bytes = 0;
    // A product has at most as many bits as its factors together, so the size is bounded before
    // any large numerator is formed.
    for (const auto& t : s.terms) bytes += limb_bytes(t.coeff.num().bits() + lcm.bits());
    if (bytes > MAX_BYTES) too_many_bytes(bytes);
    std::vector<std::pair<std::uint64_t, BigInt>> pairs;
    pairs.reserve(s.terms.size());
    for (const auto& t : s.terms) pairs.emplace_back(t.mono, bigint::mul_ibig(t.coeff.num(), lcm / t.coeff.den()));
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    QPoly q;
    q.num.nvars = nvars;
    q.num.bits = s.bits;
    std::vector<BigInt> cs;
    cs.reserve(pairs.size());
    for (auto& [m, c] : pairs) {
        q.num.exps.push_back(m);
        cs.push_back(std::move(c));
    }
    q.num.coeffs = Coeffs::shrink(std::move(cs));
    q.den = std::move(lcm);
    return QPoly::normalize(std::move(q));
}

QPoly from_p(const Poly<Fp>& s, std::size_t nvars, std::uint64_t p) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> pairs;
    pairs.reserve(s.terms.size());
    // The residue must lie below 2^63 to keep its value as a signed word.
    for (const auto& t : s.terms) pairs.emplace_back(t.mono, static_cast<std::int64_t>(t.coeff));
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    QPoly q;
    q.num.nvars = nvars;
    q.num.bits = s.bits;
    std::vector<std::int64_t> cs;
    cs.reserve(pairs.size());
    for (auto [m, c] : pairs) {
        q.num.exps.push_back(m);
        cs.push_back(c);
    }
    q.num.coeffs = Coeffs(std::move(cs));
    q.modulus = p;
    return q;
}

}  // namespace mpoly::sparse
