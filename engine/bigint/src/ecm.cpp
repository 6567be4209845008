#include "bigint/ecm.hpp"

#include <algorithm>
#include <numeric>
#include <variant>
#include <vector>

#include "core/interrupt.hpp"
#include "mont_field.hpp"

namespace ecm {

using detail::Field;
using detail::u64;
using detail::with_field;

Limbs to_limbs(const BigUint& x, std::size_t k) {
    qn::check(k <= MAX_LIMBS && x.bits() <= 64 * k, "to_limbs: value wider than its limbs");
    Limbs r{};
    std::size_t count = 0;
    mpz_export(r.data(), &count, -1, sizeof(u64), 0, 0, x.raw());
    return r;
}

BigUint from_limbs(const Limbs& a, std::size_t k) {
    BigUint r;
    mpz_import(r.raw(), std::min(k, MAX_LIMBS), -1, sizeof(u64), 0, 0, a.data());
    return r;
}

std::optional<Mont> Mont::make(const BigUint& n) {
    qn::check(!n.is_zero(), "Montgomery context of zero");
    const std::uint64_t b = n.bits();
    if (mpz_even_p(n.raw()) || b > MAX_MODULUS_BITS) return std::nullopt;
    Mont m;
    m.len_ = static_cast<std::size_t>((b + 63) / 64);
    const BigUint r = BigUint(u64{1}) << (64 * m.len_);
    m.n_ = to_limbs(n, m.len_);
    m.r2_ = to_limbs(mul_ubig(r, r) % n, m.len_);
    m.one_ = to_limbs(r % n, m.len_);
    // Newton's iteration for n0^-1 mod 2^64: each step doubles the correct low bits.
    const u64 n0 = m.n_[0];
    u64 x = (2 - n0 * n0) * n0;
    for (int i = 0; i < 4; ++i) x *= 2 - n0 * x;
    m.n_inv_ = (n0 * x - 2) * x;
    m.modulus_ = n;
    return m;
}

Limbs Mont::to_mont(const BigUint& x) const { return mul(to_limbs(x % modulus_, len_), r2_); }

Limbs Mont::mul(const Limbs& a, const Limbs& b) const {
    return with_field(*this, [&](const auto& f) { return f.widen(f.mul(f.narrow(a), f.narrow(b))); });
}

Limbs Mont::add(const Limbs& a, const Limbs& b) const {
    return with_field(*this, [&](const auto& f) { return f.widen(f.add(f.narrow(a), f.narrow(b))); });
}

Limbs Mont::sub(const Limbs& a, const Limbs& b) const {
    return with_field(*this, [&](const auto& f) { return f.widen(f.sub(f.narrow(a), f.narrow(b))); });
}

Point add(const Mont& ctx, const Point& p, const Point& q, const Point& d) {
    return with_field(ctx, [&](const auto& f) {
        using Pt = typename std::decay_t<decltype(f)>::Pt;
        const auto n = [&](const Point& x) { return Pt{f.narrow(x.x), f.narrow(x.z)}; };
        const Pt r = f.padd(n(p), n(q), n(d));
        return Point{f.widen(r.x), f.widen(r.z)};
    });
}

Point ladder(const Mont& ctx, const Point& p, const BigUint& m, const Limbs& a24) {
    qn::check(!m.is_zero(), "ladder by zero");
    return with_field(ctx, [&](const auto& f) {
        using Pt = typename std::decay_t<decltype(f)>::Pt;
        const Pt r = f.ladder_bits(
            Pt{f.narrow(p.x), f.narrow(p.z)}, m.bits(), [&](std::uint64_t i) { return mpz_tstbit(m.raw(), i) != 0; },
            f.narrow(a24));
        return Point{f.widen(r.x), f.widen(r.z)};
    });
}

namespace {

// Stage 2 pairs every prime p with the nearest multiple c of 2310: p = c +- delta, delta odd,
// below 1155 and prime to 2310, so x([c] Q) = x([delta] Q) mod q exactly when [p] Q vanishes
// modulo a prime q of n (or [c -+ delta] Q does).
constexpr std::uint32_t WHEEL = 2310;
constexpr std::uint32_t HALF_WHEEL = WHEEL / 2;

struct Steps {
    std::vector<std::uint32_t> list;
    // position of delta in the list, or -1
    std::array<std::int16_t, HALF_WHEEL> index{};

