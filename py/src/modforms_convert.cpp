/*
 * Turns C++ vectors into Python lists and Python arguments into fixed-width C++ integers for the
 * modular-forms entry points. The argument readers share one contract: true with the output
 * filled, or false with a Python exception set, so callers can chain them and return null at once.
 */
#include "modforms_convert.hpp"

#include "convert.hpp"
#include "frame.hpp"

namespace native {

PyObject* py_u64s(std::span<const std::uint64_t> xs) { return py_list(xs, py_u64); }

PyObject* py_strs(std::span<const std::string> xs) {
    return py_list(xs, [](const std::string& x) { return py_str(x); });
}

bool u64s_arg(PyObject* value, const char* name, std::vector<std::uint64_t>& out) {
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        type_error(name, "a sequence of int", value);
        return false;
    }
    const Py_ssize_t size = PySequence_Size(value);
    if (size < 0) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        // The size is read once, so a sequence that shrinks meanwhile fails here; out then keeps
        // the items already read.
        PyObject* item = PySequence_GetItem(value, i);
        if (!item) return false;
        std::uint64_t x;
        const bool ok = u64_arg(item, name, x);
        Py_DECREF(item);
        if (!ok) return false;
        out.push_back(x);
    }
    return true;
}

bool i32_arg(PyObject* value, const char* name, std::int32_t& out) {
    PyObject* index = PyNumber_Index(value);
    if (!index) {
        // Only the TypeError is reworded to name the argument; other exceptions raised by
        // __index__ pass through.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            type_error(name, "int", value);
        }
        return false;
    }
    int overflow = 0;
    // For 2^70 this returns -1 with overflow set and no exception, so the range test below must
    // look at overflow too.
    const long long x = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (x == -1 && PyErr_Occurred()) return false;
    if (overflow != 0 || x < INT32_MIN || x > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "argument '%s': out of range for a signed 32-bit integer", name);
        return false;
    }
    out = static_cast<std::int32_t>(x);
    return true;
}

bool level_arg(std::uint64_t n) {
    if (n != 0) return true;
    PyErr_SetString(PyExc_ValueError, "the level must be a positive integer");
    return false;
}

}  // namespace native
