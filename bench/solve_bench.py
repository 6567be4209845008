"""The SymPy side of bench/solve_bench.cpp: every equation and system of
engine/sym/tests/data/solve_sympy.txt through sympy.solve, timed as a whole (each case from
an empty cache, so that no case profits from another), the interpreter's start-up and the
parsing not counted. Prints one line: the fixture's name and its seconds."""
import os
import time

import sympy
from sympy.core.cache import clear_cache

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "sym", "tests", "data")
NAMES = "x y z w a b c"
LOC = dict(zip(NAMES.split(), sympy.symbols(NAMES)))
LOC.update({"e": sympy.E, "pi": sympy.pi, "I": sympy.I})


def S(text):
    if "==" in text:
        lhs, rhs = text.split("==")
        return S(lhs) - S(rhs)
    return sympy.sympify(text.replace("^", "**"), locals=LOC)


def main():
    cases = []
    with open(os.path.join(DATA, "solve_sympy.txt")) as f:
        for line in f:
            kind, unknowns, eqs, _ = line.rstrip("\n").split("\t")
            xs = [LOC[u] for u in unknowns.split(",")]
            forms = [S(e) for e in eqs.split("; ")]
            if len(forms) == 1 and len(xs) == 1:
                cases.append(lambda f=forms[0], x=xs[0]: sympy.solve(f, x))
            else:
                cases.append(lambda f=forms, x=xs: sympy.solve(f, x, dict=True))
    total = 0.0
    for run in cases:
        clear_cache()
        t0 = time.perf_counter()
        try:
            run()
        except Exception:
            pass
        total += time.perf_counter() - t0
    print("fixture", total, flush=True)


main()
