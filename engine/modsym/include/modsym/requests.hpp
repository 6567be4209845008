#pragma once
// The typed requests of the modular-forms engines, shared by their two faces (the JSON call and
// the Python submodules `modsym` and `mf`): every check and message of a request is written
// here once, and the faces only convert arguments and results.
//
// A face reads its arguments in its own order and calls the argument checks as it goes
// (`check_level`, `check_weight`, ...), so that the first failure it meets is the one it
// reports; it then hands the converted arguments to the request's entry, which makes the
// remaining checks (again the same functions) and calls the engines. Where the faces differ
// the difference is a named constant or a row of FACE_TEXTS below, never a second copy.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "modsym/character.hpp"
#include "modsym/checked_factor.hpp"
#include "modsym/estimate.hpp"
#include "modsym/exact.hpp"
#include "modsym/general_exact.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"
#include "modsym/newspace.hpp"
#include "modsym/rational_newforms.hpp"
#include "modsym/traces.hpp"

namespace modsym::requests {

// ---- Argument checks shared by the faces

// "the level must be a positive integer" for n = 0.
std::optional<std::string> check_level(std::uint64_t n);
// Every level of a list, in order.
std::optional<std::string> check_levels(std::span<const std::uint64_t> levels);
// "the weight must be an integer 2 <= k < 2^31".
inline constexpr const char* WEIGHT_MESSAGE = "the weight must be an integer 2 <= k < 2^31";
std::optional<std::string> check_weight(std::uint64_t k);
// The trace bound of newforms: "bound must be at least 1" for 0. The JSON call's reader also
// caps it at estimate::MAX_TRACE_BOUND.
std::optional<std::string> check_trace_bound(std::uint64_t bound);

// A character argument as a face converts it: none (the trivial character) or the triple
// (order, gens, vals) with chi(gens_i) = zeta_order^vals_i.
struct CharacterArg {
    bool given = false;
    std::uint64_t order = 0;
    std::vector<std::uint64_t> gens, vals;
};

// Largest level whose character a request may build. A character holds one 32-bit entry per
// residue, and the dimension formulas, the conductor and the restrictions walk over all
// residues of the level and of its divisors. At 10^7 a table is 40 MB and a dimension takes
// well under a second; the modular-symbol spaces of such levels are far beyond reach anyway.
inline constexpr std::uint64_t MAX_CHARACTER_LEVEL = 10'000'000;
// Largest number of generators of a given character: its table is built by a walk that visits
// every unit once per generator. (Z/nZ)* needs at most 9 generators below 10^7, so repeated or
// redundant generators still have room.
inline constexpr std::size_t MAX_CHARACTER_GENERATORS = 32;

// "level N = {} out of range" for a level above MAX_CHARACTER_LEVEL.
std::optional<std::string> check_character_level(std::uint64_t n);

// The character modulo n: the trivial one for no triple, else the one the triple describes;
// the level and generator-count limits, then the messages of Character::from_generators.
qn::Result<Character> character(std::uint64_t n, const CharacterArg& chi);

// Messages of the argument forms that only one face has, side by side: the JSON call reads a
// character as an array, Python as a tuple.
struct FaceText {
    const char* json;
    const char* python;
};
inline constexpr FaceText CHARACTER_FORM = {
    "chi must be [order, gens, vals], gens and vals lists of the same length",
    "argument 'chi': expected a tuple of 3 items (order, gens, vals), got %zd"};

// ---- Requests

// "characters": one representative of each Galois orbit of Dirichlet characters modulo n, the
// member of least index (mixed-radix digits of its exponent vector, first generator least
// significant), in increasing order of index.
inline constexpr std::uint64_t MAX_CHARACTERS_MODULUS = 10'000'000;
struct CharacterRow {
    std::uint64_t order = 1;
    std::uint64_t conductor = 1;
    bool even = true;
    std::vector<std::uint64_t> gens;
    std::vector<std::uint64_t> vals;
};
qn::Result<std::vector<CharacterRow>> characters(std::uint64_t n);

// "dims": dimensions of S_k(N, chi), E_k(N, chi), the sign-0 modular symbols and
// S_k^new(N, chi) for the character in minimal form.
struct DimsRequest {
    std::uint64_t n, k;
    CharacterArg chi;
};
struct Dims {
    std::uint64_t order = 1;
    std::uint64_t conductor = 1;
    std::uint64_t cusp = 0;
    std::uint64_t eisenstein = 0;
    std::uint64_t modsym = 0;
    std::int64_t new_dim = 0;
};
qn::Result<Dims> dims(const DimsRequest& request);

// "level_data": the invariants of X0(N). The Python function runs with the interpreter lock
// held and refuses levels above QUICK_MAX_LEVEL ("level N = {} out of range"); the JSON call
// takes the engine's own range.
inline constexpr std::uint64_t QUICK_MAX_LEVEL = std::uint64_t{1} << 31;
std::optional<std::string> check_quick_level(std::uint64_t n);
qn::Result<LevelData> level_data(std::uint64_t n);

// "hecke_charpoly" and "commute": weight 2 modulo a prime p (default DEFAULT_P).
struct HeckeCharpoly {
    std::uint64_t n, q, p = DEFAULT_P;
};
qn::Result<ModP> hecke_charpoly(const HeckeCharpoly& request);
struct Commute {
    std::uint64_t n, q, r, p = DEFAULT_P;
};
qn::Result<bool> commute(const Commute& request);

// The fingerprint of a coefficient list (constant term first) answered beside the Hecke
// polynomial: h = (h * 1000003 + c) mod (2^61 - 1) over the list, from 0.
std::uint64_t charpoly_hash(std::span<const std::uint64_t> coefficients);

// "charpoly_exact" and "batch_exact": weight 2 over the integers.
struct ExactCharpoly {
    std::uint64_t n, q;
};
qn::Result<exact::Exact> charpoly_exact(const ExactCharpoly& request);
struct BatchExact {
    std::vector<std::uint64_t> levels;
    std::uint64_t q;
};
qn::Result<std::vector<qn::Result<exact::Exact>>> batch_exact(const BatchExact& request);

// "estimate" (the rules of modsym::validate, then the cost model) and "estimate_newforms"
// (the character tables of every divisor of the level, then the cost model).
struct EstimateRequest {
    std::uint64_t n, q;
};
qn::Result<estimate::Estimate> estimate(const EstimateRequest& request);
struct EstimateNewforms {
    std::uint64_t n, k, bound = 100;
};
qn::Result<estimate::NewformsEstimate> estimate_newforms(const EstimateNewforms& request);

// "charpoly" (over cyclotomic integers) and "charpoly_mod" (modulo a prime ell = 1 mod the
// character's order, for the character in minimal form).
struct GeneralCharpoly {
    std::uint64_t n, k, q;
    std::int32_t sign = 0;
    CharacterArg chi;
};
qn::Result<general_exact::ExactGeneral> charpoly(const GeneralCharpoly& request);
struct ModCharpoly {
    std::uint64_t dim, ell, zeta;
    std::vector<std::uint64_t> charpoly;
};
qn::Result<ModCharpoly> charpoly_mod(const GeneralCharpoly& request);

// "newspace" and "newforms": the Galois orbits of S_k^new(N, [chi]), factored by `factorer`,
// and with a bound the labelled trace forms of the orbits.
struct NewspaceRequest {
    std::uint64_t n, k;
    CharacterArg chi;
    std::optional<std::uint64_t> bound;   // newforms only
};
struct NewspaceAnswer {
    newspace::NewspaceOrbits orbits;
    std::vector<traces::LabelledOrbit> labelled;   // newforms only
};
qn::Result<NewspaceAnswer> newspace(const NewspaceRequest& request, const orbits::FactorCallback& factorer);

// The engine's own factoriser (poly::factor) as the callback of newspace: what the JSON call
// hands the engine. It keeps no state, so the engine may call it from several threads.
orbits::FactorCallback engine_factorer();

// "rational_newforms": the rational newforms of level N with a_p for p <= bound.
inline constexpr std::uint64_t DEFAULT_NEWFORMS_BOUND = 1000;
struct RationalNewforms {
    std::uint64_t n, bound = DEFAULT_NEWFORMS_BOUND;
};
qn::Result<newforms::Newforms> rational_newforms(const RationalNewforms& request);

}  // namespace modsym::requests
