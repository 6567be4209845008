// The submodule `modsym`: weight-2 modular symbols for Gamma0(N) with trivial character.
// Each function converts its arguments, makes its own checks with the interpreter lock held,
// runs the engine (in the guarded frame, on a pool of its own where it takes `threads`) and
// builds its result dict in a fixed key order.
// g++ 12 misreads the destruction of the Hecke record moved out of the pool's job as freeing
// a stack object; the warning is known to be spurious for values held in std::variant.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include "modsym.hpp"

#include <string>

#include "convert.hpp"
#include "frame.hpp"
#include "modforms_convert.hpp"
#include "modsym/estimate.hpp"
#include "modsym/exact.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"
#include "modsym/rational_newforms.hpp"
#include "web/write.hpp"

namespace native {

namespace {

// Largest level of `level_data`, which runs with the interpreter lock held: the range of the
// weight-2 engines. Its trial division then takes at most about 23000 steps.
constexpr std::uint64_t MAX_LEVEL_DATA = std::uint64_t{1} << 31;

using Keywords = const char* const[];

bool parse(PyObject* args, PyObject* kwargs, const char* format, const char* const* keywords, auto*... out) {
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), out...) != 0;
}

PyObject* exact_dict(const modsym::exact::Exact& e) {
    return Dict()
        .set("n", py_u64(e.n))
        .set("q", py_u64(e.q))
        .set("genus", py_u64(e.genus))
        .set("cusps", py_u64(e.cusps))
        .set("eisenstein", py_u64(e.eisenstein))
        .set("dim", py_u64(e.dim))
        .set("charpoly", py1(e.charpoly))
        .set("primes_used", py_u64(e.primes_used.size()))
        .set("bound_bits", PyFloat_FromDouble(e.bound_bits))
        .set("status", py_str(e.status))
        .set("checks", py_strs(e.checks))
        .release();
}

PyObject* hecke_charpoly(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", "p", "threads", nullptr};
        PyObject *on, *oq, *op = nullptr, *ot = nullptr;
        if (!parse(args, kwargs, "OO|OO:hecke_charpoly", keywords, &on, &oq, &op, &ot)) return nullptr;
        std::uint64_t n, q, p = modsym::DEFAULT_P, threads = 0;
        if (!u64_arg(on, "n", n) || !u64_arg(oq, "q", q) || (op && !u64_arg(op, "p", p)) ||
            (ot && !threads_arg(ot, threads)) || !level_arg(n))
            return nullptr;
        auto r = guarded([=] { return modsym::hecke_charpoly(n, q, p); }, threads);
        if (!r) return nullptr;
        const modsym::ModP& m = *r;
        PyObject* ms = PyList_New(3);
        if (!ms) return nullptr;
        for (Py_ssize_t i = 0; i < 3; ++i) {
            PyObject* t = PyFloat_FromDouble(m.ms[static_cast<std::size_t>(i)]);
            if (!t) {
                Py_DECREF(ms);
                return nullptr;
            }
            PyList_SetItem(ms, i, t);
        }
        return Dict()
            .set("symbols", py_u64(m.symbols))
            .set("gens", py_u64(m.gens))
            .set("dim", py_u64(m.dim))
            .set("charpoly", py_u64s(m.charpoly))
            .set("hash", py_u64(web::charpoly_hash(m.charpoly)))
            .set("eisenstein_root", py_bool(m.eisenstein_root()))
            .set("ms", ms)
            .release();
    });
}

PyObject* charpoly_exact(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", "threads", nullptr};
        PyObject *on, *oq, *ot = nullptr;
        if (!parse(args, kwargs, "OO|O:charpoly_exact", keywords, &on, &oq, &ot)) return nullptr;
        std::uint64_t n, q, threads = 0;
        if (!u64_arg(on, "n", n) || !u64_arg(oq, "q", q) || (ot && !threads_arg(ot, threads)) || !level_arg(n))
            return nullptr;
        auto r = guarded([=] { return modsym::exact::exact_charpoly(n, q); }, threads);
        if (!r) return nullptr;
        return exact_dict(*r);
    });
}

