// The submodule `ap`: the elliptic-curve engine seen from Python. `ap` is quick (one prime,
// on the calling thread with the lock held); the lists and the moments run in the guarded
// frame on a pool of their own.
#include "ap.hpp"

// g++ 12 mistakes the destruction of a moved-from result in the pooled job for a delete of
// a stack object (a known false positive of -Wfree-nonheap-object with std::variant).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ap/ap.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "convert.hpp"
#include "frame.hpp"

namespace native {

namespace {

using u64 = std::uint64_t;

// Largest bound of an a_p list handed to Python. Each prime becomes a 2-tuple of ints
// (about 130 bytes beside the engine's 32-byte pair), so 10^9 (50.8 million primes) stays
// near 8 GB; the engine's own, larger limit counts its list alone.
constexpr u64 PY_MAX_N = 1'000'000'000;

// Conversions walk sequences whose length the caller chooses (a lazy sequence may be
// endless): let a pending Ctrl-C through every so often.
constexpr u64 SIGNAL_MASK = 0xffff;

bool check_signals(u64 i) { return (i & SIGNAL_MASK) != 0 || PyErr_CheckSignals() == 0; }

// The coefficient list of one curve as converted: its first five items and its length.
struct Coefficients {
    std::array<std::int64_t, 5> a{};
    Py_ssize_t count = 0;
};

// Any sequence but a str whose items are integers in the signed 64-bit range. Every item is
// converted, whatever the length, which `to_curve` checks afterwards. Returns false with
// TypeError or OverflowError set, naming the argument.
bool coefficients_arg(PyObject* value, const char* name, Coefficients& out) {
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        type_error(name, "a sequence of integers", value);
        return false;
    }
    const Py_ssize_t len = PySequence_Size(value);
    if (len < 0) return false;
    for (Py_ssize_t i = 0; i < len; ++i) {
        if (!check_signals(static_cast<u64>(i))) return false;
        PyObject* item = PySequence_GetItem(value, i);
        if (!item) return false;
        PyObject* index = PyNumber_Index(item);
        if (!index) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                type_error(name, "a sequence of integers", item);
            }
            Py_DECREF(item);
            return false;
        }
        Py_DECREF(item);
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (overflow) {
            PyErr_Format(PyExc_OverflowError, "argument '%s': out of range for a signed 64-bit integer", name);
            return false;
        }
        if (x == -1 && PyErr_Occurred()) return false;
        if (i < 5) out.a[static_cast<std::size_t>(i)] = x;
    }
    out.count = len;
    return true;
}

// native::curve: five coefficients make the curve, whose own refusal is a ValueError.
std::optional<ap::EllipticCurve> to_curve(const Coefficients& c) {
    if (c.count != 5) {
        PyErr_SetString(PyExc_ValueError, "a curve is [a1, a2, a3, a4, a6]");
        return std::nullopt;
    }
    auto E = ap::EllipticCurve::create(c.a);
    if (!E) {
        PyErr_SetString(PyExc_ValueError, E.error().c_str());
        return std::nullopt;
    }
    return std::move(E).value();
}

PyObject* ap_py(const std::optional<std::int64_t>& a) {
    if (a) return PyLong_FromLongLong(*a);
    Py_INCREF(Py_None);
    return Py_None;
}

// [(p, a_p or None)], in the engine's order.
PyObject* aplist_py(const ap::ApList& list) {
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(list.size()));
    if (!out) return nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
        PyObject* pair = check_signals(i) ? Py_BuildValue("(KN)", static_cast<unsigned long long>(list[i].first),
                                                          ap_py(list[i].second))
                                          : nullptr;
        if (!pair) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SetItem(out, static_cast<Py_ssize_t>(i), pair);   // steals pair
    }
    return out;
}

bool threads_or_default(PyObject* value, u64& out) {
    out = 0;
    return !value || threads_arg(value, out);
}

// ap(a, p)
PyObject* ap_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* keywords[] = {"a", "p", nullptr};
        PyObject *a_obj = nullptr, *p_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:ap", const_cast<char**>(keywords), &a_obj, &p_obj))
            return nullptr;
        Coefficients a;
        u64 p;
        if (!coefficients_arg(a_obj, "a", a) || !u64_arg(p_obj, "p", p)) return nullptr;
        // The prime is checked before the curve is built.
        if (p < 2 || p >= ap::P_LIMIT || !nmod::is_prime(p)) {
            PyErr_Format(PyExc_ValueError, "p = %llu must be a prime below 2^62", static_cast<unsigned long long>(p));
            return nullptr;
        }
        auto E = to_curve(a);
        if (!E) return nullptr;
        return ap_py(E->ap(p));
    });
}

// The bound of one a_p list, or of several over the same primes, against PY_MAX_N.
bool check_list_bound(u64 n) {
    if (n <= PY_MAX_N) return true;
    PyErr_SetString(PyExc_ValueError, ("a_p list bound above 10^9: n = " + std::to_string(n)).c_str());
    return false;
}

bool check_lists_bound(u64 n, std::size_t curves) {
    if (curves != 0 && !check_list_bound(n)) return false;
    auto e = ap::check_list_entries(curves, n, ntheory::prime_count_bound(PY_MAX_N));
    if (!e) return true;
    PyErr_SetString(PyExc_ValueError, e->c_str());
    return false;
}

