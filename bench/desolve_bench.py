"""The SymPy side of bench/desolve_bench.cpp: the differential equations of
engine/sym/tests/data/desolve_cases.txt through sympy.dsolve (with the fixture's hint and
initial conditions), each case from an empty cache so that no case profits from another,
the interpreter's start-up not counted. Prints one line per group of cases (first order,
second order): name, seconds."""
import os
import time

import sympy
from sympy.core.cache import clear_cache

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "sym", "tests", "data")
x = sympy.Symbol("x")
y = sympy.Function("y")
LOC = {"x": x, "y": y, "e": sympy.E, "I": sympy.I, "pi": sympy.pi}


def S(text):
    return sympy.sympify(text.replace("^", "**"), locals=LOC)


def problem(eq_text, ics_text, order):
    lhs, rhs = eq_text.split(" == ")
    eq = sympy.Eq(S(lhs), S(rhs))
    ics = None
    if ics_text != "-":
        v = [S(t) for t in ics_text.split(";")]
        ics = {y(v[0]): v[1]}
        if order == 2:
            ics[y(x).diff(x).subs(x, v[0])] = v[2]
    return eq, ics


def run(cases):
    total = 0.0
    for eq, ics, hint in cases:
        clear_cache()
        t0 = time.perf_counter()
        try:
            sympy.dsolve(eq, y(x), ics=ics, hint=hint)
        except Exception:
            pass
        total += time.perf_counter() - t0
    return total


def main():
    with open(os.path.join(DATA, "desolve_cases.txt")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    for order in (1, 2):
        cases = []
        for eq_text, ics_text, o, reach, hint, want in rows:
            if int(o) == order:
                cases.append(problem(eq_text, ics_text, order) + (hint,))
        print(f"order{order}", run(cases), flush=True)


main()
