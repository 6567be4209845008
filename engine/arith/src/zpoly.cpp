/*
 * Polynomial arithmetic over the integers, with coefficients stored lowest degree first and the
 * zero polynomial held as an empty vector. Multiplication measures coefficient bits and lengths,
 * then picks schoolbook, word-sized convolutions with CRT, multimodular convolutions, or packing
 * into one big integer. Exact division and gcd build on it: candidates come from a packed integer
 * gcd or from images modulo successive primes, and are accepted only after an exact check over the
 * integers. Trimming matters throughout, because sizes stand for degrees and the last coefficient
 * is read as the leading one. No state is kept between calls.
 */
#include "arith/zpoly.hpp"

#include <algorithm>
#include <bit>

#include "arith/crt.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zmat.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntt.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zpoly {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

constexpr std::size_t SCHOOLBOOK_MAX = 8;
// With large coefficients, products whose shorter operand has 9 to 15 terms fall through to
// Kronecker substitution instead.
constexpr std::size_t MULTIMODULAR_MIN = 16;
// Must not exceed what the three primes in mul_small can recover; its last step, 122 to 184, has
// no further fallback.
constexpr u64 SMALL_BOUND_MAX = 184;
constexpr std::size_t DIVEXACT_MULTIMODULAR = 33;   // divisor and quotient both above 32 terms
// Caps w times the term count, roughly the size of the packed integers; 1000 terms allow a width
// of at most 262 bits.
constexpr u64 HEURISTIC_MAX_BITS = 262144;


// Gives 0 for an empty or all-zero slice, so the bounds built from it stay valid there.
u64 max_bits(Slice a) {
    u64 r = 0;
    for (const auto& c : a) r = std::max(r, c.bits());
    return r;
}

// Compares storage, not values: equal polynomials in different buffers count as different, which
// only loses the squaring shortcut.
bool same_slice(Slice a, Slice b) { return a.data() == b.data() && a.size() == b.size(); }

// Needs both slices non-empty and every coefficient within int64, since the optionals are
// dereferenced unchecked. The caller also bounds the sums so that the 128-bit accumulators cannot
// overflow.
Poly schoolbook_i128(Slice a, Slice b) {
    std::vector<std::int64_t> x(a.size()), y(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) x[i] = *a[i].to_i64();
    for (std::size_t j = 0; j < b.size(); ++j) y[j] = *b[j].to_i64();
    std::vector<i128> acc(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = 0; j < y.size(); ++j) acc[i + j] += static_cast<i128>(x[i]) * y[j];
    Poly r;
    r.reserve(acc.size());
    for (auto v : acc) r.emplace_back(v);
    return trim(std::move(r));
}

Poly schoolbook_big(Slice a, Slice b) {
    Poly r(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) bigint::addmul(r[i + j], a[i], b[j]);
    }
    return trim(std::move(r));
}

// Maps signed words to residues in [0, p).
std::vector<u64> reduce_words(std::span<const std::int64_t> a, u64 p) {
    std::vector<u64> r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::int64_t v = a[i];
        if (v >= 0) {
            r[i] = static_cast<u64>(v) % p;
        } else {
            // Adding 1 before negating keeps INT64_MIN from overflowing. For v = -5 and p = 7, t
            // is 5 and the residue is 2; t = 0 is handled apart so that p itself is never stored.
            const u64 t = (static_cast<u64>(-(v + 1)) + 1) % p;
            r[i] = t == 0 ? 0 : p - t;
        }
    }
    return r;
}

bool equal(const Poly& a, const Poly& b) { return a == b; }


// Lifts to the symmetric range so negative coefficients come out directly. The result is not
// trimmed.
Poly lift_all(const std::vector<zmat::Crt>& acc) {
    Poly r;
    r.reserve(acc.size());
    for (const auto& c : acc) r.push_back(c.lift_signed());
    return r;
}

