// F4 over the rationals with multimodular steps: the step context (elements with their
// images modulo the primes, the elimination of one step's matrix modulo several primes with
// unlucky-prime detection by pivot patterns and trace replay), the lifting of the reduced
// rows, and the run itself on top of the symbolic F4 state of the modular engine.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <numeric>
#include <span>

#include "arith/crt.hpp"
#include "arith/zmat.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "core/wide.hpp"
#include "f4_internal.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "f4_modular_steps.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/threads.hpp"
#include "multimodular.hpp"

namespace mpoly::f4_modular_steps {

namespace {

using Clock = std::chrono::steady_clock;
using f4::F4;
using f4::Multiple;
using f4::Reducers;
using multimodular::Image;
using multimodular::IntRow;
using multimodular::RowCache;
using spelim::Row;

// Safety margin in bits of the lifted entries of a step: an entry counts as determined only
// when it leaves this many bits of the modulus unused.
constexpr std::uint32_t STEP_MARGIN = 60;
// A step that needs more images than this, or drops more than DROP_LIMIT images as unlucky,
// ends the run: its coefficients are out of reach, or its reference pattern came from two
// unlucky primes, and the driver's other road decides.
constexpr std::size_t MAX_STEP_IMAGES = 5000;
constexpr std::size_t DROP_LIMIT = 16;
// Matrices with fewer entries than this are eliminated on the calling thread: starting a
// worker costs more than the elimination.
constexpr std::size_t INLINE_ENTRIES = 1 << 16;

struct GaveUp {};

// Image slots (and room for images) an element gets at once.
constexpr std::size_t SLOTS_AT_ONCE = 4;
// Room for the elements of a small run, taken at its start: the element vector would otherwise
// move every element at each doubling.
constexpr std::size_t ELEMS_AT_START = 64;

using f4::detail::trace_line;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- the step context -----------------------------------------------------------------------

struct Elem {
    // The monomials, leading one first: mon_len of them from mon_at on in the context's store.
    std::size_t mon_at = 0, mon_len = 0;
    // The coefficients, primitive with a positive leading one: as words when the element came
    // from a generator whose coefficients all fit one, else as integers in `ints` (the leading
    // one is ints.d, the others the values of ints.entries in order; an element made from a
    // step's row keeps the row, with its columns).
    // The words are mon_len entries from word_at on in the context's word store.
    bool has_words = false;
    std::size_t word_at = 0;
    IntRow ints;

    BigInt& coeff(std::size_t t) { return t == 0 ? ints.d : ints.entries[t - 1].second; }
    const BigInt& coeff(std::size_t t) const { return t == 0 ? ints.d : ints.entries[t - 1].second; }
    // The images modulo the primes (the coefficients times the inverse of the leading one),
    // in the context's image store; per prime index, where its image starts there and its
    // length (0: absent).
    struct Slot {
        std::size_t at = 0, len = 0;
    };
    // A step mostly takes three or four primes: the slots of the first ones are held in place,
    // the others in `far_slots` (from prime index SLOTS_AT_ONCE on).
    std::array<Slot, SLOTS_AT_ONCE> near_slots{};
    std::vector<Slot> far_slots;

    Slot slot(std::size_t j) const {
        if (j < SLOTS_AT_ONCE) return near_slots[j];
        j -= SLOTS_AT_ONCE;
        return j < far_slots.size() ? far_slots[j] : Slot{};
    }
    bool has_image(std::size_t j) const { return slot(j).len != 0; }
    void set_image(std::size_t j, Slot s) {
        if (j < SLOTS_AT_ONCE) {
            near_slots[j] = s;
            return;
        }
        j -= SLOTS_AT_ONCE;
        if (far_slots.size() <= j) far_slots.resize(std::max<std::size_t>(j + 1, SLOTS_AT_ONCE));
        far_slots[j] = s;
    }
};

// A row of a step's matrix: the columns of the element's terms from position `skip` on
// (a view into its matrix's column store).
struct MatRow {
    std::span<const std::uint32_t> cols;
    std::size_t elem = 0;
    std::size_t skip = 0;
};

// The rows' columns live in the two stores the symbolic preprocessing made; the matrix only
// moves, so that the rows' views stay valid.
struct Mat {
    std::vector<MatRow> reducers;
    std::vector<MatRow> rows;
    std::size_t ncols = 0;
    std::vector<std::uint32_t> reducer_cols, row_cols;

    Mat() = default;
    Mat(Mat&&) = default;
    Mat& operator=(Mat&&) = default;
    Mat(const Mat&) = delete;
    Mat& operator=(const Mat&) = delete;
};

struct Elim {
    std::vector<Row> rows;
    std::vector<std::size_t> trace;   // per output row, the matrix row it came from
};

// The image rows of one elimination, kept between the eliminations that run one after
// another on a thread so that their buffers are allocated once, not once per prime and step.
struct ElimScratch {
    std::vector<Row> reducers;
    std::vector<Row> rows;
    // The pivot table and row views of a small elimination, which reads the images in place.
    std::vector<spelim::RowView> table;
    std::vector<spelim::RowView> views;
    // The same at two primes at once.
    std::vector<spelim::RowView2> table2;
    std::vector<spelim::RowView2> views2;
    std::vector<std::size_t> which;   // the matrix rows taken
    // Image rows given back after their step, whose buffers the next eliminations' rows take
    // over (at most KEPT_SPARE_ROWS of them, each of at most KEPT_SPARE_ENTRIES entries).
    std::vector<Row> spare;
};
constexpr std::size_t KEPT_SPARE_ROWS = 4096;
constexpr std::size_t KEPT_SPARE_ENTRIES = 4096;
constexpr std::size_t KEPT_STORE_ENTRIES = std::size_t{1} << 16;
// Room (entries, columns and values) of the spare rows kept on the thread between runs.
constexpr std::size_t KEPT_ROW_ROOM = std::size_t{1} << 17;

struct Solved {
    std::vector<IntRow> rows;
    std::vector<Image> images;          // the accepted images
    std::vector<std::size_t> primes;    // their prime indices
};

class Ctx {
public:
    Ctx(std::size_t workers, bool debug) : workers_(std::max<std::size_t>(workers, 1)), debug_(debug) {
        mon_store = std::move(kept_mons());
        word_store = std::move(kept_words());
        image_store_ = std::move(kept_images());
        scratch_.spare = std::move(kept_rows());
        word_store.clear();
        mon_store.clear();
        image_store_.clear();
    }
    ~Ctx() {
        if (mon_store.capacity() <= KEPT_STORE_ENTRIES) kept_mons() = std::move(mon_store);
        if (word_store.capacity() <= KEPT_STORE_ENTRIES) kept_words() = std::move(word_store);
        if (image_store_.capacity() <= KEPT_STORE_ENTRIES) kept_images() = std::move(image_store_);
        // Moved whole and cut, so that nothing is allocated here.
        std::vector<Row>& kept = kept_rows();
        kept = std::move(scratch_.spare);
        std::size_t room = 0, n = 0;
        while (n < kept.size() && (room += kept[n].cols.capacity() + kept[n].vals.capacity()) <= KEPT_ROW_ROOM) ++n;
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end());
    }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;

