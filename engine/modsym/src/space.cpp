#include "modsym/space.hpp"

#include <algorithm>
#include <functional>
#include <queue>

#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "modsym/linalg.hpp"

namespace modsym {
namespace linalg {

// The rows here have three terms or a few more, so the reduction follows the non-zero entries
// through a heap of pivot rows instead of walking a dense accumulator across the columns as
// arith's eliminator does for the fuller rows of the Groebner engines.
Echelon sparse_echelon(const std::vector<SparseRow>& rows, std::uint64_t ncols, std::uint64_t p) {
    const nmod::Modulus m(p);
    Echelon out;
    out.pivot.assign(ncols, -1);
    std::vector<std::uint64_t> acc(ncols, 0);
    std::vector<std::uint32_t> touched;
    using Job = std::pair<std::uint32_t, std::uint32_t>;   // (pivot row number, column)
    std::priority_queue<Job, std::vector<Job>, std::greater<Job>> heap;

    for (std::size_t index = 0; index < rows.size(); ++index) {
        interrupt::poll_every(index, 1023);
        const SparseRow& row = rows[index];
        touched.clear();
        for (const auto& [c, v] : row) {
            if (acc[c] == 0) touched.push_back(c);
            acc[c] = m.add(acc[c], m.reduce(v));
            if (out.pivot[c] >= 0) heap.emplace(static_cast<std::uint32_t>(out.pivot[c]), c);
        }
        // Pivot rows only reach columns of later pivot rows, so taking them in creation
        // order never brings an eliminated column back.
        while (!heap.empty()) {
            const auto [r, c] = heap.top();
            heap.pop();
            interrupt::poll();
            const std::uint64_t f = acc[c];
            if (f == 0) continue;
            acc[c] = 0;
            for (const auto& [c2, e] : out.rows[r].tail) {
                if (acc[c2] == 0) {
                    touched.push_back(c2);
                    if (out.pivot[c2] >= 0) heap.emplace(static_cast<std::uint32_t>(out.pivot[c2]), c2);
                }
                acc[c2] = m.sub(acc[c2], m.mul(e, f));
            }
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        SparseRow reduced;
        for (std::uint32_t c : touched) {
            if (acc[c] != 0) reduced.emplace_back(c, acc[c]);
            acc[c] = 0;
        }
        if (reduced.empty()) continue;
        const std::uint64_t inv = m.inv(reduced[0].second).value_or(0);
        PivotRow pivot{reduced[0].first, {}};
        pivot.tail.reserve(reduced.size() - 1);
        for (std::size_t k = 1; k < reduced.size(); ++k)
            pivot.tail.emplace_back(reduced[k].first, m.mul(reduced[k].second, inv));
        out.pivot[pivot.column] = static_cast<std::int32_t>(out.rows.size());
        out.rows.push_back(std::move(pivot));
    }
    return out;
}

}  // namespace linalg

Space::Space(const Presentation& presentation, std::uint64_t prime) : p(prime), ngens(presentation.ngens) {
    std::vector<linalg::SparseRow> rows;
    rows.reserve(presentation.relations.size());
    const auto sp = static_cast<std::int64_t>(p);
    for (const RelationRow& relation : presentation.relations) {
        interrupt::poll_every(rows.size(), 4095);
        qn::check(p != 0 || relation.size == 0, "division by zero");
        linalg::SparseRow row;
        for (const RelationEntry& e : relation.view()) {
            std::int64_t v = e.coefficient % sp;
            if (v < 0) v += sp;
            if (v != 0) row.emplace_back(e.generator, static_cast<std::uint64_t>(v));
        }
        rows.push_back(std::move(row));
    }
    linalg::Echelon ech = linalg::sparse_echelon(rows, ngens, p);
    for (std::uint64_t c = 0; c < ngens; ++c)
        if (ech.pivot[c] < 0) free.push_back(static_cast<std::uint32_t>(c));
    pivots = std::move(ech.rows);
}

std::vector<std::uint64_t> Space::extend(const std::vector<std::uint64_t>& values) const {
    qn::check(values.size() >= free.size(), "index out of range");
    std::vector<std::uint64_t> w(ngens, 0);
    for (std::size_t i = 0; i < free.size(); ++i) w[free[i]] = values[i];
    // Back substitution: a tail holds only free columns and pivots of later rows.
    for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) {
        unsigned __int128 sum = 0;
        for (const auto& [c, v] : it->tail) sum += static_cast<unsigned __int128>(v) * w[c];
        w[it->column] = (p - static_cast<std::uint64_t>(sum % p)) % p;
    }
    return w;
}

}  // namespace modsym
