// The submodule `modsym`: weight-2 modular symbols for Gamma0(N) with trivial character.
// Each function converts its arguments, makes its checks with the interpreter lock held (the
// engine's, modsym/requests.hpp), runs the request (in the guarded frame, on a pool of its
// own where it takes `threads`) and builds its result dict in a fixed key order.
// g++ 12 misreads the destruction of the Hecke record moved out of the pool's job as freeing
// a stack object; the warning is known to be spurious for values held in std::variant.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include "modsym.hpp"

#include "convert.hpp"
#include "frame.hpp"
#include "modsym/requests.hpp"

namespace native {

namespace {

namespace rq = modsym::requests;
using Keywords = const char* const[];
using u64 = std::uint64_t;

// Shared by charpoly_exact and batch_exact, so a successful batch entry has the same keys as a
// single result. Of the primes only their number is reported, not the list. If one conversion
// fails, release returns null and the partly filled dict is freed.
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
        // The names must stand in the order of the format letters and of the pointers given to
        // parse: n and q before the bar are required, p and threads after it optional. A call such
        // as hecke_charpoly(11, 2, threads=4) sets ot and leaves op null.
        static Keywords keywords = {"n", "q", "p", "threads", nullptr};
        PyObject *on, *oq, *op = nullptr, *ot = nullptr;
        if (!parse(args, kwargs, "OO|OO:hecke_charpoly", keywords, &on, &oq, &op, &ot)) return nullptr;
        rq::HeckeCharpoly r;
        u64 threads = 0;
        // The chain stops at the first failure, so one exception is reported: a q that cannot be
        // converted comes before a level out of range. With p omitted, r.p keeps the default of
        // the request struct; a None passed explicitly is not an omission and goes to int_arg.
        if (!int_arg(on, "n", r.n) || !int_arg(oq, "q", r.q) || (op && !int_arg(op, "p", r.p)) ||
            (ot && !threads_arg(ot, threads)) || !value_error(rq::check_level(r.n)))
            return nullptr;
        // The job works on r, which holds C++ values instead of the Python arguments, so it needs
        // no Python object while it runs. Capturing by reference relies on guarded returning only
        // once the job is over.
        auto m = guarded([&] { return rq::hecke_charpoly(r); }, threads);
        if (!m) return nullptr;
        PyObject* ms = py_list(m->ms, [](double t) { return PyFloat_FromDouble(t); });
        // The hash and the Eisenstein flag are derived here from the finished record, after the
        // guarded run. ms may be null if its list failed; set accepts that and makes release
        // return null, and otherwise takes over the reference.
        return Dict()
            .set("symbols", py_u64(m->symbols))
            .set("gens", py_u64(m->gens))
            .set("dim", py_u64(m->dim))
            .set("charpoly", py_u64s(m->charpoly))
            .set("hash", py_u64(rq::charpoly_hash(m->charpoly)))
            .set("eisenstein_root", py_bool(m->eisenstein_root()))
            .set("ms", ms)
            .release();
    });
}

// Takes no modulus, unlike hecke_charpoly: the result is over the integers, and primes_used in the
// dict says how many primes went into it.
PyObject* charpoly_exact(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", "threads", nullptr};
        PyObject *on, *oq, *ot = nullptr;
        if (!parse(args, kwargs, "OO|O:charpoly_exact", keywords, &on, &oq, &ot)) return nullptr;
        rq::ExactCharpoly r;
        u64 threads = 0;
        if (!int_arg(on, "n", r.n) || !int_arg(oq, "q", r.q) || (ot && !threads_arg(ot, threads)) ||
            !value_error(rq::check_level(r.n)))
            return nullptr;
        auto e = guarded([&] { return rq::charpoly_exact(r); }, threads);
        if (!e) return nullptr;
        return exact_dict(*e);
    });
}

// Failures come at two stages. A bad argument or a list refused by check_levels raises before any
// level is computed; after that, a level that fails becomes an entry of the result and the others
// keep theirs.
PyObject* batch_exact(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"levels", "q", "threads", nullptr};
        PyObject *olevels, *oq, *ot = nullptr;
        if (!parse(args, kwargs, "OO|O:batch_exact", keywords, &olevels, &oq, &ot)) return nullptr;
        rq::BatchExact r;
        u64 threads = 0;
        if (!ints_arg(olevels, "levels", r.levels, "a sequence of int", "int") || !int_arg(oq, "q", r.q) ||
            (ot && !threads_arg(ot, threads)) || !value_error(rq::check_levels(r.levels)))
            return nullptr;
        auto results = guarded([&] { return rq::batch_exact(r); }, threads);
        if (!results) return nullptr;
        std::size_t i = 0;   // results come in the order of the levels
        return py_list(*results, [&](const auto& one) {
            // The index must advance for successes as well, or later errors would carry the wrong
            // level. For levels [11, 37] where the second fails, i is 1 at that entry and the dict
            // is {"n": 37, "error": ...}. This needs r.levels unchanged since the request was
            // made.
            const u64 n = r.levels[i++];
            return one ? exact_dict(*one) : Dict().set("n", py_u64(n)).set("error", py_str(one.error())).release();
        });
    });
}

PyObject* level_data(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", nullptr};
        PyObject* on;
        if (!parse(args, kwargs, "O:level_data", keywords, &on)) return nullptr;
        u64 n;
        // A quick function: the lock is held, so the level is bounded more tightly.
        if (!int_arg(on, "n", n) || !value_error(rq::check_level(n)) || !value_error(rq::check_quick_level(n)))
            return nullptr;
        // Called directly instead of through guarded, so an engine error arrives inside d.
        // value_or_raise has to turn it into a Python exception before d is read.
        auto d = rq::level_data(n);
        if (!value_or_raise(d)) return nullptr;
        return Dict()
            .set("psi", py_u64(d->psi))
            .set("genus", py_u64(d->genus))
            .set("cusps", py_u64(d->cusps))
            .set("eisenstein", py_u64(d->eisenstein))
            .set("dim", py_u64(d->dim))
            .release();
    });
}

