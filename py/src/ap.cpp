// The submodule `ap`: the elliptic-curve engine seen from Python. Each function converts its
// arguments, hands them to the engine's typed request (ap/requests.hpp, where every check and
// message lives) and converts the answer. `ap` is quick (one prime, on the calling thread
// with the lock held); the lists and the moments run in the guarded frame on a pool of their
// own.
#include "ap.hpp"

// g++ 12 mistakes the destruction of a moved-from result in the pooled job for a delete of
// a stack object (a known false positive of -Wfree-nonheap-object with std::variant).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include <optional>
#include <vector>

#include "ap/requests.hpp"
#include "convert.hpp"
#include "frame.hpp"

namespace native {

namespace {

namespace rq = ap::requests;
using u64 = std::uint64_t;
using Keywords = const char* const[];

// A curve's coefficients: any sequence but a str of integers in the signed 64-bit range,
// every item converted whatever the length, which the request checks afterwards.
bool coefficients_arg(PyObject* value, const char* name, std::vector<std::int64_t>& out) {
    return ints_arg(value, name, out, "a sequence of integers", "a sequence of integers");
}

// The request's curve, or ValueError with its message.
std::optional<ap::EllipticCurve> curve(const std::vector<std::int64_t>& coefficients) {
    auto E = rq::curve(coefficients);
    if (!value_or_raise(E)) return std::nullopt;
    return std::move(E).value();
}

bool threads_or_default(PyObject* value, u64& out) {
    out = 0;
    return !value || threads_arg(value, out);
}

PyObject* ap_py(const std::optional<std::int64_t>& a) { return a ? py_i64(*a) : py_none(); }

// [(p, a_p or None)], in the engine's order.
PyObject* aplist_py(const ap::ApList& list) {
    return py_list(list, [](const auto& entry) {
        return Py_BuildValue("(KN)", static_cast<unsigned long long>(entry.first), ap_py(entry.second));
    });
}

// ap(a, p)
PyObject* ap_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"a", "p", nullptr};
        PyObject *a_obj, *p_obj;
        if (!parse(args, kwargs, "OO:ap", keywords, &a_obj, &p_obj)) return nullptr;
        std::vector<std::int64_t> a;
        u64 p;
        if (!coefficients_arg(a_obj, "a", a) || !int_arg(p_obj, "p", p)) return nullptr;
        // The prime is checked before the curve is built.
        if (!value_error(rq::check_prime(p))) return nullptr;
        auto E = curve(a);
        if (!E) return nullptr;
        auto r = rq::ap({std::move(*E), p});
        if (!value_or_raise(r)) return nullptr;
        return ap_py(*r);
    });
}

// aplist(a, n, threads=0)
PyObject* aplist_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"a", "n", "threads", nullptr};
        PyObject *a_obj, *n_obj, *threads_obj = nullptr;
        if (!parse(args, kwargs, "OO|O:aplist", keywords, &a_obj, &n_obj, &threads_obj)) return nullptr;
        std::vector<std::int64_t> a;
        u64 n, threads;
        if (!coefficients_arg(a_obj, "a", a) || !int_arg(n_obj, "n", n) || !threads_or_default(threads_obj, threads))
            return nullptr;
        auto E = curve(a);
        if (!E || !value_error(rq::check_lists_bound(1, n))) return nullptr;
        const rq::Aplist request{std::move(*E), n};
        auto list = guarded([&] { return rq::aplist(request); }, threads);
        if (!list) return nullptr;
        return aplist_py(*list);
    });
}