// aplist(a, n, threads=0)
PyObject* aplist_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* keywords[] = {"a", "n", "threads", nullptr};
        PyObject *a_obj = nullptr, *n_obj = nullptr, *threads_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:aplist", const_cast<char**>(keywords), &a_obj, &n_obj,
                                         &threads_obj))
            return nullptr;
        Coefficients a;
        u64 n, threads;
        if (!coefficients_arg(a_obj, "a", a) || !u64_arg(n_obj, "n", n) || !threads_or_default(threads_obj, threads))
            return nullptr;
        auto E = to_curve(a);
        if (!E || !check_list_bound(n)) return nullptr;
        auto list = guarded([&] { return ap::aplist(*E, n); }, threads);
        if (!list) return nullptr;
        return aplist_py(*list);
    });
}

// aplist_many(curves, n, threads=0)
PyObject* aplist_many_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* keywords[] = {"curves", "n", "threads", nullptr};
        PyObject *curves_obj = nullptr, *n_obj = nullptr, *threads_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:aplist_many", const_cast<char**>(keywords), &curves_obj,
                                         &n_obj, &threads_obj))
            return nullptr;
        if (PyUnicode_Check(curves_obj) || !PySequence_Check(curves_obj)) {
            type_error("curves", "a sequence of sequences of integers", curves_obj);
            return nullptr;
        }
        const Py_ssize_t count = PySequence_Size(curves_obj);
        if (count < 0) return nullptr;
        std::vector<Coefficients> lists;
        for (Py_ssize_t i = 0; i < count; ++i) {
            if (!check_signals(static_cast<u64>(i))) return nullptr;
            PyObject* item = PySequence_GetItem(curves_obj, i);
            if (!item) return nullptr;
            Coefficients c;
            const bool ok = coefficients_arg(item, "curves", c);
            Py_DECREF(item);
            if (!ok) return nullptr;
            lists.push_back(c);
        }
        u64 n, threads;
        if (!u64_arg(n_obj, "n", n) || !threads_or_default(threads_obj, threads)) return nullptr;
        std::vector<ap::EllipticCurve> curves;
        curves.reserve(lists.size());
        for (const Coefficients& c : lists) {
            auto E = to_curve(c);
            if (!E) return nullptr;
            curves.push_back(std::move(*E));
        }
        if (!check_lists_bound(n, curves.size())) return nullptr;
        auto lists_out = guarded([&] { return ap::aplist_many(curves, n); }, threads);
        if (!lists_out) return nullptr;
        return py_list(*lists_out, [](const ap::ApList& list) { return aplist_py(list); });
    });
}

// moments(a, n, kmax=4, threads=0)
PyObject* moments_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* keywords[] = {"a", "n", "kmax", "threads", nullptr};
        PyObject *a_obj = nullptr, *n_obj = nullptr, *kmax_obj = nullptr, *threads_obj = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO:moments", const_cast<char**>(keywords), &a_obj, &n_obj,
                                         &kmax_obj, &threads_obj))
            return nullptr;
        Coefficients a;
        u64 n, kmax = 4, threads;
        if (!coefficients_arg(a_obj, "a", a) || !u64_arg(n_obj, "n", n) ||
            (kmax_obj && !u64_arg(kmax_obj, "kmax", kmax)) || !threads_or_default(threads_obj, threads))
            return nullptr;
        auto E = to_curve(a);
        if (!E) return nullptr;
        // The engine refuses a kmax or an n beyond its limits; that message is the ValueError.
        auto m = guarded([&] { return ap::moments(*E, n, kmax); }, threads);
        if (!m) return nullptr;
        // + 0.0 turns the engine's empty sum, -0.0, into the mean 0 of no primes.
        PyObject* means = py_list(m->means, [](double x) { return PyFloat_FromDouble(x + 0.0); });
        if (!means) return nullptr;
        return Py_BuildValue("(KN)", static_cast<unsigned long long>(m->count), means);
    });
}

}  // namespace

// Every docstring starts with the text signature, "--" and an empty line.
PyMethodDef AP_AP = {
    "ap", method<ap_entry>(), METH_VARARGS | METH_KEYWORDS,
    "ap(a, p)\n--\n\n"
    "a_p of y^2 + a1 xy + a3 y = x^3 + a2 x^2 + a4 x + a6, or None if p divides the discriminant."};
PyMethodDef AP_APLIST = {
    "aplist", method<aplist_entry>(), METH_VARARGS | METH_KEYWORDS,
    "aplist(a, n, threads=0)\n--\n\n"
    "[(p, a_p)] for all primes p <= n (a_p None at bad primes), in parallel."};
PyMethodDef AP_APLIST_MANY = {
    "aplist_many", method<aplist_many_entry>(), METH_VARARGS | METH_KEYWORDS,
    "aplist_many(curves, n, threads=0)\n--\n\n"
    "aplist for many curves, in parallel over curves."};
PyMethodDef AP_MOMENTS = {
    "moments", method<moments_entry>(), METH_VARARGS | METH_KEYWORDS,
    "moments(a, n, kmax=4, threads=0)\n--\n\n"
    "(number of good primes p <= n, [mean (a_p^2/p)^k for k = 1..kmax]): Sato-Tate moments."};

}  // namespace native
