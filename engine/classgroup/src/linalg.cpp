/*
 * Reduces sparse relation rows to a small dense core and does exact linear algebra on the result.
 * The elimination clears columns with pivots of 1 or -1, so it needs no fractions, and it logs
 * each row operation; replay then repeats that log on values kept beside the rows, such as
 * logarithms or error bounds. What remains is cancelled rows plus dense rows over the surviving
 * columns. The independence test picks a basis among the dense rows modulo one prime, and the
 * kernel step expresses other rows in that basis, working modulo many primes and combining the
 * residues.
 */
#include "classgroup/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace classgroup::linalg {

namespace {

// Pivot rows with more entries than this are not used.
constexpr std::size_t MAX_PIVOT_WEIGHT = 80;
// Growth limits: the product of the pivot's largest exponent and the largest multiplier,
// and the largest exponent anywhere in the rows touched.
constexpr std::uint64_t MAX_STEP = std::uint64_t{1} << 50;
constexpr std::uint64_t MAX_ENTRY = std::uint64_t{1} << 60;
// The prime of the independence test.
constexpr std::uint64_t INDEPENDENCE_PRIME = 2147483647;
// The fast kernel stops once this many primes in a row leave every value unchanged.
constexpr std::size_t KERNEL_STABLE = 2;
// Rows beyond the column count looked at first by the independence test.
constexpr std::size_t INDEPENDENCE_EXTRA = 16;

using Entry = std::pair<std::uint32_t, std::int64_t>;
using SparseRow = std::vector<Entry>;

using qn::magnitude;

// Binary search, so the row must be sorted by column. Null means the column is absent; the pointer
// is good only until the row changes.
const std::int64_t* entry_at(const SparseRow& row, std::uint32_t col) {
    auto it = std::lower_bound(row.begin(), row.end(), col, [](const Entry& e, std::uint32_t c) { return e.first < c; });
    return (it != row.end() && it->first == col) ? &it->second : nullptr;
}

// x mod p in [0, p) for a signed word x.
std::uint64_t word_residue(std::int64_t x, const nmod::Modulus& m) {
    return m.reduce_signed(x);
}

// Copies the leading n x n block and ignores entries past column n. The caller must pass at least
// n rows, since only the row lengths are checked here.
zmat::ZMat to_zmat(std::span<const std::vector<std::int64_t>> rows, std::size_t n) {
    zmat::ZMat m{std::vector<BigInt>(n * n), n, n};
    for (std::size_t i = 0; i < n; ++i) {
        qn::check(rows[i].size() >= n, "matrix row shorter than the matrix size");
        for (std::size_t j = 0; j < n; ++j) m.at(i, j) = BigInt(rows[i][j]);
    }
    return m;
}

// The pivot columns of the rows' echelon form modulo the independence prime.
std::vector<std::size_t> pivot_columns(std::span<const std::vector<std::int64_t>> rows, std::size_t ncols,
                                       bool transpose) {
    // The rank modulo a prime can drop below the true rank but not exceed it. Independence found
    // here therefore also holds over the integers, while a missing pivot does not strictly prove a
    // dependency. With transpose the returned positions are row indices, otherwise column indices.
    const nmod::Modulus m(INDEPENDENCE_PRIME);
    const std::size_t r = transpose ? ncols : rows.size(), c = transpose ? rows.size() : ncols;
    nmod_mat::Mat a{std::vector<std::uint64_t>(r * c), r, c, m};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        qn::check(rows[i].size() >= ncols, "dense row shorter than the column count");
        for (std::size_t j = 0; j < ncols; ++j) {
            const std::uint64_t v = word_residue(rows[i][j], m);
            if (transpose) a.at(j, i) = v;
            else a.at(i, j) = v;
        }
    }
    return a.row_echelon();
}

}  // namespace

