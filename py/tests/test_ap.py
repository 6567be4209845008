"""The submodule ap: a_p, a_p lists and Sato-Tate moments of elliptic curves. Expected
values come from PARI/GP's ellap (the JSON fixture made by scripts/oracles/web_ap_gp.gp)."""
import inspect
import json
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

E11 = [0, -1, 1, -10, -20]  # 11a1
E37 = [0, 0, 1, -1, 0]  # 37a1
FIXTURE = os.path.join(os.path.dirname(__file__), "..", "..", "engine", "web", "tests", "data", "ap_calls.txt")


@pytest.fixture(scope="module")
def ap(native):
    return native.ap


def pari_cases(fn):
    """(request, ok value) pairs of the PARI/GP fixture for one JSON function name."""
    out = []
    with open(FIXTURE) as f:
        for line in f:
            request, reply = line.rstrip("\n").split("\t")
            request = json.loads(request)
            if request["fn"] == fn:
                out.append((request, json.loads(reply)["ok"]))
    return out


def as_tuples(pairs):
    return [(p, a) for p, a in pairs]


def test_module_layout(ap):
    assert ap.__all__ == ["ap", "aplist", "aplist_many", "moments"]
    docs = {
        "ap": ("(a, p)", "a_p of y^2 + a1 xy + a3 y = x^3 + a2 x^2 + a4 x + a6, or None if p divides the discriminant."),
        "aplist": ("(a, n, threads=0)", "[(p, a_p)] for all primes p <= n (a_p None at bad primes), in parallel."),
        "aplist_many": ("(curves, n, threads=0)", "aplist for many curves, in parallel over curves."),
        "moments": (
            "(a, n, kmax=4, threads=0)",
            "(number of good primes p <= n, [mean (a_p^2/p)^k for k = 1..kmax]): Sato-Tate moments.",
        ),
    }
    for name, (signature, doc) in docs.items():
        f = getattr(ap, name)
        assert f.__text_signature__ == signature
        assert str(inspect.signature(f)) == signature
        assert f.__doc__ == doc


def test_values_match_pari(ap):
    cases = pari_cases("ap")
    assert len(cases) > 30
    for request, want in cases:
        assert ap.ap(request["a"], request["p"]) == want, request
    for request, want in pari_cases("aplist"):
        assert ap.aplist(request["a"], request["n"]) == as_tuples(want), request["a"]
    for request, want in pari_cases("aplist_many"):
        assert ap.aplist_many(request["curves"], request["n"]) == [as_tuples(w) for w in want]


def test_shapes_and_small_cases(ap):
    assert ap.ap(E11, 2) == -2 and ap.ap(E11, 11) is None
    assert ap.ap(tuple(E37), p=2**62 - 57) == 2941206886
    got = ap.aplist(E11, 13)
    assert got == [(2, -2), (3, -1), (5, 1), (7, -2), (11, None), (13, 4)]
    assert all(type(t) is tuple for t in got)
    assert ap.aplist(E37, 1) == [] and ap.aplist(E37, 0) == []
    assert ap.aplist_many([], 100) == []
    assert ap.aplist_many([E37, E11], 2) == [[(2, -2)], [(2, -2)]]
    assert ap.aplist_many([E37], 500)[0] == ap.aplist(E37, 500)
    # Parameters by position or keyword, threads among them.
    assert ap.aplist(E11, 13, threads=2) == got
    assert ap.aplist(n=13, a=E11) == got

    count, means = ap.moments(E37, 10)
    assert count == 4 and len(means) == 4 and all(type(m) is float for m in means)
    # a_2, a_3, a_5, a_7 of 37a1 are -2, -3, -2, -1.
    assert means[0] == pytest.approx((4 / 2 + 9 / 3 + 4 / 5 + 1 / 7) / 4, rel=1e-15)
    assert ap.moments(E37, 10, kmax=0) == (4, [])
    assert ap.moments(E37, 1) == (0, [0.0, 0.0, 0.0, 0.0])
    assert ap.moments(E37, 10, 2, 1) == (4, means[:2])


def test_sato_tate_means(ap):
    # Catalan numbers 1, 2, 5, 14 without complex multiplication; 1, 3, 10, 35 with it.
    for a, want in [(E37, [1, 2, 5, 14]), ([0, 0, 0, -1, 0], [1, 3, 10, 35])]:
        count, means = ap.moments(a, 10**6)
        assert count == 78497
        assert means == pytest.approx(want, rel=0.05)


def test_thread_count_does_not_change_results(ap):
    curves = [E11, E37, [1, -1, 0, -1009, 12345], [0, 0, 0, 0, 1]]
    for a in curves:
        assert ap.aplist(a, 100000, threads=1) == ap.aplist(a, 100000, threads=4)
        assert ap.moments(a, 100000, kmax=8, threads=1) == ap.moments(a, 100000, kmax=8, threads=4)
    assert ap.aplist_many(curves, 50000, threads=1) == ap.aplist_many(curves, 50000, threads=4)


def raises(exc, message, f, *args, **kwargs):
    with pytest.raises(exc) as e:
        f(*args, **kwargs)
    if message is not None:
        assert str(e.value) == message
    return e


