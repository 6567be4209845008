#include "convert.hpp"

#include <memory>

#include "frame.hpp"

namespace native {

bool u64_arg(PyObject* value, const char* name, std::uint64_t& out) {
    PyObject* index = PyNumber_Index(value);
    if (!index) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            type_error(name, "int", value);
        }
        return false;
    }
    const unsigned long long n = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_OverflowError, "argument '%s': out of range for an unsigned 64-bit integer", name);
        return false;
    }
    out = n;
    return true;
}

bool lk(std::uint64_t n, std::uint64_t k) {
    if (n == 0) {
        PyErr_SetString(PyExc_ValueError, "the level must be a positive integer");
        return false;
    }
    if (k < 2 || k >= (std::uint64_t{1} << 31)) {
        PyErr_SetString(PyExc_ValueError, "the weight must be an integer 2 <= k < 2^31");
        return false;
    }
    return true;
}

PyObject* to_py(const BigInt& x) {
    if (auto small = x.to_i64()) return PyLong_FromLongLong(*small);
    // The limited API has no byte-array constructor for ints: go through hexadecimal text.
    const std::size_t digits = mpz_sizeinbase(x.raw(), 16) + 2;
    std::unique_ptr<char[]> text(new char[digits + 1]);
    mpz_get_str(text.get(), 16, x.raw());
    return PyLong_FromString(text.get(), nullptr, 16);
}

PyObject* py1(std::span<const BigInt> xs) { return py_list(xs, [](const BigInt& x) { return to_py(x); }); }

PyObject* py2(std::span<const std::vector<BigInt>> rows) {
    return py_list(rows, [](const std::vector<BigInt>& row) { return py1(row); });
}

}  // namespace native
