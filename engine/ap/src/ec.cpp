// Batch normalisation, candidate sets of traces, and the baby-step giant-step search for
// the traces that the order of one point allows.
#include "ap/ec.hpp"

#include <algorithm>
#include <cmath>

#include "ec_search.hpp"
#include "bigint/ntheory.hpp"
#include "core/error.hpp"

namespace ec {

void normalize_x(const fp::Fp& F, const std::vector<Point>& points, std::vector<u64>& zinv,
                 std::vector<u64>& prefix, std::vector<u64>& xs) {
    const std::size_t k = points.size();
    zinv.resize(k);
    prefix.resize(k);
    xs.resize(k);
    if (k == 0) return;
    // Four independent chains of running products keep four multiplications in flight.
    u64 lane[4] = {F.one, F.one, F.one, F.one};
    for (std::size_t i = 0; i < k; ++i) {
        const u64 z = points[i].z;
        zinv[i] = z;
        prefix[i] = lane[i & 3];
        if (z != 0) lane[i & 3] = F.mul(lane[i & 3], z);
    }
    const u64 l01 = F.mul(lane[0], lane[1]), l23 = F.mul(lane[2], lane[3]);
    const u64 I = F.inv(F.mul(l01, l23));
    const u64 inv01 = F.mul(I, l23), inv23 = F.mul(I, l01);
    u64 inv[4] = {F.mul(inv01, lane[1]), F.mul(inv01, lane[0]), F.mul(inv23, lane[3]),
                  F.mul(inv23, lane[2])};
    for (std::size_t i = k; i-- > 0;) {
        const u64 z = zinv[i];
        if (z == 0) continue;
        zinv[i] = F.mul(inv[i & 3], prefix[i]);
        inv[i & 3] = F.mul(inv[i & 3], z);
    }
    for (std::size_t i = 0; i < k; ++i)
        xs[i] = points[i].z == 0 ? INFINITE_X : F.mul(points[i].x, F.sqr(zinv[i]));
}

// ---------------------------------------------------------------------------------------
// Candidate sets

namespace {

using i128 = __int128;

i128 floor_div(i128 a, i128 b) {   // b > 0
    i128 q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}

// Inverse of a modulo m (gcd(a, m) = 1, m >= 1), in [0, m).
i128 inv_mod(i128 a, i128 m) {
    const i128 x = ntheory::xgcd(a, m).x % m;
    return x < 0 ? x + m : x;
}

i128 gcd128(i128 a, i128 b) {
    while (b != 0) std::swap(a, b), b %= a;
    return a;
}

}  // namespace

bool Candidates::contains(std::int64_t t) const {
    if (!progression) return std::binary_search(list.begin(), list.end(), t);
    if (count == 0 || t < start) return false;
    const i128 off = static_cast<i128>(t) - start;
    return off % step == 0 && off / step < static_cast<i128>(count);
}

std::vector<std::int64_t> Candidates::values() const {
    if (!progression) return list;
    std::vector<std::int64_t> v;
    v.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) v.push_back(start + static_cast<std::int64_t>(i) * step);
    return v;
}

void Candidates::negate() {
    if (progression) {
        if (count != 0) start = -(start + static_cast<std::int64_t>(count - 1) * step);
        return;
    }
    std::reverse(list.begin(), list.end());
    for (auto& t : list) t = -t;
}

void Candidates::intersect(const Candidates& other) {
    if (!progression) {
        std::erase_if(list, [&](std::int64_t t) { return !other.contains(t); });
        return;
    }
    if (!other.progression) {
        std::vector<std::int64_t> kept;
        for (std::int64_t t : other.list)
            if (contains(t)) kept.push_back(t);
        *this = Candidates{};
        list = std::move(kept);
        return;
    }
    // Two progressions: t = start mod step and t = other.start mod other.step meet on one
    // residue class modulo the lcm (Chinese remainder theorem) or not at all.
    const i128 lo = std::max<i128>(start, other.start);
    const i128 hi = std::min<i128>(start + static_cast<i128>(step) * (static_cast<i128>(count) - 1),
                                   other.start + static_cast<i128>(other.step) * (static_cast<i128>(other.count) - 1));
    const i128 e1 = step, e2 = other.step, g = gcd128(e1, e2);
    const i128 diff = static_cast<i128>(other.start) - start;
    if (count == 0 || other.count == 0 || lo > hi || diff % g != 0) {
        count = 0;
        return;
    }
    const i128 m2 = e2 / g, l = e1 * m2;
    const i128 k = ((diff / g) % m2 + m2) % m2 * inv_mod(e1 / g, m2) % m2;
    const i128 r = static_cast<i128>(start) + e1 * k;          // one common value
    const i128 first = r + floor_div(lo - r + l - 1, l) * l;   // smallest common value >= lo
    if (first > hi) {
        count = 0;
        return;
    }
    start = static_cast<std::int64_t>(first);
    step = static_cast<std::int64_t>(l);
    count = static_cast<std::uint64_t>((hi - first) / l + 1);
}

