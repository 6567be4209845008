#pragma once
// Argument and result conversions shared by the module's functions.
#include <Python.h>

#include <cstdint>
#include <iterator>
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

// A Python list of convert(x) for every x of xs (each a new reference); null with the
// exception set when a conversion or the list fails.
template <class Range, class F>
PyObject* py_list(const Range& xs, F convert) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(std::size(xs)));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& x : xs) {
        PyObject* v = convert(x);
        if (!v) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, i++, v);   // steals v
    }
    return list;
}

// The tuple (p, a) of an unsigned prime and a signed value, as in lists of (p, a_p).
inline PyObject* py_pair(std::uint64_t p, std::int64_t a) {
    return Py_BuildValue("(KL)", static_cast<unsigned long long>(p), static_cast<long long>(a));
}

// A module function taking positional and keyword arguments, as PyMethodDef wants it.
inline constexpr int FLAGS = METH_VARARGS | METH_KEYWORDS;
template <auto F>
PyCFunction method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

// A Python int of any size; null with an exception set on failure.
PyObject* to_py(const BigInt& x);
// A list of Python ints, and a list of such lists.
PyObject* py1(std::span<const BigInt> xs);
PyObject* py2(std::span<const std::vector<BigInt>> rows);

}  // namespace native
