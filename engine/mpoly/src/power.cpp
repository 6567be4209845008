// Products and powers of QPoly values, plain and modulo a monic relation in the last
// variable, which is reduced after every product so that powers never grow past it.
#include <bit>
#include <cmath>

#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/mul.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly {

namespace {

constexpr std::uint64_t EXPONENT_BOUND = std::uint64_t{1} << 32;   // powers over the rationals

// Refuses z^e over the integers when its size, estimated from above, exceeds the limits:
// at most min(prod (e deg_i + 1), C(n + e - 1, e)) terms for n terms, each coefficient at
// most ||z||_1^e. Over the integers both bounds are close for the inputs that reach them.
void check_power_size(const ZPoly& z, std::uint64_t e) {
    // Base 2 logarithms throughout, since the counts themselves could overflow. ZPoly::pow handles
    // zero and single terms before this, so n and the norm are at least 2.
    const double n = static_cast<double>(z.len());
    // C(n + e - 1, e) is Gamma(n + e) / (Gamma(n) Gamma(e + 1)). For x + y + 1 to the 10th it is
    // C(12, 10) = 66, while the degree box gives 11 * 11 = 121, so 66 is the bound kept.
    double log_terms = (std::lgamma(n + e) - std::lgamma(n) - std::lgamma(static_cast<double>(e) + 1)) / std::log(2.0);
    double log_box = 0;
    for (auto d : z.degrees()) log_box += std::log2(static_cast<double>(e) * d + 1);
    log_terms = std::min(log_terms, log_box);
    if (log_terms > std::log2(static_cast<double>(MAX_TERMS))) too_many_terms();
    double norm = 0;
    for (std::size_t i = 0; i < z.len(); ++i) norm += std::fabs(z.coeffs.value(i).to_f64());
    const double bits = static_cast<double>(e) * std::log2(norm);
    if (bits > static_cast<double>(bigint::MAX_BITS)) too_many_bytes(limb_bytes(bigint::MAX_BITS));
    const double bytes = std::exp2(log_terms) * static_cast<double>(limb_bytes(static_cast<std::uint64_t>(bits) + 1));
    if (bits > 63 && bytes > static_cast<double>(MAX_BYTES)) too_many_bytes(static_cast<std::uint64_t>(bytes));
}

// b^e for a big integer, refused before it exceeds the size limit.
BigInt checked_pow(const BigInt& b, std::uint64_t e) {
    // b^e has at most bits(b) * e bits, computed in 128 bits so that the product cannot wrap.
    // Magnitudes 0 and 1 pass for every e because their powers do not grow.
    if (b.bits() > 1 && static_cast<unsigned __int128>(b.bits()) * e > bigint::MAX_BITS)
        too_many_bytes(limb_bytes(bigint::MAX_BITS));
    // The narrowing loses nothing: both callers turn away e >= EXPONENT_BOUND, which is 2^32.
    return b.pow(static_cast<std::uint32_t>(e));
}

// Binary powering from the lowest bit; `product` returns a qn::Result.
template <class T, class Product>
qn::Result<T> binary_power(T one, T base, std::uint64_t e, Product product) {
    // Once the lowest bit is dealt with, result times base^(e without that bit) is the wanted
    // power. For e = 5 result is b, base becomes b^2 and then b^4, and the last set bit gives b^5.
    // Stopping at e = 1 saves a squaring that nothing would use; e = 0 returns `one` untouched.
    T result = std::move(one);
    if (e & 1) {
        auto r = product(result, base);
        if (!r) return r;
        result = std::move(r).value();
    }
    while (e > 1) {
        auto sq = product(base, base);
        if (!sq) return sq;
        base = std::move(sq).value();
        e >>= 1;
        if (e & 1) {
            auto r = product(result, base);
            if (!r) return r;
            result = std::move(r).value();
        }
    }
    return result;
}

QPoly one_like(const QPoly& a, std::uint64_t modulus) {
    QPoly q;
    q.num = ZPoly::constant(a.num.nvars, BigInt(1));
    q.modulus = modulus;
    return q;
}

// The groups of z: runs of terms with the same outer part (all fields but the last).
template <class Visit>
void for_each_group(const ZPoly& z, Visit visit) {
    // The last variable sits in the lowest field and the packed words descend, so terms with one
    // outer part are adjacent. With 8-bit fields x^2 y^3, x^2 y, x y^5 are 0x0203, 0x0201, 0x0105:
    // two groups, with outer 0x0200 and 0x0100.
    const std::uint64_t last = field_mask(z.bits);
    std::size_t s = 0;
    while (s < z.len()) {
        const std::uint64_t outer = z.exps[s] & ~last;
        std::size_t e = s + 1;
        while (e < z.len() && (z.exps[e] & ~last) == outer) ++e;
        // The first term of a run has the largest last exponent, 3 and 5 in that example.
        visit(s, e, outer, z.exps[s] & last);
        s = e;
    }
}

// The buffer of one group reaches its top exponent in the last variable: refused beyond the
// byte limit, so a relation applied to a huge degree cannot exhaust memory.
void check_buffer(std::uint64_t top, std::uint64_t entry_bytes) {
    // Dividing the limit avoids an overflow for a huge top, and >= leaves room for the top + 1
    // entries the callers allocate.
    if (top >= MAX_BYTES / entry_bytes)
        throw TooLarge{"polynomial too large: degree " + std::to_string(top) + " in the last variable"};
}

}  // namespace

