/*
 * Implements arithmetic in F_p[t]/(g), polynomials over that field, and root finding built on
 * both. Field products are reduced modulo g and padded back to k residues, a length the other
 * operations rely on. Polynomials are trimmed so that size minus one is the degree, which division
 * and gcd need to terminate. roots_of_irreducible finds one root, by splitting with random shifts
 * if no shortcut applies, and obtains the others by repeated p-th powers.
 */
#include "galois/fq.hpp"

#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "poly/factor.hpp"

namespace galois {

// Only the shape of g is checked; irreducibility is the caller's duty, and inv depends on it for
// nonzero elements.
Fq::Fq(std::vector<std::uint64_t> g_, std::uint64_t p_) : g(std::move(g_)), p(p_), mod(p_) {
    qn::check(g.size() >= 2 && g.back() == 1, "a finite field needs a monic polynomial of positive degree");
}

Elem Fq::scalar(std::uint64_t c) const {
    Elem r(k(), 0);
    r[0] = c % p;
    return r;
}

Elem Fq::t() const {
    Elem r(k(), 0);
    // In degree one t is the constant root of g: for p = 7 and g = (3, 1) it is 4, as 4 + 3 = 0
    // modulo 7.
    if (k() == 1) r[0] = (p - g[0]) % p;
    else r[1] = 1;
    return r;
}

bool Fq::is_zero(const Elem& a) const {
    for (auto x : a)
        if (x != 0) return false;
    return true;
}

Elem Fq::mul(const Elem& a, const Elem& b) const {
    const std::size_t kk = k();
    if (kk == 1) return {mod.mul(a[0], b[0])};
    nmod_poly::Poly r = nmod_poly::mul(a, b, mod);
    if (r.size() > kk) nmod_poly::rem_in_place(r, g, 1, mod);
    // Restores the fixed length of k residues when the product or remainder is shorter.
    r.resize(kk, 0);
    return r;
}

Elem Fq::add(const Elem& a, const Elem& b) const {
    Elem r(k());
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = mod.add(a[i], b[i]);
    return r;
}

Elem Fq::sub(const Elem& a, const Elem& b) const {
    Elem r(k());
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = mod.sub(a[i], b[i]);
    return r;
}

// Reads the exponent from its top bit, squaring at each step: for e = 5, binary 101, acc runs
// through a, a^2, a^4 and a^5.
Elem Fq::pow(const Elem& a, const BigInt& e) const {
    qn::check(!e.is_negative(), "a negative exponent in a finite field power");
    Elem acc = scalar(1);
    for (std::uint64_t i = e.bits(); i-- > 0;) {
        acc = mul(acc, acc);
        if (e.bit(i)) acc = mul(acc, a);
    }
    return acc;
}

Elem Fq::inv(const Elem& a) const {
    auto s = nmod_poly::invmod(a, g, mod);
    if (!s) qn::panic("not invertible");
    s->resize(k(), 0);
    return std::move(*s);
}

namespace fq {
namespace {

void trim(const Fq& F, FqPoly& a) {
    while (!a.empty() && F.is_zero(a.back())) a.pop_back();
}

// Trimming first guarantees a nonzero leading coefficient, so the inverse exists; the zero
// polynomial stays empty.
FqPoly monic(const Fq& F, FqPoly a) {
    trim(F, a);
    if (a.empty()) return a;
    const Elem u = F.inv(a.back());
    for (auto& c : a) c = F.mul(c, u);
    return a;
}

// a^e mod m by left-to-right square and multiply.
FqPoly powmod(const Fq& F, const FqPoly& a, const BigInt& e, const FqPoly& m) {
    FqPoly acc{F.scalar(1)};
    for (std::uint64_t i = e.bits(); i-- > 0;) {
        interrupt::poll_every(i, 15);
        acc = qdivrem(F, qmul(F, acc, acc), m).second;
        if (e.bit(i)) acc = qdivrem(F, qmul(F, acc, a), m).second;
    }
    return acc;
}

// Euclid's algorithm; the monic result makes the gcd unique, and two zero inputs give the empty
// polynomial.
FqPoly gcd(const Fq& F, FqPoly a, FqPoly b) {
    trim(F, a);
    trim(F, b);
    while (!b.empty()) {
        auto r = qdivrem(F, a, b).second;
        a = std::move(b);
        b = std::move(r);
    }
    return monic(F, std::move(a));
}

// Random draws are bounded: with the callers' preconditions a draw splits with probability
// about one half, so this many failures means a broken precondition.
constexpr std::uint64_t MAX_DRAWS = 1000000;

}  // namespace

FqPoly qmul(const Fq& F, const FqPoly& a, const FqPoly& b) {
    if (a.empty() || b.empty()) return {};
    FqPoly r(a.size() + b.size() - 1, Elem(F.k(), 0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (F.is_zero(a[i])) continue;
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = F.add(r[i + j], F.mul(a[i], b[j]));
    }
    trim(F, r);
    return r;
}

std::pair<FqPoly, FqPoly> qdivrem(const Fq& F, const FqPoly& a, const FqPoly& b) {
    FqPoly r = a, d = b;
    trim(F, r);
    trim(F, d);
    // A zero divisor is never caught by this return, since no size is below 0, so it always
    // reaches the check.
    if (r.size() < d.size()) return {{}, r};
    qn::check(!d.empty(), "division by the zero polynomial over a finite field");
    const Elem u = F.inv(d.back());
    FqPoly q(r.size() - d.size() + 1, Elem(F.k(), 0));
    while (r.size() >= d.size()) {
        const Elem c = F.mul(r.back(), u);
        const std::size_t s = r.size() - d.size();
        for (std::size_t j = 0; j < d.size(); ++j) r[s + j] = F.sub(r[s + j], F.mul(c, d[j]));
        q[s] = c;
        // The subtraction cancels the leading term, so trimming shortens r on every pass and the
        // loop ends.
        trim(F, r);
    }
    trim(F, q);
    return {q, r};
}

std::vector<std::uint64_t> irreducible(std::size_t k, std::uint64_t p) {
    std::uint64_t x = (static_cast<std::uint64_t>(k) << 40) ^ 0x2545f4914f6cdd1cULL;
    for (std::uint64_t tries = 0; tries < MAX_DRAWS; ++tries) {
        interrupt::poll_every(tries, 63);
        std::vector<std::uint64_t> g(k + 1, 1);
        for (std::size_t i = 0; i < k; ++i) g[i] = nmod::xorshift_next(x) % p;
        poly::UniPolyZ gz(g.begin(), g.end());
        const auto fac = poly::factor_mod(gz, p);
        // All three conditions matter: a repeated factor such as (t + 1)^2 is also a single entry,
        // but with multiplicity 2 and a smaller degree.
        if (fac.size() == 1 && fac[0].multiplicity == 1 && fac[0].factor.size() == k + 1) return g;
    }
    qn::panic("no irreducible polynomial found");
}

std::vector<Elem> roots_of_irreducible(const Fq& F, const std::vector<std::uint64_t>& h, std::size_t index) {
    const std::size_t d = h.size() - 1;
    const std::size_t k = F.k();
    Elem first;
    if (d == 1) {
        // Solves h[1] x + h[0] = 0, so h need not be monic here: p = 7 and h = (3, 2) give 4 * 4 =
        // 2 modulo 7, and 2 * 2 + 3 = 0.
        const std::uint64_t inv = *F.mod.inv(h[1]);
        first = F.scalar(F.mod.mul((F.p - h[0]) % F.p, inv));
    } else if (h == F.g) {
        first = F.t();
    } else {
        FqPoly H;
        for (auto c : h) H.push_back(F.scalar(c));
        H = monic(F, std::move(H));
        // Half the order of the multiplicative group, an integer because p is odd. Raising a
        // nonzero element to E gives 1 for squares and -1 for the rest.
        const BigInt E = (BigInt(F.p).pow(static_cast<std::uint32_t>(k)) - BigInt(1)) / BigInt(2);
        std::uint64_t x = (F.p << 20) ^ static_cast<std::uint64_t>(index) ^ 0x9e3779b97f4a7c15ULL;
        std::uint64_t draws = 0;
        while (H.size() > 2) {
            qn::check(++draws < MAX_DRAWS, "root splitting over a finite field does not converge");
            Elem r(k);
            for (std::size_t i = 0; i < k; ++i) r[i] = nmod::xorshift_next(x) % F.p;
            FqPoly a{r, F.scalar(1)};
            a = qdivrem(F, a, H).second;
            FqPoly s = powmod(F, a, E, H);
            if (s.empty()) s.push_back(F.scalar(0));
            s[0] = F.sub(s[0], F.scalar(1));
            // The degree d divides k, so H splits into linear factors over F. G collects the roots
            // z for which z + r is a nonzero square.
            FqPoly G = gcd(F, H, s);
            // If s was the constant 1, G equals H, and if it was -1, G is constant; neither splits
            // H, so another r is drawn.
            if (G.size() >= 2 && G.size() < H.size()) {
                const std::size_t dg = G.size() - 1, dh = H.size() - 1;
                // Keeps the part of smaller degree: with dh = 5 and dg = 3 the quotient of degree
                // 2 is used. Either part contains a valid root.
                H = dh < 2 * dg ? qdivrem(F, H, G).first : G;
                H = monic(F, std::move(H));
            }
        }
        first = F.sub(F.scalar(0), H[0]);
    }
    std::vector<Elem> out{first};
    const BigInt pp(F.p);
    // The p-th power map permutes the roots of h in one cycle of length d, so d - 1 steps list
    // each root once, in Frobenius order.
    for (std::size_t i = 1; i < d; ++i) out.push_back(F.pow(out.back(), pp));
    return out;
}

}  // namespace fq
}  // namespace galois