    std::vector<Elem> elems;
    // The elements' monomials and word coefficients, back to back (each store, like the
    // images' store, kept on the thread between runs up to KEPT_STORE_ENTRIES entries).
    std::vector<std::uint64_t> mon_store;
    std::vector<std::int64_t> word_store;
    bool consistent = true;

    std::uint64_t residue(const Elem& el, std::size_t t, const nmod::Modulus& m) const {
        return el.has_words ? m.reduce_signed(word_store[el.word_at + t]) : el.coeff(t).mod_u64(m);
    }

    std::span<const std::uint64_t> mons(std::size_t e) const {
        return {mon_store.data() + elems[e].mon_at, elems[e].mon_len};
    }
    std::span<const std::uint32_t> image(const Elem& el, std::size_t j) const {
        const Elem::Slot s = el.slot(j);
        qn::check(s.len != 0, "index out of range");
        return {image_store_.data() + s.at, s.len};
    }

    std::uint64_t prime(std::size_t i) {
        while (primes_.size() <= i) {
            primes_.push_back(source_.next());
            bad_.push_back(0);
        }
        return primes_[i];
    }

    Solved solve(const Mat& mat, bool check);
    // The image rows of a solve that has been read, kept for the next eliminations.
    void give_back(Solved& solved) {
        for (Image& im : solved.images) keep_rows(im.rows);
        solved.images.clear();
        solved.primes.clear();
        images_ = std::move(solved.images);
        accepted_ = std::move(solved.primes);
    }
    // Takes over the row's integers; its columns stay.
    std::size_t element(std::uint64_t lm, IntRow& row, std::span<const std::uint64_t> colmono,
                        const Solved& solved, std::size_t i);

private:
    void keep_rows(std::vector<Row>& rows) {
        std::vector<Row>& spare = scratch_.spare;
        for (Row& r : rows) {
            if (spare.size() >= KEPT_SPARE_ROWS) break;
            if (r.cols.capacity() <= KEPT_SPARE_ENTRIES && r.vals.capacity() <= KEPT_SPARE_ENTRIES)
                spare.push_back(std::move(r));
        }
        rows.clear();
    }
    void good(std::size_t& cursor, std::size_t k, const std::vector<std::size_t>& list, std::vector<std::size_t>& out);
    Elim elim(const Mat& mat, std::size_t j, bool check, const std::vector<std::size_t>* trace, std::size_t inner,
              ElimScratch& scratch) const;
    bool elim2(const Mat& mat, std::size_t j0, std::size_t j1, ElimScratch& scratch, std::vector<Elim>& out) const;

    static std::vector<std::uint64_t>& kept_mons() {
        thread_local std::vector<std::uint64_t> kept;
        return kept;
    }
    static std::vector<std::int64_t>& kept_words() {
        thread_local std::vector<std::int64_t> kept;
        return kept;
    }
    static std::vector<Row>& kept_rows() {
        thread_local std::vector<Row> kept;
        return kept;
    }
    static std::vector<std::uint32_t>& kept_images() {
        thread_local std::vector<std::uint32_t> kept;
        return kept;
    }

