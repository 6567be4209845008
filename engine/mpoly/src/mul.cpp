// Products of ZPoly values: the width of the product, Kronecker substitution where the
// operands fill their box, the dense attempt, and the Monagan-Pearce heap product ("Sparse
// polynomial division using a heap", J. Symbolic Computation 46, 2011), whose heap holds at
// most one entry per row of the shorter operand.
#include <algorithm>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <bit>
#include <string>

#include "core/interrupt.hpp"
#include "mpoly/mul.hpp"
#include "mpoly/threads.hpp"
#include "mul_internal.hpp"

namespace mpoly {

namespace detail {

BigInt acc_to_big(std::uint64_t lo, std::int64_t hi, std::int64_t carry) {
    BigInt r(static_cast<__int128>((static_cast<unsigned __int128>(static_cast<std::uint64_t>(hi)) << 64) | lo));
    if (carry != 0) r += BigInt(carry) << 128;
    return r;
}

// Capacity hints are capped: beyond it the vectors grow as they fill. Where reserved memory
// is committed at once (WebAssembly's linear memory) the cap is small.
#ifdef __EMSCRIPTEN__
constexpr std::size_t MAX_RESERVE = std::size_t{1} << 16;
#else
constexpr std::size_t MAX_RESERVE = std::size_t{1} << 24;
#endif

// Large result vectors are backed by huge pages where the system offers them on request:
// filling a product of millions of terms otherwise costs a page fault per 4 KiB.
template <class T>
void reserve_huge(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
#ifdef __linux__
    constexpr std::uintptr_t HUGE = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(v.data()) + HUGE - 1) & ~(HUGE - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(v.data() + v.capacity())) & ~(HUGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

Out::Out(std::size_t capacity, const nmod::Modulus* mod) : mod_(mod) {
    capacity = std::min(capacity, MAX_RESERVE);
    reserve_huge(monomials_, capacity);
    reserve_huge(small_, capacity);
}

std::uint64_t Out::residue(std::uint64_t lo, std::int64_t hi, std::int64_t carry) const {
    if (carry != 0) return acc_to_big(lo, hi, carry).mod_u64(*mod_);
    const __int128 v = static_cast<__int128>((static_cast<unsigned __int128>(static_cast<std::uint64_t>(hi)) << 64) | lo);
    const unsigned __int128 mag = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    const std::uint64_t r = mod_->reduce_wide(mag);
    return v < 0 && r != 0 ? mod_->n() - r : r;
}

void Out::make_big() {
    reserve_huge(big_values_, std::max(monomials_.capacity(), small_.size() + 1));
    for (auto c : small_) {
        big_values_.emplace_back(c);
        big_bytes_ += 8;
    }
    small_ = {};
    big_ = true;
}

void Out::push_value(BigInt v) {
    if (!big_) make_big();
    big_bytes_ += limb_bytes(v.bits());
    if (big_bytes_ > MAX_BYTES) too_many_bytes(big_bytes_);
    big_values_.push_back(std::move(v));
}

ZPoly Out::finish(std::size_t nvars, std::uint32_t bits) && {
    ZPoly z;
    z.nvars = nvars;
    z.bits = bits;
    z.exps = std::move(monomials_);
    z.coeffs = big_ ? Coeffs::shrink(std::move(big_values_)) : Coeffs(std::move(small_));
    return z;
}

ZPoly Out::concat(std::vector<Out>&& parts, std::size_t nvars, std::uint32_t bits, std::size_t workers) {
    std::uint64_t total = 0, bytes = 0;
    bool big = false;
    std::vector<std::size_t> offset;
    for (const auto& p : parts) {
        offset.push_back(total);
        total += p.size();
        bytes += p.big_bytes_;
        big = big || p.big_;
    }
    if (total > MAX_TERMS) too_many_terms();
    if (bytes > MAX_BYTES) too_many_bytes(bytes);
    ZPoly z;
    z.nvars = nvars;
    z.bits = bits;
    z.exps.resize(total);
    std::vector<std::int64_t> small;
    std::vector<BigInt> values;
    if (big) values.resize(total);
    else small.resize(total);
    // Each part moves into its own slice, and is released, on the workers.
    std::vector<std::size_t> index(parts.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    run_parallel(index, workers, [&](std::size_t i) {
        Out& p = parts[i];
        std::copy(p.monomials_.begin(), p.monomials_.end(), z.exps.begin() + static_cast<std::ptrdiff_t>(offset[i]));
        if (!big) {
            std::copy(p.small_.begin(), p.small_.end(), small.begin() + static_cast<std::ptrdiff_t>(offset[i]));
        } else if (p.big_) {
            std::move(p.big_values_.begin(), p.big_values_.end(), values.begin() + static_cast<std::ptrdiff_t>(offset[i]));
        } else {
            for (std::size_t k = 0; k < p.small_.size(); ++k) values[offset[i] + k] = BigInt(p.small_[k]);
        }
        p = Out(0);
        return 0;
    });
    z.coeffs = big ? Coeffs::shrink(std::move(values)) : Coeffs(std::move(small));
    return z;
}

}  // namespace detail

namespace {

using detail::Out;

// Monagan and Pearce's chained heap: a max-heap of monomials, each with the chain of rows
// whose next product has that monomial. An insertion that meets its monomial on its way up
// (or at the top, or where the last one was chained) joins that chain instead of adding an
// entry, so a monomial with many products costs one heap entry, not one per product. The
// same monomial can still stand in two entries; they come off the heap one after the other.
class ChainHeap {
public:
    static constexpr std::uint32_t END = ~std::uint32_t{0};

    explicit ChainHeap(std::size_t rows) : next_(rows, END) {
        h_.reserve(rows + 1);
        h_.push_back({});   // 1-based: the children of i are 2i and 2i + 1
    }
    bool empty() const { return h_.size() == 1; }
    std::uint64_t top() const { return h_[1].sum; }
    // The first row of the top entry's chain.
    std::uint32_t head() const { return h_[1].head; }
    // The row after `row` in its chain, or END.
    std::uint32_t next(std::uint32_t row) const { return next_[row]; }

    void insert(std::uint64_t sum, std::uint32_t row) {
        const std::size_t n = h_.size();
        if (n > 1 && h_[1].sum == sum) return chain(1, row);
        if (last_ != 0 && last_ < n && h_[last_].sum == sum) return chain(last_, row);
        std::size_t i = n;
        while (i > 1) {
            const std::size_t parent = i / 2;
            if (h_[parent].sum == sum) {
                last_ = parent;
                return chain(parent, row);
            }
            if (h_[parent].sum > sum) break;
            i = parent;
        }
        h_.push_back({});
        for (std::size_t k = n; k > i; k /= 2) h_[k] = h_[k / 2];
        h_[i] = {sum, row};
        next_[row] = END;
    }

    // Removes the top entry.
    void pop() {
        const Entry e = h_.back();
        h_.pop_back();
        if (h_.size() > 1) sift_down(e);
    }
    // Puts (sum, row), a chain of one row, in place of the top entry.
    void replace_top(std::uint64_t sum, std::uint32_t row) {
        next_[row] = END;
        sift_down({sum, row});
    }

private:
    struct Entry {
        std::uint64_t sum;
        std::uint32_t head;
    };
    void chain(std::size_t at, std::uint32_t row) {
        next_[row] = h_[at].head;
        h_[at].head = row;
    }
    void sift_down(Entry e) {
        const std::size_t n = h_.size() - 1;
        std::size_t i = 1;
        for (;;) {
            std::size_t c = 2 * i;
            if (c > n) break;
            if (c < n && h_[c + 1].sum > h_[c].sum) ++c;
            if (h_[c].sum <= e.sum) break;
            h_[i] = h_[c];
            i = c;
        }
        h_[i] = e;
    }
    std::vector<Entry> h_;
    std::vector<std::uint32_t> next_;
    std::size_t last_ = 0;
};

// The heap merge over rows (the shorter operand) and columns; `Coef` is std::int64_t or
// BigInt, and `Sum` accumulates the products of one output monomial.
template <class Coef, class Sum, class AddProduct, class PushSum>
void heap_product(const std::vector<std::uint64_t>& re, const std::vector<Coef>& rc,
                  const std::vector<std::uint64_t>& ce, const std::vector<Coef>& cc, Out& out,
                  AddProduct add_product, PushSum push_sum) {
    const std::size_t nrows = re.size(), ncols = ce.size();
    std::vector<std::uint32_t> pos(nrows, 0);
    ChainHeap heap(nrows);
    heap.insert(re[0] + ce[0], 0);
    std::uint64_t pops = 0;
    // Takes the product of row i with its next column; every product entered next is smaller
    // than this one's monomial. A lone row at the top is replaced by its next product.
    auto take = [&](Sum& sum, std::uint32_t i, bool top) {
        add_product(sum, rc[i], cc[pos[i]]);
        const std::uint32_t j = pos[i]++;
        if (j + 1 < ncols) {
            if (top) heap.replace_top(re[i] + ce[j + 1], i);
            else heap.insert(re[i] + ce[j + 1], i);
        } else if (top) {
            heap.pop();
        }
        // Row i + 1 enters when row i leaves its first column.
        if (j == 0 && i + 1 < nrows) heap.insert(re[i + 1] + ce[0], i + 1);
        if ((++pops & 0xFFFF) == 0) interrupt::poll();
    };
    while (!heap.empty()) {
        const std::uint64_t m = heap.top();
        Sum sum{};
        do {
            std::uint32_t i = heap.head();
            if (heap.next(i) == ChainHeap::END) {
                take(sum, i, true);
                continue;
            }
            heap.pop();
            while (i != ChainHeap::END) {
                const std::uint32_t after = heap.next(i);
                take(sum, i, false);
                i = after;
            }
        } while (!heap.empty() && heap.top() == m);
        push_sum(out, m, sum);
    }
}

ZPoly heap_mul(const ZPoly& a, const ZPoly& b, std::uint64_t capacity, const nmod::Modulus* mod) {
    const bool swap = b.len() < a.len();
    const ZPoly& rows = swap ? b : a;
    const ZPoly& cols = swap ? a : b;
    Out out(capacity, mod);
    if (!rows.coeffs.is_big() && !cols.coeffs.is_big()) {
        const auto& rc = rows.coeffs.small();
        const auto& cc = cols.coeffs.small();
        // The sums are below 2^v in magnitude: the narrowest accumulator that holds them, by the
        // rule of the dense product's cells.
        const std::uint64_t v = a.coeffs.max_bits() + b.coeffs.max_bits() + std::bit_width(rows.len());
        auto word = [](std::int64_t& s, std::int64_t x, std::int64_t y) { s += x * y; };
        auto wide = [](__int128& s, std::int64_t x, std::int64_t y) { s += static_cast<__int128>(x) * y; };
        auto acc = [](detail::Acc& s, std::int64_t x, std::int64_t y) { s.add(static_cast<__int128>(x) * y); };
        if (v <= 62) {
            heap_product<std::int64_t, std::int64_t>(rows.exps, rc, cols.exps, cc, out, word,
                                                     [](Out& o, std::uint64_t m, std::int64_t s) {
                                                         if (s != 0) o.push_word(m, s);
                                                     });
        } else if (v <= 126) {
            heap_product<std::int64_t, __int128>(
                rows.exps, rc, cols.exps, cc, out, wide, [](Out& o, std::uint64_t m, __int128 s) {
                    if (s != 0)
                        o.push(m, static_cast<std::uint64_t>(s),
                               static_cast<std::int64_t>(static_cast<unsigned __int128>(s) >> 64), 0);
                });
        } else {
            heap_product<std::int64_t, detail::Acc>(rows.exps, rc, cols.exps, cc, out, acc,
                                                    [](Out& o, std::uint64_t m, const detail::Acc& s) {
                                                        if (!s.is_zero()) o.push(m, s.lo, s.hi, s.carry);
                                                    });
        }
    } else {
        const auto rc = rows.coeffs.to_big(), cc = cols.coeffs.to_big();
        heap_product<BigInt, BigInt>(
            rows.exps, rc, cols.exps, cc, out,
            [](BigInt& s, const BigInt& x, const BigInt& y) { bigint::addmul(s, x, y); },
            [](Out& o, std::uint64_t m, BigInt& s) {
                if (!s.is_zero()) o.push_big(m, std::move(s));
            });
    }
    return std::move(out).finish(a.nvars, a.bits);
}

// The largest number of cells of the dense box over the trailing variables.
constexpr std::uint64_t DENSE_BOX = 8192;

qn::Result<ZPoly> mul_checked(const ZPoly& a, const ZPoly& b, const nmod::Modulus* mod) {
    if (a.is_zero() || b.is_zero()) return ZPoly::zero(a.nvars);
    const std::size_t n = a.nvars;
    qn::check(b.nvars == n, "operands in different numbers of variables");
    if (static_cast<unsigned __int128>(a.len()) * b.len() > MAX_PRODUCTS)
        throw TooLarge{"product too large: " + std::to_string(a.len()) + " by " + std::to_string(b.len()) + " terms"};
    // Row and column indices of the heap are 32-bit; no operand that fits memory is longer.
    qn::check(std::bit_width(std::uint64_t{a.len()}) <= 32 && std::bit_width(std::uint64_t{b.len()}) <= 32, "operand too long");
    // One coefficient of the product: at most min(la, lb) products of the largest magnitudes.
    const std::uint64_t coeff_bits = a.coeffs.max_bits() + b.coeffs.max_bits() +
                                     std::bit_width(std::min(a.len(), b.len()));
    if (!mod && coeff_bits > bigint::MAX_BITS) too_many_bytes(limb_bytes(coeff_bits));
    if (n == 0) {
        BigInt c = bigint::mul_ibig(a.coeffs.value(0), b.coeffs.value(0));
        if (mod) c = BigInt(c.mod_u64(*mod));
        return ZPoly::from_terms(0, {{{}, std::move(c)}});
    }
    const auto da = a.degrees(), db = b.degrees();
    std::vector<std::uint64_t> bounds(n);
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t s;
        if (__builtin_add_overflow(da[i], db[i], &s) || s == ~std::uint64_t{0})
            return qn::err("exponents too large to pack");
        bounds[i] = s + 1;
        largest = std::max(largest, s);
    }
    const std::uint32_t w = std::max<std::uint32_t>(1, std::bit_width(largest));
    if (n > 64 / w)
        return qn::err("exponents too large to pack (" + std::to_string(n) + " variables of " + std::to_string(w) +
                       " bits)");
    // Operands already at width w are read in place.
    ZPoly xo, yo;
    if (a.bits != w) xo = a.repack(w);
    if (b.bits != w) yo = b.repack(w);
    const ZPoly* xp = a.bits != w ? &xo : &a;
    const ZPoly* yp = b.bits != w ? &yo : &b;
    if (mod) {
        // Residue operands keep the accumulated sums small and the product in words; the width
        // stays the one of the operands as given.
        xo = xp->reduce_mod(mod->n()), xp = &xo;
        yo = yp->reduce_mod(mod->n()), yp = &yo;
    }
    const ZPoly& x = *xp;
    const ZPoly& y = *yp;
    if (mod) {
        if (x.is_zero() || y.is_zero()) {
            ZPoly z = ZPoly::zero(n);
            z.bits = w;
            return z;
        }
    }
    // One product of packed integers, where the operands fill enough of their box for it to
    // cost less than the products of their terms.
    if (!mod) {
        if (auto k = detail::mul_kronecker(x, y, bounds)) return std::move(*k);
    }
    std::size_t t = 0;
    std::uint64_t box = 1;
    for (std::size_t i = n; i-- > 0;) {
        if (__builtin_mul_overflow(box, bounds[i], &box) || box > DENSE_BOX) break;
        ++t;
    }
    if (t >= 1) {
        if (auto d = detail::mul_dense(x, y, bounds, t, !x.coeffs.is_big() && !y.coeffs.is_big(), mod))
            return std::move(*d);
    }
    // At most la * lb terms, and at most one per monomial of the box of the bounds.
    std::uint64_t most = a.len() * b.len();
    std::uint64_t all = 1;
    for (auto bound : bounds)
        if (__builtin_mul_overflow(all, bound, &all)) all = ~std::uint64_t{0};
    return heap_mul(x, y, std::min(most, all), mod);
}

}  // namespace

qn::Result<ZPoly> mul(const ZPoly& a, const ZPoly& b) {
    return size_guarded([&] { return mul_checked(a, b, nullptr); });
}

qn::Result<ZPoly> mul_mod(const ZPoly& a, const ZPoly& b, std::uint64_t p) {
    const nmod::Modulus mod(p);
    return size_guarded([&] { return mul_checked(a, b, &mod); });
}

}  // namespace mpoly