// Picks a row with 1 or -1 in some column, clears that column from the other rows with multiples
// of it, then retires both row and column. Input rows must be sorted by column, because entry_at
// and the merge below depend on that order. tracking and bounds may be null; they have no say in
// the choice of pivots and are updated at the end by replay.
Eliminated eliminate_tracked(std::size_t ncols, std::span<const relations::RelationRow> rows,
                             std::vector<std::vector<BigInt>>* tracking, std::vector<double>* bounds) {
    const std::size_t nrows = rows.size();
    // Row and column indices are stored as 32-bit words from here on.
    qn::check(nrows < std::numeric_limits<std::uint32_t>::max() && ncols < std::numeric_limits<std::uint32_t>::max(),
              "too many rows or columns for the elimination");
    if (tracking) qn::check(tracking->size() >= nrows, "one tracking vector per row");
    if (bounds) qn::check(bounds->size() >= nrows, "one error bound per row");
    std::vector<SparseRow> R(nrows);
    std::vector<std::vector<std::uint32_t>> occ(ncols);
    for (std::size_t r = 0; r < nrows; ++r) {
        R[r].reserve(2 * rows[r].size());
        for (const auto& [col, e] : rows[r]) {
            qn::check(col < ncols, "relation column out of range");
            R[r].push_back({static_cast<std::uint32_t>(col), e});
            occ[col].push_back(static_cast<std::uint32_t>(r));
        }
    }
    Eliminated out;
    for (std::size_t c = 0; c < ncols; ++c)
        if (occ[c].empty()) {
            // The work ends before the first pivot, so out holds nothing but this index. Callers
            // must test it before they use the other fields.
            out.empty_column = c;
            return out;
        }
    // A column is visited again only after a row that holds it changed: a visit that found
    // no usable pivot would find none again on the same rows.
    std::vector<char> active(ncols, 1), removed(nrows, 0), dirty(ncols, 1);
    // Largest magnitude per row, kept current by the merge so that the growth test need not rescan
    // whole rows.
    std::vector<std::uint64_t> rowmax(nrows, 0);
    for (std::size_t r = 0; r < nrows; ++r)
        for (const auto& [c, x] : R[r]) rowmax[r] = std::max(rowmax[r], magnitude(x));
    SparseRow merged;
    // seen[r] == stamp means that row r is already in the current list; raising the stamp forgets
    // old marks without clearing the array. A row is listed twice when an entry cancels and is
    // later filled in again.
    std::vector<std::uint32_t> seen(nrows, 0);
    std::uint32_t stamp = 0;
    std::vector<std::int64_t> entries;
    // Passes repeat until one ends without a pivot. Each pivot retires a column, so this
    // terminates.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t vi = ncols; vi-- > 0;) {
            interrupt::poll();
            if (!active[vi] || !dirty[vi]) continue;
            dirty[vi] = 0;
            const auto v = static_cast<std::uint32_t>(vi);
            // Clean the list: each present row with a non-zero entry at v once, with that entry.
            // Order does not matter: the pivot is the lightest candidate, the lowest row on ties,
            // and the row operations of one pivot are independent of each other.
            auto& list = occ[vi];
            ++stamp;
            entries.clear();
            std::size_t w = 0;
            for (std::uint32_t r : list) {
                if (removed[r] || seen[r] == stamp) continue;
                seen[r] = stamp;
                const std::int64_t* e = entry_at(R[r], v);
                // The merge leaves a row in occ when its entry cancels, so such stale items are
                // dropped here.
                if (e == nullptr || *e == 0) continue;
                list[w++] = r;
                entries.push_back(*e);
            }
            list.resize(w);
            std::size_t pivot = SIZE_MAX;
            std::int64_t eP = 0;
            std::uint64_t V = 0, X = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::uint32_t r = list[i];
                const std::int64_t e = entries[i];
                V = std::max(V, magnitude(e));
                X = std::max(X, rowmax[r]);
                if ((e == 1 || e == -1) &&
                    (pivot == SIZE_MAX || R[r].size() < R[pivot].size() || (R[r].size() == R[pivot].size() && r < pivot))) {
                    pivot = r;
                    eP = e;
                }
            }
            // If the lightest candidate is too heavy, so are the others. The column stays active
            // and ends up in the dense core unless a later visit succeeds.
            if (pivot == SIZE_MAX || R[pivot].size() > MAX_PIVOT_WEIGHT) continue;
            std::uint64_t S = 0;
            for (const auto& [c, x] : R[pivot]) S = std::max(S, magnitude(x));
            // The product is formed in 128 bits because the two factors together can exceed 64.
            const unsigned __int128 SV = static_cast<unsigned __int128>(S) * V;
            // A merged entry is at most X + S V, here 2^60 + 2^50, which stays below 2^63, so the
            // signed arithmetic of the merge cannot overflow.
            if (SV > MAX_STEP || X > MAX_ENTRY) continue;

            removed[pivot] = 1;
            const SparseRow& P = R[pivot];
            // These columns lose the pivot row and may gain fill in other rows, so they need
            // another visit.
            for (const auto& [c, x] : P) dirty[c] = 1;
            for (std::size_t li = 0; li < list.size(); ++li) {
                const std::uint32_t z = list[li];
                if (z == pivot) continue;
                SparseRow& Z = R[z];
                // eP is its own inverse, so this multiplier clears column v: with entry 6 and eP =
                // -1, m = -6 and 6 - (-6)(-1) = 0. Column v is thus present in both rows and the
                // merge never appends to occ[vi], which list refers to.
                const std::int64_t m = entries[li] * eP;
                // Z - m P into a buffer of |Z| + |P| entries, truncated afterwards.
                merged.resize(Z.size() + P.size());
                Entry* out_it = merged.data();
                std::uint64_t mx = 0;
                const Entry *zi = Z.data(), *ze = zi + Z.size(), *pj = P.data(), *pe = pj + P.size();
                while (zi != ze && pj != pe) {
                    if (zi->first < pj->first) {
                        // The entry itself is unchanged, but the length and the largest entry of
                        // row z may not be, and both decide whether a pivot in this column is
                        // usable.
                        dirty[zi->first] = 1;
                        mx = std::max(mx, magnitude(zi->second));
                        *out_it++ = *zi++;
                    } else if (pj->first < zi->first) {
                        const std::int64_t x = -m * pj->second;
                        mx = std::max(mx, magnitude(x));
                        *out_it++ = {pj->first, x};
                        // Fill-in: row z gains this column. Its dirty flag was already set along
                        // with the columns of P.
                        occ[pj->first].push_back(z);
                        ++pj;
                    } else {
                        dirty[zi->first] = 1;
                        const std::int64_t x = zi->second - m * pj->second;
                        // A cancelled entry must not be stored, or the row would look heavier than
                        // it is and never count as empty.
                        if (x != 0) {
                            mx = std::max(mx, magnitude(x));
                            *out_it++ = {zi->first, x};
                        }
                        ++zi;
                        ++pj;
                    }
                }
                for (; zi != ze; ++zi) {
                    dirty[zi->first] = 1;
                    mx = std::max(mx, magnitude(zi->second));
                    *out_it++ = *zi;
                }
                for (; pj != pe; ++pj) {
                    const std::int64_t x = -m * pj->second;
                    mx = std::max(mx, magnitude(x));
                    *out_it++ = {pj->first, x};
                    occ[pj->first].push_back(z);
                }
                merged.resize(static_cast<std::size_t>(out_it - merged.data()));
                // The old storage of Z becomes the buffer of the next merge. P is untouched, since
                // z is not the pivot.
                Z.swap(merged);
                rowmax[z] = mx;
                out.ops.push_back({z, static_cast<std::uint32_t>(pivot), m});
            }
            active[vi] = 0;
            again = true;
        }
    }
    // Maps an original column to its place in the dense rows: if columns 2, 5 and 7 survive, they
    // become 0, 1 and 2.
    std::vector<std::size_t> number(ncols, SIZE_MAX);
    for (std::size_t c = 0; c < ncols; ++c)
        if (active[c]) {
            number[c] = out.columns.size();
            out.columns.push_back(c);
        }
    for (std::size_t r = 0; r < nrows; ++r) {
        if (removed[r]) continue;
        if (R[r].empty()) {
            // All exponents of this combination of relations cancelled; realq turns such rows into
            // units.
            out.zero_rows.push_back(r);
            continue;
        }
        // kept[i] is the original row index behind dense[i].
        out.kept.push_back(r);
        std::vector<std::int64_t> d(out.columns.size(), 0);
        for (const auto& [c, x] : R[r]) d[number[c]] = x;
        out.dense.push_back(std::move(d));
    }
    replay(out, tracking, bounds);
    return out;
}

