#include "arith/nmod_poly.hpp"

#include <gmp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <array>

#include "arith/nmod_mat.hpp"
#include "bigint/ntt.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace nmod_poly {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::size_t MUL_SCHOOLBOOK_MAX = 39;
// For moduli of 32 bits or more the transform product needs three primes; below this total
// length one product of packed integers by GMP is faster (measured: about twice at 100 to
// 400 terms with a 61-bit modulus, even at 1000).
constexpr u64 KRONECKER_MODULUS_MIN = u64{1} << 32;
constexpr std::size_t KRONECKER_LENGTH_MAX = 1200;
constexpr std::size_t DIV_NEWTON_MIN = 60;
// Below 2^31 the classical division runs on the vector kernel from this divisor degree, and
// up to this product of the divisor's and the quotient's lengths it beats the division by
// the inverse series.
constexpr std::size_t REM_VECTOR_MIN = 16;
constexpr u64 DIV_VECTOR_MAX = 300000;
constexpr std::size_t HGCD_MIN = 1001;
constexpr std::size_t HGCD_BASE_DEGREE = 64;

Poly cut(Poly v, std::size_t k) {
    if (v.size() > k) v.resize(k);
    trim(v);
    return v;
}

Slice head(Slice a, std::size_t k) { return a.first(std::min(k, a.size())); }

Slice drop(Slice a, std::size_t k) { return k >= a.size() ? Slice{} : a.subspan(k); }

// The product by Kronecker substitution: a and b packed into integers with slots of w bits,
// w the bit length of (n - 1)^2 (min length) so that no coefficient of the exact product
// carries into the next slot, one integer product, and every slot (at most 3 words) reduced mod n.
Poly mul_kronecker(Slice a, Slice b, const nmod::Modulus& m) {
    auto bits = [](u128 x) { return static_cast<u64>(std::bit_width(x)); };
    // Every coefficient of the exact product is at most (n - 1)^2 min(len a, len b), below
    // 2^w0; that bound itself when it fits 127 bits.
    const std::size_t lmin = std::min(a.size(), b.size());
    const u64 w0 = 2 * bits(m.n() - 1) + bits(lmin);
    const u64 w = w0 > 127 ? w0 : std::max<u64>(1, bits(static_cast<u128>(m.n() - 1) * (m.n() - 1) * lmin));
    const std::size_t la = (a.size() * w + 63) / 64 + 1, lb = (b.size() * w + 63) / 64 + 1;
    std::vector<mp_limb_t> A(la, 0), B(lb, 0), C(la + lb + 3, 0);
    auto pack = [w](Slice x, std::vector<mp_limb_t>& X) {
        if (w < 64) {
            // Slots shorter than a word: the limbs fill one after another.
            u64 acc = 0, fill = 0;
            std::size_t at = 0;
            for (const u64 c : x) {
                acc |= c << fill;
                fill += w;
                if (fill >= 64) {
                    X[at++] = acc;
                    fill -= 64;
                    acc = fill == 0 ? 0 : c >> (w - fill);
                }
            }
            if (fill != 0) X[at] = acc;
            return;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            const u64 bit = i * w, at = bit / 64, off = bit % 64;
            X[at] |= x[i] << off;
            if (off != 0) X[at + 1] |= x[i] >> (64 - off);
        }
    };
    pack(a, A);
    pack(b, B);
    if (la >= lb)
        mpn_mul(C.data(), A.data(), static_cast<mp_size_t>(la), B.data(), static_cast<mp_size_t>(lb));
    else
        mpn_mul(C.data(), B.data(), static_cast<mp_size_t>(lb), A.data(), static_cast<mp_size_t>(la));
    // 64 bits of C from bit position `bit`.
    auto word_at = [&C](u64 bit) {
        const u64 at = bit / 64, off = bit % 64;
        return off == 0 ? C[at] : (C[at] >> off) | (C[at + 1] << (64 - off));
    };
    Poly r(a.size() + b.size() - 1);
    if (w <= 64) {
        // One word per slot: a single reduction each (small moduli, the common case).
        const u64 mask = w == 64 ? ~u64{0} : (u64{1} << w) - 1;
        if (w <= 32) {
            // Slots below 2^32 and n < 2^32: x mod n = floor(frac(x M / 2^64) n) with
            // M = ceil(2^64 / n) (Lemire, Kaser and Kurz, "Faster remainder by direct
            // computation", 2019), two products and no correction.
            // A slot of at most 32 bits lies within the 8 bytes from the byte it starts in.
            const u64 M = ~u64{0} / m.n() + 1;
            const auto* bytes = reinterpret_cast<const unsigned char*>(C.data());
            for (std::size_t i = 0; i < r.size(); ++i) {
                const u64 bit = i * w;
                u64 x;
                std::memcpy(&x, bytes + bit / 8, sizeof x);
                r[i] = static_cast<u64>((static_cast<u128>(M * ((x >> (bit % 8)) & mask)) * m.n()) >> 64);
            }
        } else {
            for (std::size_t i = 0; i < r.size(); ++i) r[i] = m.reduce(word_at(i * w) & mask);
        }
        trim(r);
        return r;
    }
    for (std::size_t i = 0; i < r.size(); ++i) {
        const u64 bit = i * w;
        u64 lo = word_at(bit), mid = w > 64 ? word_at(bit + 64) : 0, hi = w > 128 ? word_at(bit + 128) : 0;
        if (w < 64) {
            lo &= (u64{1} << w) - 1;
        } else if (w < 128) {
            mid &= w == 64 ? 0 : (u64{1} << (w - 64)) - 1;
        } else if (w < 192) {
            hi &= w == 128 ? 0 : (u64{1} << (w - 128)) - 1;
        }
        r[i] = m.reduce_wide(m.reduce_wide(hi, mid), lo);
    }
    trim(r);
    return r;
}

// Below 2^31 a schoolbook product on 32-bit residues through the lazy kernel of nmod_mat
// (eight lanes at a time with AVX2) beats the transform product up to lengths in the
// hundreds: it costs about a quarter of a nanosecond per coefficient product with AVX2
// against some eleven nanoseconds per point and level of the two-prime transform.
bool lazy_pays(std::size_t la, std::size_t lb, u64 n) {
    if (n >= nmod_mat::SMALL_PRIME_BOUND) return false;
    std::size_t len = 1, levels = 0;
    while (len < la + lb - 1) len <<= 1, ++levels;
    const u128 schoolbook = static_cast<u128>(la) * lb;
    const u128 transform = static_cast<u128>(len) * levels * (nmod_mat::avx2_active() ? 40 : 10);
    return schoolbook <= transform;
}

