/*
 * Turns request structs into calls on the modular-symbol engine. The request functions check their
 * arguments first, and the first failing check decides the message. A checker returns nothing for
 * success and a text for refusal, the reverse of qn::Result, where a false value means failure.
 * Characters go through one builder, which the dimension, newspace and general charpoly paths
 * share, and an error from it or from the engine is passed on as it came.
 */
#include "modsym/requests.hpp"

#include "core/interrupt.hpp"
#include "modsym/dims.hpp"
#include "modsym/general.hpp"
#include "poly/factor.hpp"

namespace modsym::requests {

std::optional<std::string> check_level(std::uint64_t n) {
    if (n != 0) return std::nullopt;
    return "the level must be a positive integer";
}

std::optional<std::string> check_levels(std::span<const std::uint64_t> levels) {
    for (std::uint64_t n : levels)
        if (auto e = check_level(n)) return e;
    return std::nullopt;
}

std::optional<std::string> check_weight(std::uint64_t k) {
    // Accepts 2 up to 2^31 - 1, so 2147483648 is refused along with 0 and 1.
    if (k >= 2 && k < (std::uint64_t{1} << 31)) return std::nullopt;
    return WEIGHT_MESSAGE;
}

std::optional<std::string> check_trace_bound(std::uint64_t bound) {
    if (bound != 0) return std::nullopt;
    return "bound must be at least 1";
}

// Zero passes this test, so callers that cannot use level 0 run check_level before it.
std::optional<std::string> check_character_level(std::uint64_t n) {
    if (n <= MAX_CHARACTER_LEVEL) return std::nullopt;
    return "level N = " + std::to_string(n) + " out of range";
}

// With no character given, the answer is the trivial one modulo n. The generator count is capped
// here, before from_generators sees the lists.
qn::Result<Character> character(std::uint64_t n, const CharacterArg& chi) {
    if (auto e = check_character_level(n)) return qn::err(*e);
    if (!chi.given) return Character::trivial(n);
    if (chi.gens.size() > MAX_CHARACTER_GENERATORS)
        return qn::err("a character is given by at most " + std::to_string(MAX_CHARACTER_GENERATORS) +
                       " generators: " + std::to_string(chi.gens.size()));
    return Character::from_generators(n, chi.order, chi.gens, chi.vals);
}

qn::Result<std::vector<CharacterRow>> characters(std::uint64_t n) {
    if (auto e = check_level(n)) return qn::err(*e);
    if (n > MAX_CHARACTERS_MODULUS) return qn::err("characters: the modulus must be at most 10^7");
    auto group = DirichletGroup::create(n);
    if (!group) return qn::err(group.error());
    std::vector<CharacterRow> rows;
    // vals is moved out of each orbit, which is not read again, while gens is copied since every
    // row carries it.
    for (auto& orbit : group->galois_orbits())
        rows.push_back({orbit.order, orbit.conductor, orbit.even, group->gens, std::move(orbit.vals)});
    return rows;
}

qn::Result<Dims> dims(const DimsRequest& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    if (auto e = check_weight(request.k)) return qn::err(*e);
    auto chi = character(request.n, request.chi);
    if (!chi) return qn::err(chi.error());
    // From here on the minimal character is used, so the order reported may differ from the one in
    // the request, and the conductor and the four dimensions refer to that same character.
    const Character minimal = std::move(chi).value().minimal();
    namespace d = modsym::dims;
    Dims out;
    out.order = minimal.order;
    out.conductor = minimal.conductor();
    out.cusp = d::dim_cusp_forms(minimal, request.k);
    out.eisenstein = d::dim_eisenstein(minimal, request.k);
    out.modsym = d::dim_modsym(minimal, request.k);
    out.new_dim = d::dim_new_cusp_forms(minimal, request.k);
    return out;
}

std::optional<std::string> check_quick_level(std::uint64_t n) {
    if (n <= QUICK_MAX_LEVEL) return std::nullopt;
    return "level N = " + std::to_string(n) + " out of range";
}

qn::Result<LevelData> level_data(std::uint64_t n) {
    if (auto e = check_level(n)) return qn::err(*e);
    return exact::level_data(n);
}

qn::Result<ModP> hecke_charpoly(const HeckeCharpoly& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    return modsym::hecke_charpoly(request.n, request.q, request.p);
}

qn::Result<bool> commute(const Commute& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    return hecke_commute(request.n, request.q, request.r, request.p);
}

// Horner's rule modulo 2^61 - 1, starting from 0: the list 1, 2 gives 1, then 1 * 1000003 + 2 =
// 1000005. The order of the coefficients matters, but leading zeros do not change the result, and
// an empty list hashes to 0.
std::uint64_t charpoly_hash(std::span<const std::uint64_t> coefficients) {
    // A Mersenne prime modulus; h < 2^61 and c < 2^64 keep h * 1000003 + c below 2^128.
    constexpr std::uint64_t MERSENNE_61 = (std::uint64_t{1} << 61) - 1;
    constexpr std::uint64_t MULTIPLIER = 1000003;
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        interrupt::poll_every(i, 4095);
        const unsigned __int128 t = static_cast<unsigned __int128>(h) * MULTIPLIER + coefficients[i];
        h = static_cast<std::uint64_t>(t % MERSENNE_61);
    }
    return h;
}

