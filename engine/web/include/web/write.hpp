#pragma once
// Value writers of the JSON call: every BigInt leaves as a decimal string, and integer
// vectors and matrices as one compact text when the request asks for "wire": "csv".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bigint/bigint.hpp"
#include "web/json.hpp"

namespace web {

// The decimal text of each integer ("-" before negatives, no "+", no leading zeros).
std::vector<std::string> big(std::span<const BigInt> xs);

// The same as a JSON array of strings, whatever the "wire".
Json strings(std::span<const BigInt> xs);

// Words (or sizes, which are 32-bit on wasm32) as a JSON array of integers.
template <class Words>
Json words(const Words& xs) {
    Array a;
    a.reserve(xs.size());
    for (auto x : xs) a.emplace_back(static_cast<std::uint64_t>(x));
    return Json(std::move(a));
}

// True exactly when the request's "wire" is the string "csv".
bool wire_csv(const Json& request);

// An integer vector: "1,-2,30" under the csv wire, else ["1","-2","30"].
Json zvec(std::span<const BigInt> xs, const Json& request);

// An integer matrix held row by row in `entries` (rows x cols): "1,2;3,4" under the csv
// wire (no rows give "", rows of width 0 give empty pieces), else [["1","2"],["3","4"]].
Json zrows(std::span<const BigInt> entries, std::size_t rows, std::size_t cols, const Json& request);

// The assumptions behind a class-group answer: "GRH", then the two unproven steps when
// their flags are false, then the sentences of `assumed_primes`.
Json assumes_with(bool roots_of_unity_proven, bool certified, std::span<const BigInt> primes);

// "{p} is prime (Baillie-PSW)" for each prime whose primality an answer assumes.
Json assumed_primes(std::span<const BigInt> primes);

// A double as the reply carries it: non-finite values become null.
Json number(double d);


}  // namespace web
