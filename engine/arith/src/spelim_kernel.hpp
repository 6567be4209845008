#pragma once
// The arithmetic shared by every elimination of the sparse eliminator: Barrett reduction of
// accumulator entries in [0, p^2), applying a monic pivot row, and the walk that turns a
// loaded accumulator into a reduced row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arith/spelim.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"

namespace spelim::kernel {

// Marks "no row" in position tables and non-pivot numberings.
inline constexpr std::uint32_t NONE = 0xffffffffu;
// Every prime handed to the eliminator lies below 2^31.
inline constexpr std::uint64_t PRIME_BOUND = std::uint64_t{1} << 31;

// p together with p^2 and its word reduction.
struct Field {
    std::uint64_t p;
    std::int64_t p2;
    nmod::Barrett barrett;

    explicit Field(std::uint32_t prime)
        : p(checked(prime)), p2(static_cast<std::int64_t>(p * p)), barrett(p) {}

    std::uint64_t reduce(std::uint64_t x) const { return barrett.reduce(x); }

private:
    static std::uint64_t checked(std::uint32_t prime) {
        if (prime == 0) qn::panic("division by zero: the prime p is 0");
        // Accumulator entries and products stay below p^2, and two of them must sum below
        // 2^63 (and below 2^64 in the unsigned multiply-add of the column blocks).
        if (prime >= PRIME_BOUND) qn::panic("sparse elimination needs a prime below 2^31");
        return prime;
    }
};

[[noreturn]] inline void column_out_of_range() { qn::panic("sparse row column out of range"); }

// acc -= t * (row without its leading entry), entries kept in [0, p^2); returns the row's
// last column, by which the caller raises the walk's bound. Inlined into every walk: most
// pivot rows are short, and a call costs about as much as applying one.
[[gnu::always_inline]] inline void apply_entries(std::int64_t* acc, const std::uint32_t* cols,
                                                  const std::uint32_t* vals, std::size_t len, std::int64_t t,
                                                  std::int64_t p2) {
    // Two entries per turn: the columns are distinct, so each entry is still updated once.
    std::size_t j = 1;
    for (; j + 1 < len; j += 2) {
        std::int64_t a = acc[cols[j]] - t * static_cast<std::int64_t>(vals[j]);
        acc[cols[j]] = a < 0 ? a + p2 : a;
        std::int64_t b = acc[cols[j + 1]] - t * static_cast<std::int64_t>(vals[j + 1]);
        acc[cols[j + 1]] = b < 0 ? b + p2 : b;
    }
    if (j < len) {
        std::int64_t a = acc[cols[j]] - t * static_cast<std::int64_t>(vals[j]);
        acc[cols[j]] = a < 0 ? a + p2 : a;
    }
}

[[gnu::always_inline]] inline std::size_t apply(std::int64_t* acc, std::size_t ncols, const Row& r,
                                                std::int64_t t, std::int64_t p2) {
    const std::size_t len = std::min(r.cols.size(), r.vals.size());
    if (len == 0) qn::panic("empty pivot row");
    const std::uint32_t* cols = r.cols.data();
    if (cols[r.cols.size() - 1] >= ncols) column_out_of_range();
    apply_entries(acc, cols, r.vals.data(), len, t, p2);
    return cols[r.cols.size() - 1];
}

// The same for a pivot held as a view, whose columns the caller checked against ncols when it
// took the view in (see check_view).
[[gnu::always_inline]] inline std::size_t apply(std::int64_t* acc, std::size_t, const RowView& r, std::int64_t t,
                                                std::int64_t p2) {
    // The odd entry and then an odd pair first, the rest four at a time from one index: the
    // pivots are short (a dozen entries), and the loop's own bookkeeping is a fifth of each
    // entry's instructions when taken two at a time.
    const std::uint32_t* c = r.cols + 1;
    const std::uint32_t* v = r.vals + 1;
    const std::size_t n = r.len - 1;
    auto one = [acc, t, p2](std::uint32_t col, std::uint32_t val) {
        const std::int64_t a = acc[col] - t * static_cast<std::int64_t>(val);
        acc[col] = a < 0 ? a + p2 : a;
    };
    if ((n & 1) != 0) {
        one(c[0], v[0]);
        ++c;
        ++v;
    }
    if ((n & 2) != 0) {
        one(c[0], v[0]);
        one(c[1], v[1]);
        c += 2;
        v += 2;
    }
    for (std::size_t i = 0, m = n & ~std::size_t{3}; i < m; i += 4) {
        one(c[i], v[i]);
        one(c[i + 1], v[i + 1]);
        one(c[i + 2], v[i + 2]);
        one(c[i + 3], v[i + 3]);
    }
    return r.cols[r.len - 1];
}

// A view's columns lie below ncols (they ascend, so its last one decides); unwinds otherwise.
inline void check_view(const RowView& r, std::size_t ncols) {
    if (r.len != 0 && r.cols[r.len - 1] >= ncols) column_out_of_range();
}

// Loads a view into a clean accumulator (zero values included: they leave the entry zero);
// returns its largest column. The columns ascend, so the last one alone is checked.
inline std::size_t load(std::int64_t* acc, std::size_t ncols, const RowView& r) {
    // The view's fields in locals: the stores into acc could otherwise alias them.
    const std::uint32_t* const cols = r.cols;
    const std::uint32_t* const vals = r.vals;
    const std::size_t len = r.len;
    check_view(r, ncols);
    for (std::size_t i = 0; i < len; ++i) acc[cols[i]] = vals[i];
    return cols[len - 1];
}

// Loads a row into a clean accumulator; returns its largest column.
inline std::size_t load(std::int64_t* acc, std::size_t ncols, const Row& r) {
    const std::size_t len = std::min(r.cols.size(), r.vals.size());
    for (std::size_t i = 0; i < len; ++i) {
        if (r.cols[i] >= ncols) column_out_of_range();
        acc[r.cols[i]] = r.vals[i];
    }
    return r.cols[len - 1];
}

// The walk from column s to the bound e (raised by every pivot applied, never past the last
// column): each nonzero reduced entry is either eliminated by the row find(c) returns or
// becomes an entry of the result, written to oc and ov (room for ncols entries each; they may
// not overlap a row find returns); returns the number of entries. Every touched entry lies in
// [s, final bound], so the accumulator is zero afterwards. ncols > 0.
template <class Find>
[[gnu::always_inline]] inline std::size_t walk_raw(std::uint32_t* const oc, std::uint32_t* const ov,
                                                   std::int64_t* acc, std::size_t ncols, std::size_t s,
                                                   std::size_t e, const Field& f, Find&& find) {
    std::size_t k = 0;
    const std::int64_t p2 = f.p2;
    const nmod::Barrett red = f.barrett;
    e = std::min(e, ncols - 1);
    for (std::size_t c = s;; ++c) {
        const std::int64_t raw = acc[c];
        if (raw != 0) {
            acc[c] = 0;
            const std::uint64_t x = red.reduce(static_cast<std::uint64_t>(raw));
            if (x != 0) {
                if (const auto* piv = find(c)) {
                    e = std::max(e, apply(acc, ncols, *piv, static_cast<std::int64_t>(x), p2));
                } else {
                    oc[k] = static_cast<std::uint32_t>(c);
                    ov[k] = static_cast<std::uint32_t>(x);
                    ++k;
                }
            }
        }
        if (c >= e) break;
    }
    return k;
}

// The walk of walk_raw, whose result replaces `out` (its buffers reused; out may be the row
// that was loaded, but not a row find returns).
template <class Find>
void walk_into(Row& out, std::int64_t* acc, std::size_t ncols, std::size_t s, std::size_t e,
               const Field& f, Find&& find) {
    // The entries gather in per-thread buffers and are copied once into a row of the right
    // size, instead of growing every result row step by step. The walk meets each column once,
    // so ncols slots are enough and are written without a capacity check.
    thread_local std::vector<std::uint32_t> cols, vals;
    if (ncols == 0) {
        out.cols.clear();
        out.vals.clear();
        return;
    }
    if (cols.size() < ncols) {
        cols.resize(ncols);
        vals.resize(ncols);
    }
    const std::size_t k = walk_raw(cols.data(), vals.data(), acc, ncols, s, e, f, find);
    out.cols.assign(cols.data(), cols.data() + k);
    out.vals.assign(vals.data(), vals.data() + k);
}

template <class Find>
Row walk(std::int64_t* acc, std::size_t ncols, std::size_t s, std::size_t e, const Field& f,
         Find&& find) {
    Row out;
    walk_into(out, acc, ncols, s, e, f, find);
    return out;
}

// The inverse of c modulo p by the extended Euclidean algorithm (gcd(c, p) = 1 assumed).
inline std::uint64_t inverse(std::uint64_t c, std::uint64_t p) {
    std::int64_t r0 = static_cast<std::int64_t>(p), r1 = static_cast<std::int64_t>(c);
    std::int64_t s0 = 0, s1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        std::int64_t t = r0 - q * r1;
        r0 = r1;
        r1 = t;
        t = s0 - q * s1;
        s0 = s1;
        s1 = t;
    }
    std::int64_t u = s0 % static_cast<std::int64_t>(p);
    if (u < 0) u += static_cast<std::int64_t>(p);
    return static_cast<std::uint64_t>(u);
}

inline void make_monic(Row& r, std::uint32_t p) {
    if (r.vals.empty() || r.vals[0] == 1) return;
    if (p == 0) qn::panic("division by zero: the prime p is 0");
    const std::uint64_t u = inverse(r.vals[0], p);
    for (auto& v : r.vals) v = static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * u) % p);
}

// The n > 0 values times the inverse of the first, the products (below p^2) reduced by the
// field's Barrett reduction instead of a division each.
inline void make_monic(std::uint32_t* vals, std::size_t n, const Field& f) {
    if (vals[0] == 1) return;
    const std::uint64_t u = inverse(vals[0], f.p);
    for (std::size_t i = 0; i < n; ++i) vals[i] = static_cast<std::uint32_t>(f.reduce(vals[i] * u));
}

}  // namespace spelim::kernel
