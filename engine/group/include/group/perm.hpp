#pragma once
// Permutations of 0..n-1 as image lists. Products apply the left factor first:
// (a*b)[i] = b[a[i]], and conjugation is x^g = g^-1 * x * g.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace group {

struct Perm {
    std::vector<std::uint32_t> images;

    // Checks that the list is a bijection of 0..n-1.
    static qn::Result<Perm> from_images(std::vector<std::uint32_t> images);
    // The permutation of 0..n-1 with the given disjoint cycles.
    static qn::Result<Perm> from_cycles(std::uint32_t n,
                                        const std::vector<std::vector<std::uint32_t>>& cycles);
    static Perm identity(std::uint32_t n);

    std::uint32_t degree() const { return static_cast<std::uint32_t>(images.size()); }
    std::uint32_t operator[](std::uint32_t i) const { return images[i]; }
    bool is_identity() const;

    Perm inv() const;
    Perm mul(const Perm& other) const;  // self first, then other
    // self = self * other in place, without allocating: each image is read before it is
    // replaced.
    void mul_in_place(const Perm& other);
    bool is_even() const;
    Perm pow(std::int64_t k) const;
    Perm conj(const Perm& g) const;  // g^-1 * self * g
    BigInt order() const;
    std::vector<std::size_t> cycle_type() const;  // descending, fixed points as 1

    friend bool operator==(const Perm&, const Perm&) = default;
    friend std::strong_ordering operator<=>(const Perm&, const Perm&) = default;
};

// "[2, 0, 1]": the bracketed form of an image list used in messages.
std::string format_images(const std::vector<std::uint32_t>& images);

}  // namespace group

template <>
struct std::hash<group::Perm> {
    std::size_t operator()(const group::Perm& p) const noexcept {
        std::size_t h = std::hash<std::size_t>{}(p.images.size());
        for (auto x : p.images) h = (h ^ x) * 0x100000001b3ULL;
        return h;
    }
};
