#pragma once
// Argument and result conversions shared by the module's functions. Every Python integer
// goes through one conversion, `int_arg` (machine integers, range-checked) or `big_arg` (any
// size), both built on the object's __index__: a non-integer is a TypeError and a value
// outside the range an OverflowError, each naming the argument.
#include <Python.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"

namespace native {

// Raises TypeError "argument '<name>' must be <what>, not <type>".
void type_error(const char* name, const char* what, PyObject* got);

// A machine integer (std::uint64_t, std::int64_t or std::int32_t) from any object with
// __index__. `what` names the accepted form in the TypeError ("int", or "a sequence of
// integers" for an item of one). Returns false with the exception set.
template <class T>
bool int_arg(PyObject* value, const char* name, T& out, const char* what = "int");

// An integer of any size, the same way.
bool big_arg(PyObject* value, const char* name, BigInt& out, const char* what = "int");

// A sequence other than a str whose items convert by int_arg; the TypeError of a value that
// is no sequence says `what`, that of an item `item_what`. Polls for signals while it walks a
// long sequence.
template <class T>
bool ints_arg(PyObject* value, const char* name, std::vector<T>& out, const char* what, const char* item_what);

// A Python bool or a NumPy bool; anything else, an int included, is a TypeError.
bool bool_arg(PyObject* value, const char* name, bool& out);

// A new dict filled in insertion order. `set` takes over the new reference `value`; the first
// failure (a null value or a failed insertion) is kept and `release` then returns null with
// the Python exception set.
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

// A Python list of convert(x) for every x of xs (each a new reference); null with the
// exception set when a conversion or the list fails. Polls for signals on long lists.
template <class Range, class F>
PyObject* py_list(const Range& xs, F convert) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(std::size(xs)));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& x : xs) {
        PyObject* v = (i & 0xFFFF) != 0 || PyErr_CheckSignals() == 0 ? convert(x) : nullptr;
        if (!v) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, i++, v);   // steals v
    }
    return list;
}

inline PyObject* py_u64(std::uint64_t x) { return PyLong_FromUnsignedLongLong(x); }
inline PyObject* py_i64(std::int64_t x) { return PyLong_FromLongLong(x); }
inline PyObject* py_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }
inline PyObject* py_str(std::string_view s) {
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}
// None for an absent value.
inline PyObject* py_none() {
    Py_INCREF(Py_None);
    return Py_None;
}

// The tuple (p, a) of an unsigned prime and a signed value, as in lists of (p, a_p).
inline PyObject* py_pair(std::uint64_t p, std::int64_t a) {
    return Py_BuildValue("(KL)", static_cast<unsigned long long>(p), static_cast<long long>(a));
}

// A Python int of any size; null with an exception set on failure.
PyObject* to_py(const BigInt& x);
// Lists of Python ints, of lists of them, and of str.
PyObject* py1(std::span<const BigInt> xs);
PyObject* py2(std::span<const std::vector<BigInt>> rows);
PyObject* py_u64s(std::span<const std::uint64_t> xs);
PyObject* py_strs(std::span<const std::string> xs);

// A module function taking positional and keyword arguments, as PyMethodDef wants it.
inline constexpr int FLAGS = METH_VARARGS | METH_KEYWORDS;
template <auto F>
PyCFunction method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

// Parses the positional and keyword arguments of a function into PyObject pointers, as
// PyArg_ParseTupleAndKeywords with a format of "O"s.
template <class... Out>
bool parse(PyObject* args, PyObject* kwargs, const char* format, const char* const* keywords, Out*... out) {
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), out...) != 0;
}

// Raises ValueError with the message of a failed check; false then, true for none.
bool value_error(const std::optional<std::string>& message);

// True for a value; ValueError with the message of an error (false then).
template <class T>
bool value_or_raise(const qn::Result<T>& r) {
    return r.ok() || value_error(r.error());
}

}  // namespace native
