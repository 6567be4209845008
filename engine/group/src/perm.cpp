/*
 * Builds, combines and measures permutations stored as image vectors, where entry i is the image
 * of point i. The two checked constructors turn bad input into an error result, and the other
 * operations assume a bijection of 0..n-1. Products apply the left factor first; powers and
 * conjugation are built on them. Parity and order are derived from the cycle lengths.
 */
#include "group/perm.hpp"

#include <algorithm>
#include <set>

namespace group {

std::string format_images(const std::vector<std::uint32_t>& images) {
    std::string s = "[";
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(images[i]);
    }
    return s + "]";
}

// An in-range list of n images with no repeat must hit each of the n points once, so these two
// tests prove a bijection.
qn::Result<Perm> Perm::from_images(std::vector<std::uint32_t> images) {
    const std::size_t n = images.size();
    std::vector<char> seen(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = images[i];
        if (a >= n || seen[a])
            return qn::err("not a permutation of 0.." + std::to_string(n) + ": " +
                           format_images(images));
        seen[a] = 1;
    }
    return Perm{std::move(images)};
}

qn::Result<Perm> Perm::from_cycles(std::uint32_t n,
                                   const std::vector<std::vector<std::uint32_t>>& cycles) {
    Perm p = identity(n);
    std::vector<char> seen(n, 0);
    for (const auto& c : cycles) {
        for (std::size_t j = 0; j < c.size(); ++j) {
            const std::uint32_t x = c[j];
            if (x >= n)
                return qn::err("point " + std::to_string(x) + " is outside 0.." +
                               std::to_string(n));
            // One seen table spans all the cycles, so a point repeated inside a single cycle is
            // caught too.
            if (seen[x])
                return qn::err("the cycles are not disjoint (point " + std::to_string(x) + ")");
            seen[x] = 1;
            // The modulo closes the cycle: in (0 1 2) the last point 2 maps back to 0. The next
            // point may not be range-checked yet, but the following pass tests it before p is
            // returned.
            p.images[x] = c[(j + 1) % c.size()];
        }
    }
    return p;
}

Perm Perm::identity(std::uint32_t n) {
    Perm p;
    p.images.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) p.images[i] = i;
    return p;
}

bool Perm::is_identity() const {
    for (std::uint32_t i = 0; i < degree(); ++i)
        if (images[i] != i) return false;
    return true;
}

Perm Perm::inv() const {
    Perm r;
    r.images.resize(images.size());
    for (std::uint32_t i = 0; i < degree(); ++i) r.images.at(images[i]) = i;
    return r;
}

Perm Perm::mul(const Perm& other) const {
    qn::check(other.images.size() == images.size(), "permutations of different degree");
    Perm r;
    r.images.resize(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) r.images[i] = other.images.at(images[i]);
    return r;
}

void Perm::mul_in_place(const Perm& other) {
    qn::check(other.images.size() == images.size(), "permutations of different degree");
    const std::uint32_t* o = other.images.data();
    // Each entry depends only on its own old value, so no scratch copy is needed. other must be a
    // different object, or o would read entries already rewritten.
    for (auto& x : images) x = o[x];
}

bool Perm::is_even() const {
    // A cycle of length l is a product of l - 1 transpositions.
    std::size_t transpositions = 0;
    for (auto len : cycle_type()) transpositions += len - 1;
    return transpositions % 2 == 0;
}

Perm Perm::pow(std::int64_t k) const {
    Perm base = k < 0 ? inv() : *this;
    // Negating as unsigned keeps INT64_MIN defined, since its magnitude 2^63 does not fit in
    // int64_t.
    std::uint64_t e = k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
    Perm r = identity(degree());
    // Square and multiply: for k = 5, binary 101, r collects base and base^4.
    while (e) {
        if (e & 1) r = r.mul(base);
        base = base.mul(base);
        e >>= 1;
    }
    return r;
}

// Relabels the cycles by g: if this sends x to y, the result sends g(x) to g(y).
Perm Perm::conj(const Perm& g) const { return g.inv().mul(*this).mul(g); }

std::vector<std::size_t> Perm::cycle_type() const {
    std::vector<char> seen(images.size(), 0);
    std::vector<std::size_t> lens;
    for (std::uint32_t i = 0; i < degree(); ++i) {
        if (seen[i]) continue;
        std::size_t len = 0;
        for (std::uint32_t x = i; !seen[x]; x = images[x]) {
            seen[x] = 1;
            ++len;
        }
        lens.push_back(len);
    }
    // The fixed order gives permutations of the same cycle structure equal vectors, so they can
    // serve as map keys.
    std::sort(lens.begin(), lens.end(), std::greater<>());
    return lens;
}

BigInt Perm::order() const {
    BigInt acc(1);
    std::set<std::size_t> used;
    for (auto len : cycle_type())
        if (used.insert(len).second) acc = acc.lcm(BigInt(static_cast<std::uint64_t>(len)));
    return acc;
}

}  // namespace group
