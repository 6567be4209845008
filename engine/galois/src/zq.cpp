#include "galois/zq.hpp"

#include <algorithm>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace galois {

Zq Zq::make(const Fq& F, std::uint32_t e) {
    Zq z;
    for (auto c : F.g) z.g.emplace_back(c);
    z.modulus = BigInt(F.p).pow(e);
    z.p = F.p;
    z.e = e;
    return z;
}

ZElem Zq::scalar(const BigInt& c) const {
    ZElem r(k());
    r[0] = c.mod_floor(modulus);
    return r;
}

ZElem Zq::mul(const ZElem& a, const ZElem& b) const {
    const std::size_t kk = k();
    if (kk == 1) {
        qn::check(!a.empty() && !b.empty(), "an empty p-adic element");
        return {(a[0] * b[0]).mod_floor(modulus)};
    }
    std::vector<BigInt> prod(2 * kk - 1);
    BigInt t;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) {
            mpz_addmul(prod[i + j].raw(), a[i].raw(), b[j].raw());
        }
    }
    for (std::size_t s = 2 * kk - 2; s >= kk; --s) {
        if (prod[s].is_zero()) continue;
        const BigInt c = std::move(prod[s]);
        prod[s] = BigInt();
        for (std::size_t j = 0; j < kk; ++j)
            if (!g[j].is_zero()) mpz_submul(prod[s - kk + j].raw(), c.raw(), g[j].raw());
    }
    prod.resize(kk);
    for (auto& x : prod) x = x.mod_floor(modulus);
    return prod;
}

ZElem Zq::sub(const ZElem& a, const ZElem& b) const {
    const std::size_t m = std::min(a.size(), b.size());
    ZElem r(m);
    for (std::size_t i = 0; i < m; ++i) r[i] = (a[i] - b[i]).mod_floor(modulus);
    return r;
}

ZElem Zq::add(const ZElem& a, const ZElem& b) const {
    const std::size_t m = std::min(a.size(), b.size());
    ZElem r(m);
    for (std::size_t i = 0; i < m; ++i) r[i] = (a[i] + b[i]).mod_floor(modulus);
    return r;
}

ZElem Zq::eval(const std::vector<BigInt>& f, const ZElem& x) const {
    ZElem acc(k());
    for (std::size_t i = f.size(); i-- > 0;) {
        acc = mul(acc, x);
        acc[0] = (acc[0] + f[i]).mod_floor(modulus);
    }
    return acc;
}

std::vector<std::uint32_t> ladder(std::uint32_t e) {
    std::vector<std::uint32_t> l{e};
    while (l.back() > 1) l.push_back(l.back() - l.back() / 2);
    l.pop_back();
    std::reverse(l.begin(), l.end());
    return l;
}

ZElem Zq::lift_root(const Fq& F, const std::vector<BigInt>& f, const Elem& x0) const {
    std::vector<BigInt> df;
    for (std::size_t i = 1; i < f.size(); ++i) df.push_back(f[i] * BigInt(static_cast<std::uint64_t>(i)));
    // F'(x0) in the field.
    Elem acc(F.k(), 0);
    for (std::size_t i = df.size(); i-- > 0;) {
        acc = F.mul(acc, x0);
        acc[0] = F.mod.add(acc[0], df[i].mod_floor(BigInt(F.p)).to_u64().value());
    }
    const Elem vinv = F.inv(acc);
    ZElem x(x0.begin(), x0.end()), v(vinv.begin(), vinv.end());
    for (auto e_i : ladder(e)) {
        interrupt::poll();
        Zq r = *this;
        r.modulus = BigInt(p).pow(e_i);
        r.e = e_i;
        const ZElem two = r.scalar(BigInt(2));
        x = r.sub(x, r.mul(r.eval(f, x), v));
        const ZElem d = r.eval(df, x);
        for (int i = 0; i < 2; ++i) v = r.mul(v, r.sub(two, r.mul(d, v)));
    }
    x = sub(x, mul(eval(f, x), v));
    for (const auto& c : eval(f, x))
        if (!c.is_zero()) qn::panic("Hensel lifting failed");
    return x;
}

std::optional<BigInt> Zq::small_integer(const ZElem& x, std::uint64_t bits) const {
    qn::check(!x.empty(), "an empty p-adic element");
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!x[i].is_zero()) return std::nullopt;
    BigInt c = x[0];
    if (c + c > modulus) c -= modulus;
    if (c.bits() > bits) return std::nullopt;
    return c;
}

void Small::mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) const {
    using u128 = unsigned __int128;
    const std::size_t kk = k();
    if (kk == 1) {
        out[0] = mod.mul(a[0], b[0]);
        return;
    }
    constexpr std::size_t STACK = 64;
    std::uint64_t stack[STACK];
    std::vector<std::uint64_t> heap;
    std::uint64_t* acc = stack;
    if (2 * kk - 1 > STACK) {
        heap.resize(2 * kk - 1);
        acc = heap.data();
    }
    for (std::size_t i = 0; i < 2 * kk - 1; ++i) acc[i] = 0;
    // Every product plus an accumulator below 2^62 fits in 128 bits and is reduced at once.
    for (std::size_t i = 0; i < kk; ++i) {
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < kk; ++j)
            acc[i + j] = mod.reduce_wide(static_cast<u128>(a[i]) * b[j] + acc[i + j]);
    }
    for (std::size_t s = 2 * kk - 2; s >= kk; --s) {
        const std::uint64_t c = acc[s];
        if (c == 0) continue;
        acc[s] = 0;
        for (std::size_t i = 0; i < kk; ++i) acc[s - kk + i] = mod.sub(acc[s - kk + i], mod.mul(c, g[i]));
    }
    for (std::size_t i = 0; i < kk; ++i) out[i] = acc[i];
}

std::vector<std::uint64_t> Small::mul(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const {
    std::vector<std::uint64_t> out(k());
    mul(a.data(), b.data(), out.data());
    return out;
}

}  // namespace galois