// Long division from the top coefficient down, giving up at the first quotient coefficient that is
// not an integer.
std::optional<Poly> divexact_classical(Slice a, Slice d) {
    const std::size_t m = a.size(), k = d.size();
    const BigInt& lc = d.back();
    Poly r(a.begin(), a.end());
    Poly q(m - k + 1);
    for (std::size_t i = m - k + 1; i-- > 0;) {
        auto [qi, rem] = r[i + k - 1].div_rem(lc);
        if (!rem.is_zero()) return std::nullopt;
        // The leading term r[i + k - 1] is not updated, because it cancels exactly and is not read
        // again.
        if (k > 1 && !qi.is_zero())
            for (std::size_t j = 0; j + 1 < k; ++j) r[i + j] -= bigint::mul_ibig(qi, d[j]);
        q[i] = std::move(qi);
        if (i % 32 == 0) interrupt::poll();
    }
    // Whatever is left below the divisor's degree is the remainder, and it must vanish.
    for (std::size_t j = 0; j + 1 < k; ++j)
        if (!r[j].is_zero()) return std::nullopt;
    return trim(std::move(q));
}

// Rebuilds the quotient from its images modulo successive primes. Expects the checks in divexact
// to have passed: d no longer than a, with a non-zero leading coefficient.
std::optional<Poly> divexact_multimodular(Slice a, Slice d) {
    {
        // By Gauss's lemma the content of d must divide that of a. Without this test a rational,
        // non-integer quotient would leave zero remainders modulo the primes yet never pass the
        // final check, so the loop would not end.
        const BigInt ca = content(a), cd = content(d);
        if (!ca.div_rem(cd).second.is_zero()) return std::nullopt;
    }
    const std::size_t Q = a.size() - d.size() + 1;
    std::vector<zmat::Crt> acc(Q);
    std::optional<Poly> prev;
    nmod::Primes primes(nmod::BOUND_NTT);
    for (;;) {
        const nmod::Modulus p(primes.next());
        // A prime dividing the leading coefficient would lower the degree of d and give a wrong
        // image.
        if (d.back().mod_u64(p) == 0) continue;
        const auto ap = reduce(a, p), dp = reduce(d, p);
        const auto [qp, rp] = nmod_poly::divrem(ap, dp, p);
        // An exact integer quotient leaves no remainder modulo any prime, so one non-zero
        // remainder settles the answer.
        if (!rp.empty()) return std::nullopt;
        for (std::size_t i = 0; i < Q; ++i) acc[i].add(i < qp.size() ? qp[i] : 0, p);
        Poly D = trim(lift_all(acc));
        // Two equal lifts in a row only suggest that enough primes were used; the product proves
        // it. Testing stability first avoids a full multiplication per prime.
        if (prev && equal(*prev, D) && equal(mul(d, D), Poly(a.begin(), a.end()))) return D;
        prev = std::move(D);
        interrupt::poll();
    }
}

// Evaluates both primitive inputs at 2^w, takes an integer gcd and reads its digits back as
// coefficients. An empty result means undecided, not coprime, and gcd then uses modular_gcd.
std::optional<Poly> heuristic_gcd(const Poly& l, const Poly& s) {
    const u64 bits = std::min(max_bits(l), max_bits(s));
    if (bits >= 127) return std::nullopt;
    u64 w = bits + 3;
    for (int attempts = 0;;) {
        if (attempts == 4) return std::nullopt;
        if (w * l.size() > HEURISTIC_MAX_BITS) return std::nullopt;
        const BigInt X = pack(l, w).abs(), Y = pack(s, w).abs();
        const BigInt G = X.gcd(Y);
        if (G.is_zero()) return std::nullopt;
        // The two extra digits leave room for the partial top digit and for a carry out of it.
        const Poly H = unpack(G, G.bits() / w + 2, w);
        Poly Hp = primitive_part(H);
        ++attempts;
        // A constant candidate is not taken as proof that the inputs are coprime.
        if (Hp.size() == 1) return std::nullopt;
        if (Hp.size() >= 2 && divexact(l, Hp) && divexact(s, Hp)) return Hp;
        // A wider evaluation point makes stray common factors of the two integers less likely to
        // spoil the digits. Starting from 10-bit coefficients, the widths tried are 13, 20, 31 and
        // 47.
        w = 3 * w / 2 + 1;
    }
}

