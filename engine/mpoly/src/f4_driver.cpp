// The F4 driver modulo a prime: the packing width and its widening after an exponent
// overflow, the three routes (signature F4, F4 on the homogenised generators for the
// lexicographic orders, plain F4), the main F4 loop and the conversion back to QPoly.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "f4_internal.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/limits.hpp"
#include "sigf4.hpp"

namespace mpoly::f4 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TOO_LARGE = "exponents too large to pack";
// The signature route works with 32-bit residues whose squares stay below 2^62.
constexpr std::uint64_t SIGNATURE_PRIME_BOUND = (std::uint64_t{1} << 31) - 1;
// The prime must leave room for signed 64-bit coefficients and for the 128-bit reductions.
constexpr std::uint64_t PRIME_BOUND = std::uint64_t{1} << 63;

bool debug() { return qn::env_switch("QN_F4_DEBUG"); }

using detail::trace_line;

bool lexicographic(order::Order o) { return o == order::Order::Lex || o == order::Order::InvLex; }

// The term lists with an extra last field h of exponent D - (degree of the term), D the
// largest degree of the list; field k holds the exponent of variable perm[k]. None when an
// exponent does not fit below the guard bit.
std::optional<std::vector<Terms>> homogenise(std::span<const Terms> lists, std::size_t nvars, std::uint32_t bits,
                                             const std::vector<std::size_t>& perm, bool drop_empty) {
    // The top bit of a field is its guard, so an exponent must stay below 2^(bits-1): with bits =
    // 8 the largest that fits is 127.
    const std::uint64_t limit = std::uint64_t{1} << (bits - 1);
    std::vector<Terms> out;
    std::vector<std::uint64_t> e(nvars + 1);
    for (const Terms& l : lists) {
        if (l.empty()) {
            // An empty list either keeps its place as an empty entry or disappears, as the caller
            // asks; it has no leading degree to homogenise to.
            if (!drop_empty) out.emplace_back();
            continue;
        }
        // The largest degree has to be known before any term is packed, hence two passes. For
        // x^2*y + z it is 3, so the terms get h^0 and h^2.
        std::uint64_t top = 0;
        for (const auto& t : l) top = std::max(top, detail::total_degree(t.first, nvars, bits));
        Terms h;
        h.reserve(l.size());
        for (const auto& t : l) {
            const std::uint64_t d = detail::total_degree(t.first, nvars, bits);
            for (std::size_t k = 0; k < nvars; ++k) e[k] = exponent(t.first, perm[k], nvars, bits);
            e[nvars] = top - d;
            // The new field is checked together with the others because it can overflow even when
            // every variable fits: at 8 bits, x^100*y^100 + 1 needs h^200 on its constant term.
            for (const std::uint64_t x : e)
                if (x >= limit) return std::nullopt;
            h.emplace_back(pack(e, bits), t.second);
        }
        out.push_back(std::move(h));
    }
    return out;
}

