#pragma once
// U64Map: the one hash map from 64-bit keys to small values, by open addressing with linear
// probing in one flat array of (key, value) slots. A slot is found by Fibonacci hashing (the
// top bits of x * floor(2^64 / phi)) of x, the key as its hash policy prepares it:
//   MixedKeys (the default) premixes the key the same way and folds the high half of that
//     product into its low half, so that keys differing only in high bits spread, and so do
//     structured keys such as packed monomials, whose plain products gather into long runs
//     of neighbouring slots;
//   NearbyKeys takes the key as it is: keys close to each other land in nearby slots, which
//     keeps a working set that walks through neighbouring keys in cache. For callers that
//     measured it faster on their own keys.
// The table keeps at most half of its slots in use and doubles when it would pass that;
// `reset` empties it for a known number of entries and keeps its storage, so a map reused
// from call to call allocates once. Every key is allowed: the key that marks an empty slot
// is held beside the table.
//
// Iteration (`for_each`) visits the entries in slot order, which depends on the keys, the
// capacity and the hash policy only: the same insertions always give the same order.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qn {

inline constexpr std::uint64_t FIBONACCI = 0x9E3779B97F4A7C15ull;   // floor(2^64 / phi)

struct MixedKeys {
    static std::uint64_t prepare(std::uint64_t key) {
        key *= FIBONACCI;
        return key ^ (key >> 32);
    }
};

struct NearbyKeys {
    static std::uint64_t prepare(std::uint64_t key) { return key; }
};

template <class V, class Hash = MixedKeys>
class U64Map {
public:
    explicit U64Map(std::size_t expected = 0) { reset(expected); }

    // Empties the map and sizes it for `expected` entries without growing.
    void reset(std::size_t expected) {
        std::size_t cap = MIN_CAPACITY;
        while (cap < 2 * expected) cap *= 2;
        slots_.assign(cap, Slot{EMPTY, V{}});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
        size_ = 0;
        has_empty_key_ = false;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    V* find(std::uint64_t key) {
        if (key == EMPTY) return has_empty_key_ ? &empty_key_value_ : nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = slot(key);; s = (s + 1) & mask) {
            if (slots_[s].key == key) return &slots_[s].value;
            if (slots_[s].key == EMPTY) return nullptr;
        }
    }
    const V* find(std::uint64_t key) const { return const_cast<U64Map*>(this)->find(key); }

    // The value of `key`, inserted as `value` when absent; the flag tells whether it was.
    std::pair<V*, bool> try_emplace(std::uint64_t key, const V& value) {
        if (key == EMPTY) {
            const bool fresh = !has_empty_key_;
            if (fresh) {
                has_empty_key_ = true;
                empty_key_value_ = value;
                ++size_;
            }
            return {&empty_key_value_, fresh};
        }
        if (2 * (size_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = slot(key);; s = (s + 1) & mask) {
            if (slots_[s].key == key) return {&slots_[s].value, false};
            if (slots_[s].key == EMPTY) {
                slots_[s] = Slot{key, value};
                ++size_;
                return {&slots_[s].value, true};
            }
        }
    }
    V& operator[](std::uint64_t key) { return *try_emplace(key, V{}).first; }

    // f(key, value) for every entry, in slot order (the empty-slot key last).
    template <class F>
    void for_each(F&& f) const {
        for (const Slot& s : slots_)
            if (s.key != EMPTY) f(s.key, s.value);
        if (has_empty_key_) f(EMPTY, empty_key_value_);
    }

private:
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
    static constexpr std::size_t MIN_CAPACITY = 16;

    struct Slot {
        std::uint64_t key;
        V value;
    };

    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>((Hash::prepare(key) * FIBONACCI) >> shift_);
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(2 * old.size(), Slot{EMPTY, V{}});
        shift_ -= 1;
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& o : old) {
            if (o.key == EMPTY) continue;
            std::size_t s = slot(o.key);
            while (slots_[s].key != EMPTY) s = (s + 1) & mask;
            slots_[s] = o;
        }
    }

    std::vector<Slot> slots_;
    unsigned shift_ = 0;
    std::size_t size_ = 0;
    bool has_empty_key_ = false;
    V empty_key_value_{};
};

}  // namespace qn
