#pragma once
// What the Groebner computations over the rationals share when they work modulo primes: the
// image of a rational polynomial modulo p, the 31-bit primes that divide none of a set of
// integers (denominators, leading coefficients), the lifting of rows of images to rational
// rows with the test that a lifted row agrees with a further image, and homogenisation with
// the homogeneity test that decides which proof applies.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "arith/spelim.hpp"
#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"
#include "core/error.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly::multimodular {

// The polynomial modulo p (p divides no denominator): its numerator times the inverse of
// its denominator, residues in [0, p), modulus p.
QPoly image(const QPoly& g, std::uint64_t p);

// ---- rows lifted from their images ----------------------------------------------------------

// A row with rational entries over one common denominator: entry (c, a) stands for a / d at
// column c; d is positive and the columns ascend.
struct IntRow {
    BigInt d{1};
    std::vector<std::pair<std::uint32_t, BigInt>> entries;
};

// An integer at a column, held as a signed word where it fits, else (big) as its index in a
// list of integers kept beside the entries.
struct WordEntry {
    std::uint32_t col = 0;
    bool big = false;
    std::int64_t v = 0;
};

using qn::magnitude;

// The entry's value modulo m, in [0, m).
inline std::uint64_t residue(const WordEntry& e, std::span<const BigInt> big, const nmod::Modulus& m) {
    if (e.big) return big[static_cast<std::size_t>(e.v)].mod_u64(m);
    return m.reduce_signed(e.v);
}

// The bit length of the entry's magnitude.
inline std::uint64_t value_bits(const WordEntry& e, std::span<const BigInt> big) {
    if (e.big) return big[static_cast<std::size_t>(e.v)].bits();
    return static_cast<std::uint64_t>(std::bit_width(magnitude(e.v)));
}

// An IntRow whose entries are held as words where they fit: for work that reads the entries'
// sizes and residues, not the integers. A big entry's integer lies in `limbs` from its v on: a
// word with its sign (SIGN) and the count of its magnitude's limbs, then those limbs, the least
// significant first (the last is not zero).
struct WordRow {
    static constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;

    BigInt d{1};
    std::vector<WordEntry> entries;
    std::vector<std::uint64_t> limbs;

    // The limbs of a big entry's magnitude, and its sign.
    std::span<const std::uint64_t> magnitude_of(const WordEntry& e) const {
        const auto at = static_cast<std::size_t>(e.v);
        return std::span<const std::uint64_t>(limbs).subspan(at + 1, limbs[at] & ~SIGN);
    }
    bool negative(const WordEntry& e) const { return (limbs[static_cast<std::size_t>(e.v)] & SIGN) != 0; }
};

// The integer of an entry of the row.
BigInt integer(const WordRow& r, const WordEntry& e);

// The bit length of the magnitude of an entry of the row.
inline std::uint64_t value_bits(const WordEntry& e, const WordRow& r) {
    if (!e.big) return static_cast<std::uint64_t>(std::bit_width(magnitude(e.v)));
    const std::span<const std::uint64_t> w = r.magnitude_of(e);
    return 64 * (w.size() - 1) + static_cast<std::uint64_t>(std::bit_width(w.back()));
}

// The rows of one elimination modulo the prime p < 2^31. Row i of an image after the first
// may hold its values alone (no columns, some values): it then has the columns of the first
// image's row i, which a run of images with mostly the same columns stores once.
struct Image {
    std::uint64_t p = 0;
    std::vector<spelim::Row> rows;
};

// What the lifting of a row met before an entry failed, for the next call with more images:
// the lifted value of every entry up to the failing one (against the running denominator of
// its time), and the entries that needed a rational reconstruction with their fraction.
// Values are kept as magnitudes in one buffer: value v in words [at[v], at[v + 1]), negative
// when its bit is set; values 0 ... known - 1 are the entries', then the fractions' numerator
// and denominator in turn.
struct Trail {
    std::size_t images = 0;                // the images it was lifted from
    std::size_t known = 0;                 // entries with a lifted value
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> at;
    std::vector<std::uint64_t> negative;   // one bit per value
    std::vector<std::uint32_t> fractions;  // support positions of the reconstructed entries
};