PyObject* batch_exact(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"levels", "q", "threads", nullptr};
        PyObject *olevels, *oq, *ot = nullptr;
        if (!parse(args, kwargs, "OO|O:batch_exact", keywords, &olevels, &oq, &ot)) return nullptr;
        std::vector<std::uint64_t> levels;
        std::uint64_t q, threads = 0;
        if (!u64s_arg(olevels, "levels", levels) || !u64_arg(oq, "q", q) || (ot && !threads_arg(ot, threads)))
            return nullptr;
        for (auto n : levels)
            if (!level_arg(n)) return nullptr;
        auto r = guarded([&] { return modsym::exact::batch_exact(levels, q); }, threads);
        if (!r) return nullptr;
        std::size_t i = 0;   // results come in the order of the levels
        return py_list(*r, [&](const auto& one) {
            const std::uint64_t n = levels[i++];
            return one ? exact_dict(*one) : Dict().set("n", py_u64(n)).set("error", py_str(one.error())).release();
        });
    });
}

PyObject* level_data(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", nullptr};
        PyObject* on;
        if (!parse(args, kwargs, "O:level_data", keywords, &on)) return nullptr;
        std::uint64_t n;
        if (!u64_arg(on, "n", n) || !level_arg(n)) return nullptr;
        if (n > MAX_LEVEL_DATA) {
            PyErr_SetString(PyExc_ValueError, ("level N = " + std::to_string(n) + " out of range").c_str());
            return nullptr;
        }
        auto d = modsym::exact::level_data(n);
        if (!d) {
            PyErr_SetString(PyExc_ValueError, d.error().c_str());
            return nullptr;
        }
        return Dict()
            .set("psi", py_u64(d->psi))
            .set("genus", py_u64(d->genus))
            .set("cusps", py_u64(d->cusps))
            .set("eisenstein", py_u64(d->eisenstein))
            .set("dim", py_u64(d->dim))
            .release();
    });
}

PyObject* commute(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", "r", "p", "threads", nullptr};
        PyObject *on, *oq, *or_, *op = nullptr, *ot = nullptr;
        if (!parse(args, kwargs, "OOO|OO:commute", keywords, &on, &oq, &or_, &op, &ot)) return nullptr;
        std::uint64_t n, q, r, p = modsym::DEFAULT_P, threads = 0;
        if (!u64_arg(on, "n", n) || !u64_arg(oq, "q", q) || !u64_arg(or_, "r", r) || (op && !u64_arg(op, "p", p)) ||
            (ot && !threads_arg(ot, threads)) || !level_arg(n))
            return nullptr;
        auto c = guarded([=] { return modsym::hecke_commute(n, q, r, p); }, threads);
        if (!c) return nullptr;
        return py_bool(*c);
    });
}

// The checks are those of the weight-2 entries and run with the lock held. The estimate
// itself counts the Heilbronn matrices of determinant q, about q log q steps (tens of
// seconds for q near 2^30), so it runs like the root functions: without the lock, on the
// default pool, cancellable by Ctrl-C.
PyObject* estimate(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", nullptr};
        PyObject *on, *oq;
        if (!parse(args, kwargs, "OO:estimate", keywords, &on, &oq)) return nullptr;
        std::uint64_t n, q;
        if (!u64_arg(on, "n", n) || !u64_arg(oq, "q", q)) return nullptr;
        if (auto e = modsym::validate(n, q)) {
            PyErr_SetString(PyExc_ValueError, e->c_str());
            return nullptr;
        }
        auto r = guarded([=] { return modsym::estimate::estimate(n, q); });
        if (!r) return nullptr;
        return Dict()
            .set("symbols", py_u64(r->symbols))
            .set("dim", py_u64(r->dim))
            .set("genus", py_u64(r->genus))
            .set("primes", py_u64(r->primes))
            .set("primes_max", py_u64(r->primes_max))
            .set("bytes_modp", PyFloat_FromDouble(r->bytes_modp))
            .set("bytes_exact", PyFloat_FromDouble(r->bytes_exact))
            .set("seconds_modp", PyFloat_FromDouble(r->seconds_modp))
            .set("seconds_exact", PyFloat_FromDouble(r->seconds_exact))
            .release();
    });
}

