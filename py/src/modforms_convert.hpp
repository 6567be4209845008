#pragma once
// Conversions shared by the modular-forms submodules `modsym` and `mf`.
#include <Python.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace native {

// A dict filled in insertion order. `set` takes over the new reference `value`; the first
// failure (a null value or a failed insertion) is kept and `release` then returns null
// with the Python exception set.
class Dict {
public:
    Dict() : dict_(PyDict_New()), ok_(dict_ != nullptr) {}
    ~Dict() { Py_XDECREF(dict_); }
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;

    Dict& set(const char* key, PyObject* value) {
        if (ok_ && (!value || PyDict_SetItemString(dict_, key, value) < 0)) ok_ = false;
        Py_XDECREF(value);
        return *this;
    }
    PyObject* release() {
        if (!ok_) return nullptr;
        PyObject* d = dict_;
        dict_ = nullptr;
        return d;
    }

private:
    PyObject* dict_;
    bool ok_;
};

inline PyObject* py_u64(std::uint64_t x) { return PyLong_FromUnsignedLongLong(x); }
inline PyObject* py_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }
inline PyObject* py_str(std::string_view s) {
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// A list of Python ints from unsigned 64-bit numbers.
PyObject* py_u64s(std::span<const std::uint64_t> xs);
// A list of Python str.
PyObject* py_strs(std::span<const std::string> xs);

// A sequence of unsigned 64-bit integers (a str is refused): TypeError naming the argument
// for a non-sequence or an element that is no integer, OverflowError for an element out of
// range. Returns false with the exception set.
bool u64s_arg(PyObject* value, const char* name, std::vector<std::uint64_t>& out);

// A signed 32-bit argument: an integer (or object with __index__) in -2^31 .. 2^31 - 1;
// OverflowError outside, TypeError for a non-integer, both naming the argument.
bool i32_arg(PyObject* value, const char* name, std::int32_t& out);

// "the level must be a positive integer" as ValueError for n = 0. Returns false then.
bool level_arg(std::uint64_t n);

}  // namespace native
