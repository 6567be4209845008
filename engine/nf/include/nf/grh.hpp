#pragma once
// The factor-base bound for class groups of number fields under GRH, from the explicit
// formula: the least T for which a test function on [0, ln T] makes a quadratic form in the
// explicit-formula values clearly negative (a witness), refined to a prime-ideal norm.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nf::grh {

// The real dilogarithm Li2(z), 0 < z < 1.
double li2(double z);
// Im Li2(i g).
double ti2(double g);

// The data of the explicit-formula function l(x) of one field.
struct Explicit {
    std::vector<double> xs;      // k ln N(P) < ln U, ascending
    std::vector<double> sum_w;   // prefix sums of ln N(P) / N(P)^(k/2)
    std::vector<double> sum_xw;  // prefix sums of x_j w_j
    double n = 0, r1 = 0, log_disc = 0;

    static Explicit make(std::span<const std::uint64_t> norms, double n, double r1, double log_disc, double U);
    double ell(double x) const;
    // A step vector z_0 .. z_j (z_j = 1) making the form negative, at resolution a and step x.
    std::optional<std::vector<double>> witness(std::size_t a, double x) const;
    // The smallest candidate with a witness at resolution a (the last one counts as good).
    double optimal(std::span<const double> candidates, std::size_t a) const;
};

// The bound G <= U from the norms of the prime ideals above the primes below U.
double class_group_bound(std::span<const std::uint64_t> norms, std::size_t n, std::size_t r1, double log_disc,
                         double U);

}  // namespace nf::grh
