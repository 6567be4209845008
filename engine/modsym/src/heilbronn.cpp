#include "modsym/heilbronn.hpp"
#include "core/parallel.hpp"


#include <algorithm>
#include <cstdlib>
#include <string>

#include "arith/nmod_mat.hpp"
#include "bigint/ntheory.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "modsym/space.hpp"

namespace modsym {
namespace linalg {

namespace {

void check_hecke_prime(std::int64_t q) {
    if (q < 2 || q > (std::int64_t{1} << 30) - 1) qn::panic("Hecke prime " + std::to_string(q) + " out of range");
}

}  // namespace

void for_each_heilbronn(std::int64_t q, const std::function<void(const Heilbronn&)>& visit) {
    check_hecke_prime(q);
    if (q == 2) {
        for (const Heilbronn& h : {Heilbronn{1, 0, 0, 2}, Heilbronn{2, 0, 0, 1}, Heilbronn{2, 1, 0, 1},
                                   Heilbronn{1, 0, 1, 2}})
            visit(h);
        return;
    }
    visit({1, 0, 0, q});
    // For each e the continued fraction of -q / e by nearest-integer division, halves
    // rounded away from zero, with the convergent matrices of determinant q.
    for (std::int64_t e = -(q / 2); e <= q / 2; ++e) {
        visit({q, -e, 0, 1});
        if (e == 0) continue;
        std::int64_t x1 = q, x2 = -e, y1 = 0, y2 = 1, a = -q, b = e;
        while (b != 0) {
            const std::int64_t t = nearest_quotient(a, b);
            const std::int64_t nb = a - b * t;
            a = -b;
            b = nb;
            const std::int64_t nx = t * x2 - x1, ny = t * y2 - y1;
            x1 = x2, x2 = nx;
            y1 = y2, y2 = ny;
            visit({x1, x2, y1, y2});
        }
    }
}

std::vector<Heilbronn> heilbronn(std::int64_t q) {
    std::vector<Heilbronn> list;
    for_each_heilbronn(q, [&](const Heilbronn& h) { list.push_back(h); });
    return list;
}

}  // namespace linalg

namespace {

// Below this q the Heilbronn list (about 0.84 q ln q matrices of 32 bytes) is kept in
// memory, some 40 MiB at most; above it every image regenerates the matrices as it goes.
constexpr std::int64_t LIST_LIMIT = std::int64_t{1} << 17;

// Width of the column blocks: the lifts of one block take ngens * BLOCK u32 words, and a
// row slice of BLOCK words with its u64 accumulator stays in the first-level cache.
constexpr std::size_t BLOCK = 128;

}  // namespace

std::vector<HeckeImage> hecke_images(const Presentation& presentation, const std::vector<std::uint32_t>& free,
                                     std::uint64_t q) {
    const auto sq = static_cast<std::int64_t>(q);
    std::vector<linalg::Heilbronn> list;
    if (sq < LIST_LIMIT) list = linalg::heilbronn(sq);   // also rejects q < 2
    else if (sq > (std::int64_t{1} << 30) - 1) linalg::heilbronn(sq);   // unwinds: out of range
    const std::size_t dim = free.size();
    const P1List& p1 = presentation.p1;

    // Exact sparse integer rows, summed in a per-thread dense accumulator so that no list of
    // |H| terms is ever held.
    std::vector<HeckeImage> images(dim);
    struct Scratch {
        std::vector<std::int64_t> sum;
        std::vector<std::uint32_t> touched;
    };
    qn::PerWorker<Scratch> scratch;
    qn::parallel_for(0, dim, [&](std::size_t i) {
        interrupt::poll();
        Scratch& s = scratch.local();
        if (s.sum.size() != presentation.ngens) s.sum.assign(presentation.ngens, 0);
        s.touched.clear();
        qn::check(free[i] < presentation.ngens, "index out of range");
        const Generator rep = presentation.generators[free[i]];
        const std::int64_t u = p1.elements[rep.symbol].first, v = p1.elements[rep.symbol].second;
        std::uint64_t visited = 0;
        auto apply = [&](const linalg::Heilbronn& h) {
            interrupt::poll_every(++visited, 4095);
            const SymbolClass cls = presentation.classes[p1.index(u * h[0] + v * h[2], u * h[1] + v * h[3])];
            if (cls.sign == ZERO) return;
            if (s.sum[cls.generator] == 0) s.touched.push_back(cls.generator);
            s.sum[cls.generator] += cls.sign == rep.sign ? 1 : -1;
        };
        if (!list.empty()) {
            for (const auto& h : list) apply(h);
        } else {
            linalg::for_each_heilbronn(sq, apply);
        }
        std::sort(s.touched.begin(), s.touched.end());
        s.touched.erase(std::unique(s.touched.begin(), s.touched.end()), s.touched.end());
        HeckeImage image;
        for (std::uint32_t g : s.touched) {
            if (s.sum[g] != 0) image.emplace_back(g, s.sum[g]);
            s.sum[g] = 0;
        }
        images[i] = std::move(image);
    });
    return images;
}

linalg::Matrix Space::hecke_matrix(const Presentation& presentation, std::uint64_t q) const {
    return hecke_matrix(hecke_images(presentation, free, q));
}

linalg::Matrix Space::hecke_matrix(const std::vector<HeckeImage>& images) const {
    const std::size_t dim = free.size();
    qn::check(images.size() == dim, "one image per free generator");
    const auto p32 = static_cast<std::uint32_t>(p);

    // Coefficients of the images modulo p with their Shoup constants, once for all blocks.
    struct Term {
        std::uint32_t generator, w, ws;
    };
    std::vector<std::vector<Term>> terms(dim);
    qn::parallel_for(0, dim, [&](std::size_t i) {
        interrupt::poll();
        terms[i].reserve(images[i].size());
        for (const auto& [g, c] : images[i]) {
            qn::check(g < ngens, "index out of range");
            const auto w = static_cast<std::uint32_t>(ntheory::residue(c, p));
            if (w != 0) terms[i].push_back({g, w, nmod_mat::shoup32(w, p)});
        }
    });

    // Rows are allocated by the tasks of the first block: touching dim^2 words of fresh
    // memory is slow enough to matter, so it is spread over the pool and stays cancellable.
    linalg::Matrix result(dim);
    // lifts[g * BLOCK + k]: coordinate o + k of generator g, i.e. extend() of the unit vector
    // o + k, for all BLOCK unit vectors at once by back substitution over whole row slices.
    std::vector<std::uint32_t> lifts(ngens * BLOCK);
    for (std::size_t o = 0; o < dim; o += BLOCK) {
        interrupt::poll();
        const std::size_t width = std::min(BLOCK, dim - o);
        std::fill(lifts.begin(), lifts.end(), 0);
        for (std::size_t k = 0; k < width; ++k) lifts[free[o + k] * BLOCK + k] = 1;
        std::uint64_t acc[BLOCK];
        std::size_t step = 0;
        for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
            interrupt::poll_every(++step, 1023);
            std::fill(acc, acc + width, 0);
            // A tail holds only free columns and pivots of later rows, already filled; each
            // lazy product is below 2p < 2^32, so 2^32 of them fit the u64 sums.
            for (const auto& [c, v] : it->tail) {
                const auto w = static_cast<std::uint32_t>(v);
                nmod_mat::acc_mul({acc, width}, {&lifts[c * BLOCK], width}, w, nmod_mat::shoup32(w, p), p32);
            }
            std::uint32_t* out = &lifts[it->column * BLOCK];
            for (std::size_t k = 0; k < width; ++k) {
                const std::uint64_t r = acc[k] % p;
                out[k] = static_cast<std::uint32_t>(r == 0 ? 0 : p - r);
            }
        }
        qn::parallel_ranges(0, dim, 8, [&](std::size_t first, std::size_t last) {
            interrupt::poll();
            std::uint64_t sum[BLOCK];
            for (std::size_t i = first; i < last; ++i) {
                if (o == 0) result[i].assign(dim, 0);
                std::fill(sum, sum + width, 0);
                // At most ngens terms, far below 2^32, so the lazy sums fit 64 bits.
                for (const Term& t : terms[i])
                    nmod_mat::acc_mul({sum, width}, {&lifts[t.generator * BLOCK], width}, t.w, t.ws, p32);
                for (std::size_t k = 0; k < width; ++k) result[i][o + k] = sum[k] % p;
            }
        });
    }
    return result;
}

}  // namespace modsym