// Below 2^31 a product of packed integers by GMP also beats both when the packed operands
// are short: small moduli pack each coefficient into a few bits (2 log2 n + log2 length),
// and the GMP product grows a little faster than linearly in the bits. Its cost, in the
// units of the lazy schoolbook products above, is about bits * (4 + bits / 20000)
// (measured with AVX2 from 64 to 4000 terms and moduli from 17 to 2^30: seven times faster
// than the schoolbook at 1331 terms modulo 17, and not slower at any point where it is
// chosen).
bool small_kronecker_pays(std::size_t la, std::size_t lb, u64 n) {
    if (n >= nmod_mat::SMALL_PRIME_BOUND) return false;
    auto bits = [](u64 x) { return static_cast<u64>(std::bit_width(x)); };
    const u64 w = 2 * bits(n - 1) + bits(std::min(la, lb));
    const u128 packed = static_cast<u128>(la + lb) * w;
    const u128 kronecker = packed * (4 + packed / 20000);
    std::size_t len = 1, levels = 0;
    while (len < la + lb - 1) len <<= 1, ++levels;
    const u128 schoolbook = static_cast<u128>(la) * lb;
    const u128 transform = static_cast<u128>(len) * levels * (nmod_mat::avx2_active() ? 40 : 10);
    return kronecker < schoolbook && kronecker < transform;
}

// The Euclid phase of the gcd below 2^31 on 32-bit residues: each quotient coefficient
// subtracts its multiple of the divisor with the fully reducing lazy kernel of nmod_mat (the
// same remainders as the classical division, eight lanes at a time with AVX2). Returns the
// last non-zero remainder of (a, b), len a >= len b > 0; polls every 64 steps.
Poly euclid_small(Slice a0, Slice b0, const nmod::Modulus& m) {
    const u64 n = m.n();
    const auto p = static_cast<std::uint32_t>(n);
    std::vector<std::uint32_t> a(a0.begin(), a0.end()), b(b0.begin(), b0.end());
    auto trim32 = [](std::vector<std::uint32_t>& v) {
        while (!v.empty() && v.back() == 0) v.pop_back();
    };
    for (std::size_t step = 1; !b.empty(); ++step) {
        const auto inv = m.inv(b.back());
        if (!inv) qn::panic("modulus not prime");
        const std::size_t db = b.size() - 1;
        for (std::size_t j = a.size() - b.size() + 1; a.size() >= b.size() && j-- > 0;) {
            const u64 u = m.mul(*inv, a[j + db]);
            if (u == 0) continue;
            const auto w = static_cast<std::uint32_t>(n - u);
            nmod_mat::sub_mul({a.data() + j, db}, {b.data(), db}, w, nmod_mat::shoup32(w, n), p);
        }
        a.resize(std::min(a.size(), db));
        trim32(a);
        std::swap(a, b);
        if (step % 64 == 0) interrupt::poll();
    }
    return Poly(a.begin(), a.end());
}

// The Euclid phase of the gcd for word moduli n < 2^63 without an inverse per step: each
// quotient coefficient turns a into lc(b) a - c x^j b (c the leading coefficient of a), so
// every remainder is a non-zero multiple of the classical one and the last non-zero
// remainder differs from it only by a unit. Both products of a coefficient stay below
// 2^126, so one reduction of their 128-bit sum serves each. len a >= len b > 0; polls
// every 64 steps.
Poly euclid_scaled(Poly a, Poly b, const nmod::Modulus& m) {
    const u64 n = m.n();
    trim(a);
    trim(b);
    for (std::size_t step = 1; !b.empty(); ++step) {
        const u64 beta = b.back();
        const std::size_t db = b.size() - 1;
        while (a.size() >= b.size()) {
            const u64 c = n - a.back();
            const std::size_t j = a.size() - b.size();
            for (std::size_t k = 0; k < j; ++k) a[k] = m.mul(beta, a[k]);
            for (std::size_t k = 0; k < db; ++k)
                a[j + k] = m.reduce_wide(static_cast<u128>(beta) * a[j + k] + static_cast<u128>(c) * b[k]);
            a.pop_back();
            trim(a);
        }
        std::swap(a, b);
        if (step % 64 == 0) interrupt::poll();
    }
    return a;
}

// Operands of at most this many coefficients take the short gcd below.
constexpr std::size_t GCD_SHORT_MAX = 48;

// The monic gcd of short nonzero a, b (trimmed) modulo n < 2^32 by a remainder sequence
// in the thread's buffers. At most GCD_SHORT_MAX steps of GCD_SHORT_MAX^2 products: no poll.
Poly gcd_short(Slice a0, Slice b0, const nmod::Modulus& m) {
    const u64 n = m.n();
    const nmod::Barrett br(n);
    thread_local Poly a, b;
    a.assign(a0.begin(), a0.end());
    b.assign(b0.begin(), b0.end());
    if (a.size() < b.size()) std::swap(a, b);
    auto make_monic = [&](Poly& f) {
        if (f.back() == 1) return;
        const auto inv = m.inv(f.back());
        if (!inv) qn::panic("modulus not prime");
        for (std::size_t k = 0; k + 1 < f.size(); ++k) f[k] = br.reduce(f[k] * *inv);
        f.back() = 1;
    };
    // Below 2^29 the remainders stay unnormalised and only the gcd is made monic (one
    // inverse per gcd, not per remainder). With d = deg a - deg b and c = lc(b), the steps
    // a <- c a - u_j x^j b (j = d..0, u_j the leading coefficient then) leave
    //   r = c^(d+1) a - sum_j c^j u_j x^j b,
    // a nonzero multiple of a mod b. The u_j come from the top d + 1 coefficients alone,
    // then each coefficient of r is at most d + 2 <= GCD_SHORT_MAX products summed
    // unreduced: GCD_SHORT_MAX (n - 1)^2 < 2^64.
    if (n < (u64{1} << 29)) {
        thread_local Poly top, w;
        // The product of the divisors' leading coefficients: a unit exactly when all of them
        // are, so one inverse at the end both checks them and makes the gcd monic.
        u64 lcs = 1;
        auto finish = [&]() {
            const auto inv = m.inv(br.reduce(lcs * b.back()));
            if (!inv) qn::panic("modulus not prime");
            if (b.size() == 1) return Poly{1};
            const u64 s = br.reduce(*inv * lcs);
            Poly g(b.size());
            for (std::size_t k = 0; k + 1 < b.size(); ++k) g[k] = br.reduce(b[k] * s);
            g.back() = 1;
            return g;
        };
        for (;;) {
            const std::size_t db = b.size() - 1;
            if (db == 0) return finish();
            const std::size_t d = a.size() - b.size();
            const u64 c = b.back();
            lcs = br.reduce(lcs * c);
            if (d <= 1) {
                // The usual quotients of degree 0 and 1, in one pass with no buffers.
                u64 cp = c, w1 = 0, w0;
                if (d == 0) {
                    w0 = n - a[db];
                } else {
                    const u64 u1 = a[db + 1];
                    const u64 u0 = br.reduce(c * a[db] + (n - u1) * b[db - 1]);
                    cp = br.reduce(c * c);
                    w1 = n - br.reduce(c * u1);
                    w0 = n - u0;
                }
                a.resize(db);
                a[0] = br.reduce(cp * a[0] + w0 * b[0]);
                for (std::size_t k = 1; k < db; ++k) a[k] = br.reduce(cp * a[k] + w1 * b[k - 1] + w0 * b[k]);
                trim(a);
                if (a.empty()) return finish();
                std::swap(a, b);
                continue;
            }
            top.assign(a.begin() + static_cast<std::ptrdiff_t>(db), a.end());
            w.assign(d + 1, 0);
            u64 cp = 1;   // c^(d - j) at step j, then c^(d + 1)
            for (std::size_t j = d + 1; j-- > 0;) {
                const u64 u = top[j];
                for (std::size_t t = 0; t < j; ++t)
                    top[t] = br.reduce(c * top[t] + (db + t >= j ? (n - u) * b[db + t - j] : 0));
                w[j] = u;
                cp = br.reduce(cp * c);
            }
            // w_j = c^j u_j, negated.
            u64 cj = 1;
            for (std::size_t j = 0; j <= d; ++j) {
                const u64 v = br.reduce(cj * w[j]);
                w[j] = v == 0 ? 0 : n - v;
                cj = br.reduce(cj * c);
            }
            a.resize(db);
            for (auto& x : a) x *= cp;
            for (std::size_t j = 0; j <= d && j < db; ++j) {
                const u64 v = w[j];
                if (v == 0) continue;
                for (std::size_t k = j; k < db; ++k) a[k] += v * b[k - j];
            }
            for (auto& x : a) x = br.reduce(x);
            trim(a);
            if (a.empty()) return finish();
            std::swap(a, b);
        }
    }
    // Up to 2^32, monic remainders: one inverse per remainder serves its division.
    make_monic(b);
    for (;;) {
        const std::size_t db = b.size() - 1;
        for (std::size_t j = a.size() - b.size() + 1; j-- > 0;) {
            const u64 u = a[j + db];
            if (u == 0) continue;
            const u64 w = n - u;
            for (std::size_t k = 0; k < db; ++k) a[j + k] = br.reduce(a[j + k] + w * b[k]);
        }
        a.resize(db);
        trim(a);
        if (a.empty()) return Poly(b.begin(), b.end());
        make_monic(a);
        std::swap(a, b);
    }
}

