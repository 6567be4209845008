#include "modsym/heilbronn.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "interrupt/error.hpp"
#include "interrupt/interrupt.hpp"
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
            std::int64_t t = (std::llabs(b) + 2 * std::llabs(a)) / (2 * std::llabs(b));
            if ((a < 0) != (b < 0)) t = -t;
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

// Width of the column blocks: bounds the lifts held at once to 64 vectors of ngens words.
constexpr std::size_t BLOCK = 64;

using Image = std::vector<std::pair<std::uint32_t, std::int64_t>>;

}  // namespace

linalg::Matrix Space::hecke_matrix(const Presentation& presentation, std::uint64_t q) const {
    const Space& space = *this;
    const auto sq = static_cast<std::int64_t>(q);
    std::vector<linalg::Heilbronn> list;
    if (sq < LIST_LIMIT) list = linalg::heilbronn(sq);   // also rejects q < 2
    else if (sq > (std::int64_t{1} << 30) - 1) linalg::heilbronn(sq);   // unwinds: out of range
    const std::size_t dim = space.free.size();
    const std::uint64_t p = space.p;
    const P1List& p1 = presentation.p1;

    // Images of the free generators' representative symbols: exact sparse integer rows,
    // summed in a per-thread dense accumulator so that no list of |H| terms is ever held.
    std::vector<Image> images(dim);
    struct Scratch {
        std::vector<std::int64_t> sum;
        std::vector<std::uint32_t> touched;
    };
    tbb::enumerable_thread_specific<Scratch> scratch;
    tbb::parallel_for(std::size_t{0}, dim, [&](std::size_t i) {
        interrupt::poll();
        Scratch& s = scratch.local();
        if (s.sum.size() != presentation.ngens) s.sum.assign(presentation.ngens, 0);
        s.touched.clear();
        const Generator rep = presentation.generators[space.free[i]];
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
        Image image;
        for (std::uint32_t g : s.touched) {
            if (s.sum[g] != 0) image.emplace_back(g, s.sum[g]);
            s.sum[g] = 0;
        }
        images[i] = std::move(image);
    });

    // Rows are allocated by the tasks of the first block: touching dim^2 words of fresh
    // memory is slow enough to matter, so it is spread over the pool and stays cancellable.
    linalg::Matrix result(dim);
    // lifts[g * BLOCK + k]: coordinate o + k of generator g.
    std::vector<std::uint64_t> lifts(presentation.ngens * BLOCK);
    for (std::size_t o = 0; o < dim; o += BLOCK) {
        interrupt::poll();
        const std::size_t width = std::min(BLOCK, dim - o);
        tbb::parallel_for(std::size_t{0}, width, [&](std::size_t k) {
            interrupt::poll();
            std::vector<std::uint64_t> unit(dim, 0);
            unit[o + k] = 1;
            const std::vector<std::uint64_t> lift = space.extend(unit);
            for (std::size_t g = 0; g < lift.size(); ++g) lifts[g * BLOCK + k] = lift[g];
        });
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, dim, 16), [&](const auto& range) {
            interrupt::poll();
            __int128 acc[BLOCK];
            for (std::size_t i = range.begin(); i < range.end(); ++i) {
                if (o == 0) result[i].assign(dim, 0);
                for (std::size_t k = 0; k < width; ++k) acc[k] = 0;
                for (const auto& [g, coefficient] : images[i]) {
                    const std::uint64_t* l = &lifts[g * BLOCK];
                    for (std::size_t k = 0; k < width; ++k)
                        acc[k] += static_cast<__int128>(coefficient) * static_cast<__int128>(l[k]);
                }
                const auto sp = static_cast<__int128>(p);
                for (std::size_t k = 0; k < width; ++k) {
                    __int128 r = acc[k] % sp;
                    if (r < 0) r += sp;
                    result[i][o + k] = static_cast<std::uint64_t>(r);
                }
            }
        });
    }
    return result;
}

}  // namespace modsym
