// Resultants of integer polynomials by Chinese remaindering, and counts of real roots by
// Sturm sequences of primitive pseudo-remainders.
#include <algorithm>
#include <cmath>

#include "arith/crt.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zpoly {

namespace {

// An upper bound for log2 of the Euclidean norm: |a|_2 <= sqrt(len) max |a_i|.
double norm_log2(Slice a) {
    std::uint64_t bits = 0;
    for (const BigInt& c : a) bits = std::max(bits, c.bits());
    return static_cast<double>(bits) + 0.5 * std::log2(static_cast<double>(a.size()));
}

// The sign of p(u / w) for w > 0: the sign of sum p_k u^k w^(deg p - k).
int sign_at(Slice p, const BigInt& u, const BigInt& w) {
    if (p.empty()) return 0;
    BigInt v = p.back(), wp(1);
    for (std::size_t k = p.size() - 1; k-- > 0;) {
        wp *= w;
        v *= u;
        bigint::addmul(v, p[k], wp);
    }
    return v.signum();
}

// Sign changes of a sequence, zeros skipped.
struct SignChanges {
    int last = 0;
    std::size_t count = 0;
    void add(int s) {
        if (s == 0) return;
        if (last != 0 && s != last) ++count;
        last = s;
    }
};

}  // namespace

BigInt resultant(Slice a, Slice b) {
    const Poly A = trim(Poly(a.begin(), a.end())), B = trim(Poly(b.begin(), b.end()));
    if (A.empty() || B.empty()) return BigInt(0);
    const std::size_t da = A.size() - 1, db = B.size() - 1;
    qn::check(da <= UINT32_MAX && db <= UINT32_MAX, "resultant: degree too large");
    if (da == 0) return A[0].pow(static_cast<std::uint32_t>(db));
    if (db == 0) return B[0].pow(static_cast<std::uint32_t>(da));
    // |Res| <= |A|^db |B|^da, so a product of primes above twice that determines it.
    const double bound = static_cast<double>(db) * norm_log2(A) + static_cast<double>(da) * norm_log2(B) + 2;
    std::vector<std::uint64_t> primes, residues;
    nmod::Primes sequence(nmod::BOUND_62);
    double bits = 0;
    while (bits <= bound) {
        interrupt::poll();
        const nmod::Modulus m(sequence.next());
        // Where a leading coefficient vanishes the images' resultant is another one.
        if (A.back().mod_u64(m) == 0 || B.back().mod_u64(m) == 0) continue;
        residues.push_back(nmod_poly::resultant(reduce(A, m), reduce(B, m), m));
        primes.push_back(m.n());
        bits += std::log2(static_cast<double>(m.n()));
    }
    return crt::TreeCrt(primes).reconstruct(residues);
}

std::size_t count_real_roots(Slice a, const Rational& lo, const Rational& hi) {
    Poly f = trim(Poly(a.begin(), a.end()));
    qn::check(!f.empty(), "real roots of the zero polynomial");
    if (!(lo < hi) || f.size() < 2) return 0;
    // The square-free part: the roots stay, each once, and the sequence below ends in a
    // non-zero constant.
    const Poly g = gcd(f, derivative(f));
    if (g.size() > 1) f = *divexact(f, g);
    SignChanges low, high;
    const auto add = [&](Slice p) {
        low.add(sign_at(p, lo.num(), lo.den()));
        high.add(sign_at(p, hi.num(), hi.den()));
    };
    // f, f', then the negated remainders, each kept as a positive multiple of the rational
    // member (primitive pseudo-remainders with the sign of the true remainder), so that the
    // signs agree; only the last two members are held.
    Poly x = f, y = derivative(f);
    add(x);
    add(y);
    while (y.size() >= 2) {
        interrupt::poll();
        Poly r = x;
        const BigInt ly = y.back();
        // r = ly^steps rem(x, y), by long division scaling r by lc(y) before each step.
        std::size_t steps = 0;
        while (r.size() >= y.size()) {
            const BigInt lr = r.back();
            const std::size_t shift = r.size() - y.size();
            for (BigInt& c : r) c *= ly;
            for (std::size_t j = 0; j < y.size(); ++j) bigint::submul(r[shift + j], lr, y[j]);
            r.pop_back();
            while (!r.empty() && r.back().is_zero()) r.pop_back();
            ++steps;
        }
        if (r.empty()) break;
        // -rem(x, y) is a positive multiple of -r, or of r when ly^steps < 0.
        const bool negate = !(ly.is_negative() && steps % 2 == 1);
        const BigInt c = content(r);
        for (BigInt& v : r) {
            v /= c;
            if (negate) v = -v;
        }
        add(r);
        x = std::move(y);
        y = std::move(r);
    }
    // V(lo) - V(hi) counts the roots in (lo, hi]: at a root c of f the dropped zero leaves
    // V(c) = V(c+), since f and f' have one sign just to the right of c.
    return low.count >= high.count ? low.count - high.count : 0;
}

}  // namespace zpoly
