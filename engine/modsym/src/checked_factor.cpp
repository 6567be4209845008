#include "modsym/checked_factor.hpp"

#include "poly/factor.hpp"

namespace modsym::orbits {

namespace {

// Dense schoolbook product; zero leading coefficients are kept so that a factor with a
// trailing zero changes the length and fails the comparison with f.
std::vector<BigInt> multiply(const std::vector<BigInt>& a, const std::vector<BigInt>& b) {
    std::vector<BigInt> c(a.size() + b.size() - 1, BigInt(0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += bigint::mul_ibig(a[i], b[j]);
    }
    return c;
}

}  // namespace

qn::Result<FactorList> checked_factor(const FactorCallback& callback, const std::vector<BigInt>& f) {
    if (f.empty() || f.back() != BigInt(1)) return qn::err("checked_factor: the polynomial is not monic");
    FactorList list;
    if (callback.function != nullptr) callback.function(list, callback.context, f.data(), f.size());

    const char* not_irreducible = "the factor callback did not return an irreducible factorization";
    std::vector<BigInt> product{BigInt(1)};
    // Every factor has degree >= 1, so a product longer than f never comes back to f: once
    // that happens the pass only looks for constant factors, which keeps a huge multiplicity
    // from running the multiplications on and on.
    bool too_long = false;
    for (const auto& [factor, multiplicity] : list) {
        if (factor.size() < 2) return qn::err("the factor callback returned a constant factor");
        for (std::uint32_t i = 0; i < multiplicity && !too_long; ++i) {
            product = multiply(product, factor);
            too_long = product.size() > f.size();
        }
    }
    if (too_long || product != f) return qn::err(not_irreducible);
    for (const auto& entry : list)
        if (entry.first.size() >= 3 && !poly::is_irreducible(entry.first)) return qn::err(not_irreducible);
    for (auto& entry : list) {
        BigInt& lead = entry.first.back();
        if (lead == BigInt(-1)) {
            for (BigInt& c : entry.first) c = -c;
        } else if (lead != BigInt(1)) {
            return qn::err("the factor callback returned a factor that is not monic up to sign");
        }
    }
    return list;
}

}  // namespace modsym::orbits
