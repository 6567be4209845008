/*
 * Computes the class group data of a quadratic discriminant, and for positive ones the regulator
 * too. The entry point sends negative values to the imaginary code, refuses positive ones that are
 * invalid or out of range, and passes the rest to the real driver. That driver collects relations
 * in rounds, eliminates, tests the core for full rank and tries the lattice step, and each failure
 * decides how many more relations the next round asks for. rows and gens grow in step, so one
 * index names a relation in both.
 */
#include "classgroup/quadratic.hpp"

#include <algorithm>
#include <cmath>

#include "classgroup/certify.hpp"
#include "classgroup/imag.hpp"
#include "classgroup/linalg.hpp"
#include "arith/fixed.hpp"
#include "classgroup/realq.hpp"
#include "classgroup/relations.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/text.hpp"
#include "plan.hpp"
#include "trace.hpp"

namespace classgroup::api {

namespace {

// Real discriminants below this are refused, and trivial relations b^2 - 4n = d are sought
// only below TRIVIAL_LIMIT, among b <= TRIVIAL_TOP, at most TRIVIAL_COUNT of them.
constexpr double REAL_MIN = 1000;
constexpr double TRIVIAL_LIMIT = 1e20;
// b moves in steps of 2, so at most 2001 values are tried.
constexpr std::uint64_t TRIVIAL_TOP = 4000;
constexpr std::size_t TRIVIAL_COUNT = 20;

// Relations (1, b, -(d - b^2)/4) ~ product of prime forms, when (d - b^2)/4 factors over the
// factor base.
void trivial_relations(const relations::FactorBase& fb, std::vector<relations::RelationRow>& rows,
                       std::vector<relations::GeneratorList>& gens, std::vector<std::uint32_t>& coverage) {
    const BigInt& d = fb.d;
    // The cap at sqrt(d) keeps n from going negative. Since d is below TRIVIAL_LIMIT, its root is
    // under 10^10 and fits a word.
    const std::uint64_t top = std::min<std::uint64_t>(*d.sqrt().to_u64(), TRIVIAL_TOP);
    std::size_t found = 0;
    // b takes the parity of d, which makes d - b^2 divisible by 4: for d = 1001 and b = 1, n =
    // 1000 / 4 = 250.
    for (std::uint64_t b = d.is_odd() ? 1 : 0; b <= top && found < TRIVIAL_COUNT; b += 2) {
        interrupt::poll();
        BigInt n = (d - BigInt(b) * BigInt(b)) >> 2;
        relations::RelationRow row;
        for (std::size_t j = 0; j < fb.primes.size() && !n.is_one(); ++j) {
            const relations::FbPrime& fp = fb.primes[j];
            const BigInt p(fp.p);
            std::int64_t e = 0;
            // Needs n != 0, as zero would divide without end; d is not a square by the time the
            // driver runs.
            for (;;) {
                auto [q, r] = n.div_rem(p);
                if (!r.is_zero()) break;
                n = std::move(q);
                ++e;
            }
            if (e == 0) continue;
            // b equal to fp.b modulo 2p counts as +e, anything else as -e. With p = 5 and fp.b =
            // 1, b = 11 gives plus and b = 9 minus.
            const bool plus = (static_cast<__int128>(b) - fp.b) % static_cast<__int128>(2 * fp.p) == 0;
            row.push_back({j, plus ? e : -e});
        }
        // A remaining factor lies outside the factor base, and an empty row would carry no
        // information on any prime.
        if (!n.is_one() || row.empty()) continue;
        ++found;
        for (const auto& e : row) ++coverage[e.first];
        rows.push_back(std::move(row));
        gens.push_back({{static_cast<__int128>(b), 1}});
    }
}

qn::Result<QuadraticData> real_driver(const BigInt& d) {
    const bool debug = qn::env_switch("TLX_DEBUG");
    const double L = std::log(d.to_f64());
    // For d near 10^20, L is about 46.05 and B comes to 8218.
    const std::uint64_t B = qn::saturating_u64(std::ceil(3.875 * L * L));
    const auto fb = relations::FactorBase::make(d, std::max<std::uint64_t>(60, B));
    relations::SieveParams params = plan::sieve_params(d, B);
    std::size_t need = plan::relation_target(fb.primes.size());
    std::vector<std::uint32_t> coverage(fb.primes.size(), 0);
    relations::SieveStats stats;
    std::vector<relations::RelationRow> rows;
    std::vector<relations::GeneratorList> gens;
    // The analytic estimate and the certification bound need nothing of the relations: they
    // are computed beside the first round of sieving.
    double l1 = 0;
    std::optional<double> lower;
    const bool nocert = qn::env_switch("TLX_NOCERT");
    relations::Relations first;
    // The two tasks write to separate variables, so they need no lock: l1 and lower in one; rows,
    // gens, coverage, stats and first in the other.
    qn::parallel_for(0, 2, [&](std::size_t task) {
        if (task == 0) {
            l1 = imag::l1_estimate(d, plan::l1_limit(L));
            // Without this bound lower stays empty and try_lattice returns its answer uncertified.
            if (!nocert) lower = certify::quadratic_log_hr_lower(d);
            return;
        }
        if (d.to_f64() < TRIVIAL_LIMIT) trivial_relations(fb, rows, gens, coverage);
        first = relations::collect(fb, need > rows.size() ? need - rows.size() : 1, params, 1, stats, coverage);
    });
    // The class number formula h R = sqrt(d) L(1) / 2, with the estimate l1 in place of L(1).
    const double E = 0.5 * std::sqrt(d.to_f64()) * l1;
    // Kept across rounds: relations are only appended, so logarithms computed earlier still belong
    // to the same indices.
    realq::LogCache cache;

    for (std::size_t r = 0; r < plan::MAX_ROUNDS; ++r) {
        interrupt::poll();
        const std::size_t have0 = rows.size();
        // The guard avoids unsigned wraparound and asks for at least one relation.
        auto got = r == 0 ? std::move(first)
                          : relations::collect(fb, need > have0 ? need - have0 : 1, params, r + 1, stats, coverage);
        // A round that found nothing lifts the sieve bound for all later rounds.
        if (got.rows.empty()) params.sieve_bound = UINT64_MAX;
        for (std::size_t i = 0; i < got.rows.size(); ++i) {
            rows.push_back(std::move(got.rows[i]));
            gens.push_back(std::move(got.gens[i]));
        }
        const std::size_t have = rows.size();
        // The default step when the lattice attempt gives no answer: 300 relations in hand ask for
        // 60 more.
        std::size_t extra = std::max<std::size_t>(10, have / 5);
        const auto el = linalg::eliminate_tracked(fb.primes.size(), rows);
        if (el.empty_column) {
            if (debug)
                trace::line("round " + std::to_string(r) + " rels " + std::to_string(have) + ": column " +
                            std::to_string(*el.empty_column) + " has no relation\n");
            // Four relations per prime still without one, but at least 10: 7 such primes give 28,
            // 2 give 10.
            extra = std::max<std::size_t>(10, 4 * static_cast<std::size_t>(std::count(coverage.begin(), coverage.end(), 0u)));
        } else {
            const std::size_t ncols = el.columns.size();
            // If the elimination removed all columns there is no core to test, and the rank counts
            // as full.
            linalg::Independence ind{true, {}, {}};
            if (ncols > 0) ind = linalg::independent_rows(el.dense, ncols);
            if (!ind.full) {
                if (debug)
                    trace::line("round " + std::to_string(r) + " rels " + std::to_string(have) + ": core not of full rank (" +
                                std::to_string(ind.free_columns.size()) + " free)\n");
                // el.columns translates a core column back to its factor base index. The prime
                // then counts as uncovered in the array handed to the next collect.
                for (std::size_t c : ind.free_columns) coverage[el.columns[c]] = 0;
                extra = std::max<std::size_t>(10, 4 * ind.free_columns.size());
            } else if (auto answer = realq::try_lattice(cache, d, rows, gens, E, lower, el, ind.rows, r, debug)) {
                QuadraticData out;
                out.cyc = std::move(answer->cyc);
                out.h = std::move(answer->h);
                out.certified = answer->certified;
                out.regulator = real::fixed_to_decimal(answer->regulator, answer->bits, answer->digits);
                return out;
            }
        }
        // The target is set from the relations in hand, not from the old target.
        need = have + extra;
    }
    return qn::err("no convergence");
}

}  // namespace

// Negative d is handled first, so the tests after it see only zero or positive values. Failures
// come back as error results with a message.
qn::Result<QuadraticData> quadratic(const BigInt& d) {
    if (d.is_negative()) {
        auto g = imag::class_group_certified(d);
        if (!g) return qn::err(g.error());
        QuadraticData out;
        out.cyc = std::move(g.value().cyc);
        out.h = std::move(g.value().h);
        out.certified = g->certified;
        return out;
    }
    // Discriminants are 0 or 1 modulo 4.
    const std::uint64_t m4 = d.mod_u64(4);
    if (m4 == 2 || m4 == 3 || d.is_zero()) return qn::err(d.to_string() + " is not a positive discriminant");
    if (d.bits() > 200) return qn::err("D >= 2^200 is not supported yet");
    const BigInt s = d.sqrt();
    if (s * s == d) return qn::err(d.to_string() + " is a square");
    if (d.to_f64() < REAL_MIN) return qn::err("D < 1000 is not supported yet");
    return real_driver(d);
}

}  // namespace classgroup::api