qn::Result<ZPoly> ZPoly::pow(std::uint64_t e) const {
    if (e >= EXPONENT_BOUND) return qn::err("exponent too large");
    // Tested before the zero case, so 0^0 is 1.
    if (e == 0) return constant(nvars, BigInt(1));
    if (is_zero()) return zero(nvars);
    return size_guarded([&]() -> qn::Result<ZPoly> {
        // One term is raised directly, without products: (2x^3)^4 is 16x^12. The exponents are
        // unpacked and the term built anew because the results may outgrow the fields they came
        // from.
        if (len() == 1) {
            std::vector<std::uint64_t> d = unpack(exps[0], nvars, bits);
            for (auto& x : d)
                if (__builtin_mul_overflow(x, e, &x)) return qn::err("exponent too large");
            return from_terms(nvars, {{std::move(d), checked_pow(coeffs.value(0), e)}});
        }
        check_power_size(*this, e);
        return binary_power<ZPoly>(constant(nvars, BigInt(1)), *this, e,
                                   [](const ZPoly& x, const ZPoly& y) { return mul(x, y); });
    });
}

ZPoly ZPoly::reduce_last(const std::vector<std::uint64_t>& f, std::uint64_t p) const {
    // The path below reads coeffs.small(), so big coefficients first become residues; this relies
    // on reduce_mod giving words.
    if (coeffs.is_big()) return reduce_mod(p).reduce_last(f, p);
    if (is_zero()) return *this;
    qn::check(f.size() >= 2, "the defining polynomial must be monic");
    // f lists the relation's coefficients from the constant term up; f[d] is taken as 1 and not
    // read. With d >= 1 the unsigned countdown on k cannot wrap.
    const std::size_t d = f.size() - 1;
    const nmod::Modulus m(p);
    std::vector<std::uint64_t> c(d);
    for (std::size_t i = 0; i < d; ++i) c[i] = m.reduce(f[i]);
    ZPoly r;
    r.nvars = nvars;
    r.bits = bits;
    std::vector<std::int64_t> out;
    const auto& cs = coeffs.small();
    std::vector<std::uint64_t> buf;
    for_each_group(*this, [&](std::size_t s, std::size_t e, std::uint64_t outer, std::uint64_t top) {
        if (top < d) {
            r.exps.insert(r.exps.end(), exps.begin() + s, exps.begin() + e);
            out.insert(out.end(), cs.begin() + s, cs.begin() + e);
            return;
        }
        check_buffer(top, sizeof(std::uint64_t));
        buf.assign(top + 1, 0);
        const std::uint64_t last = field_mask(bits);
        for (std::size_t i = s; i < e; ++i) {
            const std::int64_t v = cs[i];
            // Brings a signed word into [0, p); the unsigned negation is defined for the smallest
            // int64 too. With p = 7, -3 becomes 0 - 3 = 4.
            buf[exps[i] & last] = v >= 0 ? m.reduce(static_cast<std::uint64_t>(v)) : m.sub(0, m.reduce(0 - static_cast<std::uint64_t>(v)));
        }
        // y^k = -(c_0 y^(k-d) + ... + c_{d-1} y^(k-1)) for every k >= d, top down.
        for (std::uint64_t k = top; k >= d; --k) {
            interrupt::poll_every(k, 1023);
            const std::uint64_t v = buf[k];
            if (v == 0) continue;
            buf[k] = 0;
            // v is in [1, p), so u stands for -v. With p = 7 and y^2 + 1, the term 3y^3 has u = 4
            // and adds 4 to the entry of y, as 3y^3 = -3y. The writes land below k, so one
            // downward pass is enough.
            const std::uint64_t u = p - v;
            for (std::size_t i = 0; i < d; ++i) buf[k - d + i] = m.add(buf[k - d + i], m.mul(u, c[i]));
        }
        // Downward again: within a group k descends, and the groups come in descending outer
        // order, so the result is in order without a sort.
        for (std::size_t k = d; k-- > 0;)
            if (buf[k] != 0) {
                r.exps.push_back(outer | k);
                out.push_back(static_cast<std::int64_t>(buf[k]));
            }
    });
    r.coeffs = Coeffs(std::move(out));
    return r;
}