// The product of two non-empty polynomials modulo n < 2^31 as sums of lazy products: each
// lies in [0, 2n) and a coefficient gathers fewer than 2^32 of them, so the 64-bit sums
// never overflow.
Poly mul_lazy(Slice a, Slice b, const nmod::Modulus& m) {
    const u64 n = m.n();
    const auto p = static_cast<std::uint32_t>(n);
    const Slice lo = a.size() < b.size() ? a : b, hi = a.size() < b.size() ? b : a;
    const std::vector<std::uint32_t> h32(hi.begin(), hi.end());
    std::vector<u64> acc(lo.size() + hi.size() - 1, 0);
    for (std::size_t i = 0; i < lo.size(); ++i) {
        const auto w = static_cast<std::uint32_t>(lo[i]);
        if (w == 0) continue;
        nmod_mat::acc_mul({acc.data() + i, hi.size()}, h32, w, nmod_mat::shoup32(w, n), p);
    }
    Poly r(acc.size());
    for (std::size_t k = 0; k < acc.size(); ++k) r[k] = m.reduce(acc[k]);
    trim(r);
    return r;
}

}  // namespace

void trim(Poly& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

Poly add(Slice a, Slice b, const nmod::Modulus& m) {
    const Slice lo = a.size() < b.size() ? a : b;
    const Slice hi = a.size() < b.size() ? b : a;
    Poly r(hi.begin(), hi.end());
    for (std::size_t i = 0; i < lo.size(); ++i) r[i] = m.add(r[i], lo[i]);
    trim(r);
    return r;
}

Poly mul(Slice a, Slice b, const nmod::Modulus& m) {
    if (a.empty() || b.empty()) return {};
    if (std::min(a.size(), b.size()) > MUL_SCHOOLBOOK_MAX && small_kronecker_pays(a.size(), b.size(), m.n()))
        return mul_kronecker(a, b, m);
    if (std::min(a.size(), b.size()) > MUL_SCHOOLBOOK_MAX && lazy_pays(a.size(), b.size(), m.n()))
        return mul_lazy(a, b, m);
    if (std::min(a.size(), b.size()) > MUL_SCHOOLBOOK_MAX && m.n() >= KRONECKER_MODULUS_MIN &&
        a.size() + b.size() <= KRONECKER_LENGTH_MAX)
        return mul_kronecker(a, b, m);
    if (std::min(a.size(), b.size()) > MUL_SCHOOLBOOK_MAX) {
        Poly r = ntt::mul_mod(a, b, m);
        trim(r);
        return r;
    }
    const u64 n = m.n();
    const u128 sq = static_cast<u128>(n - 1) * (n - 1);
    const u128 all = ~static_cast<u128>(0);
    const u128 blk = sq == 0 ? all : all / sq;
    const u64 block = blk > static_cast<u128>(~u64{0}) ? ~u64{0} : static_cast<u64>(blk);
    const std::size_t la = a.size(), lb = b.size();
    Poly r(la + lb - 1);
    for (std::size_t k = 0; k < r.size(); ++k) {
        const std::size_t lo = k + 1 > lb ? k + 1 - lb : 0;
        const std::size_t hi = std::min(k, la - 1);
        u64 s = 0, count = 0;
        u128 acc = 0;
        for (std::size_t i = lo; i <= hi; ++i) {
            acc += static_cast<u128>(a[i]) * b[k - i];
            if (++count == block) {
                s = m.add(s, m.reduce_wide(acc));
                acc = 0;
                count = 0;
            }
        }
        r[k] = m.add(s, m.reduce_wide(acc));
    }
    trim(r);
    return r;
}

Poly sub(Slice a, Slice b, u64 n) {
    Poly r(a.begin(), a.end());
    if (r.size() < b.size()) r.resize(b.size(), 0);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const u64 x = r[i];
        r[i] = x - b[i] + (x < b[i] ? n : 0);
    }
    trim(r);
    return r;
}

Poly scale(Slice a, u64 c, const nmod::Modulus& m) {
    Poly r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = m.reduce_wide(static_cast<u128>(c) * a[i]);
    trim(r);
    return r;
}

