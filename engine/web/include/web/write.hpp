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

// True exactly when the request's "wire" is the string "csv".
bool wire_csv(const Json& request);

// An integer vector: "1,-2,30" under the csv wire, else ["1","-2","30"].
Json zvec(std::span<const BigInt> xs, const Json& request);

// An integer matrix held row by row in `entries` (rows x cols): "1,2;3,4" under the csv
// wire (no rows give "", rows of width 0 give empty pieces), else [["1","2"],["3","4"]].
Json zrows(std::span<const BigInt> entries, std::size_t rows, std::size_t cols, const Json& request);

// The assumptions behind a class-group answer: "GRH", then the two unproven steps when
// their flags are false, then "{p} is prime (Baillie-PSW)" for each prime given.
Json assumes_with(bool roots_of_unity_proven, bool certified, std::span<const BigInt> primes);

// A double as the reply carries it: non-finite values become null.
Json number(double d);


}  // namespace web