// aplist_many(curves, n, threads=0)
PyObject* aplist_many_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"curves", "n", "threads", nullptr};
        PyObject *curves_obj, *n_obj, *threads_obj = nullptr;
        if (!parse(args, kwargs, "OO|O:aplist_many", keywords, &curves_obj, &n_obj, &threads_obj)) return nullptr;
        if (PyUnicode_Check(curves_obj) || !PySequence_Check(curves_obj)) {
            type_error("curves", "a sequence of sequences of integers", curves_obj);
            return nullptr;
        }
        const Py_ssize_t count = PySequence_Size(curves_obj);
        if (count < 0) return nullptr;
        std::vector<std::vector<std::int64_t>> lists;
        for (Py_ssize_t i = 0; i < count; ++i) {
            if ((i & 0xFFFF) == 0 && PyErr_CheckSignals() != 0) return nullptr;
            PyObject* item = PySequence_GetItem(curves_obj, i);
            if (!item) return nullptr;
            std::vector<std::int64_t> c;
            const bool ok = coefficients_arg(item, "curves", c);
            Py_DECREF(item);
            if (!ok) return nullptr;
            lists.push_back(std::move(c));
        }
        u64 n, threads;
        if (!int_arg(n_obj, "n", n) || !threads_or_default(threads_obj, threads)) return nullptr;
        rq::AplistMany request;
        request.curves.reserve(lists.size());
        for (const auto& c : lists) {
            auto E = curve(c);
            if (!E) return nullptr;
            request.curves.push_back(std::move(*E));
        }
        request.n = n;
        if (!value_error(rq::check_lists_bound(request.curves.size(), n))) return nullptr;
        auto out = guarded([&] { return rq::aplist_many(request); }, threads);
        if (!out) return nullptr;
        return py_list(*out, [](const ap::ApList& list) { return aplist_py(list); });
    });
}

// moments(a, n, kmax=4, threads=0)
PyObject* moments_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"a", "n", "kmax", "threads", nullptr};
        PyObject *a_obj, *n_obj, *kmax_obj = nullptr, *threads_obj = nullptr;
        if (!parse(args, kwargs, "OO|OO:moments", keywords, &a_obj, &n_obj, &kmax_obj, &threads_obj)) return nullptr;
        std::vector<std::int64_t> a;
        u64 n, kmax = 4, threads;
        if (!coefficients_arg(a_obj, "a", a) || !int_arg(n_obj, "n", n) ||
            (kmax_obj && !int_arg(kmax_obj, "kmax", kmax)) || !threads_or_default(threads_obj, threads))
            return nullptr;
        auto E = curve(a);
        if (!E) return nullptr;
        // The engine refuses a kmax or an n beyond its limits; that message is the ValueError.
        const rq::MomentsRequest request{std::move(*E), n, kmax};
        auto m = guarded([&] { return rq::moments(request); }, threads);
        if (!m) return nullptr;
        PyObject* means = py_list(m->means, [](double x) { return PyFloat_FromDouble(x); });
        if (!means) return nullptr;
        return Py_BuildValue("(KN)", static_cast<unsigned long long>(m->count), means);
    });
}

}  // namespace

// Every docstring starts with the text signature, "--" and an empty line.
PyMethodDef AP_AP = {
    "ap", method<ap_entry>(), FLAGS,
    "ap(a, p)\n--\n\n"
    "a_p of y^2 + a1 xy + a3 y = x^3 + a2 x^2 + a4 x + a6, or None if p divides the discriminant."};
PyMethodDef AP_APLIST = {
    "aplist", method<aplist_entry>(), FLAGS,
    "aplist(a, n, threads=0)\n--\n\n"
    "[(p, a_p)] for all primes p <= n (a_p None at bad primes), in parallel."};
PyMethodDef AP_APLIST_MANY = {
    "aplist_many", method<aplist_many_entry>(), FLAGS,
    "aplist_many(curves, n, threads=0)\n--\n\n"
    "aplist for many curves, in parallel over curves."};
PyMethodDef AP_MOMENTS = {
    "moments", method<moments_entry>(), FLAGS,
    "moments(a, n, kmax=4, threads=0)\n--\n\n"
    "(number of good primes p <= n, [mean (a_p^2/p)^k for k = 1..kmax]): Sato-Tate moments."};

}  // namespace native
