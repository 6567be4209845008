// The FGLM driver: the DegRevLex basis by F4 (modulo p) or by the driver over the rationals,
// then the change of order, once modulo p, or over the rationals modulo many primes whose
// images are grouped by the leading monomials they find and lifted by Chinese remaindering
// and rational reconstruction; and the proof of a lexicographic candidate over the
// rationals.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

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
#include "multimodular.hpp"

namespace mpoly::fglm {

namespace {

using Clock = std::chrono::steady_clock;
using Exps = std::vector<std::uint32_t>;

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

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

bool debug() { return qn::env_switch("QN_F4_DEBUG"); }

std::optional<std::uint64_t> quotient_dimension(const std::vector<QPoly>& basis, std::size_t n, std::uint64_t cap);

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

// ---------------------------------------------------------------------------------------------
// Exact tests on exponent vectors: a lexicographic basis can need exponents beyond any
// packing of one word per monomial (katsura-8 has x8^256 in nine variables).

// A polynomial being reduced: key -> (exponent vector, coefficient), largest key last.
using Work = std::map<Key, std::pair<Exps, Rational>>;

void subtract(Work& w, const Exps& e, const Rational& c, order::Order order) {
    Key k = key(order, e);
    auto it = w.find(k);
    if (it == w.end()) {
        w.emplace(std::move(k), std::make_pair(e, -c));
        return;
    }
    it->second.second = it->second.second - c;
    if (it->second.second.is_zero()) w.erase(it);
}

bool divides_ev(const Exps& a, const Exps& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] > b[i]) return false;
    return true;
}

// Whether the polynomial reduces to zero by the monic candidate (a remainder term that no
// leading monomial divides means it does not).
bool reduces_to_zero_ev(Work w, const LexPolys& cand, order::Order order) {
    std::uint64_t steps = 0;
    Exps u;
    while (!w.empty()) {
        interrupt::poll_every(++steps, 63);
        auto top = std::prev(w.end());
        const Exps t = std::move(top->second.first);
        const Rational c = std::move(top->second.second);
        w.erase(top);
        const std::vector<TermQ>* red = nullptr;
        for (const auto& f : cand)
            if (divides_ev(f.front().exps, t) && (red == nullptr || f.size() < red->size())) red = &f;
        if (red == nullptr) return false;
        u.resize(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) u[i] = t[i] - red->front().exps[i];
        Exps m(t.size());
        for (std::size_t k = 1; k < red->size(); ++k) {
            const TermQ& x = (*red)[k];
            for (std::size_t i = 0; i < t.size(); ++i) m[i] = x.exps[i] + u[i];
            subtract(w, m, c * x.coeff, order);
        }
    }
    return true;
}

