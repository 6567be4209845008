#pragma once
// Word operations on packed monomials whose fields keep their top bit free, shared by F4 and
// signature F4, and the diagnostics of the F4 engines (QN_F4_DEBUG).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mpoly/order.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::f4 {

// Diagnostics, one copy per thread and never reset.

// Start of the diagnostic clock of this thread, set by the first line that reads it.
inline thread_local std::optional<std::chrono::steady_clock::time_point> T0;
// Seconds spent in preprocessing, matrix building and elimination while QN_F4_DEBUG is set.
inline thread_local std::array<double, 3> PHASES{};
// Columns of the last matrix built on this thread.
inline thread_local std::size_t LASTCOLS = 0;

// Seconds since T0 (which is set to now when unset); 0 if the clock went backwards.
double seconds_since_t0();

}  // namespace mpoly::f4

namespace mpoly::f4::detail {

inline constexpr std::uint32_t NONE = 0xffffffffu;

// The top bit of each of the nvars fields.
inline std::uint64_t guard_of(std::size_t nvars, std::uint32_t bits) {
    std::uint64_t g = 0;
    for (std::size_t j = 0; j < nvars; ++j) g |= std::uint64_t{1} << (j * bits + bits - 1);
    return g;
}

// The lowest bit of each field.
inline std::uint64_t field_lows(std::uint64_t guard, std::uint32_t bits) { return guard >> (bits - 1); }

// The guard bit of every field of x that is not zero: x_f + 2^(b-1) - 1 reaches the top bit
// exactly when x_f >= 1, and no field borrows from its neighbour.
inline std::uint64_t nonzero_fields(std::uint64_t x, std::uint64_t guard, std::uint64_t lows) {
    return ((x | guard) - lows) & guard;
}

// The fieldwise maximum: (a_f + 2^(b-1)) - b_f has its top bit set exactly when a_f >= b_f,
// and spreading those bits over their fields selects a's fields there.
inline std::uint64_t lcm(std::uint64_t a, std::uint64_t b, std::uint64_t guard, std::uint32_t bits) {
    const std::uint64_t ge = ((a | guard) - b) & guard;
    const std::uint64_t sel = (ge - (ge >> (bits - 1))) | ge;
    return (a & sel) | (b & ~sel);
}

// The sum of the N fields of b bits (N >= 2, so b <= 32), unrolled.
template <std::size_t N>
inline std::uint64_t field_sum(std::uint64_t m, unsigned b, std::uint64_t mask) {
    std::uint64_t d = m & mask;
    #pragma GCC unroll 16
    for (std::size_t j = 1; j < N; ++j) d += (m >> (j * b)) & mask;
    return d;
}

inline std::uint64_t total_degree(std::uint64_t m, std::size_t nvars, std::uint32_t bits) {
    const std::uint64_t mask = field_mask(bits);
    return order::detail::by_fields(nvars, [&](auto fields) {
        constexpr std::size_t N = decltype(fields)::value;
        if constexpr (N != 0 && N <= 8) {
            if (bits == 8) return order::detail::degree8<N>(m);
        }
        if constexpr (N != 0) return field_sum<N>(m, bits, mask);
        std::uint64_t d = 0;
        for (std::size_t j = 0; j < nvars; ++j) d += (m >> (j * bits)) & mask;
        return d;
    });
}

// Packed monomials numbered in the order they are first met, by open addressing.
class MonoIndex {
public:
    explicit MonoIndex(std::size_t expected = 1024) { init(expected); }
    // The same on the storage of `slots` and `monos` (their contents are dropped).
    MonoIndex(std::size_t expected, std::vector<std::uint32_t>&& slots, std::vector<std::uint64_t>&& monos)
        : slots_(std::move(slots)), monos_(std::move(monos)) {
        monos_.clear();
        init(expected);
    }

    // Hands over the storage; the index is not used afterwards.
    std::vector<std::uint32_t>& slot_storage() { return slots_; }
    std::vector<std::uint64_t>& mono_storage() { return monos_; }

    std::size_t size() const { return monos_.size(); }
    std::uint64_t mono(std::uint32_t i) const { return monos_[i]; }
    const std::vector<std::uint64_t>& monos() const { return monos_; }

