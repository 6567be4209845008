"""The SymPy side of bench/calculus_bench.cpp: the Taylor, limit and definite-integral
fixtures of engine/sym/tests/data through sympy.series, sympy.limit and sympy.integrate,
each fixture timed as a whole (every case from an empty cache, so that no case profits from
another), the interpreter's start-up not counted. Prints one line per fixture: name,
seconds. Cases whose expected outcome is an error are skipped on both sides."""
import os
import time

import sympy
from sympy.core.cache import clear_cache

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "sym", "tests", "data")
x, y, t = sympy.symbols("x y t")
LOC = {"x": x, "y": y, "t": t, "e": sympy.E, "pi": sympy.pi, "oo": sympy.oo, "I": sympy.I}


def S(text):
    return sympy.sympify(text.replace("^", "**"), locals=LOC)


def rows(name):
    with open(os.path.join(DATA, name)) as f:
        return [line.rstrip("\n").split("\t") for line in f]


def run(cases):
    total = 0.0
    for f in cases:
        clear_cache()
        t0 = time.perf_counter()
        try:
            f()
        except Exception:
            pass
        total += time.perf_counter() - t0
    return total


def main():
    taylor = [(S(e), S(a), int(n)) for e, a, n, want in rows("series_taylor.tsv") if want != "error"]
    print("taylor", run([lambda c=c: sympy.series(c[0], x, c[1], c[2] + 1).removeO() for c in taylor]), flush=True)
    dirs = {"0": "+-", "1": "+", "2": "-"}
    lims = [(S(e), S(a), dirs[d]) for e, a, d, want in rows("limits.tsv") if want not in ("error", "undefined")]
    print("limit", run([lambda c=c: sympy.limit(c[0], x, c[1], c[2] if not c[1].is_infinite else "+")
                        for c in lims]), flush=True)
    ints = [(S(f), S(a), S(b)) for f, a, b, F, want in rows("definite.tsv")]
    print("definite", run([lambda c=c: sympy.integrate(c[0], (x, c[1], c[2])) for c in ints]), flush=True)


main()
