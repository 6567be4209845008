#include "frame.hpp"

#include "convert.hpp"

#include <atomic>

namespace native {

namespace {

// The thread that imported the module: the only one on which Ctrl-C is routed to the
// cancellation flag.
std::atomic<std::thread::id> MAIN{};

// The exception for unexpected failures (violated invariants, a pool that cannot start).
PyObject* FAULT = nullptr;

}  // namespace

bool init_frame() {
    std::thread::id none{};
    MAIN.compare_exchange_strong(none, std::this_thread::get_id());
    if (!FAULT) {
        FAULT = PyErr_NewExceptionWithDoc("quorlin._native.EngineFault",
                                          "An unexpected failure inside the engine (a violated invariant).",
                                          PyExc_BaseException, nullptr);
        if (!FAULT) return false;
    }
    return true;
}

bool on_main() {
    const std::thread::id main = MAIN.load();
    return main != std::thread::id{} && main == std::this_thread::get_id();
}

void raise_fault(std::exception_ptr failure) {
    std::string text;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    if (text.empty()) text = "unexpected failure in the engine";
    PyErr_SetString(FAULT ? FAULT : PyExc_SystemError, text.c_str());
}

void type_error(const char* name, const char* what, PyObject* got) {
    PyObject* type_name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(got)), "__name__");
    if (!type_name) return;
    PyErr_Format(PyExc_TypeError, "argument '%s' must be %s, not %U", name, what, type_name);
    Py_DECREF(type_name);
}

bool threads_arg(PyObject* value, std::uint64_t& out) {
    std::uint64_t n;
    if (!u64_arg(value, "threads", n)) return false;
    if (n > MAX_THREADS) {
        PyErr_Format(PyExc_ValueError, "threads must be at most %llu", static_cast<unsigned long long>(MAX_THREADS));
        return false;
    }
    out = n;
    return true;
}

}  // namespace native
