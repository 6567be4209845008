// The submodule `mf`: Dirichlet characters, dimension formulas and Hecke polynomials of
// general level N, weight k and character. Each function converts its arguments and makes its
// checks with the interpreter lock held (the engine's, modsym/requests.hpp), runs the request
// in the guarded frame (on a pool of its own where it takes `threads`) and builds its result
// in a fixed key order.
#include "mf.hpp"

#include <optional>
#include <vector>

#include "convert.hpp"
#include "frame.hpp"
#include "modsym/requests.hpp"

namespace native {

namespace {

namespace rq = modsym::requests;
using Keywords = const char* const[];
using u64 = std::uint64_t;

// `chi`: None (or omitted), or a tuple of exactly three items, an int and two sequences of
// ints. A list or any other type is a TypeError naming "chi", a tuple of another length a
// ValueError.
bool chi_arg(PyObject* value, rq::CharacterArg& out) {
    if (!value || value == Py_None) return true;
    if (!PyTuple_Check(value)) {
        type_error("chi", "None or a tuple (order, gens, vals)", value);
        return false;
    }
    if (PyTuple_Size(value) != 3) {
        PyErr_Format(PyExc_ValueError, rq::CHARACTER_FORM.python, PyTuple_Size(value));
        return false;
    }
    out.given = true;
    return int_arg(PyTuple_GetItem(value, 0), "chi", out.order) &&
           ints_arg(PyTuple_GetItem(value, 1), "chi", out.gens, "a sequence of int", "int") &&
           ints_arg(PyTuple_GetItem(value, 2), "chi", out.vals, "a sequence of int", "int");
}

// The level, then the weight.
bool level_and_weight(u64 n, u64 k) { return value_error(rq::check_level(n)) && value_error(rq::check_weight(k)); }

PyObject* characters(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", nullptr};
        PyObject* on;
        if (!parse(args, kwargs, "O:characters", keywords, &on)) return nullptr;
        u64 n;
        if (!int_arg(on, "n", n) || !value_error(rq::check_level(n))) return nullptr;
        // The group's logarithm table and the orbit walk take a few seconds at the largest
        // moduli: they run without the lock and can be cancelled.
        auto rows = guarded([n] { return rq::characters(n); });
        if (!rows) return nullptr;
        return py_list(*rows, [](const rq::CharacterRow& r) -> PyObject* {
            // "chi" holds copies of its own, ready to be passed back as `chi=`.
            PyObject* chi = Py_BuildValue("(KNN)", static_cast<unsigned long long>(r.order), py_u64s(r.gens),
                                          py_u64s(r.vals));
            return Dict()
                .set("order", py_u64(r.order))
                .set("conductor", py_u64(r.conductor))
                .set("even", py_bool(r.even))
                .set("gens", py_u64s(r.gens))
                .set("vals", py_u64s(r.vals))
                .set("chi", chi)
                .release();
        });
    });
}

PyObject* dims(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "k", "chi", nullptr};
        PyObject *on, *ok, *ochi = nullptr;
        if (!parse(args, kwargs, "OO|O:dims", keywords, &on, &ok, &ochi)) return nullptr;
        rq::DimsRequest r;
        if (!int_arg(on, "n", r.n) || !int_arg(ok, "k", r.k) || !chi_arg(ochi, r.chi) || !level_and_weight(r.n, r.k))
            return nullptr;
        // The character table and the dimension formulas walk over the residues of N and of
        // its divisors, seconds at the largest levels: without the lock, cancellable.
        auto d = guarded([&] { return rq::dims(r); });
        if (!d) return nullptr;
        return Dict()
            .set("order", py_u64(d->order))
            .set("conductor", py_u64(d->conductor))
            .set("cusp", py_u64(d->cusp))
            .set("eisenstein", py_u64(d->eisenstein))
            .set("modsym", py_u64(d->modsym))
            .set("new", py_i64(d->new_dim))
            .release();
    });
}

// The arguments of `charpoly_mod` and `charpoly`, converted and checked in parameter order.
bool general_args(PyObject* args, PyObject* kwargs, const char* format, rq::GeneralCharpoly& r, u64& threads) {
    static Keywords keywords = {"n", "k", "q", "chi", "sign", "threads", nullptr};
    PyObject *on, *ok, *oq, *ochi = nullptr, *osign = nullptr, *ot = nullptr;
    if (!parse(args, kwargs, format, keywords, &on, &ok, &oq, &ochi, &osign, &ot)) return false;
    return int_arg(on, "n", r.n) && int_arg(ok, "k", r.k) && int_arg(oq, "q", r.q) && chi_arg(ochi, r.chi) &&
           (!osign || int_arg(osign, "sign", r.sign)) && (!ot || threads_arg(ot, threads)) &&
           level_and_weight(r.n, r.k);
}