qn::Result<exact::Exact> charpoly_exact(const ExactCharpoly& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    return exact::exact_charpoly(request.n, request.q);
}

qn::Result<std::vector<qn::Result<exact::Exact>>> batch_exact(const BatchExact& request) {
    // One zero level refuses the whole batch before any work; the inner Result leaves room for an
    // error that belongs to a single level.
    if (auto e = check_levels(request.levels)) return qn::err(*e);
    return exact::batch_exact(request.levels, request.q);
}

qn::Result<estimate::Estimate> estimate(const EstimateRequest& request) {
    if (auto e = validate(request.n, request.q)) return qn::err(*e);
    return estimate::estimate(request.n, request.q);
}

qn::Result<estimate::NewformsEstimate> estimate_newforms(const EstimateNewforms& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    if (auto e = check_weight(request.k)) return qn::err(*e);
    // The estimate takes the dimensions at every divisor of the level from character tables.
    if (auto e = check_character_level(request.n)) return qn::err(*e);
    return estimate::newforms(request.n, request.k, request.bound);
}

namespace {

qn::Result<Character> general_character(const GeneralCharpoly& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    if (auto e = check_weight(request.k)) return qn::err(*e);
    return character(request.n, request.chi);
}

}  // namespace

qn::Result<general_exact::ExactGeneral> charpoly(const GeneralCharpoly& request) {
    auto chi = general_character(request);
    if (!chi) return qn::err(chi.error());
    // The engine reduces the character to its exact order itself.
    return general_exact::exact_charpoly(request.n, request.k, *chi, request.sign, request.q);
}

qn::Result<ModCharpoly> charpoly_mod(const GeneralCharpoly& request) {
    auto chi = general_character(request);
    if (!chi) return qn::err(chi.error());
    // The space is built from the minimal character. ell and zeta are read back from it below,
    // because the coefficients are residues that mean nothing without the prime and the root of
    // unity they were computed with.
    auto space = GeneralSpace::create(request.n, request.k, std::move(chi).value().minimal(), request.sign);
    if (!space) return qn::err(space.error());
    auto cp = space->hecke_charpoly(request.q);
    if (!cp) return qn::err(cp.error());
    return ModCharpoly{space->dim(), space->ell, space->zeta, std::move(cp).value()};
}

qn::Result<NewspaceAnswer> newspace(const NewspaceRequest& request, const orbits::FactorCallback& factorer) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    if (auto e = check_weight(request.k)) return qn::err(*e);
    auto chi = character(request.n, request.chi);
    if (!chi) return qn::err(chi.error());
    // The bound is checked before the newspace is computed (the Python function checks it
    // earlier still, before the character is built).
    if (request.bound)
        if (auto e = check_trace_bound(*request.bound)) return qn::err(*e);
    auto orbits = newspace::newspace_orbits(request.n, request.k, *chi, factorer);
    if (!orbits) return qn::err(orbits.error());
    // labelled stays empty when no bound was asked for. If labelling fails, its error is the whole
    // answer and the orbits already found are dropped.
    NewspaceAnswer out{std::move(orbits).value(), {}};
    if (request.bound) {
        // This reads out.orbits, so it must follow the move above.
        auto labelled = traces::labelled_orbits(request.n, request.k, *chi, out.orbits, *request.bound);
        if (!labelled) return qn::err(labelled.error());
        out.labelled = std::move(labelled).value();
    }
    return out;
}

namespace {

// Appends to out and ignores the context pointer, which is why engine_factorer can pass null.
void factor_with_engine(orbits::FactorList& out, void*, const BigInt* coefficients, std::size_t count) {
    const poly::UniPolyZ f(coefficients, coefficients + count);
    // zero starts true, so an empty coefficient list also counts as the zero polynomial.
    bool zero = true;
    for (const BigInt& c : f) zero = zero && c.is_zero();
    if (zero) return;   // the factoriser refuses the zero polynomial; an empty answer is the refusal
    // The loop keeps the temporary returned by poly::factor alive until it ends, so its factors
    // can be moved out.
    for (auto& fac : poly::factor(f).factors) out.emplace_back(std::move(fac.factor), fac.multiplicity);
}

}  // namespace

orbits::FactorCallback engine_factorer() { return orbits::FactorCallback{nullptr, &factor_with_engine}; }

qn::Result<newforms::Newforms> rational_newforms(const RationalNewforms& request) {
    if (auto e = check_level(request.n)) return qn::err(*e);
    return newforms::rational_newforms(request.n, request.bound);
}

}  // namespace modsym::requests