// Expects primitive, non-constant inputs. Combines gcd images modulo primes until the lift is
// stable and divides both inputs.
Poly modular_gcd(const Poly& l, const Poly& s) {
    const BigInt glc = l.back().gcd(s.back());
    std::size_t best = 0;
    bool used = false;
    std::vector<zmat::Crt> acc;
    std::optional<Poly> prev;
    nmod::Primes primes(nmod::BOUND_NTT);
    for (;;) {
        const nmod::Modulus p(primes.next());
        if (l.back().mod_u64(p) == 0 || s.back().mod_u64(p) == 0) continue;
        const auto G = nmod_poly::gcd(reduce(l, p), reduce(s, p), p);
        const std::size_t deg = G.size() - 1;
        // The degree modulo such a prime is never below the true one, so degree 0 proves the
        // primitive inputs coprime.
        if (deg == 0) return Poly{BigInt(1)};
        // A degree above the best seen marks an unlucky prime, whose image must not enter the CRT.
        // A lower degree means all earlier primes were unlucky, so accumulation restarts.
        if (used && deg > best) continue;
        if (!used || deg < best) {
            used = true;
            best = deg;
            acc.assign(deg + 1, zmat::Crt{});
            prev.reset();
        }
        // Gcd images are fixed only up to a unit, so each monic image is scaled by the same
        // integer to make them agree across primes. With true gcd 2x + 1 and glc = 4 the lift is
        // 4x + 2, and primitive_part brings it back.
        const u64 t = glc.mod_u64(p);
        for (std::size_t i = 0; i <= deg; ++i) acc[i].add(p.mul(t, G[i]), p);
        Poly D = lift_all(acc);
        if (prev && equal(*prev, D)) {
            Poly Dp = primitive_part(D);
            if (divexact(l, Dp) && divexact(s, Dp)) return Dp;
        }
        prev = std::move(D);
        interrupt::poll();
    }
}

}  // namespace

Poly trim(Poly a) {
    while (!a.empty() && a.back().is_zero()) a.pop_back();
    return a;
}

// Chooses the algorithm from the shorter length n and the coefficient widths A and B.
Poly mul(Slice a, Slice b) {
    if (a.empty() || b.empty()) return {};
    const u64 A = max_bits(a), B = max_bits(b);
    const std::size_t n = std::min(a.size(), b.size());
    // A product coefficient sums at most n terms and n <= 2^L, so its absolute value is below 2^(A
    // + B + L). For n = 9, L is 4.
    const u64 L = std::bit_width<u64>(n - 1);
    const bool square = same_slice(a, b);
    if (n <= SCHOOLBOOK_MAX) return mul_classical(a, b);
    // The extra bit is for the sign.
    const u64 bound = A + B + L + 1;
    // The bound alone is not enough: one operand may be wide and the other narrow, and both must
    // fit int64.
    if (bound <= SMALL_BOUND_MAX && A <= 62 && B <= 62) {
        std::vector<std::int64_t> x(a.size()), y;
        for (std::size_t i = 0; i < a.size(); ++i) x[i] = *a[i].to_i64();
        if (square) return mul_small(x, x, bound);
        y.resize(b.size());
        for (std::size_t j = 0; j < b.size(); ++j) y[j] = *b[j].to_i64();
        return mul_small(x, y, bound);
    }
    if (bound > SMALL_BOUND_MAX && n >= MULTIMODULAR_MIN) return mul_multimodular(a, b, A, B, L);
    // Kronecker substitution: every product coefficient is below 2^(w - 2) in absolute value.
    const u64 w = A + B + L + 2;
    // Checked before packing, so an oversized product is refused before its buffers are built.
    bigint::check_size(w * (a.size() + b.size()));
    const BigInt X = pack(a, w);
    const BigInt P = square ? bigint::mul_ibig(X, X) : bigint::mul_ibig(X, pack(b, w));
    return unpack(P, a.size() + b.size() - 1, w);
}

Poly mul_classical(Slice a, Slice b) {
    if (a.empty() || b.empty()) return {};
    const u64 L = std::bit_width<u64>(std::min(a.size(), b.size()) - 1);
    auto fits = [](Slice v) {
        return std::all_of(v.begin(), v.end(), [](const BigInt& c) { return c.to_i64().has_value(); });
    };
    // At most 125 bits keeps every partial sum inside a signed 128-bit integer.
    if (max_bits(a) + max_bits(b) + L <= 125 && fits(a) && fits(b)) return schoolbook_i128(a, b);
    return schoolbook_big(a, b);
}

