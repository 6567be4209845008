// Products of big coefficients by Kronecker substitution. The exponents of a term become one
// index in mixed radix over the product's bounds (the last variable fastest), so that the
// index of a product of two monomials is the sum of their indices; the index of a term then
// names a slot of s bits in one integer, and the integer product of two packed operands holds
// every coefficient of the polynomial product in its slots, as balanced digits. One product of
// big integers, which GMP forms in quasi-linear time, replaces the products of every pair of
// terms.
#include <algorithm>
#include <bit>

#include "core/interrupt.hpp"
#include "mul_internal.hpp"

namespace mpoly::detail {

namespace {

// Packed operands of up to this many words in all (64 MiB): GMP's product of them takes a
// second or two, during which the interrupt flag is not read. Larger products take the
// roads that poll it.
constexpr std::uint64_t MAX_PACKED_WORDS = std::uint64_t{1} << 23;

// The `slot` bits of `words` starting at bit `offset` (zero beyond the end), into out.
void extract(const std::uint64_t* words, std::size_t n, std::uint64_t offset, std::uint64_t slot, std::uint64_t* out) {
    const std::size_t count = (slot + 63) / 64;
    auto word = [&](std::uint64_t i) -> std::uint64_t { return i < n ? words[i] : 0; };
    const std::uint64_t q = offset / 64, s = offset % 64;
    for (std::size_t t = 0; t < count; ++t)
        out[t] = s == 0 ? word(q + t) : (word(q + t) >> s) | (word(q + t + 1) << (64 - s));
    if (slot % 64 != 0) out[count - 1] &= (std::uint64_t{1} << (slot % 64)) - 1;
}

// Bit `i` of `words`.
bool bit(const std::uint64_t* words, std::size_t n, std::uint64_t i) {
    return i / 64 < n && ((words[i / 64] >> (i % 64)) & 1) != 0;
}

// The n words of x, zeroed, to be filled and then closed by `finish`.
mp_limb_t* zeroed(BigInt& x, std::size_t n) {
    mp_limb_t* d = mpz_limbs_write(x.raw(), static_cast<mp_size_t>(n));
    std::fill(d, d + n, mp_limb_t{0});
    return d;
}

// Closes the n words written into x, without their high zero words.
void finish(BigInt& x, std::size_t n) {
    const mp_limb_t* d = mpz_limbs_read(x.raw());
    while (n > 0 && d[n - 1] == 0) --n;
    mpz_limbs_finish(x.raw(), static_cast<mp_size_t>(n));
}

}  // namespace

// Packed products are taken when the products of terms cost this many times their n log n.
constexpr std::uint64_t KRONECKER_RATIO = 4;

Kronecker::Kronecker(const ZPoly& a, const ZPoly& b) {
    // Every coefficient of the product is a sum of at most min(la, lb) products, each below
    // 2^(ta + tb) in magnitude: below 2^(slot - 1) with this slot.
    const std::uint64_t ta = a.coeffs.max_bits(), tb = b.coeffs.max_bits();
    slot = ta + tb + std::bit_width(std::min(a.len(), b.len())) + 1;
    direct = ((ta + 63) / 64) * ((tb + 63) / 64) + 2;
}

std::uint64_t Kronecker::words(std::uint64_t slots) const {
    const unsigned __int128 w = (static_cast<unsigned __int128>(slots) * slot + 63) / 64;
    return w > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(w);
}

bool Kronecker::pays(std::uint64_t products, std::uint64_t words) const {
    if (words > MAX_PACKED_WORDS) return false;
    const auto cost = static_cast<unsigned __int128>(KRONECKER_RATIO) * words * std::bit_width(words);
    return static_cast<unsigned __int128>(products) * direct >= cost;
}

template <class Index>
BigInt kronecker_pack(std::span<const BigInt> coeffs, std::span<const Index> index, std::uint64_t base,
                      std::uint64_t slot) {
    std::uint64_t top = 0;
    for (auto i : index) top = std::max<std::uint64_t>(top, i - base);
    const std::size_t n = (top + 1) * slot / 64 + 2;
    // The positive and the negative coefficients are placed in the words of two integers,
    // whose difference is the packed value.
    BigInt pos, neg;
    mp_limb_t* pw = zeroed(pos, n);
    mp_limb_t* nw = nullptr;
    for (std::size_t p = 0; p < coeffs.size(); ++p) {
        const mpz_srcptr c = coeffs[p].raw();
        const std::size_t limbs = mpz_size(c);
        if (limbs == 0) continue;
        if (mpz_sgn(c) < 0 && !nw) nw = zeroed(neg, n);
        mp_limb_t* buf = mpz_sgn(c) < 0 ? nw : pw;
        const std::uint64_t off = (index[p] - base) * slot, q = off / 64, s = off % 64;
        const mp_limb_t* d = mpz_limbs_read(c);
        // Slots are disjoint and each magnitude is below 2^(slot - 1): OR places the bits.
        for (std::size_t t = 0; t < limbs; ++t) {
            buf[q + t] |= d[t] << s;
            if (s != 0) buf[q + t + 1] |= d[t] >> (64 - s);
        }
    }
    finish(pos, n);
    if (nw) {
        finish(neg, n);
        pos -= neg;
    }
    return pos;
}

template BigInt kronecker_pack<std::uint32_t>(std::span<const BigInt>, std::span<const std::uint32_t>,
                                             std::uint64_t, std::uint64_t);
template BigInt kronecker_pack<std::uint64_t>(std::span<const BigInt>, std::span<const std::uint64_t>,
                                             std::uint64_t, std::uint64_t);

void kronecker_unpack(const BigInt& x, std::uint64_t slots, std::uint64_t slot,
                      qn::FunctionRef<void(std::uint64_t, BigInt&&)> visit) {
    // x = sign * sum d_i 2^(slot i) with |d_i| < 2^(slot - 1). Read as unsigned, slot i of the
    // magnitude holds r_i = d_i + 2^slot c_(i+1) - c_i with borrows c_i in {0, 1}; the bound on
    // d_i makes the borrow c_(i+1) the top bit of r_i.
    const mpz_srcptr m = x.raw();
    const std::size_t n = mpz_size(m);
    const std::uint64_t* words = n != 0 ? mpz_limbs_read(m) : nullptr;
    const bool negative = mpz_sgn(m) < 0;
    auto borrow = [&](std::uint64_t i) { return bit(words, n, i * slot + slot - 1); };
    const std::size_t count = (slot + 63) / 64;
    std::vector<mp_limb_t> raw(count);
    for (std::uint64_t i = slots; i-- > 0;) {
        interrupt::poll_every(i, 0xFFFF);
        extract(words, n, i * slot, slot, raw.data());
        const bool in = i > 0 && borrow(i - 1), out = borrow(i);
        if (!in && std::all_of(raw.begin(), raw.end(), [](mp_limb_t w) { return w == 0; })) continue;
        BigInt d;
        std::copy(raw.begin(), raw.end(), mpz_limbs_write(d.raw(), static_cast<mp_size_t>(count)));
        finish(d, count);
        if (in) d += BigInt(1);
        if (out) d -= BigInt(1) << slot;
        if (d.is_zero()) continue;
        if (negative) d = -d;
        visit(i, std::move(d));
    }
}

std::optional<ZPoly> mul_kronecker(const ZPoly& a, const ZPoly& b, const std::vector<std::uint64_t>& bounds) {
    const std::size_t n = a.nvars;
    const std::uint32_t w = a.bits;
    const std::uint64_t mask = field_mask(w);
    // Strides of the mixed radix; the box of all indices must fit a word.
    std::vector<std::uint64_t> stride(n, 1);
    for (std::size_t j = n - 1; j-- > 0;)
        if (__builtin_mul_overflow(stride[j + 1], bounds[j + 1], &stride[j])) return std::nullopt;
    std::uint64_t box;
    if (__builtin_mul_overflow(stride[0], bounds[0], &box)) return std::nullopt;
    auto indices = [&](const ZPoly& z) {
        std::vector<std::uint64_t> idx(z.len());
        for (std::size_t i = 0; i < z.len(); ++i) {
            std::uint64_t s = 0;
            for (std::size_t j = 0; j < n; ++j) s += ((z.exps[i] >> ((n - 1 - j) * w)) & mask) * stride[j];
            idx[i] = s;
        }
        return idx;
    };
    // Terms come in decreasing packed order, which is decreasing index order.
    auto span_of = [&](const ZPoly& z) {
        std::uint64_t hi = 0, lo = 0;
        for (std::size_t j = 0; j < n; ++j) {
            hi += ((z.exps.front() >> ((n - 1 - j) * w)) & mask) * stride[j];
            lo += ((z.exps.back() >> ((n - 1 - j) * w)) & mask) * stride[j];
        }
        return std::pair{lo, hi};
    };
    const auto [alo, ahi] = span_of(a);
    const auto [blo, bhi] = span_of(b);
    const Kronecker k(a, b);
    const std::uint64_t words_a = k.words(ahi - alo + 1), words_b = k.words(bhi - blo + 1);
    if (words_a > MAX_PACKED_WORDS || !k.pays(a.len() * b.len(), words_a + std::min(words_b, MAX_PACKED_WORDS)))
        return std::nullopt;

    const auto ia = indices(a), ib = indices(b);
    const auto xa = a.coeffs.to_big(), xb = b.coeffs.to_big();
    const BigInt pa = kronecker_pack<std::uint64_t>(xa, ia, alo, k.slot);
    const BigInt pb = kronecker_pack<std::uint64_t>(xb, ib, blo, k.slot);
    interrupt::poll();
    const BigInt prod = bigint::mul_ibig(pa, pb);
    interrupt::poll();
    const std::uint64_t slots = ahi - alo + bhi - blo + 1;
    Out out(static_cast<std::size_t>(std::min<std::uint64_t>(a.len() * b.len(), slots)));
    const std::uint64_t low = alo + blo;   // a named copy: lambdas cannot capture structured bindings in C++20
    kronecker_unpack(prod, slots, k.slot, [&](std::uint64_t i, BigInt&& v) {
        std::uint64_t rest = i + low, m = 0;
        for (std::size_t j = n; j-- > 0;) {
            m |= (rest % bounds[j]) << ((n - 1 - j) * w);
            rest /= bounds[j];
        }
        out.push_big(m, std::move(v));
    });
    return std::move(out).finish(n, w);
}

}  // namespace mpoly::detail
