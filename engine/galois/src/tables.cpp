/*
 * Turns text tables of transitive groups into TGroup records and serves them by degree, together
 * with seed texts for invariants. The first request for a degree parses its text under a once flag
 * and stores the result in a static array indexed by degree; later requests only read it. Group
 * tables are parsed strictly and panic on malformed text, while malformed seed lines are skipped,
 * so a lookup just finds no seed.
 */
#include "galois/tables.hpp"

#include <array>
#include <mutex>
#include <unordered_map>

#include "core/error.hpp"
#include "tables_data.hpp"

namespace galois::tables {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Kept lines: comments ('#' first) and blank lines are dropped, a CR before the LF too.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // A last line without a newline is kept too: find then returns npos, and substr takes the
        // rest of the text.
        const std::size_t e = text.find('\n');
        std::string_view line = text.substr(0, e);
        text = e == std::string_view::npos ? std::string_view() : text.substr(e + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '#') continue;
        if (trim(line).empty()) continue;
        out.push_back(line);
    }
    return out;
}

// Runs of white space count as one separator, so no empty token is returned.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !is_space(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Unlike split_ws this keeps empty fields: "a,,b" gives three parts, and an empty text gives one
// empty part. A stray comma in a permutation therefore reaches number as an empty string and is
// refused.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t e = s.find(sep);
        out.push_back(s.substr(0, e));
        if (e == std::string_view::npos) return out;
        s.remove_prefix(e + 1);
    }
}

// Decimal digits with an optional leading '+', at most `max`.
std::optional<u128> number(std::string_view s, u128 max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    u128 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned d = static_cast<unsigned>(c - '0');
        // Tests for overflow before multiplying. With max 255 and v = 25, the digit 5 passes since
        // (255 - 5) / 10 = 25, and the digit 6 fails since (255 - 6) / 10 = 24. max must be at
        // least 9, or max - d would wrap around.
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Makes a failed parse fatal; what is the text quoted in the message.
u128 need(std::optional<u128> v, std::string_view what) {
    if (!v) qn::panic("malformed transitive-group table: bad number '" + std::string(what) + "'");
    return *v;
}

constexpr u128 U128_MAX = ~u128{0};

// Reads tokens of cycle lengths and a count: for n = 5, "2.2.1:15" means 15 elements with cycle
// lengths 2, 2 and 1. The lengths must add up to n, so fixed points have to be written out as 1.
std::vector<std::pair<std::vector<std::size_t>, u128>> read_types(std::string_view body, std::size_t n) {
    std::vector<std::pair<std::vector<std::size_t>, u128>> out;
    for (auto tok : split_ws(body)) {
        const std::size_t c = tok.find(':');
        if (c == std::string_view::npos) qn::panic("malformed transitive-group table: cycle type without count");
        std::vector<std::size_t> type;
        std::size_t sum = 0;
        for (auto part : split(tok.substr(0, c), '.')) {
            type.push_back(static_cast<std::size_t>(need(number(part, SIZE_MAX), part)));
            sum += type.back();
        }
        if (sum != n) qn::panic("malformed transitive-group table: cycle type of the wrong degree");
        out.emplace_back(std::move(type), need(number(tok.substr(c + 1), U128_MAX), tok));
    }
    return out;
}

// Each token is a group number, a colon and the images of a conjugating permutation, as in
// "3:2,1,3". The degree is not known here, so parse_degree checks it afterwards.
std::vector<std::pair<std::size_t, group::Perm>> read_maximal(std::string_view body) {
    std::vector<std::pair<std::size_t, group::Perm>> out;
    for (auto tok : split_ws(body)) {
        const std::size_t c = tok.find(':');
        if (c == std::string_view::npos) qn::panic("malformed transitive-group table: maximal subgroup without ':'");
        out.emplace_back(static_cast<std::size_t>(need(number(tok.substr(0, c), SIZE_MAX), tok)),
                         perm(tok.substr(c + 1)));
    }
    return out;
}

constexpr std::array<std::size_t, 16> DEGREES{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 19, 23};

}  // namespace

bool tabulated(std::size_t n) {
    for (auto d : DEGREES)
        if (d == n) return true;
    return false;
}

// Returns what follows the first semicolon of each kept line. The key before it is dropped, so the
// caller matches bodies to groups by position alone, and the order of the lines matters.
std::vector<std::string_view> keyed(std::string_view text) {
    std::vector<std::string_view> out;
    for (auto line : lines(text)) {
        const std::size_t c = line.find(';');
        if (c == std::string_view::npos) qn::panic("malformed transitive-group table: line without ';'");
        out.push_back(trim(line.substr(c + 1)));
    }
    return out;
}

group::Perm perm(std::string_view text) {
    std::vector<std::uint32_t> images;
    for (auto part : split(text, ',')) {
        const u128 v = need(number(part, 0xffffffffu), part);
        // The text counts points from 1 and the program from 0: "2,3,1" becomes the images 1, 2,
        // 0.
        images.push_back(static_cast<std::uint32_t>(v) - 1);
    }
    auto p = group::Perm::from_images(std::move(images));
    if (!p) qn::panic("malformed transitive-group table: " + p.error());
    return std::move(p).value();
}

