/*
 * Finds the rational newforms of a level N by linear algebra modulo one prime p. The entry point
 * first gathers the newforms of the lower levels, from a cache or by recursion, then cuts the
 * functionals on the symbol space into joint eigenspaces of Hecke operators, trying integer
 * eigenvalues in the Hasse range. After each cut the dimension of a piece is compared with the
 * number of old copies that share its eigenvalues, and wholly old pieces are set aside. What
 * remains must be one-dimensional, and each such functional yields its coefficients through
 * Heilbronn pairings.
 */
#include "modsym/newform_split.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/text.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"
#include "modsym/primes_good.hpp"
#include "modsym/space.hpp"

namespace modsym::newforms {
namespace {

// Splitting primes: the first 40 primes not dividing N.
constexpr std::uint64_t SPLITTING_PRIMES = 40;
// Below this Hecke prime the Heilbronn matrices are listed; above it they are visited one at
// a time, since the list (about q log q matrices) would not fit in memory.
constexpr std::uint64_t LIST_LIMIT = std::uint64_t{1} << 17;


bool debug_enabled() {
    return qn::env_switch("QUORLIN_DEBUG");
}

class Progress {
public:
    Progress(std::uint64_t n) : n_(n), on_(debug_enabled()), start_(std::chrono::steady_clock::now()) {}
    void operator()(const std::string& label) const {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        const double s = now < start_ ? 0.0 : std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "  N=%llu %8.3f s  %s\n", static_cast<unsigned long long>(n_), s, label.c_str());
    }

private:
    std::uint64_t n_;
    bool on_;
    std::chrono::steady_clock::time_point start_;
};

std::string pairs_text(const Coefficients& pairs) {
    std::string s = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) s += ", ";
        s += "(" + std::to_string(pairs[i].first) + ", " + std::to_string(pairs[i].second) + ")";
    }
    return s + "]";
}

std::string dims_text(const std::vector<Sub>& subs) {
    std::string s = "[";
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(subs[i].basis.size());
    }
    return s + "]";
}

// floor(sqrt(4q)).
std::int64_t hasse_range(std::uint64_t q) { return static_cast<std::int64_t>(ntheory::isqrt(4 * q)); }

// The number of times (x - a) divides the polynomial (constant term first) modulo p.
std::size_t root_multiplicity(std::vector<std::uint64_t> f, std::uint64_t a, std::uint64_t p) {
    const nmod::Modulus m(p);
    a %= p;
    const std::vector<std::uint64_t> linear{a == 0 ? 0 : p - a, 1};
    nmod_poly::trim(f);
    std::size_t count = 0;
    // A constant or zero polynomial ends the loop, so the zero polynomial counts 0 rather than
    // running forever.
    while (f.size() > 1) {
        auto [q, r] = nmod_poly::divrem(f, linear, m);
        if (!r.empty()) break;
        f = std::move(q);
        ++count;
    }
    return count;
}

// Pairs match on both prime and eigenvalue, so a form that stores no coefficient at one of the
// primes does not match; the lower-level lists must therefore reach the splitting primes. An empty
// pair list matches any form.
bool contains_all(const Coefficients& form, const Coefficients& pairs) {
    return std::all_of(pairs.begin(), pairs.end(),
                       [&](const Pair& e) { return std::find(form.begin(), form.end(), e) != form.end(); });
}

// The old multiplicity of an eigenvalue list: the newforms of lower levels whose coefficients
// contain every pair, each counted with its level's multiplicity.
std::uint64_t old_count(const std::vector<OldLevel>& levels, const Coefficients& pairs) {
    std::uint64_t h = 0;
    for (const OldLevel& level : levels)
        for (const Coefficients& form : *level.forms)
            if (contains_all(form, pairs)) h += level.multiplicity;
    return h;
}

// The accumulator of a Heilbronn pairing at generator g: a signed sum of functional values.
struct Pairing {
    const Presentation& presentation;
    std::span<const std::uint64_t> values;
    std::int64_t u, v;
    std::uint8_t sign;
    __int128 sum = 0;

    Pairing(const Presentation& pres, std::span<const std::uint64_t> vals, std::uint32_t g)
        : presentation(pres), values(vals) {
        qn::check(g < pres.generators.size(), "index out of range");
        const Generator rep = pres.generators[g];
        u = pres.p1.elements[rep.symbol].first;
        v = pres.p1.elements[rep.symbol].second;
        sign = rep.sign;
    }
    // The symbol (u : v) is multiplied by the matrix h and looked up as a class, whose generator
    // value is then added. A class marked ZERO contributes nothing and is skipped before its
    // generator is checked.
    void add(const linalg::Heilbronn& h) {
        const SymbolClass cls = presentation.classes[presentation.p1.index(u * h[0] + v * h[2], u * h[1] + v * h[3])];
        if (cls.sign == ZERO) return;
        qn::check(cls.generator < values.size(), "index out of range");
        const auto x = static_cast<__int128>(values[cls.generator]);
        // The sign of the class is taken relative to that of the representative symbol: equal
        // signs add the value, opposite signs subtract it.
        sum += cls.sign == sign ? x : -x;
    }
    std::uint64_t result(std::uint64_t p) const {
        return ntheory::residue(sum, p);
    }
};

