#pragma once
// The integer side of the factoriser: schoolbook routines on integer polynomials, the
// same modulo a big modulus m = p^k, Hensel lifting and Zassenhaus recombination. Shared by
// the sources of this component and its tests; not part of the public face.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "arith/zpoly.hpp"
#include "core/parallel.hpp"
#include "poly/factor.hpp"
#include "poly/modp.hpp"

namespace poly {

// --- integer polynomials (arith/zpoly.hpp for the rest) ---
// The coefficients of a modulo p as integers in [0, p).
UniPolyZ to_z(const UniPolyModP& a);

// --- Hensel lifting (arithmetic modulo p^k: arith/zpoly_mod.hpp) ---
// Lifts f = lc(f) * g * h (mod p), g and h monic and coprime, to f = lc(f) * G * H (mod p^k).
std::pair<UniPolyZ, UniPolyZ> hensel_pair(const UniPolyZ& f, const UniPolyModP& g, const UniPolyModP& h,
                                          std::uint64_t p, std::uint32_t k);
// Lifts f = lc(f) * prod factors (mod p) to p^k through a tree balanced by factor count.
std::vector<UniPolyZ> hensel(const UniPolyZ& f, const std::vector<UniPolyModP>& factors, std::uint64_t p,
                             std::uint32_t k);

// --- distinct-degree factorisation with a watcher ---
// Called at stages of the split with the parts found so far, a degree d such that every
// irreducible factor of degree at most d is among them, and the degree of the product of the
// factors not yet found; returning true ends the split.
using DdfStop = qn::FunctionRef<bool(const std::vector<DdfPart>&, std::uint64_t, std::uint64_t)>;
using DdfWatch = const DdfStop*;
// ddf, absent when the watcher ended it.
std::optional<std::vector<DdfPart>> ddf_watched(const UniPolyModP& f, std::uint64_t p, DdfWatch watch);

// --- Zassenhaus ---
// f modulo p when p is a good prime for f: p does not divide lc(f) and f stays square-free
// modulo p.
std::optional<UniPolyModP> good_reduction(const UniPolyZ& f, std::uint64_t p);
// Seed of the equal-degree splitting inside the integer factoriser.
inline constexpr std::uint64_t ZASSENHAUS_SEED = 0x9e3779b97f4a7c15ULL;

// Irreducible factors of a square-free primitive f with positive leading coefficient.
std::vector<UniPolyZ> factor_squarefree(const UniPolyZ& f);
// Exhaustive subset recombination of lifted factors modulo P (half = floor(P / 2));
// `degrees[d]` says whether a factor of degree d is still possible.
std::vector<UniPolyZ> recombine(const UniPolyZ& f, std::vector<UniPolyZ> lifted, const BigInt& P,
                                const BigInt& half, std::size_t n, const std::vector<bool>& degrees);

}  // namespace poly