Poly monic(Poly a, const nmod::Modulus& m) {
    trim(a);
    if (a.empty() || a.back() == 1) return a;
    const auto inv = m.inv(a.back());
    if (!inv) qn::panic("leading coefficient not a unit");
    return scale(a, *inv, m);
}

Poly derivative(Slice a, const nmod::Modulus& m) {
    if (a.size() < 2) return {};
    Poly r(a.size() - 1);
    for (std::size_t i = 1; i < a.size(); ++i)
        r[i - 1] = m.reduce_wide(static_cast<u128>(m.reduce(i)) * a[i]);
    trim(r);
    return r;
}

u64 evaluate(Slice a, u64 x, const nmod::Modulus& m) {
    x = m.reduce(x);
    u64 e = 0;
    for (std::size_t i = a.size(); i-- > 0;) e = m.add(m.mul(e, x), a[i]);
    return e;
}

Point::Point(u64 x, const nmod::Modulus& m) : m_(m), x_(m.reduce(x)), pre_(0), shoup_(m.n() < (u64{1} << 63)) {
    if (shoup_) pre_ = nmod::shoup_quotient(x_, m.n());
}

u64 Point::operator()(Slice a) const {
    if (!shoup_) return evaluate(a, x_, m_);
    const u64 n = m_.n();
    u64 e = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        u64 t = nmod::shoup_mul_lazy(e, x_, pre_, n);   // in [0, 2n)
        if (t >= n) t -= n;
        e = m_.add(t, a[i]);
    }
    return e;
}

Poly rev(Slice a, std::size_t k) {
    Poly r(a.rbegin(), a.rend());
    if (r.size() < k) r.resize(k, 0);
    return r;
}

Poly inv_series(Slice f, std::size_t k, const nmod::Modulus& m) {
    qn::check(!f.empty(), "inv_series of the zero polynomial");
    const auto c = m.inv(f[0]);
    if (!c) qn::panic("constant term not a unit");
    Poly g{*c};
    const u64 two = m.reduce(2);
    for (std::size_t t = 2; t / 2 < k; t *= 2) {
        const std::size_t tp = std::min(t, k);
        Poly e = cut(mul(head(f, tp), g, m), tp);
        Poly u(e.size());
        for (std::size_t i = 0; i < e.size(); ++i) u[i] = e[i] == 0 ? 0 : m.n() - e[i];
        if (u.empty()) u.push_back(0);
        u[0] = m.add(u[0], two);
        trim(u);
        g = cut(mul(g, head(u, tp), m), tp);
    }
    return g;
}

void rem_in_place(Poly& r, Slice b, u64 inv, const nmod::Modulus& m, Poly* q) {
    qn::check(!b.empty(), "division by zero polynomial");
    const std::size_t db = b.size() - 1;
    if (r.size() <= db) return;
    const std::size_t h = r.size() - db;
    if (q) q->assign(h, 0);
    const u64 n = m.n();
    if (h <= 2 && db >= 1 && n < (u64{1} << 62)) {
        // One pass with two fixed multipliers. Every lazy product is brought into [0, n)
        // before it is added, so the sums stay below 2n for every n < 2^62.
        const std::size_t top = r.size() - 1;
        const u64 qtop = m.mul(inv, r[top]);
        u64 qlow = qtop, qhigh = 0;
        if (h == 2) {
            qlow = m.mul(inv, m.sub(r[top - 1], m.mul(qtop, b[db - 1])));
            qhigh = qtop;
        }
        const u64 u0 = qlow == 0 ? 0 : n - qlow;
        const u64 u1 = qhigh == 0 ? 0 : n - qhigh;
        const u64 p0 = nmod::shoup_quotient(u0, n), p1 = nmod::shoup_quotient(u1, n);
        auto full = [&](u64 a, u64 w, u64 wp) {
            u64 t = nmod::shoup_mul_lazy(a, w, wp, n);
            return t >= n ? t - n : t;
        };
        r[0] = m.add(r[0], full(b[0], u0, p0));
        for (std::size_t i = 1; i < db; ++i)
            r[i] = m.add(m.add(r[i], full(b[i], u0, p0)), full(b[i - 1], u1, p1));
        if (q) {
            if (h == 2) {
                (*q)[0] = qlow;
                (*q)[1] = qtop;
            } else {
                (*q)[0] = qtop;
            }
        }
    } else if (n < nmod_mat::SMALL_PRIME_BOUND && db >= REM_VECTOR_MIN) {
        // Below 2^31 on 32-bit residues: each quotient coefficient subtracts its multiple of
        // b with the fully reducing kernel of nmod_mat (eight lanes at a time with AVX2).
        const auto p = static_cast<std::uint32_t>(n);
        std::vector<std::uint32_t> r32(r.begin(), r.end()), b32(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(db));
        for (std::size_t j = h; j-- > 0;) {
            const u64 u = m.mul(inv, r32[j + db]);
            if (q) (*q)[j] = u;
            if (u == 0) continue;
            const auto w = static_cast<std::uint32_t>(n - u);
            nmod_mat::sub_mul({r32.data() + j, db}, b32, w, nmod_mat::shoup32(w, n), p);
        }
        for (std::size_t i = 0; i < db; ++i) r[i] = r32[i];
    } else {
        const bool shoup = n < (u64{1} << 63);
        for (std::size_t j = h; j-- > 0;) {
            const u64 u = m.mul(inv, r[j + db]);
            if (q) (*q)[j] = u;
            if (u == 0) continue;
            const u64 w = n - u;
            if (shoup) {
                const u64 wp = nmod::shoup_quotient(w, n);
                for (std::size_t i = 0; i < db; ++i) {
                    u64 t = nmod::shoup_mul_lazy(b[i], w, wp, n);
                    if (t >= n) t -= n;
                    r[j + i] = m.add(r[j + i], t);
                }
            } else {
                for (std::size_t i = 0; i < db; ++i)
                    r[j + i] = m.add(r[j + i], m.reduce_wide(static_cast<u128>(w) * b[i]));
            }
        }
    }
    r.resize(db);
    trim(r);
}

std::pair<Poly, Poly> divrem(Slice a, Slice b, const nmod::Modulus& m) {
    if (b.empty()) qn::panic("division by zero polynomial");
    if (a.size() < b.size()) return {Poly{}, Poly(a.begin(), a.end())};
    const auto inv = m.inv(b.back());
    if (!inv) qn::panic("leading coefficient not a unit");
    const std::size_t lb = b.size(), lq = a.size() - lb + 1;
    if (lb < DIV_NEWTON_MIN || lq < DIV_NEWTON_MIN ||
        (m.n() < nmod_mat::SMALL_PRIME_BOUND && static_cast<u64>(lb) * lq <= DIV_VECTOR_MAX)) {
        Poly r(a.begin(), a.end()), q;
        rem_in_place(r, b, *inv, m, &q);
        trim(q);
        return {std::move(q), std::move(r)};
    }
    const Poly ib = inv_series(rev(b, lb), lq, m);
    const Poly ra = rev(a, a.size());
    Poly t = cut(mul(Slice(ra).first(lq), head(ib, lq), m), lq);
    t.resize(lq, 0);
    Poly q = rev(t, lq);
    trim(q);
    const Poly s = cut(mul(head(q, lb - 1), b.first(lb - 1), m), lb - 1);
    Poly r = sub(a.first(lb - 1), s, m.n());
    return {std::move(q), std::move(r)};
}

