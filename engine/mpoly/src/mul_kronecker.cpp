// Products by Kronecker substitution. The exponents of a term become one index in mixed radix
// over the product's bounds (the last variable fastest), so that the index of a product of two
// monomials is the sum of their indices; the index of a term then names a slot of s bits in
// one integer, and the integer product of two packed operands holds every coefficient of the
// polynomial product in its slots, as balanced digits. One product of big integers, which GMP
// forms in quasi-linear time, replaces the products of every pair of terms: it pays where the
// operands fill much of their box.
#include <algorithm>
#include <array>
#include <bit>

#include "core/interrupt.hpp"
#include "mpoly/threads.hpp"
#include "mul_internal.hpp"

namespace mpoly::detail {

namespace {

// Packed operands of up to this many words in all (64 MiB): GMP's product of them takes a
// second or two, during which the interrupt flag is not read. Larger products take the
// roads that poll it.
constexpr std::uint64_t MAX_PACKED_WORDS = std::uint64_t{1} << 23;

// The cost model, in quarters of a nanosecond on one core: a product of packed operands of
// W words in all costs about 25 W log2 W ns; one product of two word coefficients added to a
// cell of the dense product about 1 ns (shared by its worker threads); one product of big
// coefficients of la and lb words added to a big integer about 5 la lb + 10 ns.
constexpr std::uint64_t PACKED_COST = 100;
constexpr std::uint64_t WORD_COST = 4;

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

// The magnitude of a coefficient as words, and its sign.
struct Magnitude {
    const std::uint64_t* words;
    std::size_t size;
    bool negative;
    std::uint64_t one;   // the storage of a word's magnitude
};
void magnitude(const BigInt& c, Magnitude& m) {
    m.size = mpz_size(c.raw());
    m.words = m.size != 0 ? mpz_limbs_read(c.raw()) : nullptr;
    m.negative = c.signum() < 0;
}
void magnitude(std::int64_t c, Magnitude& m) {
    m.one = c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
    m.words = &m.one;
    m.size = c != 0 ? 1 : 0;
    m.negative = c < 0;
}

// The digits of x in `slots` slots of `slot` bits, from the highest down, as `Digit`
// (__int128 for slots of at most 126 bits, else BigInt): visit(i, digit i) when it is not 0.
template <class Digit, class Visit>
void unpack_digits(const BigInt& x, std::uint64_t slots, std::uint64_t slot, Visit visit) {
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
        Digit d;
        if constexpr (std::is_same_v<Digit, __int128>) {
            unsigned __int128 r = raw[0];
            if (count > 1) r |= static_cast<unsigned __int128>(raw[1]) << 64;
            d = static_cast<__int128>(r) + (in ? 1 : 0) - (out ? static_cast<__int128>(1) << slot : 0);
            if (d == 0) continue;
        } else {
            std::copy(raw.begin(), raw.end(), mpz_limbs_write(d.raw(), static_cast<mp_size_t>(count)));
            finish(d, count);
            if (in) d += BigInt(1);
            if (out) d -= BigInt(1) << slot;
            if (d.is_zero()) continue;
        }
        if (negative) d = -d;
        visit(i, std::move(d));
    }
}

}  // namespace

Kronecker::Kronecker(const ZPoly& a, const ZPoly& b) {
    // Every coefficient of the product is a sum of at most min(la, lb) products, each below
    // 2^(ta + tb) in magnitude: below 2^(slot - 1) with this slot.
    const std::uint64_t ta = a.coeffs.max_bits(), tb = b.coeffs.max_bits();
    const std::uint64_t la = a.len(), lb = b.len();
    slot = ta + tb + std::bit_width(std::min(la, lb)) + 1;
    if (!a.coeffs.is_big() && !b.coeffs.is_big()) {
        direct = WORD_COST;
        workers = la * lb > THREADED_PRODUCTS ? threads() : 1;
    } else {
        direct = 4 * (5 * ((ta + 63) / 64) * ((tb + 63) / 64) + 10);
        workers = 1;
    }
}

std::uint64_t Kronecker::words(std::uint64_t slots) const {
    const unsigned __int128 w = (static_cast<unsigned __int128>(slots) * slot + 63) / 64;
    return w > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(w);
}

bool Kronecker::pays(std::uint64_t products, std::uint64_t words) const {
    if (words > MAX_PACKED_WORDS) return false;
    const auto packed = static_cast<unsigned __int128>(PACKED_COST) * words * std::bit_width(words) * workers;
    return static_cast<unsigned __int128>(products) * direct >= packed;
}

