// Hecke operators on weight-k modular symbols with character: T_q by the Heilbronn matrices
// of determinant q when q does not divide N, U_q by Merel's matrices when it does, written
// as dense matrices modulo ell in the basis of free generators.

#include <algorithm>
#include <functional>
#include <string>

#include "general_internal.hpp"
#include "arith/nmod_mat.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "modsym/general.hpp"
#include "modsym/heilbronn.hpp"
#include "modsym/modsym.hpp"

namespace modsym {

namespace general {

namespace detail {

// Merel's set in its fixed order, one matrix at a time: for a = 1 .. q, first the upper
// triangular matrices [a, i; 0, d] and [a, 0; t, d] when a d = q, then for d > q / a the
// matrices [a, g / c; c, d] with g = a d - q, g / a < c < d and c | g, c ascending.
void for_each_merel(std::int64_t q, const std::function<void(const Mat2&)>& visit) {
    if (q < 2 || q > MAX_HECKE_PRIME) qn::panic("Hecke prime " + std::to_string(q) + " out of range");
    std::uint64_t steps = 0;
    for (std::int64_t a = 1; a <= q; ++a) {
        interrupt::poll();
        if (q % a == 0) {
            const std::int64_t d = q / a;
            for (std::int64_t i = 0; i < a; ++i) visit({a, i, 0, d});
            for (std::int64_t t = 1; t < d; ++t) visit({a, 0, t, d});
        }
        for (std::int64_t d = q / a + 1; d <= q; ++d) {
            interrupt::poll_every(++steps, 0xFFF);
            const std::int64_t g = a * d - q;
            const std::int64_t c_lo = g / a + 1, c_hi = d - 1;
            if (c_lo > c_hi) continue;
            if (c_hi - c_lo < a) {
                for (std::int64_t c = c_lo; c <= c_hi; ++c)
                    if (g % c == 0) visit({a, g / c, c, d});
            } else {
                // The same matrices through b = g / c < a, b descending so that c ascends.
                for (std::int64_t b = a - 1; b >= 1; --b) {
                    if (g % b != 0) continue;
                    const std::int64_t c = g / b;
                    if (c >= c_lo && c <= c_hi) visit({a, b, c, d});
                }
            }
        }
    }
}

}  // namespace detail

namespace {

// Below this q the matrix lists are kept in memory (some tens of MiB at most); above it each
// image regenerates them.
constexpr std::int64_t LIST_LIMIT = std::int64_t{1} << 17;

// Width of the column blocks of the Hecke matrix.
constexpr std::size_t BLOCK = 64;

}  // namespace

std::vector<Mat2> heilbronn_merel(std::int64_t q) {
    std::vector<Mat2> out;
    detail::for_each_merel(q, [&](const Mat2& g) { out.push_back(g); });
    return out;
}

}  // namespace general

namespace {

// Per-thread accumulator of an image over the classes.
struct ImageScratch {
    std::vector<std::uint64_t> sum;
    std::vector<std::uint32_t> touched;
    std::vector<std::uint64_t> poly, tscratch;
};

using MatrixSource = std::function<void(const std::function<void(const general::Mat2&)>&)>;

// The image of the basis symbol of class h under the matrices that `source` hands out.
general::Image image_with(const GeneralSpace& s, const MatrixSource& source, std::uint32_t h, ImageScratch& sc) {
    qn::check(h < s.class_count, "index out of range");
    const std::uint64_t ell = s.ell, P = s.p1_len;
    const auto [x, c0] = s.reps[h];
    const std::uint64_t inv = nmod::Modulus(ell).inv(c0).value_or(0);
    const std::uint64_t i = x / P;
    const auto u = static_cast<std::int64_t>(s.p1.elements[x % P].first);
    const auto v = static_cast<std::int64_t>(s.p1.elements[x % P].second);
    const auto sn = static_cast<std::int64_t>(s.n);
    if (sc.sum.size() != s.class_count) sc.sum.assign(s.class_count, 0);
    sc.touched.clear();
    std::uint64_t visited = 0;
    source([&](const general::Mat2& g) {
        interrupt::poll_every(++visited, 0xFFF);
        // Reduce before multiplying: entries of large Heilbronn lists reach q.
        const std::int64_t a = g[0] % sn, b = g[1] % sn, c = g[2] % sn, d = g[3] % sn;
        const auto nf = s.normalize(u * a + v * c, u * b + v * d);
        if (!nf) return;   // not a point: only for U_q with q | N
        const std::uint64_t w = nf->second * inv % ell;
        general::detail::transform_into(s.k, i, g, s.binomials, ell, sc.poly, sc.tscratch);
        for (std::uint64_t j = 0; j + 1 < s.k; ++j) {
            const std::uint64_t vj = sc.poly[j];
            if (vj == 0) continue;
            const general::SymbolClass cl = s.classes[j * P + nf->first];
            if (cl.cls == general::SymbolClass::NONE) continue;
            std::uint64_t& slot = sc.sum[cl.cls];
            if (slot == 0) sc.touched.push_back(cl.cls);
            // Stored sums lie in [1, ell], ell standing for a sum that came back to 0, so
            // that 0 keeps meaning "not touched yet".
            slot = (slot + cl.coefficient * w % ell * vj) % ell;
            if (slot == 0) slot = ell;
        }
    });
    std::sort(sc.touched.begin(), sc.touched.end());
    general::Image image;
    for (std::uint32_t cl : sc.touched) {
        const std::uint64_t val = sc.sum[cl] % ell;
        if (val != 0) image.emplace_back(cl, val);
        sc.sum[cl] = 0;
    }
    return image;
}

}  // namespace

general::Image GeneralSpace::hecke_image(const std::vector<general::Mat2>& matrices, std::uint32_t h) const {
    ImageScratch sc;
    return image_with(
        *this, [&](const std::function<void(const general::Mat2&)>& f) { for (const auto& g : matrices) f(g); }, h, sc);
}

std::vector<std::uint64_t> GeneralSpace::extend(const std::vector<std::uint64_t>& values) const {
    qn::check(values.size() >= free.size(), "index out of range");
    std::vector<std::uint64_t> w(class_count, 0);
    for (std::size_t t = 0; t < free.size(); ++t) w[free[t]] = values[t] % ell;
    for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
        unsigned __int128 sum = 0;
        for (const auto& [c, v] : it->tail) sum += static_cast<unsigned __int128>(v) * w[c];
        w[it->column] = (ell - static_cast<std::uint64_t>(sum % ell)) % ell;
    }
    return w;
}