// The rows with the last of their nvars + 1 fields (at width `from`) dropped, field k put
// back at variable perm[k] and packed at width `to`, sorted by decreasing key in `order`
// and made monic.
std::vector<Terms> dehomogenise(std::vector<Terms> rows, std::size_t nvars, std::uint32_t from, std::uint32_t to,
                                const std::vector<std::size_t>& perm, order::Order order, const nmod::Modulus& m) {
    const order::Packing pk{nvars, to, order};
    std::vector<std::uint64_t> e(nvars);
    for (Terms& r : rows) {
        // Keys are computed afresh because dropping the last field can change the order of the
        // terms. No like terms have to be merged as long as each row is homogeneous: two monomials
        // of equal degree cannot differ in the dropped field alone.
        std::vector<std::pair<order::Key, std::pair<std::uint64_t, std::uint64_t>>> keyed;
        keyed.reserve(r.size());
        for (const auto& t : r) {
            // This undoes the placement made by homogenise, which read variable perm[k] into field
            // k.
            for (std::size_t k = 0; k < nvars; ++k) e[perm[k]] = exponent(t.first, k, nvars + 1, from);
            const std::uint64_t w = pack(e, to);
            keyed.push_back({pk.key(w), {w, t.second}});
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // Rows must be non-empty with a nonzero leading coefficient, which is then invertible
        // modulo the prime; the result of inv is dereferenced unchecked.
        const std::uint64_t inv = *m.inv(keyed.front().second.second);
        r.clear();
        for (const auto& [k, t] : keyed) r.emplace_back(t.first, m.mul(t.second, inv));
    }
    return rows;
}

// Converts one row to a QPoly over GF(p). The terms are sorted by decreasing packed word, whatever
// the monomial order of the basis was, and the residues fit a signed 64-bit coefficient because
// run admits only p below 2^63.
QPoly to_qpoly(const Terms& row, std::size_t nvars, std::uint32_t bits, std::uint64_t p) {
    Terms t = row;
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QPoly q;
    q.num.nvars = nvars;
    q.num.bits = bits;
    std::vector<std::int64_t> cs;
    cs.reserve(t.size());
    q.num.exps.reserve(t.size());
    for (const auto& [m, c] : t) {
        q.num.exps.push_back(m);
        cs.push_back(static_cast<std::int64_t>(c));
    }
    q.num.coeffs = Coeffs(std::move(cs));
    q.modulus = p;
    return q;
}

// The basis rows and the width they are packed at.
struct Rows {
    std::vector<Terms> rows;
    std::uint32_t bits;
};

// Lex and InvLex through degree-lexicographic F4 on the homogenised generators, the
// homogenising variable last and smallest: on each degree that order is the lexicographic
// order of the other variables, so the dehomogenised basis is a lexicographic one.
std::optional<Rows> lex_route(std::span<const Terms> lists, std::size_t nvars, std::uint32_t width,
                              order::Order order, const nmod::Modulus& m) {
    // One more field than there are variables must fit the 64-bit word.
    if ((nvars + 1) * width > 64) return std::nullopt;
    std::vector<std::size_t> perm(nvars);
    // Lex keeps the variables in place and InvLex reverses them, so one DegLex computation serves
    // both. With three variables InvLex gives perm = {2, 1, 0}.
    for (std::size_t k = 0; k < nvars; ++k) perm[k] = order == order::Order::Lex ? k : nvars - 1 - k;
    auto homog = homogenise(lists, nvars, width, perm, false);
    if (!homog) return std::nullopt;
    auto rows = f4_direct(nvars + 1, width, order::Order::DegLex, m, *homog);
    if (!rows) return std::nullopt;
    if (debug()) trace_line("f4: homogenized basis %zu elements, t %.3f\n", rows->size(), seconds_since_t0());
    // The freed field is shared out among the others, with 32 bits as the cap. Since (nvars + 1) *
    // width <= 64, this is never narrower than width and the exponents still fit: 3 variables at
    // 16 bits come back at 21.
    const auto out_bits = static_cast<std::uint32_t>(std::min<std::size_t>(64 / nvars, 32));
    auto dehom = dehomogenise(std::move(*rows), nvars, width, out_bits, perm, order, m);
    // Leading monomials kept apart only by powers of h may now divide one another, as x*h and x^2
    // become x and x^2, so the rows go through a reduction once more.
    const F4 st = F4::from_rows(m, nvars, out_bits, order, std::move(dehom));
    auto red = st.reduced();
    if (!red) return std::nullopt;
    return Rows{std::move(*red), out_bits};
}

// Signature F4 for the graded orders; none sends the caller to plain F4.
std::optional<Rows> sig_path(std::span<const Terms> lists, std::size_t nvars, std::uint32_t width,
                             order::Order order, const nmod::Modulus& m) {
    std::optional<Clock::time_point> start;
    if (debug()) start = Clock::now();
    auto since_start = [&] {
        return start ? std::chrono::duration<double>(Clock::now() - *start).count() : 0.0;
    };
    // Each list is compared with its own first term only; different generators may have different
    // degrees. An empty list never reaches front() and counts as homogeneous.
    bool homogeneous = true;
    for (const Terms& l : lists)
        for (const auto& t : l)
            if (detail::total_degree(t.first, nvars, width) != detail::total_degree(l.front().first, nvars, width))
                homogeneous = false;
    std::vector<Terms> rows;
    if (homogeneous) {
        auto r = sigf4::sig_basis(nvars, width, order, m, lists);
        if (!r) return std::nullopt;
        rows = std::move(*r);
    } else {
        // Inhomogeneous input needs the extra field and is handled for DegRevLex alone. With 8
        // variables at 8 bits the nine fields would take 72 bits, so the caller falls back to
        // plain F4.
        if (order != order::Order::DegRevLex || (nvars + 1) * width > 64) return std::nullopt;
        std::vector<std::size_t> id(nvars);
        for (std::size_t k = 0; k < nvars; ++k) id[k] = k;
        auto homog = homogenise(lists, nvars, width, id, true);
        if (!homog) return std::nullopt;
        auto r = sigf4::sig_basis(nvars + 1, width, order::Order::DegRevLex, m, *homog);
        if (!r) return std::nullopt;
        // Dropping a field can only free space, so the width is kept here, unlike in lex_route.
        rows = dehomogenise(std::move(*r), nvars, width, width, id, order::Order::DegRevLex, m);
    }
    if (debug()) trace_line("sig_path: signature basis of %zu elements in %.3fs\n", rows.size(), since_start());
    const F4 st = F4::from_rows(m, nvars, width, order, std::move(rows));
    auto red = st.reduced();
    if (!red) return std::nullopt;
    if (start) trace_line("sig_path: reduced in total %.3fs\n", since_start());
    return Rows{std::move(*red), width};
}

// Validates the input, then tries the routes at growing widths. A route that returns none leaves
// nothing behind: the next round repacks the original generators, so no partial basis crosses from
// one width to another.
GroebnerBasis run(std::span<const QPoly> gens, order::Order order, std::uint64_t p) {
    if (p < 2 || p >= PRIME_BOUND || !gcd::is_prime_u64(p))
        return qn::err("groebner over GF(p) needs a prime modulus below 2^63: " + std::to_string(p));
    // An empty list counts as one variable, so it passes by the constants branch and goes through
    // the ordinary routes with no term lists.
    const std::size_t nvars = gens.empty() ? 1 : gens.front().nvars();
    for (const QPoly& g : gens)
        if (g.nvars() != nvars)
            return qn::err("polynomials in different numbers of variables: " + std::to_string(nvars) + " and " +
                           std::to_string(g.nvars()));
    if (nvars == 0) {
        // Constants only: the unit ideal or the zero ideal.
        std::vector<QPoly> out;
        // One constant that is nonzero modulo p generates the whole ring, so the basis is {1} and
        // the search stops. The reduction comes first because a constant such as 10 vanishes
        // modulo 5.
        for (const QPoly& g : gens)
            if (!g.num.reduce_mod(p).is_zero()) {
                out.push_back(QPoly::modp(ZPoly::constant(0, BigInt(1)), p));
                break;
            }
        return out;
    }
    const nmod::Modulus m(p);
    const auto [lowest, highest] = bits_range(gens, order);
    if (lowest > highest) return qn::err(TOO_LARGE);
    std::uint32_t width = lowest;
    // For three variables in a graded order with small exponents the range is 8 to 21, and the
    // widths tried are 8, 16 and 21.
    for (;;) {
        if (width > highest) return qn::err(TOO_LARGE);
        std::vector<Terms> lists;
        lists.reserve(gens.size());
        for (const QPoly& g : gens) lists.push_back(gcd::reduce(g.num.repack(width), p));
        std::optional<Rows> got;
        if (lexicographic(order)) {
            got = lex_route(lists, nvars, width, order, m);
        } else {
            // None from the signature route does not widen the packing: plain F4 is tried at the
            // same width first, and only its failure leads to the next round.
            if (p <= SIGNATURE_PRIME_BOUND && qn::env_switch("QN_SIGF4")) got = sig_path(lists, nvars, width, order, m);
            if (!got) {
                auto rows = f4_direct(nvars, width, order, m, lists);
                if (rows) got = Rows{std::move(*rows), width};
            }
        }
        if (got) {
            std::vector<QPoly> out;
            out.reserve(got->rows.size());
            // The width comes from the result, since the lexicographic route may return rows
            // packed wider than the width tried.
            for (const Terms& r : got->rows) out.push_back(to_qpoly(r, nvars, got->bits, p));
            return out;
        }
        if (debug()) trace_line("f4: overflow at %u bits\n", width);
        if (width == highest) return qn::err(TOO_LARGE);
        // Capping at highest makes the last attempt use the full width available instead of
        // skipping past it.
        width = std::min(2 * width, highest);
    }
}

}  // namespace

