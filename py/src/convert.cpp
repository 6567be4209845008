/*
 * Converts Python arguments to C++ values and C++ results back to Python objects. Integer
 * arguments first pass through index_of, which turns a value into an exact int, and are then read
 * as a machine word or, when too large for 64 bits, carried over as hexadecimal text. Sequence
 * arguments apply the same integer conversion item by item, and list results are built by py_list
 * from a per-item converter. Failures are reported as a false or null return with the Python
 * exception already set, so callers must return at once without calling further into Python.
 */
#include "convert.hpp"

#include <cstring>
#include <limits>
#include <memory>

namespace native {

// If the type's name cannot be read, the exception from that lookup stays set in place of the
// TypeError, so the caller still finds one pending.
void type_error(const char* name, const char* what, PyObject* got) {
    PyObject* type_name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(got)), "__name__");
    if (!type_name) return;
    PyErr_Format(PyExc_TypeError, "argument '%s' must be %s, not %U", name, what, type_name);
    Py_DECREF(type_name);
}

namespace {

// The int behind `value`'s __index__ (a new reference), or null with TypeError naming the
// argument (other failures of __index__ pass through).
PyObject* index_of(PyObject* value, const char* name, const char* what) {
    PyObject* index = PyNumber_Index(value);
    if (!index && PyErr_ExceptionMatches(PyExc_TypeError)) {
        // The pending TypeError has to go first, because type_error looks up an attribute and that
        // must not start with an exception set.
        PyErr_Clear();
        type_error(name, what, value);
    }
    return index;
}

template <class T>
constexpr const char* RANGE = "";
template <>
constexpr const char* RANGE<std::uint64_t> = "an unsigned 64-bit integer";
template <>
constexpr const char* RANGE<std::int64_t> = "a signed 64-bit integer";
template <>
constexpr const char* RANGE<std::int32_t> = "a signed 32-bit integer";

}  // namespace

// On failure `out` may already hold a meaningless value, so callers must read it only after a true
// return.
template <class T>
bool int_arg(PyObject* value, const char* name, T& out, const char* what) {
    PyObject* index = index_of(value, name, what);
    if (!index) return false;
    bool fits;
    if constexpr (std::is_same_v<T, std::uint64_t>) {
        const unsigned long long x = PyLong_AsUnsignedLongLong(index);
        // All bits set is both the error return and the valid value 2^64 - 1, so the pending
        // exception tells them apart. A Python -1 sets one and is refused.
        fits = !(x == static_cast<unsigned long long>(-1) && PyErr_Occurred());
        out = x;
    } else {
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(index, &overflow);
        // Overflow covers values beyond 64 bits, and the limits narrow the rest to T: 2147483648
        // reads without overflow but is refused for a 32-bit target.
        fits = overflow == 0 && !(x == -1 && PyErr_Occurred()) && x >= std::numeric_limits<T>::min() &&
               x <= std::numeric_limits<T>::max();
        out = static_cast<T>(x);
    }
    Py_DECREF(index);
    if (fits) return true;
    // The interpreter's own overflow message is dropped for one that names the argument and the
    // range.
    PyErr_Clear();
    PyErr_Format(PyExc_OverflowError, "argument '%s': out of range for %s", name, RANGE<T>);
    return false;
}

template bool int_arg<std::uint64_t>(PyObject*, const char*, std::uint64_t&, const char*);
template bool int_arg<std::int64_t>(PyObject*, const char*, std::int64_t&, const char*);
template bool int_arg<std::int32_t>(PyObject*, const char*, std::int32_t&, const char*);

