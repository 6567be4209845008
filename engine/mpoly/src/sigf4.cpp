// Signature F4, degree by degree: the input generators and S-pairs of one degree become
// candidate rows under their signatures, the preprocessing adds reducer rows of the smallest
// signature available, and the matrix is eliminated in signature order so that no row is
// reduced by a row of larger signature. A candidate whose leading term survives gives a new
// element; one that vanishes is a syzygy.
#include "sigf4.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "f4_internal.hpp"

namespace mpoly::sigf4 {

namespace {

using Clock = std::chrono::steady_clock;
using f4::Terms;
using f4::detail::MonoIndex;
using f4::detail::NONE;

// An element keeps its leading monomial beside the polynomial for the divisibility tests. Its
// position in elems_ is its age, and pairs and descriptors refer to it by that position, so
// elements are only appended.
struct Elem {
    Terms poly;
    Sig sig;
    std::uint64_t lead;
};

// The degree is that of the lcm of the two leading monomials, and i is the older element.
struct PendingPair {
    std::uint64_t degree;
    std::size_t i, j;
};

// Describes a matrix row as the monomial mult times a stored polynomial, without building it. The
// flag input decides whether source indexes gens_ or elems_, and sig is the signature of the
// product.
struct Descriptor {
    Sig sig;
    Kind kind;
    std::uint64_t mult;
    std::size_t source;
    bool input;
};

struct SigHash {
    std::size_t operator()(const Sig& s) const { return s.mono * 0x9E3779B97F4A7C15ull ^ (s.index * 0xC2B2AE3D27D4EB4Full); }
};

// Holds the state of one computation; run appends to gens_ and finally moves the polynomials out
// of elems_, so an engine serves a single run.
class Engine {
public:
    Engine(std::size_t nvars, std::uint32_t bits, order::Order order, const nmod::Modulus& m)
        : nvars_(nvars), bits_(bits), pk_{nvars, bits, order}, m_(m), guard_(f4::detail::guard_of(nvars, bits)),
          p32_(static_cast<std::uint32_t>(m.n())) {}

    std::optional<std::vector<Terms>> run(std::span<const Terms> gens);

private:
    // Tests all exponent fields with one subtraction. Setting the guard bits of x lets each field
    // borrow from its own guard: with a four-bit field and guard 8, x = 5 and d = 3 give 13 - 3 =
    // 10, guard kept, while x = 3 and d = 5 give 11 - 5 = 6, guard lost. Both words must come in
    // with clear guard bits.
    bool divides(std::uint64_t d, std::uint64_t x) const { return (((x | guard_) - d) & guard_) == guard_; }
    std::uint64_t degree(std::uint64_t x) const { return f4::detail::total_degree(x, nvars_, bits_); }
    // The module order: the index first, then the key of the monomial.
    bool sig_less(const Sig& a, const Sig& b) const {
        if (a.index != b.index) return a.index < b.index;
        return pk_.key(a.mono) < pk_.key(b.mono);
    }
    // A multiple of a known syzygy signature with the same index is a syzygy signature too, so one
    // divisor in the list is enough.
    bool is_syzygy(const Sig& s) const {
        for (const std::uint64_t x : syz_[s.index])
            if (divides(x, s.mono)) return true;
        return false;
    }
    // Keeps each list minimal: a monomial with a divisor already present is dropped, and a new one
    // evicts its own multiples.
    void insert_syzygy(std::uint32_t index, std::uint64_t mono) {
        auto& v = syz_[index];
        for (const std::uint64_t x : v)
            if (divides(x, mono)) return;
        std::erase_if(v, [&](std::uint64_t x) { return divides(mono, x); });
        v.push_back(mono);
    }
    const Terms& row_of(const Descriptor& d) const { return d.input ? gens_[d.source] : elems_[d.source].poly; }

