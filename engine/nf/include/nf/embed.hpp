#pragma once
// The archimedean embeddings of an order, fixed once in one sequence (real ones by increasing
// value, then one of each complex pair, the one with positive imaginary part, by real and then
// imaginary part): double images of the basis, roots of f to any precision, logarithmic
// embeddings; LLL under a weighted trace form in doubles; and the reduced basis of an order by
// integral LLL.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "nf/order.hpp"
#include "nf/roots.hpp"

namespace nf {

// A complex double (re, im).
struct CDouble {
    double re = 0, im = 0;
};

class Embeddings {
public:
    // The embeddings of the order, from an isolation of the roots of f at 64 bits; or the
    // message of the isolation, or "the roots of the defining polynomial: {} real and {}
    // complex pairs, degree {}".
    static qn::Result<Embeddings> make(const Order& o);
    // The same from the embeddings of another order of the same field (o.f() the same), with
    // which they share their isolation and its refinements.
    static qn::Result<Embeddings> make(const Order& o, const Embeddings& same_field);
    // The places and the roots of o.f() as `make` finds them (refined already to the
    // precision of the reduced basis of o), without the images of the basis: basis_values
    // stays empty, so sigma is not for these. What the reduction of the basis reads.
    static qn::Result<Embeddings> places(const Order& o);

    std::size_t r1 = 0, r2 = 0;
    std::vector<CDouble> roots;                     // alpha_k, in embedding order (infinite past the doubles)
    std::vector<std::vector<CDouble>> basis_values; // [j][k] = sigma_k(w_j)
    roots::Isolated isolated;                       // all n roots of f
    std::vector<std::size_t> root_index;            // embedding k uses isolated root root_index[k]

    // sigma_k(x) for every embedding k, in doubles.
    std::vector<CDouble> sigma(const Elem& x) const;
    // The same for coordinates in words (the same doubles as for the equal big integers).
    std::vector<CDouble> sigma(std::span<const std::int64_t> x) const;
    // The roots alpha_k at `bits` fractional bits, rounded down from the isolation when it is
    // already that sharp, else from a refinement of it: the sharpest one made so far when that
    // is at least as precise as a new one would be, or a new one, which is kept.
    qn::Result<std::vector<roots::Complex>> roots_hp(const Poly& f, std::uint32_t bits) const;
    // ln |sigma_i(x)| at real places and 2 ln |sigma_i(x)| at complex ones, fixed point at
    // `bits`, for the given roots (fixed point at `bits`, in embedding order); a value that
    // vanishes counts as 2^-bits.
    std::vector<BigInt> log_embedding(const Order& o, const Elem& x, const std::vector<roots::Complex>& at,
                                      std::uint32_t bits) const;

private:
    // The sharpest refinement of `isolated` made so far, shared by copies.
    struct Refined {
        std::mutex lock;
        std::optional<roots::Isolated> best;
    };

    Embeddings() = default;
    static qn::Result<Embeddings> make_with(const Order& o, const roots::Isolated& isolated, std::shared_ptr<Refined> refined,
                                            bool values = true);
    std::vector<roots::Complex> in_embedding_order(const std::vector<roots::Complex>& c) const;
    bool unrefined() const;

    std::shared_ptr<Refined> refined_;
    template <class Coords>
    std::vector<CDouble> sigma_of(const Coords& x) const;
};

namespace embed {

// c_0 + c_1 z + ... at the fixed-point z (p fractional bits) by Horner's rule, each step
// floored.
roots::Complex eval_fixed(const std::vector<BigInt>& c, const roots::Complex& z, std::uint64_t p);

// LLL (delta 0.99, size reduction past |mu| > 0.51) of order elements under
// sum_(k<r1) e^(2 w_k) sigma_k(x)^2 + sum_(k>=r1) 2 e^(2 w_k) |sigma_k(x)|^2, with exact
// integer vectors and Gram-Schmidt data in doubles; at most 20000 iterations. With the
// environment variable TLX_LLLITER set, a run of more than 1000 iterations prints its count.
std::vector<Elem> lll_weighted(const std::vector<Elem>& basis, const Embeddings& e, const std::vector<double>& weights);
// The same rows in words, when every entry of the basis is a word and the reduction stays in
// words (the usual case for ideal bases); nothing otherwise.
std::optional<std::vector<std::vector<std::int64_t>>> lll_weighted_words(const std::vector<Elem>& basis, const Embeddings& e,
                                                                         const std::vector<double>& weights);

// The Gram matrix of the rows under the weighted form of lll_weighted.
std::vector<std::vector<double>> weighted_gram(const std::vector<Elem>& rows, const Embeddings& e, const std::vector<double>& weights);
std::vector<std::vector<double>> weighted_gram(const std::vector<std::vector<std::int64_t>>& rows, const Embeddings& e,
                                               const std::vector<double>& weights);

// The order with a basis LLL-reduced for the trace form T2 (the same ring, f and den), or the
// message of the embeddings; the order itself when the reduction is not unimodular.
qn::Result<Order> reduce_order(const Order& o);
// The same from the embeddings of o.
qn::Result<Order> reduce_order(const Order& o, const Embeddings& e);

}  // namespace embed

}  // namespace nf