// Requires every product coefficient to be below 2^(bound - 1) in absolute value, and bound to be
// at most 184. Convolves modulo one to three primes and recovers signed values by CRT.
Poly mul_small(std::span<const std::int64_t> a, std::span<const std::int64_t> b, u64 bound) {
    if (a.empty() || b.empty()) return {};
    const int count = bound <= 60 ? 1 : bound <= 122 ? 2 : 3;
    const bool square = a.data() == b.data() && a.size() == b.size();
    std::vector<std::vector<u64>> res(count);
    for (int k = 0; k < count; ++k) {
        const u64 p = ntt::PRIMES[k];
        const auto x = reduce_words(a, p);
        if (square) {
            res[k] = ntt::conv_prime(x, x, k);
        } else {
            const auto y = reduce_words(b, p);
            res[k] = ntt::conv_prime(x, y, k);
        }
    }
    const u64 p0 = ntt::PRIMES[0], p1 = ntt::PRIMES[1], p2 = ntt::PRIMES[2];
    const std::size_t len = a.size() + b.size() - 1;
    Poly r;
    r.reserve(len);
    if (count == 1) {
        for (std::size_t i = 0; i < len; ++i) {
            // Residues above half the modulus stand for negative numbers.
            const u64 v = res[0][i];
            r.emplace_back(v <= (p0 - 1) / 2 ? static_cast<std::int64_t>(v)
                                             : -static_cast<std::int64_t>(p0 - v));
        }
        return trim(std::move(r));
    }
    const nmod::Modulus m1(p1), m2(p2);
    const u64 inv01 = *m1.inv(m1.reduce(p0));
    const u128 p01 = static_cast<u128>(p0) * p1;
    const u64 inv012 = count == 3 ? *m2.inv(m2.reduce_wide(p01)) : 0;
    const BigInt P01(p01);
    const BigInt M = bigint::mul_ibig(P01, BigInt(p2));
    const BigInt half = M >> 1;
    for (std::size_t i = 0; i < len; ++i) {
        const u64 r0 = res[0][i], r1 = res[1][i];
        // Garner's step: u is the multiple of p0 that corrects r0 to match r1 modulo p1. With 5
        // and 7 as the primes and residues 3 and 2, u = 4 and x01 = 23; that exceeds half of 35,
        // so the value is -12.
        const u64 u = m1.mul(m1.sub(r1, m1.reduce(r0)), inv01);
        const u128 x01 = r0 + static_cast<u128>(p0) * u;
        if (count == 2) {
            if (x01 <= p01 / 2) r.emplace_back(x01);
            else r.emplace_back(-static_cast<i128>(p01 - x01));
            continue;
        }
        // The same step again, lifting x01 from modulus p0 * p1 to the product of all three
        // primes.
        const u64 v = m2.mul(m2.sub(res[2][i], m2.reduce_wide(x01)), inv012);
        BigInt x = BigInt(x01) + bigint::mul_ibig(P01, BigInt(v));
        if (x > half) x -= M;
        r.push_back(std::move(x));
    }
    return trim(std::move(r));
}

// Expects non-empty operands, with A, B and L computed as in mul.
Poly mul_multimodular(Slice a, Slice b, u64 A, u64 B, u64 L) {
    // Counts 61 bits per prime, rounded up, with room for the sign. A = B = 100 and L = 5 need 207
    // bits, hence 4 primes.
    const u64 k = (A + B + L + 2 + 60) / 61;
    const bool square = same_slice(a, b);
    nmod::Primes seq(nmod::BOUND_NTT);
    std::vector<u64> primes(k);
    for (auto& p : primes) p = seq.next();
    const crt::MultiCrt crt(primes);
    // Word count of the widest coefficient, so one set of power tables per prime serves both
    // operands; at least 1 even if all are zero.
    const std::size_t W = std::max<u64>(1, (std::max(A, B) + 63) / 64);
    std::vector<std::vector<u64>> tables(k);
    for (std::size_t i = 0; i < k; ++i) tables[i] = nmod::word_powers(crt.moduli()[i], W);
    auto residues = [&](Slice v) {
        std::vector<std::vector<u64>> out(k, std::vector<u64>(v.size()));
        for (std::size_t j = 0; j < v.size(); ++j) {
            const auto rs = crt.residues_with(v[j], tables);
            for (std::size_t i = 0; i < k; ++i) out[i][j] = rs[i];
        }
        return out;
    };
    const auto ra = residues(a);
    const auto rb = square ? std::vector<std::vector<u64>>{} : residues(b);
    std::vector<std::vector<u64>> conv(k);
    for (std::size_t i = 0; i < k; ++i) {
        interrupt::poll();
        conv[i] = ntt::conv_ntt_prime(ra[i], square ? ra[i] : rb[i], primes[i]);
    }
    const std::size_t len = a.size() + b.size() - 1;
    Poly r(len);
    std::vector<u64> gather(k);
    for (std::size_t j = 0; j < len; ++j) {
        for (std::size_t i = 0; i < k; ++i) gather[i] = conv[i][j];
        r[j] = crt.reconstruct(gather);
    }
    return trim(std::move(r));
}

