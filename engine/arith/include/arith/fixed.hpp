#pragma once
// Fixed-point reals: a big integer x with a precision `bits` stands for x / 2^bits. Each
// caller chooses and carries the precision; values are added only at equal precision and
// moved to a smaller one by a right shift (which rounds toward minus infinity). The one
// kit of the class-group, regulator and number-field code: conversion to doubles, the
// logarithm, square roots and the decimal text of a value.
//
// The logarithm reduces its argument to [1, 2) by a power of two, then by two tables of
// ln(1 + i/256) and ln(1 + j/65536), and ends with the atanh series on an argument below
// 2^-17. Tables and ln 2 are kept process-wide and rebuilt only when a call needs more
// precision than they hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bigint/bigint.hpp"

namespace real {

// x / 2^bits as a double; +-infinity and signed zeros beyond the double range.
double to_f64(const BigInt& x, std::uint32_t bits);

// 2 atanh(t / 2^bits) at `bits` fractional bits, by the odd power series with truncated
// terms; for 0 <= t < 2^bits.
BigInt two_atanh(const BigInt& t, std::uint32_t bits);

// ln(x / 2^bits) at `bits` fractional bits; unwinds with "assertion failed: x.is_positive()"
// for x <= 0.
BigInt ln_fixed(const BigInt& x, std::uint32_t bits);

// floor(sqrt(n) 2^bits) for an integer n >= 0.
BigInt sqrt_fixed(const BigInt& n, std::uint32_t bits);

// ln n in double precision for n > 0, from the top 60 bits of n.
double ln_big(const BigInt& n);

// The decimal text of x / 2^bits with `digits` significant digits (0 counts as 1), rounded
// half up on the magnitude: "3.142", "10.00", "0.10", "1.23e-5", "-2.50". The integer part is
// never shortened, and at least one fractional digit is written. Callers pass bits >= 1.
std::string fixed_to_decimal(const BigInt& x, std::uint32_t bits, std::size_t digits);

}  // namespace real