    std::vector<std::uint32_t> image_store_;
    gcd::Primes source_{gcd::START_31};
    std::vector<std::uint64_t> primes_;
    std::vector<char> bad_;
    ElimScratch scratch_;   // the image rows of the eliminations on the calling thread
    // The element list, prime indices and eliminations of a solve, kept between the solves.
    std::vector<std::size_t> list_, idx_;
    std::vector<std::uint32_t> ref_;   // the reference pattern
    std::vector<Elim> batch_;
    // The image and prime lists of the last solve given back, for the next one.
    std::vector<Image> images_;
    std::vector<std::size_t> accepted_;
    RowCache cache_;   // empty between the solves (a solved reconstruction empties it)
    std::size_t workers_;
    std::size_t last_ = 2;
    bool debug_;
};

// The next k prime indices at which every element of `list` has an image (made here when
// missing), into `out`.
void Ctx::good(std::size_t& cursor, std::size_t k, const std::vector<std::size_t>& list, std::vector<std::size_t>& out) {
    out.clear();
    while (out.size() < k) {
        const std::size_t i = cursor++;
        const std::uint64_t p = prime(i);
        if (bad_[i]) continue;
        const nmod::Modulus m(p);
        for (const std::size_t e : list) {
            Elem& el = elems[e];
            if (el.has_image(i)) continue;
            const auto inv = m.inv(residue(el, 0, m));
            if (!inv) {
                bad_[i] = 1;
                break;
            }
            const std::size_t at = image_store_.size();
            const std::size_t len = el.mon_len;
            image_store_.resize(at + len);
            std::uint32_t* im = image_store_.data() + at;
            // Each coefficient times the fixed inverse by Shoup's multiplication, which takes
            // any word: a word coefficient needs no reduction first, only its sign applied.
            const std::uint64_t w = *inv, wq = nmod::shoup_quotient(w, p);
            if (el.has_words) {
                const std::int64_t* x = word_store.data() + el.word_at;
                for (std::size_t t = 0; t < len; ++t) {
                    const std::uint64_t r = nmod::shoup_mul(qn::magnitude(x[t]), w, wq, p);
                    im[t] = static_cast<std::uint32_t>(x[t] < 0 && r != 0 ? p - r : r);
                }
            } else {
                for (std::size_t t = 0; t < len; ++t)
                    im[t] = static_cast<std::uint32_t>(nmod::shoup_mul(el.coeff(t).mod_u64(m), w, wq, p));
            }
            el.set_image(i, {at, len});
        }
        if (!bad_[i]) out.push_back(i);
    }
}

// The row's image modulo a prime into `out` (its buffers reused): the columns and values are
// copied whole, and only when a coefficient divisible by p left a zero are the entries moved
// down over it.
void image_row(Row& out, const MatRow& r, std::span<const std::uint32_t> image) {
    const std::size_t n = r.cols.size();
    qn::check(r.skip + n <= image.size(), "index out of range");
    const std::uint32_t* im = image.data() + r.skip;
    out.cols.assign(r.cols.begin(), r.cols.end());
    out.vals.assign(im, im + n);
    const std::size_t z = static_cast<std::size_t>(std::find(im, im + n, 0u) - im);
    if (z == n) return;
    std::size_t k = z;
    for (std::size_t t = z + 1; t < n; ++t) {
        out.cols[k] = r.cols[t];
        out.vals[k] = im[t];
        k += im[t] != 0;
    }
    out.cols.resize(k);
    out.vals.resize(k);
}

// The row's image modulo a prime read in place: its columns and the image's values from
// position `skip` on (a coefficient divisible by p is a zero value, which the eliminations
// treat as an absent entry).
[[gnu::always_inline]] inline spelim::RowView image_view(const MatRow& r, const Elem& el, const std::uint32_t* store,
                                                         std::size_t j) {
    const std::size_t n = r.cols.size();
    const Elem::Slot s = el.slot(j);
    if (s.len == 0 || r.skip + n > s.len) [[unlikely]]
        qn::panic("index out of range");
    return spelim::RowView{r.cols.data(), store + s.at + r.skip, n};
}

Elim Ctx::elim(const Mat& mat, std::size_t j, bool check, const std::vector<std::size_t>* trace, std::size_t inner,
               ElimScratch& scratch) const {
    const auto p = static_cast<std::uint32_t>(primes_[j]);
    // A replay (with the trace of an earlier prime) needs no trace of its own.
    std::vector<std::size_t>& which = scratch.which;
    if (trace) {
        which.assign(trace->begin(), trace->end());
        std::sort(which.begin(), which.end());
    } else {
        which.resize(mat.rows.size());
        std::iota(which.begin(), which.end(), std::size_t{0});
    }
    if (inner == 1 && which.size() < spelim::MIN_ESTIMATED_ROWS) {
        // Few rows on this thread (where reduce_auto takes the cascade without an estimate):
        // the eliminations read the images where they are, with no row copied first.
        std::vector<spelim::RowView>& table = scratch.table;
        table.assign(mat.ncols, spelim::RowView{});
        for (std::size_t i = 0; i < mat.reducers.size(); ++i) {
            interrupt::poll_every(i, 1023);
            const MatRow& r = mat.reducers[i];
            // A reducer is monic (its image's leading value is 1), so its first column leads.
            if (r.cols.empty() || r.cols.front() >= mat.ncols) [[unlikely]]
                qn::panic("index out of range");
            table[r.cols.front()] = image_view(r, elems[r.elem], image_store_.data(), j);
        }
        std::vector<spelim::RowView>& views = scratch.views;
        views.resize(which.size());
        for (std::size_t i = 0; i < which.size(); ++i) {
            const MatRow& r = mat.rows[which[i]];
            views[i] = image_view(r, elems[r.elem], image_store_.data(), j);
        }
        Elim out;
        if (!check) {
            out.rows = spelim::reduce_views(table, views, mat.ncols, p, &scratch.spare);
            return out;
        }
        spelim::Echelon ech = spelim::echelon_views(table, views, mat.ncols, p, &scratch.spare);
        out.rows = std::move(ech.rows);
        if (!trace) {
            out.trace.reserve(ech.from.size());
            for (const std::size_t f : ech.from) out.trace.push_back(which[f]);
        }
        return out;
    }
    std::vector<Row>& piv = scratch.reducers;
    if (piv.size() < mat.reducers.size()) piv.resize(mat.reducers.size());
    spelim::Pivots pv{std::vector<const Row*>(mat.ncols, nullptr), p};
    for (std::size_t i = 0; i < mat.reducers.size(); ++i) {
        interrupt::poll_every(i, 1023);
        image_row(piv[i], mat.reducers[i], image(elems[mat.reducers[i].elem], j));
        pv.rows[piv[i].cols.front()] = &piv[i];
    }
    std::vector<Row>& in = scratch.rows;
    if (in.size() < which.size()) in.resize(which.size());
    for (std::size_t i = 0; i < which.size(); ++i) {
        interrupt::poll_every(i, 1023);
        const MatRow& r = mat.rows[which[i]];
        image_row(in[i], r, image(elems[r.elem], j));
    }
    std::vector<Row> red = spelim::reduce_auto(pv, std::span<const Row>(in.data(), which.size()), mat.ncols, inner);
    Elim out;
    if (!check) {
        out.rows = std::move(red);
        return out;
    }
    auto [ech, from] = spelim::echelonize_idx(std::move(red), mat.ncols, p);
    std::vector<Row> back = spelim::back_reduce(std::move(ech), mat.ncols, p);
    std::vector<std::size_t> order(back.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return back[a].cols.front() < back[b].cols.front(); });
    out.rows.reserve(back.size());
    if (!trace) out.trace.reserve(back.size());
    for (const std::size_t o : order) {
        out.rows.push_back(std::move(back[o]));
        if (!trace) out.trace.push_back(which[from[o]]);
    }
    return out;
}

