// FGLM modulo a prime: the staircase of the DegRevLex basis, the normal forms of its border
// monomials by one F4 matrix, the multiplication matrices, and the walk over the monomials
// in increasing target order with an incremental Gaussian elimination of their coordinate
// vectors.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <tuple>
#include <variant>

#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "f4_internal.hpp"
#include "fglm_plan.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/fglm.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/threads.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::fglm {

namespace {

constexpr const char* TOO_LARGE = "exponents too large to pack";
// Residues travel as 32-bit values and their products with a residue plus p^2 fit 64 bits.
constexpr std::uint64_t PRIME_BOUND = std::uint64_t{1} << 31;

using Sparse = std::vector<std::pair<std::uint32_t, std::uint32_t>>;   // (staircase index, value)

using detail::NotApplicable;
using detail::Overflow;
using detail::Plan;

// acc[i] += a * v[i], kept below bound = p^2.
void axpy(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound, std::span<const std::uint32_t> v) {
    static const bool avx2 = spelim::has_avx2();
    if (avx2) spelim::dense_axpy_avx2(acc, a, bound, v);
    else spelim::dense_axpy_plain(acc, a, bound, v);
}

struct Candidate {
    Key key;
    std::vector<std::uint32_t> exps;
    std::uint32_t parent, var;
    bool operator>(const Candidate& o) const {
        return std::tie(key, exps, parent, var) > std::tie(o.key, o.exps, o.parent, o.var);
    }
};

bool divides(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] > b[i]) return false;
    return true;
}

}  // namespace