// Reads width bits starting at bit offset from little-endian words, treating bits past the end as
// zero. Offset 60 with width 10 joins the top 4 bits of word 0 to the low 6 of word 1.
std::vector<u64> extract(std::span<const u64> words, u64 offset, u64 width) {
    if (width == 0) return {};
    const std::size_t count = (width + 63) / 64;
    std::vector<u64> out(count, 0);
    auto word = [&](u64 i) -> u64 { return i < words.size() ? words[i] : 0; };
    for (std::size_t t = 0; t < count; ++t) {
        const u64 pos = offset + 64 * t;
        const u64 i = pos / 64, s = pos % 64;
        // A shift by 64 is undefined, so the aligned case is kept apart.
        out[t] = s == 0 ? word(i) : (word(i) >> s) | (word(i + 1) << (64 - s));
    }
    const u64 top = width % 64;
    if (top != 0) out.back() &= (u64{1} << top) - 1;
    return out;
}

BigInt from_words(std::span<const u64> words) {
    return BigInt::from_u64_digits(bigint::Sign::Positive, std::vector<u64>(words.begin(), words.end()));
}

// Evaluates the polynomial at 2^w. Coefficients may be negative; unpack reverses this when each is
// below 2^(w - 1) in absolute value.
BigInt pack(Slice a, u64 w) {
    const bool general = w == 0 || std::any_of(a.begin(), a.end(), [w](const BigInt& c) { return c.bits() >= w; });
    // Coefficients too wide for their slot would overlap, so Horner's rule lets the additions
    // carry.
    if (general) {
        BigInt x(0);
        for (std::size_t i = a.size(); i-- > 0;) {
            x <<= w;
            x += a[i];
        }
        return x;
    }
    const std::size_t nw = a.size() * w / 64 + 2;
    // Magnitudes narrower than w bits never share a bit position, so OR is enough. Keeping the
    // signs in separate buffers leaves a single subtraction at the end.
    std::vector<u64> pos(nw, 0), neg(nw, 0);
    bool any_negative = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        auto [sign, digits] = a[i].to_u64_digits();
        std::vector<u64>& buf = sign == bigint::Sign::Negative ? neg : pos;
        any_negative |= sign == bigint::Sign::Negative;
        const u64 off = w * i, q = off / 64, s = off % 64;
        for (std::size_t t = 0; t < digits.size(); ++t) {
            buf[q + t] |= digits[t] << s;
            if (s != 0 && q + t + 1 < nw) buf[q + t + 1] |= digits[t] >> (64 - s);
        }
    }
    BigInt x = from_words(pos);
    if (any_negative) x -= from_words(neg);
    return x;
}

// Reads m signed base-2^w digits; m must cover them all, since a carry out of the last is dropped.
// With w = 4, [3, -2] packs to -29; 29 has digits 13 and 1, which become -3 and 1 + 1 = 2, and the
// final negation restores [3, -2].
Poly unpack(const BigInt& x, std::size_t m, u64 w) {
    qn::check(w >= 1, "unpack with width 0");
    const auto [sign, words] = x.to_u64_digits();
    Poly r;
    r.reserve(m);
    // Up to this width a digit plus its carry, and its signed form, fit in 128 bits.
    if (w <= 126) {
        const u128 full = static_cast<u128>(1) << w;
        u128 c = 0;
        for (std::size_t j = 0; j < m; ++j) {
            const auto e = extract(words, w * j, w);
            u128 d = e[0];
            if (e.size() > 1) d |= static_cast<u128>(e[1]) << 64;
            d += c;
            // A digit in the upper half becomes negative and borrows from the next one. An
            // all-ones digit plus a carry equals full and correctly yields 0 with a carry.
            if (d >> (w - 1)) {
                r.emplace_back(-static_cast<i128>(full - d));
                c = 1;
            } else {
                r.emplace_back(d);
                c = 0;
            }
        }
    } else {
        const BigInt full = BigInt(1) << w, halfw = BigInt(1) << (w - 1);
        int c = 0;
        for (std::size_t j = 0; j < m; ++j) {
            BigInt d = from_words(extract(words, w * j, w)) + BigInt(c);
            if (d >= halfw) {
                d -= full;
                c = 1;
            } else {
                c = 0;
            }
            r.push_back(std::move(d));
        }
    }
    if (sign == bigint::Sign::Negative)
        for (auto& d : r) d = -d;
    return trim(std::move(r));
}

