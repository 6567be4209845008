/*
 * Computes the class group, regulator and unit data of a number field by collecting relations
 * among prime ideals until their algebra closes. The polynomial becomes a maximal order, then a
 * reduced one with embeddings; the splitting of small primes feeds the root-of-unity count, the
 * factor-base bound, an Euler-product estimate of hR and an optional lower bound for it. Rounds
 * follow, each searching relations, eliminating, and handing a core of full rank to try_units. A
 * failed round raises the target and may name columns to search again. Relations and their
 * elements grow as parallel lists, and one generator state runs through the search.
 */
#include "nf/bnf.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bnf_internal.hpp"
#include "classgroup/linalg.hpp"
#include "arith/fixed.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "nf/grh.hpp"
#include "nf/unity.hpp"

namespace nf::bnf {

namespace {

constexpr int ROUNDS = 60;
constexpr double PI = 3.141592653589793;
// Factor bases beyond this many primes are refused before they are built.
constexpr std::uint64_t MAX_BOUND = std::uint64_t{1} << 26;
// Candidates per wide product: the shortest SHORT_CANDIDATES n + 4 elements.
constexpr std::size_t SHORT_CANDIDATES = 6;

// The value of a numeric environment variable, when it is valid text and parses.
std::optional<double> env_number(const char* name) {
    // The whole value must be a number: "12" gives 12, while "12x" and "nan" give nothing, so the
    // caller's default applies. "inf" does parse and is passed on.
    const char* v = std::getenv(name);
    if (!v || !qn::valid_utf8(v)) return std::nullopt;
    char* end = nullptr;
    const double x = std::strtod(v, &end);
    if (end == v || *end != '\0' || std::isnan(x)) return std::nullopt;
    return x;
}

// The logarithms of the Euler product that depend on p or k alone, the same numbers for every
// field, kept by the thread from call to call: ln(1 - 1/p) and ln(1 - p^-1) (the power by pow,
// as for the other residue degrees) at 2p and 2p + 1, NaN until first asked, and k ln k for
// c0 <= k < 2 c0.
struct EulerLogs {
    // Indexed by p itself, two slots each, so p = 5 sits at 10 and 11. The table grows with the
    // largest prime asked for, not with the number of primes.
    std::vector<double> by_p;
    // The c that k_log_k was built for; 0 marks a table not yet built.
    std::uint64_t c0 = 0;
    std::vector<double> k_log_k;

    static EulerLogs& of_thread() {
        thread_local EulerLogs logs;
        return logs;
    }

    // {ln(1 - 1/p), ln(1 - p^-1)}.
    std::pair<double, double> prime(std::uint64_t p) {
        // New slots are NaN, which cannot be mistaken for a result: for p >= 2 both logarithms are
        // finite, p = 2 giving ln(1/2) = -0.693.
        if (by_p.size() < 2 * p + 2) by_p.resize(2 * p + 2, std::nan(""));
        if (std::isnan(by_p[2 * p])) {
            const double q = static_cast<double>(p);
            by_p[2 * p] = std::log(1 - 1.0 / q);
            by_p[2 * p + 1] = std::log(1 - std::pow(q, -1.0));
        }
        return {by_p[2 * p], by_p[2 * p + 1]};
    }