PyObject* charpoly_mod(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        rq::GeneralCharpoly r;
        u64 threads = 0;
        if (!general_args(args, kwargs, "OOO|OOO:charpoly_mod", r, threads)) return nullptr;
        auto m = guarded([&] { return rq::charpoly_mod(r); }, threads);
        if (!m) return nullptr;
        return Dict()
            .set("dim", py_u64(m->dim))
            .set("ell", py_u64(m->ell))
            .set("zeta", py_u64(m->zeta))
            .set("charpoly", py_u64s(m->charpoly))
            .release();
    });
}

PyObject* charpoly(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        rq::GeneralCharpoly r;
        u64 threads = 0;
        if (!general_args(args, kwargs, "OOO|OOO:charpoly", r, threads)) return nullptr;
        auto e = guarded([&] { return rq::charpoly(r); }, threads);
        if (!e) return nullptr;
        return Dict()
            .set("m", py_u64(e->m))
            .set("dim", py_u64(e->dim))
            .set("coeffs", py2(e->coeffs))
            .set("primes_used", py_u64(e->primes_used.size()))
            .set("status", py_str(e->status))
            .set("checks", py_strs(e->checks))
            .release();
    });
}

// The user's `factor` callable as the engine's factoriser, with the calls into Python that
// the guarded frame serves on the calling thread.
struct Factorer {
    PyObject* factor;
    PythonCalls* calls;
};

// The answer of `factor`: a sequence other than a str of tuples (coefficients, multiplicity),
// the coefficients a sequence other than a str of integers of any size, the multiplicity an
// int below 2^32. False for any other shape (the Python error it left is cleared).
bool factorisation_arg(PyObject* answer, modsym::orbits::FactorList& out) {
    const auto sequence = [](PyObject* o) { return !PyUnicode_Check(o) && PySequence_Check(o); };
    if (!sequence(answer)) return false;
    PyObject* it = PyObject_GetIter(answer);
    if (!it) return false;
    bool ok = true;
    while (ok) {
        PyObject* pair = PyIter_Next(it);
        if (!pair) {
            ok = !PyErr_Occurred();
            break;
        }
        ok = PyTuple_Check(pair) && PyTuple_Size(pair) == 2;
        std::vector<BigInt> coefficients;
        if (ok) {
            PyObject* f = PyTuple_GetItem(pair, 0);
            PyObject* fit = sequence(f) ? PyObject_GetIter(f) : nullptr;
            ok = fit != nullptr;
            while (ok) {
                PyObject* c = PyIter_Next(fit);
                if (!c) {
                    ok = !PyErr_Occurred();
                    break;
                }
                BigInt v;
                ok = big_arg(c, "factor", v);
                Py_DECREF(c);
                if (ok) coefficients.push_back(std::move(v));
            }
            Py_XDECREF(fit);
        }
        std::uint64_t multiplicity = 0;
        if (ok) {
            PyObject* m = PyTuple_GetItem(pair, 1);
            ok = PyLong_Check(m) && int_arg(m, "factor", multiplicity) && multiplicity <= 0xFFFFFFFFull;
        }
        Py_DECREF(pair);
        if (ok) out.emplace_back(std::move(coefficients), static_cast<std::uint32_t>(multiplicity));
    }
    Py_DECREF(it);
    PyErr_Clear();
    return ok;
}

// Runs on an engine worker. The call of `factor` runs on the calling thread (PythonCalls): an
// exception that `factor` raises ends the call with that exception and its traceback; an
// answer of the wrong shape, or a `factor` that cannot be called, is an empty factor list,
// which the engine refuses with its message.
void python_factorer(modsym::orbits::FactorList& out, void* context, const BigInt* coefficients, std::size_t count) {
    const auto& f = *static_cast<const Factorer*>(context);
    modsym::orbits::FactorList list;
    bool read = false;
    f.calls->call([&]() -> bool {
        if (!PyCallable_Check(f.factor)) return true;
        PyObject* argument = py1(std::span<const BigInt>(coefficients, count));
        if (!argument) return false;
        PyObject* answer = PyObject_CallFunctionObjArgs(f.factor, argument, nullptr);
        Py_DECREF(argument);
        if (!answer) return false;
        read = factorisation_arg(answer, list);
        Py_DECREF(answer);
        return true;
    });
    if (read) out = std::move(list);
}

