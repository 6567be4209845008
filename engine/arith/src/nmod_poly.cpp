#include "arith/nmod_poly.hpp"

#include <algorithm>

#include "bigint/ntt.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace nmod_poly {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::size_t MUL_SCHOOLBOOK_MAX = 39;
constexpr std::size_t DIV_NEWTON_MIN = 60;
constexpr std::size_t HGCD_MIN = 1001;
constexpr std::size_t HGCD_BASE_DEGREE = 64;

// Shoup's precomputed quotient floor(w 2^64 / n) for a fixed multiplier w < n.
u64 shoup_pre(u64 w, u64 n) { return static_cast<u64>((static_cast<u128>(w) << 64) / n); }

// a w mod n in [0, 2n), for n < 2^63.
u64 shoup_lazy(u64 a, u64 w, u64 wpre, u64 n) {
    const u64 qh = static_cast<u64>((static_cast<u128>(a) * wpre) >> 64);
    return a * w - qh * n;
}

Poly cut(Poly v, std::size_t k) {
    if (v.size() > k) v.resize(k);
    trim(v);
    return v;
}

Slice head(Slice a, std::size_t k) { return a.first(std::min(k, a.size())); }

// Entrywise sum modulo n, trimmed.
Poly add(const Poly& a, const Poly& b, const nmod::Modulus& m) {
    const Poly& lo = a.size() < b.size() ? a : b;
    Poly r = a.size() < b.size() ? b : a;
    for (std::size_t i = 0; i < lo.size(); ++i) r[i] = m.add(r[i], lo[i]);
    trim(r);
    return r;
}

Slice drop(Slice a, std::size_t k) { return k >= a.size() ? Slice{} : a.subspan(k); }

}  // namespace

void trim(Poly& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

Poly mul(Slice a, Slice b, const nmod::Modulus& m) {
    if (a.empty() || b.empty()) return {};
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

Poly derivative(Slice a, const nmod::Modulus& m) {
    if (a.size() < 2) return {};
    Poly r(a.size() - 1);
    for (std::size_t i = 1; i < a.size(); ++i)
        r[i - 1] = m.reduce_wide(static_cast<u128>(m.reduce(i)) * a[i]);
    trim(r);
    return r;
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
        const u64 p0 = shoup_pre(u0, n), p1 = shoup_pre(u1, n);
        auto full = [&](u64 a, u64 w, u64 wp) {
            u64 t = shoup_lazy(a, w, wp, n);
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
    } else {
        const bool shoup = n < (u64{1} << 63);
        for (std::size_t j = h; j-- > 0;) {
            const u64 u = m.mul(inv, r[j + db]);
            if (q) (*q)[j] = u;
            if (u == 0) continue;
            const u64 w = n - u;
            if (shoup) {
                const u64 wp = shoup_pre(w, n);
                for (std::size_t i = 0; i < db; ++i) {
                    u64 t = shoup_lazy(b[i], w, wp, n);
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
    if (lb < DIV_NEWTON_MIN || lq < DIV_NEWTON_MIN) {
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

Poly gcd(Slice a, Slice b, const nmod::Modulus& m) {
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
    if (euclid) {
        for (std::size_t i = 1; !B.empty(); ++i) {
            const auto inv = m.inv(B.back());
            if (!inv) qn::panic("modulus not prime");
            rem_in_place(A, B, *inv, m);
            std::swap(A, B);
            if (i % 64 == 0) interrupt::poll();
        }
    }
    if (A.empty()) return {};
    const auto inv = m.inv(A.back());
    if (!inv) qn::panic("leading coefficient not a unit");
    return scale(A, *inv, m);
}

}  // namespace nmod_poly