// The full eliminations of a small matrix at the prime indices j0 and j1 in one pass (the
// images read in place, as elim's view road reads them), into `out`: the Elims that elim gives
// at j0 and at j1. False, with `out` untouched, when the processor lacks AVX2 or the two
// primes' pivot patterns part; the caller then eliminates at each prime alone.
bool Ctx::elim2(const Mat& mat, std::size_t j0, std::size_t j1, ElimScratch& scratch, std::vector<Elim>& out) const {
    if (mat.rows.size() >= spelim::MIN_ESTIMATED_ROWS || !spelim::has_avx2()) return false;
    const std::uint32_t* const store = image_store_.data();
    auto pair = [&](const MatRow& r) __attribute__((always_inline)) {
        const Elem& el = elems[r.elem];
        const spelim::RowView a = image_view(r, el, store, j0);
        const spelim::RowView b = image_view(r, el, store, j1);
        return spelim::RowView2{a.cols, {a.vals, b.vals}, a.len};
    };
    std::vector<spelim::RowView2>& table = scratch.table2;
    table.assign(mat.ncols, spelim::RowView2{});
    for (std::size_t i = 0; i < mat.reducers.size(); ++i) {
        interrupt::poll_every(i, 1023);
        const MatRow& r = mat.reducers[i];
        if (r.cols.empty() || r.cols.front() >= mat.ncols) [[unlikely]]
            qn::panic("index out of range");
        table[r.cols.front()] = pair(r);
    }
    std::vector<spelim::RowView2>& views = scratch.views2;
    views.resize(mat.rows.size());
    for (std::size_t i = 0; i < mat.rows.size(); ++i) views[i] = pair(mat.rows[i]);
    std::array<spelim::Echelon, 2> ech;
    const std::array<std::uint32_t, 2> p = {static_cast<std::uint32_t>(primes_[j0]), static_cast<std::uint32_t>(primes_[j1])};
    if (!spelim::echelon_views2(table, views, mat.ncols, p, ech, &scratch.spare)) return false;
    // Every matrix row is taken, so a source row's index is its trace entry.
    for (spelim::Echelon& e : ech) out.push_back(Elim{std::move(e.rows), std::move(e.from)});
    return true;
}

// Whether the rows' leading columns are `ref`.
bool has_pattern(const std::vector<Row>& rows, const std::vector<std::uint32_t>& ref) {
    if (rows.size() != ref.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].cols.front() != ref[i]) return false;
    return true;
}

// The rows' leading columns, into `p`.
void pattern(const std::vector<Row>& rows, std::vector<std::uint32_t>& p) {
    p.clear();
    p.reserve(rows.size());
    for (const Row& r : rows) p.push_back(r.cols.front());
}

