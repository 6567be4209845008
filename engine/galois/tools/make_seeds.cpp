// Writes the invariant seeds of the transitive-group catalogue: for every group nTk and
// every maximal subgroup mi, a relative invariant found by the invariant search, as the text
// that rebuilds it. Every seed is checked before it is written: H fixes it (a product with
// its sign), some generator of G moves it. Degrees 3 to 5 keep their fixed seeds when they
// pass the same check.
// Run: build/engine/galois/galois_make_seeds engine/galois/tables [degree ...]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>
#include <string>

#include "galois/invariant.hpp"
#include "galois/tables.hpp"

using namespace galois;

namespace {

std::string seed_text(const Invariant& inv) {
    std::string s;
    if (inv.is_product()) {
        s = "p";
        for (const auto& f : inv.seed_forms) {
            s += " ";
            for (std::size_t i = 0; i < f.u.size(); ++i) s += (i ? "." : "") + std::to_string(f.u[i] + 1);
            s += "/";
            for (std::size_t i = 0; i < f.v.size(); ++i) s += (i ? "." : "") + std::to_string(f.v[i] + 1);
        }
    } else {
        s = "m";
        for (auto [p, e] : inv.terms.front()) s += " " + std::to_string(p + 1) + "^" + std::to_string(e);
    }
    return s;
}

// H fixes the invariant exactly and some generator of G moves it.
bool valid(const Invariant& inv, const group::Group& g, const group::Group& h) {
    if (inv.is_product()) {
        auto sorted = inv.forms;
        std::sort(sorted.begin(), sorted.end());
        for (const auto& x : h.gens) {
            auto [img, flag] = act_atoms(sorted, x);
            if (flag || img != sorted) return false;
        }
        for (const auto& x : g.gens) {
            auto [img, flag] = act_atoms(sorted, x);
            if (flag || img != sorted) return true;
        }
        return false;
    }
    if (inv.terms.empty()) return false;
    std::unordered_set<Monomial, MonomialHash> in(inv.terms.begin(), inv.terms.end());
    if (in.size() != inv.terms.size()) return false;
    for (const auto& x : h.gens)
        for (const auto& t : inv.terms)
            if (!in.count(act(t, x))) return false;
    for (const auto& x : g.gens)
        for (const auto& t : inv.terms)
            if (!in.count(act(t, x))) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: galois_make_seeds <tables directory> [degree ...]\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::size_t> degrees;
    for (int i = 2; i < argc; ++i) degrees.push_back(std::stoul(argv[i]));
    if (degrees.empty()) degrees = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 19, 23};
    // Fixed seeds of the small degrees, as the catalogue has always had them.
    const std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::string> fixed{
        {{3, 2, 0}, "p 1/2"},           {{4, 3, 0}, "p 1/2 1.2/3.4"}, {{4, 3, 1}, "p 1/2"},
        {{4, 4, 0}, "p 1/2"},           {{4, 4, 1}, "p 1/2"},         {{4, 5, 0}, "p 1/2"},
        {{4, 5, 1}, "m 1^1 2^1"},       {{5, 2, 0}, "p 1/2"},         {{5, 3, 0}, "m 1^1 2^1"},
        {{5, 4, 0}, "m 1^1 2^1"},       {{5, 4, 1}, "m 1^1 2^1"},     {{5, 5, 0}, "p 1/2"},
        {{5, 5, 1}, "m 1^2 2^1 3^1"},
    };
    int failures = 0;
    for (auto n : degrees) {
        const auto& cat = tables::transitive_groups(n);
        std::string out = "# Relative invariant seeds k:mi ; seed of the transitive groups of degree " +
                          std::to_string(n) + ",\n# one per maximal subgroup mi of nTk, written by galois_make_seeds.\n";
        std::size_t count = 0;
        for (std::size_t gpos = 0; gpos < cat.size(); ++gpos)
            for (std::size_t mi = 0; mi < cat[gpos].maximal.size(); ++mi) {
                auto [g, h] = catalogue_pair(n, gpos, mi);
                std::optional<Invariant> inv;
                const auto it = fixed.find({n, gpos + 1, mi});
                if (it != fixed.end()) {
                    inv = Invariant::rebuild(it->second, h.gens);
                    if (inv && !valid(*inv, g, h)) {
                        std::cerr << n << "T" << gpos + 1 << " max " << mi << ": fixed seed does not separate\n";
                        inv.reset();
                    }
                }
                if (!inv) inv = find_invariant(n, g, h);
                const std::string text = seed_text(*inv);
                const auto again = Invariant::rebuild(text, h.gens);
                if (!again || !valid(*again, g, h)) {
                    std::cerr << n << "T" << gpos + 1 << " max " << mi << ": no valid seed (" << text << ")\n";
                    ++failures;
                    continue;
                }
                out += std::to_string(gpos + 1) + ":" + std::to_string(mi) + " ; " + text + "\n";
                ++count;
            }
        std::ofstream(dir + "/seeds-" + std::to_string(n)) << out;
        std::cerr << "degree " << n << ": " << count << " seeds\n";
    }
    return failures == 0 ? 0 : 1;
}