// Returns the first and the last packing width to try. A first value above the last means that the
// input exponents do not fit at all. For a graded order the generators must have at least one
// variable, as the field count is a divisor; run handles zero variables before calling.
std::pair<std::uint32_t, std::uint32_t> bits_range(std::span<const QPoly> gens, order::Order order) {
    std::uint64_t fields = gens.empty() ? 1 : (gens.front().nvars() & 0xffffffffu);
    // Room for the homogenising variable: 7 variables in a lexicographic order take 8 fields, so
    // at most 8 bits each.
    if (lexicographic(order)) fields += 1;
    std::uint64_t e = 0;
    for (const QPoly& g : gens)
        for (const std::uint64_t d : g.num.degrees()) e = std::max(e, d);
    // One bit for the guard and one spare, so that exponents up to about twice the largest input
    // still fit: e = 100 has 7 bits and asks for 9, whose limit is 256.
    const std::uint64_t f = e == 0 ? 3 : static_cast<std::uint64_t>(std::bit_width(e)) + 2;
    const std::uint64_t highest = 64 / fields;
    // Starts at 8 bits or more when that many are available. With 10 variables in a graded order
    // highest is 6, so e = 100 gives lowest = 9 and run reports the failure at once.
    const std::uint64_t lowest = std::max(f, std::min<std::uint64_t>(8, highest));
    // The cap of 65 still exceeds every possible highest, which is at most 64.
    return {static_cast<std::uint32_t>(std::min<std::uint64_t>(lowest, 65)), static_cast<std::uint32_t>(highest)};
}