    // The number of m, numbering it when new (then `fresh` is set).
    std::uint32_t intern(std::uint64_t m, bool& fresh) {
        std::size_t s = slot(m);
        for (;; s = (s + 1) & mask_) {
            const std::uint32_t v = slots_[s];
            if (v == 0) break;
            if (monos_[v - 1] == m) {
                fresh = false;
                return v - 1;
            }
        }
        if (2 * (monos_.size() + 1) > slots_.size()) s = grow_for(m);
        monos_.push_back(m);
        slots_[s] = static_cast<std::uint32_t>(monos_.size());
        fresh = true;
        return static_cast<std::uint32_t>(monos_.size() - 1);
    }
    // Numbers mono_at(j) for j in [0, count) into o[j], the new numbers also into `fresh` (in
    // order); false when one of them has a bit of `mask_out`. The table stays in locals
    // between insertions.
    template <class MonoAt>
    bool intern_each(std::size_t count, MonoAt&& mono_at, std::uint64_t mask_out, std::uint32_t* o,
                     std::vector<std::uint32_t>& fresh) {
        const std::uint32_t* slots = slots_.data();
        const std::uint64_t* monos = monos_.data();
        std::size_t mask = mask_;
        unsigned shift = shift_;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint64_t m = mono_at(j);
            if (m & mask_out) return false;
            std::size_t s = (m * 0x9E3779B97F4A7C15ull) >> shift;
            std::uint32_t v;
            for (;; s = (s + 1) & mask) {
                v = slots[s];
                if (v == 0 || monos[v - 1] == m) break;
            }
            if (v == 0) {
                if (2 * (monos_.size() + 1) > slots_.size()) s = grow_for(m);
                monos_.push_back(m);
                v = static_cast<std::uint32_t>(monos_.size());
                slots_[s] = v;
                fresh.push_back(v - 1);
                slots = slots_.data();
                monos = monos_.data();
                mask = mask_;
                shift = shift_;
            }
            o[j] = v - 1;
        }
        return true;
    }
    // The number of m, or NONE.
    std::uint32_t find(std::uint64_t m) const {
        for (std::size_t s = slot(m);; s = (s + 1) & mask_) {
            const std::uint32_t v = slots_[s];
            if (v == 0) return NONE;
            if (monos_[v - 1] == m) return v - 1;
        }
    }

private:
    void init(std::size_t expected) {
        std::size_t cap = 64;
        while (cap < 2 * expected) cap *= 2;
        resize(cap);
        monos_.reserve(expected);
    }
    std::size_t slot(std::uint64_t m) const { return (m * 0x9E3779B97F4A7C15ull) >> shift_; }
    void resize(std::size_t cap) {
        slots_.assign(cap, 0);
        mask_ = cap - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
        for (std::size_t i = 0; i < monos_.size(); ++i) {
            std::size_t s = slot(monos_[i]);
            while (slots_[s] != 0) s = (s + 1) & mask_;
            slots_[s] = static_cast<std::uint32_t>(i + 1);
        }
    }
    // Doubles the table and returns the free slot of m (which is absent).
    __attribute__((noinline)) std::size_t grow_for(std::uint64_t m) {
        resize(2 * slots_.size());
        std::size_t s = slot(m);
        while (slots_[s] != 0) s = (s + 1) & mask_;
        return s;
    }

    std::vector<std::uint32_t> slots_;   // 0 = empty, else number + 1
    std::vector<std::uint64_t> monos_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
};

// "[e1, e2, ...]": the exponents of a packed monomial, for the trace lines.
inline std::string exponents(std::uint64_t m, std::size_t nvars, std::uint32_t bits) {
    std::string s = "[";
    for (std::size_t i = 0; i < nvars; ++i) {
        if (i) s += ", ";
        s += std::to_string(exponent(m, i, nvars, bits));
    }
    return s + "]";
}

// One line of the debug trace on stderr (printf format, cut at 511 bytes).
void trace_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The environment variable is set to exactly "0": a road of the engines switched off.
inline bool switched_off(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "0") == 0;
}

}  // namespace mpoly::f4::detail
