// The extension module `quorlin._native`: its import, its submodules and the root
// functions `sym_call`, `mpoly_call` and `call`.
#include <Python.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ap.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "mf.hpp"
#include "modsym.hpp"
#include "mpoly/call.hpp"
#include "sym/api.hpp"
#include "web/call.hpp"

namespace native {

namespace {

// Runs a text protocol: `request` must be a str, converted to UTF-8 (a lone surrogate is
// the interpreter's encoding error); the engine's reply text comes back as a str.
template <class Engine>
PyObject* text_call(PyObject* args, PyObject* kwargs, const char* format, Engine engine) {
    return entry([&]() -> PyObject* {
        static const char* keywords[] = {"request", nullptr};
        PyObject* request = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &request))
            return nullptr;
        if (!PyUnicode_Check(request)) {
            type_error("request", "str", request);
            return nullptr;
        }
        PyObject* utf8 = PyUnicode_AsUTF8String(request);   // fails on lone surrogates
        if (!utf8) return nullptr;
        char* data = nullptr;
        Py_ssize_t len = 0;
        if (PyBytes_AsStringAndSize(utf8, &data, &len) < 0) {
            Py_DECREF(utf8);
            return nullptr;
        }
        const std::string_view text(data, static_cast<std::size_t>(len));
        auto reply = guarded([text, &engine] { return engine(text); });
        Py_DECREF(utf8);
        if (!reply) return nullptr;
        return PyUnicode_FromStringAndSize(reply->data(), static_cast<Py_ssize_t>(reply->size()));
    });
}

// call(request): one JSON request, answered by the JSON call's reply text. Errors of the
// request come back inside the reply; only a wrong argument type raises.
PyObject* call(PyObject*, PyObject* args, PyObject* kwargs) {
    return text_call(args, kwargs, "O:call", [](std::string_view text) { return web::call(text); });
}

// sym_call(request): one symbolic request, answered by the symbolic call's reply text
// ("ok" and items or "err", kind and message, separated by U+001F).
PyObject* sym_call(PyObject*, PyObject* args, PyObject* kwargs) {
    return text_call(args, kwargs, "O:sym_call", [](std::string_view text) { return sym::api::call(text); });
}

// The bytes of `mpoly_call`'s request: a bytes or bytearray object (or a subclass) as it is;
// a str is refused; any other sequence is read item by item, each an integer in [0, 255]
// (an object with __index__ counts). Returns false with the exception set.
bool request_bytes(PyObject* request, std::string& out) {
    if (PyBytes_Check(request)) {
        char* data = nullptr;
        Py_ssize_t len = 0;
        if (PyBytes_AsStringAndSize(request, &data, &len) < 0) return false;
        out.assign(data, static_cast<std::size_t>(len));
        return true;
    }
    if (PyByteArray_Check(request)) {
        out.assign(PyByteArray_AsString(request), static_cast<std::size_t>(PyByteArray_Size(request)));
        return true;
    }
    if (PyUnicode_Check(request) || !PySequence_Check(request)) {
        type_error("request", "a bytes-like object or a sequence of integers", request);
        return false;
    }
    const Py_ssize_t len = PySequence_Size(request);
    if (len < 0) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(len));
    for (Py_ssize_t i = 0; i < len; ++i) {
        PyObject* item = PySequence_GetItem(request, i);
        if (!item) return false;
        PyObject* index = PyNumber_Index(item);
        Py_DECREF(item);
        if (!index) return false;
        int overflow = 0;
        const long v = PyLong_AsLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (v == -1 && PyErr_Occurred()) return false;
        if (overflow != 0 || v < 0 || v > 255) {
            PyErr_SetString(PyExc_OverflowError, "a byte of the request must be in 0..255");
            return false;
        }
        out.push_back(static_cast<char>(v));
    }
    return true;
}

// mpoly_call(request): one binary polynomial request, answered by the framed reply bytes.
// Errors of the request come back inside the reply ("er" and the message).
PyObject* mpoly_call(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static const char* keywords[] = {"request", nullptr};
        PyObject* request = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:mpoly_call", const_cast<char**>(keywords), &request))
            return nullptr;
        std::string bytes;
        if (!request_bytes(request, bytes)) return nullptr;
        auto reply = guarded([&bytes] { return mpoly::call_framed(bytes); });
        if (!reply) return nullptr;
        return PyBytes_FromStringAndSize(reply->data(), static_cast<Py_ssize_t>(reply->size()));
    });
}

// Method records: every docstring starts with the text signature, "--" and an empty
// line, so that introspection reports the parameters.
PyMethodDef CALL = {
    "call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call)), METH_VARARGS | METH_KEYWORDS,
    "call(request)\n--\n\n"
    "One JSON request to the engines (the same dispatcher as the WebAssembly\n"
    "build, engine/web): `{\"fn\": name, ...}` -> `{\"ok\": ...}` or\n"
    "`{\"error\": ...}`.  The pure-Python modules built on it (quorlin.nf,\n"
    "quorlin.poly) are shared with the browser runtime."};