// Plain F4: the generators are normalised and reduced against one another, then batches of pairs
// are turned into matrix rows and the new rows join the basis until no pair is left. None means an
// exponent overflow, and the caller retries with wider fields.
std::optional<std::vector<Terms>> f4_direct(std::size_t nvars, std::uint32_t bits, order::Order order,
                                            const nmod::Modulus& m, std::span<const Terms> gens) {
    F4 st(m, nvars, bits, order);
    const std::uint64_t p = m.n();
    const bool dbg = debug();
    std::vector<Terms> kept;
    for (const Terms& g : gens) {
        std::vector<std::pair<order::Key, std::pair<std::uint64_t, std::uint64_t>>> t;
        t.reserve(g.size());
        for (const auto& [mono, c] : g) {
            // Terms that vanish modulo p are skipped before the guard test, so they cannot cause
            // an overflow.
            if (c % p == 0) continue;
            if (mono & st.guard) return std::nullopt;
            t.push_back({st.key(mono), {mono, c % p}});
        }
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        Terms l;
        for (const auto& [k, term] : t) {
            // Sorting has brought equal monomials together, so comparing with the last term is
            // enough to merge them.
            if (!l.empty() && l.back().first == term.first) l.back().second = m.add(l.back().second, term.second);
            else l.push_back(term);
        }
        // Zeros are removed only after merging, because a sum may pass through zero: modulo 7,
        // coefficients 3, 4 and 2 of one monomial give 0 and then 2.
        std::erase_if(l, [](const auto& x) { return x.second == 0; });
        if (!l.empty()) kept.push_back(std::move(l));
    }
    // Generators with smaller leading monomials come first; front() is valid because empty lists
    // were not kept.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Terms& a, const Terms& b) { return st.key(a.front().first) < st.key(b.front().first); });
    // No reducers are seeded here: echelon form gives the starting rows distinct leading monomials
    // before they enter the basis.
    auto first = st.reduce_rows(Reducers{}, std::move(kept), true);
    if (!first) return std::nullopt;
    for (Terms& r : *first) st.add(std::move(r), 0);

    while (!st.pairs.empty()) {
        interrupt::poll();
        Selection sel = st.select();
        if (!sel.rows) return std::nullopt;
        std::vector<Terms> srows;
        srows.reserve(sel.rows->size());
        for (const Multiple& h : *sel.rows) {
            Terms r = st.basis[h.k];
            // Adding the packed words adds the exponents field by field, which multiplies the
            // copied row by the monomial h.u; the coefficients stay as they are.
            for (auto& t : r) t.first += h.u;
            srows.push_back(std::move(r));
        }
        // Taken now because the next call moves the rows away.
        const std::size_t nrows = srows.size();
        auto fresh = st.reduce_rows(std::move(sel.reducers), std::move(srows), true);
        if (!fresh) return std::nullopt;
        if (dbg) {
            trace_line("f4: deg %llu pairs %zu rows %zu new %zu basis %zu left %zu cols %zu t %.3f\n",
                 static_cast<unsigned long long>(sel.degree), nrows, nrows, fresh->size(), st.basis.size(),
                 st.pairs.size(), LASTCOLS, seconds_since_t0());
            // This check must run before the new rows are added, or each would find its own
            // leading monomial among the leads.
            for (const Terms& r : *fresh)
                if (const auto k = st.reducer(r.front().first)) {
                    const std::string a = detail::exponents(r.front().first, nvars, bits);
                    const std::string b = detail::exponents(st.leads[*k], nvars, bits);
                    trace_line("f4: BUG new lead %s divisible by lead %s of element %zu\n", a.c_str(), b.c_str(), *k);
                }
        }
        for (Terms& r : *fresh) st.add(std::move(r), sel.degree);
    }
    // PHASES and the clock accumulate over the thread, so these figures include earlier
    // computations on it.
    if (dbg)
        trace_line("f4: phases: preprocessing %.3fs, matrix %.3fs, reduction %.3fs, total %.3fs\n", PHASES[0], PHASES[1],
             PHASES[2], seconds_since_t0());
    return st.reduced();
}

// The run is wrapped in size_guarded because the matrix code throws TooLarge when its memory
// estimate exceeds the budget.
GroebnerBasis groebner_p_opt(std::span<const QPoly> gens, order::Order order, std::uint64_t p) {
    return size_guarded([&]() -> GroebnerBasis { return run(gens, order, p); });
}

namespace detail {

void trace_line(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int len = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the untruncated length, so it is cut to what the buffer holds: a 600-byte
    // message writes 511 bytes. A negative result, a formatting error, writes nothing.
    if (len > 0) std::fwrite(buf, 1, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof buf - 1), stderr);
}

}  // namespace detail

}  // namespace mpoly::f4
