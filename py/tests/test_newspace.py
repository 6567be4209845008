"""mf.newspace and mf.newforms with a Python factoriser."""
import json

import pytest

FACTOR_MESSAGE = "the factor callback did not return an irreducible factorization"


def json_factor(coeffs):
    # A Python callable in front of the engine's own integer factoriser, reached through
    # the JSON call: the point here is the callback path, not the factoriser.
    from quorlin import _native

    reply = json.loads(_native.call(json.dumps({"fn": "factor", "f": [str(c) for c in coeffs]})))
    return [(tuple(int(c) for c in f), m) for f, m in reply["ok"]["factors"]]


def test_newspace_level_11(native):
    r = native.mf.newspace(11, 2, json_factor)
    assert list(r) == ["dim", "order", "orbit_dims", "orbit_charpolys", "T", "status", "checks"]
    assert r["orbit_charpolys"] == [[3, 1]]
    assert r["T"] == [(2, 1), (3, 1)]
    assert r["status"] == "proven"


def test_newforms_labels_and_traces(native):
    r = native.mf.newforms(35, 2, json_factor, bound=8, threads=2)
    assert list(r)[-1] == "newforms"
    forms = r["newforms"]
    assert [f["letter"] for f in forms] == ["a", "b"]
    assert list(forms[0]) == ["letter", "dim", "traces", "charpoly"]
    # PARI/GP: the trace forms of the two orbits of S_2(35)
    assert forms[0]["traces"] == [1, 0, 1, -2, -1, 0, 1, 0]
    assert forms[1]["traces"] == [2, -1, -1, 5, 2, -8, -2, -9]
    one = native.mf.newforms(35, 2, json_factor, bound=1)
    assert [f["traces"] for f in one["newforms"]] == [[1], [2]]


def test_newforms_bound_zero_before_factor(native):
    calls = []
    with pytest.raises(ValueError, match="bound must be at least 1"):
        native.mf.newforms(11, 2, lambda c: calls.append(c), bound=0)
    assert calls == []


@pytest.mark.parametrize(
    "factor",
    [
        lambda c: [],
        lambda c: None,
        lambda c: [[list(c), 1]],          # pairs as lists
        lambda c: [(list(c), -1)],
        lambda c: [(list(c), 2**32)],
        5,                                 # not callable
    ],
)
def test_failing_factorisers(native, factor):
    with pytest.raises(ValueError, match=FACTOR_MESSAGE):
        native.mf.newspace(23, 2, factor)


def test_an_exception_of_the_factoriser_reaches_the_caller(native):
    class Refused(Exception):
        pass

    def refuse(c):
        raise Refused("no factorisation of %s today" % (c,))

    for threads in [1, 4]:
        with pytest.raises(Refused, match=r"no factorisation of \[-1, 1, 1\] today") as e:
            native.mf.newforms(23, 2, refuse, threads=threads)
        # The traceback runs down into the callable.
        assert e.traceback[-1].name == "refuse"
    # Nothing is left behind: the next call works.
    assert native.mf.newspace(23, 2, json_factor)["orbit_charpolys"] == [[-1, 1, 1]]


def test_factoriser_calls_back_into_the_module(native):
    # A callable that runs a pooled function of the module itself, on the calling thread.
    def nested(c):
        assert native.ap.aplist([0, 0, 1, -1, 0], 3, threads=2) == [(2, -2), (3, -3)]
        return json_factor(c)

    assert native.mf.newspace(23, 2, nested, threads=2)["orbit_charpolys"] == [[-1, 1, 1]]


def test_wrong_answers_get_the_engine_message(native):
    with pytest.raises(ValueError, match="the factor callback returned a constant factor"):
        native.mf.newspace(23, 2, lambda c: json_factor(c) + [((2,), 0)])
    # x^2 - x - 1 accepted as its own factor when irreducible
    r = native.mf.newspace(23, 2, lambda c: [(tuple(c), 1)])
    assert r["orbit_charpolys"] == [[-1, 1, 1]]