namespace detail {

std::variant<Plan, NotApplicable, Overflow> make_plan(std::size_t nvars, std::uint32_t w, std::span<const f4::Terms> lists,
                                                      order::Order order) {
    Plan pl;
    pl.nvars = nvars;
    pl.order = order;
    for (const auto& l : lists) {
        qn::check(!l.empty(), "empty basis element");
        if (l.front().first == 0) {
            pl.unit = true;
            return pl;
        }
    }
    if (lists.empty()) return NotApplicable{};
    for (std::size_t v = 0; v < nvars; ++v) {
        bool pure = false;
        for (const auto& l : lists) {
            const std::uint64_t lead = l.front().first;
            bool ok = exponent(lead, v, nvars, w) >= 1;
            for (std::size_t u = 0; u < nvars && ok; ++u)
                if (u != v && exponent(lead, u, nvars, w) != 0) ok = false;
            if (ok) {
                pure = true;
                break;
            }
        }
        if (!pure) return NotApplicable{};
    }
    const std::uint64_t guard = f4::detail::guard_of(nvars, w);
    std::vector<std::uint64_t> X(nvars);
    for (std::size_t v = 0; v < nvars; ++v) X[v] = std::uint64_t{1} << ((nvars - 1 - v) * w);
    auto reducible = [&](std::uint64_t mono) {
        for (const auto& l : lists)
            if ((((mono | guard) - l.front().first) & guard) == guard) return true;
        return false;
    };

    // The staircase, breadth first. A quotient beyond the memory budget of the walk is left
    // to the direct computation in the target order, like an ideal that is not
    // zero-dimensional.
    const std::uint64_t cap = max_dimension(nvars);
    std::vector<std::uint64_t> stair{0};
    f4::MonoMap<std::uint32_t> stair_at;
    stair_at.try_emplace(0, 0);
    for (std::size_t i = 0; i < stair.size(); ++i)
        for (std::size_t v = 0; v < nvars; ++v) {
            const std::uint64_t mono = stair[i] + X[v];
            if (mono & guard) return Overflow{};
            if (stair_at.find(mono) != nullptr || reducible(mono)) continue;
            if (stair.size() >= cap) return NotApplicable{};
            stair_at.try_emplace(mono, static_cast<std::uint32_t>(stair.size()));
            stair.push_back(mono);
        }
    const std::size_t D = stair.size();
    pl.D = D;

    // The border, and the reducer rows that bring all of it to normal form in one matrix.
    std::vector<std::uint64_t> border;
    {
        f4::MonoMap<char> seen;
        for (const std::uint64_t s : stair)
            for (std::size_t v = 0; v < nvars; ++v) {
                const std::uint64_t mono = s + X[v];
                if (stair_at.find(mono) == nullptr && seen.try_emplace(mono, 1).second) border.push_back(mono);
            }
    }
    f4::MonoMap<std::uint32_t> border_at;
    for (std::size_t i = 0; i < border.size(); ++i) border_at.try_emplace(border[i], static_cast<std::uint32_t>(i));
    {
        std::vector<f4::Terms> shapes(lists.begin(), lists.end());
        for (auto& l : shapes)
            for (auto& t : l) t.second = 1;
        const f4::F4 st = f4::F4::from_rows(nmod::Modulus(2), nvars, w, order::Order::DegRevLex, std::move(shapes));
        f4::Reducers reducers;
        const auto columns = st.preprocess(reducers, border);
        if (!columns) return Overflow{};
        pl.ncols = columns->size();
        f4::MonoMap<std::uint32_t> col_at;
        pl.stair_of_col.assign(pl.ncols, Plan::NONE);
        for (std::size_t c = 0; c < columns->size(); ++c) {
            const std::uint64_t mono = (*columns)[c].second;
            col_at.try_emplace(mono, static_cast<std::uint32_t>(c));
            if (const std::uint32_t* s = stair_at.find(mono)) pl.stair_of_col[c] = *s;
        }
        // Reducer rows in column order, so that every run of the plan builds the same matrix.
        std::vector<std::pair<std::uint32_t, f4::Multiple>> piv;
        reducers.for_each([&](std::uint64_t mono, const f4::Multiple& mu) {
            const std::uint32_t* c = col_at.find(mono);
            qn::check(c != nullptr, "no entry found for key");
            piv.emplace_back(*c, mu);
        });
        std::sort(piv.begin(), piv.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        pl.reducers.reserve(piv.size());
        for (const auto& [c0, mu] : piv) {
            Plan::Reducer r{static_cast<std::uint32_t>(mu.k), {}};
            const f4::Terms& b = lists[mu.k];
            r.cols.reserve(b.size());
            for (const auto& t : b) {
                const std::uint32_t* c = col_at.find(mu.u + t.first);
                qn::check(c != nullptr, "no entry found for key");
                r.cols.push_back(*c);
            }
            qn::check(!r.cols.empty() && r.cols.front() == c0, "reducer row without its pivot");
            pl.reducers.push_back(std::move(r));
        }
        pl.border_cols.reserve(border.size());
        for (const std::uint64_t b : border) {
            const std::uint32_t* c = col_at.find(b);
            qn::check(c != nullptr, "no entry found for key");
            pl.border_cols.push_back(*c);
        }
    }
    pl.table.resize(nvars * D);
    for (std::size_t v = 0; v < nvars; ++v)
        for (std::size_t s = 0; s < D; ++s) {
            const std::uint64_t mono = stair[s] + X[v];
            if (const std::uint32_t* k = stair_at.find(mono)) {
                pl.table[v * D + s] = Plan::UNIT | *k;
            } else {
                const std::uint32_t* b = border_at.find(mono);
                qn::check(b != nullptr, "no entry found for key");
                pl.table[v * D + s] = *b;
            }
        }
    return pl;
}

namespace {

using Sparse = std::vector<std::pair<std::uint32_t, std::uint32_t>>;   // (staircase index, value)

// The numeric side of one walk modulo p: the multiplication matrices, whose border columns
// are reduced when a walk first needs them, and the new staircase with its incremental
// elimination.
class Walk {
public:
    Walk(const Plan& pl, std::span<const f4::Terms> lists, const nmod::Modulus& m, std::size_t workers)
        : pl_(pl), m_(m), p_(m.n()), p2_(m.n() * m.n()), D_(pl.D), workers_(workers), normal_(pl.border_cols.size()),
          dense_(pl.border_cols.size()), known_(pl.border_cols.size(), 0), acc_(pl.D), f_(pl.D) {
        const auto p32 = static_cast<std::uint32_t>(p_);
        piv_.resize(pl.reducers.size());
        pv_ = spelim::Pivots{std::vector<const spelim::Row*>(pl.ncols, nullptr), p32};
        for (std::size_t i = 0; i < piv_.size(); ++i) {
            const Plan::Reducer& r = pl.reducers[i];
            const f4::Terms& b = lists[r.k];
            qn::check(b.size() == r.cols.size() && b.front().second == 1, "basis element not monic");
            spelim::Row& row = piv_[i];
            row.cols.reserve(b.size());
            row.vals.reserve(b.size());
            for (std::size_t j = 0; j < b.size(); ++j)
                if (b[j].second != 0) {
                    row.cols.push_back(r.cols[j]);
                    row.vals.push_back(static_cast<std::uint32_t>(b[j].second));
                }
            pv_.rows[row.cols.front()] = &row;
        }
    }

    std::size_t size() const { return exps_.size(); }
    const std::vector<std::uint32_t>& exps(std::size_t j) const { return exps_[j]; }

    // The start: the monomial 1, with coordinates e_0. The new staircase ends with D
    // elements: its vectors are laid out flat, room made once.
    void start(std::size_t nvars) {
        images_.reserve(D_ * D_);
        reduced_.reserve(D_ * D_);
        factors_.reserve(D_ * (D_ - 1) / 2);
        exps_.push_back(std::vector<std::uint32_t>(nvars, 0));
        images_.resize(D_, 0);
        images_[0] = 1;
        reduced_.resize(D_, 0);
        reduced_[0] = 1;
        pivots_.push_back(0);
        invs_.push_back(1);
    }

    // The coordinates of x_var times the element `parent`, eliminated by the new staircase:
    // true when they stay independent (then `add` takes them), false when the monomial plus
    // sum g[j] element_j lies in the ideal.
    bool step(std::uint32_t parent, std::uint32_t var) {
        const std::uint32_t* py = &images_[static_cast<std::size_t>(parent) * D_];
        const std::uint32_t* tab = &pl_.table[static_cast<std::size_t>(var) * D_];
        need(py, tab);
        std::fill(acc_.begin(), acc_.end(), 0);
        for (std::size_t j = 0; j < D_; ++j) {
            const std::uint64_t x = py[j];
            if (x == 0) continue;
            const std::uint32_t t = tab[j];
            if (t & Plan::UNIT) {
                const std::uint32_t s = t & ~Plan::UNIT;
                std::uint64_t a = acc_[s] + x;
                if (a >= p2_) a -= p2_;
                acc_[s] = a;
                continue;
            }
            if (!dense_[t].empty()) {
                axpy(acc_, x, p2_, dense_[t]);
                continue;
            }
            for (const auto& [s, v] : normal_[t]) {
                std::uint64_t a = acc_[s] + x * v;
                if (a >= p2_) a -= p2_;
                acc_[s] = a;
            }
        }
        y_.resize(D_);
        for (std::size_t j = 0; j < D_; ++j) {
            y_[j] = static_cast<std::uint32_t>(m_.reduce(acc_[j]));
            f_[j] = y_[j];
        }
        const std::size_t k = size();
        mult_.assign(k, 0);
        for (std::size_t j = 0; j < k; ++j) {
            const std::uint64_t x = m_.reduce(f_[pivots_[j]]);
            if (x == 0) continue;
            mult_[j] = static_cast<std::uint32_t>(x);
            axpy(f_, p_ - x, p2_, std::span<const std::uint32_t>(&reduced_[j * D_], D_));
        }
        q_ = D_;
        for (std::size_t i = 0; i < D_; ++i) {
            f_[i] = m_.reduce(f_[i]);
            if (f_[i] != 0 && q_ == D_) q_ = i;
        }
        if (q_ < D_) return true;
        // y = sum mult[j] reduced_j. Back through the factors, reduced_j = inv_j (image_j -
        // sum_{i<j} L_j[i] reduced_i), y becomes sum g'_j image_j, and g = -g'.
        a_.assign(mult_.begin(), mult_.end());
        g_.assign(k, 0);
        for (std::size_t j = k; j-- > 0;) {
            const std::uint64_t aj = m_.reduce(a_[j]);
            if (aj == 0) continue;
            const std::uint64_t c = m_.mul(aj, invs_[j]);
            g_[j] = c == 0 ? 0 : p_ - c;
            if (j > 0) axpy(std::span<std::uint64_t>(a_.data(), j), p_ - c, p2_,
                            std::span<const std::uint32_t>(&factors_[j * (j - 1) / 2], j));
        }
        return false;
    }

    // After a step that returned true: the monomial joins the new staircase.
    void add(std::vector<std::uint32_t> exps) {
        const std::size_t k = size();
        const auto inv = m_.inv(f_[q_]);
        qn::check(inv.has_value(), "pivot without inverse");
        exps_.push_back(std::move(exps));
        images_.insert(images_.end(), y_.begin(), y_.end());
        for (std::size_t i = 0; i < D_; ++i) reduced_.push_back(static_cast<std::uint32_t>(m_.mul(f_[i], *inv)));
        pivots_.push_back(static_cast<std::uint32_t>(q_));
        factors_.insert(factors_.end(), mult_.begin(), mult_.begin() + static_cast<std::ptrdiff_t>(k));
        invs_.push_back(*inv);
    }

    // After a step that returned false, the monomial plus sum g[j] element_j lies in the
    // ideal: the non-zero (staircase index, g[j]), by index.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> combination() const {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
        for (std::size_t j = 0; j < g_.size(); ++j)
            if (g_[j] != 0) out.emplace_back(static_cast<std::uint32_t>(j), g_[j]);
        return out;
    }
    // The same as a new basis element led by the monomial, its other terms in the order of
    // `desc` (staircase indices by decreasing key; those not below the current size are
    // skipped).
    std::vector<TermP> element(std::vector<std::uint32_t> exps, std::span<const std::uint32_t> desc) const {
        std::vector<TermP> poly{TermP{std::move(exps), 1}};
        for (const std::uint32_t j : desc)
            if (j < g_.size() && g_[j] != 0) poly.push_back(TermP{exps_[j], g_[j]});
        return poly;
    }

private:

    // The normal forms of the border monomials that the product of `py` by the matrix
    // `tab` reaches, reduced together where not known yet.
    void need(const std::uint32_t* py, const std::uint32_t* tab) {
        std::vector<std::uint32_t> todo;
        for (std::size_t j = 0; j < D_; ++j) {
            if (py[j] == 0 || (tab[j] & Plan::UNIT) || known_[tab[j]]) continue;
            known_[tab[j]] = 1;
            todo.push_back(tab[j]);
        }
        if (todo.empty()) return;
        std::vector<spelim::Row> rows(todo.size());
        for (std::size_t i = 0; i < todo.size(); ++i) rows[i] = {{pl_.border_cols[todo[i]]}, {1}};
        const auto reduced = spelim::reduce_auto(pv_, rows, pl_.ncols, workers_);
        for (std::size_t i = 0; i < todo.size(); ++i) {
            const spelim::Row& r = reduced[i];
            // A normal form with at least half of the staircase is kept dense (no larger
            // than its pairs), for the vector multiply-add of the walk.
            if (2 * r.cols.size() >= D_) {
                std::vector<std::uint32_t>& d = dense_[todo[i]];
                d.assign(D_, 0);
                for (std::size_t j = 0; j < r.cols.size(); ++j) {
                    const std::uint32_t s = pl_.stair_of_col[r.cols[j]];
                    qn::check(s != Plan::NONE, "no entry found for key");
                    d[s] = r.vals[j];
                }
                continue;
            }
            Sparse& nf = normal_[todo[i]];
            nf.reserve(r.cols.size());
            for (std::size_t j = 0; j < r.cols.size(); ++j) {
                const std::uint32_t s = pl_.stair_of_col[r.cols[j]];
                qn::check(s != Plan::NONE, "no entry found for key");
                nf.emplace_back(s, r.vals[j]);
            }
        }
    }

    const Plan& pl_;
    const nmod::Modulus& m_;
    std::uint64_t p_, p2_;
    std::size_t D_, workers_;
    std::vector<spelim::Row> piv_;
    spelim::Pivots pv_;
    std::vector<Sparse> normal_;
    std::vector<std::vector<std::uint32_t>> dense_;   // the dense normal forms, else empty
    std::vector<char> known_;
    // The new staircase: element j's monomial, coordinates (image), reduced vector (1 at its
    // pivot, 0 at every earlier pivot) and its factors: reduced_j = invs[j] (image_j - sum
    // over i < j of L_j[i] reduced_i), L_j the j values at factors[j (j - 1) / 2].
    std::vector<std::vector<std::uint32_t>> exps_;
    std::vector<std::uint32_t> images_, reduced_, factors_, pivots_, mult_;
    std::vector<std::uint64_t> invs_, a_;
    std::vector<std::uint64_t> acc_, f_, g_;
    std::vector<std::uint32_t> y_;
    std::size_t q_ = 0;
};

// The new staircase's indices by decreasing key.
std::vector<std::uint32_t> by_decreasing_key(const Walk& w, order::Order order) {
    std::vector<std::pair<Key, std::uint32_t>> keyed;
    keyed.reserve(w.size());
    for (std::size_t j = 0; j < w.size(); ++j) keyed.emplace_back(key(order, w.exps(j)), static_cast<std::uint32_t>(j));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::uint32_t> out;
    out.reserve(keyed.size());
    for (const auto& kj : keyed) out.push_back(kj.second);
    return out;
}

// The walk along a trace; none as soon as an outcome differs from it.
std::optional<LexBasisModP> follow(const Plan& pl, std::span<const f4::Terms> lists, const nmod::Modulus& m,
                                   std::size_t workers, const Trace& tr) {
    Walk w(pl, lists, m, workers);
    w.start(pl.nvars);
    std::vector<std::vector<TermP>> found;
    for (std::size_t i = 0; i < tr.steps.size(); ++i) {
        interrupt::poll();
        const Trace::Step& s = tr.steps[i];
        if (s.parent >= w.size()) return std::nullopt;
        const bool fresh = w.step(s.parent, s.var);
        if (fresh == s.lead) return std::nullopt;
        if (fresh) w.add(tr.exps[i]);
        else found.push_back(w.element(tr.exps[i], tr.desc));
    }
    std::reverse(found.begin(), found.end());
    return found;
}

}  // namespace

LexBasisModP run_plan(const Plan& pl, std::span<const f4::Terms> lists, const nmod::Modulus& m, std::size_t workers,
                      const Trace* replay, Trace* record) {
    const std::size_t nvars = pl.nvars;
    const order::Order order = pl.order;
    if (record) *record = Trace{};
    if (pl.unit) return LexBasisModP{{TermP{std::vector<std::uint32_t>(nvars, 0), 1}}};
    if (replay && !replay->steps.empty())
        if (auto got = follow(pl, lists, m, workers, *replay)) return std::move(*got);
    Walk w(pl, lists, m, workers);
    Trace tr;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    std::set<std::vector<std::uint32_t>> visited;
    // The found elements (their other terms by key at the end) and their leading monomials.
    struct Found {
        std::vector<std::uint32_t> exps;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> terms;   // (staircase index, value)
    };
    std::vector<Found> found;
    auto push = [&](std::uint32_t k) {
        for (std::size_t i = 0; i < nvars; ++i) {
            std::vector<std::uint32_t> t = w.exps(k);
            ++t[i];
            Key kk = key(order, t);
            queue.push(Candidate{std::move(kk), std::move(t), k, static_cast<std::uint32_t>(i)});
        }
    };
    w.start(nvars);
    visited.insert(w.exps(0));
    push(0);
    while (!queue.empty()) {
        Candidate c = queue.top();
        queue.pop();
        if (!visited.insert(c.exps).second) continue;
        bool multiple = false;
        for (const auto& l : found)
            if (divides(l.exps, c.exps)) {
                multiple = true;
                break;
            }
        if (multiple) continue;
        interrupt::poll();
        const bool fresh = w.step(c.parent, c.var);
        tr.steps.push_back({c.parent, c.var, !fresh});
        tr.exps.push_back(c.exps);
        if (fresh) {
            const auto k = static_cast<std::uint32_t>(w.size());
            w.add(std::move(c.exps));
            push(k);
        } else {
            // The other terms are put in key order once the walk is over.
            found.push_back(Found{std::move(c.exps), w.combination()});
        }
    }
    tr.desc = by_decreasing_key(w, order);
    std::vector<std::uint32_t> rank(tr.desc.size());
    for (std::size_t r = 0; r < tr.desc.size(); ++r) rank[tr.desc[r]] = static_cast<std::uint32_t>(r);
    LexBasisModP out;
    out.reserve(found.size());
    for (std::size_t i = found.size(); i-- > 0;) {
        Found& fd = found[i];
        std::sort(fd.terms.begin(), fd.terms.end(), [&](const auto& a, const auto& b) { return rank[a.first] < rank[b.first]; });
        std::vector<TermP> poly{TermP{std::move(fd.exps), 1}};
        for (const auto& [j, v] : fd.terms) poly.push_back(TermP{w.exps(j), v});
        out.push_back(std::move(poly));
    }
    if (record) *record = std::move(tr);
    return out;
}

std::vector<f4::Terms> drl_lists(std::span<const QPoly> basis, std::size_t nvars, std::uint32_t w) {
    std::vector<f4::Terms> lists;
    lists.reserve(basis.size());
    const order::Packing pk{nvars, w, order::Order::DegRevLex};
    for (const QPoly& q : basis) {
        const ZPoly z = q.num.bits == w ? q.num : q.num.repack(w);
        std::vector<std::pair<order::Key, std::uint64_t>> keyed;
        keyed.reserve(z.len());
        for (std::size_t i = 0; i < z.len(); ++i) keyed.emplace_back(pk.key(z.exps[i]), i);
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        f4::Terms t;
        t.reserve(z.len());
        for (const auto& [k, i] : keyed) t.emplace_back(z.exps[i], i);
        lists.push_back(std::move(t));
    }
    return lists;
}

std::uint32_t max_width(std::size_t nvars) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(64 / nvars, 64));
}

