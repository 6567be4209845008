"""modsym.rational_newforms: result shapes, details, argument conversion and errors.
Coefficients of 11a, 37a and 37b from PARI/GP (ellap)."""
import pytest

CHECKS = [
    "every a_p (p <= 13) within the Hasse bound",
    "the same newform coefficients and old components (dimensions and eigenvalues) modulo "
    "2147483629 and 2147483587; the lower levels' newforms, shared by both, were checked the same way",
]


def test_signature_and_docstring(native):
    f = native.modsym.rational_newforms
    assert native.modsym.__all__[-1] == "rational_newforms"
    assert f.__text_signature__ == "(n, bound=1000, threads=0, details=False)"
    assert f.__doc__ == (
        "The rational newforms of level N: a list of [(p, a_p)] for primes p <= bound not dividing N.\n"
        "Checked, not proven: the Hasse bound, and the same newforms modulo a second prime.\n"
        'With details=True, a dict: forms, status ("checked") and checks (what was checked).'
    )


def test_forms_and_details(native):
    f = native.modsym.rational_newforms
    forms = [[(2, -2), (3, -1), (5, 1), (7, -2), (13, 4)]]
    assert f(11, 13) == forms
    assert all(type(pair) is tuple for pair in f(11, 13)[0])
    r = f(11, bound=13, details=True)
    assert list(r) == ["forms", "status", "checks"]
    assert r == {"forms": forms, "status": "checked", "checks": CHECKS}
    assert f(37, 7, 1) == [[(2, -2), (3, -3), (5, -2), (7, -1)], [(2, 0), (3, 1), (5, 0), (7, -1)]]
    assert f(22, 13) == []
    default = f(11)
    assert len(default[0]) == 167 and default[0][-1] == (997, 38)
    assert f(11, threads=4) == default


@pytest.mark.parametrize(
    "args,kwargs,kind,message",
    [
        ((0,), {}, ValueError, "the level must be a positive integer"),
        ((11,), {"details": 1}, TypeError, "argument 'details' must be bool, not int"),
        ((11,), {"details": None}, TypeError, "argument 'details'"),
        ((11, None), {}, TypeError, "argument 'bound'"),
        ((11, -1), {}, OverflowError, "argument 'bound'"),
        ((2**31 + 1,), {}, ValueError, "level N = 2147483649 out of range"),
        ((11, 10**7 + 1), {}, ValueError, "'bound' = 10000001 is too large (at most 10000000)"),
    ],
)
def test_errors(native, args, kwargs, kind, message):
    with pytest.raises(kind) as e:
        native.modsym.rational_newforms(*args, **kwargs)
    assert type(e.value) is kind
    assert message in str(e.value)