std::pair<Poly, Poly> Mat2::apply(Slice a, Slice b, const nmod::Modulus& m) const {
    return {add(nmod_poly::mul(m00, a, m), nmod_poly::mul(m01, b, m), m), add(nmod_poly::mul(m10, a, m), nmod_poly::mul(m11, b, m), m)};
}

Mat2 Mat2::step(Slice q, const nmod::Modulus& m) const {
    Mat2 r;
    r.m00 = m10;
    r.m01 = m11;
    r.m10 = sub(m00, nmod_poly::mul(q, m10, m), m.n());
    r.m11 = sub(m01, nmod_poly::mul(q, m11, m), m.n());
    return r;
}

Mat2 Mat2::mul(const Mat2& t, const Mat2& s, const nmod::Modulus& m) {
    Mat2 r;
    r.m00 = add(nmod_poly::mul(t.m00, s.m00, m), nmod_poly::mul(t.m01, s.m10, m), m);
    r.m01 = add(nmod_poly::mul(t.m00, s.m01, m), nmod_poly::mul(t.m01, s.m11, m), m);
    r.m10 = add(nmod_poly::mul(t.m10, s.m00, m), nmod_poly::mul(t.m11, s.m10, m), m);
    r.m11 = add(nmod_poly::mul(t.m10, s.m01, m), nmod_poly::mul(t.m11, s.m11, m), m);
    return r;
}

Mat2 hgcd(Slice a, Slice b, const nmod::Modulus& m) {
    qn::check(!a.empty() && a.size() >= b.size(), "hgcd needs len a >= len b and a non-zero");
    const std::size_t d = a.size() - 1;
    const std::size_t h = d - d / 2;
    if (b.size() <= h) return Mat2{};
    if (d < HGCD_BASE_DEGREE) {
        Mat2 M;
        Poly A(a.begin(), a.end()), B(b.begin(), b.end());
        for (;;) {
            auto [q, r] = divrem(A, B, m);
            M = M.step(q, m);
            A = std::move(B);
            B = std::move(r);
            if (B.size() <= h) return M;
        }
    }
    const Mat2 R = hgcd(drop(a, h), drop(b, h), m);
    auto [A, B] = R.apply(a, b, m);
    if (B.size() <= h) return R;
    auto [q, r] = divrem(A, B, m);
    const Mat2 S = R.step(q, m);
    if (r.size() <= h) return S;
    const std::size_t k = 2 * h + 1 - B.size();
    const Mat2 T = hgcd(drop(B, k), drop(r, k), m);
    return Mat2::mul(T, S, m);
}

namespace {

// Up to this length the Euclid of the resultant scales instead of dividing: the extra
// products of a step cost less than the inverse of its leading coefficient.
constexpr std::size_t RESULTANT_SCALED_MAX = 32;

// Res(A, B) times acc for A at least as long as B (both trimmed, non-empty, at most
// RESULTANT_SCALED_MAX long, in arrays of that length), by Euclid with scaled remainders:
// A' = lc(B)^e A - Q B with e the number of elimination steps, so A' = lc(B)^e (A mod B) and
// Res(B, A mod B) = lc(B)^(-e deg B) Res(B, A'). The powers of lc(B) left over are gathered in
// one denominator, inverted once at the end. Each new entry is one reduction of a sum of
// products: below 3 n^2 < 2^64 n for n < 2^62, so its high word stays below n.
u64 resultant_scaled(u64* A, std::size_t la, u64* B, std::size_t lb, u64 acc, const nmod::Modulus& m) {
    const u64 n = m.n();
    u64 den = 1;
    for (;;) {
        const std::size_t da = la - 1, db = lb - 1;
        const u64 lc = B[db];
        if (db == 0) {
            acc = m.mul(acc, m.pow(lc, da));
            break;
        }
        std::size_t e = 0;
        if (la == lb + 1 && A[da] != 0) {
            // The usual step, two eliminations in one pass: with t1 the top of A and t2 the top
            // of lc A - t1 x B, A' = lc^2 A - lc t1 x B - t2 B below its top two entries.
            const u64 t1 = A[da];
            const u64 t2 = m.reduce_wide(static_cast<u128>(lc) * A[db] + static_cast<u128>(n - t1) * B[db - 1]);
            if (t2 != 0) {
                const u64 l2 = m.mul(lc, lc), c1 = n - m.mul(lc, t1), c2 = n - t2;
                A[0] = m.reduce_wide(static_cast<u128>(l2) * A[0] + static_cast<u128>(c2) * B[0]);
                for (std::size_t j = 1; j < db; ++j)
                    A[j] = m.reduce_wide(static_cast<u128>(l2) * A[j] + static_cast<u128>(c1) * B[j - 1] +
                                         static_cast<u128>(c2) * B[j]);
                e = 2;
            } else {
                const u64 c1 = n - t1;
                A[0] = m.mul(lc, A[0]);
                for (std::size_t j = 1; j < db; ++j)
                    A[j] = m.reduce_wide(static_cast<u128>(lc) * A[j] + static_cast<u128>(c1) * B[j - 1]);
                e = 1;
            }
            la = db;
        } else {
            while (la > db) {
                const u64 top = A[--la];
                if (top == 0) continue;
                // A = lc A - top x^k B, which clears the top entry.
                const u64 neg = n - top;
                const std::size_t k = la - db;
                for (std::size_t j = 0; j < k; ++j) A[j] = m.mul(lc, A[j]);
                for (std::size_t j = k; j < la; ++j)
                    A[j] = m.reduce_wide(static_cast<u128>(lc) * A[j] + static_cast<u128>(neg) * B[j - k]);
                ++e;
            }
        }
        while (la > 0 && A[la - 1] == 0) --la;
        if (la == 0) return 0;
        const std::size_t dr = la - 1;
        if (da % 2 == 1 && db % 2 == 1) acc = m.sub(0, acc);
        const std::size_t up = da - dr, down = e * db;
        if (up >= down) acc = m.mul(acc, m.pow(lc, up - down));
        else den = m.mul(den, m.pow(lc, down - up));
        std::swap(A, B);
        std::swap(la, lb);
    }
    const auto inv = m.inv(den);
    if (!inv) qn::panic("modulus not prime");
    return m.mul(acc, *inv);
}

}  // namespace