Solved Ctx::solve(const Mat& mat, bool check) {
    std::vector<std::size_t>& list = list_;
    list.resize(mat.reducers.size() + mat.rows.size());
    for (std::size_t i = 0; i < mat.reducers.size(); ++i) list[i] = mat.reducers[i].elem;
    for (std::size_t i = 0; i < mat.rows.size(); ++i) list[mat.reducers.size() + i] = mat.rows[i].elem;
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    const Clock::time_point start = Clock::now();

    std::size_t entries = 0;
    for (const MatRow& r : mat.reducers) entries += r.cols.size();
    for (const MatRow& r : mat.rows) entries += r.cols.size();
    const bool small = entries < INLINE_ENTRIES || workers_ == 1;
    // The images of one batch, on min(w, batch) workers (inline for a small matrix, in the
    // run's buffers).
    ElimScratch& scratch = scratch_;
    // The eliminations go to `batch_`.
    auto images = [&](const std::vector<std::size_t>& ix, std::size_t w, const std::vector<std::size_t>* tr,
                      std::size_t inner) {
        batch_.clear();
        if (!small) {
            batch_ = run_parallel(std::span<const std::size_t>(ix), std::min(w, ix.size()), [&](std::size_t j) {
                ElimScratch own;
                return elim(mat, j, check, tr, inner, own);
            });
            return;
        }
        if (check && !tr && ix.size() == 2 && elim2(mat, ix[0], ix[1], scratch, batch_)) return;
        for (const std::size_t j : ix) batch_.push_back(elim(mat, j, check, tr, 1, scratch));
    };

    std::size_t cursor = 0;
    std::vector<std::size_t>& idx = idx_;
    good(cursor, 2, list, idx);
    images(idx, 2, nullptr, std::max<std::size_t>(1, workers_ / 2));
    std::vector<Elim>& first = batch_;
    const double t_full = since(start);

    std::vector<std::uint32_t>& ref = ref_;
    ref.clear();
    std::vector<std::size_t> accepted_primes = std::move(accepted_);
    Solved out;
    out.images = std::move(images_);
    accepted_primes.clear();
    out.images.clear();
    accepted_primes.reserve(SLOTS_AT_ONCE);
    out.images.reserve(SLOTS_AT_ONCE);
    std::vector<std::size_t> trace;
    bool have_trace = false;
    if (check) {
        // The reference: the longer pattern, or the lesser of two of one length.
        const std::vector<Row>& a = first[0].rows;
        const std::vector<Row>& b = first[1].rows;
        std::size_t d = 0;   // the first position where the leading columns differ
        const std::size_t common = std::min(a.size(), b.size());
        while (d < common && a[d].cols.front() == b[d].cols.front()) ++d;
        const bool b_less = d < common ? b[d].cols.front() < a[d].cols.front() : b.size() < a.size();
        pattern(a.size() != b.size() ? (a.size() > b.size() ? a : b) : (b_less ? b : a), ref);
        if (debug_ && (a.size() != b.size() || d < common))
            trace_line("f4q: primes %llu and %llu disagree (%zu and %zu rows)\n", static_cast<unsigned long long>(primes_[idx[0]]),
                 static_cast<unsigned long long>(primes_[idx[1]]), a.size(), b.size());
    }
    std::size_t dropped = 0;
    auto take = [&](std::size_t j, Elim& e) {
        if (check && !has_pattern(e.rows, ref)) {
            if (++dropped > DROP_LIMIT) throw GaveUp{};
            keep_rows(e.rows);
            return;
        }
        if (check && !have_trace) {
            trace = std::move(e.trace);
            have_trace = true;
        }
        accepted_primes.push_back(j);
        out.images.push_back(Image{primes_[j], std::move(e.rows)});
    };
    for (std::size_t b = 0; b < idx.size(); ++b) take(idx[b], first[b]);
    if (idx.front() != 0 || accepted_primes.front() != 0) consistent = false;

    RowCache& cache = cache_;
    if (!cache.rows.empty() || !cache.trails.empty() || !cache.primes.empty() || cache.fail_row != 0 ||
        cache.fail_pos != 0)
        cache = RowCache{};
    double t_traced = 0, t_rec = 0;
    for (;;) {
        if (check && out.images.front().rows.empty()) {
            out.primes = std::move(accepted_primes);
            return out;
        }
        const Clock::time_point r0 = Clock::now();
        auto rows = reconstruct_rows_opt(out.images, STEP_MARGIN, check, cache);
        t_rec += since(r0);
        if (rows) {
            last_ = out.images.size();
            if (debug_) trace_line("f4q: solve: full %.3fs, traced %.3fs, reconstruct %.3fs\n", t_full, t_traced, t_rec);
            out.rows = std::move(*rows);
            out.primes = std::move(accepted_primes);
            return out;
        }
        if (out.images.size() + dropped > MAX_STEP_IMAGES) throw GaveUp{};
        const std::size_t n = out.images.size();
        const std::size_t k = n < last_ + 1 ? std::min(last_ + 1 - n, workers_) : 1;
        const Clock::time_point t0 = Clock::now();
        good(cursor, k, list, idx);
        const std::vector<std::size_t>* tr = check ? &trace : nullptr;
        images(idx, workers_, tr, 1);
        std::vector<Elim>& more = batch_;
        for (std::size_t b = 0; b < idx.size(); ++b) take(idx[b], more[b]);
        t_traced += since(t0);
    }
}

std::size_t Ctx::element(std::uint64_t lm, IntRow& row, std::span<const std::uint64_t> colmono,
                         const Solved& solved, std::size_t i) {
    Elem e;
    e.ints = std::move(row);
    e.mon_at = mon_store.size();
    e.mon_len = e.ints.entries.size() + 1;
    mon_store.resize(e.mon_at + e.mon_len);
    std::uint64_t* mo = mon_store.data() + e.mon_at;
    *mo++ = lm;
    for (const auto& [c, a] : e.ints.entries) *mo++ = colmono[c];
    BigInt g = e.ints.d;
    for (std::size_t k = 0; k < e.ints.entries.size() && !g.is_one(); ++k) g = g.gcd(e.ints.entries[k].second);
    if (!g.is_one()) {
        e.ints.d /= g;
        for (auto& [c, a] : e.ints.entries) a /= g;
    }
    // The images come free with the step: the rows of the elimination are monic.
    for (std::size_t b = 0; b < solved.images.size(); ++b) {
        const Row& r = solved.images[b].rows[i];
        const std::size_t at = image_store_.size();
        image_store_.push_back(1);
        multimodular::values_at(r, e.ints, true, image_store_);
        e.set_image(solved.primes[b], {at, image_store_.size() - at});
    }
    elems.push_back(std::move(e));
    return elems.size() - 1;
}

// ---- the run --------------------------------------------------------------------------------

struct RunState {
    Ctx ctx;
    F4 st;
    std::vector<std::size_t> basis_elems;   // F4 basis index -> element index
    order::Packing pk;
    // The row starts and monomials of step_matrix, kept between the steps.
    std::vector<std::size_t> starts;
    std::vector<std::uint64_t> monos;

    RunState(std::size_t workers, bool debug, std::size_t n, std::uint32_t bits, order::Order order)
        : ctx(workers, debug), st(nmod::Modulus(ctx.prime(0)), n, bits, order), pk{n, bits, order} {}

    // The element's monomials with zero coefficients: the F4 state sees only monomials.
    f4::Terms shadow(std::size_t e) const {
        f4::Terms t;
        const auto mons = ctx.mons(e);
        t.reserve(mons.size());
        for (const std::uint64_t m : mons) t.emplace_back(m, 0);
        return t;
    }
};

struct Columns {
    std::vector<std::uint64_t> mono;   // per column
};

// One row of a step's matrix: element `elem` times the monomial u, its first `skip` terms left
// out of the row.
struct RowSpec {
    std::size_t elem;
    std::uint64_t u;
    std::size_t skip;
};