// Repeats row z -= m * row pivot in the recorded order. The order matters, because a pivot row may
// itself have been changed by earlier operations.
void replay(const Eliminated& el, std::vector<std::vector<BigInt>>* tracking, std::vector<double>* bounds) {
    BigInt t;
    for (std::size_t i = 0; i < el.ops.size(); ++i) {
        interrupt::poll_every(i, 255);
        const auto& op = el.ops[i];
        if (tracking) {
            auto& tz = tracking->at(op.z);
            const auto& tp = tracking->at(op.pivot);
            // Only the common length is updated; entries of a longer tz are left alone.
            for (std::size_t j = 0; j < std::min(tz.size(), tp.size()); ++j) {
                bigint::w64::mul_i64(t.raw(), tp[j].raw(), op.m);
                tz[j] -= t;
            }
        }
        if (bounds) {
            auto& bz = bounds->at(op.z);
            // The error of z - m p is at most bz + |m| bp, and the factor absorbs the rounding of
            // the double arithmetic. With bz = 2, bp = 3 and m = -4 the bound becomes 14 times
            // BOUND_GROWTH.
            bz = (static_cast<double>(magnitude(op.m)) * bounds->at(op.pivot) + bz) * BOUND_GROWTH;
        }
    }
}

// The same operations on one value per row; values must cover each row index that occurs in the
// log.
void replay(const Eliminated& el, std::vector<BigInt>& values) {
    BigInt t;
    for (std::size_t i = 0; i < el.ops.size(); ++i) {
        interrupt::poll_every(i, 255);
        const auto& op = el.ops[i];
        bigint::w64::mul_i64(t.raw(), values.at(op.pivot).raw(), op.m);
        values.at(op.z) -= t;
    }
}