// The result may be shorter than a if the modulus divides leading coefficients; callers that need
// the degree skip such primes.
std::vector<std::uint64_t> reduce(Slice a, const nmod::Modulus& m) {
    std::vector<std::uint64_t> r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i].mod_u64(m);
    nmod_poly::trim(r);
    return r;
}

// Gives 0 for an empty or all-zero slice; a gcd of 1 cannot shrink further, so the scan stops.
BigInt content(Slice a) {
    BigInt g(0);
    for (const auto& c : a) {
        g = g.gcd(c);
        if (g == 1) break;
    }
    return g;
}

Poly add(Slice a, Slice b) {
    Poly r(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i < a.size()) r[i] = a[i];
        if (i < b.size()) r[i] += b[i];
    }
    // Leading terms can cancel, so the sum may be shorter than both inputs.
    return trim(std::move(r));
}

Poly sub(Slice a, Slice b) {
    Poly r(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i < a.size()) r[i] = a[i];
        if (i < b.size()) r[i] -= b[i];
    }
    return trim(std::move(r));
}

Poly derivative(Slice a) {
    if (a.size() < 2) return {};
    Poly r(a.size() - 1);
    for (std::size_t i = 1; i < a.size(); ++i) r[i - 1] = a[i] * BigInt(static_cast<std::uint64_t>(i));
    return trim(std::move(r));
}

// Divides out the content and makes the leading coefficient positive: [4, -6] becomes [-2, 3].
// Expects a trimmed input, as the sign is taken from the last coefficient.
Poly primitive_part(Slice a) {
    BigInt g = content(a);
    if (g.is_zero()) return {};
    if (a.back().signum() < 0) g = -g;
    Poly r;
    r.reserve(a.size());
    for (const auto& c : a) r.push_back(c / g);
    return r;
}

// Only fixes the sign; the content stays, so [4, -6] becomes [-4, 6]. That is what gcd needs when
// the other operand is zero.
Poly primitive_sign(Poly a) {
    if (!a.empty() && a.back().signum() < 0)
        for (auto& c : a) c = -c;
    return a;
}

// Splits off the integer contents, finds the gcd of the primitive parts and multiplies the common
// content back in. The result has a positive leading coefficient, or is empty if both inputs are
// zero.
Poly gcd(Slice a, Slice b) {
    Poly x = trim(Poly(a.begin(), a.end())), y = trim(Poly(b.begin(), b.end()));
    if (x.empty()) return primitive_sign(std::move(y));
    if (y.empty()) return primitive_sign(std::move(x));
    const BigInt c = content(x).gcd(content(y));
    Poly l = primitive_part(x), s = primitive_part(y);
    if (l.size() < s.size()) std::swap(l, s);
    // A primitive constant is 1, so only the common content remains.
    if (s.size() == 1) return Poly{c};
    Poly g;
    if (auto h = heuristic_gcd(l, s)) g = std::move(*h);
    else g = modular_gcd(l, s);
    for (auto& v : g) v = bigint::mul_ibig(v, c);
    return g;
}

// Returns the quotient, or nothing if d does not divide a over the integers. An empty divisor
// panics rather than reporting inexact division.
std::optional<Poly> divexact(Slice a, Slice d) {
    if (d.empty()) qn::panic("division by zero polynomial");
    qn::check(!d.back().is_zero(), "divexact: divisor with a zero leading coefficient");
    if (a.empty()) return Poly{};
    const std::size_t m = a.size(), k = d.size();
    if (m < k) return std::nullopt;
    // The end coefficients of a are products of those of d and the quotient, so these two cheap
    // divisions reject many failures early.
    if (!a.back().div_rem(d.back()).second.is_zero()) return std::nullopt;
    if (!d.front().is_zero() && !a.front().div_rem(d.front()).second.is_zero()) return std::nullopt;
    // The quotient has m - k + 1 terms, so m >= k + 32 means at least 33 of them.
    if (k >= DIVEXACT_MULTIMODULAR && m >= k + 32) return divexact_multimodular(a, d);
    return divexact_classical(a, d);
}

}  // namespace zpoly