// The eigenvalue a_l of the form whose functional (on all generators) is `values`, with
// values[i] != 0 and inv its inverse: values(T_l x_i) / values(x_i), in the symmetric range.
std::int64_t coefficient(const Presentation& presentation, const std::vector<std::uint64_t>& values, std::uint32_t i,
                         std::uint64_t inv, std::uint64_t l, std::uint64_t p) {
    std::uint64_t w;
    if (l < LIST_LIMIT) {
        const auto list = linalg::heilbronn(static_cast<std::int64_t>(l));
        w = heilbronn_pairing(presentation, list, values, i, p);
    } else {
        Pairing pairing(presentation, values, i);
        std::uint64_t visited = 0;
        linalg::for_each_heilbronn(static_cast<std::int64_t>(l), [&](const linalg::Heilbronn& h) {
            interrupt::poll_every(++visited, 4095);
            pairing.add(h);
        });
        w = pairing.result(p);
    }
    const std::uint64_t x = static_cast<std::uint64_t>(static_cast<unsigned __int128>(w) * inv % p);
    // For p = 101 the residue 99 becomes -2. This gives the true integer only when p is more than
    // twice the size of the coefficient.
    return x <= p / 2 ? static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x) - static_cast<std::int64_t>(p);
}

// W_i = R_i T_q for every row R_i of the basis, as values on the free generators: the
// images T_q x_j of the free generators paired with the extension of R_i.
linalg::Matrix hecke_dual(const Space& space, const std::vector<HeckeImage>& images, const linalg::Matrix& rows,
                          std::uint64_t p) {
    linalg::Matrix out(rows.size());
    qn::parallel_for(0, rows.size(), [&](std::size_t r) {
        interrupt::poll();
        const std::vector<std::uint64_t> values = space.extend(rows[r]);
        linalg::Row w(images.size());
        for (std::size_t j = 0; j < images.size(); ++j) {
            __int128 sum = 0;
            for (const auto& [g, c] : images[j]) {
                qn::check(g < values.size(), "index out of range");
                sum += static_cast<__int128>(c) * static_cast<__int128>(values[g]);
            }
            // The remainder takes the sign of the sum, so a negative one is lifted by p: with p =
            // 7, a sum of -9 leaves -2 and is stored as 5.
            __int128 m = sum % static_cast<__int128>(p);
            w[j] = static_cast<std::uint64_t>(m < 0 ? m + p : m);
        }
        out[r] = std::move(w);
    });
    return out;
}

// The proper divisors M of N with 11 <= M < N, ascending.
std::vector<std::uint64_t> lower_levels(std::uint64_t n) {
    std::vector<std::uint64_t> out;
    // There are no weight 2 cusp forms at levels below 11, so leaving these divisors out loses no
    // old forms.
    for (std::uint64_t m : ntheory::divisors(n))
        if (m >= 11 && m < n) out.push_back(m);
    return out;
}

// A form of level M appears in level n once for each divisor of n / M; for n / M = 6 that is 4
// times.
std::uint64_t divisor_count(std::uint64_t n) { return ntheory::divisor_count(ntheory::factor(n)); }

}  // namespace

// The column count is passed apart since a matrix without rows cannot show it. An empty result
// means that no eigenvector exists.
linalg::Matrix kernel(linalg::Matrix rows, std::size_t ncols, std::uint64_t p) {
    return nmod_mat::kernel(std::move(rows), ncols, nmod::Modulus(p));
}

// Sorts eigenspaces by comparing the dimension with the old count h. Below h something is
// inconsistent and the whole call fails; at h the space is wholly old and moves to old; above h it
// is kept. A kept space of dimension 1 therefore has h = 0, which is what lets the caller take it
// for a newform.
qn::Result<std::vector<Sub>> settle(std::vector<Sub> subs, const std::vector<OldLevel>& levels,
                                    std::vector<OldComponent>& old) {
    std::vector<Sub> kept;
    for (Sub& sub : subs) {
        const std::uint64_t n = sub.basis.size();
        const std::uint64_t h = levels.empty() ? 0 : old_count(levels, sub.eigenvalues);
        if (n < h)
            return qn::err("old multiplicity " + std::to_string(h) + " exceeds the dimension " + std::to_string(n) +
                           " at " + pairs_text(sub.eigenvalues));
        if (n == h) old.push_back({n, std::move(sub.eigenvalues)});
        else kept.push_back(std::move(sub));
    }
    return kept;
}