// Joins three texts by position: kept line i of each describes the same group. A group line holds
// the order, the generators and an optional name, separated by semicolons.
std::vector<TGroup> parse_degree(std::size_t n, std::string_view groups, std::string_view cycle_types,
                                 std::string_view maximal) {
    const auto types = keyed(cycle_types);
    const auto maxes = keyed(maximal);
    const auto rows = lines(groups);
    // Surplus body lines are ignored, but too few would make the indexing below run past the end.
    if (types.size() < rows.size() || maxes.size() < rows.size())
        qn::panic("malformed transitive-group table: fewer body lines than groups");
    std::vector<TGroup> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto fields = split(rows[i], ';');
        if (fields.size() < 2) qn::panic("malformed transitive-group table: missing field");
        TGroup g;
        g.cycle_types = read_types(types[i], n);
        g.maximal = read_maximal(maxes[i]);
        g.order = need(number(trim(fields[0]), U128_MAX), fields[0]);
        g.name = fields.size() >= 3 ? std::string(trim(fields[2])) : std::string();
        for (auto tok : split_ws(fields[1])) {
            g.gens.push_back(perm(tok));
            if (g.gens.back().degree() != n) qn::panic("malformed transitive-group table: generator of the wrong degree");
        }
        for (const auto& [j, y] : g.maximal)
            if (y.degree() != n) qn::panic("malformed transitive-group table: conjugator of the wrong degree");
        g.n = n;
        // Groups are numbered from 1, the same numbering that the maximal-subgroup lists and the
        // seed keys use.
        g.k = i + 1;
        out.push_back(std::move(g));
    }
    return out;
}

// Reads lines such as "5:0; seed" into the key (5, 0) and the trimmed rest. The returned views
// point into the given text, which must outlive them. No spaces are allowed around the colon,
// because number accepts digits only.
std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string_view>> parse_seeds(std::string_view text) {
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string_view>> out;
    for (auto line : lines(text)) {
        const std::size_t c = line.find(';');
        if (c == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, c));
        const std::size_t colon = key.find(':');
        if (colon == std::string_view::npos) continue;
        const auto k = number(key.substr(0, colon), SIZE_MAX);
        const auto mi = number(key.substr(colon + 1), SIZE_MAX);
        if (!k || !mi) continue;
        out.push_back({{static_cast<std::size_t>(*k), static_cast<std::size_t>(*mi)}, trim(line.substr(c + 1))});
    }
    return out;
}

namespace {

struct PairHash {
    std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const noexcept {
        // Multiplying one half first keeps swapped pairs apart; a bare exclusive or would give (1,
        // 2) and (2, 1) the same hash.
        return p.first * 0x9e3779b97f4a7c15ULL ^ p.second;
    }
};
using SeedMap = std::unordered_map<std::pair<std::size_t, std::size_t>, std::string_view, PairHash>;

// The arrays have 24 slots so that degrees up to 23 index them directly. A slot is written only
// inside its once call, so the references handed out stay valid and reading needs no lock.
std::array<std::once_flag, 24> TABLES_ONCE;
std::array<std::vector<TGroup>, 24> TABLES;
std::array<std::once_flag, 24> SEEDS_ONCE;
std::array<SeedMap, 24> SEEDS;

// Degrees with a seeds text: bit n - 2 of this mask (2..13, 17, 19, 23).
constexpr std::uint32_t SEED_DEGREES = 0x228FFF;

}  // namespace

const std::vector<TGroup>& transitive_groups(std::size_t n) {
    // Must come before the once call, since it also keeps n within the arrays.
    if (!tabulated(n))
        qn::panic("transitive groups are tabulated for degrees 1..13, 17, 19, 23, not " + std::to_string(n));
    std::call_once(TABLES_ONCE[n], [n] {
        // Degree 1 is built here rather than parsed: one group of order 1, with a single element
        // of cycle type {1} and no generators.
        if (n == 1) {
            TGroup g;
            g.order = 1;
            g.name = "1";
            g.cycle_types = {{{1}, 1}};
            g.n = 1;
            g.k = 1;
            TABLES[1] = {g};
            return;
        }
        TABLES[n] = parse_degree(n, data::GROUPS[n], data::CYCLE_TYPES[n], data::MAXIMAL[n]);
    });
    return TABLES[n];
}

// Finds the seed of maximal subgroup mi, counted from 0, of group k, counted from 1. A degree
// without seeds gets an empty map, so the answer is empty rather than an error.
std::optional<std::string_view> invariant_seed(std::size_t n, std::size_t k, std::size_t mi) {
    qn::check(n < 24, "index out of bounds: the degree of a seed lookup is beyond 23");
    std::call_once(SEEDS_ONCE[n], [n] {
        // Testing n < 2 first keeps n - 2 from wrapping to a huge shift. Degree 17 tests bit 15,
        // which is set; degree 14 tests bit 12, which is clear.
        if (n < 2 || ((SEED_DEGREES >> (n - 2)) & 1) == 0) return;
        // If a key occurs twice, the later line wins.
        for (auto& [key, seed] : parse_seeds(data::SEEDS[n])) SEEDS[n][key] = seed;
    });
    const auto it = SEEDS[n].find({k, mi});
    if (it == SEEDS[n].end()) return std::nullopt;
    return it->second;
}

}  // namespace galois::tables
