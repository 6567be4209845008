/*
 * Turns request structs on polynomials and number fields into plain result structs, leaving the
 * mathematics to the root, order, prime and class group code. Apart from the root finder, which
 * accepts a non-monic or reducible polynomial, the entry points first pass f through check_field,
 * and the later steps rely on it being monic, irreducible and of bounded degree. Failures from the
 * lower layers come back as error results with their own message. No state is kept between calls.
 */
#include "nf/requests.hpp"

#include <algorithm>
#include <cmath>

#include "arith/fixed.hpp"
#include "arith/hnf.hpp"
#include "bigint/nmod.hpp"
#include "nf/bnf.hpp"
#include "nf/embed.hpp"
#include "nf/prime.hpp"
#include "nf/roots.hpp"
#include "nf/unity.hpp"
#include "poly/factor.hpp"

namespace nf::requests {

qn::Result<std::vector<RootText>> complex_roots(const ComplexRootsRequest& request) {
    // Coefficients run from the constant term up, so dropping zeros at the end makes f.back() the
    // true leading coefficient: 1, 2, 0 becomes the linear 1 + 2x.
    std::vector<BigInt> f = request.f;
    while (!f.empty() && f.back().is_zero()) f.pop_back();
    if (f.empty()) return qn::err("the roots of the zero polynomial");
    if (f.size() == 1) return std::vector<RootText>{};
    std::uint64_t H = 0;
    for (const BigInt& c : f) H = std::max(H, c.bits());
    // 3.33 bits per decimal digit, H for the size of the roots, 40 guard bits.
    const double scaled = std::min(std::max(static_cast<double>(request.digits) * 3.33, 0.0), 4294967295.0);
    // The sum is taken in 64 bits so it cannot wrap before the clamp to 32 bits below. For 30
    // digits and coefficients of at most 5 bits it is 99 + 5 + 40 = 144.
    const std::uint64_t wide = static_cast<std::uint64_t>(scaled) + H + 40;
    const std::uint32_t P = static_cast<std::uint32_t>(std::min<std::uint64_t>(wide, 0xffffffffu));
    struct Entry {
        roots::Complex c;
        std::uint32_t e;
    };
    std::vector<Entry> entries;
    // Roots are isolated on square-free parts, where they are simple, and the multiplicity comes
    // from the part: (x - 1)^2 (x + 2) gives 1 with e = 2 and -2 with e = 1.
    for (const poly::Factor& part : poly::squarefree(f)) {
        if (part.factor.size() < 2) continue;
        auto iso = roots::isolate(part.factor, P);
        if (!iso) return qn::err(iso.error());
        for (auto& c : iso->centers(P)) entries.push_back({std::move(c), part.multiplicity});
    }
    // Real roots come first in increasing order, then the others by real part and, where that is
    // equal, by imaginary part, so the root below the real axis precedes its conjugate.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const bool ra = a.c.im.is_zero(), rb = b.c.im.is_zero();
        if (ra != rb) return ra;
        if (a.c.re != b.c.re) return a.c.re < b.c.re;
        return a.c.im < b.c.im;
    });
    std::vector<RootText> out;
    out.reserve(entries.size());
    for (const Entry& x : entries)
        out.push_back({real::fixed_to_decimal(x.c.re, P, request.digits),
                       x.c.im.is_zero() ? std::string("0") : real::fixed_to_decimal(x.c.im, P, request.digits),
                       x.e});
    return out;
}

// Returns the message of the first failed condition, or nothing when f is acceptable. The size
// test guards f.back() on an empty vector, and the degree is bounded before the irreducibility
// test runs.
std::optional<std::string> check_field(const std::vector<BigInt>& f) {
    if (f.size() < 2 || !f.back().is_one())
        return "the defining polynomial must be monic with integer coefficients, of degree >= 1";
    if (f.size() - 1 > MAX_FIELD_DEGREE)
        return "the defining polynomial must have degree at most " + std::to_string(MAX_FIELD_DEGREE) + ", not " +
               std::to_string(f.size() - 1);
    if (!poly::is_irreducible(f)) return "the defining polynomial must be irreducible";
    return std::nullopt;
}