// With the Heilbronn matrices of a prime l, the result is the value of the functional on T_l x_g
// as a residue modulo p.
std::uint64_t heilbronn_pairing(const Presentation& presentation, std::span<const linalg::Heilbronn> matrices,
                                std::span<const std::uint64_t> values, std::uint32_t g, std::uint64_t p) {
    Pairing pairing(presentation, values, g);
    for (const auto& h : matrices) pairing.add(h);
    return pairing.result(p);
}

// Returns an error rather than a partial answer when an old count exceeds a dimension, when a
// lower level fails, or when an eigenspace is still not one-dimensional after the splitting primes
// run out. p must be prime and exceed twice the largest coefficient wanted.
qn::Result<Newforms> newforms_mod(std::uint64_t n, std::uint64_t bound, std::uint64_t p) {
    qn::check(n >= 1, "level N = 0");
    const Progress progress(n);
    const Presentation presentation(n);
    const Space space(presentation, p);
    const std::uint64_t dim = space.dim();
    progress("space, dim " + std::to_string(dim));

    std::vector<std::uint64_t> splitting;
    for (estimate::next_good_prime it(n, 2, SPLITTING_PRIMES); auto q = it.next();) splitting.push_back(*q);

    std::vector<OldLevel> levels;
    for (std::uint64_t m : lower_levels(n)) {
        // The recursion ends because m is a proper divisor of n. The shared pointer keeps the list
        // alive in levels for the rest of the call.
        std::shared_ptr<const FormList> forms = cache_lookup(m);
        if (!forms) {
            auto lower = rational_newforms(m, LOWER_BOUND);
            if (!lower) return qn::err(lower.error());
            FormList list;
            for (Newform& f : lower.value().forms) list.push_back(std::move(f.coefficients));
            forms = cache_insert(m, std::move(list));
        }
        // Levels without forms are left out, so an empty levels vector means an old count of zero,
        // the shortcut taken in settle.
        if (!forms->empty()) levels.push_back({forms, divisor_count(n / m)});
    }
    progress("old systems (lower levels)");

    Newforms out;
    out.level = n;
    out.dim = dim;
    out.status = "unchecked";
    std::vector<Sub> subs;
    std::size_t next = 0;   // the next splitting prime to apply
    if (dim > 0 && !splitting.empty()) {
        const std::uint64_t p1 = splitting[next++];
        out.primes.push_back(p1);
        const linalg::Matrix t = space.hecke_matrix(presentation, p1);
        progress("first Hecke matrix");
        const std::vector<std::uint64_t> f = linalg::charpoly(t, p);
        progress("charpoly");
        const std::int64_t r = hasse_range(p1);
        // A rational newform has integer eigenvalues within the Hasse range: for p1 = 2 the range
        // is floor(sqrt(8)) = 2, so a runs from -2 to 2. The Eisenstein value p1 + 1 lies above it
        // and is not tried.
        for (std::int64_t a = -r; a <= r; ++a) {
            const std::uint64_t ap = ntheory::residue(a, p);
            const std::size_t m = root_multiplicity(f, ap, p);
            if (m == 0) continue;
            const Coefficients e{{p1, a}};
            const std::uint64_t s = old_count(levels, e);
            // A multiplicity below s also goes on to the kernel, whose dimension is at most m, so
            // settle reports the mismatch.
            if (m == s) {
                out.old.push_back({m, e});
                progress("a_" + std::to_string(p1) + " = " + std::to_string(a) + ": multiplicity " + std::to_string(m) +
                         ", all old");
                continue;
            }
            linalg::Matrix shifted = t;
            for (std::size_t i = 0; i < dim; ++i) shifted[i][i] = (shifted[i][i] + p - ap) % p;
            linalg::Rref basis = linalg::rref_mod(kernel(std::move(shifted), dim, p), p);
            progress("kernel for a_" + std::to_string(p1) + " = " + std::to_string(a) + ": dim " +
                     std::to_string(basis.rows.size()));
            subs.push_back({std::move(basis.rows), e});
        }
        auto settled = settle(std::move(subs), levels, out.old);
        if (!settled) return qn::err(settled.error());
        subs = std::move(settled).value();
        progress("settled: " + std::to_string(subs.size()) + " subspaces left, dims " + dims_text(subs));
    }

    for (; next < splitting.size(); ++next) {
        // Splitting stops once no piece has dimension 2 or more, so out.primes lists just the
        // primes used. An empty subs, as for dimension 0, stops it at once.
        if (std::none_of(subs.begin(), subs.end(), [](const Sub& s) { return s.basis.size() >= 2; })) break;
        const std::uint64_t q = splitting[next];
        out.primes.push_back(q);
        const std::int64_t r = hasse_range(q);
        const std::vector<HeckeImage> images = hecke_images(presentation, space.free, q);
        std::vector<Sub> split;
        for (Sub& sub : subs) {
            const std::size_t d = sub.basis.size();
            // A one-dimensional piece cannot split and keeps its shorter eigenvalue list; settle
            // sees the same count as before and keeps it again.
            if (d < 2) {
                split.push_back(std::move(sub));
                continue;
            }
            // Echelon form makes coordinates readable: each row is 1 at its own pivot and 0 at the
            // others. With rows (1,0,2) and (0,1,3), the vector (4,5,23) is 4 times the first plus
            // 5 times the second, read off at pivots 0 and 1.
            const linalg::Rref echelon = linalg::rref_mod(std::move(sub.basis), p);
            const linalg::Matrix& rows = echelon.rows;
            const std::size_t dd = rows.size();
            const linalg::Matrix w = hecke_dual(space, images, rows, p);
            for (std::int64_t a = -r; a <= r; ++a) {
                const std::uint64_t ap = ntheory::residue(a, p);
                linalg::Matrix at(dd, linalg::Row(dd));
                // Column j holds the coordinates of the image of row j, so a kernel vector of this
                // matrix minus a gives a combination of the rows that T_q scales by a. This relies
                // on the piece being stable under T_q.
                for (std::size_t i = 0; i < dd; ++i)
                    for (std::size_t j = 0; j < dd; ++j) at[i][j] = w[j][echelon.pivots[i]];
                for (std::size_t i = 0; i < dd; ++i) at[i][i] = (at[i][i] + p - ap) % p;
                const linalg::Matrix ks = kernel(std::move(at), dd, p);
                if (ks.empty()) continue;
                linalg::Matrix us;
                us.reserve(ks.size());
                for (const linalg::Row& k : ks) {
                    interrupt::poll();
                    linalg::Row u(dim);
                    for (std::size_t c = 0; c < dim; ++c) {
                        unsigned __int128 acc = 0;
                        for (std::size_t i = 0; i < dd; ++i) acc += static_cast<unsigned __int128>(k[i]) * rows[i][c];
                        u[c] = static_cast<std::uint64_t>(acc % p);
                    }
                    us.push_back(std::move(u));
                }
                Coefficients e = sub.eigenvalues;
                e.emplace_back(q, a);
                split.push_back({linalg::rref_mod(std::move(us), p).rows, std::move(e)});
            }
        }
        auto settled = settle(std::move(split), levels, out.old);
        if (!settled) return qn::err(settled.error());
        subs = std::move(settled).value();
        progress("split by T_" + std::to_string(q) + ": " + std::to_string(subs.size()) + " subspaces left, dims " +
                 dims_text(subs));
    }

    std::vector<std::uint64_t> coefficient_primes;
    for (std::uint64_t l = 2; l <= bound; ++l) {
        interrupt::poll_every(l, 65535);
        if (n % l != 0 && exact::is_prime(l)) coefficient_primes.push_back(l);
    }

    for (const Sub& sub : subs) {
        if (sub.basis.size() != 1)
            return qn::err("N = " + std::to_string(n) + ": a " + std::to_string(sub.basis.size()) +
                           "-dimensional eigenspace is unexplained after " + std::to_string(out.primes.size()) +
                           " primes");
        const std::vector<std::uint64_t> values = space.extend(sub.basis[0]);
        // The generator with the first nonzero value serves as denominator for the whole form, so
        // its inverse is computed once and shared.
        const auto first = std::find_if(values.begin(), values.end(), [](std::uint64_t x) { return x != 0; });
        if (first == values.end()) return qn::err("zero functional");
        const auto i = static_cast<std::uint32_t>(first - values.begin());
        const std::uint64_t inv = nmod::Modulus(p).inv(*first).value_or(0);
        Newform form;
        // The list is sized before the loop so that each worker fills its own slot and the order
        // by prime is kept.
        form.coefficients.resize(coefficient_primes.size());
        qn::parallel_for(0, coefficient_primes.size(), [&](std::size_t k) {
            interrupt::poll();
            const std::uint64_t l = coefficient_primes[k];
            form.coefficients[k] = {l, coefficient(presentation, values, i, inv, l, p)};
        });
        out.forms.push_back(std::move(form));
    }
    std::stable_sort(out.forms.begin(), out.forms.end());
    return out;
}

}  // namespace modsym::newforms