PyObject* newspace_or_newforms(PyObject* args, PyObject* kwargs, bool with_forms) {
    static Keywords space_keys = {"n", "k", "factor", "chi", "threads", nullptr};
    static Keywords forms_keys = {"n", "k", "factor", "chi", "bound", "threads", nullptr};
    PyObject *on, *ok, *factor, *ochi = nullptr, *obound = nullptr, *ot = nullptr;
    const bool parsed = with_forms
                            ? parse(args, kwargs, "OOO|OOO:newforms", forms_keys, &on, &ok, &factor, &ochi, &obound, &ot)
                            : parse(args, kwargs, "OOO|OO:newspace", space_keys, &on, &ok, &factor, &ochi, &ot);
    if (!parsed) return nullptr;
    rq::NewspaceRequest r;
    u64 bound = 100, threads = 0;
    if (!int_arg(on, "n", r.n) || !int_arg(ok, "k", r.k) || !chi_arg(ochi, r.chi) ||
        (obound && !int_arg(obound, "bound", bound)) || (ot && !threads_arg(ot, threads)) ||
        !level_and_weight(r.n, r.k))
        return nullptr;
    if (with_forms) {
        // Before the character is built and the frame entered.
        if (!value_error(rq::check_trace_bound(bound))) return nullptr;
        r.bound = bound;
    }
    PythonCalls calls;
    Py_INCREF(factor);   // held for the whole call
    const Factorer context{factor, &calls};
    const modsym::orbits::FactorCallback callback{const_cast<Factorer*>(&context), &python_factorer};
    auto a = guarded([&] { return rq::newspace(r, callback); }, threads, &calls);
    Py_DECREF(factor);
    if (!a) return nullptr;
    const auto& o = a->orbits;
    Dict d;
    d.set("dim", py_u64(o.dim))
        .set("order", py_u64(o.order))
        .set("orbit_dims", py_u64s(o.orbit_dims))
        .set("orbit_charpolys", py2(o.orbit_charpolys))
        .set("T", py_list(o.T, [](const auto& t) { return py_pair(t.first, t.second); }))
        .set("status", py_str(o.status))
        .set("checks", py_strs(o.checks));
    if (with_forms) {
        std::size_t i = 0;   // the letter of each orbit is its position
        d.set("newforms", py_list(a->labelled, [&](const auto& e) {
            return Dict()
                .set("letter", py_str(modsym::traces::orbit_label(i++)))
                .set("dim", py_u64(e.dimension))
                .set("traces", py1(e.traces))
                .set("charpoly", py1(e.charpoly))
                .release();
        }));
    }
    return d.release();
}

PyObject* newspace(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* { return newspace_or_newforms(args, kwargs, false); });
}

PyObject* newforms(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* { return newspace_or_newforms(args, kwargs, true); });
}

}  // namespace

PyMethodDef CHARACTERS = {"characters", method<characters>(), FLAGS,
                          "characters(n)\n--\n\n"
                          "Galois-orbit representatives of the Dirichlet characters mod n, as\n"
                          "dicts with order, conductor, parity and (gens, vals) for `chi=`."};
PyMethodDef DIMS = {"dims", method<dims>(), FLAGS,
                    "dims(n, k, chi=None)\n--\n\n"
                    "Dimensions (over Q(chi)) of S_k, E_k, the sign-0 modular symbols space\n"
                    "and the newspace S_k^new(N, chi)."};

PyMethodDef CHARPOLY_MOD = {"charpoly_mod", method<charpoly_mod>(), FLAGS,
                            "charpoly_mod(n, k, q, chi=None, sign=0, threads=0)\n--\n\n"
                            "Charpoly of T_q on M_k(N, chi)^sign mod a prime ell = 1 mod ord(chi)."};
PyMethodDef CHARPOLY = {"charpoly", method<charpoly>(), FLAGS,
                        "charpoly(n, k, q, chi=None, sign=0, threads=0)\n--\n\n"
                        "Exact charpoly of T_q (U_q if q | N) on M_k(N, chi)^sign over\n"
                        "Z[zeta_m], m = ord(chi): coeffs[j][i] = coefficient of zeta_m^i in the\n"
                        "coefficient of x^j."};

PyMethodDef NEWSPACE = {"newspace", method<newspace>(), FLAGS,
                        "newspace(n, k, factor, chi=None, threads=0)\n--\n\n"
                        "Galois orbits of newforms in S_k^new(N, [chi]): dimensions over Q and\n"
                        "each orbit's charpoly over Q of the Hecke operator T = sum r T_q."};
PyMethodDef NEWFORMS = {"newforms", method<newforms>(), FLAGS,
                        "newforms(n, k, factor, chi=None, bound=100, threads=0)\n--\n\n"
                        "newspace(...) plus the trace form tr a_1..a_B of each orbit; orbits in\n"
                        "LMFDB order (by dimension, then trace form)."};

}  // namespace native
