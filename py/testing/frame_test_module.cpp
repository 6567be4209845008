// `_frame_test`: a module for the tests only, never shipped in the package. Its functions
// run stand-in engine steps through the guarded frame of the real module, so that
// cancellation, per-call pools and the failure mapping can be tested before the engines
// that use them are joined to Python.
#include <Python.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>


#include "convert.hpp"
#include "core/parallel.hpp"
#include "frame.hpp"
#include "modsym/requests.hpp"

namespace {

using native::entry;
using native::guarded;

// The optional `threads` argument: None runs on the calling thread, an integer on a
// per-call pool of that many workers.
bool pool_arg(PyObject* value, std::optional<std::uint64_t>& out) {
    if (!value || value == Py_None) return true;
    std::uint64_t n;
    if (!native::threads_arg(value, n)) return false;
    out = n;
    return true;
}

// The current SIGINT handler as an address.
std::uintptr_t sigint_handler() {
    struct sigaction now;
    std::memset(&now, 0, sizeof now);
    sigaction(SIGINT, nullptr, &now);
    return reinterpret_cast<std::uintptr_t>(now.sa_handler);
}

// where(threads=None) -> (thread id of the engine step, concurrency of its arena)
PyObject* where(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* kw[] = {"threads", nullptr};
        PyObject* t = nullptr;
        std::optional<std::uint64_t> threads;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:where", const_cast<char**>(kw), &t) || !pool_arg(t, threads))
            return nullptr;
        auto r = guarded(
            [] {
                return std::pair<long, int>(static_cast<long>(syscall(SYS_gettid)),
                                            qn::max_concurrency());
            },
            threads);
        if (!r) return nullptr;
        return Py_BuildValue("(li)", r->first, r->second);
    });
}

// spin(seconds, threads=None) -> False when the time ran out; polls the cancellation flag
// as an engine's long loop does, so Ctrl-C ends it with KeyboardInterrupt.
PyObject* spin(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* kw[] = {"seconds", "threads", nullptr};
        double seconds = 0;
        PyObject* t = nullptr;
        std::optional<std::uint64_t> threads;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|O:spin", const_cast<char**>(kw), &seconds, &t) ||
            !pool_arg(t, threads))
            return nullptr;
        auto r = guarded(
            [seconds] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
                for (std::uint64_t i = 0;; ++i) {
                    interrupt::poll_every(i, 1023);
                    if ((i & 0xFFFF) == 0 && std::chrono::steady_clock::now() > end) return false;
                }
            },
            threads);
        if (!r) return nullptr;
        return PyBool_FromLong(*r);
    });
}

// sigint_inside(threads=None) -> the SIGINT handler address seen by the engine step.
PyObject* sigint_inside(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* kw[] = {"threads", nullptr};
        PyObject* t = nullptr;
        std::optional<std::uint64_t> threads;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:sigint_inside", const_cast<char**>(kw), &t) ||
            !pool_arg(t, threads))
            return nullptr;
        auto r = guarded([] { return static_cast<unsigned long long>(sigint_handler()); }, threads);
        if (!r) return nullptr;
        return PyLong_FromUnsignedLongLong(*r);
    });
}

// fail(message, threads=None): an engine step that returns the error message.
PyObject* fail(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* kw[] = {"message", "threads", nullptr};
        const char* message = nullptr;
        PyObject* t = nullptr;
        std::optional<std::uint64_t> threads;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|O:fail", const_cast<char**>(kw), &message, &t) ||
            !pool_arg(t, threads))
            return nullptr;
        std::string m(message);
        auto r = guarded([m]() -> qn::Result<int> { return qn::err(m); }, threads);
        if (!r) return nullptr;
        Py_RETURN_NONE;
    });
}

// fault(threads=None): an engine step that breaks an invariant.
PyObject* fault(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* kw[] = {"threads", nullptr};
        PyObject* t = nullptr;
        std::optional<std::uint64_t> threads;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:fault", const_cast<char**>(kw), &t) || !pool_arg(t, threads))
            return nullptr;
        auto r = guarded([]() -> int { qn::panic("engine invariant violated: test"); }, threads);
        if (!r) return nullptr;
        Py_RETURN_NONE;
    });
}

// state() -> (cancellation flag, press count, current SIGINT handler address)
PyObject* state(PyObject*, PyObject*) {
    return Py_BuildValue("(OIK)", interrupt::REQUESTED.load() ? Py_True : Py_False,
                         static_cast<unsigned>(interrupt::PRESSES.load()),
                         static_cast<unsigned long long>(sigint_handler()));
}

// The address of the frame's SIGINT handler.
PyObject* on_sigint(PyObject*, PyObject*) {
    return PyLong_FromUnsignedLongLong(reinterpret_cast<std::uintptr_t>(&interrupt::on_sigint));
}

// lk(n, k): the level and weight check of the modular-forms functions.
PyObject* lk(PyObject*, PyObject* args) {
    return entry([&]() -> PyObject* {
        PyObject *n_obj, *k_obj;
        std::uint64_t n, k;
        if (!PyArg_ParseTuple(args, "OO:lk", &n_obj, &k_obj) || !native::int_arg(n_obj, "n", n) ||
            !native::int_arg(k_obj, "k", k) || !native::value_error(modsym::requests::check_level(n)) ||
            !native::value_error(modsym::requests::check_weight(k)))
            return nullptr;
        Py_RETURN_NONE;
    });
}

// py2(rows): rows of decimal texts, converted to BigInt and back to Python ints.
PyObject* py2(PyObject*, PyObject* args) {
    return entry([&]() -> PyObject* {
        PyObject* rows_obj;
        if (!PyArg_ParseTuple(args, "O:py2", &rows_obj)) return nullptr;
        std::vector<std::vector<BigInt>> rows;
        PyObject* it = PyObject_GetIter(rows_obj);
        if (!it) return nullptr;
        while (PyObject* row = PyIter_Next(it)) {
            rows.emplace_back();
            PyObject* jt = PyObject_GetIter(row);
            Py_DECREF(row);
            if (!jt) break;
            while (PyObject* s = PyIter_Next(jt)) {
                PyObject* b = PyUnicode_AsUTF8String(s);
                Py_DECREF(s);
                if (!b) break;
                rows.back().push_back(BigInt::from_str(PyBytes_AsString(b)).value());
                Py_DECREF(b);
            }
            Py_DECREF(jt);
            if (PyErr_Occurred()) break;
        }
        Py_DECREF(it);
        if (PyErr_Occurred()) return nullptr;
        return native::py2(rows);
    });
}

template <class F>
PyCFunction cfn(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef METHODS[] = {
    {"where", cfn(where), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"spin", cfn(spin), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"sigint_inside", cfn(sigint_inside), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"fail", cfn(fail), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"fault", cfn(fault), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"state", state, METH_NOARGS, nullptr},
    {"lk", lk, METH_VARARGS, nullptr},
    {"py2", py2, METH_VARARGS, nullptr},
    {"on_sigint", on_sigint, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef DEF = {PyModuleDef_HEAD_INIT, "_frame_test", nullptr, -1, METHODS, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The module's entry point, the one name the interpreter looks up.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__frame_test();
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__frame_test() {
    if (!native::init_frame()) return nullptr;
    return PyModule_Create(&DEF);
}