std::uint64_t resultant(Slice a, Slice b, const nmod::Modulus& m) {
    std::size_t la = a.size(), lb = b.size();
    while (la > 0 && a[la - 1] == 0) --la;
    while (lb > 0 && b[lb - 1] == 0) --lb;
    if (la == 0 || lb == 0) return 0;
    if (std::max(la, lb) <= RESULTANT_SCALED_MAX) {
        // In place on the stack; Res(A, B) = (-1)^(deg A deg B) Res(B, A) when A is the shorter.
        std::array<std::uint64_t, RESULTANT_SCALED_MAX> x, y;
        std::copy_n(a.begin(), la, x.begin());
        std::copy_n(b.begin(), lb, y.begin());
        std::uint64_t acc = 1;
        if (la < lb) {
            if ((la - 1) % 2 == 1 && (lb - 1) % 2 == 1) acc = m.sub(0, acc);
            return resultant_scaled(y.data(), lb, x.data(), la, acc, m);
        }
        return resultant_scaled(x.data(), la, y.data(), lb, acc, m);
    }
    Poly A(a.begin(), a.end()), B(b.begin(), b.end());
    trim(A);
    trim(B);
    if (A.empty() || B.empty()) return 0;
    // Res(A, B) = (-1)^(deg A deg B) lc(B)^(deg A - deg R) Res(B, R) for R = A mod B, and
    // Res(A, c) = c^deg A for a constant c; with Res(A, B) = (-1)^(deg A deg B) Res(B, A)
    // first when A is the shorter.
    std::uint64_t acc = 1;
    if (A.size() < B.size()) {
        if ((A.size() - 1) % 2 == 1 && (B.size() - 1) % 2 == 1) acc = m.sub(0, acc);
        std::swap(A, B);
    }
    for (;;) {
        interrupt::poll();
        const std::size_t da = A.size() - 1, db = B.size() - 1;
        const std::uint64_t lc = B.back();
        if (db == 0) return m.mul(acc, m.pow(lc, da));
        const auto inv = m.inv(lc);
        if (!inv) qn::panic("modulus not prime");
        rem_in_place(A, B, *inv, m);
        trim(A);
        if (A.empty()) return 0;
        const std::size_t dr = A.size() - 1;
        if (da % 2 == 1 && db % 2 == 1) acc = m.sub(0, acc);
        acc = m.mul(acc, m.pow(lc, da - dr));
        std::swap(A, B);
    }
}

namespace {

std::uint64_t unit_inverse(std::uint64_t c, const nmod::Modulus& m) {
    const auto inv = m.inv(c);
    if (!inv) qn::panic("modulus not prime");
    return *inv;
}

// Euclid's algorithm on trimmed non-zero r0 = a, r1 = b, carrying only the cofactor of a:
// returns the last non-zero remainder (a gcd, not monic) and s with s a = it modulo b.
std::pair<Poly, Poly> euclid_cofactor(Poly r0, Poly r1, const nmod::Modulus& m) {
    Poly s0{1}, s1;
    // Invariant: s0 a = r0 and s1 a = r1 modulo b.
    while (!r1.empty()) {
        interrupt::poll();
        if (r0.size() >= r1.size()) {
            // r0 = q r1 + r and s0 -= q s1, one quotient digit at a time from the top.
            const std::size_t d1 = r1.size() - 1, dq = r0.size() - r1.size();
            const std::uint64_t inv = unit_inverse(r1.back(), m);
            if (!s1.empty() && s0.size() < dq + s1.size()) s0.resize(dq + s1.size(), 0);
            for (std::size_t k = dq + 1; k-- > 0;) {
                const std::uint64_t c = m.mul(r0[k + d1], inv);
                r0[k + d1] = 0;
                if (c == 0) continue;
                for (std::size_t j = 0; j < d1; ++j) r0[k + j] = m.sub(r0[k + j], m.mul(c, r1[j]));
                for (std::size_t j = 0; j < s1.size(); ++j) s0[k + j] = m.sub(s0[k + j], m.mul(c, s1[j]));
            }
            trim(r0);
            trim(s0);
        }
        std::swap(r0, r1);
        std::swap(s0, s1);
    }
    return {std::move(r0), std::move(s0)};
}

}  // namespace

Xgcd xgcd(Slice a, Slice b, const nmod::Modulus& m) {
    Poly r0(a.begin(), a.end()), r1(b.begin(), b.end());
    trim(r0);
    trim(r1);
    if (r0.empty() && r1.empty()) return {};
    if (r1.empty()) {
        const std::uint64_t c = unit_inverse(r0.back(), m);
        return {scale(r0, c, m), Poly{c}, {}};
    }
    if (r0.empty()) {
        const std::uint64_t c = unit_inverse(r1.back(), m);
        return {scale(r1, c, m), {}, Poly{c}};
    }
    auto [g, s] = euclid_cofactor(std::move(r0), std::move(r1), m);
    const std::uint64_t c = unit_inverse(g.back(), m);
    Xgcd out{scale(g, c, m), scale(s, c, m), {}};
    // t = (g - s a) / b, exactly.
    Poly rest = sub(out.g, mul(out.s, a, m), m.n());
    auto [t, r] = divrem(rest, b, m);
    qn::check(r.empty(), "xgcd: b does not divide g - s a");
    out.t = std::move(t);
    return out;
}

std::optional<Poly> invmod(Slice a, Slice f, const nmod::Modulus& m) {
    Poly r0(a.begin(), a.end()), r1(f.begin(), f.end());
    trim(r0);
    trim(r1);
    qn::check(r1.size() >= 2, "invmod: the modulus must have positive degree");
    if (r0.empty()) return std::nullopt;
    auto [g, s] = euclid_cofactor(std::move(r0), std::move(r1), m);
    if (g.size() != 1) return std::nullopt;
    Poly inv = scale(s, unit_inverse(g[0], m), m);
    // deg s < deg f already unless a was not reduced modulo f.
    if (inv.size() >= f.size()) inv = divrem(inv, f, m).second;
    return inv;
}

