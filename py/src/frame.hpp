#pragma once
// The guarded call frame of the Python functions: arguments are converted with the
// interpreter lock held, the engine runs with the lock released (and, on the thread that
// imported the module, with Ctrl-C routed to the cancellation flag), and its outcome comes
// back as a value or as a Python exception. Functions with a `threads` argument run their
// engine on a pool of their own, built for the call and dropped after it.
#include <Python.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>


#include "core/error.hpp"
#include "core/parallel.hpp"
#include "core/interrupt.hpp"

namespace native {

// Largest worker count of a per-call pool; 0 asks for the default (one per processor).
inline constexpr std::uint64_t MAX_THREADS = 1024;

// Records the importing thread (first call only) and creates the exception for
// unexpected failures. Returns false with a Python exception set on failure.
bool init_frame();

// True when the current thread is the one that imported the module.
bool on_main();

// Raises the exception for unexpected failures (derived from BaseException) with the
// failure's text.
void raise_fault(std::exception_ptr failure);

// Converts a `threads` argument: an integer 0 <= threads <= MAX_THREADS. A negative or
// too large integer is an OverflowError, a non-integer a TypeError, and a count above
// MAX_THREADS a ValueError. Returns false with the exception set.
bool threads_arg(PyObject* value, std::uint64_t& out);

// The engine step's value type: T for a step returning T or qn::Result<T>.
template <class R>
struct StepValue {
    using type = R;
};
template <class T>
struct StepValue<qn::Result<T>> {
    using type = T;
};

// Runs `step` as the one job of a fresh pool of `threads` workers. The job runs on a
// thread of the pool, never on the caller: a helper thread enters the arena as its first
// worker while the caller waits, so a callback into Python from the job never nests a
// call on the importing thread. The pool is dropped when the job is done; its workers
// finish by themselves.
template <class Step>
auto in_pool(std::uint64_t threads, Step& step) -> std::invoke_result_t<Step&> {
    using R = std::invoke_result_t<Step&>;
    std::optional<R> out;
    std::exception_ptr failure;
    const interrupt::Token* token = interrupt::current();
    {
        std::thread worker([&] {
            const interrupt::TokenScope scope(token);
            try {
                qn::run_in_pool(threads, [&] { out.emplace(step()); });
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
}

// Hands the interpreter lock back on every way out.
class Unlocked {
public:
    Unlocked() : state_(PyEval_SaveThread()) {}
    ~Unlocked() { PyEval_RestoreThread(state_); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    PyThreadState* state_;
};

// Runs the engine step with the interpreter lock released; with `threads` set it runs on
// a per-call pool. Returns the step's value, or nothing with a Python exception set:
// KeyboardInterrupt for a cancelled step, ValueError with the engine's message, or the
// exception for unexpected failures.
template <class Step>
auto guarded(Step&& step, std::optional<std::uint64_t> threads = std::nullopt)
    -> std::optional<typename StepValue<std::invoke_result_t<Step&>>::type> {
    using R = std::invoke_result_t<Step&>;
    using T = typename StepValue<R>::type;
    std::optional<T> value;
    std::string error;
    bool interrupted = false, out_of_memory = false;
    std::exception_ptr fault;
    const bool main = on_main();
    {
        Unlocked unlocked;
        // Declared after the lock release, so the previous SIGINT action is restored (and
        // the flags cleared) before the lock is taken again. On the importing thread the
        // call runs under the token that Ctrl-C cancels; elsewhere under the entry's own.
        std::optional<interrupt::SigintScope> sigint;
        std::optional<interrupt::TokenScope> token;
        try {
            if (main) {
                sigint.emplace();
                token.emplace(sigint->token());
            }
            R r = threads ? in_pool(*threads, step) : step();
            if constexpr (std::is_same_v<R, T>) {
                value.emplace(std::move(r));
            } else if (r.ok()) {
                value.emplace(std::move(r).value());
            } else {
                error = r.error();
            }
        } catch (const interrupt::Interrupted&) {
            interrupted = true;
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (...) {
            fault = std::current_exception();
        }
    }
    if (interrupted) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return std::nullopt;
    }
    if (out_of_memory) {
        PyErr_NoMemory();
        return std::nullopt;
    }
    if (fault) {
        raise_fault(fault);
        return std::nullopt;
    }
    if (!value) PyErr_SetString(PyExc_ValueError, error.c_str());
    return value;
}

// Runs a function entry's body and keeps every C++ exception out of the interpreter. The
// body runs under a cancellation token of its own, or under the enclosing call's when the
// entry is reached from inside one (a Python callback calling back into the module).
template <class Body>
PyObject* entry(Body&& body) noexcept {
    const interrupt::Token own;
    const interrupt::TokenScope scope(interrupt::current() ? interrupt::current() : &own);
    try {
        return body();
    } catch (const interrupt::Interrupted&) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        raise_fault(std::current_exception());
    }
    return nullptr;
}

// Raises TypeError "argument '<name>' must be <what>, not <type>".
void type_error(const char* name, const char* what, PyObject* got);

}  // namespace native