qn::Result<linalg::Matrix> GeneralSpace::hecke_matrix(std::uint64_t q) const {
    if (q > static_cast<std::uint64_t>(general::detail::MAX_HECKE_PRIME) || !exact::is_prime(q))
        return qn::err("q = " + std::to_string(q) + " must be a prime below 2^30");
    const auto sq = static_cast<std::int64_t>(q);
    const bool merel = n % q == 0;
    std::vector<general::Mat2> list;
    if (sq < general::LIST_LIMIT) list = merel ? general::heilbronn_merel(sq) : linalg::heilbronn(sq);
    const MatrixSource source = [&](const std::function<void(const general::Mat2&)>& f) {
        if (!list.empty()) {
            for (const auto& g : list) f(g);
        } else if (merel) {
            general::detail::for_each_merel(sq, f);
        } else {
            linalg::for_each_heilbronn(sq, f);
        }
    };

    const std::size_t dim = free.size();
    std::vector<general::Image> images(dim);
    qn::PerWorker<ImageScratch> scratch;
    qn::parallel_for(0, dim, [&](std::size_t r) {
        interrupt::poll();
        images[r] = image_with(*this, source, free[r], scratch.local());
    });

    // Column blocks: the lifts of 64 unit vectors at once by one back substitution over
    // 64-wide rows, then every image's block of coordinates. Lifts are u32 residues, and
    // every product is Shoup's lazy one (below 2 ell), so u64 sums take 2^32 terms unreduced
    // and the inner loops are the vector kernels of the dense algebra.
    const auto p = static_cast<std::uint32_t>(ell);
    struct Term {
        std::uint32_t column, value, shoup;
    };
    auto term = [&](std::uint64_t c, std::uint64_t v) {
        return Term{static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(v), nmod_mat::shoup32(v, ell)};
    };
    // The pivot rows from the last created to the first, flattened.
    std::vector<Term> tails;
    std::vector<std::pair<std::uint32_t, std::size_t>> heads;   // (pivot column, end of its terms)
    heads.reserve(pivots.size());
    for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
        interrupt::poll_every(heads.size(), 0xFFF);
        for (const auto& [c, v] : it->tail) tails.push_back(term(c, v));
        heads.emplace_back(static_cast<std::uint32_t>(it->column), tails.size());
    }
    std::vector<std::vector<Term>> image_terms(dim);
    qn::parallel_for(0, dim, [&](std::size_t r) {
        for (const auto& [cl, val] : images[r]) image_terms[r].push_back(term(cl, val));
        images[r] = {};
    });

    linalg::Matrix result(dim);
    const std::size_t B = general::BLOCK;
    std::vector<std::uint32_t> lifts(class_count * B);
    for (std::size_t o = 0; o < dim; o += B) {
        interrupt::poll();
        const std::size_t width = std::min(B, dim - o);
        std::fill(lifts.begin(), lifts.end(), 0);
        for (std::size_t t = 0; t < width; ++t) lifts[std::size_t{free[o + t]} * B + t] = 1;
        std::uint64_t acc[64];
        std::size_t begin = 0;
        for (std::size_t h = 0; h < heads.size(); ++h) {
            interrupt::poll_every(h, 0xFF);
            std::fill(acc, acc + width, 0);
            for (std::size_t e = begin; e < heads[h].second; ++e) {
                const Term& tm = tails[e];
                nmod_mat::acc_mul({acc, width}, {&lifts[std::size_t{tm.column} * B], width}, tm.value, tm.shoup, p);
            }
            begin = heads[h].second;
            std::uint32_t* out = &lifts[std::size_t{heads[h].first} * B];
            for (std::size_t t = 0; t < width; ++t) out[t] = static_cast<std::uint32_t>((ell - acc[t] % ell) % ell);
        }
        qn::parallel_ranges(0, dim, 16, [&](std::size_t first, std::size_t last) {
            interrupt::poll();
            std::uint64_t sums[64];
            for (std::size_t r = first; r < last; ++r) {
                if (o == 0) result[r].assign(dim, 0);
                std::fill(sums, sums + width, 0);
                for (const Term& tm : image_terms[r])
                    nmod_mat::acc_mul({sums, width}, {&lifts[std::size_t{tm.column} * B], width}, tm.value, tm.shoup, p);
                for (std::size_t t = 0; t < width; ++t) result[r][o + t] = sums[t] % ell;
            }
        });
    }
    return result;
}

qn::Result<linalg::Matrix> GeneralSpace::hecke_combo_matrix(
    const std::vector<std::pair<std::uint64_t, std::int64_t>>& terms) const {
    const std::size_t dim = free.size();
    linalg::Matrix sum(dim, linalg::Row(dim, 0));
    for (const auto& [q, r] : terms) {
        auto m = hecke_matrix(q);
        if (!m) return qn::err(m.error());
        const auto sl = static_cast<std::int64_t>(ell);
        std::int64_t rr = r % sl;
        if (rr < 0) rr += sl;
        const auto r2 = static_cast<std::uint64_t>(rr);
        for (std::size_t i = 0; i < dim; ++i) {
            interrupt::poll_every(i, 0xFF);
            for (std::size_t j = 0; j < dim; ++j) sum[i][j] = (r2 * (*m)[i][j] % ell + sum[i][j]) % ell;
        }
    }
    return sum;
}

qn::Result<std::vector<std::uint64_t>> GeneralSpace::hecke_charpoly(std::uint64_t q) const {
    auto m = hecke_matrix(q);
    if (!m) return qn::err(m.error());
    return linalg::charpoly(std::move(m).value(), ell);
}

}  // namespace modsym