// Every S-pair of the monic candidate reduces to zero by it: the candidate is a Groebner
// basis (pairs with coprime leading monomials need no test, by Buchberger's criterion).
bool spairs_reduce(const LexPolys& cand, order::Order order) {
    struct Item {
        std::size_t i, j;
    };
    std::vector<Item> pairs;
    for (std::size_t j = 0; j < cand.size(); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const Exps& a = cand[i].front().exps;
            const Exps& b = cand[j].front().exps;
            bool coprime = true;
            for (std::size_t v = 0; v < a.size() && coprime; ++v) coprime = a[v] == 0 || b[v] == 0;
            if (!coprime) pairs.push_back({i, j});
        }
    const auto ok = run_parallel(pairs, threads(), [&](const Item& p) {
        const auto& f = cand[p.i];
        const auto& g = cand[p.j];
        const std::size_t n = f.front().exps.size();
        Exps l(n), uf(n), ug(n), m(n);
        for (std::size_t v = 0; v < n; ++v) {
            l[v] = std::max(f.front().exps[v], g.front().exps[v]);
            uf[v] = l[v] - f.front().exps[v];
            ug[v] = l[v] - g.front().exps[v];
        }
        Work w;
        for (std::size_t k = 1; k < f.size(); ++k) {
            for (std::size_t v = 0; v < n; ++v) m[v] = f[k].exps[v] + uf[v];
            subtract(w, m, -f[k].coeff, order);
        }
        for (std::size_t k = 1; k < g.size(); ++k) {
            for (std::size_t v = 0; v < n; ++v) m[v] = g[k].exps[v] + ug[v];
            subtract(w, m, g[k].coeff, order);
        }
        return static_cast<char>(reduces_to_zero_ev(std::move(w), cand, order));
    });
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// Every generator reduces to zero by the monic candidate.
bool generators_reduce(std::span<const QPoly> gens, const LexPolys& cand, order::Order order) {
    for (const QPoly& g : gens) {
        const std::size_t n = g.nvars();
        Work w;
        for (std::size_t t = 0; t < g.num.len(); ++t) {
            Exps e(n);
            for (std::size_t v = 0; v < n; ++v) e[v] = static_cast<std::uint32_t>(g.num.exponent(t, v));
            subtract(w, e, -Rational(g.num.coeffs.value(t)), order);
        }
        if (!reduces_to_zero_ev(std::move(w), cand, order)) return false;
    }
    return true;
}

// The number of monomials that no leading monomial of the candidate divides, or none when
// it exceeds `cap` (in particular when it is infinite).
std::optional<std::uint64_t> staircase_size(const LexPolys& cand, std::size_t n, std::uint64_t cap) {
    std::set<Exps> seen{Exps(n, 0)};
    std::vector<Exps> todo{Exps(n, 0)};
    auto standard = [&](const Exps& e) {
        for (const auto& f : cand)
            if (divides_ev(f.front().exps, e)) return false;
        return true;
    };
    if (!standard(todo.front())) return 0;
    std::uint64_t count = 0;
    while (!todo.empty()) {
        interrupt::poll_every(count, 1023);
        Exps e = std::move(todo.back());
        todo.pop_back();
        if (++count > cap) return std::nullopt;
        for (std::size_t v = 0; v < n; ++v) {
            Exps f = e;
            ++f[v];
            if (standard(f) && seen.insert(f).second) todo.push_back(std::move(f));
        }
    }
    return count;
}

// The candidate is the reduced Groebner basis of the generators' ideal I, whose quotient has
// the proven dimension D: with J the candidate's ideal, every generator reducing to zero
// gives I in J; the S-pairs reducing to zero make the candidate a Groebner basis of J, so
// that its staircase counts the dimension of the quotient by J; that count equal to D
// leaves no room between I and J. (No division by the ideal's own basis is needed, which
// could run through every monomial below the candidate's exponents.)
qn::Result<bool> proven_by_dimension(std::span<const QPoly> gens, const LexPolys& cand, order::Order order,
                                     std::uint64_t dimension) {
    if (cand.empty()) return false;
    const std::size_t n = gens.front().nvars();
    const auto count = staircase_size(cand, n, dimension);
    if (!count || *count != dimension) return false;
    // Reduced: no term but the leading one of an element lies in another element's ideal of
    // leading monomials.
    for (const auto& f : cand)
        for (std::size_t k = 1; k < f.size(); ++k)
            for (const auto& g : cand)
                if (divides_ev(g.front().exps, f[k].exps)) return false;
    return generators_reduce(gens, cand, order) && spairs_reduce(cand, order);
}

// The dimension of the quotient by the ideal of a Groebner basis in DegRevLex (leading
// monomials taken in that order); none when it exceeds `cap`.
std::optional<std::uint64_t> quotient_dimension(const std::vector<QPoly>& basis, std::size_t n, std::uint64_t cap) {
    LexPolys leads;
    for (const QPoly& q : basis) {
        const ZPoly& z = q.num;
        if (z.is_zero()) continue;
        const order::Packing pk{n, z.bits, order::Order::DegRevLex};
        std::size_t best = 0;
        for (std::size_t t = 1; t < z.len(); ++t)
            if (pk.key(z.exps[t]) > pk.key(z.exps[best])) best = t;
        Exps e(n);
        for (std::size_t v = 0; v < n; ++v) e[v] = static_cast<std::uint32_t>(z.exponent(best, v));
        leads.push_back({TermQ{std::move(e), Rational(1)}});
    }
    return staircase_size(leads, n, cap);
}

// ---------------------------------------------------------------------------------------------
// Membership in the quotient ring. With a proven reduced DegRevLex basis B of the ideal I and
// the proven dimension D of Q[x]/I, the normal form by B is a linear map onto the span of
// the D standard monomials, and a polynomial lies in I exactly when its normal form is 0.
// Normal forms of products come from the multiplication matrices: NF(x_j m) = M_j NF(m),
// where column s of M_j is NF(x_j s). A monic candidate whose elements all lie in I, whose
// staircase has D monomials and whose tails are reduced is the reduced basis of I: its
// leading monomials generate a monomial ideal inside the leading ideal of I with a quotient
// of the same dimension, so the two are equal.

// A vector over the standard monomials: numerators over one positive denominator.
struct QVec {
    std::vector<BigInt> num;
    BigInt den{1};
};

void normalise(QVec& v) {
    BigInt g = v.den;
    for (const BigInt& x : v.num) {
        if (g.is_one()) return;
        if (!x.is_zero()) g = g.gcd(x);
    }
    if (g.is_one()) return;
    for (BigInt& x : v.num)
        if (!x.is_zero()) x = x / g;
    v.den = v.den / g;
}

// acc += c * v (c an integer).
void add_scaled(QVec& acc, const BigInt& c, const QVec& v) {
    if (acc.den != v.den) {
        const BigInt g = acc.den.gcd(v.den);
        const BigInt fa = v.den / g, fv = acc.den / g;
        if (!fa.is_one())
            for (BigInt& x : acc.num)
                if (!x.is_zero()) x *= fa;
        acc.den *= fa;
        const BigInt cf = c * fv;
        for (std::size_t i = 0; i < v.num.size(); ++i)
            if (!v.num[i].is_zero()) acc.num[i] += cf * v.num[i];
        return;
    }
    for (std::size_t i = 0; i < v.num.size(); ++i)
        if (!v.num[i].is_zero()) acc.num[i] += c * v.num[i];
}

class Quotient {
public:
    // None when B is not a reduced basis with a staircase of `dimension` monomials.
    static std::optional<Quotient> make(std::span<const QPoly> drl, std::size_t n, std::uint64_t dimension);

    std::size_t size() const { return standard_.size(); }
    // NF(x_j v).
    QVec times(std::size_t j, const QVec& v) const;
    QVec unit(std::size_t i) const {
        QVec v;
        v.num.assign(size(), BigInt(0));
        v.num[i] = BigInt(1);
        return v;
    }
    std::optional<std::size_t> index(const Exps& e) const {
        const auto it = index_.find(e);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::size_t n_ = 0;
    std::vector<Exps> standard_;
    std::map<Exps, std::size_t> index_;
    std::map<Exps, QVec> border_;   // NF of every non-standard x_j s
};

std::optional<Quotient> Quotient::make(std::span<const QPoly> drl, std::size_t n, std::uint64_t dimension) {
    Quotient qt;
    qt.n_ = n;
    // The basis on exponent vectors, monic, leading term first.
    struct Elem {
        Exps lead;
        std::vector<std::pair<Exps, Rational>> tail;
    };
    std::vector<Elem> basis;
    LexPolys leads;
    for (const QPoly& q : drl) {
        const ZPoly& z = q.num;
        if (z.is_zero()) return std::nullopt;
        std::vector<std::pair<Key, std::size_t>> keyed;
        std::vector<Exps> exps(z.len(), Exps(n));
        for (std::size_t t = 0; t < z.len(); ++t) {
            for (std::size_t v = 0; v < n; ++v) exps[t][v] = static_cast<std::uint32_t>(z.exponent(t, v));
            keyed.emplace_back(key(order::Order::DegRevLex, exps[t]), t);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        Elem e;
        e.lead = exps[keyed.front().second];
        const BigInt& lc = z.coeffs.value(keyed.front().second);
        for (std::size_t k = 1; k < keyed.size(); ++k)
            e.tail.emplace_back(exps[keyed[k].second], Rational(z.coeffs.value(keyed[k].second), lc));
        leads.push_back({TermQ{e.lead, Rational(1)}});
        basis.push_back(std::move(e));
    }
    // The standard monomials.
    auto standard = [&](const Exps& e) {
        for (const Elem& b : basis)
            if (divides_ev(b.lead, e)) return false;
        return true;
    };
    const auto count = staircase_size(leads, n, dimension);
    if (!count || *count != dimension || dimension == 0) return std::nullopt;
    std::vector<Exps> todo{Exps(n, 0)};
    std::set<Exps> seen{Exps(n, 0)};
    while (!todo.empty()) {
        interrupt::poll_every(seen.size(), 1023);
        Exps e = std::move(todo.back());
        todo.pop_back();
        for (std::size_t v = 0; v < n; ++v) {
            Exps f = e;
            ++f[v];
            if (standard(f) && seen.insert(f).second) todo.push_back(std::move(f));
        }
    }
    for (const Exps& e : seen) {
        qt.index_.emplace(e, qt.standard_.size());
        qt.standard_.push_back(e);
    }
    const std::size_t D = qt.standard_.size();
    std::map<Exps, std::size_t> lead_of;
    for (std::size_t i = 0; i < basis.size(); ++i) lead_of.emplace(basis[i].lead, i);

    // The border, by increasing DegRevLex order: a leading monomial's normal form is minus
    // its tail (a reduced basis has standard tails); any other border monomial m has a
    // variable x_j with m / x_j outside the staircase, a smaller border monomial, and
    // NF(m) = sum over s of NF(m / x_j)_s NF(x_j s), every x_j s being smaller than m.
    std::vector<std::pair<Key, Exps>> border;
    for (const Exps& s : qt.standard_)
        for (std::size_t v = 0; v < n; ++v) {
            Exps m = s;
            ++m[v];
            if (!qt.index_.count(m)) border.emplace_back(key(order::Order::DegRevLex, m), std::move(m));
        }
    std::sort(border.begin(), border.end());
    border.erase(std::unique(border.begin(), border.end()), border.end());
    for (std::size_t b = 0; b < border.size(); ++b) {
        interrupt::poll_every(b, 15);
        const Exps& m = border[b].second;
        QVec nf;
        nf.num.assign(D, BigInt(0));
        if (const auto it = lead_of.find(m); it != lead_of.end()) {
            const Elem& e = basis[it->second];
            for (const auto& [x, c] : e.tail) nf.den = nf.den / nf.den.gcd(c.den()) * c.den();
            for (const auto& [x, c] : e.tail) {
                const auto at = qt.index(x);
                if (!at) return std::nullopt;   // not a reduced basis
                nf.num[*at] = -(c.num() * (nf.den / c.den()));
            }
        } else {
            std::optional<std::size_t> j;
            Exps prev;
            for (std::size_t v = n; v-- > 0 && !j;) {
                if (m[v] == 0) continue;
                prev = m;
                --prev[v];
                if (!qt.index_.count(prev)) j = v;
            }
            if (!j) return std::nullopt;
            const auto pit = qt.border_.find(prev);
            if (pit == qt.border_.end()) return std::nullopt;
            nf = qt.times(*j, pit->second);
        }
        normalise(nf);
        qt.border_.emplace(m, std::move(nf));
    }
    return qt;
}

QVec Quotient::times(std::size_t j, const QVec& v) const {
    const std::size_t D = size();
    // Sum v.num_s NF(x_j s) over s, then divide by v.den.
    QVec out;
    out.num.assign(D, BigInt(0));
    Exps m;
    for (std::size_t s = 0; s < D; ++s) {
        if (v.num[s].is_zero()) continue;
        interrupt::poll_every(s, 63);
        m = standard_[s];
        ++m[j];
        if (const auto i = index(m)) {
            out.num[*i] += v.num[s] * out.den;
            continue;
        }
        const auto it = border_.find(m);
        qn::check(it != border_.end(), "no entry found for key");
        add_scaled(out, v.num[s], it->second);
    }
    out.den *= v.den;
    normalise(out);
    return out;
}

// Whether every element of the monic candidate has normal form 0 by the DegRevLex basis.
bool candidate_in_ideal(const Quotient& qt, const LexPolys& cand, std::size_t n) {
    // Each element over the integers: its coefficients times their common denominator.
    std::map<Exps, std::vector<std::pair<std::size_t, BigInt>>> uses;   // monomial -> (element, coefficient)
    for (std::size_t i = 0; i < cand.size(); ++i) {
        BigInt L(1);
        for (const TermQ& t : cand[i]) L = L / L.gcd(t.coeff.den()) * t.coeff.den();
        for (const TermQ& t : cand[i]) {
            if (t.exps.size() != n) return false;
            uses[t.exps].emplace_back(i, t.coeff.num() * (L / t.coeff.den()));
        }
    }
    // Every needed monomial and its chain of predecessors m / x_j (j the last variable of m),
    // down to the staircase; each is computed once, from its predecessor, by increasing
    // degree, and dropped when no later monomial needs it.
    auto pred_var = [&](const Exps& e) {
        std::size_t j = n;
        while (j-- > 0)
            if (e[j] > 0) break;
        return j;
    };
    std::map<std::pair<std::uint64_t, Exps>, std::size_t> pending;   // (degree, monomial) -> later users
    auto degree = [](const Exps& e) {
        std::uint64_t d = 0;
        for (const auto x : e) d += x;
        return d;
    };
    for (const auto& [m, u] : uses) {
        Exps e = m;
        pending.try_emplace({degree(e), e}, 0);
        while (!qt.index(e)) {
            const std::size_t j = pred_var(e);
            --e[j];
            auto [it, fresh] = pending.try_emplace({degree(e), e}, 0);
            ++it->second;
            if (!fresh) break;
        }
    }
    std::vector<QVec> acc(cand.size());
    for (QVec& a : acc) a.num.assign(qt.size(), BigInt(0));
    std::map<Exps, QVec> done;
    std::map<Exps, std::size_t> users;
    for (const auto& [k, u] : pending) users[k.second] = u;
    for (const auto& [k, u] : pending) {
        const Exps& e = k.second;
        QVec v;
        if (const auto i = qt.index(e)) {
            v = qt.unit(*i);
        } else {
            const std::size_t j = pred_var(e);
            Exps p = e;
            --p[j];
            const auto it = done.find(p);
            qn::check(it != done.end(), "no entry found for key");
            v = qt.times(j, it->second);
            if (--users[p] == 0) done.erase(it);
        }
        if (const auto it = uses.find(e); it != uses.end()) {
            // The elements' accumulators are apart: each worker updates its own.
            const auto& us = it->second;
            if (us.size() == 1) {
                add_scaled(acc[us.front().first], us.front().second, v);
            } else {
                run_parallel(us, threads(), [&](const std::pair<std::size_t, BigInt>& ic) {
                    add_scaled(acc[ic.first], ic.second, v);
                    return 0;
                });
            }
        }
        if (users[e] > 0) done.emplace(e, std::move(v));
    }
    for (const QVec& a : acc)
        for (const BigInt& x : a.num)
            if (!x.is_zero()) return false;
    return true;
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

bool check_in_quotient(std::span<const QPoly> drl, const LexPolys& cand, order::Order order, std::uint64_t dimension) {
    if (drl.empty() || cand.empty()) return false;
    const std::size_t n = drl.front().nvars();
    const bool dbg = debug();
    const auto t0 = Clock::now();
    bool verdict = false;
    // The candidate's staircase has the dimension, and its tails are reduced.
    const auto count = staircase_size(cand, n, dimension);
    bool shape = count && *count == dimension;
    // The argument needs each element's first term to be its leading term in `order`.
    for (const auto& f : cand) {
        if (f.empty() || !f.front().coeff.is_one()) {
            shape = false;
            break;
        }
        const Key lead = key(order, f.front().exps);
        for (std::size_t k = 1; k < f.size() && shape; ++k) {
            if (!(key(order, f[k].exps) < lead)) shape = false;
            for (const auto& g : cand)
                if (divides_ev(g.front().exps, f[k].exps)) shape = false;
        }
    }
    if (shape) {
        const auto qt = Quotient::make(drl, n, dimension);
        verdict = qt && candidate_in_ideal(*qt, cand, n);
    }
    if (dbg) std::fprintf(stderr, "fglm: lex basis checked in the quotient (%s) in %.3fs\n", verdict ? "true" : "false", since(t0));
    return verdict;
}

qn::Result<bool> check_q(std::span<const QPoly> gens, const LexPolys& cand, order::Order order,
                         std::optional<std::uint64_t> dimension) {
    qn::check(!gens.empty(), "no generators");
    const bool dbg = debug();
    const auto t0 = Clock::now();
    const std::size_t n = gens.front().nvars();
    const bool homog = multimodular::homogeneous(gens);
    if (homog) {
        // Leading monomials of the basis modulo one prime: a homogeneous ideal whose
        // candidate has them is determined by its Hilbert function.
        const std::uint64_t p = multimodular::Primes(multimodular::denominators(gens)).next();
        std::vector<QPoly> im;
        for (const QPoly& g : gens) im.push_back(multimodular::image(g, p));
        auto G = f4::groebner_p_opt(im, order::Order::DegRevLex, p);
        if (!G) return qn::err(G.error());
        auto L = fglm_from(*G, n, order, nmod::Modulus(p));
        if (!L) return qn::err(L.error());
        if (!*L || (*L)->size() != cand.size()) return false;
        for (std::size_t i = 0; i < cand.size(); ++i) {
            qn::check(!(**L)[i].empty() && !cand[i].empty(), "empty basis element");
            if ((**L)[i].front().exps != cand[i].front().exps) return false;
        }
    }
    qn::Result<bool> verdict = false;
    if (dimension) {
        verdict = proven_by_dimension(gens, cand, order, *dimension);
    } else {
        std::uint64_t e = 0;
        for (const auto& poly : cand)
            for (const auto& t : poly)
                for (const auto x : t.exps) e = std::max<std::uint64_t>(e, x);
        for (const QPoly& g : gens)
            for (const auto d : g.num.degrees()) e = std::max(e, d);
        const std::uint64_t b = static_cast<std::uint64_t>(std::bit_width(e + 1)) + 2;
        if (b * n <= 64) {
            std::vector<QPoly> polys;
            for (const auto& poly : cand) {
                auto q = to_qpoly(poly, n, 0);
                if (!q) return qn::err(q.error());
                polys.push_back(std::move(q).value());
            }
            verdict = f4::verify_q(gens, polys, order);
            if (verdict && *verdict && !homog) verdict = f4::in_ideal(gens, polys);
        } else if (homog) {
            verdict = generators_reduce(gens, cand, order) && spairs_reduce(cand, order);
        }
    }
    if (!verdict) return verdict;
    if (dbg) std::fprintf(stderr, "fglm: lex basis checked (%s) in %.3fs\n", *verdict ? "true" : "false", since(t0));
    return verdict;
}

}  // namespace mpoly::fglm
