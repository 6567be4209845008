/*
 * Implements the parts of the guarded call that need no template: the importing thread's identity,
 * the exception for unexpected failures, and the hand-over of Python callbacks from engine workers
 * to the calling thread. A worker posts a task in call and sleeps; the calling thread picks it up
 * in serve and executes it in run with the interpreter lock held. finish ends serve once the queue
 * is empty, and raise_kept then hands a stored exception back to the interpreter. init_frame must
 * come first, since on_main answers false until it has recorded a thread.
 */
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
    // The exchange succeeds only while no thread is recorded, so a repeated call from another
    // thread leaves the first one in place.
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

// Lives on the posting worker's stack while the queue holds a pointer to it, so call must not
// return before an outcome is set.
struct PythonCalls::Task {
    qn::FunctionRef<bool()> body;
    enum class Outcome { Pending, Done, Raised, Cancelled } outcome = Outcome::Pending;
};

PythonCalls::~PythonCalls() {
    if (!type_ && !value_ && !traceback_) return;
    const PyGILState_STATE g = PyGILState_Ensure();
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
    PyGILState_Release(g);
}

void PythonCalls::call(qn::FunctionRef<bool()> body) {
    Task task{body};
    {
        std::unique_lock lock(mutex_);
        pending_.push_back(&task);
        // Workers and the serving thread wait on the same condition variable; waking just one
        // could pick another worker and leave the task unserved.
        changed_.notify_all();
        changed_.wait(lock, [&] { return task.outcome != Task::Outcome::Pending; });
    }
    if (task.outcome == Task::Outcome::Raised) throw PythonRaised{};
    if (task.outcome == Task::Outcome::Cancelled) interrupt::interrupt();
}

void PythonCalls::finish() {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void PythonCalls::serve(const interrupt::SigintScope* sigint) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return finished_ || !pending_.empty(); });
        // An empty queue here means finish was called, so tasks still queued at that moment are
        // served before returning.
        if (pending_.empty()) return;
        Task* task = pending_.front();
        pending_.pop_front();
        // Released while the body runs, so that other workers can post their tasks meanwhile.
        lock.unlock();
        run(*task, sigint);
        lock.lock();
        changed_.notify_all();
    }
}

void PythonCalls::run(Task& task, const interrupt::SigintScope* sigint) {
    // After an exception, or once the call is cancelled, nothing more runs: the job is ending.
    if (failed_) {
        task.outcome = Task::Outcome::Raised;
        return;
    }
    const interrupt::Token* token = interrupt::current();
    if (token && token->cancelled()) {
        task.outcome = Task::Outcome::Cancelled;
        return;
    }
    std::optional<interrupt::SigintScope::Pause> python_sigint;
    // Taken before the interpreter lock and undone on return, after that lock is released. Off the
    // importing thread there is no scope to pause.
    if (sigint) python_sigint.emplace(*sigint);
    const PyGILState_STATE g = PyGILState_Ensure();
    const bool ok = task.body();
    if (!ok && PyErr_Occurred()) {
        PyErr_Fetch(&type_, &value_, &traceback_);
        PyErr_NormalizeException(&type_, &value_, &traceback_);
        // Fetching separates the traceback from the exception object, so it is attached again.
        if (traceback_ && value_) PyException_SetTraceback(value_, traceback_);
        failed_ = true;
    }
    PyErr_Clear();
    PyGILState_Release(g);
    task.outcome = failed_ ? Task::Outcome::Raised : Task::Outcome::Done;
}

bool PythonCalls::raise_kept() {
    if (!type_) return false;
    PyErr_Restore(type_, value_, traceback_);
    // PyErr_Restore takes over the three references; clearing them keeps the destructor from
    // releasing them a second time.
    type_ = value_ = traceback_ = nullptr;
    return true;
}

// A count of 1025 converts but is then refused with ValueError, while -1 already fails in int_arg.
// `out` changes only on success.
bool threads_arg(PyObject* value, std::uint64_t& out) {
    std::uint64_t n;
    if (!int_arg(value, "threads", n)) return false;
    if (n > MAX_THREADS) {
        PyErr_Format(PyExc_ValueError, "threads must be at most %llu", static_cast<unsigned long long>(MAX_THREADS));
        return false;
    }
    out = n;
    return true;
}

}  // namespace native