qn::Result<std::vector<PrimeData>> primes_above(const PrimesAboveRequest& request) {
    if (auto e = check_field(request.f)) return qn::err(*e);
    const std::uint64_t p = request.p;
    if (!nmod::is_prime(p)) return qn::err(std::to_string(p) + " is not prime");
    // The decomposition asserts p < 2^32, so a larger prime has to become an error result here.
    if (p >= (std::uint64_t{1} << 32))
        return qn::err("primes above p >= 2^32 are not supported (p = " + std::to_string(p) + ")");
    auto m = order::maximal_order_assuming(request.f);
    if (!m) return qn::err(m.error());
    const Order& o = m->order;
    auto ideals = prime::decompose(o, o.disc(), p);
    if (!ideals) return qn::err(ideals.error());
    const std::size_t n = o.n();
    const BigInt bp(p);
    // Symmetric residues in (-p/2, p/2].
    const auto symmetric = [&](const BigInt& x) {
        BigInt r = x.mod_floor(bp);
        // For p = 5 the half is 2, so 3 becomes -2 while 2 stays; for p = 2 the residue 1 stays 1.
        if (r > bp / BigInt(2)) r -= bp;
        return r;
    };
    std::vector<PrimeData> out;
    for (const PrimeIdeal& P : *ideals) {
        PrimeData d{p, P.e, P.f, {}, BigInt(1), m->assumed};
        // Residue degree n means the ideal is pO itself. Its pi lies in pO and would reduce to
        // zero below, so p is given as the generator.
        if (P.f == n) {
            d.pi = {bp};
        } else {
            Elem c = P.pi;
            // This changes pi by an element of pO, so pO + pi O stays the same ideal.
            for (BigInt& x : c) x = symmetric(x);
            const Poly num = o.numerators(c);
            std::vector<Rational> q;
            for (const BigInt& x : num) {
                q.emplace_back(x, o.den());
                d.pi_den = d.pi_den.lcm(q.back().den());
            }
            // Puts the coefficients over their common denominator: 1/2 and 2/3 give pi_den = 6 and
            // numerators 3 and 4.
            for (const Rational& x : q) d.pi.push_back(x.num() * (d.pi_den / x.den()));
            // Only without a denominator does a shift of a coefficient by p surely stay in pO,
            // since theta is integral; with one, the shift would be p / pi_den times a power of
            // theta.
            if (d.pi_den.is_one())
                for (BigInt& x : d.pi) x = symmetric(x);
        }
        out.push_back(std::move(d));
    }
    return out;
}

qn::Result<NfData> nf_data(const NfDataRequest& request) {
    if (auto e = check_field(request.f)) return qn::err(*e);
    auto m = order::maximal_order_assuming(request.f);
    if (!m) return qn::err(m.error());
    const Order& o = m->order;
    NfData d;
    d.degree = o.n();
    d.disc = m->disc;
    // disc f is the squared index times the field discriminant: x^2 - 5 has 20 / 5 = 4, so the
    // index is 2.
    d.index = (m->poly_disc / d.disc).abs().sqrt();
    d.assumed = m->assumed;
    // The rational field needs no embeddings; r2, w and w_proven keep their defaults.
    if (d.degree == 1) {
        d.r1 = 1;
    } else {
        // Both orders share the isolation of the roots of f.
        auto em = Embeddings::places(o);
        if (!em) return qn::err(em.error());
        auto reduced = embed::reduce_order(o, *em);
        if (!reduced) return qn::err(reduced.error());
        auto e = Embeddings::make(*reduced, *em);
        if (!e) return qn::err(e.error());
        d.r1 = e->r1;
        d.r2 = e->r2;
        const RootsOfUnity u = roots_of_unity(*reduced, *e, m->poly_disc);
        d.w = u.w;
        d.w_proven = u.proven;
    }
    // The basis and its denominator come from o, not from the reduced order, which serves only the
    // signature and the roots of unity.
    d.basis = hnf::hnf(o.basis());
    d.den = o.den();
    return d;
}

namespace {

BnfData bnf_data(const bnf::Bnf& b) {
    BnfData d;
    d.degree = b.degree;
    d.r1 = b.r1;
    d.r2 = b.r2;
    d.disc = b.disc;
    d.h = b.h;
    d.cyc = b.cyc;
    d.regulator = b.bits == 0 ? "1" : real::fixed_to_decimal(b.regulator, b.bits, b.digits);
    d.w = b.w;
    d.w_proven = b.w_proven;
    d.certified = b.certified;
    d.assumed = b.assumed;
    return d;
}

}  // namespace

qn::Result<BnfData> bnf(const BnfRequest& request) {
    if (auto e = check_field(request.f)) return qn::err(*e);
    // After check_field, two coefficients mean a monic linear f, so the field is the rationals and
    // the answer is known without the class group computation.
    if (request.f.size() == 2) {
        BnfData d;
        d.degree = 1;
        d.r1 = 1;
        d.disc = BigInt(1);
        d.h = BigInt(1);
        d.regulator = "1";
        return d;
    }
    auto r = bnf::bnfinit_with(request.f, {});
    if (!r) return qn::err(r.error());
    return bnf_data(r->first);
}

qn::Result<RelationData> bnf_relations(const BnfRelationsRequest& request) {
    if (auto e = check_field(request.f)) return qn::err(*e);
    if (request.f.size() == 2) return qn::err("the degree must be at least 2");
    // The extra primes are checked before the costly computation starts.
    for (const std::uint64_t p : request.extra) {
        if (!nmod::is_prime(p)) return qn::err(std::to_string(p) + " is not prime");
        if (p >= (std::uint64_t{1} << 32))
            return qn::err("primes above p >= 2^32 are not supported (p = " + std::to_string(p) + ")");
    }
    auto r = bnf::bnfinit_with(request.f, request.extra);
    if (!r) return qn::err(r.error());
    const auto& [b, rel] = *r;
    RelationData d;
    d.bnf = bnf_data(b);
    for (const PrimeIdeal& P : rel.fb) d.fb.push_back({P.p, P.e, P.f});
    d.rels = rel.rels;
    // The coordinates of x refer to the basis of rel.order, so the conversion must use that
    // order's numerators and denominator; another order of the same field would yield a different
    // element.
    for (const Elem& x : rel.elems) d.elems.emplace_back(rel.order.numerators(x), rel.order.den());
    return d;
}

}  // namespace nf::requests