Independence independent_rows(std::span<const std::vector<std::int64_t>> rows, std::size_t ncols) {
    Independence out{false, {}, {}};
    // Without columns full stays false, so a caller that treats this case as complete must handle
    // it itself, as real_driver does.
    if (ncols == 0) return out;
    // The first independent rows are the pivot columns of the transpose; those of a prefix are
    // a prefix of those of the whole, so a short prefix is tried first.
    const std::size_t prefix = std::min(rows.size(), ncols + INDEPENDENCE_EXTRA);
    // With 100 columns and 130 rows the first try takes 116 rows, the second all 130.
    for (std::size_t take : {prefix, rows.size()}) {
        auto piv = pivot_columns(rows.subspan(0, take), ncols, true);
        if (piv.size() == ncols) {
            out.full = true;
            out.rows = std::move(piv);
            return out;
        }
        // The prefix was already the whole matrix, so a second try would repeat the same work.
        if (take == rows.size()) break;
    }
    // Columns without a pivot are the ones that further relations have to cover.
    const auto piv = pivot_columns(rows, ncols, false);
    std::vector<char> has(ncols, 0);
    for (std::size_t c : piv) has[c] = 1;
    for (std::size_t c = 0; c < ncols; ++c)
        if (!has[c]) out.free_columns.push_back(c);
    return out;
}

BigInt det(std::span<const std::vector<BigInt>> m) {
    const std::size_t n = m.size();
    zmat::ZMat a{std::vector<BigInt>(n * n), n, n};
    for (std::size_t i = 0; i < n; ++i) {
        qn::check(m[i].size() >= n, "matrix row shorter than the matrix size");
        for (std::size_t j = 0; j < n; ++j) a.at(i, j) = m[i][j];
    }
    return zmat::det(a);
}