std::uint32_t start_width(std::span<const QPoly> basis, std::size_t nvars) {
    std::optional<std::uint64_t> E;
    for (const QPoly& q : basis)
        for (const std::uint64_t d : q.num.degrees()) E = std::max(E.value_or(0), d);
    std::uint32_t w = 3;
    if (E) w = static_cast<std::uint32_t>(std::bit_width(2 * *E + 2)) + 1;
    return std::min(w, max_width(nvars));
}

}  // namespace detail

namespace {
}  // namespace

Key key(order::Order order, std::span<const std::uint32_t> e) {
    const std::size_t n = e.size();
    std::uint64_t d = 0;
    for (const std::uint32_t x : e) d += x;
    Key k;
    k.reserve(n + 1);
    switch (order) {
        case order::Order::Lex:
            for (const auto x : e) k.push_back(x);
            break;
        case order::Order::DegLex:
            k.push_back(d);
            for (const auto x : e) k.push_back(x);
            break;
        case order::Order::DegRevLex:
            k.push_back(d);
            for (std::size_t i = n; i-- > 0;) k.push_back(~std::uint64_t{e[i]});
            break;
        case order::Order::InvLex:
            for (std::size_t i = n; i-- > 0;) k.push_back(e[i]);
            break;
    }
    return k;
}