// Values from -2^63 to 2^63 - 1 take the direct path; 2^63 is the first positive one to go through
// text. `out` is written only on success.
bool big_arg(PyObject* value, const char* name, BigInt& out, const char* what) {
    PyObject* index = index_of(value, name, what);
    if (!index) return false;
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (overflow == 0) {
        Py_DECREF(index);
        if (x == -1 && PyErr_Occurred()) return false;
        out = BigInt(static_cast<std::int64_t>(x));
        return true;
    }
    // The limited API has no byte-array conversion of ints: through hexadecimal text,
    // "0x1f" or "-0x1f".
    PyObject* hex = PyNumber_ToBase(index, 16);
    Py_DECREF(index);
    if (!hex) return false;
    PyObject* bytes = PyUnicode_AsUTF8String(hex);
    Py_DECREF(hex);
    if (!bytes) return false;
    const char* text = PyBytes_AsString(bytes);
    const bool negative = text[0] == '-';
    BigInt magnitude;
    // The digits start after "0x" or "-0x", at offset 2 or 3, since with an explicit base of 16
    // GMP does not accept the prefix. The sign is applied afterwards.
    const bool ok = mpz_set_str(magnitude.raw(), text + (negative ? 3 : 2), 16) == 0;
    Py_DECREF(bytes);
    if (!ok) {
        PyErr_Format(PyExc_SystemError, "argument '%s': unreadable integer", name);
        return false;
    }
    out = negative ? -std::move(magnitude) : std::move(magnitude);
    return true;
}

// On failure `out` keeps the items converted so far. The length is read once, so a sequence that
// shrinks while an item's __index__ runs ends in the IndexError of the item lookup.
template <class T>
bool ints_arg(PyObject* value, const char* name, std::vector<T>& out, const char* what, const char* item_what) {
    // A str is itself a sequence, so it is refused here to get the message about the whole
    // argument rather than one about its first character.
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        type_error(name, what, value);
        return false;
    }
    const Py_ssize_t size = PySequence_Size(value);
    if (size < 0) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        // A sequence's length is the caller's to choose: let a pending Ctrl-C through.
        if ((i & 0xFFFF) == 0 && PyErr_CheckSignals() != 0) return false;
        PyObject* item = PySequence_GetItem(value, i);
        if (!item) return false;
        T x;
        const bool ok = int_arg(item, name, x, item_what);
        Py_DECREF(item);
        if (!ok) return false;
        out.push_back(x);
    }
    return true;
}

template bool ints_arg<std::uint64_t>(PyObject*, const char*, std::vector<std::uint64_t>&, const char*, const char*);
template bool ints_arg<std::int64_t>(PyObject*, const char*, std::vector<std::int64_t>&, const char*, const char*);

// NumPy's type is recognised by its module and name, which avoids depending on NumPy's headers or
// importing it.
bool bool_arg(PyObject* value, const char* name, bool& out) {
    if (PyBool_Check(value)) {
        out = value == Py_True;
        return true;
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    PyObject* type_name = module ? PyObject_GetAttrString(type, "__name__") : nullptr;
    const bool numpy = module && type_name && PyUnicode_Check(module) && PyUnicode_Check(type_name) &&
                       PyUnicode_CompareWithASCIIString(module, "numpy") == 0 &&
                       (PyUnicode_CompareWithASCIIString(type_name, "bool_") == 0 ||
                        PyUnicode_CompareWithASCIIString(type_name, "bool") == 0);
    Py_XDECREF(module);
    Py_XDECREF(type_name);
    // A failed attribute lookup just means the value is no NumPy bool, so its exception gives way
    // to the TypeError below.
    PyErr_Clear();
    if (!numpy) {
        type_error(name, "bool", value);
        return false;
    }
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return false;
    out = truth == 1;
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

// A row that fails makes py1 return null, on which the outer py_list releases the rows already
// built.
PyObject* py2(std::span<const std::vector<BigInt>> rows) {
    return py_list(rows, [](const std::vector<BigInt>& row) { return py1(row); });
}

PyObject* py_u64s(std::span<const std::uint64_t> xs) { return py_list(xs, py_u64); }

PyObject* py_strs(std::span<const std::string> xs) {
    return py_list(xs, [](const std::string& x) { return py_str(x); });
}

bool value_error(const std::optional<std::string>& message) {
    if (!message) return true;
    PyErr_SetString(PyExc_ValueError, message->c_str());
    return false;
}

}  // namespace native