// Finds d = det A_n, A_n being the first n columns of a, and integer vectors v_j with v_j A_n = d
// b_j. Each prime gives all residues at once. With fast set the loop may stop before the proven
// bound, so the result then needs a check such as the one in kernel_crt.
Kernel kernel_crt_impl(std::span<const std::vector<std::int64_t>> a, std::span<const std::vector<std::int64_t>> b,
                       bool fast) {
    const std::size_t n = a.size(), k = b.size();
    for (const auto& row : a) qn::check(row.size() >= n, "matrix row shorter than the matrix size");
    for (const auto& row : b) qn::check(row.size() >= n, "matrix row shorter than the matrix size");
    Kernel out{BigInt(1), std::vector<std::vector<BigInt>>(k, std::vector<BigInt>(n))};
    if (n == 0) return out;
    // d and every entry of v are n x n minors of a over b: Hadamard's bound on the full rows.
    double L = 2;
    for (const auto* rows : {&a, &b})
        for (const auto& row : *rows) {
            double sq = -0.0;
            for (const std::int64_t x : row) sq += static_cast<double>(x) * static_cast<double>(x);
            // A row (3, 4) has norm 5 and adds 0.5 log2(25), about 2.32 bits. Zero rows add
            // nothing.
            if (sq > 0) L += std::max(0.0, 0.5 * std::log2(sq));
        }
    // Accumulators (d, v_0, v_1, ...) combined prime by prime in the symmetric range.
    std::vector<zmat::Crt> acc(1 + k * n);
    nmod::Primes primes(nmod::BOUND_62);
    double bad = 0;
    std::size_t stable = 0;
    std::vector<std::uint64_t> residue(1 + k * n), rhs(n);
    // If 2^h bounds the minors, L is at least h + 2, and a modulus of b >= L bits is at least
    // 2^(b-1) >= 2 * 2^h, enough to tell the signed values apart.
    while (static_cast<double>(acc[0].m.bits()) < L && !(fast && stable >= KERNEL_STABLE)) {
        interrupt::poll();
        const nmod::Modulus m(primes.next());
        // A_n^T modulo p: v_j A_n = d b_j is A_n^T v_j^T = d b_j^T.
        nmod_mat::Mat t{std::vector<std::uint64_t>(n * n), n, n, m};
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) t.at(j, i) = word_residue(a[i][j], m);
        const auto lu = t.lu();
        if (!lu) {
            bad += std::log2(static_cast<double>(m.n()));
            // A prime that makes A_n singular divides d. Once the product of such primes exceeds
            // the bound on |d|, d can only be zero.
            if (bad >= L) return Kernel{BigInt(0), std::vector<std::vector<BigInt>>(k, std::vector<BigInt>(n))};
            continue;
        }
        // det = sign(perm) times the pivots on L's diagonal.
        std::uint64_t det = 1;
        for (std::size_t i = 0; i < n; ++i) det = m.mul(det, lu->mat.at(i, i));
        std::vector<char> seen(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (seen[i]) continue;
            std::size_t len = 0;
            for (std::size_t j = i; !seen[j]; j = lu->perm[j], ++len) seen[j] = 1;
            // A cycle of even length is an odd permutation: for perm (1, 0, 2) the 2-cycle flips
            // the sign and the fixed point does not.
            if (len % 2 == 0) det = m.sub(0, det);
        }
        residue[0] = det;
        for (std::size_t j = 0; j < k; ++j) {
            for (std::size_t i = 0; i < n; ++i) rhs[i] = word_residue(b[j][i], m);
            const auto x = lu->solve_vec(rhs);
            // By Cramer's rule det times the solution is an integer vector, so its residues can be
            // combined without denominators. With n = 3, entry i = 2 of v_1 sits in slot 6.
            for (std::size_t i = 0; i < n; ++i) residue[1 + j * n + i] = m.mul(det, x[i]);
        }
        // Before the first prime there is no earlier value to compare with, so that prime counts
        // as a change.
        bool changed = acc[0].m.is_one();
        for (std::size_t e = 0; e < acc.size(); ++e) {
            // If the current lift already has the new residue, adding the prime leaves the value
            // as it is.
            if (!changed && acc[e].lift_signed().mod_u64(m) != residue[e]) changed = true;
            acc[e].add(residue[e], m);
        }
        stable = changed ? 0 : stable + 1;
    }
    out.d = acc[0].lift_signed();
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < n; ++i) out.v[j][i] = acc[1 + j * n + i].lift_signed();
    return out;
}

Kernel kernel_crt(std::span<const std::vector<std::int64_t>> a, std::span<const std::vector<std::int64_t>> b) {
    Kernel fast = kernel_crt_impl(a, b, true);
    // With d = 0 and v = 0 the check below would pass for any b, so this case goes to the full
    // computation.
    if (fast.d.is_zero()) return kernel_crt_impl(a, b, false);
    // The exact check v_j a = d b_j over every column of a.
    const std::size_t n = a.size(), width = n == 0 ? 0 : a[0].size();
    for (const auto& row : a) qn::check(row.size() >= width, "matrix row shorter than the matrix size");
    for (const auto& row : b) qn::check(row.size() >= width, "matrix row shorter than the matrix size");
    for (std::size_t j = 0; j < b.size(); ++j)
        for (std::size_t e = 0; e < width; ++e) {
            BigInt s(0);
            for (std::size_t i = 0; i < n; ++i) bigint::addmul(s, fast.v[j][i], BigInt(a[i][e]));
            if (s != fast.d * BigInt(b[j][e])) return kernel_crt_impl(a, b, false);
        }
    return fast;
}

// Determinant of the leading n x n block; rows and columns beyond it are ignored.
BigInt det_crt_impl(std::span<const std::vector<std::int64_t>> rows, std::size_t n, bool early) {
    qn::check(rows.size() >= n, "matrix has fewer rows than its size");
    const zmat::ZMat a = to_zmat(rows, n);
    return early ? zmat::det_early(a) : zmat::det(a);
}

}  // namespace classgroup::linalg