// out[t] = u + in[t] for t < n (the arrays do not overlap), two at a time: the elements are
// short, and the loop's bookkeeping weighs as much as the additions.
void shift_monomials(std::uint64_t* __restrict out, const std::uint64_t* __restrict in, std::size_t n, std::uint64_t u) {
    std::size_t t = 0;
    for (; t + 2 <= n; t += 2) {
        out[t] = u + in[t];
        out[t + 1] = u + in[t + 1];
    }
    if (t < n) out[t] = u + in[t];
}

// The columns and matrix of `rows` above the reducers that preprocessing finds for all their
// monomials; nothing when an exponent overflows.
std::optional<std::pair<Columns, Mat>> step_matrix(RunState& rs, Reducers& reducers,
                                                   std::span<const RowSpec> rows) {
    std::vector<std::size_t>& starts = rs.starts;
    starts.resize(rows.size() + 1);
    starts[0] = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) starts[i + 1] = starts[i] + rs.ctx.elems[rows[i].elem].mon_len;
    std::vector<std::uint64_t>& monos = rs.monos;
    monos.resize(starts.back());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t u = rows[i].u;
        std::uint64_t* out = monos.data() + starts[i];
        const auto mons = rs.ctx.mons(rows[i].elem);
        shift_monomials(out, mons.data(), mons.size(), u);
    }
    auto lay = rs.st.preprocess_layout(reducers, monos);
    if (!lay) return std::nullopt;
    std::pair<Columns, Mat> out;
    Columns& cols = out.first;
    Mat& mat = out.second;
    cols.mono = std::move(lay->cols);
    mat.ncols = cols.mono.size();
    // The pivot rows with the columns the preprocessing gave their terms (a row u * basis[k]
    // has the terms of the element behind basis[k], in order).
    mat.reducer_cols = std::move(lay->pivot_cols);
    mat.row_cols = std::move(lay->given);
    const std::span<const std::uint32_t> rcols(mat.reducer_cols), gcols(mat.row_cols);
    mat.reducers.reserve(lay->pivots.size());
    for (std::size_t i = 0; i < lay->pivots.size(); ++i) {
        MatRow r;
        r.elem = rs.basis_elems[lay->pivots[i].k];
        r.cols = rcols.subspan(lay->pivot_start[i], lay->pivot_start[i + 1] - lay->pivot_start[i]);
        mat.reducers.push_back(r);
    }
    mat.rows.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        MatRow r;
        r.elem = rows[i].elem;
        r.skip = rows[i].skip;
        const std::size_t len = rs.ctx.elems[r.elem].mon_len;
        r.cols = gcols.subspan(starts[i] + r.skip, len - r.skip);
        mat.rows.push_back(r);
    }
    return out;
}

std::uint64_t max_bits(const std::vector<IntRow>& rows) {
    std::uint64_t b = 0;
    for (const IntRow& r : rows) {
        b = std::max<std::uint64_t>(b, r.d.bits());
        for (const auto& e : r.entries) b = std::max<std::uint64_t>(b, e.second.bits());
    }
    return b;
}

// The rows of a solve as new elements and basis elements of sugar at least `degree`; the
// elements take over the rows' integers.
void take_rows(RunState& rs, Solved& sol, const Columns& cols, std::uint64_t degree) {
    for (std::size_t i = 0; i < sol.rows.size(); ++i) {
        const std::uint64_t lm = cols.mono[sol.images.front().rows[i].cols.front()];
        const std::size_t e = rs.ctx.element(lm, sol.rows[i], cols.mono, sol, i);
        rs.basis_elems.push_back(e);
        rs.st.add(rs.shadow(e), degree);
    }
}

// The element sum of (monomial, c) over the common denominator `den`: what sparse::from_q
// makes of the element with coefficients c / den when the integers are coprime as a whole
// (then the reduced denominators have lcm `den`, which scales them back to the integers, and
// no common factor is left to divide out).
// The terms are (mons[i], coeff(i)); the integers move out of coeff(i).
// `at` is the caller's buffer for the order of the terms.
template <class Coeff>
QPoly integral(std::span<const std::uint64_t> mons, Coeff&& coeff, BigInt den, std::size_t n, std::uint32_t bits,
               std::vector<std::pair<std::uint64_t, std::size_t>>& at) {
    // The nonzero terms by decreasing monomial, equal monomials in the given order: sorted by
    // (monomial, place) so that no integer moves before its final one.
    at.clear();
    at.reserve(mons.size());
    for (std::size_t i = 0; i < mons.size(); ++i)
        if (!coeff(i).is_zero()) at.emplace_back(mons[i], i);
    std::sort(at.begin(), at.end(),
              [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });
    QPoly q;
    q.num.nvars = n;
    q.num.bits = bits;
    q.num.exps.resize(at.size());
    for (std::size_t t = 0; t < at.size(); ++t) q.num.exps[t] = at[t].first;
    // Word coefficients when every one fits a word (what Coeffs::shrink makes of them), read
    // straight off the terms.
    std::vector<std::int64_t> small;
    small.reserve(at.size());
    for (const auto& [m, i] : at) {
        const auto w = coeff(i).to_i64();
        if (!w) break;
        small.push_back(*w);
    }
    if (small.size() == at.size()) {
        q.num.coeffs = Coeffs(std::move(small));
    } else {
        std::vector<BigInt> cs;
        cs.reserve(at.size());
        for (const auto& [m, i] : at) cs.push_back(std::move(coeff(i)));
        q.num.coeffs = Coeffs(std::move(cs));
    }
    q.den = std::move(den);
    return q;
}

