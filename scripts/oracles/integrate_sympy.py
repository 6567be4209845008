"""SymPy's side of the indefinite-integration corpus (engine/sym/tests/data/integrate_corpus.txt).

Writes, for every integrand, whether SymPy's `integrate` answers it (no unevaluated Integral
left) and how long it took, as the fixture the corpus test reads:

    /usr/bin/python3 scripts/oracles/integrate_sympy.py > engine/sym/tests/data/integrate_sympy.tsv

With `--check BUILD/python` it instead integrates the corpus with our engine (the module
quorlin._native in that directory) and checks every answer independently of the engine:
the answer is printed by our plain-text printer, read back by SymPy, differentiated by SymPy
and compared with the integrand at twelve points of our own (complex points in
[-3, 3] x [-1.5, 1.5] with |Im| >= 0.05, and real points where the integrand is real) with
mpmath at 30 digits, parameters bound to fixed reals in [0.5, 2]. Prints one line per
integrand that fails and a summary.
"""
import os
import random
import signal
import sys
import time

import mpmath
import sympy
from sympy import E, I, Integral, pi

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "engine", "sym", "tests", "data", "integrate_corpus.txt")
TIMEOUT = 60   # seconds per integrand; longer counts as no answer

x = sympy.Symbol("x")
NAMES = {
    "e": E, "I": I, "pi": pi,
    "arcsin": sympy.asin, "arccos": sympy.acos, "arctan": sympy.atan, "arcsec": sympy.asec,
    "arccsc": sympy.acsc, "arccot": sympy.acot, "arcsinh": sympy.asinh, "arccosh": sympy.acosh,
    "arctanh": sympy.atanh, "sgn": sympy.sign, "abs": sympy.Abs,
}


def corpus():
    out = []
    with open(CORPUS) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            tag, text = line.rstrip("\n").split("\t")
            out.append((tag, text))
    return out


def read(text):
    return sympy.sympify(text, locals=dict(NAMES, x=x))


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def sympy_answer(f):
    """(answered, seconds) of SymPy's integrate on f."""
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(TIMEOUT)
    t0 = time.perf_counter()
    try:
        F = sympy.integrate(f, x)
        ok = not F.has(Integral)
    except Timeout:
        ok = False
    except Exception:   # SymPy raising on an integrand counts as no answer
        ok = False
    finally:
        signal.alarm(0)
    return ok, time.perf_counter() - t0


def fixture():
    print("# integrand\tsympy_answers\tseconds  (scripts/oracles/integrate_sympy.py, SymPy " + sympy.__version__ + ")")
    for tag, text in corpus():
        ok, secs = sympy_answer(read(text))
        print(f"{text}\t{int(ok)}\t{secs:.4f}", flush=True)


def points(params, seed):
    rng = random.Random(seed)
    pts = []
    while len(pts) < 8:
        re, im = rng.uniform(-3, 3), rng.uniform(-1.5, 1.5)
        if abs(im) >= 0.05:
            pts.append(mpmath.mpc(re, im))
    pts += [mpmath.mpf(v) for v in (-2.3, -0.7, 0.45, 1.6, 2.9)]
    values = {p: mpmath.mpf(rng.uniform(0.5, 2)) for p in params}
    return pts, values


def check_one(f, F):
    """None when F' = f at enough points, else a reason."""
    params = sorted((s for s in (f.free_symbols | F.free_symbols) if s != x), key=str)
    D = sympy.diff(F, x) - f
    mpmath.mp.dps = 30
    pts, values = points(params, 1)
    args = [x] + params
    fD = sympy.lambdify(args, D, "mpmath")
    ff = sympy.lambdify(args, f, "mpmath")
    good = 0
    for p in pts:
        try:
            fv = ff(p, *[values[s] for s in params])
            dv = fD(p, *[values[s] for s in params])
        except (ZeroDivisionError, ValueError, OverflowError, TypeError):
            continue
        fv, dv = mpmath.mpmathify(fv), mpmath.mpmathify(dv)
        if not (mpmath.isfinite(fv) and mpmath.isfinite(dv)):
            continue
        real_point = mpmath.im(p) == 0
        if real_point and abs(mpmath.im(fv)) > 1e-20 * (1 + abs(fv)):
            continue
        if abs(dv) > 1e-20 * (1 + abs(fv)):
            return f"F' - f = {mpmath.nstr(dv, 5)} at {p}"
        good += 1
    return None if good >= 6 else f"only {good} usable points"


def check(build_python):
    sys.path.insert(0, build_python)
    from quorlin import _native
    S = "\x1f"

    def call(*a):
        r = _native.sym_call(S.join(a)).split(S)
        assert r[0] == "ok", r
        return r[1:]

    answered = failed = 0
    for tag, text in corpus():
        F_enc = call("integrate", call("parse", text)[0], "x")[0]
        shown = call("str", F_enc)[0]
        if shown.startswith("integrate("):
            continue
        answered += 1
        reason = check_one(read(text), read(shown))
        if reason:
            failed += 1
            print(f"FAIL {text}: {shown}: {reason}")
    print(f"{answered} answers checked, {failed} failed")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
    else:
        fixture()