// Returns a bare bool, not a dict. A computation that fails raises, so False means that the two
// operators were compared and do not commute.
PyObject* commute(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", "r", "p", "threads", nullptr};
        // The trailing underscore is needed because or is an operator token in C++.
        PyObject *on, *oq, *or_, *op = nullptr, *ot = nullptr;
        if (!parse(args, kwargs, "OOO|OO:commute", keywords, &on, &oq, &or_, &op, &ot)) return nullptr;
        rq::Commute r;
        u64 threads = 0;
        if (!int_arg(on, "n", r.n) || !int_arg(oq, "q", r.q) || !int_arg(or_, "r", r.r) ||
            (op && !int_arg(op, "p", r.p)) || (ot && !threads_arg(ot, threads)) ||
            !value_error(rq::check_level(r.n)))
            return nullptr;
        auto c = guarded([&] { return rq::commute(r); }, threads);
        if (!c) return nullptr;
        // c itself says whether there is an answer, and *c is the answer. Testing one for the
        // other would mix up "does not commute" with an error.
        return py_bool(*c);
    });
}

// The estimate counts the Heilbronn matrices of determinant q, about q log q steps (tens of
// seconds for q near 2^30), so it runs like the root functions: without the lock, on the
// default pool, cancellable by Ctrl-C.
PyObject* estimate(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "q", nullptr};
        PyObject *on, *oq;
        if (!parse(args, kwargs, "OO:estimate", keywords, &on, &oq)) return nullptr;
        rq::EstimateRequest r;
        if (!int_arg(on, "n", r.n) || !int_arg(oq, "q", r.q)) return nullptr;
        auto e = guarded([&] { return rq::estimate(r); });
        if (!e) return nullptr;
        // Counts are returned as int, while the predicted bytes and seconds are doubles in the
        // engine and stay floats in Python.
        return Dict()
            .set("symbols", py_u64(e->symbols))
            .set("dim", py_u64(e->dim))
            .set("genus", py_u64(e->genus))
            .set("primes", py_u64(e->primes))
            .set("primes_max", py_u64(e->primes_max))
            .set("bytes_modp", PyFloat_FromDouble(e->bytes_modp))
            .set("bytes_exact", PyFloat_FromDouble(e->bytes_exact))
            .set("seconds_modp", PyFloat_FromDouble(e->seconds_modp))
            .set("seconds_exact", PyFloat_FromDouble(e->seconds_exact))
            .release();
    });
}

// The shape of the result depends on details: a plain list of forms by default, a dict around the
// same list when it is true. For level 11 the list is [[(2, -2), (3, -1), (5, 1), ...]], one inner
// list for its single rational newform.
PyObject* rational_newforms(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "bound", "threads", "details", nullptr};
        PyObject *on, *ob = nullptr, *ot = nullptr, *od = nullptr;
        if (!parse(args, kwargs, "O|OOO:rational_newforms", keywords, &on, &ob, &ot, &od)) return nullptr;
        rq::RationalNewforms r;
        u64 threads = 0;
        bool details = false;
        if (!int_arg(on, "n", r.n) || (ob && !int_arg(ob, "bound", r.bound)) || (ot && !threads_arg(ot, threads)) ||
            (od && !bool_arg(od, "details", details)) || !value_error(rq::check_level(r.n)))
            return nullptr;
        auto f = guarded([&] { return rq::rational_newforms(r); }, threads);
        if (!f) return nullptr;
        PyObject* forms = py_list(f->forms, [](const auto& form) {
            return py_list(form.coefficients, [](const auto& pair) { return py_pair(pair.first, pair.second); });
        });
        // Passes on a failed conversion as null and the plain list as the result. Past this point
        // set takes over the reference to forms, so it must not be released again here.
        if (!forms || !details) return forms;
        return Dict().set("forms", forms).set("status", py_str(f->status)).set("checks", py_strs(f->checks)).release();
    });
}

}  // namespace

// The record has external linkage because module.cpp lists its address, and it must live as long
// as the function object, which keeps a pointer to it. The defaults in the signature are only
// text: p=67108859 has to agree with the default in rq::HeckeCharpoly, which is the one used.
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
// As with hecke_charpoly, the p shown here must match the default held by rq::Commute.
PyMethodDef COMMUTE = {"commute", method<commute>(), FLAGS,
                       "commute(n, q, r, p=67108859, threads=0)\n--\n\n"
                       "Whether T_q and T_r commute mod p."};
PyMethodDef ESTIMATE = {"estimate", method<estimate>(), FLAGS,
                        "estimate(n, q)\n--\n\n"
                        "Predicted dimension, bytes and single-thread seconds, without computing."};
// The bound shown must match the default in rq::RationalNewforms, and the parameter order must
// match the keyword table, since positional arguments follow that table.
PyMethodDef RATIONAL_NEWFORMS = {
    "rational_newforms", method<rational_newforms>(), FLAGS,
    "rational_newforms(n, bound=1000, threads=0, details=False)\n--\n\n"
    "The rational newforms of level N: a list of [(p, a_p)] for primes p <= bound not dividing N.\n"
    "Checked, not proven: the Hasse bound, and the same newforms modulo a second prime.\n"
    "With details=True, a dict: forms, status (\"checked\") and checks (what was checked)."};

}  // namespace native