// What one reconstruction task keeps between its calls: the (row, support position) of the
// first entry that failed, every row already answered with the number of images it is known
// to agree with, and the trails of the rows that failed, with the primes they were met with.
// A row marked `gone` was answered and its images let go (let_go_answered): the images it
// agrees with are only the later ones, and should one of those disagree it cannot be lifted
// again; the call then fails with `lost` set and the cache empty, and the caller starts anew
// from images at other primes.
template <class R>
struct RowCacheOf {
    std::size_t fail_row = 0, fail_pos = 0;
    std::vector<std::optional<std::pair<R, std::size_t>>> rows;
    std::vector<std::unique_ptr<Trail>> trails;
    std::vector<std::uint64_t> primes;
    std::vector<char> gone;
    bool lost = false;
};
using RowCache = RowCacheOf<IntRow>;

// The value of the image row at column c, 0 where it has no entry; with `check` its first
// entry (the pivot 1) is left out.
std::uint64_t value_at(const spelim::Row& r, std::uint32_t c, bool check);

// value_at for the column of every entry of `row`, in their order, appended to `out`: one walk
// along r while the columns ascend.
void values_at(const spelim::Row& r, const IntRow& row, bool check, std::vector<std::uint32_t>& out);

// Lifts the rows (row i of every image describes the same rational row) to rational rows:
// per entry Chinese remaindering, then, unless the lift is a small multiple of the row's
// running denominator, rational reconstruction; an entry counts as determined only when its
// numerator, denominator and the running denominator leave `margin` bits of the modulus
// spare. With `check` each image row's first entry (the pivot 1) is left out. None when more
// primes are needed; the cache then remembers what is known for the next call.
std::optional<std::vector<IntRow>> reconstruct_rows_opt(std::span<const Image> images, std::uint32_t margin,
                                                        bool check, RowCache& cache);
// The same lifting with the rows' entries held as words where they fit.
std::optional<std::vector<WordRow>> reconstruct_rows_opt(std::span<const Image> images, std::uint32_t margin,
                                                         bool check, RowCacheOf<WordRow>& cache);
// After a call that failed: frees every image's row that the cache holds answered, and marks
// it gone, so that only the rows still to be lifted keep their images. The first image keeps
// the row's columns, which the rows of later images with the same columns share.
void let_go_answered(std::span<Image> images, RowCacheOf<WordRow>& cache);
// After a call that answered `rows` from `images` when more images are wanted all the same:
// the cache holds the rows as answered by all the images, which are let go; the next call
// only checks that the rows agree with the images added.
void keep_answer(std::span<Image> images, std::vector<WordRow>&& rows, RowCacheOf<WordRow>& cache);
// Hands back rows of words a lifting gave once they are read: later liftings on the thread
// write their rows into that space (within fixed bounds) instead of allocating it again.
void give_back(std::vector<WordRow>&& rows);

// ---- homogenisation -------------------------------------------------------------------------

// Whether every term of the polynomial has the same total degree (true for zero).
bool homogeneous(const ZPoly& z);
// The same for every generator.
bool homogeneous(std::span<const QPoly> gens);
// One more variable, the last, bringing every term to the generator's total degree.
qn::Result<QPoly> homogenize(const QPoly& g);
// The last variable set to 1.
qn::Result<QPoly> dehomogenize(const QPoly& g);

// ---- primes ---------------------------------------------------------------------------------

// The 31-bit primes from 2^31 - 1 downward that divide none of the excluded integers.
class Primes {
public:
    explicit Primes(std::vector<BigInt> excluded = {});
    std::uint64_t next();

private:
    gcd::Primes source_{gcd::START_31};
    std::vector<BigInt> excluded_;
};

// The denominators of the polynomials, for Primes.
std::vector<BigInt> denominators(std::span<const QPoly> polys);

}  // namespace mpoly::multimodular