    std::size_t nvars_;
    std::uint32_t bits_;
    order::Packing pk_;
    nmod::Modulus m_;
    std::uint64_t guard_;
    std::uint32_t p32_;
    std::vector<Terms> gens_;
    std::vector<Elem> elems_;
    std::vector<PendingPair> pending_;
    std::vector<std::vector<std::uint64_t>> syz_;
};

// Each pass of the main loop takes the smallest open degree, selects rows, closes them under
// reducers, eliminates, and then turns the surviving rows into elements and new pairs. Nothing is
// returned from a pass that meets an exponent overflow; the whole result is absent.
std::optional<std::vector<Terms>> Engine::run(std::span<const Terms> input) {
    // Monic generators, each sorted by decreasing key, then by increasing leading degree.
    for (const Terms& g : input) {
        if (g.empty()) continue;
        std::vector<std::pair<order::Key, std::pair<std::uint64_t, std::uint64_t>>> t;
        for (const auto& [mono, c] : g)
            if (c % m_.n() != 0) t.push_back({pk_.key(mono), {mono, c % m_.n()}});
        if (t.empty()) continue;
        std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // Scaling to leading coefficient 1 lets multiples of these rows serve as pivots without
        // another inversion.
        const auto inv = m_.inv(t.front().second.second);
        if (!inv) qn::panic("not invertible mod p");
        Terms r;
        r.reserve(t.size());
        for (const auto& [k, term] : t) r.emplace_back(term.first, m_.mul(term.second, *inv));
        gens_.push_back(std::move(r));
    }
    // The position after this sort becomes the generator's signature index, and the main loop
    // relies on the order to look only at the next generator. Equal degrees keep their input
    // order.
    std::stable_sort(gens_.begin(), gens_.end(),
                     [&](const Terms& a, const Terms& b) { return degree(a.front().first) < degree(b.front().first); });
    // An exponent that reaches a guard bit would spoil the divisibility test, so such input is
    // refused before any work.
    for (const Terms& g : gens_)
        for (const auto& t : g)
            if (t.first & guard_) return std::nullopt;
    syz_.assign(gens_.size(), {});
    std::size_t g = 0;
    // The square of p is the correction added to negative accumulator entries. With p below 2^31
    // it stays below 2^62 and fits the signed type.
    const auto p2 = static_cast<std::int64_t>(static_cast<std::uint64_t>(p32_) * p32_);

    for (;;) {
        interrupt::poll();
        bool have = false;
        std::uint64_t d = 0;
        if (g < gens_.size()) {
            d = degree(gens_[g].front().first);
            have = true;
        }
        // All pending pairs are scanned in each pass, so a new pair of the current or a lower
        // degree is still picked up next.
        for (const auto& q : pending_)
            if (!have || q.degree < d) {
                d = q.degree;
                have = true;
            }
        if (!have) break;

        std::unordered_set<Sig, SigHash> used;
        std::vector<Descriptor> desc;
        // A generator is its own unit vector, so its signature has the monomial 1, packed as 0.
        while (g < gens_.size() && degree(gens_[g].front().first) == d) {
            const Sig s{0, static_cast<std::uint32_t>(g)};
            used.insert(s);
            desc.push_back({s, Kind::Candidate, 0, g, true});
            ++g;
        }
        const bool dbg = qn::env_switch("QN_F4_DEBUG");
        Clock::time_point timer1;
        if (dbg) timer1 = Clock::now();
        std::vector<PendingPair> chosen, rest;
        for (const auto& q : pending_) (q.degree == d ? chosen : rest).push_back(q);
        pending_ = std::move(rest);
        for (const auto& q : chosen) {
            const Elem& ei = elems_[q.i];
            const Elem& ej = elems_[q.j];
            // Each half of the pair is its element times l / lead, and packed monomials multiply
            // by adding words. The cofactor l - lead therefore moves the element's signature as
            // well.
            const std::uint64_t l = f4::detail::lcm(ei.lead, ej.lead, guard_, bits_);
            const Sig si{(l - ei.lead) + ei.sig.mono, ei.sig.index};
            const Sig sj{(l - ej.lead) + ej.sig.mono, ej.sig.index};
            // With equal signatures the larger one is not determined by either half, so the pair
            // is passed over.
            if (si == sj) continue;
            const bool j_larger = sig_less(si, sj);
            const Sig s = j_larger ? sj : si;
            // Only the half with the larger signature becomes a row. Its partner can enter later
            // as a reducer of the shared leading monomial.
            const std::size_t giver = j_larger ? q.j : q.i;
            if (s.mono & guard_) return std::nullopt;
            const bool nosyz = qn::env_switch("QN_SIG_NOSYZ");
            const bool norew = qn::env_switch("QN_SIG_NOREW");
            // One row per signature is enough in a pass, so later pairs with the same signature
            // are dropped.
            if (!used.insert(s).second) continue;
            if (!nosyz && is_syzygy(s)) continue;
            std::size_t source = giver;
            // Scans from the newest element back. The giver's own signature divides s, so the
            // search ends there at the latest, and the chosen element times s.mono - sig.mono has
            // exactly the signature s.
            if (!norew)
                for (std::size_t k = elems_.size(); k-- > 0;)
                    if (elems_[k].sig.index == s.index && divides(elems_[k].sig.mono, s.mono)) {
                        source = k;
                        break;
                    }
            desc.push_back({s, Kind::Candidate, s.mono - elems_[source].sig.mono, source, false});
        }
        if (dbg) {
            char buf[128];
            const int len = std::snprintf(buf, sizeof buf, "sigf4: deg %llu pair selection %.3fs (%zu pairs left)\n",
                                          static_cast<unsigned long long>(d),
                                          std::chrono::duration<double>(Clock::now() - timer1).count(), pending_.size());
            std::fwrite(buf, 1, static_cast<std::size_t>(len), stderr);
        }
        // The chosen pairs have already left pending_, so skipping an empty pass still makes
        // progress.
        if (desc.empty()) continue;

        // Symbolic preprocessing.
        const bool dbg2 = qn::env_switch("QN_F4_DEBUG");
        Clock::time_point timer2;
        if (dbg2) timer2 = Clock::now();
        MonoIndex seen(1024);
        std::vector<std::uint32_t> stack;
        // Interns each monomial of the multiplied row and stacks those seen for the first time, so
        // each monomial is searched for a reducer once. False reports an exponent that ran into a
        // guard bit.
        auto visit = [&](const Terms& row, std::uint64_t mult) {
            for (const auto& t : row) {
                const std::uint64_t w = mult + t.first;
                if (w & guard_) return false;
                bool fresh = false;
                const std::uint32_t i = seen.intern(w, fresh);
                if (fresh) stack.push_back(i);
            }
            return true;
        };
        // Leading monomials are stacked too, so a candidate's own leading term also gets a
        // reducer.
        for (const auto& ds : desc)
            if (!visit(row_of(ds), ds.mult)) return std::nullopt;
        std::vector<Descriptor> reducers;
        std::size_t popped = 0;
        while (!stack.empty()) {
            interrupt::poll_every(++popped, 255);
            const std::uint64_t u = seen.mono(stack.back());
            stack.pop_back();
            std::optional<std::size_t> best;
            Sig best_sig;
            // Tries all elements whose leading monomial divides u and keeps the multiple with the
            // smallest signature, because a pivot can only serve rows that come after it in
            // signature order. On a tie the older element stays.
            for (std::size_t k = 0; k < elems_.size(); ++k) {
                if (!divides(elems_[k].lead, u)) continue;
                const Sig s{elems_[k].sig.mono + (u - elems_[k].lead), elems_[k].sig.index};
                if (!best || sig_less(s, best_sig)) {
                    best = k;
                    best_sig = s;
                }
            }
            if (!best) continue;
            if (best_sig.mono & guard_) return std::nullopt;
            const std::uint64_t mult = u - elems_[*best].lead;
            // The reducer's tail may bring in new monomials, which go on the stack and need
            // reducers in turn.
            if (!visit(elems_[*best].poly, mult)) return std::nullopt;
            reducers.push_back({best_sig, Kind::Reducer, mult, *best, false});
        }
        const std::size_t candidates = desc.size();
        desc.insert(desc.end(), reducers.begin(), reducers.end());
        const double pre = dbg2 ? std::chrono::duration<double>(Clock::now() - timer2).count() : 0.0;

        // Columns by decreasing key.
        const std::size_t ncols = seen.size();
        // Column 0 is the largest monomial, so the first entry of a row is its leading term.
        // col_of goes from an interned number to its column, and col_mono from a column back to
        // the monomial.
        std::vector<std::pair<order::Key, std::uint32_t>> keyed(ncols);
        for (std::uint32_t i = 0; i < ncols; ++i) keyed[i] = {pk_.key(seen.mono(i)), i};
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::uint32_t> col_of(ncols);
        std::vector<std::uint64_t> col_mono(ncols);
        for (std::uint32_t c = 0; c < ncols; ++c) {
            col_of[keyed[c].second] = c;
            col_mono[c] = seen.mono(keyed[c].second);
        }
        // Pivots are created in this order, so a row meets only pivots of rows sorted before it.
        // For equal signatures the candidate comes before the reducer and is the one allowed to
        // give an element or a syzygy.
        std::stable_sort(desc.begin(), desc.end(), [&](const Descriptor& a, const Descriptor& b) {
            if (sig_less(a.sig, b.sig)) return true;
            if (sig_less(b.sig, a.sig)) return false;
            return a.kind < b.kind;
        });

        // Elimination in signature order with one dense accumulator.
        std::vector<std::uint32_t> pivot_at(ncols, NONE);
        std::vector<spelim::Row> pivots;
        pivots.reserve(desc.size());
        // Between rows the accumulator is all zero: the sweep clears each entry it reads, and last
        // covers each column that was written.
        std::vector<std::int64_t> acc(ncols, 0);
        std::vector<Sig> zero;
        std::vector<Elem> fresh;
        for (std::size_t r = 0; r < desc.size(); ++r) {
            interrupt::poll_every(r, 63);
            const Descriptor& ds = desc[r];
            // Only the first row of a signature may give an element or a syzygy; a later one can
            // still add a pivot.
            const bool starts = r == 0 || !(desc[r - 1].sig == ds.sig);
            const Terms& src = row_of(ds);
            spelim::Row row;
            row.cols.reserve(src.size());
            row.vals.reserve(src.size());
            for (const auto& t : src) {
                const std::uint32_t i = seen.find(ds.mult + t.first);
                if (i == NONE) qn::panic("no entry found for key");
                row.cols.push_back(col_of[i]);
                row.vals.push_back(static_cast<std::uint32_t>(t.second));
            }
            const std::uint32_t lead0 = row.cols.front();
            // A reducer whose leading column is free becomes a pivot unchanged. It is already
            // monic, and its unreduced tail does no harm because the sweep goes on through the
            // later columns.
            if (ds.kind == Kind::Reducer && pivot_at[lead0] == NONE) {
                pivot_at[lead0] = static_cast<std::uint32_t>(pivots.size());
                pivots.push_back(std::move(row));
                continue;
            }
            std::size_t last = row.cols.back();
            for (std::size_t j = 0; j < row.cols.size(); ++j) acc[row.cols[j]] = row.vals[j];
            spelim::Row out;
            for (std::size_t c = lead0; c <= last; ++c) {
                std::int64_t v = acc[c];
                if (v == 0) continue;
                acc[c] = 0;
                v %= p32_;
                if (v == 0) continue;
                // The pivot's leading entry is 1, so v itself is the multiplier, and the loop
                // starts at j = 1 because column c is already cleared.
                if (pivot_at[c] != NONE) {
                    const spelim::Row& pv = pivots[pivot_at[c]];
                    for (std::size_t j = 1; j < pv.cols.size(); ++j) {
                        std::int64_t t = acc[pv.cols[j]] - static_cast<std::int64_t>(pv.vals[j]) * v;
                        // Entries stay in the range from 0 to p^2 - 1 without a division per step.
                        // With p = 7, an entry 3 minus 6 * 5 is -27, and adding 49 gives 22, which
                        // is 1 modulo 7 like -27.
                        if (t < 0) t += p2;
                        acc[pv.cols[j]] = t;
                    }
                    // The pivot may reach beyond the row's own last column, and the sweep must
                    // follow it.
                    last = std::max<std::size_t>(last, pv.cols.back());
                } else {
                    out.cols.push_back(static_cast<std::uint32_t>(c));
                    out.vals.push_back(static_cast<std::uint32_t>(v));
                }
            }
            if (!out.empty()) {
                out = spelim::Row::monic(std::move(out), p32_);
                const std::uint32_t lead1 = out.cols.front();
                // A row whose leading column did not change still leads with a multiple of an
                // existing element's leading monomial, so it adds nothing to the basis. An input
                // generator has no such element yet and is kept either way.
                if (starts && (lead1 != lead0 || ds.input)) {
                    Terms poly;
                    poly.reserve(out.cols.size());
                    for (std::size_t j = 0; j < out.cols.size(); ++j) poly.emplace_back(col_mono[out.cols[j]], out.vals[j]);
                    const std::uint64_t lead = poly.front().first;
                    fresh.push_back({std::move(poly), ds.sig, lead});
                }
                // The column lead1 had no pivot, since only such columns are collected in out, so
                // no earlier pivot is replaced.
                pivot_at[lead1] = static_cast<std::uint32_t>(pivots.size());
                pivots.push_back(std::move(out));
            } else if (starts) {
                // The row vanished, so multiples of its signature can be skipped in later passes.
                zero.push_back(ds.sig);
            }
        }
        if (qn::env_switch("QN_F4_DEBUG")) {
            char buf[256];
            const double total = dbg2 ? std::chrono::duration<double>(Clock::now() - timer2).count() : 0.0;
            const int len = std::snprintf(
                buf, sizeof buf, "sigf4: deg %llu rows %zu (pairs %zu) cols %zu new %zu zero %zu elements %zu pre %.3fs total %.3fs\n",
                static_cast<unsigned long long>(d), desc.size(), candidates, ncols, fresh.size(), zero.size(), elems_.size(),
                pre, total);
            std::fwrite(buf, 1, static_cast<std::size_t>(len), stderr);
        }
        for (const Sig& s : zero)
            if (!qn::env_switch("QN_SIG_NOZERO")) insert_syzygy(s.index, s.mono);
        for (Elem& e : fresh) {
            // For a generator i of higher index, the trivial relation between e and that generator
            // has the signature e.lead times unit vector i. Recording it now skips those rows
            // without reducing them to zero.
            for (std::uint32_t i = e.sig.index + 1; i < syz_.size(); ++i) insert_syzygy(i, e.lead);
            const std::size_t n = elems_.size();
            const std::uint64_t lead = e.lead;
            elems_.push_back(std::move(e));
            // Pairs the new element with each older one, including those added just before it in
            // this pass: element 2 gives the pairs (0, 2) and (1, 2).
            for (std::size_t k = 0; k < n; ++k)
                pending_.push_back({degree(f4::detail::lcm(elems_[k].lead, lead, guard_, bits_)), k, n});
        }
    }
    std::vector<Terms> out;
    out.reserve(elems_.size());
    for (Elem& e : elems_) out.push_back(std::move(e.poly));
    return out;
}

}  // namespace

std::optional<std::vector<Terms>> sig_basis(std::size_t nvars, std::uint32_t bits, order::Order order,
                                            const nmod::Modulus& m, std::span<const Terms> gens) {
    Engine e(nvars, bits, order, m);
    return e.run(gens);
}

}  // namespace mpoly::sigf4