    Steps() {
        index.fill(-1);
        for (std::uint32_t i = 1; i < HALF_WHEEL; i += 2)
            if (std::gcd(i, WHEEL) == 1) {
                index[i] = static_cast<std::int16_t>(list.size());
                list.push_back(i);
            }
    }
};

const Steps& steps() {
    static const Steps s;
    return s;
}

// The affine x-coordinates X_j / Z_j of the baby steps in Montgomery form, by Montgomery's
// simultaneous inversion: a divisor of n when the product of the Z_j has one, nothing when
// that product is 0 mod n (the projective route then serves).
template <class F>
std::optional<std::variant<std::vector<typename F::E>, BigUint>> affine_steps(const F& f, const Mont& ctx,
                                                                          const std::vector<typename F::Pt>& table) {
    using E = typename F::E;
    constexpr std::size_t K = F::LIMBS;
    const std::size_t count = table.size();
    std::vector<E> prefix(count);
    E run = f.one;
    for (std::size_t j = 0; j < count; ++j) {
        run = f.mul(run, table[j].z);
        prefix[j] = run;
    }
    // run = Z R mod n for Z the product; (Z R)^-1 R^2 = Z^-1 R is the Montgomery form of Z^-1.
    const BigInt N(ctx.modulus());
    const BigInt zr(from_limbs(f.widen(run), K));
    const auto eg = zr.extended_gcd(N);
    if (!eg.g.is_one()) {
        if (eg.g == N || eg.g.is_zero()) return std::nullopt;
        return std::variant<std::vector<E>, BigUint>(BigUint(eg.g));
    }
    const BigInt r2(from_limbs(ctx.r_squared(), K));
    E inv = f.narrow(to_limbs(BigUint((eg.x * r2).mod_floor(N)), K));
    std::vector<E> xs(count);
    for (std::size_t j = count; j-- > 0;) {
        const E zinv = j == 0 ? inv : f.mul(inv, prefix[j - 1]);
        if (j > 0) inv = f.mul(inv, table[j].z);
        xs[j] = f.mul(table[j].x, zinv);
    }
    return std::variant<std::vector<E>, BigUint>(std::move(xs));
}

template <class F>
std::optional<BigUint> run_curve(const F& f, const Mont& ctx, const Limbs& a24_limbs, const Point& start,
                                 std::uint64_t b1, std::uint64_t b2, std::span<const std::uint32_t> primes) {
    using E = typename F::E;
    using Pt = typename F::Pt;
    constexpr std::size_t K = F::LIMBS;
    const BigUint& n = ctx.modulus();
    const E a24 = f.narrow(a24_limbs);
    Pt q{f.narrow(start.x), f.narrow(start.z)};
    const auto divisor = [&](const E& v) -> std::optional<BigUint> {
        BigUint g = from_limbs(f.widen(v), K).gcd(n);
        if (g == BigUint(u64{1}) || g == n) return std::nullopt;
        return g;
    };

    // Stage 1: every prime power up to b1.
    std::size_t i = 0;
    for (; i < primes.size() && primes[i] <= b1; ++i) {
        interrupt::poll();
        const u64 p = primes[i];
        const u64 limit = b1 / p;
        u64 e = p;
        while (e <= limit) e *= p;
        q = f.ladder(q, e, a24);
    }
    {
        const BigUint g = from_limbs(f.widen(q.z), K).gcd(n);
        if (g != BigUint(u64{1})) {
            if (g == n) return std::nullopt;
            return g;
        }
    }

    // Stage 2, the table of [delta] Q for the 240 baby steps delta.
    const Steps& st = steps();
    std::vector<Pt> table;
    table.reserve(st.list.size());
    const Pt q2 = f.pdbl(q, a24);
    Pt cur = q, next = f.padd(q2, q, q);   // [j] Q and [j + 2] Q
    for (std::uint32_t j = 1; table.size() < st.list.size(); j += 2) {
        if (j == st.list[table.size()]) table.push_back(cur);
        Pt after = f.padd(next, q2, cur);
        cur = next;
        next = after;
    }
    const Pt g = f.ladder(q, WHEEL, a24);
    const u64 m0 = std::max<u64>(b1 / WHEEL, 1);
    u64 c = WHEEL * m0;
    Pt m = f.ladder(q, c, a24);
    Pt nn = f.ladder(q, c + WHEEL, a24);
    E acc = f.one;
    // the first prime above b1
    i = static_cast<std::size_t>(std::upper_bound(primes.begin(), primes.end(), b1) - primes.begin());

    // With the baby steps made affine, x_j = X_j / Z_j by one inversion for all of them, a
    // prime costs X_M - x_j Z_M and one product into the accumulator, and the two primes
    // c - delta and c + delta of a window share their factor. Each factor differs from the
    // projective X_M Z_j - X_j Z_M by the unit Z_j, so the primes of n that the accumulator
    // picks up are the same.
    if (auto affine = affine_steps(f, ctx, table)) {
        if (std::holds_alternative<BigUint>(*affine)) return std::get<BigUint>(std::move(*affine));
        const std::vector<E>& xs = std::get<std::vector<E>>(*affine);
        std::vector<u64> stamp(xs.size(), 0);
        for (u64 window = 1; c <= b2 + HALF_WHEEL; ++window) {
            interrupt::poll();
            while (i < primes.size() && primes[i] < c - HALF_WHEEL) ++i;
            const u64 top = std::min<u64>(c + HALF_WHEEL, b2);
            for (std::size_t t = i; t < primes.size() && primes[t] <= top; ++t) {
                const u64 p = primes[t];
                const u64 delta = p > c ? p - c : c - p;
                if (delta >= HALF_WHEEL) continue;
                const int j = st.index[delta];
                if (j < 0 || stamp[static_cast<std::size_t>(j)] == window) continue;
                stamp[static_cast<std::size_t>(j)] = window;
                acc = f.mul(acc, f.sub(m.x, f.mul(xs[static_cast<std::size_t>(j)], m.z)));
            }
            Pt after = f.padd(nn, g, m);
            m = nn;
            nn = after;
            c += WHEEL;
        }
        return divisor(acc);
    }
    while (c <= b2 + HALF_WHEEL) {
        interrupt::poll();
        while (i < primes.size() && primes[i] < c - HALF_WHEEL) ++i;
        const u64 top = std::min<u64>(c + HALF_WHEEL, b2);
        for (std::size_t t = i; t < primes.size() && primes[t] <= top; ++t) {
            const u64 p = primes[t];
            const u64 delta = p > c ? p - c : c - p;
            if (delta >= HALF_WHEEL) continue;
            const int j = st.index[delta];
            if (j < 0) continue;
            const Pt& d = table[static_cast<std::size_t>(j)];
            acc = f.mul(acc, f.sub(f.mul(m.x, d.z), f.mul(d.x, m.z)));
        }
        Pt after = f.padd(nn, g, m);
        m = nn;
        nn = after;
        c += WHEEL;
    }
    return divisor(acc);
}

}  // namespace

std::span<const std::uint32_t> stage2_steps() { return steps().list; }

std::optional<BigUint> ecm_curve(const BigUint& n, std::uint64_t sigma, std::uint64_t b1, std::uint64_t b2,
                                 std::span<const std::uint32_t> primes) {
    auto ctx = Mont::make(n);
    if (!ctx) return std::nullopt;
    // Suyama's parametrisation: u = sigma^2 - 5, v = 4 sigma, the point (u^3 : v^3) on the
    // curve with (A + 2) / 4 = (v - u)^3 (3u + v) / (16 u^3 v).
    const BigInt N(n);
    const BigInt s(sigma);
    const BigInt u = (s * s - BigInt(5)).mod_floor(N);
    const BigInt v = (BigInt(4) * s).mod_floor(N);
    const BigInt x0 = (u * u * u).mod_floor(N);
    const BigInt z0 = (v * v * v).mod_floor(N);
    const BigInt vu = v - u;
    const BigInt num = (vu * vu * vu * (BigInt(3) * u + v)).mod_floor(N);
    const BigInt den = (BigInt(16) * x0 * v).mod_floor(N);
    const auto eg = den.extended_gcd(N);
    if (!eg.g.is_one()) {
        if (eg.g == N) return std::nullopt;
        return BigUint(eg.g);
    }
    const BigInt a24 = (num * eg.x).mod_floor(N);
    const Limbs a24m = ctx->to_mont(BigUint(a24));
    const Point start{ctx->to_mont(BigUint(x0)), ctx->to_mont(BigUint(z0))};
    if (detail::redundant_fits(ctx->len(), n.bits())) {
        switch (ctx->len()) {
            case 2: return run_curve(Field<2, true>(*ctx), *ctx, a24m, start, b1, b2, primes);
            case 3: return run_curve(Field<3, true>(*ctx), *ctx, a24m, start, b1, b2, primes);
            default: return run_curve(Field<4, true>(*ctx), *ctx, a24m, start, b1, b2, primes);
        }
    }
    return with_field(*ctx, [&](const auto& f) { return run_curve(f, *ctx, a24m, start, b1, b2, primes); });
}

}  // namespace ecm
