// The classical permutation groups from fixed generators.
#include <string>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "group/group.hpp"

namespace group::named {

namespace {

// The argument is 64 bits wide so that a caller can pass p + 1 without wrapping. Callers test the
// size before allocating any permutation of that degree.
void refuse_large(std::uint64_t n) {
    if (n > MAX_DEGREE)
        throw TooLarge("degree " + std::to_string(n) + " is too large for a named group (at most " +
                       std::to_string(MAX_DEGREE) + ")");
}

// The generators made here fit their degree, so a failed build can only mean that the chain is too
// large.
Group of(std::uint32_t n, std::vector<Perm> gens) {
    auto g = Group::with_base(n, std::move(gens), {});
    if (!g) throw TooLarge(g.error());
    return std::move(g).value();
}

std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

// The map x -> f(x) on the field points 0..p-1; infinity (point p), when present, is fixed.
template <class F>
Perm field_map(std::uint32_t p, bool with_infinity, F f) {
    Perm m = Perm::identity(p + (with_infinity ? 1 : 0));
    // Nothing checks that f permutes 0..p-1, so the caller must ensure it. The lambdas passed in
    // take x as 64 bits, which keeps their products from wrapping before the reduction.
    for (std::uint32_t x = 0; x < p; ++x) m.images[x] = static_cast<std::uint32_t>(f(x));
    return m;
}

// x -> -1/x on the projective line over F_p, swapping 0 and infinity.
Perm minus_inverse(std::uint32_t p) {
    Perm m = Perm::identity(p + 1);
    const nmod::Modulus mp(p);
    for (std::uint32_t x = 1; x < p; ++x) {
        // The inverse is dereferenced untested, which relies on p being prime. For p = 7, x = 2
        // has inverse 4 and goes to 3, and x = 3 has inverse 5 and goes back to 2.
        const std::uint64_t inv = *mp.inv(x);
        m.images[x] = static_cast<std::uint32_t>((p - inv) % p);
    }
    m.images[0] = p;
    m.images[p] = 0;
    return m;
}

// Mathieu generators with 1-based points, as in the literature.
const std::vector<std::vector<std::uint32_t>> M11_A{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const std::vector<std::vector<std::uint32_t>> M11_B{{3, 7, 11, 8}, {4, 10, 5, 6}};
const std::vector<std::vector<std::uint32_t>> M12_C{{1, 12}, {2, 11}, {3, 6},
                                                    {4, 8},  {5, 9},  {7, 10}};

// Takes the cycles by value because they are shifted in place. A point 0 would wrap around, so the
// input must really be 1-based.
Perm from_one_based(std::uint32_t n, std::vector<std::vector<std::uint32_t>> cycles) {
    for (auto& c : cycles)
        for (auto& x : c) --x;
    return Perm::from_cycles(n, cycles).value();
}

std::vector<Perm> m24_gens() {
    const std::uint32_t p = 23;
    std::vector<Perm> g;
    g.push_back(field_map(p, true, [](std::uint64_t x) { return (x + 1) % 23; }));
    g.push_back(field_map(p, true, [](std::uint64_t x) { return 2 * x % 23; }));
    g.push_back(minus_inverse(p));
    // This image list fixes 0 and 23 but is no multiplication of the field: it sends 1 to 18 and 2
    // to 6, where multiplying by 18 would send 2 to 13. It therefore lies outside the group of the
    // first three maps, which are all fractional linear.
    g.push_back(Perm::from_images({0, 18, 6, 3, 2, 21, 1, 5, 16, 12, 7, 19, 8, 9, 17, 15, 13, 11,
                                   4, 22, 10, 20, 14, 23})
                    .value());
    return g;
}

}  // namespace

Perm cyc(std::uint32_t n, const std::vector<std::uint32_t>& points) {
    return Perm::from_cycles(n, {points}).value();
}

std::uint32_t primitive_root(std::uint32_t p) {
    // Modulo 2 the only nonzero residue is 1, so it serves as the root without a search.
    return p <= 2 ? 1 : static_cast<std::uint32_t>(ntheory::primitive_root(p));
}

namespace {

// The named groups' generators; the constructors below build the chain on them.
Generators symmetric_gens(std::uint32_t n) {
    refuse_large(n);
    if (n <= 1) return {n, {}};
    // A swap of two neighbours and the full cycle generate every permutation. At n = 2 the two
    // coincide, which does no harm.
    return {n, {cyc(n, {0, 1}), cyc(n, range(0, n))}};
}

Generators alternating_gens(std::uint32_t n) {
    refuse_large(n);
    if (n <= 2) return {n, {}};
    // A cycle of odd length is an even permutation, so the full cycle serves for odd n. For even n
    // it would be odd, so point 0 is left out: n = 4 uses (0 1 2) and (1 2 3).
    if (n % 2 == 1) return {n, {cyc(n, {0, 1, 2}), cyc(n, range(0, n))}};
    return {n, {cyc(n, {0, 1, 2}), cyc(n, range(1, n))}};
}

Generators cyclic_gens(std::uint32_t n) {
    refuse_large(n);
    if (n <= 1) return {n, {}};
    return {n, {cyc(n, range(0, n))}};
}

Generators dihedral_gens(std::uint32_t n) {
    refuse_large(n);
    // The action on n polygon corners gives a group of order 2n only from n = 3 on. Smaller cases
    // use other degrees: 2 points for order 2, and 4 points with two separate swaps for order 4.
    // The returned degree can thus differ from n.
    if (n <= 1) return {2, {cyc(2, {0, 1})}};
    if (n == 2) return {4, {cyc(4, {0, 1}), cyc(4, {2, 3})}};
    Perm refl = Perm::identity(n);
    // The reflection sends i to -i modulo n, and the remainder brings i = 0 back to 0. For n = 5
    // it swaps 1 with 4 and 2 with 3.
    for (std::uint32_t i = 0; i < n; ++i) refl.images[i] = (n - i) % n;
    return {n, {cyc(n, range(0, n)), std::move(refl)}};
}

qn::Result<Generators> agl1_gens(std::uint32_t p) {
    // A number that is not prime gives an error result, while a prime that is too large throws.
    if (!nmod::is_prime(p)) return qn::err(std::to_string(p) + " is not prime");
    refuse_large(p);
    const std::uint64_t g = primitive_root(p);
    // The shift by 1 and the multiplication by a primitive root generate every map x -> ax + b
    // with a nonzero, p(p - 1) maps in all: 20 for p = 5.
    return Generators{p,
                      {field_map(p, false, [p](std::uint64_t x) { return (x + 1) % p; }),
                       field_map(p, false, [p, g](std::uint64_t x) { return g * x % p; })}};
}

qn::Result<Generators> pl2_gens(std::uint32_t p, bool pgl) {
    if (!nmod::is_prime(p)) return qn::err(std::to_string(p) + " is not prime (only prime fields here)");
    refuse_large(std::uint64_t{p} + 1);
    const std::uint64_t g = primitive_root(p);
    // The primitive root reaches every nonzero multiplier, its square only the square ones, which
    // separates PGL from PSL. For p = 7 the orders are 336 and 168. At p = 2 the root is 1 and
    // both choices give the same group.
    const std::uint64_t a = pgl ? g : g * g % p;
    return Generators{p + 1,
                      {field_map(p, true, [p](std::uint64_t x) { return (x + 1) % p; }),
                       field_map(p, true, [p, a](std::uint64_t x) { return a * x % p; }), minus_inverse(p)}};
}

qn::Result<Generators> mathieu_gens(std::uint32_t n) {
    if (n == 11) return Generators{11, {from_one_based(11, M11_A), from_one_based(11, M11_B)}};
    if (n == 12)
        return Generators{12, {from_one_based(12, M11_A), from_one_based(12, M11_B), from_one_based(12, M12_C)}};
    if (n == 24) return Generators{24, m24_gens()};
    if (n == 23 || n == 22) {
        // M23 and M22: the stabilisers of one and of two points of M24, from its chain.
        const std::vector<std::uint32_t> base =
            n == 23 ? std::vector<std::uint32_t>{23} : std::vector<std::uint32_t>{23, 22};
        // The base order matters: level 1 fixes 23 and level 2 fixes 23 and 22. The fixed points
        // are the highest ones, so cutting each image list to its first n entries leaves a valid
        // permutation of 0..n-1.
        const Group m24 = Group::with_base(24, m24_gens(), base).value();
        const std::size_t drop = base.size();
        std::vector<Perm> gens;
        if (m24.chain.levels.size() > drop)
            for (const Perm& s : m24.chain.levels[drop].strong_gens)
                gens.push_back(Perm{std::vector<std::uint32_t>(s.images.begin(), s.images.begin() + n)});
        return Generators{n, std::move(gens)};
    }
    return qn::err("there is no Mathieu group M" + std::to_string(n));
}

Group of(Generators g) { return of(g.degree, std::move(g.gens)); }

// Build failures stay error results here, where the overload above throws. A degree refused while
// the generators are being made still throws, before this function is entered.
qn::Result<Group> of(qn::Result<Generators> g) {
    if (!g) return qn::err(g.error());
    return Group::with_base(g->degree, std::move(g.value().gens), {});
}

}  // namespace

// Gives the generators without a chain for the group itself, though M22 and M23 need the chain of
// M24 along the way. An unknown name is an error result, but a degree above the limit can still
// throw TooLarge.
qn::Result<Generators> generators(std::string_view name, std::uint32_t n) {
    if (name == "symmetric") return symmetric_gens(n);
    if (name == "alternating") return alternating_gens(n);
    if (name == "cyclic") return cyclic_gens(n);
    if (name == "dihedral") return dihedral_gens(n);
    if (name == "mathieu") return mathieu_gens(n);
    if (name == "agl1") return agl1_gens(n);
    if (name == "psl2") return pl2_gens(n, false);
    if (name == "pgl2") return pl2_gens(n, true);
    return qn::err("unknown group " + std::string(name));
}

Group symmetric(std::uint32_t n) { return of(symmetric_gens(n)); }
Group alternating(std::uint32_t n) { return of(alternating_gens(n)); }
Group cyclic(std::uint32_t n) { return of(cyclic_gens(n)); }
Group dihedral(std::uint32_t n) { return of(dihedral_gens(n)); }
qn::Result<Group> agl1(std::uint32_t p) { return of(agl1_gens(p)); }
qn::Result<Group> pl2(std::uint32_t p, bool pgl) { return of(pl2_gens(p, pgl)); }
qn::Result<Group> mathieu(std::uint32_t n) { return of(mathieu_gens(n)); }

}  // namespace group::named