// The functions of each submodule, in the order they are added. A function joins its
// submodule by one record here and its entry beside its engine's conversions.
PyMethodDef* const MODSYM[] = {&HECKE_CHARPOLY, &CHARPOLY_EXACT, &BATCH_EXACT, &LEVEL_DATA, &COMMUTE, &ESTIMATE, &RATIONAL_NEWFORMS, nullptr};
PyMethodDef* const AP[] = {&AP_AP, &AP_APLIST, &AP_APLIST_MANY, &AP_MOMENTS, nullptr};
PyMethodDef* const MF[] = {&CHARACTERS, &DIMS, &CHARPOLY_MOD, &CHARPOLY, &NEWSPACE, &NEWFORMS, nullptr};
PyMethodDef SYM_CALL = {
    "sym_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(sym_call)), METH_VARARGS | METH_KEYWORDS,
    "sym_call(request)\n--\n\n"
    "One symbolic-engine call (engine/sym/src/api): \"op\\x1fargs...\" ->\n"
    "\"ok\\x1fresults...\" or \"err\\x1fKind\\x1fmessage\"."};
PyMethodDef MPOLY_CALL = {
    "mpoly_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mpoly_call)), METH_VARARGS | METH_KEYWORDS,
    "mpoly_call(request)\n--\n\n"
    "A multivariate polynomial call (engine/mpoly): the binary framing of\n"
    "mpoly::call_framed, shared with the WebAssembly build (qn_mp_call)."};
PyMethodDef* const ROOT[] = {&SYM_CALL, &MPOLY_CALL, &CALL, nullptr};

// Appends `name` to the module's __all__, creating the list on first use.
bool add_to_all(PyObject* module, const char* name) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        PyErr_Clear();
        all = PyList_New(0);
        if (!all) return false;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return false;
        }
    }
    PyObject* s = PyUnicode_FromString(name);
    const bool ok = s && PyList_Append(all, s) == 0;
    Py_XDECREF(s);
    Py_DECREF(all);
    return ok;
}

// Adds `value` (a new reference, taken over) as the attribute `name`.
bool add(PyObject* module, const char* name, PyObject* value) {
    if (!value) return false;
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_DECREF(value);
        return false;
    }
    return add_to_all(module, name);
}

bool add_functions(PyObject* module, PyMethodDef* const* defs) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (!module_name) return false;
    bool ok = true;
    for (; ok && *defs; ++defs) ok = add(module, (*defs)->ml_name, PyCFunction_NewEx(*defs, module, module_name));
    Py_DECREF(module_name);
    return ok;
}

bool add_submodule(PyObject* parent, const char* name, PyMethodDef* const* defs) {
    PyObject* sub = PyModule_New(name);
    if (!sub) return false;
    if (!add_functions(sub, defs)) {
        Py_DECREF(sub);
        return false;
    }
    return add(parent, name, sub);
}

// Builds the module: records the importing thread, then the submodules and the root
// functions. Nothing else is initialised here; every table and cache is built on first use.
bool make_def(PyObject* module) {
    return init_frame() && add_submodule(module, "modsym", MODSYM) && add_submodule(module, "ap", AP) &&
           add_submodule(module, "mf", MF) && add_functions(module, ROOT);
}

PyModuleDef DEF = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "The native extension, `quorlin._native`; each engine is a submodule,\n"
    "re-exported by the pure-Python package (python/quorlin).",
    0,   // no per-module state: a repeated import runs the init function again
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The interpreter that first imported the module, and the module built for it.
std::atomic<std::int64_t> INTERPRETER{-1};
PyObject* MODULE = nullptr;

PyObject* init() {
    PyInterpreterState* state = PyInterpreterState_Get();
    const std::int64_t id = PyInterpreterState_GetID(state);
    if (id < 0) return nullptr;
    std::int64_t expected = -1;
    if (!INTERPRETER.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "quorlin._native does not support sub-interpreters: it is already loaded in another "
                        "interpreter of this process");
        return nullptr;
    }
    if (MODULE) {
        Py_INCREF(MODULE);
        return MODULE;
    }
    PyObject* module = PyModule_Create(&DEF);
    if (!module) return nullptr;
    if (!make_def(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    Py_INCREF(module);
    MODULE = module;
    return module;
}

}  // namespace

}  // namespace native

// The module's entry point, the one name the interpreter looks up.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native();
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
    try {
        return native::init();
    } catch (...) {
        std::fputs("quorlin._native: unexpected failure during import\n", stderr);
        std::abort();
    }
}