Poly gcd(Slice a, Slice b, const nmod::Modulus& m) {
    {
        std::size_t la = a.size(), lb = b.size();
        while (la > 0 && a[la - 1] == 0) --la;
        while (lb > 0 && b[lb - 1] == 0) --lb;
        if (la > 0 && lb > 0 && la <= GCD_SHORT_MAX && lb <= GCD_SHORT_MAX && m.n() <= (u64{1} << 32))
            return gcd_short(a.first(la), b.first(lb), m);
    }
    Poly A(a.begin(), a.end()), B(b.begin(), b.end());
    trim(A);
    trim(B);
    if (A.size() < B.size()) std::swap(A, B);
    bool euclid = !B.empty();
    while (euclid) {
        interrupt::poll();
        if (B.size() < HGCD_MIN) break;
        if (A.size() > B.size()) {
            const Mat2 M = hgcd(A, B, m);
            auto [x, y] = M.apply(A, B, m);
            A = std::move(x);
            B = std::move(y);
            if (B.empty()) {
                euclid = false;
                break;
            }
        }
        auto [q, r] = divrem(A, B, m);
        A = std::move(B);
        B = std::move(r);
        if (B.empty()) euclid = false;
    }
    if (euclid && m.n() < nmod_mat::SMALL_PRIME_BOUND) {
        A = euclid_small(A, B, m);
    } else if (euclid && m.n() < (std::uint64_t{1} << 63)) {
        A = euclid_scaled(std::move(A), std::move(B), m);
    } else if (euclid) {
        for (std::size_t i = 1; !B.empty(); ++i) {
            const auto inv = m.inv(B.back());
            if (!inv) qn::panic("modulus not prime");
            rem_in_place(A, B, *inv, m);
            std::swap(A, B);
            if (i % 64 == 0) interrupt::poll();
        }
    }
    return monic(std::move(A), m);
}

// ---- Arithmetic modulo a fixed polynomial ----

namespace {

// From this degree of f on, remainders go through the precomputed inverse of rev(f).
constexpr std::size_t REDUCER_NEWTON_MIN = 96;
// An f of at least this degree with at most this many terms below its leading one reduces by
// folding: a coefficient above the degree costs that many products, against two transform
// products of the degree's length for the whole remainder (the Kronecker images of
// multivariate polynomials have a handful of terms and degrees in the hundreds).
constexpr std::size_t REDUCER_SPARSE_MIN = 32;
constexpr std::size_t REDUCER_SPARSE_TERMS = 8;
// Below this modulus the folds of such an f sum their products without reducing them:
// (REDUCER_SPARSE_TERMS + 1) (2^30)^2 < 2^64.
constexpr std::uint64_t REDUCER_LAZY_MODULUS = std::uint64_t{1} << 30;

}  // namespace

void Reducer::poll() { interrupt::poll(); }

Reducer::Reducer(Slice f, const nmod::Modulus& m) : f_(f.begin(), f.end()), m_(m) {
    trim(f_);
    qn::check(!f_.empty(), "division by zero polynomial");
    const auto inv = m.inv(f_.back());
    if (!inv) qn::panic("leading coefficient not a unit");
    lead_inv_ = *inv;
    const std::size_t d = degree();
    if (d >= REDUCER_SPARSE_MIN) {
        std::size_t terms = 0;
        for (std::size_t i = 0; i < d && terms <= REDUCER_SPARSE_TERMS; ++i) terms += f_[i] != 0;
        if (terms <= REDUCER_SPARSE_TERMS)
            for (std::size_t i = 0; i < d; ++i)
                if (f_[i] != 0) sparse_.emplace_back(i, m.sub(0, m.mul(f_[i], lead_inv_)));
    }
    newton_ = sparse_.empty() && d >= REDUCER_NEWTON_MIN;
    if (newton_) finv_ = inv_series(rev(f_, f_.size()), d, m);
}

Poly Reducer::rem(Slice a) const {
    const std::size_t d = degree();
    std::size_t len = a.size();
    while (len > 0 && a[len - 1] == 0) --len;
    if (len <= d) return Poly(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(len));
    if (d == 0) return {};
    if (!sparse_.empty()) {
        // x^d = sum of c_i x^i modulo f: each coefficient above the degree, from the top
        // down, moves into the places i below it.
        Poly r(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(len));
        if (m_.n() < REDUCER_LAZY_MODULUS) {
            // A place receives at most one product below n^2 per term: with the residue it
            // starts from, its sum stays below (terms + 1) n^2 < 2^64, so a coefficient is
            // reduced only when it moves and, below the degree, at the end.
            const nmod::Barrett barrett(m_.n());
            const auto reduce = [&barrett](std::uint64_t x) { return barrett.reduce(x); };
            for (std::size_t k = len; k-- > d;) {
                const std::uint64_t t = reduce(r[k]);
                for (const auto& [i, c] : sparse_) r[k - d + i] += t * c;
            }
            r.resize(d);
            for (auto& x : r) x = reduce(x);
        } else {
            for (std::size_t k = len; k-- > d;) {
                const std::uint64_t t = r[k];
                if (t == 0) continue;
                for (const auto& [i, c] : sparse_) r[k - d + i] = m_.add(r[k - d + i], m_.mul(t, c));
            }
            r.resize(d);
        }
        trim(r);
        return r;
    }
    const std::size_t lq = len - d;
    if (!newton_ || lq > d) {
        if (newton_) return divrem(a.first(len), f_, m_).second;
        Poly r(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(len));
        rem_in_place(r, f_, lead_inv_, m_);
        return r;
    }
    // The quotient from the top lq coefficients and the inverse of rev(f) (Barrett), then only
    // the low d coefficients of q f, since the rest cancels against a.
    const Poly ra = rev(a.first(len), len);
    Poly t = cut(mul(Slice(ra).first(lq), head(finv_, lq), m_), lq);
    t.resize(lq, 0);
    Poly q = rev(t, lq);
    trim(q);
    const Poly s = cut(mul(head(q, d), Slice(f_).first(d), m_), d);
    return sub(a.first(d), s, m_.n());
}

Poly Reducer::mulmod(Slice a, Slice b) const { return rem(mul(a, b, m_)); }

Poly Reducer::powmod(Slice a, std::uint64_t e) const {
    const std::uint64_t nbits = std::bit_width(e);
    return powmod_bits(a, nbits, [e](std::uint64_t i) { return ((e >> i) & 1) != 0; });
}