namespace {

// The rational form of reduce_last: exact integer arithmetic, no modulus.
ZPoly reduce_last_z(const ZPoly& z, const std::vector<BigInt>& f) {
    qn::check(f.size() >= 2, "the defining polynomial must be monic");
    const std::size_t d = f.size() - 1;
    const auto cs = z.coeffs.to_big();
    ZPoly r;
    r.nvars = z.nvars;
    r.bits = z.bits;
    std::vector<BigInt> out;
    std::vector<BigInt> buf;
    const std::uint64_t last = field_mask(z.bits);
    for_each_group(z, [&](std::size_t s, std::size_t e, std::uint64_t outer, std::uint64_t top) {
        if (top < d) {
            r.exps.insert(r.exps.end(), z.exps.begin() + s, z.exps.begin() + e);
            out.insert(out.end(), cs.begin() + s, cs.begin() + e);
            return;
        }
        check_buffer(top, sizeof(BigInt));
        buf.assign(top + 1, BigInt());
        for (std::size_t i = s; i < e; ++i) buf[z.exps[i] & last] = cs[i];
        std::uint64_t widest = 0;
        for (std::uint64_t k = top; k >= d; --k) {
            interrupt::poll_every(k, 1023);
            if (buf[k].is_zero()) continue;
            const BigInt c = std::move(buf[k]);
            buf[k] = BigInt();
            // Every entry below k may grow to about this size: refuse before memory runs out.
            widest = std::max(widest, c.bits() + 64);
            if (static_cast<unsigned __int128>(k) * limb_bytes(widest) > MAX_BYTES)
                too_many_bytes(static_cast<std::uint64_t>(k) * limb_bytes(widest));
            // f is monic with integer coefficients, so no division arises and the caller's
            // denominator is unaffected. With y^2 - 2, the term 3y^3 adds 6 to the entry of y.
            for (std::size_t i = 0; i < d; ++i)
                if (!f[i].is_zero()) buf[k - d + i] -= bigint::mul_ibig(c, f[i]);
        }
        for (std::size_t k = d; k-- > 0;)
            if (!buf[k].is_zero()) {
                r.exps.push_back(outer | k);
                out.push_back(std::move(buf[k]));
            }
    });
    r.coeffs = Coeffs::shrink(std::move(out));
    return r;
}

}  // namespace

