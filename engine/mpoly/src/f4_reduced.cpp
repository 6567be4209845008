// Interreduction: from the elements an F4 computation collected to the reduced Groebner
// basis. Graded orders bring every tail to normal form with one matrix; the lexicographic
// orders divide the tails one after another, smallest leading monomial first.
#include <algorithm>
#include <cstdio>

#include "core/text.hpp"
#include "f4_internal.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/sparse.hpp"

namespace mpoly::f4 {

namespace {

// Puts the largest leading monomial first. It reads front() of each row, so no row may be empty.
void sort_by_lead(const F4& s, std::vector<Terms>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Terms& a, const Terms& b) { return s.key(a.front().first) > s.key(b.front().first); });
}

}  // namespace

// Works on copies and leaves this state unchanged. Elements whose lead another kept lead divides
// are dropped first, then only the tails are reduced: in a minimal basis no lead divides another,
// so the leading terms stand as they are. An empty result passes on a failed reduction, such as an
// exponent overflow, which calls for wider fields.
std::optional<std::vector<Terms>> F4::reduced() const {
    std::vector<std::size_t> act;
    for (std::size_t k = 0; k < basis.size(); ++k)
        if (active[k]) act.push_back(k);
    std::stable_sort(act.begin(), act.end(), [&](std::size_t a, std::size_t b) { return key(leads[a]) < key(leads[b]); });
    // A minimal basis: walking by increasing leading monomial meets every divisor before its
    // multiples; of equal leading monomials the lower index stays.
    std::vector<std::size_t> kept;
    // With x > y in DegLex, leads xy, x^2*y, x^3 arrive in this order: xy is kept, x^2*y is
    // dropped because xy divides it, and x^3 is kept.
    for (const std::size_t k : act) {
        bool divisible = false;
        for (const std::size_t j : kept)
            if (divides(leads[j], leads[k])) {
                divisible = true;
                break;
            }
        if (!divisible) kept.push_back(k);
    }
    std::vector<Terms> rows;
    rows.reserve(kept.size());
    for (const std::size_t k : kept) rows.push_back(basis[k]);
    // The new state holds the kept elements alone, all active, so no dropped element can be chosen
    // as a reducer. It takes its own copy of rows, which is still read below.
    F4 fresh = from_rows(modulus, nvars, bits, order, rows);
    fresh.random_ok = random_ok;

    if (order == order::Order::DegLex || order == order::Order::DegRevLex) {
        std::vector<Terms> tails;
        tails.reserve(rows.size());
        std::size_t terms = 0;
        for (const auto& r : rows) {
            qn::check(!r.empty(), "index out of range");
            // The leading term is held back, since the element itself is among the reducers and
            // would cancel its whole row to zero.
            tails.emplace_back(r.begin() + 1, r.end());
            terms += r.size() - 1;
        }
        if (qn::env_switch("QN_F4_DEBUG")) {
            char buf[128];
            const int len = std::snprintf(buf, sizeof buf, "f4: reducing %zu of %zu (terms %zu)\n", kept.size(), act.size(), terms);
            std::fwrite(buf, 1, static_cast<std::size_t>(len), stderr);
        }
        // No pivot rows are seeded, so the preprocessing picks them all from the fresh basis. With
        // echelon false the tails are not reduced against each other and come back in input order,
        // a vanished one as an empty row, so red[i] still belongs to rows[i].
        auto red = fresh.reduce_rows(Reducers{}, std::move(tails), false);
        if (!red) return std::nullopt;
        std::vector<Terms> out;
        out.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Terms t;
            t.reserve(1 + (*red)[i].size());
            // A reduced tail holds only monomials below the lead, so putting the lead in front
            // keeps the terms in decreasing order.
            t.push_back(rows[i].front());
            t.insert(t.end(), (*red)[i].begin(), (*red)[i].end());
            out.push_back(std::move(t));
        }
        sort_by_lead(*this, out);
        return out;
    }

    // Lexicographic orders: the copies already stand by increasing leading monomial, so
    // each tail is divided by reduced elements of smaller leading monomials only.
    const sparse::Fp field(modulus.n());
    std::vector<sparse::Poly<sparse::Fp>> done;
    done.reserve(rows.size());
    const order::Packing pk = packing();
    for (const Terms& g : rows) {
        qn::check(!g.empty(), "index out of range");
        auto tail = sparse::Poly<sparse::Fp>::from_terms(field, nvars, bits, order, Terms(g.begin() + 1, g.end()));
        sparse::Poly<sparse::Fp> r = tail;
        // The first element has no smaller lead to divide by, so its tail stays. For lex x > y
        // with y^2 - 1 done, x + y^3 has tail y^3, which leaves remainder y and gives x + y.
        if (!done.empty()) {
            std::vector<const sparse::Poly<sparse::Fp>*> divisors;
            for (const auto& d : done) divisors.push_back(&d);
            auto dr = sparse::divrem<sparse::Fp>(tail, field, divisors, false);
            if (!dr) return std::nullopt;
            r = std::move(dr->remainder);
        }
        if (qn::env_switch("QN_F4_DEBUG")) {
            const double t = seconds_since_t0();
            const std::string line = "f4: interreduced lead " + detail::exponents(g.front().first, nvars, bits) + ": " +
                                     std::to_string(g.size()) + " -> " + std::to_string(r.terms.size() + 1) + " terms, t ";
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f\n", t);
            const std::string all = line + buf;
            std::fwrite(all.data(), 1, all.size(), stderr);
        }
        sparse::Poly<sparse::Fp> full;
        full.nvars = nvars;
        full.bits = bits;
        full.order = order;
        full.terms.reserve(r.terms.size() + 1);
        // These terms carry their order key beside the monomial, so the restored lead needs its
        // key computed here.
        full.terms.push_back({pk.key(g.front().first), g.front().first, g.front().second});
        for (auto& t : r.terms) full.terms.push_back(t);
        done.push_back(std::move(full));
    }
    std::vector<Terms> out;
    out.reserve(done.size());
    for (const auto& d : done) {
        Terms t;
        t.reserve(d.terms.size());
        for (const auto& x : d.terms) t.emplace_back(x.mono, x.coeff);
        out.push_back(std::move(t));
    }
    // The elements were finished by increasing lead, while the result is promised by decreasing
    // lead.
    sort_by_lead(*this, out);
    return out;
}

}  // namespace mpoly::f4