template <class Coef, class Index>
BigInt kronecker_pack(std::span<const Coef> coeffs, std::span<const Index> index, std::uint64_t base,
                      std::uint64_t slot) {
    std::uint64_t top = 0;
    for (auto i : index) top = std::max<std::uint64_t>(top, i - base);
    const std::size_t n = (top + 1) * slot / 64 + 2;
    // The positive and the negative coefficients are placed in the words of two integers,
    // whose difference is the packed value.
    BigInt pos, neg;
    mp_limb_t* pw = zeroed(pos, n);
    mp_limb_t* nw = nullptr;
    Magnitude c;
    for (std::size_t p = 0; p < coeffs.size(); ++p) {
        magnitude(coeffs[p], c);
        if (c.size == 0) continue;
        if (c.negative && !nw) nw = zeroed(neg, n);
        mp_limb_t* buf = c.negative ? nw : pw;
        const std::uint64_t off = (index[p] - base) * slot, q = off / 64, s = off % 64;
        // Slots are disjoint and each magnitude is below 2^(slot - 1): OR places the bits.
        for (std::size_t t = 0; t < c.size; ++t) {
            buf[q + t] |= c.words[t] << s;
            if (s != 0) buf[q + t + 1] |= c.words[t] >> (64 - s);
        }
    }
    finish(pos, n);
    if (nw) {
        finish(neg, n);
        pos -= neg;
    }
    return pos;
}

template BigInt kronecker_pack<BigInt, std::uint32_t>(std::span<const BigInt>, std::span<const std::uint32_t>,
                                                     std::uint64_t, std::uint64_t);

void kronecker_unpack(const BigInt& x, std::uint64_t slots, std::uint64_t slot,
                      qn::FunctionRef<void(std::uint64_t, BigInt&&)> visit) {
    unpack_digits<BigInt>(x, slots, slot, visit);
}

std::optional<ZPoly> mul_kronecker(const ZPoly& a, const ZPoly& b, const std::vector<std::uint64_t>& bounds) {
    const Kronecker k(a, b);
    // Products too few to pay for even the smallest packed operands: nothing more to look at.
    if (!k.pays(a.len() * b.len(), 2)) return std::nullopt;
    const std::size_t n = a.nvars;
    const std::uint32_t w = a.bits;
    const std::uint64_t mask = field_mask(w);
    // Strides of the mixed radix (at most 64 variables fit a word); the box of all indices
    // must fit a word.
    std::array<std::uint64_t, 64> stride;
    stride[n - 1] = 1;
    for (std::size_t j = n - 1; j-- > 0;)
        if (__builtin_mul_overflow(stride[j + 1], bounds[j + 1], &stride[j])) return std::nullopt;
    std::uint64_t box;
    if (__builtin_mul_overflow(stride[0], bounds[0], &box)) return std::nullopt;
    auto index = [&](std::uint64_t m) {
        std::uint64_t s = 0;
        for (std::size_t j = 0; j < n; ++j) s += ((m >> ((n - 1 - j) * w)) & mask) * stride[j];
        return s;
    };
    // Terms come in decreasing packed order, which is decreasing index order.
    const std::uint64_t alo = index(a.exps.back()), ahi = index(a.exps.front());
    const std::uint64_t blo = index(b.exps.back()), bhi = index(b.exps.front());
    const std::uint64_t words_a = k.words(ahi - alo + 1), words_b = k.words(bhi - blo + 1);
    if (words_a > MAX_PACKED_WORDS || !k.pays(a.len() * b.len(), words_a + std::min(words_b, MAX_PACKED_WORDS)))
        return std::nullopt;

    auto pack = [&](const ZPoly& z, std::uint64_t base) {
        std::vector<std::uint64_t> idx(z.len());
        for (std::size_t i = 0; i < z.len(); ++i) idx[i] = index(z.exps[i]);
        if (z.coeffs.is_big()) return kronecker_pack<BigInt, std::uint64_t>(z.coeffs.big(), idx, base, k.slot);
        return kronecker_pack<std::int64_t, std::uint64_t>(z.coeffs.small(), idx, base, k.slot);
    };
    const BigInt pa = pack(a, alo);
    const BigInt pb = pack(b, blo);
    interrupt::poll();
    const BigInt prod = bigint::mul_ibig(pa, pb);
    interrupt::poll();
    const std::uint64_t slots = ahi - alo + bhi - blo + 1;
    Out out(static_cast<std::size_t>(std::min<std::uint64_t>(a.len() * b.len(), slots)));
    auto monomial = [&](std::uint64_t i) {
        std::uint64_t rest = i + alo + blo, m = 0;
        for (std::size_t j = n; j-- > 0;) {
            m |= (rest % bounds[j]) << ((n - 1 - j) * w);
            rest /= bounds[j];
        }
        return m;
    };
    if (k.slot <= 126) {
        unpack_digits<__int128>(prod, slots, k.slot, [&](std::uint64_t i, __int128 v) {
            out.push(monomial(i), static_cast<std::uint64_t>(v),
                     static_cast<std::int64_t>(static_cast<unsigned __int128>(v) >> 64), 0);
        });
    } else {
        unpack_digits<BigInt>(prod, slots, k.slot, [&](std::uint64_t i, BigInt&& v) { out.push_big(monomial(i), std::move(v)); });
    }
    return std::move(out).finish(n, w);
}

}  // namespace mpoly::detail