// A bool argument: a Python bool or a NumPy bool; anything else, an int included, is a
// TypeError naming the argument.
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

// A newform as a list of (p, a_p) tuples.
PyObject* newform_list(const modsym::newforms::Coefficients& pairs) {
    return py_list(pairs, [](const auto& pair) { return py_pair(pair.first, pair.second); });
}

PyObject* rational_newforms(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "bound", "threads", "details", nullptr};
        PyObject *on, *ob = nullptr, *ot = nullptr, *od = nullptr;
        if (!parse(args, kwargs, "O|OOO:rational_newforms", keywords, &on, &ob, &ot, &od)) return nullptr;
        std::uint64_t n, bound = 1000, threads = 0;
        bool details = false;
        if (!u64_arg(on, "n", n) || (ob && !u64_arg(ob, "bound", bound)) || (ot && !threads_arg(ot, threads)) ||
            (od && !bool_arg(od, "details", details)) || !level_arg(n))
            return nullptr;
        auto r = guarded([=] { return modsym::newforms::rational_newforms(n, bound); }, threads);
        if (!r) return nullptr;
        PyObject* forms = py_list(r->forms, [](const auto& f) { return newform_list(f.coefficients); });
        if (!forms || !details) return forms;
        return Dict().set("forms", forms).set("status", py_str(r->status)).set("checks", py_strs(r->checks)).release();
    });
}

}  // namespace

PyMethodDef HECKE_CHARPOLY = {"hecke_charpoly", method<hecke_charpoly>(), FLAGS,
                              "hecke_charpoly(n, q, p=67108859, threads=0)\n--\n\n"
                              "T_q's characteristic polynomial mod p (constant term first)."};
PyMethodDef CHARPOLY_EXACT = {"charpoly_exact", method<charpoly_exact>(), FLAGS,
                              "charpoly_exact(n, q, threads=0)\n--\n\n"
                              "T_q's characteristic polynomial over Z, proven by CRT with a coefficient bound."};
PyMethodDef BATCH_EXACT = {"batch_exact", method<batch_exact>(), FLAGS,
                           "batch_exact(levels, q, threads=0)\n--\n\n"
                           "charpoly_exact for many levels in parallel; failures are {\"n\", \"error\"} dicts."};
PyMethodDef LEVEL_DATA = {"level_data", method<level_data>(), FLAGS,
                          "level_data(n)\n--\n\n"
                          "Psi(N), genus, cusps, Eisenstein dimension and dimension of the sign +1 space."};
PyMethodDef COMMUTE = {"commute", method<commute>(), FLAGS,
                       "commute(n, q, r, p=67108859, threads=0)\n--\n\n"
                       "Whether T_q and T_r commute mod p."};
PyMethodDef ESTIMATE = {"estimate", method<estimate>(), FLAGS,
                        "estimate(n, q)\n--\n\n"
                        "Predicted dimension, bytes and single-thread seconds, without computing."};
PyMethodDef RATIONAL_NEWFORMS = {
    "rational_newforms", method<rational_newforms>(), FLAGS,
    "rational_newforms(n, bound=1000, threads=0, details=False)\n--\n\n"
    "The rational newforms of level N: a list of [(p, a_p)] for primes p <= bound not dividing N.\n"
    "Checked, not proven: the Hasse bound, and the same newforms modulo a second prime.\n"
    "With details=True, a dict: forms, status (\"checked\") and checks (what was checked)."};

}  // namespace native
