// The submodule `mf`: Dirichlet characters, dimension formulas and Hecke polynomials of
// general level N, weight k and character. Each function converts its arguments and makes
// its checks with the interpreter lock held, runs the engine in the guarded frame (on a pool
// of its own where it takes `threads`) and builds its result in a fixed key order.
#include "mf.hpp"

#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "frame.hpp"
#include "modforms_convert.hpp"
#include "modsym/general.hpp"
#include "modsym/general_exact.hpp"
#include "modsym/newspace.hpp"
#include "modsym/traces.hpp"
#include "web/modforms.hpp"

namespace native {

namespace {

using Keywords = const char* const[];

bool parse(PyObject* args, PyObject* kwargs, const char* format, const char* const* keywords, auto*... out) {
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), out...) != 0;
}

// The `chi=` argument as converted: None, or (order, gens, vals).
struct ChiArg {
    bool given = false;
    std::uint64_t order = 0;
    std::vector<std::uint64_t> gens, vals;
};

// Converts `chi`: None (or omitted), or a tuple of exactly three items, an int and two
// sequences of ints. A list or any other type is a TypeError naming "chi", a tuple of
// another length a ValueError.
bool chi_arg(PyObject* value, ChiArg& out) {
    if (!value || value == Py_None) return true;
    if (!PyTuple_Check(value)) {
        type_error("chi", "None or a tuple (order, gens, vals)", value);
        return false;
    }
    if (PyTuple_Size(value) != 3) {
        PyErr_Format(PyExc_ValueError, "argument 'chi': expected a tuple of 3 items (order, gens, vals), got %zd",
                     PyTuple_Size(value));
        return false;
    }
    out.given = true;
    return u64_arg(PyTuple_GetItem(value, 0), "chi", out.order) &&
           u64s_arg(PyTuple_GetItem(value, 1), "chi", out.gens) && u64s_arg(PyTuple_GetItem(value, 2), "chi", out.vals);
}

// The character modulo n: the trivial one for None, else the one the tuple describes, or
// the refusal of a level too large for a character table, or the engine's message.
qn::Result<modsym::Character> character(std::uint64_t n, const ChiArg& chi) {
    if (!chi.given) {
        if (auto e = web::character_level_error(n)) return qn::err(*e);
        return modsym::Character::trivial(n);
    }
    return web::character_from(n, chi.order, chi.gens, chi.vals);
}

PyObject* characters(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", nullptr};
        PyObject* on;
        if (!parse(args, kwargs, "O:characters", keywords, &on)) return nullptr;
        std::uint64_t n;
        if (!u64_arg(on, "n", n) || !level_arg(n)) return nullptr;
        // The group's logarithm table and the orbit walk take a few seconds at the largest
        // moduli: they run without the lock and can be cancelled.
        auto rows = guarded([n] { return web::characters(n); });
        if (!rows) return nullptr;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(rows->size()));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const auto& r = (*rows)[i];
            // "chi" holds copies of its own, ready to be passed back as `chi=`.
            PyObject* chi = PyTuple_New(3);
            if (chi) {
                PyObject* parts[3] = {py_u64(r.order), py_u64s(r.gens), py_u64s(r.vals)};
                for (Py_ssize_t t = 0; t < 3; ++t) {
                    if (!parts[t]) {
                        Py_CLEAR(chi);
                        for (auto* q : parts) Py_XDECREF(q);
                        break;
                    }
                }
                if (chi)
                    for (Py_ssize_t t = 0; t < 3; ++t) PyTuple_SetItem(chi, t, parts[t]);   // steals
            }
            PyObject* item = Dict()
                                 .set("order", py_u64(r.order))
                                 .set("conductor", py_u64(r.conductor))
                                 .set("even", py_bool(r.even))
                                 .set("gens", py_u64s(r.gens))
                                 .set("vals", py_u64s(r.vals))
                                 .set("chi", chi)
                                 .release();
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
        }
        return list;
    });
}

PyObject* dims(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        static Keywords keywords = {"n", "k", "chi", nullptr};
        PyObject *on, *ok, *ochi = nullptr;
        if (!parse(args, kwargs, "OO|O:dims", keywords, &on, &ok, &ochi)) return nullptr;
        std::uint64_t n, k;
        ChiArg chi_in;
        if (!u64_arg(on, "n", n) || !u64_arg(ok, "k", k) || !chi_arg(ochi, chi_in) || !lk(n, k)) return nullptr;
        // The character table and the dimension formulas walk over the residues of N and of
        // its divisors, seconds at the largest levels: without the lock, cancellable.
        auto d = guarded([&]() -> qn::Result<web::Dims> {
            auto chi = character(n, chi_in);
            if (!chi) return qn::err(chi.error());
            return web::dims(std::move(chi).value().minimal(), k);
        });
        if (!d) return nullptr;
        return Dict()
            .set("order", py_u64(d->order))
            .set("conductor", py_u64(d->conductor))
            .set("cusp", py_u64(d->cusp))
            .set("eisenstein", py_u64(d->eisenstein))
            .set("modsym", py_u64(d->modsym))
            .set("new", PyLong_FromLongLong(d->new_dim))
            .release();
    });
}