qn::Result<QPoly> QPoly::mul(const QPoly& a, const QPoly& b) {
    if (a.modulus != 0) {
        auto prod = mpoly::mul_mod(a.num, b.num, a.modulus);
        if (!prod) return qn::err(prod.error());
        QPoly r;
        r.num = std::move(prod).value();
        r.modulus = a.modulus;
        return r;
    }
    auto prod = mpoly::mul(a.num, b.num);
    if (!prod) return qn::err(prod.error());
    QPoly r;
    r.num = std::move(prod).value();
    return size_guarded([&]() -> qn::Result<QPoly> {
        // The product of the denominators has at most the sum of their bit lengths, so an
        // oversized one is refused before it is formed.
        const std::uint64_t bits = a.den.bits() + b.den.bits();
        if (bits > bigint::MAX_BITS) too_many_bytes(limb_bytes(bits));
        r.den = bigint::mul_ibig(a.den, b.den);
        // Canonical factors can still cancel against each other: (2x/3)(3y/2) gives 6xy/6, which
        // becomes xy.
        return normalize(std::move(r));
    });
}

qn::Result<QPoly> QPoly::pow(const QPoly& a, std::uint64_t e) {
    if (a.modulus != 0)
        return binary_power<QPoly>(one_like(a, a.modulus), a, e, [](const QPoly& x, const QPoly& y) { return mul(x, y); });
    if (e >= EXPONENT_BOUND) return qn::err("exponent too large");
    auto num = a.num.pow(e);
    if (!num) return qn::err(num.error());
    return size_guarded([&]() -> qn::Result<QPoly> {
        QPoly r;
        r.num = std::move(num).value();
        r.den = checked_pow(a.den, e);
        // No normalize is needed: for a canonical a, the content of num^e is the e-th power of
        // num's content (Gauss's lemma), still coprime to den^e. ((2x + 4)/3)^2 has content 4 over
        // 9.
        return r;
    });
}

qn::Result<QPoly> QPoly::mul_reduce(const QPoly& a, const QPoly& b, const std::vector<std::uint64_t>& f) {
    auto prod = mpoly::mul_mod(a.num, b.num, a.modulus);
    if (!prod) return qn::err(prod.error());
    return size_guarded([&]() -> qn::Result<QPoly> {
        QPoly r;
        r.num = prod->reduce_last(f, a.modulus);
        r.modulus = a.modulus;
        return r;
    });
}

qn::Result<QPoly> QPoly::pow_reduce(const QPoly& a, std::uint64_t e, const std::vector<std::uint64_t>& f) {
    // For e = 1 the product with 1 is what reduces a; e = 0 gives 1 without any reduction.
    return binary_power<QPoly>(one_like(a, a.modulus), a, e,
                               [&](const QPoly& x, const QPoly& y) { return mul_reduce(x, y, f); });
}

qn::Result<QPoly> QPoly::mul_reduce_z(const QPoly& a, const QPoly& b, const std::vector<BigInt>& f) {
    auto prod = mpoly::mul(a.num, b.num);
    if (!prod) return qn::err(prod.error());
    return size_guarded([&]() -> qn::Result<QPoly> {
        QPoly r;
        r.num = reduce_last_z(*prod, f);
        const std::uint64_t bits = a.den.bits() + b.den.bits();
        if (bits > bigint::MAX_BITS) too_many_bytes(limb_bytes(bits));
        r.den = bigint::mul_ibig(a.den, b.den);
        return normalize(std::move(r));
    });
}

qn::Result<QPoly> QPoly::pow_reduce_z(const QPoly& a, std::uint64_t e, const std::vector<BigInt>& f) {
    return binary_power<QPoly>(one_like(a, 0), a, e,
                               [&](const QPoly& x, const QPoly& y) { return mul_reduce_z(x, y, f); });
}

}  // namespace mpoly