namespace {

// For p < deg f, x^p is its own remainder: row i + 1 of the Frobenius matrix is row i
// shifted up by p places, with the p coefficients that pass the top folded back, highest
// first, through x^(deg f) = -(f - lc(f) x^(deg f)) / lc(f). That is p vector operations of
// length deg f per row instead of a product modulo f, much less for the small primes of a
// factoriser.
// Rows fold place by place when f has at most one term below the degree per this many places.
constexpr std::size_t SPARSE_FOLD_RATIO = 16;

void shifted_rows(const Reducer& r, std::size_t deg, std::vector<std::uint32_t>& rows) {
    const nmod::Modulus& m = r.ring();
    const u64 n = m.n();
    const auto p = static_cast<std::uint32_t>(n);
    const Poly& f = r.modulus();
    const auto lead_inv = m.inv(f.back());
    if (!lead_inv) qn::panic("modulus not prime");
    std::vector<std::uint32_t> fold(deg);
    for (std::size_t j = 0; j < deg; ++j) fold[j] = static_cast<std::uint32_t>(m.sub(0, m.mul(f[j], *lead_inv)));
    // An f of few terms folds each coefficient into those places only, one product each,
    // instead of a vector operation along the whole row.
    std::vector<std::pair<std::size_t, std::uint32_t>> terms;
    for (std::size_t j = 0; j < deg && terms.size() * SPARSE_FOLD_RATIO <= deg; ++j)
        if (fold[j] != 0) terms.emplace_back(j, fold[j]);
    const bool sparse = terms.size() * SPARSE_FOLD_RATIO <= deg;
    const auto shift = static_cast<std::size_t>(n);
    const auto len = static_cast<std::ptrdiff_t>(deg);
    std::vector<std::uint32_t> row(deg + shift, 0);
    row[0] = 1;
    for (std::size_t i = 0; i < deg; ++i) {
        interrupt::poll();
        std::copy(row.begin(), row.begin() + len, rows.begin() + static_cast<std::ptrdiff_t>(i * deg));
        if (i + 1 == deg) break;
        std::copy_backward(row.begin(), row.begin() + len, row.end());
        std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(shift), 0);
        for (std::size_t k = shift; k-- > 0;) {
            const std::uint32_t c = row[deg + k];
            if (c == 0) continue;
            row[deg + k] = 0;
            if (sparse) {
                for (const auto& [j, t] : terms) row[k + j] = static_cast<std::uint32_t>(m.add(row[k + j], m.mul(c, t)));
            } else {
                nmod_mat::sub_mul({row.data() + k, deg}, fold, c, nmod_mat::shoup32(c, n), p);
            }
        }
    }
}

}  // namespace

namespace {

// Residues below this bound pack two to a word for the 16-bit kernel of the Frobenius map.
constexpr std::uint64_t PAIRS16_PRIME_BOUND = std::uint64_t{1} << 15;
// The Frobenius map of an f with few terms spreads and folds when (p - 1) (terms + 1) times
// this is at most deg f.
constexpr std::uint64_t SPREAD_COST = 24;

}  // namespace

Frobenius::Frobenius(const Reducer& r) : r_(r), n_(r.degree()) {
    const nmod::Modulus& m = r.ring();
    xp_ = r.powmod(r.rem(Poly{0, 1}), m.n());
    // Spreading costs about (p - 1) n (terms + 1) word operations, an application of the
    // matrix n^2 products in vector lanes (measured: about 25 times cheaper each).
    if (r.fold_terms() != 0 && m.n() < n_ && (m.n() - 1) * (r.fold_terms() + 1) * SPREAD_COST <= n_) {
        spread_ = true;
        return;
    }
    const bool small = m.n() < nmod_mat::SMALL_PRIME_BOUND;
    if (small) rows32_.assign(n_ * n_, 0);
    else rows64_.assign(n_ * n_, 0);
    if (small && m.n() < n_) {
        shifted_rows(r, n_, rows32_);
    } else {
        Poly row = r.rem(Poly{1});
        for (std::size_t i = 0; i < n_; ++i) {
            interrupt::poll();
            for (std::size_t j = 0; j < row.size(); ++j) {
                if (small) rows32_[i * n_ + j] = static_cast<std::uint32_t>(row[j]);
                else rows64_[i * n_ + j] = row[j];
            }
            if (i + 1 < n_) row = r.mulmod(row, xp_);
        }
    }
    // Every 32-bit column sum of an application gathers ceil(n / 2) sums of two products below
    // (p - 1)^2 each: below 2^32 for the small primes, at all degrees up to a few thousand.
    const std::uint64_t pairs = (n_ + 1) / 2, top = (m.n() - 1) * (m.n() - 1);
    if (m.n() < PAIRS16_PRIME_BOUND && 2 * top * pairs < (std::uint64_t{1} << 32)) {
        pairs16_.assign(pairs * n_, 0);
        for (std::size_t k = 0; k < pairs; ++k) {
            const std::uint32_t* even = rows32_.data() + 2 * k * n_;
            const std::uint32_t* odd = 2 * k + 1 < n_ ? even + n_ : nullptr;
            std::uint32_t* out = pairs16_.data() + k * n_;
            for (std::size_t j = 0; j < n_; ++j) out[j] = even[j] | (odd ? odd[j] << 16 : 0);
        }
        rows32_ = {};
    }
}

Poly Frobenius::apply(Slice h) const {
    const nmod::Modulus& m = r_.ring();
    const std::uint64_t p = m.n();
    qn::check(h.size() <= n_, "Frobenius of an unreduced polynomial");
    if (spread_) {
        if (h.empty()) return {};
        Poly s((h.size() - 1) * p + 1, 0);
        for (std::size_t i = 0; i < h.size(); ++i) s[i * p] = h[i];
        return r_.rem(s);
    }
    Poly out(n_, 0);
    if (!pairs16_.empty()) {
        std::vector<std::uint32_t> w((h.size() + 1) / 2, 0), acc(n_, 0);
        for (std::size_t i = 0; i < h.size(); ++i) w[i / 2] |= static_cast<std::uint32_t>(h[i]) << (i % 2 == 0 ? 0 : 16);
        nmod_mat::acc_pairs16(acc, pairs16_, w);
        for (std::size_t j = 0; j < n_; ++j) out[j] = m.reduce(acc[j]);
    } else if (!rows32_.empty()) {
        // Lazy products below 2p < 2^32 each: 2^32 of them fit a 64-bit sum.
        std::vector<std::uint64_t> acc(n_, 0);
        const auto p32 = static_cast<std::uint32_t>(p);
        for (std::size_t i = 0; i < h.size(); ++i) {
            if (h[i] == 0) continue;
            const auto w = static_cast<std::uint32_t>(h[i]);
            nmod_mat::acc_mul(acc, {rows32_.data() + i * n_, n_}, w, nmod_mat::shoup32(w, p), p32);
        }
        for (std::size_t j = 0; j < n_; ++j) out[j] = acc[j] % p;
    } else {
        const std::uint64_t K = nmod_mat::reduction_interval(p);
        std::vector<unsigned __int128> acc(n_, 0);
        std::uint64_t pending = 0;
        for (std::size_t i = 0; i < h.size(); ++i) {
            if (h[i] == 0) continue;
            const std::uint64_t* row = rows64_.data() + i * n_;
            for (std::size_t j = 0; j < n_; ++j) acc[j] += static_cast<unsigned __int128>(h[i]) * row[j];
            if (++pending == K) {
                for (std::size_t j = 0; j < n_; ++j) acc[j] = m.reduce_wide(acc[j]);
                pending = 1;   // the reduced values count as one product
            }
        }
        for (std::size_t j = 0; j < n_; ++j) out[j] = m.reduce_wide(acc[j]);
    }
    trim(out);
    return out;
}

}  // namespace nmod_poly