// The arguments of `charpoly_mod` and `charpoly`, converted and checked in parameter order.
struct GeneralArgs {
    std::uint64_t n = 0, k = 0, q = 0, threads = 0;
    std::int32_t sign = 0;
    ChiArg chi;
};

bool general_args(PyObject* args, PyObject* kwargs, const char* format, GeneralArgs& a) {
    static Keywords keywords = {"n", "k", "q", "chi", "sign", "threads", nullptr};
    PyObject *on, *ok, *oq, *ochi = nullptr, *osign = nullptr, *ot = nullptr;
    if (!parse(args, kwargs, format, keywords, &on, &ok, &oq, &ochi, &osign, &ot)) return false;
    return u64_arg(on, "n", a.n) && u64_arg(ok, "k", a.k) && u64_arg(oq, "q", a.q) && chi_arg(ochi, a.chi) &&
           (!osign || i32_arg(osign, "sign", a.sign)) && (!ot || threads_arg(ot, a.threads)) && lk(a.n, a.k);
}

struct ModCharpoly {
    std::uint64_t dim, ell, zeta;
    std::vector<std::uint64_t> charpoly;
};

PyObject* charpoly_mod(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        GeneralArgs a;
        if (!general_args(args, kwargs, "OOO|OOO:charpoly_mod", a)) return nullptr;
        auto r = guarded(
            [&]() -> qn::Result<ModCharpoly> {
                auto chi = character(a.n, a.chi);
                if (!chi) return qn::err(chi.error());
                auto space = modsym::GeneralSpace::create(a.n, a.k, std::move(chi).value().minimal(), a.sign);
                if (!space) return qn::err(space.error());
                auto cp = space->hecke_charpoly(a.q);
                if (!cp) return qn::err(cp.error());
                return ModCharpoly{space->dim(), space->ell, space->zeta, std::move(cp).value()};
            },
            a.threads);
        if (!r) return nullptr;
        return Dict()
            .set("dim", py_u64(r->dim))
            .set("ell", py_u64(r->ell))
            .set("zeta", py_u64(r->zeta))
            .set("charpoly", py_u64s(r->charpoly))
            .release();
    });
}

PyObject* charpoly(PyObject*, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> PyObject* {
        GeneralArgs a;
        if (!general_args(args, kwargs, "OOO|OOO:charpoly", a)) return nullptr;
        auto r = guarded(
            [&]() -> qn::Result<modsym::general_exact::ExactGeneral> {
                auto chi = character(a.n, a.chi);
                if (!chi) return qn::err(chi.error());
                return modsym::general_exact::exact_charpoly(a.n, a.k, *chi, a.sign, a.q);
            },
            a.threads);
        if (!r) return nullptr;
        return Dict()
            .set("m", py_u64(r->m))
            .set("dim", py_u64(r->dim))
            .set("coeffs", py2(r->coeffs))
            .set("primes_used", py_u64(r->primes_used.size()))
            .set("status", py_str(r->status))
            .set("checks", py_strs(r->checks))
            .release();
    });
}

// The user's `factor` callable as the engine's factoriser. Runs on a worker of the call's
// pool: it takes the interpreter lock for the one call, and any failure of the Python side
// (the call raises, the answer has the wrong shape) is discarded and answered with an empty
// list, which the engine's check turns into its message.
void python_factorer(modsym::orbits::FactorList& out, void* context, const BigInt* coefficients, std::size_t count) {
    PyGILState_STATE gil = PyGILState_Ensure();
    auto* factor = static_cast<PyObject*>(context);
    modsym::orbits::FactorList list;
    bool ok = false;
    PyObject* arg = py1(std::span<const BigInt>(coefficients, count));
    PyObject* result = arg ? PyObject_CallFunctionObjArgs(factor, arg, nullptr) : nullptr;
    Py_XDECREF(arg);
    auto big = [](PyObject* item, BigInt& value) {
        PyObject* index = PyNumber_Index(item);
        if (!index) return false;
        PyObject* text = PyObject_Str(index);
        Py_DECREF(index);
        if (!text) return false;
        PyObject* bytes = PyUnicode_AsUTF8String(text);
        Py_DECREF(text);
        const char* chars = bytes ? PyBytes_AsString(bytes) : nullptr;
        bool good = false;
        if (chars) {
            auto parsed = BigInt::from_str(std::string_view(chars));
            if (parsed) {
                value = std::move(parsed).value();
                good = true;
            }
        }
        Py_XDECREF(bytes);
        return good;
    };
    auto sequence = [](PyObject* o) { return o && !PyUnicode_Check(o) && PySequence_Check(o); };
    if (sequence(result)) {
        PyObject* it = PyObject_GetIter(result);
        ok = it != nullptr;
        while (ok) {
            PyObject* pair = PyIter_Next(it);
            if (!pair) {
                ok = !PyErr_Occurred();
                break;
            }
            ok = PyTuple_Check(pair) && PyTuple_Size(pair) == 2;
            std::vector<BigInt> coeffs;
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
                    ok = big(c, v);
                    Py_DECREF(c);
                    if (ok) coeffs.push_back(std::move(v));
                }
                Py_XDECREF(fit);
            }
            unsigned long long mult = 0;
            if (ok) {
                PyObject* m = PyTuple_GetItem(pair, 1);
                mult = PyLong_Check(m) ? PyLong_AsUnsignedLongLong(m) : static_cast<unsigned long long>(-1);
                ok = !PyErr_Occurred() && mult <= 0xFFFFFFFFull;
            }
            Py_DECREF(pair);
            if (ok) list.emplace_back(std::move(coeffs), static_cast<std::uint32_t>(mult));
        }
        Py_XDECREF(it);
    }
    Py_XDECREF(result);
    if (PyErr_Occurred()) PyErr_Clear();
    if (ok) out = std::move(list);
    PyGILState_Release(gil);
}