Candidates small_order(const Curve& E, u64 x, u64 y, u64 e, u64 n) {
    qn::check(e > 0, "small_order needs a positive multiple of the order");
    // Distinct prime factors of e by trial division.
    std::vector<u64> primes;
    u64 rest = e;
    for (u64 j = 2; j * j <= rest; ++j) {
        if (rest % j != 0) continue;
        primes.push_back(j);
        while (rest % j == 0) rest /= j;
    }
    if (rest >= 2) primes.push_back(rest);
    // Strip each prime while the point stays killed: e becomes the exact order.
    for (u64 l : primes) {
        while (e % l == 0) {
            if (!E.mul(x, y, e / l).is_infinity()) break;
            e /= l;
        }
    }
    const u64 p = E.fp.p;
    Candidates c;
    c.progression = true;
    const i128 first = static_cast<i128>((n + (p + 1) % e) % e) - static_cast<i128>(n);
    c.start = static_cast<std::int64_t>(first);
    c.step = static_cast<std::int64_t>(e);
    c.count = first > static_cast<i128>(n) ? 0 : static_cast<std::uint64_t>((static_cast<i128>(n) - first) / e + 1);
    return c;
}

// ---------------------------------------------------------------------------------------
// The full search

namespace {

// Holds the thread's scratch object for one search and releases it on every exit.
class ScratchLease {
public:
    explicit ScratchLease(Scratch& s) : s_(s) {
        qn::check(!s.in_use, "a_p scratch object taken twice on one thread");
        s.in_use = true;
    }
    ~ScratchLease() { s_.in_use = false; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

private:
    Scratch& s_;
};

}  // namespace

Candidates full_search(const Curve& E, u64 x0, u64 y0, unsigned W, u64 n, Scratch& S) {
    ScratchLease lease(S);
    const fp::Fp& F = E.fp;
    const u64 p = F.p;
    const u64 h = n / W;
    const u64 m = std::max<u64>(1, static_cast<u64>(std::ceil(std::sqrt(static_cast<double>(h)))));

    // Q = [W] P0, affine.
    u64 qx = x0, qy = y0;
    if (W == 2) {
        const Point D = E.dbl({x0, y0, F.one});
        if (D.is_infinity()) return small_order(E, x0, y0, 2, n);
        const u64 zi = F.inv(D.z);
        qx = F.mul(D.x, F.sqr(zi));
        qy = y_of(F, D.y, zi);
    }

    // Baby steps R_k = [k] Q, k = 1 .. m.
    S.points.clear();
    Point R{};
    for (u64 k = 1; k <= m; ++k) {
        R = E.add_aff(R, qx, qy);
        if (R.is_infinity()) return small_order(E, x0, y0, k * W, n);
        S.points.push_back(R);
    }
    normalize_x(F, S.points, S.zinv, S.prefix, S.xs);

    S.baby_steps.reset(m);
    for (u64 k = 1; k <= m; ++k) {
        const auto [at, fresh] = S.baby_steps.try_emplace(S.xs[k - 1], static_cast<std::uint32_t>(k));
        if (!fresh) {
            // R_k = +-R_j: (k - j) Q or (k + j) Q is the point at infinity.
            const u64 j = *at;
            const u64 yk = y_of(F, S.points[k - 1].y, S.zinv[k - 1]);
            const u64 yj = y_of(F, S.points[j - 1].y, S.zinv[j - 1]);
            return small_order(E, x0, y0, (yk == yj ? k - j : k + j) * W, n);
        }
    }
    std::swap(S.baby_points, S.points);
    std::swap(S.baby_zinv, S.zinv);

    // Giant step G = [2m + 1] Q, negated.
    const u64 span = 2 * m + 1;
    const Point G = E.mul(qx, qy, span);
    if (G.is_infinity()) return small_order(E, x0, y0, span * W, n);
    const u64 gzi = F.inv(G.z);
    const u64 gx = F.mul(G.x, F.sqr(gzi)), gy = F.neg(y_of(F, G.y, gzi));

    // S_k = [p + 1 - W span (k - Z)] P0 for k = 0 .. 2Z.
    const u64 Z = (m + h) / span + 1;
    Point Sk = E.mul(x0, y0, span * Z * W + p + 1);
    S.points.clear();
    for (u64 k = 0; k <= 2 * Z; ++k) {
        S.points.push_back(Sk);
        Sk = E.add_aff(Sk, gx, gy);
    }
    normalize_x(F, S.points, S.zinv, S.prefix, S.xs);

    Candidates out;
    const std::int64_t bound = static_cast<std::int64_t>(n), w = W;
    auto record = [&](std::int64_t t) {
        if (t >= -bound && t <= bound) out.list.push_back(t);
    };
    for (u64 k = 0; k <= 2 * Z; ++k) {
        const std::int64_t g = (static_cast<std::int64_t>(k) - static_cast<std::int64_t>(Z)) * static_cast<std::int64_t>(span);
        if (S.points[k].is_infinity()) {
            record(w * g);
            continue;
        }
        const std::uint32_t* baby = S.baby_steps.find(S.xs[k]);
        if (baby == nullptr) continue;
        const std::int64_t b = *baby;
        const u64 yb = y_of(F, S.baby_points[b - 1].y, S.baby_zinv[b - 1]);
        if (yb == 0) {
            // R_b has order 2, so R_b = -R_b and both neighbours of g are allowed.
            record(w * (g + b));
            record(w * (g - b));
        } else if (y_of(F, S.points[k].y, S.zinv[k]) == yb) {
            record(w * (g + b));
        } else {
            record(w * (g - b));
        }
    }
    std::sort(out.list.begin(), out.list.end());
    out.list.erase(std::unique(out.list.begin(), out.list.end()), out.list.end());
    return out;
}

}  // namespace ec
