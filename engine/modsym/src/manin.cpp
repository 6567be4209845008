#include "modsym/manin.hpp"
#include "core/parallel.hpp"


#include "core/interrupt.hpp"

namespace modsym {
namespace presentation {

std::pair<std::uint32_t, std::uint8_t> find(std::vector<std::uint32_t>& parent,
                                            std::vector<std::uint8_t>& parity, std::uint32_t x) {
    std::uint32_t root = x;
    std::uint8_t total = 0;
    while (parent[root] != root) {
        total ^= parity[root];
        root = parent[root];
    }
    // Point every symbol of the path at the root; its parity relative to the root is what
    // remains of the total after the bits of the symbols before it.
    std::uint8_t remaining = total;
    for (std::uint32_t y = x; parent[y] != y;) {
        const std::uint32_t next = parent[y];
        const std::uint8_t old_bit = parity[y];
        parent[y] = root;
        parity[y] = remaining;
        remaining ^= old_bit;
        y = next;
    }
    return {root, total};
}

}  // namespace presentation

namespace {

// The signed union-find of the 2-term and sign relations; a relation x = -x kills a class
// (it is zero wherever 2 is invertible, as for the odd primes used downstream).
struct SignedUnion {
    std::vector<std::uint32_t> parent;
    std::vector<std::uint8_t> parity;
    std::vector<std::uint8_t> killed;

    explicit SignedUnion(std::size_t n) : parent(n), parity(n, 0), killed(n, 0) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);
    }

    // Records x_i = (-1)^bit x_j.
    void unite(std::uint32_t i, std::uint32_t j, std::uint8_t bit) {
        const auto [ri, a] = presentation::find(parent, parity, i);
        const auto [rj, c] = presentation::find(parent, parity, j);
        if (ri != rj) {
            parent[ri] = rj;
            parity[ri] = a ^ c ^ bit;
            if (killed[ri]) killed[rj] = 1;
        } else if ((a ^ c ^ bit) == 1) {
            killed[ri] = 1;
        }
    }
};

}  // namespace

Presentation::Presentation(std::uint64_t level) : p1(level), n(level) {
    const std::size_t count = p1.size();
    SignedUnion uf(count);
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        const std::int64_t c = p1.elements[i].first, d = p1.elements[i].second;
        const auto s = static_cast<std::uint32_t>(i);
        uf.unite(s, p1.index(d, -c), 1);   // x(c : d) + x(d : -c) = 0
        uf.unite(s, p1.index(-c, d), 0);   // x(c : d) = x(-c : d)
    }

    constexpr std::uint32_t NONE = UINT32_MAX;
    std::vector<std::uint32_t> number(count, NONE);   // generator number of each root
    classes.assign(count, SymbolClass{0, ZERO});
    for (std::size_t j = 0; j < count; ++j) {
        interrupt::poll();
        const auto [r, s] = presentation::find(uf.parent, uf.parity, static_cast<std::uint32_t>(j));
        if (uf.killed[r]) continue;
        if (number[r] == NONE) {
            number[r] = static_cast<std::uint32_t>(generators.size());
            generators.push_back(Generator{static_cast<std::uint32_t>(j), s});
        }
        classes[j] = SymbolClass{number[r], s};
    }
    uf = SignedUnion(0);
    number = {};

    relations.resize(count);
    qn::parallel_ranges(0, count, 1024, [&](std::size_t first, std::size_t last) {
        interrupt::poll();
        for (std::size_t i = first; i < last; ++i) {
            const std::int64_t c = p1.elements[i].first, d = p1.elements[i].second;
            const std::uint32_t symbols[3] = {p1.index(c, d), p1.index(d, -c - d), p1.index(-c - d, c)};
            RelationRow row;
            for (std::uint32_t k : symbols) {
                const SymbolClass cls = classes[k];
                if (cls.sign == ZERO) continue;
                const std::int64_t delta = cls.sign == PLUS ? 1 : -1;
                std::uint8_t e = 0;
                while (e < row.size && row.entries[e].generator != cls.generator) ++e;
                if (e == row.size) row.entries[row.size++] = RelationEntry{cls.generator, delta};
                else row.entries[e].coefficient += delta;
            }
            // Drop the entries that cancelled, keeping the order of first appearance.
            std::uint8_t kept = 0;
            for (std::uint8_t e = 0; e < row.size; ++e)
                if (row.entries[e].coefficient != 0) row.entries[kept++] = row.entries[e];
            row.size = kept;
            relations[i] = row;
        }
    });
    ngens = generators.size();
}

}  // namespace modsym
