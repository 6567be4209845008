#include "modsym/rational_newforms.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "modsym/modsym.hpp"
#include "modsym/newform_split.hpp"

namespace modsym::newforms {
namespace {

constexpr std::uint64_t MAX_LEVEL = std::uint64_t{1} << 31;
// Dense matrices alive at once at the first splitting prime: the Hecke matrix, kept for the
// kernels, beside the working copies of the characteristic polynomial (or of one kernel).
constexpr unsigned SPLIT_MATRICES = 1 + CHARPOLY_MATRICES;
// Hecke images are built for splitting primes below this (the 40th prime is 173; at most a
// few more are skipped for dividing N).
constexpr std::uint64_t LARGEST_SPLITTING_PRIME = 400;

struct Cache {
    std::mutex lock;
    std::unordered_map<std::uint64_t, std::shared_ptr<const FormList>> levels;
};

Cache& cache() {
    static Cache* instance = new Cache;   // never freed: workers may outlive static destruction
    return *instance;
}

std::string p_text(const Pair& e) {
    return "(" + std::to_string(e.first) + ", " + std::to_string(e.second) + ")";
}

std::vector<OldComponent> sorted(std::vector<OldComponent> old) {
    std::sort(old.begin(), old.end());
    return old;
}

}  // namespace

std::shared_ptr<const FormList> cache_lookup(std::uint64_t m) {
    Cache& c = cache();
    const std::lock_guard<std::mutex> guard(c.lock);
    const auto it = c.levels.find(m);
    return it == c.levels.end() ? nullptr : it->second;
}

std::shared_ptr<const FormList> cache_insert(std::uint64_t m, FormList forms) {
    auto shared = std::make_shared<const FormList>(std::move(forms));
    Cache& c = cache();
    const std::lock_guard<std::mutex> guard(c.lock);
    c.levels.insert_or_assign(m, shared);
    return shared;
}

qn::Result<Newforms> rational_newforms(std::uint64_t n, std::uint64_t bound) {
    if (n == 0) return qn::err("level N = 0");
    // The size guards: a level beyond the weight-2 engine's range or its memory, and a bound
    // whose Heilbronn sums would run for days, are refused before anything is built.
    if (n > MAX_LEVEL) return qn::err("level N = " + std::to_string(n) + " out of range");
    if (auto e = memory_error(n, SPLIT_MATRICES, hecke_image_bytes(n, LARGEST_SPLITTING_PRIME))) return qn::err(*e);
    if (bound > MAX_BOUND)
        return qn::err("'bound' = " + std::to_string(bound) + " is too large (at most " + std::to_string(MAX_BOUND) +
                       ")");

    auto first = newforms_mod(n, bound, FIRST_PRIME);
    if (!first) return first;
    Newforms out = std::move(first).value();
    // Hasse: |a_p| <= 2 sqrt(p) for a newform of weight 2; a larger value can only be a
    // residue that met the working prime by an accidental congruence.
    for (const Newform& f : out.forms)
        for (const Pair& e : f.coefficients)
            if (static_cast<__int128>(e.second) * e.second > static_cast<__int128>(4) * e.first)
                return qn::err("N = " + std::to_string(n) + ": a_p outside the Hasse bound modulo " +
                               std::to_string(FIRST_PRIME) + " (an accidental congruence): " + p_text(e));

    auto second = newforms_mod(n, bound, SECOND_PRIME);
    if (!second) return second;
    const Newforms& other = second.value();
    if (out.forms != other.forms || sorted(out.old) != sorted(other.old))
        return qn::err("N = " + std::to_string(n) + ": the rational newforms differ modulo " +
                       std::to_string(FIRST_PRIME) + " and " + std::to_string(SECOND_PRIME) +
                       " (an accidental congruence)");

    out.checks = {
        "every a_p (p <= " + std::to_string(bound) + ") within the Hasse bound",
        "the same newform coefficients and old components (dimensions and eigenvalues) modulo " +
            std::to_string(FIRST_PRIME) + " and " + std::to_string(SECOND_PRIME) +
            "; the lower levels' newforms, shared by both, were checked the same way",
    };
    out.status = "checked";
    return out;
}

}  // namespace modsym::newforms
