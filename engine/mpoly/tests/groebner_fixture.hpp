#pragma once
// The Groebner fixtures (engine/mpoly/tests/data, from scripts/oracles/groebner_singular.py):
// the generators of the benchmark and random systems, and the reduced bases Singular gives
// for them, with the canonical text and hash the script uses to compare bases.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mpoly/qpoly.hpp"

namespace groebner_fixture {

struct System {
    std::string name;
    std::size_t nvars = 0;
    std::vector<std::string> gens;   // the text form, integer coefficients
};

struct Basis {
    std::string system;
    std::uint64_t p = 0;
    std::string order;               // "dp" or "lp"
    std::size_t count = 0;
    bool full = false;
    std::string canonical;           // when full
    std::uint64_t hash = 0;          // when not full
};

inline std::string data_path(const std::string& dir, const char* name) { return dir + "/engine/mpoly/tests/data/" + name; }

inline std::map<std::string, System> systems(const std::string& root) {
    std::ifstream in(data_path(root, "groebner_systems.txt"));
    if (!in) throw std::runtime_error("missing groebner_systems.txt");
    std::map<std::string, System> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word;
        System s;
        std::size_t n = 0;
        head >> word >> s.name >> s.nvars >> n;
        for (std::size_t i = 0; i < n; ++i) {
            std::getline(in, line);
            s.gens.push_back(line);
        }
        out[s.name] = s;
    }
    return out;
}

inline std::vector<Basis> bases(const std::string& root) {
    std::ifstream in(data_path(root, "groebner_bases.txt"));
    if (!in) throw std::runtime_error("missing groebner_bases.txt");
    std::vector<Basis> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word, kind;
        Basis b;
        head >> word >> b.system >> b.p >> b.order >> b.count >> kind;
        if (kind == "full") {
            b.full = true;
            std::vector<std::string> elems;
            for (std::size_t i = 0; i < b.count; ++i) {
                std::getline(in, line);
                elems.push_back(line);
            }
            for (std::size_t i = 0; i < elems.size(); ++i) b.canonical += (i ? "\n" : "") + elems[i];
        } else {
            std::string h;
            head >> h;
            b.hash = std::stoull(h, nullptr, 16);
        }
        out.push_back(b);
    }
    return out;
}

// A reduced basis over the rationals from groebner_q.txt: its elements' canonical lines
// (terms "e1,...,en:c" by decreasing exponent vector, c in lowest terms, the lines sorted)
// when full, else the hash of those lines joined by newlines.
struct QBasis {
    std::string system, order;
    std::size_t count = 0;
    bool full = false;
    std::vector<std::string> elems;
    std::uint64_t hash = 0;
};

// The random systems of groebner_q.txt (added to `systems`) and its bases.
inline std::vector<QBasis> q_bases(const std::string& root, std::map<std::string, System>& systems) {
    std::ifstream in(data_path(root, "groebner_q.txt"));
    if (!in) throw std::runtime_error("missing groebner_q.txt");
    std::vector<QBasis> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word;
        head >> word;
        if (word == "system") {
            System s;
            std::size_t n = 0;
            head >> s.name >> s.nvars >> n;
            for (std::size_t i = 0; i < n && std::getline(in, line); ++i) s.gens.push_back(line);
            systems[s.name] = s;
            continue;
        }
        QBasis b;
        std::string p, kind;
        head >> b.system >> p >> b.order >> b.count >> kind;
        if (kind == "full") {
            b.full = true;
            for (std::size_t i = 0; i < b.count && std::getline(in, line); ++i) b.elems.push_back(line);
        } else {
            std::string h;
            head >> h;
            b.hash = std::stoull(h, nullptr, 16);
        }
        out.push_back(b);
    }
    return out;
}

// A lexicographic basis from groebner_lex.txt: the system, its ring and order, and the
// expected basis as in QBasis (canonical lines, or their hash for large bases).
struct LexCase {
    System system;
    std::uint64_t p = 0;
    std::string order;               // "lp" or "rp"
    QBasis basis;
};

inline std::vector<LexCase> lex_cases(const std::string& root) {
    std::ifstream in(data_path(root, "groebner_lex.txt"));
    if (!in) throw std::runtime_error("missing groebner_lex.txt");
    std::vector<LexCase> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word, kind;
        LexCase c;
        std::size_t n = 0;
        head >> word >> c.system.name >> c.system.nvars >> c.p >> c.order >> n;
        for (std::size_t i = 0; i < n && std::getline(in, line); ++i) c.system.gens.push_back(line);
        std::getline(in, line);
        std::istringstream tail(line);
        tail >> word >> c.basis.count >> kind;
        c.basis.system = c.system.name;
        c.basis.order = c.order;
        if (kind == "full") {
            c.basis.full = true;
            for (std::size_t i = 0; i < c.basis.count && std::getline(in, line); ++i) c.basis.elems.push_back(line);
        } else {
            std::string h;
            tail >> h;
            c.basis.hash = std::stoull(h, nullptr, 16);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// The generators of a system modulo p.
inline std::vector<mpoly::QPoly> generators(const System& s, std::uint64_t p) {
    std::vector<mpoly::QPoly> out;
    for (const auto& g : s.gens) out.push_back(mpoly::QPoly::modp(mpoly::QPoly::from_text(s.nvars, g).value().num, p));
    return out;
}

// Every element's terms "e1,...,en:c" by decreasing exponent vector joined by ";", the
// elements sorted as strings and joined by newlines.
inline std::string canonical(const std::vector<mpoly::QPoly>& basis) {
    std::vector<std::string> elems;
    for (const auto& q : basis) {
        std::vector<std::pair<std::vector<std::uint64_t>, std::int64_t>> terms;
        for (std::size_t i = 0; i < q.num.len(); ++i)
            terms.emplace_back(mpoly::unpack(q.num.exps[i], q.num.nvars, q.num.bits), q.num.coeffs.value(i).to_i64().value());
        std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string s;
        for (std::size_t t = 0; t < terms.size(); ++t) {
            if (t) s += ";";
            for (std::size_t v = 0; v < terms[t].first.size(); ++v) s += (v ? "," : "") + std::to_string(terms[t].first[v]);
            s += ":" + std::to_string(terms[t].second);
        }
        elems.push_back(s);
    }
    std::sort(elems.begin(), elems.end());
    std::string out;
    for (std::size_t i = 0; i < elems.size(); ++i) out += (i ? "\n" : "") + elems[i];
    return out;
}

inline std::uint64_t fnv1a(const std::string& s);

// Whether canonical lines (sorted) are the expected basis over the rationals.
inline bool matches_q(const QBasis& b, const std::vector<std::string>& lines) {
    if (lines.size() != b.count) return false;
    if (b.full) return lines == b.elems;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    return fnv1a(joined) == b.hash;
}

inline std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Whether a computed basis is the expected one; `why` says how it differs.
inline bool matches(const Basis& b, const std::vector<mpoly::QPoly>& got, std::string& why) {
    if (got.size() != b.count) {
        why = "elements " + std::to_string(got.size()) + " expected " + std::to_string(b.count);
        return false;
    }
    const std::string c = canonical(got);
    if (b.full ? c != b.canonical : fnv1a(c) != b.hash) {
        why = b.full ? "basis\n" + c + "\nexpected\n" + b.canonical : "hash differs";
        return false;
    }
    return true;
}

}  // namespace groebner_fixture
