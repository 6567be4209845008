// FGLM over the rationals: the DegRevLex basis by the driver over the rationals, then the
// change of order modulo many primes, whose images are grouped by the leading monomials they
// find; the largest group is lifted by Chinese remaindering and rational reconstruction,
// row by row with the rows that already lifted kept between rounds. With the proof on, the
// candidate is proven in the quotient ring (fglm_q_quotient.cpp) or by the exact tests
// (fglm_q_exact.cpp). Also the entry groebner_fglm, which modulo p converts once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "arith/crt.hpp"
#include "arith/zmat.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "fglm_plan.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/fglm.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/threads.hpp"
#include "fglm_q_exact.hpp"
#include "multimodular.hpp"

namespace mpoly::fglm {

namespace {

using Clock = std::chrono::steady_clock;
using detail::debug;
using detail::Exps;
using detail::since;
using detail::quotient_dimension;

constexpr std::uint64_t PRIME_BOUND = std::uint64_t{1} << 31;
// A reconstructed row is accepted only when its numerators and denominator together stay
// this many bits below the modulus: a false reconstruction then needs a coincidence of
// probability about 2^-60.
constexpr std::uint64_t SLACK_BITS = 60;
// Primes are drawn without limit in principle; this many without a reconstruction means the
// coefficients are beyond any reasonable size (each prime adds 31 bits), and the call gives
// up with a message rather than running on.
constexpr std::size_t MAX_PRIMES = 20000;
// A batch holds up to this many primes per worker: an image can take well under a
// millisecond, and starting the workers for one prime each would cost as much.
constexpr std::size_t PRIMES_PER_WORKER = 4;


// One image of the conversion: its prime and, per polynomial, (column, residue) by column.
struct ModImage {
    std::uint64_t prime;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> rows;
};

// A row lifted to the rationals: numerators over one denominator, by column.
struct LiftedRow {
    std::vector<std::uint32_t> cols;
    std::vector<BigInt> nums;
    BigInt den;
    std::size_t images;   // the first this many images of the group agree with the row
};

// Whether a lifted row agrees with the image row modulo its prime.
bool agrees(const LiftedRow& r, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& img, std::uint64_t q) {
    const nmod::Modulus m(q);
    const auto inv = m.inv(r.den.abs_mod_u64(q));
    if (!inv) return false;
    std::size_t a = 0, b = 0;
    while (a < r.cols.size() || b < img.size()) {
        const std::uint32_t ca = a < r.cols.size() ? r.cols[a] : ~0u;
        const std::uint32_t cb = b < img.size() ? img[b].first : ~0u;
        const std::uint32_t c = std::min(ca, cb);
        const std::uint64_t want = cb == c ? img[b].second : 0;
        const std::uint64_t got = ca == c ? m.mul(r.nums[a].mod_u64(m), *inv) : 0;
        if (want != got) return false;
        if (ca == c) ++a;
        if (cb == c) ++b;
    }
    return true;
}

// The row `k` of the group's images lifted, or none. The columns are lifted on `workers`
// threads; each value depends only on its column, so the result does not depend on them.
std::optional<LiftedRow> lift_row(const std::vector<const ModImage*>& group, std::size_t k, const crt::TreeCrt& ctx,
                                  std::size_t workers) {
    std::vector<std::uint32_t> cols;
    for (const ModImage* im : group)
        for (const auto& e : im->rows[k]) cols.push_back(e.first);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    std::vector<std::vector<std::uint64_t>> res(cols.size(), std::vector<std::uint64_t>(group.size(), 0));
    for (std::size_t i = 0; i < group.size(); ++i)
        for (const auto& [c, v] : group[i]->rows[k]) {
            const auto at = std::lower_bound(cols.begin(), cols.end(), c) - cols.begin();
            res[static_cast<std::size_t>(at)][i] = v;
        }
    std::vector<BigInt> x = run_parallel(res, workers, [&](const std::vector<std::uint64_t>& r) {
        interrupt::poll();
        return ctx.reconstruct(r);
    });
    const BigInt& M = ctx.product();
    auto rec = zmat::ratrecon_vec(x, M);
    if (!rec) return std::nullopt;
    std::uint64_t widest = 0;
    for (const BigInt& n : rec->first) widest = std::max(widest, n.bits());
    if (widest + rec->second.bits() + SLACK_BITS > M.bits()) return std::nullopt;
    LiftedRow out{std::move(cols), std::move(rec->first), std::move(rec->second), group.size()};
    // Columns whose value lifted to 0 are absent from the polynomial.
    std::size_t w = 0;
    for (std::size_t i = 0; i < out.cols.size(); ++i)
        if (!out.nums[i].is_zero()) {
            out.cols[w] = out.cols[i];
            out.nums[w] = std::move(out.nums[i]);
            ++w;
        }
    out.cols.resize(w);
    out.nums.resize(w);
    return out;
}

// A lifted row as a monic polynomial, terms by decreasing key.
std::vector<TermQ> lex_element(const LiftedRow& r, const std::vector<Exps>& columns, order::Order order) {
    qn::check(!r.cols.empty(), "empty reconstructed row");
    std::vector<std::pair<Key, TermQ>> t;
    t.reserve(r.cols.size());
    for (std::size_t i = 0; i < r.cols.size(); ++i) {
        const Exps& e = columns[r.cols[i]];
        t.push_back({key(order, e), TermQ{e, Rational(r.nums[i], r.den)}});
    }
    std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const Rational lead = t.front().second.coeff;
    std::vector<TermQ> out;
    out.reserve(t.size());
    // The images are monic, so the lead has lifted to 1 and nothing is left to divide.
    const bool monic = lead.is_one();
    for (auto& [k, term] : t) out.push_back(TermQ{std::move(term.exps), monic ? std::move(term.coeff) : term.coeff / lead});
    return out;
}

qn::Result<std::optional<LexPolys>> over_q(std::span<const QPoly> gens, order::Order order, bool proof,
                                           std::size_t nvars) {
    const bool dbg = debug();
    auto B = f4::groebner_q_opt(gens, order::Order::DegRevLex, proof);
    if (!B) return qn::err(B.error());
    const auto t0 = Clock::now();
    double image_s = 0, recon_s = 0;
    multimodular::Primes source(multimodular::denominators(*B));
    // The monomial structure of the change of order is that of B for every prime: it is
    // worked out once, and each prime only brings coefficients.
    std::vector<f4::Terms> lists;
    std::optional<detail::Plan> plan;
    {
        const std::uint32_t wmax = detail::max_width(nvars);
        std::uint32_t w = detail::start_width(*B, nvars);
        auto made = size_guarded([&]() -> qn::Result<bool> {
            for (;;) {
                lists = detail::drl_lists(*B, nvars, w);
                auto pl = detail::make_plan(nvars, w, lists, order);
                if (auto* x = std::get_if<detail::Plan>(&pl)) {
                    plan = std::move(*x);
                    return true;
                }
                if (std::holds_alternative<detail::NotApplicable>(pl)) return false;
                if (w >= wmax) return qn::err("exponents too large to pack");
                w = std::min(2 * w, wmax);
            }
        });
        if (!made) return qn::err(made.error());
        if (!*made) return std::optional<LexPolys>();
    }
    // B's coefficients in the order of the plan's terms.
    std::vector<std::vector<BigInt>> coeffs(lists.size());
    for (std::size_t e = 0; e < lists.size(); ++e) {
        coeffs[e].reserve(lists[e].size());
        for (const auto& t : lists[e]) coeffs[e].push_back((*B)[e].num.coeffs.value(t.second));
    }
    std::vector<Exps> columns;
    std::map<Exps, std::uint32_t> column_of;
    // Groups by shape, in the order the shapes were first met.
    std::vector<std::vector<Exps>> shapes;
    std::vector<std::vector<ModImage>> groups;
    // The walk of the first image of each group: the other primes follow the chosen one.
    std::vector<detail::Trace> traces;
    std::optional<std::size_t> chosen;
    std::size_t batch = 2, attempt = 0, drawn = 0, probe = 0;
    std::map<std::size_t, LiftedRow> cache;
    for (;;) {
        interrupt::poll();
        if (drawn > MAX_PRIMES) return qn::err("fglm: too many primes");
        const std::size_t workers = threads();
        const std::size_t n = std::min(batch, PRIMES_PER_WORKER * workers);
        std::vector<std::uint64_t> primes;
        for (std::size_t i = 0; i < n; ++i) primes.push_back(source.next());
        drawn += n;
        const auto t1 = Clock::now();
        // Each prime's elimination runs on its own worker: the primes of a batch already keep
        // the workers busy.
        const detail::Trace* replay = chosen ? &traces[*chosen] : nullptr;
        auto outs = run_parallel(primes, workers, [&](std::uint64_t q) {
            const nmod::Modulus mq(q);
            std::vector<f4::Terms> im(lists.size());
            for (std::size_t e = 0; e < lists.size(); ++e) {
                // The element's numerator times the inverse of its denominator modulo q.
                const auto inv = mq.inv((*B)[e].den.mod_u64(mq));
                qn::check(inv.has_value(), "prime divides a denominator");
                im[e].resize(lists[e].size());
                for (std::size_t j = 0; j < lists[e].size(); ++j)
                    im[e][j] = {lists[e][j].first, mq.mul(coeffs[e][j].mod_u64(mq), *inv)};
            }
            std::pair<LexBasisModP, detail::Trace> out;
            out.first = detail::run_plan(*plan, im, mq, 1, replay, &out.second);
            return out;
        });
        image_s += since(t1);
        for (std::size_t i = 0; i < primes.size(); ++i) {
            const LexBasisModP& basis = outs[i].first;
            std::vector<Exps> shape;
            ModImage im{primes[i], {}};
            for (const auto& poly : basis) {
                qn::check(!poly.empty(), "empty image polynomial");
                shape.push_back(poly.front().exps);
                std::vector<std::pair<std::uint32_t, std::uint32_t>> row;
                row.reserve(poly.size());
                for (const TermP& t : poly) {
                    auto [it, fresh] = column_of.try_emplace(t.exps, static_cast<std::uint32_t>(columns.size()));
                    if (fresh) columns.push_back(t.exps);
                    row.emplace_back(it->second, static_cast<std::uint32_t>(t.coeff));
                }
                std::sort(row.begin(), row.end());
                im.rows.push_back(std::move(row));
            }
            const auto gi = static_cast<std::size_t>(std::find(shapes.begin(), shapes.end(), shape) - shapes.begin());
            if (gi == shapes.size()) {
                shapes.push_back(std::move(shape));
                groups.emplace_back();
                traces.emplace_back();
            }
            groups[gi].push_back(std::move(im));
            if (traces[gi].steps.empty()) traces[gi] = std::move(outs[i].second);
        }
        if (groups.empty()) continue;
        // The largest group; on a tie the chosen one, else the first met.
        std::size_t best = 0;
        for (std::size_t g = 1; g < groups.size(); ++g)
            if (groups[g].size() > groups[best].size() ||
                (groups[g].size() == groups[best].size() && chosen && *chosen == g))
                best = g;
        if (!chosen || *chosen != best) {
            chosen = best;
            probe = 0;
            cache.clear();
            attempt = 0;
        }
        const auto& group = groups[best];
        const std::size_t c = group.size();
        batch = std::max<std::size_t>(c, 2);
        if (4 * c < 5 * attempt) continue;
        const auto t2 = Clock::now();
        std::vector<std::uint64_t> gp;
        std::vector<const ModImage*> gi;
        for (const ModImage& im : group) {
            gp.push_back(im.prime);
            gi.push_back(&im);
        }
        const crt::TreeCrt ctx(gp);
        const std::size_t rows = group.front().rows.size();
        // Whether the cached row k still agrees with every image of the group.
        auto cached = [&](std::size_t k) {
            const auto hit = cache.find(k);
            if (hit == cache.end()) return false;
            // The group only grows while its shape stays chosen: only the images appended
            // since the row was lifted are compared.
            bool same = true;
            for (std::size_t i = hit->second.images; i < gi.size() && same; ++i)
                same = agrees(hit->second, gi[i]->rows[k], gi[i]->prime);
            if (same) hit->second.images = gi.size();
            else cache.erase(hit);
            return same;
        };
        // The probe row first, its columns on the workers: it failed last time and most
        // likely fails again. Once it lifts, the other rows are lifted side by side.
        bool ok = true;
        if (!cached(probe)) {
            auto r = lift_row(gi, probe, ctx, threads());
            if (r) cache[probe] = std::move(*r);
            else ok = false;
        }
        if (ok) {
            std::vector<std::size_t> todo;
            for (std::size_t s = 1; s < rows; ++s) {
                const std::size_t k = (probe + s) % rows;
                if (!cached(k)) todo.push_back(k);
            }
            auto lifted = run_parallel(todo, threads(), [&](std::size_t k) { return lift_row(gi, k, ctx, 1); });
            for (std::size_t t = 0; t < todo.size(); ++t) {
                if (lifted[t]) {
                    cache[todo[t]] = std::move(*lifted[t]);
                } else if (ok) {
                    probe = todo[t];
                    ok = false;
                }
            }
        }
        recon_s += since(t2);
        if (!ok) {
            attempt = c;
            continue;
        }
        if (dbg)
            std::fprintf(stderr, "fglm: lex basis over Q with %zu primes in %.3fs (images %.3fs, reconstruction %.3fs)\n", c,
                         since(t0), image_s, recon_s);
        LexPolys polys;
        {
            std::vector<std::size_t> ks(rows);
            for (std::size_t k = 0; k < rows; ++k) ks[k] = k;
            polys = run_parallel(ks, threads(), [&](std::size_t k) { return lex_element(cache.at(k), columns, order); });
        }
        if (!proof) return std::optional<LexPolys>(std::move(polys));
        // With the proof on, B is proven, and so is the dimension of its quotient.
        const auto dim = quotient_dimension(*B, nvars, max_dimension(nvars));
        if (dim && check_in_quotient(*B, polys, order, *dim)) return std::optional<LexPolys>(std::move(polys));
        auto v = check_q(gens, polys, order, dim);
        if (!v) return qn::err(v.error());
        if (*v) return std::optional<LexPolys>(std::move(polys));
        if (dbg) std::fprintf(stderr, "fglm: the lex basis over Q failed its check\n");
        return std::optional<LexPolys>();
    }
}

}  // namespace

qn::Result<std::optional<LexPolys>> groebner_fglm(std::span<const QPoly> gens, order::Order order, std::uint64_t p,
                                                 bool proof) {
    if (gens.empty()) return std::optional<LexPolys>();
    const std::size_t nvars = gens.front().nvars();
    if (nvars == 0 || p >= PRIME_BOUND) return std::optional<LexPolys>();
    if (p != 0) {
        auto B = f4::groebner_p_opt(gens, order::Order::DegRevLex, p);
        if (!B) return qn::err(B.error());
        auto r = fglm_from(*B, nvars, order, nmod::Modulus(p));
        if (!r) return qn::err(r.error());
        if (!*r) return std::optional<LexPolys>();
        LexPolys out;
        for (const auto& poly : **r) {
            std::vector<TermQ> t;
            t.reserve(poly.size());
            for (const TermP& x : poly) t.push_back(TermQ{x.exps, Rational(BigInt(x.coeff))});
            out.push_back(std::move(t));
        }
        return std::optional<LexPolys>(std::move(out));
    }
    for (const QPoly& g : gens)
        if (g.nvars() != nvars)
            return qn::err("polynomials in different numbers of variables: " + std::to_string(nvars) + " and " +
                           std::to_string(g.nvars()));
    return size_guarded([&] { return over_q(gens, order, proof, nvars); });
}

}  // namespace mpoly::fglm
