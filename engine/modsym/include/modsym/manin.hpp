#pragma once
// The weight-2 Manin presentation of Gamma0(N), sign +1: the Manin symbols x(c : d) modulo
// the 2-term relations x(c : d) + x(d : -c) = 0 and the sign relations x(c : d) = x(-c : d),
// which identify each symbol with plus or minus a generator (or kill it), and the
// three-term relations x(c : d) + x(d : -c - d) + x(-c - d : c) = 0 as sparse rows over the
// generators.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "modsym/p1list.hpp"

namespace modsym {

// Sign of a symbol relative to its generator.
inline constexpr std::uint8_t PLUS = 0;
inline constexpr std::uint8_t MINUS = 1;
inline constexpr std::uint8_t ZERO = 2;   // the symbol is zero

struct SymbolClass {
    std::uint32_t generator;
    std::uint8_t sign;   // PLUS, MINUS or ZERO
};

struct Generator {
    std::uint32_t symbol;   // the smallest symbol of the class
    std::uint8_t sign;      // that symbol's sign with respect to the generator
};

// One entry of a relation row: coefficient of a generator.
struct RelationEntry {
    std::uint32_t generator;
    std::int64_t coefficient;
    bool operator==(const RelationEntry&) const = default;
};

// A three-term row holds at most three entries; stored inline to avoid a heap block per
// symbol, which would dominate the memory of large levels.
struct RelationRow {
    RelationEntry entries[3];
    std::uint8_t size = 0;
    std::span<const RelationEntry> view() const { return {entries, size}; }
};

class Presentation {
public:
    explicit Presentation(std::uint64_t n);

    P1List p1;
    std::vector<SymbolClass> classes;     // one per symbol
    std::vector<RelationRow> relations;   // the three-term row starting at each symbol
    std::vector<Generator> generators;
    std::uint64_t n = 0;
    std::uint64_t ngens = 0;
};

namespace presentation {

// Root of x and the parity of x relative to it, with path compression.
std::pair<std::uint32_t, std::uint8_t> find(std::vector<std::uint32_t>& parent,
                                            std::vector<std::uint8_t>& parity, std::uint32_t x);

}  // namespace presentation
}  // namespace modsym