def test_argument_types_and_ranges(ap):
    for bad in ("0,0,1,-1,0", 5, None, {1: 2}, [0, 0, 1, -1, 0.0], [0, 0, 1, "-1", 0], [[0], 0, 1, -1, 0]):
        e = raises(TypeError, None, ap.ap, bad, 5)
        assert "'a'" in str(e.value)
        raises(TypeError, None, ap.aplist, bad, 5)
        raises(TypeError, None, ap.moments, bad, 5)
        raises(TypeError, None, ap.aplist_many, [E37, bad], 5)
    raises(TypeError, None, ap.aplist_many, "abc", 5)
    raises(TypeError, None, ap.aplist_many, E37, 5)  # a list of integers, not of curves
    raises(TypeError, None, ap.ap, E37, 5.0)
    raises(TypeError, None, ap.aplist, E37, "10")
    raises(TypeError, None, ap.aplist, E37, 10, thread=1)
    raises(TypeError, None, ap.moments, E37, 10, 4, 0, 0)
    raises(OverflowError, None, ap.ap, [0, 0, 1, -1, 2**63], 5)
    raises(OverflowError, None, ap.ap, [0, 0, 1, -(2**63) - 1, 0], 5)
    raises(OverflowError, None, ap.ap, E37, -5)
    raises(OverflowError, None, ap.aplist, E37, 2**64)
    raises(OverflowError, None, ap.aplist, E37, 10, threads=-1)
    raises(OverflowError, None, ap.moments, E37, 10, kmax=-1)
    raises(ValueError, "threads must be at most 1024", ap.aplist, E37, 10, threads=1025)


def test_engine_messages(ap):
    # The prime is checked before the curve.
    for p in (0, 1, 4, 2**62, 2**64 - 59):
        raises(ValueError, f"p = {p} must be a prime below 2^62", ap.ap, [1, 2], p)
    for f, args in [(ap.ap, (7,)), (ap.aplist, (7,)), (ap.moments, (7,))]:
        raises(ValueError, "a curve is [a1, a2, a3, a4, a6]", f, [0, 0, 1, -1], *args)
        raises(ValueError, "a curve is [a1, a2, a3, a4, a6]", f, [], *args)
        raises(ValueError, "a curve is [a1, a2, a3, a4, a6]", f, [0, 0, 1, -1, 0, 0], *args)
        raises(ValueError, "[0, 0, 0, 0, 0] is singular", f, [0, 0, 0, 0, 0], *args)
        raises(ValueError, "coefficients of [0, 0, 0, 9223372036854775807, 9223372036854775807] are too large",
               f, [0, 0, 0, 2**63 - 1, 2**63 - 1], *args)
    # A bad second curve is reported, and nothing runs for the first.
    raises(ValueError, "[0, 0, 0, 0, 0] is singular", ap.aplist_many, [E37, [0, 0, 0, 0, 0]], 10**12)
    # Bounds beyond what the results can hold, refused before any work.
    raises(ValueError, "a_p list bound above 10^9: n = 1000000001", ap.aplist, E37, 10**9 + 1)
    # Several lists hold one entry per prime each: counted in primes, not in n.
    raises(ValueError, "a_p lists of 3 curves hold more than 60562849 entries in all: n = 333333334",
           ap.aplist_many, [E37] * 3, 333333334)
    raises(ValueError, "a_p lists of 1000 curves hold more than 60562849 entries in all: n = 1000000",
           ap.aplist_many, [E37] * 1000, 10**6)
    raises(ValueError, "a_p list bound above 10^9: n = 1000000001", ap.aplist_many, [E37], 10**9 + 1)
    raises(ValueError, "number of moments above 4096: kmax = 4097", ap.moments, E37, 10, kmax=4097)
    raises(ValueError, "moments bound above 2^48: n = 281474976710657", ap.moments, E37, 2**48 + 1)


def test_other_threads_run_during_a_long_call(ap):
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    t = threading.Thread(target=ticker)
    t.start()
    try:
        start = time.monotonic()
        ap.aplist(E37, 2 * 10**6, threads=1)
        end = time.monotonic()
    finally:
        stop.set()
        t.join()
    # With the interpreter lock held for the call, no tick could fall inside it.
    inside = [x for x in ticks if start < x < end]
    assert len(inside) >= 3, (end - start, len(ticks))


CHILD = textwrap.dedent(
    """
    import time
    from quorlin._native import ap
    for call in (lambda: ap.aplist([0, 0, 1, -1, 0], 10**8, threads=1),
                 lambda: ap.moments([0, 0, 1, -1, 0], 10**11, threads=2)):
        print("ready", flush=True)
        start = time.monotonic()
        try:
            call()
            print("finished", flush=True)
        except KeyboardInterrupt as e:
            print("caught KeyboardInterrupt", repr(e.args), round(time.monotonic() - start, 1), flush=True)
        print(ap.aplist([0, -1, 1, -10, -20], 7, threads=2), flush=True)
    """
)


def test_ctrl_c_interrupts_long_calls():
    # A long aplist, then a long moments, each sent SIGINT while it runs; each call after
    # them works as usual.
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = []
    try:
        for _ in range(2):
            assert child.stdout.readline() == "ready\n"
            time.sleep(0.5)  # well inside the call, which takes minutes uninterrupted
            child.send_signal(signal.SIGINT)
            lines += [child.stdout.readline().rstrip("\n"), child.stdout.readline().rstrip("\n")]
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    assert out == ""
    for i in (0, 2):
        caught, args, seconds = lines[i].rsplit(" ", 2)
        assert (caught, args) == ("caught KeyboardInterrupt", "()"), lines
        # The interrupt ended the call at once, not when its work was done.
        assert float(seconds) < 10
        assert lines[i + 1] == "[(2, -2), (3, -1), (5, 1), (7, -2)]"