    // Keeps the table of one c and rebuilds it on a change. The reference is to the member itself,
    // so a call with another c changes what it shows, while calls of prime leave it alone.
    const std::vector<double>& weights(std::uint64_t c) {
        if (c0 != c) {
            k_log_k.clear();
            for (std::uint64_t k = c; k < 2 * c; ++k) k_log_k.push_back(static_cast<double>(k) * std::log(static_cast<double>(k)));
            c0 = c;
        }
        return k_log_k;
    }
};

// A product of factor-base ideals: fb[first] times random ideals of the factor base proper,
// at least one, until its norm reaches e^log_target.
zlin::ZMatrix wide_product(const Field& field, std::size_t first, double log_target, std::uint64_t& state) {
    // ln N(P) = f ln p. The norm of the growing product is followed as a sum of logarithms and
    // never computed itself.
    const auto log_norm = [](const PrimeIdeal& P) { return static_cast<double>(P.f) * std::log(static_cast<double>(P.p)); };
    zlin::ZMatrix I = field.fb[first].basis;
    double log_n = log_norm(field.fb[first]);
    // The body runs before the test, so even a large fb[first] gets a random factor and repeated
    // calls can differ. The draw is modulo n_fb, which must not be 0; the same ideal may come up
    // twice.
    do {
        const std::size_t j = nmod::xorshift_next(state) % field.n_fb;
        I = ideal_mul(field, I, field.fb[j].basis);
        log_n += log_norm(field.fb[j]);
    } while (log_n < log_target);
    return I;
}

}  // namespace

// Returns the field data with the relations behind it, or an error when a step of the setup fails,
// a bound passes MAX_BOUND, or ROUNDS rounds bring no result. Primes of extra from B on join the
// factor base with all their ideals, whatever the norm; duplicates and primes below B add nothing.
qn::Result<std::pair<Bnf, Relations>> bnfinit_with(const Poly& f, const std::vector<std::uint64_t>& extra) {
    const bool debug = qn::env_switch("TLX_DEBUG");
    const auto start = std::chrono::steady_clock::now();
    const auto ms_since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    auto maximal = order::maximal_order_assuming(f);
    if (!maximal) return qn::err(maximal.error());
    // The embeddings of the maximal order give its reduced basis; those of the reduced order
    // share their isolation of the roots of f and its refinements.
    std::optional<Embeddings> first;
    // Degree 1 has nothing to reduce and leaves first empty; the embeddings are then made without
    // a shared isolation.
    qn::Result<Order> reduced = [&]() -> qn::Result<Order> {
        if (maximal->order.n() <= 1) return maximal->order;
        // The basis of the maximal order is reduced and left: its images are not needed.
        auto e = Embeddings::places(maximal->order);
        if (!e) return qn::err(e.error());
        auto r = embed::reduce_order(maximal->order, *e);
        first = std::move(e).value();
        return r;
    }();
    if (!reduced) return qn::err(reduced.error());
    const Order& o = *reduced;
    const std::size_t n = o.n();
    // A change of basis keeps the discriminant.
    const BigInt d = maximal->disc;
    // disc f = index^2 d, so the division is exact: -12 with d = -3 gives 4 and index 2.
    const BigInt index = (maximal->poly_disc / d).abs().sqrt();
    auto emb = first ? Embeddings::make(o, *first) : Embeddings::make(o);
    if (!emb) return qn::err(emb.error());
    // The unit rank. A field has r1 + r2 >= 1, so the unsigned subtraction does not wrap;
    // imaginary quadratic fields have r = 0.
    const std::size_t r1 = emb->r1, r2 = emb->r2, r = r1 + r2 - 1;

    const double L = real::ln_big(d.abs());
    const double v = 4 * L * L;
    const double U = std::max(v, 50.0);
    // c0 sets the averaging window [c0, 2 c0) of the estimate below, and the splitting must reach
    // its end. For ln|d| = 10, v = 400 is raised to 1024 and primes are split up to 2048; for
    // ln|d| = 100, v = 40000 is cut to 32768 and the splitting goes to 65536.
    const std::uint64_t c0 = static_cast<std::uint64_t>(std::clamp(std::floor(v), 1024.0, 32768.0));
    const std::uint64_t split_bound = std::max(static_cast<std::uint64_t>(std::floor(U)), 2 * c0);
    if (split_bound > MAX_BOUND)
        return qn::err("the discriminant is too large for the class-group computation (" + std::to_string(d.bits()) +
                       " bits)");
    Splitting split = splitting(o, d, index, split_bound);
    // The bound on the roots of unity reads the residue degrees of the same primes.
    const RootsOfUnity unity = roots_of_unity(o, *emb, maximal->poly_disc, split);

    // The GRH bound.
    std::vector<std::uint64_t> norms;
    // split is increasing in p and may run past U, so the first prime from U on ends the loop. A
    // norm for which checked_pow gives nothing is left out.
    for (const auto& s : split) {
        if (!(static_cast<double>(s.p) < U)) break;
        for (const auto& [fi, ei] : s.ideals) {
            if (const auto N = ntheory::checked_pow(s.p, fi)) norms.push_back(*N);
        }
    }
    const double G = qn::env_switch("TLX_UNIFORM") ? U : grh::class_group_bound(norms, n, r1, L, U);
    const double F = env_number("TLX_FBMIN").value_or(50.0);
    // TLX_FBMIN, 50 unless set, is a floor: it can enlarge the base but not push it below G.
    const double Bd = std::ceil(std::max(G, F));
    // The negated <= refuses a NaN as well, before the cast to an integer, which is undefined out
    // of range.
    if (!(Bd <= static_cast<double>(MAX_BOUND)))
        return qn::err("the factor-base bound " + qn::exponent_form(Bd) + " is too large");
    const std::uint64_t B = std::max<std::uint64_t>(static_cast<std::uint64_t>(Bd), 2);

    // The factor base: the ideals of norm below B (and above the extra primes) first.
    std::vector<std::pair<std::uint64_t, std::vector<PrimeIdeal>>> by_p;
    const prime::Decomposer decompose(o, d, maximal->poly_disc);
    // An ideal of norm below B lies above a prime below B, so these primes suffice. They may also
    // bring ideals of larger norm, which proper sorts out.
    for (const std::uint64_t p : ntheory::primes_up_to(B - 1)) {
        interrupt::poll_every(p, 255);
        auto ideals = decompose(p);
        if (!ideals) return qn::err(ideals.error());
        by_p.emplace_back(p, std::move(ideals).value());
    }
    std::vector<std::uint64_t> more = extra;
    std::sort(more.begin(), more.end());
    more.erase(std::unique(more.begin(), more.end()), more.end());
    for (const std::uint64_t p : more) {
        // Already decomposed above; a second entry would put the same ideals into the base twice.
        if (p < B) continue;
        auto ideals = decompose(p);
        if (!ideals) return qn::err(ideals.error());
        by_p.emplace_back(p, std::move(ideals).value());
    }
    // Tells which ideals get a column in the elimination. With B = 50, p = 7 and f = 2 give norm
    // 49, which is in; p = 5 and f = 3 give 125, which is out.
    const auto proper = [&](const PrimeIdeal& P) {
        if (P.p >= B) return true;
        const auto N = ntheory::checked_pow(P.p, P.f);
        return N && *N < B;
    };
    std::vector<PrimeIdeal> fb;
    std::map<std::uint64_t, std::vector<std::size_t>> by_prime;
    // Each ideal moves once; `proper` reads only p and f, which a move leaves in place.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& [p, ideals] : by_p)
            for (PrimeIdeal& P : ideals)
                if (proper(P) == (pass == 0)) {
                    // The index is read before the push. The first pass places the proper ideals,
                    // so they take the indices 0 to n_fb - 1, and the code below tests membership
                    // by c < n_fb.
                    by_prime[p].push_back(fb.size());
                    fb.push_back(std::move(P));
                }
    std::size_t n_fb = 0;
    for (const auto& P : fb) n_fb += proper(P) ? 1 : 0;

    // The estimate of hR from the Euler product.
    EulerLogs& logs = EulerLogs::of_thread();
    // The logarithm of (1 - 1/p) / prod (1 - p^-f) over the ideals above p. For p = 2 in a
    // quadratic field, two ideals of degree 1 give ln 2 = 0.693 and one of degree 2 gives ln(2/3)
    // = -0.405.
    const auto a_p = [&](const classgroup::certify::PrimeSplit& s) {
        const auto [base, degree_one] = logs.prime(s.p);
        double ap = base;
        // The term of a residue degree is taken once for the ideals of that degree in a row.
        std::uint32_t last = 0;
        double term = 0;
        for (const auto& [fi, ei] : s.ideals) {
            if (fi != last) {
                last = fi;
                term = fi == 1 ? degree_one : std::log(1 - std::pow(static_cast<double>(s.p), -static_cast<double>(fi)));
            }
            ap -= term;
        }
        return ap;
    };
    const std::vector<double>& k_log_k = logs.weights(c0);
    // S = sum of a_k for k up to here, a_k = 0 off the primes (adding 0 leaves S as it is).
    double S = 0, W = 0, A = 0;
    std::size_t next = 0;
    for (std::uint64_t k = 1; k < 2 * c0; ++k) {
        // The primes come in increasing order, so one cursor meets each at its own k.
        if (next < split.size() && split[next].p == k) S += a_p(split[next++]);
        if (k >= c0) {
            const double kl = k_log_k[k - c0];
            // A / W becomes the mean of S over [c0, 2 c0) with weights k ln k, which smooths the
            // jumps that a single cut-off would leave.
            W += kl;
            A += kl * S;
        }
    }
    // The class number formula solved for hR, with exp(A / W) in place of the residue of the zeta
    // function at 1.
    const double hr_est = unity.w * std::exp(A / W) * std::sqrt(d.abs().to_f64()) /
                          (std::pow(2.0, static_cast<double>(r1)) * std::pow(2 * PI, static_cast<double>(r2)));

    // The explicit lower bound for log hR.
    std::optional<double> lower;
    // With the switch set, or no usable X, lower stays empty and goes to try_units like that; the
    // relation search does not read it.
    if (!qn::env_switch("TLX_NOCERT")) {
        const auto [ok, X] = classgroup::certify::choose_x(n, L);
        if (ok) {
            if (X > MAX_BOUND) {
                // Too far to split: no lower bound.
            } else {
                // The primes already split serve again when X stays within split_bound.
                const Splitting far = X > split_bound ? splitting(o, d, index, X) : Splitting{};
                lower = classgroup::certify::log_hr_lower(X > split_bound ? far : split, X, n, r1, r2, L, unity.w);
            }
        }
    }
    if (debug)
        std::fprintf(stderr, "  log hR >= %s (estimate %s) at %s ms\n",
                     lower ? ("Some(" + qn::shortest_fixed(*lower) + ")").c_str() : "None",
                     qn::fixed_form(std::log(hr_est), 6).c_str(), qn::fixed_form(ms_since(start), 1).c_str());
    // Runs over every prime of by_prime, including those whose ideals are all outside the proper
    // base.
    BigInt prime_product(1);
    std::vector<WordPrime> word_primes;
    for (const auto& [p, cols] : by_prime) {
        prime_product *= BigInt(p);
        word_primes.emplace_back(p);
    }
    // The norm context and the beta tables are built while o, emb and fb are still in place; the
    // Field below takes these by move.
    NormContext norm_context(o, *emb);
    std::vector<std::vector<std::uint64_t>> betas = beta_tables(o, fb, norm_context);
    // Taken before fb is moved, since the per-column vectors below are sized by it.
    const std::size_t columns = fb.size();
    // The reduced order moves into the field; `o` is not read after this.
    Field field{std::move(reduced).value(), prime_product, std::move(emb).value(), std::move(fb), std::move(by_prime), std::log(static_cast<double>(B)),
                n_fb, std::move(norm_context), std::move(betas), std::vector<std::vector<BigInt>>(columns),
                std::vector<std::vector<std::int64_t>>(columns), std::vector<int>(columns, -1), Elem{}, std::move(word_primes)};
    field.one = field.order.one();
    if (debug)
        std::fprintf(stderr, "n %zu r1 %zu r2 %zu d %s w %u fb %zu (bound %llu, GRH %s, uniform %s) hR est %s setup %s ms\n", n,
                     r1, r2, d.to_string().c_str(), unity.w, n_fb, static_cast<unsigned long long>(B), qn::fixed_form(G, 0).c_str(),
                     qn::fixed_form(U, 0).c_str(), qn::exponent_form(hr_est, 6).c_str(), qn::fixed_form(ms_since(start), 1).c_str());

    // The relation search.
    std::uint64_t state = 0x2545f4914f6cdd1d;
    // The half-width of the random weights: ln(hR) / r kept within [2, 30], so hR = e^12 and r = 2
    // give 6. With r = 0 it is 0 and, unless TLX_T says otherwise, no weights are drawn.
    double T = r > 0 ? std::min(30.0, std::max(2.0, std::log(std::max(hr_est, 1.0)) / static_cast<double>(r))) : 0.0;
    if (const auto t = env_number("TLX_T")) T = *t;
    // Draws r1 + r2 weights from [-T, T] in steps of T / 10000, so that a second search of the
    // same ideal runs under other weights.
    const auto weights = [&] {
        std::vector<double> w;
        if (T == 0) return w;
        for (std::size_t i = 0; i < r1 + r2; ++i)
            w.push_back((static_cast<double>(nmod::xorshift_next(state) % 20001) / 10000 - 1) * T);
        return w;
    };
    // More rows than columns are wanted, since rows beyond the rank are what yields units: 100
    // columns and r = 2 give 140 + 20 + 4 = 164.
    std::size_t target = static_cast<std::size_t>(std::floor(1.4 * static_cast<double>(n_fb))) + 20 + 2 * r;
    const std::size_t pool = std::min<std::size_t>(n_fb, 40);
    // Caps the random products drawn for the target, so that a slow search still reaches the
    // algebra with what it has.
    const std::size_t budget = 50 * std::max<std::size_t>(n_fb, 10);
    std::size_t products = 0;
    // Columns that the last elimination found empty or free; the next round searches them again
    // even when they do occur in relations.
    std::set<std::size_t> retry;
    UnitLogCache cache;
    // rels[i] holds the factor-base exponents of elems[i], so the two must grow together; seen
    // holds the rows already taken.
    std::vector<Row> rels;
    std::vector<Elem> elems;
    std::set<Row> seen;
    // The identity matrix: in coordinates of the order's basis, the order itself taken as an
    // ideal.
    std::vector<Elem> unit(n, Elem(n, BigInt(0)));
    for (std::size_t i = 0; i < n; ++i) unit[i][i] = BigInt(1);
    Bnf out;
    double t_relations = 0, t_algebra = 0;
    std::size_t core_cols = 0;
    const auto contains = [](const Row& row, std::size_t c) {
        for (const auto& [col, e] : row)
            if (col == c) return true;
        return false;
    };
    // After a first round that fails, the random products are wide: products of several
    // ideals, of norm about |d|^(1 / (2 (n - 1))), where an ideal's lattice stops having
    // rational integers for its shortest vectors, each searched by its shortest elements.
    const double log_target = L / (2 * static_cast<double>(n - 1));
    for (int round = 0; round < ROUNDS; ++round) {
        interrupt::poll();
        const bool wide = round > 0;
        const auto round_start = std::chrono::steady_clock::now();
        const std::size_t before = rels.size();
        if (round == 0) {
            // The relation of p itself: (p) is the product of P^e over the ideals above p. It is a
            // row only if all of them have a column, so primes with an ideal outside the base are
            // passed over.
            for (const auto& [p, cols] : field.by_prime) {
                bool inside = true;
                for (const auto c : cols) inside = inside && c < n_fb;
                if (!inside) continue;
                Row row;
                for (const auto c : cols) row.emplace_back(c, static_cast<std::int64_t>(field.fb[c].e));
                std::sort(row.begin(), row.end());
                if (seen.insert(row).second) {
                    rels.push_back(row);
                    Elem x = field.order.one();
                    for (auto& c : x) c *= BigInt(p);
                    elems.push_back(std::move(x));
                }
            }
            // The first round searches the whole order without weights, then each ideal of the
            // base under weights of its own.
            relations_weighted(field, unit, 4 * n + 40, {}, seen, rels, elems, state);
            for (std::size_t c = 0; c < n_fb; ++c) {
                interrupt::poll();
                const auto w = weights();
                relations_weighted(field, field.fb[c].basis, n + 2, w, seen, rels, elems, state);
            }
        }
        if (n_fb > 0) {
            std::vector<std::size_t> count(n_fb, 0);
            for (const auto& row : rels)
                for (const auto& [c, e] : row) ++count[c];
            for (std::size_t c = 0; c < n_fb; ++c) {
                // count is fixed before the loop, so a column covered meanwhile by a relation
                // found for an earlier one is still searched.
                if (count[c] > 0 && !retry.count(c)) continue;
                for (int attempt = 0; attempt < 200; ++attempt) {
                    interrupt::poll();
                    const std::size_t from = rels.size();
                    // First the ideal alone, then products with other ideals. Elements of such a
                    // product lie in fb[c], so a relation from one can fill column c.
                    if (attempt == 0) {
                        const auto w = weights();
                        relations_weighted(field, field.fb[c].basis, 2 * n + 4, w, seen, rels, elems, state);
                    } else if (wide) {
                        const zlin::ZMatrix I = wide_product(field, c, log_target, state);
                        const auto w = weights();
                        relations_short(field, I, SHORT_CANDIDATES * n + 4, w, seen, rels, elems);
                    } else {
                        // The partner comes from the first ideals of the base, at most 40, which
                        // lie above its smallest primes and keep the norm of the product low.
                        const std::size_t s = nmod::xorshift_next(state) % pool;
                        const zlin::ZMatrix I = ideal_mul(field, field.fb[c].basis, field.fb[s].basis);
                        const auto w = weights();
                        relations_weighted(field, I, 2 * n + 4, w, seen, rels, elems, state);
                    }
                    // Looks only at the relations this attempt added; one that holds column c ends
                    // the attempts.
                    bool done = false;
                    for (std::size_t i = from; i < rels.size(); ++i) done = done || contains(rels[i], c);
                    if (done) break;
                }
            }
            retry.clear();
            // drawn starts at 0 in each wide round, so each has the full budget.
            for (std::size_t drawn = 0; wide && rels.size() < target && drawn < budget; ++drawn) {
                interrupt::poll();
                const zlin::ZMatrix I = wide_product(field, nmod::xorshift_next(state) % n_fb, log_target, state);
                const auto w = weights();
                relations_short(field, I, SHORT_CANDIDATES * n + 4, w, seen, rels, elems);
            }
            while (!wide && rels.size() < target && products < budget) {
                interrupt::poll();
                ++products;
                const std::uint64_t s = nmod::xorshift_next(state);
                // One draw serves both indices, the second from its upper half; i = j is allowed
                // and squares the ideal.
                const std::size_t i = s % n_fb, j = (s >> 32) % n_fb;
                const zlin::ZMatrix I = ideal_mul(field, field.fb[i].basis, field.fb[j].basis);
                const auto w = weights();
                relations_weighted(field, I, 2 * n + 4, w, seen, rels, elems, state);
            }
        }
        t_relations += ms_since(round_start) / 1000;
        if (debug)
            std::fprintf(stderr,
                         "round %d: %zu relations (+%zu); ideal products %.0f ms, LLL %.0f ms, norms+factoring %.0f ms for %llu candidates\n",
                         round, rels.size(), rels.size() - before, T_MUL.load() / 1e6, T_LLL.load() / 1e6,
                         T_FAC.load() / 1e6, static_cast<unsigned long long>(N_CAND.load()));
        // How many relations to add if this round fails: 60 with 300 in hand. A core short of rank
        // replaces this by 4 for each free column, at least 10.
        std::size_t extra_count = std::max<std::size_t>(10, rels.size() / 5);
        const auto algebra_start = std::chrono::steady_clock::now();
        std::optional<UnitResult> result;
        const auto el = classgroup::linalg::eliminate_tracked(n_fb, rels);
        // The unit logarithms replay this elimination.
        cache.eliminated = el;
        cache.ncols = n_fb;
        cache.rows = rels;
        // An ideal in no relation would leave the quotient by the relations infinite, so the
        // algebra is skipped and the column is searched again.
        if (el.empty_column) {
            const std::size_t c = *el.empty_column;
            if (debug) std::fprintf(stderr, "  column %zu (norm %s) has no relation\n", c, field.fb[c].norm().to_string().c_str());
            retry.insert(c);
        } else {
            const std::size_t k = el.columns.size();
            core_cols = k;
            if (debug) std::fprintf(stderr, "  core: %zu columns, %zu rows\n", k, el.dense.size());
            std::optional<std::vector<std::size_t>> independent;
            // Nothing is left to test for rank; the empty choice of rows still lets the units be
            // sought.
            if (k == 0) {
                independent.emplace();
            } else {
                auto ind = classgroup::linalg::independent_rows(el.dense, k);
                if (ind.full) {
                    independent = std::move(ind.rows);
                } else {
                    if (debug) {
                        std::string labels;
                        for (std::size_t i = 0; i < std::min<std::size_t>(4, ind.free_columns.size()); ++i) {
                            const PrimeIdeal& P = field.fb[el.columns[ind.free_columns[i]]];
                            labels += (i ? "; " : "") + std::string("p=") + std::to_string(P.p) + " e=" + std::to_string(P.e) +
                                      " f=" + std::to_string(P.f);
                        }
                        std::fprintf(stderr, "  core not of full rank (%zu free: %s)\n", ind.free_columns.size(), labels.c_str());
                    }
                    extra_count = std::max<std::size_t>(10, 4 * ind.free_columns.size());
                    // free_columns counts within the core, and el.columns leads back to the factor
                    // base.
                    for (const auto c : ind.free_columns) retry.insert(el.columns[c]);
                }
            }
            if (independent) {
                // The lists are copied, because after a failed attempt the search goes on with the
                // originals.
                AlgebraInput in;
                in.rows = rels;
                in.elems = elems;
                in.hr_est = hr_est;
                in.lower = lower;
                in.n_fb = n_fb;
                in.core_rows = el.dense;
                in.core = el.kept;
                in.k = k;
                in.independent = *independent;
                in.r = r;
                in.round = static_cast<std::uint64_t>(round);
                in.debug = debug;
                result = try_units(field, in, cache);
            }
        }
        t_algebra += ms_since(algebra_start) / 1000;
        if (result) {
            out.disc = d;
            out.cyc = result->cyc;
            out.h = result->h;
            out.regulator = result->regulator;
            out.regulator_approx = result->regulator_approx;
            out.digits = result->digits;
            out.bits = result->bits;
            out.certified = result->certified;
            out.assumed = maximal->assumed;
            out.degree = n;
            out.r1 = r1;
            out.r2 = r2;
            out.w = unity.w;
            out.w_proven = unity.proven;
            out.n_fb = n_fb;
            out.n_rels = rels.size();
            out.core_cols = core_cols;
            out.rounds = static_cast<std::size_t>(round) + 1;
            out.t_relations = t_relations;
            out.t_algebra = t_algebra;
            out.hr_estimate = hr_est;
            // The field ends here: its factor base and order move into the result.
            std::vector<PrimeIdeal> proper_fb(std::make_move_iterator(field.fb.begin()),
                                              std::make_move_iterator(field.fb.begin() + static_cast<std::ptrdiff_t>(n_fb)));
            return std::make_pair(std::move(out),
                                  Relations{std::move(proper_fb), std::move(rels), std::move(elems), std::move(field.order)});
        }
        // Counted from the relations in hand, not from the old target, so the next round asks for
        // at least 10 more.
        target = rels.size() + extra_count;
    }
    return qn::err("no convergence");
}

}  // namespace nf::bnf
