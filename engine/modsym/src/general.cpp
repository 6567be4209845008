// Weight-k modular symbols with character modulo a prime: prime and root-of-unity choice,
// the action of integer matrices on the monomials, and the construction of the space.
#include "modsym/general.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "general_internal.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/saturate.hpp"
#include "modsym/dims.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"

namespace modsym {

namespace {

constexpr std::uint64_t LIMIT_31 = std::uint64_t{1} << 31;

// The largest integer below 2^31 that is 1 modulo m = max(order, 1), as the prime search
// starts it: for order 1 this is 2^31 - 1 itself.
std::uint64_t first_candidate(std::uint64_t order) {
    const std::uint64_t m = std::max<std::uint64_t>(order, 1);
    std::uint64_t c = (LIMIT_31 - 1) - ((LIMIT_31 - 1) % m) + (order >= 2 ? 1 : 0);
    if (c >= LIMIT_31) c -= m;
    return c;
}

std::uint64_t mul(std::uint64_t a, std::uint64_t b, std::uint64_t ell) { return a * b % ell; }

const char* const BAD_FIELD = "need a prime ell < 2^31 and zeta of order ord(eps) in F_ell";
const char* const BAD_SPACE = "need k >= 2, a character mod N and sign in {-1, 0, 1}";

}  // namespace

namespace general {

primes_one_mod::primes_one_mod(std::uint64_t order)
    : first_(first_candidate(order)), step_(std::max<std::uint64_t>(order, 1)) {}

std::vector<std::uint64_t> primes_one_mod::take(std::size_t count) {
    std::vector<std::uint64_t> out;
    while (out.size() < count && !finished_) {
        interrupt::poll_every(taken_, 0xFFF);
        const unsigned __int128 down = static_cast<unsigned __int128>(taken_) * step_;
        if (down > first_ || first_ - static_cast<std::uint64_t>(down) < 3) {
            finished_ = true;
            break;
        }
        const std::uint64_t c = first_ - static_cast<std::uint64_t>(down);
        ++taken_;
        if (c >= LIMIT_31) {
            finished_ = true;
            break;
        }
        if (exact::is_prime(c)) out.push_back(c);
    }
    return out;
}

std::uint64_t first_prime_one_mod(std::uint64_t order) {
    primes_one_mod primes(order);
    const auto first = primes.take(1);
    if (first.empty()) qn::panic("a prime = 1 mod order");
    return first[0];
}

std::uint64_t root_of_unity(std::uint64_t order, std::uint64_t ell) {
    qn::check(order != 0, "attempt to calculate the remainder with a divisor of zero");
    if ((ell - 1) % order != 0) qn::panic("assertion failed: (ell - 1) % order == 0");
    return nmod::Modulus(ell).pow(ntheory::primitive_root(ell), (ell - 1) / order);
}

namespace detail {

void transform_into(std::uint64_t k, std::uint64_t i, const Mat2& g,
                    const std::vector<std::vector<std::uint64_t>>& binomials, std::uint64_t ell,
                    std::vector<std::uint64_t>& out, std::vector<std::uint64_t>& scratch) {
    const std::uint64_t u = k - 2 - i;
    const std::uint64_t a = ntheory::residue(g[0], ell), b = ntheory::residue(g[1], ell);
    const std::uint64_t c = ntheory::residue(g[2], ell), d = ntheory::residue(g[3], ell);
    scratch.resize(3 * (k - 1));
    std::uint64_t* f1 = scratch.data();          // i + 1 entries
    std::uint64_t* f2 = f1 + (k - 1);            // u + 1 entries
    std::uint64_t* pw = f2 + (k - 1);            // powers x^0 .. x^e
    auto factor = [&](std::uint64_t x, std::uint64_t y, std::uint64_t e, std::uint64_t* f) {
        // f[j] = C(e, j) x^j y^(e-j): powers of x upward into pw, of y downward into f.
        std::uint64_t* xp = pw;
        xp[0] = 1 % ell;
        for (std::uint64_t j = 1; j <= e; ++j) xp[j] = mul(xp[j - 1], x, ell);
        std::uint64_t yp = 1 % ell;
        const std::vector<std::uint64_t>& binom = binomials[e];
        for (std::uint64_t j = e + 1; j-- > 0;) {
            f[j] = mul(mul(binom[j], xp[j], ell), yp, ell);
            yp = mul(yp, y, ell);
        }
    };
    factor(a, b, i, f1);
    factor(c, d, u, f2);
    out.assign(k - 1, 0);
    // One image costs about k^2 / 4 products: large weights poll inside it.
    const std::uint64_t mask = k > 512 ? 15 : UINT64_MAX;
    // Products of two residues are below 2^62, so each step fits a word before reduction.
    for (std::uint64_t s = 0; s <= i; ++s) {
        if ((s & mask) == 0) interrupt::poll();
        if (f1[s] == 0) continue;
        const std::uint64_t x = f1[s];
        for (std::uint64_t t = 0; t <= u; ++t) out[s + t] = (out[s + t] + x * f2[t]) % ell;
    }
}

}  // namespace detail

std::vector<std::uint64_t> transform(std::uint64_t k, std::uint64_t i, const Mat2& g,
                                     const std::vector<std::vector<std::uint64_t>>& binomials,
                                     std::uint64_t ell) {
    qn::check(k >= 2 && i <= k - 2 && binomials.size() + 1 >= k, "index out of range");
    std::vector<std::uint64_t> out, scratch;
    detail::transform_into(k, i, g, binomials, ell, out, scratch);
    return out;
}

std::uint64_t estimated_bytes(std::uint64_t n, std::uint64_t k, const Character& chi, unsigned dense) {
    using U = unsigned __int128;
    // Weights beyond 2^32 cannot fit (the binomial table alone has k^2 / 2 words), and
    // refusing them here keeps the products below in 128 bits.
    if (k > (std::uint64_t{1} << 32)) return UINT64_MAX;
    const U points = p1::psi(n);
    const U symbols = points * (k - 1);
    // Per symbol: union-find (parent, coefficient, flag, class of root: 13 bytes), its class
    // (8), and its share of the 3-term rows and of their echelon: a row per three symbols with
    // up to 2k - 1 entries of 16 bytes, counted twice for the pivot rows' fill.
    const U per_symbol = 21 + (2 * U(k) - 1) * 16 * 2 / 3 + 1;
    // The 64 lifts of a column block: 64 words per class.
    const U lifts = symbols * 64 * 8;
    const U binomials = U(k) * (k + 1) / 2 * 8;
    const U dim = std::min<U>(U(dims::dim_modsym(chi, k)) + 1, U(1) << 40);
    const U matrices = dim * dim * 8 * dense;
    const U total = symbols * per_symbol + lifts + binomials + matrices + P1List::table_bytes(n) + U(n) * 4;
    return qn::saturating_u64(total);
}

}  // namespace general

std::uint64_t GeneralSpace::chi_inverse(std::uint64_t lambda) const {
    const std::uint32_t e = chi.exponents[lambda];
    const std::uint64_t m = chi.order;
    return zeta_powers_[(m - e % m) % m];
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> GeneralSpace::normalize(std::int64_t u, std::int64_t v) const {
    const auto sn = static_cast<std::int64_t>(n);
    std::int64_t a = u % sn, b = v % sn;
    if (a < 0) a += sn;
    if (b < 0) b += sn;
    const auto nf = p1::normalize_with_scalar(n, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
    if (!nf) return std::nullopt;
    std::uint32_t pos;
    if (nf->c == 0) {
        pos = p1.zero_index;
    } else {
        const std::int32_t slot = p1.divisor_slot[nf->c];
        qn::check(slot >= 0, "not in P^1(Z/NZ)");
        const std::int32_t at = p1.divisor_tables[slot][nf->d];
        qn::check(at >= 0, "not in P^1(Z/NZ)");
        pos = static_cast<std::uint32_t>(at);
    }
    if (chi.exponents[nf->lambda] == NOT_UNIT) qn::panic("scalar is a unit");
    return std::make_pair(pos, chi_inverse(nf->lambda));
}

qn::Result<GeneralSpace> GeneralSpace::create(std::uint64_t n, std::uint64_t k, const Character& chi, int sign) {
    const std::uint64_t ell = general::first_prime_one_mod(chi.order);
    return create_mod(n, k, chi, sign, ell, general::root_of_unity(std::max<std::uint64_t>(chi.order, 1), ell));
}

qn::Result<GeneralSpace> GeneralSpace::create_mod(std::uint64_t n, std::uint64_t k, const Character& chi, int sign,
                                                  std::uint64_t ell, std::uint64_t zeta) {
    // 1. The field, then the space's data.
    qn::check(chi.order != 0, "attempt to calculate the remainder with a divisor of zero");
    const std::uint64_t m = chi.order;
    if (ell < 3 || ell >= LIMIT_31 || !exact::is_prime(ell) || (ell - 1) % m != 0) return qn::err(BAD_FIELD);
    const nmod::Modulus M(ell);
    const std::uint64_t z = zeta % ell;
    if (M.pow(z, m) != 1) return qn::err(BAD_FIELD);
    for (const auto& [t, e] : ntheory::factor(m))
        if (M.pow(z, m / t) == 1) return qn::err(BAD_FIELD);
    if (sign < -1 || sign > 1 || k < 2 || chi.n != n || chi.exponents.size() != n || n == 0) return qn::err(BAD_SPACE);
    if (general::estimated_bytes(n, k, chi, 2) > general::SPACE_MEMORY_LIMIT)
        return qn::err("weight-k space too large for 8 GiB of memory: N = " + std::to_string(n) +
                       ", k = " + std::to_string(k));

    // 2. Points, binomials, powers of zeta.
    GeneralSpace s(n);
    s.chi = chi;
    s.n = n, s.k = k, s.ell = ell, s.zeta = zeta, s.sign = sign;
    const std::uint64_t P = s.p1.size();
    s.p1_len = P;
    s.binomials.resize(k);
    for (std::uint64_t r = 0; r < k; ++r) {
        interrupt::poll_every(r, 0xFF);
        auto& row = s.binomials[r];
        row.assign(r + 1, 1 % ell);
        for (std::uint64_t j = 1; j < r; ++j) row[j] = (s.binomials[r - 1][j - 1] + s.binomials[r - 1][j]) % ell;
    }
    s.zeta_powers_.resize(m);
    s.zeta_powers_[0] = 1;
    for (std::uint64_t j = 1; j < m; ++j) s.zeta_powers_[j] = mul(s.zeta_powers_[j - 1], z, ell);

    // 3. Points on which the character forces 0: a unit lambda fixing (c : d) under scaling
    // with chi(lambda) != 1 gives x = chi(lambda) x. Those lambda are 1 (mod L).
    std::vector<std::uint8_t> marked(P, 0);
    if (n > 1) {
        for (std::uint64_t p = 0; p < P; ++p) {
            interrupt::poll_every(p, 0xFFF);
            const auto [c, d] = s.p1.elements[p];
            const std::uint64_t a = n / std::gcd<std::uint64_t>(d, n), b = n / std::gcd<std::uint64_t>(c, n);
            const std::uint64_t L = std::lcm(a, b);
            for (std::uint64_t j = 0; j * L < n; ++j) {
                const std::uint64_t lambda = (1 + j * L) % n;
                const std::uint32_t e = chi.exponents[lambda];
                if (e != NOT_UNIT && e % m != 0) {
                    marked[p] = 1;
                    break;
                }
            }
        }
    }

    // 4. Union-find with coefficients: symbol x stands for coef[x] times its parent.
    const std::uint64_t S = (k - 1) * P;
    std::vector<std::uint32_t> parent(S);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<std::uint32_t> coef(S, 1);
    std::vector<std::uint8_t> killed(S, 0);
    std::vector<std::uint32_t> path;
    auto find = [&](std::uint32_t x) -> std::pair<std::uint32_t, std::uint64_t> {
        path.clear();
        std::uint32_t r = x;
        while (parent[r] != r) {
            path.push_back(r);
            r = parent[r];
        }
        if (path.empty()) return {x, 1};
        std::uint64_t acc = 1;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            acc = mul(acc, coef[*it], ell);
            coef[*it] = static_cast<std::uint32_t>(acc);
            parent[*it] = r;
        }
        return {r, coef[x]};
    };
    // Records x = a y.
    auto unite = [&](std::uint32_t x, std::uint32_t y, std::uint64_t a) {
        const auto [rx, cx] = find(x);
        const auto [ry, cy] = find(y);
        const std::uint64_t a2 = mul(a, cy, ell);
        if (rx == ry) {
            if (cx != a2) killed[rx] = 1;
            return;
        }
        parent[rx] = ry;
        coef[rx] = static_cast<std::uint32_t>(mul(M.inv(cx).value_or(0), a2, ell));
        if (killed[rx]) killed[ry] = 1;
    };

    // 5. x + x|S = 0 and, with a sign, x = sign x|eta. Both matrices send a monomial to
    // +-1 times one monomial.
    const std::uint64_t sign_factor = sign > 0 ? 1 : ell - 1;
    for (std::uint64_t i = 0; i + 2 <= k; ++i) {
        const std::uint64_t parity = i % 2 == 0 ? 1 : ell - 1;
        for (std::uint64_t p = 0; p < P; ++p) {
            interrupt::poll_every(p, 0xFFF);
            const auto x = static_cast<std::uint32_t>(i * P + p);
            const auto c = static_cast<std::int64_t>(s.p1.elements[p].first);
            const auto d = static_cast<std::int64_t>(s.p1.elements[p].second);
            const auto ns = s.normalize(d, -c);
            qn::check(ns.has_value(), "not in P^1(Z/NZ)");
            const std::uint64_t j = k - 2 - i;
            unite(x, static_cast<std::uint32_t>(j * P + ns->first), (ell - mul(parity, ns->second, ell)) % ell);
            if (sign != 0) {
                const auto ne = s.normalize(-c, d);
                qn::check(ne.has_value(), "not in P^1(Z/NZ)");
                unite(x, static_cast<std::uint32_t>(i * P + ne->first),
                      mul(mul(parity, ne->second, ell), sign_factor, ell));
            }
        }
    }

    // 6. Symbols on marked points.
    for (std::uint64_t p = 0; p < P; ++p) {
        interrupt::poll_every(p, 0xFFF);
        if (!marked[p]) continue;
        for (std::uint64_t i = 0; i + 2 <= k; ++i) killed[find(static_cast<std::uint32_t>(i * P + p)).first] = 1;
    }

    // 7. Classes, numbered by their first symbol.
    s.classes.assign(S, general::SymbolClass{});
    {
        std::vector<std::uint32_t> root_class(S, general::SymbolClass::NONE);
        for (std::uint64_t x = 0; x < S; ++x) {
            interrupt::poll_every(x, 0xFFF);
            const auto [r, c] = find(static_cast<std::uint32_t>(x));
            if (killed[r]) continue;
            if (root_class[r] == general::SymbolClass::NONE) {
                root_class[r] = static_cast<std::uint32_t>(s.reps.size());
                s.reps.emplace_back(x, c);
            }
            s.classes[x] = {root_class[r], static_cast<std::uint32_t>(c)};
        }
    }
    s.class_count = s.reps.size();
    parent = {};
    coef = {};
    killed = {};

    // 8. Orbit representatives of (c : d) -> (d : -c - d).
    std::vector<std::uint32_t> orbit_reps;
    {
        std::vector<std::uint8_t> visited(P, 0);
        for (std::uint64_t p = 0; p < P; ++p) {
            interrupt::poll_every(p, 0xFFF);
            if (visited[p]) continue;
            orbit_reps.push_back(static_cast<std::uint32_t>(p));
            std::uint64_t cur = p;
            for (int t = 0; t < 3; ++t) {
                visited[cur] = 1;
                const auto c = static_cast<std::int64_t>(s.p1.elements[cur].first);
                const auto d = static_cast<std::int64_t>(s.p1.elements[cur].second);
                cur = s.p1.index(d, -c - d);
            }
        }
    }

    // 9. Three-term rows x + x|g1 + x|g2 = 0 over the classes; the order of the entries in
    // a row does not change the echelon, so equal classes are merged after a sort.
    const std::uint64_t width = k - 1;
    std::vector<linalg::SparseRow> rows(orbit_reps.size() * width);
    const general::Mat2 g1{0, -1, 1, -1}, g2{-1, 1, -1, 0};
    qn::parallel_for(0, rows.size(), [&](std::size_t t) {
        interrupt::poll();
        const std::uint64_t p = orbit_reps[t / width], i = t % width;
        const std::uint64_t x = i * P + p;
        linalg::SparseRow row;
        if (s.classes[x].cls != general::SymbolClass::NONE) row.emplace_back(s.classes[x].cls, s.classes[x].coefficient);
        const auto c = static_cast<std::int64_t>(s.p1.elements[p].first);
        const auto d = static_cast<std::int64_t>(s.p1.elements[p].second);
        std::vector<std::uint64_t> v, scratch;
        for (const general::Mat2* g : {&g1, &g2}) {
            const auto nf = s.normalize(c * (*g)[0] + d * (*g)[2], c * (*g)[1] + d * (*g)[3]);
            if (!nf) qn::panic("not in P^1(Z/NZ)");
            general::detail::transform_into(k, i, *g, s.binomials, ell, v, scratch);
            for (std::uint64_t j = 0; j < width; ++j) {
                if (v[j] == 0) continue;
                const general::SymbolClass cl = s.classes[j * P + nf->first];
                if (cl.cls == general::SymbolClass::NONE) continue;
                row.emplace_back(cl.cls, mul(v[j], mul(nf->second, cl.coefficient, ell), ell));
            }
        }
        std::sort(row.begin(), row.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        linalg::SparseRow merged;
        for (const auto& [h, val] : row) {
            if (!merged.empty() && merged.back().first == h) merged.back().second = (merged.back().second + val) % ell;
            else merged.emplace_back(h, val);
        }
        std::erase_if(merged, [](const auto& e) { return e.second == 0; });
        rows[t] = std::move(merged);
    });

    // 10. Echelon; the classes without a pivot are the basis.
    linalg::Echelon ech = linalg::sparse_echelon(rows, s.class_count, ell);
    rows = {};
    for (std::uint64_t c = 0; c < s.class_count; ++c)
        if (ech.pivot[c] < 0) s.free.push_back(static_cast<std::uint32_t>(c));
    s.pivots = std::move(ech.rows);
    return s;
}

}  // namespace modsym
