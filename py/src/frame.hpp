#pragma once
// The guarded call frame of the Python functions: arguments are converted with the
// interpreter lock held, the engine runs with the lock released (and, on the thread that
// imported the module, with Ctrl-C routed to the cancellation flag), and its outcome comes
// back as a value or as a Python exception. Functions with a `threads` argument run their
// engine on a pool of their own, built for the call and dropped after it.
#include <Python.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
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

// The unwinding of an engine step whose call into Python raised: the Python exception is kept
// by the call's PythonCalls and raised by the frame, with its traceback. Like Interrupted it
// is not a std::exception, so that no handler of ordinary failures takes it.
struct PythonRaised {};

// Python code that an engine calls back from its workers during a guarded call (the `factor`
// callable of newspace and newforms). Each call runs on the thread of the guarded call, which
// only waits for its job meanwhile: the interpreter lock is taken there, and on the importing
// thread Ctrl-C is handed back to the interpreter for the duration, so Python code that
// sleeps or loops still stops at once with KeyboardInterrupt. A Python exception raised by
// the code ends the engine step, and the frame raises it with its traceback; calls made after
// it, and calls asked for once the call was cancelled, are not run.
class PythonCalls {
public:
    PythonCalls() = default;
    PythonCalls(const PythonCalls&) = delete;
    PythonCalls& operator=(const PythonCalls&) = delete;
    ~PythonCalls();   // releases an exception that was never raised (takes the lock)

    // On an engine worker: runs `body` on the calling thread with the lock held, and returns
    // once it has run. `body` returns false to say that it raised (the Python exception is
    // set); it is then kept, and the worker unwinds with PythonRaised. Unwinds with
    // Interrupted when the call was cancelled before the body could run.
    void call(qn::FunctionRef<bool()> body);

    // On the calling thread, with the lock released: runs the bodies that workers post until
    // `finish` is called. `sigint` is the frame's handler scope on the importing thread.
    void serve(const interrupt::SigintScope* sigint);
    void finish();

    // With the lock held: raises the kept exception, if there is one; true then.
    bool raise_kept();

private:
    struct Task;
    void run(Task& task, const interrupt::SigintScope* sigint);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task*> pending_;
    bool finished_ = false;
    bool failed_ = false;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// Runs `step` as the one job of a fresh pool of `threads` workers. The job runs on a
// thread of the pool, never on the caller: a helper thread enters the arena as its first
// worker while the caller waits (running the job's calls into Python, when `calls` is
// given), so the engine never runs on the importing thread. The pool is dropped when the job
// is done; its workers finish by themselves.
template <class Step>
auto in_pool(std::uint64_t threads, Step& step, PythonCalls* calls, const interrupt::SigintScope* sigint)
    -> std::invoke_result_t<Step&> {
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
            if (calls) calls->finish();
        });
        if (calls) calls->serve(sigint);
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
// a per-call pool, whose calls into Python go through `calls`. Returns the step's value, or
// nothing with a Python exception set: the exception that Python code called by the step
// raised, KeyboardInterrupt for a cancelled step, MemoryError when memory ran out, ValueError
// with the engine's message, or the exception for unexpected failures.
template <class Step>
auto guarded(Step&& step, std::optional<std::uint64_t> threads = std::nullopt, PythonCalls* calls = nullptr)
    -> std::optional<typename StepValue<std::invoke_result_t<Step&>>::type> {
    using R = std::invoke_result_t<Step&>;
    using T = typename StepValue<R>::type;
    std::optional<T> value;
    std::string error;
    bool interrupted = false, out_of_memory = false, raised = false;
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
            const interrupt::SigintScope* scope = sigint ? &*sigint : nullptr;
            R r = threads ? in_pool(*threads, step, calls, scope) : step();
            if constexpr (std::is_same_v<R, T>) {
                value.emplace(std::move(r));
            } else if (r.ok()) {
                value.emplace(std::move(r).value());
            } else {
                error = r.error();
            }
            // A press after the engine's last poll (while it freed or copied its results)
            // still ends the call: a Ctrl-C at any point of a call is its KeyboardInterrupt.
            if (sigint && sigint->token()->cancelled()) interrupted = true;
        } catch (const PythonRaised&) {
            raised = true;
        } catch (const interrupt::Interrupted&) {
            interrupted = true;
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (...) {
            fault = std::current_exception();
        }
    }
    // The exception of the user's code comes first: whatever else ended the step came after it.
    if (calls && calls->raise_kept()) return std::nullopt;
    if (raised) {
        PyErr_SetString(PyExc_SystemError, "a call into Python failed without an exception");
        return std::nullopt;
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


}  // namespace native
