#pragma once
// Argument and result conversions shared by the module's functions.
#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"

namespace native {

// An unsigned 64-bit argument: any integer (or object with __index__) in 0 .. 2^64 - 1.
// A negative or too large value is an OverflowError, a non-integer a TypeError; both name
// the argument. Returns false with the exception set.
bool u64_arg(PyObject* value, const char* name, std::uint64_t& out);

// Checks a level and a weight: 1 <= n, then 2 <= k < 2^31; raises ValueError otherwise
// (the level is reported first). Returns false with the exception set.
bool lk(std::uint64_t n, std::uint64_t k);

// A Python int of any size; null with an exception set on failure.
PyObject* to_py(const BigInt& x);
// A list of Python ints, and a list of such lists.
PyObject* py1(std::span<const BigInt> xs);
PyObject* py2(std::span<const std::vector<BigInt>> rows);

}  // namespace native