std::variant<Run, Stop> run_impl(std::span<const QPoly> gens, order::Order order, std::uint32_t bits,
                                 bool given_basis, bool reduce) {
    const bool debug = qn::env_switch("QN_F4_DEBUG");
    const Clock::time_point t0 = Clock::now();
    qn::check(!gens.empty(), "no generators");
    const std::size_t n = gens.front().num.nvars;
    RunState rs(threads(), debug, n, bits, order);
    Ctx& ctx = rs.ctx;
    F4& st = rs.st;
    ctx.elems.reserve(std::max(ELEMS_AT_START, gens.size()));

    // The generators as primitive integer elements, leading term first.
    const std::uint64_t top = (std::uint64_t{1} << (bits - 1)) - 1;
    std::vector<std::size_t> ix;   // buffers of the loop
    std::vector<std::uint64_t> mons;
    std::vector<order::Key> keys;
    for (const QPoly& g : gens) {
        qn::check(!g.num.is_zero() && g.num.nvars == n, "zero generator");
        // An exponent is at most top = 2^(bits-1) - 1 exactly when it has no bit from bits-1
        // on, so the fields of the OR of all monomials decide it for every term at once.
        std::uint64_t any = 0;
        for (const std::uint64_t m : g.num.exps) any |= m;
        for (std::size_t i = 0; i < n; ++i)
            if (exponent(any, i, n, g.num.bits) > top) return Stop::Overflow;
        const ZPoly& z = g.num;
        ix.resize(z.len());
        std::iota(ix.begin(), ix.end(), std::size_t{0});
        mons.resize(z.len());
        keys.resize(z.len());
        repack_words(z.exps.data(), z.len(), mons.data(), n, z.bits, bits);
        order::for_each_key(rs.pk, mons.data(), z.len(), [&](std::size_t t, order::Key k) { keys[t] = k; });
        std::sort(ix.begin(), ix.end(), [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
        Elem e;
        e.mon_at = ctx.mon_store.size();
        e.mon_len = z.len();
        ctx.mon_store.resize(e.mon_at + e.mon_len);
        for (std::size_t k = 0; k < ix.size(); ++k) ctx.mon_store[e.mon_at + k] = mons[ix[k]];
        // Word coefficients stay words (magnitudes below 2^63, so that the content and the
        // quotients fit one too).
        const bool words = !z.coeffs.is_big() &&
                           std::find(z.coeffs.small().begin(), z.coeffs.small().end(),
                                     std::numeric_limits<std::int64_t>::min()) == z.coeffs.small().end();
        if (words) {
            const std::vector<std::int64_t>& small = z.coeffs.small();
            e.has_words = true;
            e.word_at = ctx.word_store.size();
            ctx.word_store.resize(e.word_at + z.len());
            const std::span<std::int64_t> w(ctx.word_store.data() + e.word_at, z.len());
            std::uint64_t content = 0;
            for (std::size_t k = 0; k < ix.size(); ++k) {
                w[k] = small[ix[k]];
                if (content != 1) content = std::gcd(content, qn::magnitude(w[k]));
            }
            auto c = static_cast<std::int64_t>(content);
            if (w.front() < 0) c = -c;
            if (c != 1)
                for (auto& x : w) x /= c;
        } else {
            e.ints.d = z.coeffs.value(ix[0]);
            e.ints.entries.reserve(z.len() - 1);
            for (std::size_t k = 1; k < ix.size(); ++k) e.ints.entries.emplace_back(0u, z.coeffs.value(ix[k]));
            BigInt c = e.ints.d;
            for (std::size_t t = 1; t < z.len() && !c.is_one(); ++t) c = c.gcd(e.coeff(t));
            c = c.abs();
            if (e.ints.d.is_negative()) c = -c;
            if (!c.is_one())
                for (std::size_t t = 0; t < z.len(); ++t) e.coeff(t) /= c;
        }
        ctx.elems.push_back(std::move(e));
    }
    const std::size_t ngens = ctx.elems.size();

    if (given_basis) {
        std::vector<f4::Terms> rows;
        for (std::size_t e = 0; e < ngens; ++e) {
            rows.push_back(rs.shadow(e));
            rs.basis_elems.push_back(e);
        }
        st = F4::from_rows(st.modulus, n, bits, order, std::move(rows));
    } else {
        // The generators enter the basis in reduced echelon form.
        ix.resize(ngens);
        std::iota(ix.begin(), ix.end(), std::size_t{0});
        keys.resize(ngens);
        for (std::size_t e = 0; e < ngens; ++e) keys[e] = rs.pk.key(ctx.mons(e).front());
        std::stable_sort(ix.begin(), ix.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::vector<RowSpec> rows;
        for (const std::size_t e : ix) rows.push_back({e, 0, 0});
        Reducers none;
        const auto built = step_matrix(rs, none, rows);
        if (!built) return Stop::Overflow;
        const Columns& cols = built->first;
        const Mat& mat = built->second;
        Solved sol = ctx.solve(mat, true);
        take_rows(rs, sol, cols, 0);
        ctx.give_back(sol);
    }

    std::size_t nimages = 0;
    std::vector<RowSpec> step_rows;   // kept between the steps
    while (!given_basis && !st.pairs.empty()) {
        interrupt::poll();
        f4::Selection sel = st.select();
        if (!sel.rows) return Stop::Overflow;
        std::vector<RowSpec>& rows = step_rows;
        rows.clear();
        rows.reserve(sel.rows->size());
        for (const Multiple& r : *sel.rows) rows.push_back({rs.basis_elems[r.k], r.u, 0});
        const auto built = step_matrix(rs, sel.reducers, rows);
        if (!built) return Stop::Overflow;
        const Columns& cols = built->first;
        const Mat& mat = built->second;
        Solved sol = ctx.solve(mat, true);
        nimages = sol.images.size();
        if (debug)
            trace_line("f4q: deg %llu rows %zu pivots %zu cols %zu new %zu primes %zu max bits %llu t %.3f\n",
                 static_cast<unsigned long long>(sel.degree), mat.rows.size(), mat.reducers.size(), mat.ncols,
                 sol.rows.size(), sol.images.size(), static_cast<unsigned long long>(max_bits(sol.rows)), since(t0));
        take_rows(rs, sol, cols, sel.degree);
        ctx.give_back(sol);
    }

    // The minimal basis: active elements by ascending leading monomial, each kept unless an
    // earlier kept leading monomial divides it.
    std::vector<std::size_t> act;
    for (std::size_t k = 0; k < st.basis.size(); ++k)
        if (st.active[k]) act.push_back(k);
    std::vector<order::Key> act_keys(st.basis.size());
    for (const std::size_t k : act) act_keys[k] = st.key(st.leads[k]);
    std::stable_sort(act.begin(), act.end(), [&](std::size_t a, std::size_t b) { return act_keys[a] < act_keys[b]; });
    std::vector<std::size_t> kept;   // F4 basis indices
    for (const std::size_t k : act) {
        bool divisible = false;
        for (const std::size_t q : kept)
            if (st.divides(st.leads[q], st.leads[k])) {
                divisible = true;
                break;
            }
        if (!divisible) kept.push_back(k);
    }

    Run out;
    out.order = order;
    std::vector<std::pair<std::uint64_t, std::size_t>> order_buf;   // integral's term order
    if (!reduce) {
        for (const std::size_t k : kept) {
            // The elements of the basis are distinct and read no more: their integers move.
            Elem& e = ctx.elems[rs.basis_elems[k]];
            if (e.has_words) {
                const std::int64_t* w = ctx.word_store.data() + e.word_at;
                e.ints.d = BigInt(w[0]);
                e.ints.entries.reserve(e.mon_len - 1);
                for (std::size_t t = 1; t < e.mon_len; ++t) e.ints.entries.emplace_back(0u, BigInt(w[t]));
            }
            // The coefficients are primitive with a positive leading one.
            BigInt den = e.ints.d;
            out.polys.push_back(integral(
                ctx.mons(rs.basis_elems[k]), [&](std::size_t i) -> BigInt& { return e.coeff(i); }, std::move(den), n, bits,
                order_buf));
        }
        out.consistent = ctx.consistent;
        return out;
    }

    // Interreduction: every tail reduced by the reducers that preprocessing finds for the
    // monomials of the minimal basis.
    std::vector<RowSpec> rows;
    for (const std::size_t k : kept) rows.push_back({rs.basis_elems[k], 0, 1});
    Reducers reducers;
    const auto built = step_matrix(rs, reducers, rows);
    if (!built) return Stop::Overflow;
    const Columns& cols = built->first;
    const Mat& mat = built->second;
    Solved sol = ctx.solve(mat, false);
    nimages = sol.images.size();
    out.polys.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The row's integers are taken over, each divided in place when there is a content.
        IntRow& r = sol.rows[i];
        const std::uint64_t lm = ctx.mons(rs.basis_elems[kept[i]]).front();
        // The monic row d lm + sum a_c m_c over d, with the content of (d, a_c) taken out.
        BigInt g = r.d;
        for (std::size_t k = 0; k < r.entries.size() && !g.is_one(); ++k) g = g.gcd(r.entries[k].second);
        const bool content = !g.is_one();
        mons.resize(r.entries.size() + 1);
        if (content) r.d /= g;
        mons[0] = lm;
        for (std::size_t k = 0; k < r.entries.size(); ++k) {
            if (content) r.entries[k].second /= g;
            mons[k + 1] = cols.mono[r.entries[k].first];
        }
        BigInt den = r.d;
        out.polys.push_back(integral(
            mons, [&](std::size_t k) -> BigInt& { return k == 0 ? r.d : r.entries[k - 1].second; }, std::move(den), n,
            bits, order_buf));
    }
    ctx.give_back(sol);
    if (debug) trace_line("f4q: reduced %zu elements with %zu primes, t %.3f\n", kept.size(), nimages, since(t0));
    std::vector<std::size_t> by_lead(kept.size());
    std::iota(by_lead.begin(), by_lead.end(), std::size_t{0});
    std::vector<order::Key> lead_keys(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) lead_keys[i] = rs.pk.key(ctx.mons(rs.basis_elems[kept[i]]).front());
    std::stable_sort(by_lead.begin(), by_lead.end(), [&](std::size_t a, std::size_t b) { return lead_keys[a] > lead_keys[b]; });
    {
        std::vector<QPoly> polys;
        polys.reserve(by_lead.size());
        for (const std::size_t k : by_lead) polys.push_back(std::move(out.polys[k]));
        out.polys = std::move(polys);
    }
    out.consistent = ctx.consistent;
    return out;
}

}  // namespace

std::vector<QPolyQ> Run::basis() const {
    std::vector<QPolyQ> out;
    out.reserve(polys.size());
    for (const QPoly& q : polys) out.push_back(sparse::to_q(q, order));
    return out;
}

std::variant<Run, Stop> run(std::span<const QPoly> gens, order::Order order, std::uint32_t bits, bool given_basis,
                            bool reduce) {
    try {
        return run_impl(gens, order, bits, given_basis, reduce);
    } catch (const GaveUp&) {
        if (qn::env_switch("QN_F4_DEBUG")) trace_line("f4q: a step needs too many primes; giving up\n");
        return Stop::GaveUp;
    }
}

qn::Result<std::optional<Run>> with_bits(std::span<const QPoly> gens, order::Order order, bool given_basis,
                                         bool reduce) {
    const auto [lowest, highest] = f4::bits_range(gens, order);
    if (lowest > highest) return qn::err("exponents too large to pack");
    std::uint32_t width = lowest;
    for (;;) {
        auto r = run(gens, order, width, given_basis, reduce);
        if (Run* got = std::get_if<Run>(&r)) return std::optional<Run>(std::move(*got));
        if (std::get<Stop>(r) == Stop::GaveUp) return std::optional<Run>();
        if (width >= highest) return qn::err("exponents too large to pack");
        width = std::min(2 * width, highest);
    }
}

}  // namespace mpoly::f4_modular_steps