PyObject* newspace_dict(const modsym::newspace::NewspaceOrbits& o, Dict& d) {
    d.set("dim", py_u64(o.dim))
        .set("order", py_u64(o.order))
        .set("orbit_dims", py_u64s(o.orbit_dims))
        .set("orbit_charpolys", py2(o.orbit_charpolys))
        .set("T", py_list(o.T, [](const auto& t) { return py_pair(t.first, t.second); }))
        .set("status", py_str(o.status))
        .set("checks", py_strs(o.checks));
    return nullptr;
}

struct NewformsResult {
    modsym::newspace::NewspaceOrbits orbits;
    std::vector<modsym::traces::LabelledOrbit> labelled;
};

PyObject* newspace_or_newforms(PyObject* args, PyObject* kwargs, bool with_forms) {
    static Keywords space_keys = {"n", "k", "factor", "chi", "threads", nullptr};
    static Keywords forms_keys = {"n", "k", "factor", "chi", "bound", "threads", nullptr};
    PyObject *on, *ok, *factor, *ochi = nullptr, *obound = nullptr, *ot = nullptr;
    const bool parsed = with_forms
                            ? parse(args, kwargs, "OOO|OOO:newforms", forms_keys, &on, &ok, &factor, &ochi, &obound, &ot)
                            : parse(args, kwargs, "OOO|OO:newspace", space_keys, &on, &ok, &factor, &ochi, &ot);
    if (!parsed) return nullptr;
    std::uint64_t n, k, bound = 100, threads = 0;
    ChiArg chi_in;
    if (!u64_arg(on, "n", n) || !u64_arg(ok, "k", k) || !chi_arg(ochi, chi_in) ||
        (obound && !u64_arg(obound, "bound", bound)) || (ot && !threads_arg(ot, threads)) || !lk(n, k))
        return nullptr;
    if (with_forms && bound == 0) {
        PyErr_SetString(PyExc_ValueError, "bound must be at least 1");
        return nullptr;
    }
    Py_INCREF(factor);   // held for the whole call
    const modsym::orbits::FactorCallback callback{factor, &python_factorer};
    auto r = guarded(
        [&]() -> qn::Result<NewformsResult> {
            auto chi = character(n, chi_in);
            if (!chi) return qn::err(chi.error());
            auto orbits = modsym::newspace::newspace_orbits(n, k, *chi, callback);
            if (!orbits) return qn::err(orbits.error());
            NewformsResult out{std::move(orbits).value(), {}};
            if (with_forms) {
                auto labelled = modsym::traces::labelled_orbits(n, k, *chi, out.orbits, bound);
                if (!labelled) return qn::err(labelled.error());
                out.labelled = std::move(labelled).value();
            }
            return out;
        },
        threads);
    Py_DECREF(factor);
    if (!r) return nullptr;
    Dict d;
    newspace_dict(r->orbits, d);
    if (with_forms) {
        std::size_t i = 0;   // the letter of each orbit is its position
        d.set("newforms", py_list(r->labelled, [&](const auto& e) {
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
                        "Galois orbits of S_k^new(N, chi) over Q (the whole Galois orbit of chi),\n"
                        "with their characteristic polynomials of the operator T; `factor` factors\n"
                        "an integer polynomial into [(coefficients, multiplicity), ...]."};
PyMethodDef NEWFORMS = {"newforms", method<newforms>(), FLAGS,
                        "newforms(n, k, factor, chi=None, bound=100, threads=0)\n--\n\n"
                        "The newspace orbits with their trace forms a_1 .. a_bound, labelled a, b, ...\n"
                        "in the order of dimension, then trace form."};

}  // namespace native