std::uint64_t max_dimension(std::size_t nvars) {
    const long double per = 12.0L + 8.0L * static_cast<long double>(nvars);
    return static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(FGLM_BUDGET) / per));
}

qn::Result<std::optional<LexBasisModP>> fglm_from(std::span<const QPoly> basis, std::size_t nvars,
                                                  order::Order order, const nmod::Modulus& m) {
    qn::check(nvars > 0, "fglm in no variables");
    qn::check(m.n() < PRIME_BOUND, "fglm needs a prime below 2^31");
    const std::uint32_t wmax = detail::max_width(nvars);
    std::uint32_t w = detail::start_width(basis, nvars);
    return size_guarded([&]() -> qn::Result<std::optional<LexBasisModP>> {
        for (;;) {
            std::vector<f4::Terms> lists = detail::drl_lists(basis, nvars, w);
            for (std::size_t e = 0; e < lists.size(); ++e) {
                const ZPoly& z = basis[e].num;
                for (auto& t : lists[e]) {
                    const auto c = z.coeffs.value(t.second).to_u64();
                    qn::check(c.has_value(), "coefficient out of range");
                    t.second = *c;
                }
            }
            auto plan = detail::make_plan(nvars, w, lists, order);
            if (auto* pl = std::get_if<Plan>(&plan)) return std::optional<LexBasisModP>(detail::run_plan(*pl, lists, m, threads()));
            if (std::holds_alternative<NotApplicable>(plan)) return std::optional<LexBasisModP>();
            if (w >= wmax) return qn::err(TOO_LARGE);
            w = std::min(2 * w, wmax);
        }
    });
}

qn::Result<QPoly> to_qpoly(const std::vector<TermQ>& poly, std::size_t nvars, std::uint64_t p) {
    BigInt den(1);
    for (const auto& t : poly) den = den / den.gcd(t.coeff.den()) * t.coeff.den();
    std::vector<Term> terms;
    terms.reserve(poly.size());
    for (const auto& t : poly) {
        Term x;
        x.exps.assign(t.exps.begin(), t.exps.end());
        x.coeff = t.coeff.num() * (den / t.coeff.den());
        terms.push_back(std::move(x));
    }
    auto z = ZPoly::from_terms(nvars, std::move(terms));
    if (!z) return qn::err(z.error());
    QPoly q;
    q.num = std::move(z).value();
    q.den = p ? BigInt(1) : std::move(den);
    q.modulus = p;
    return QPoly::normalize(std::move(q));
}

}  // namespace mpoly::fglm
