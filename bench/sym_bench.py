"""The SymPy side of bench/sym_bench.cpp: the same three cases, each timed here so that
the interpreter's start-up is not counted. Prints one line per case: name, seconds."""
import time

import sympy
from sympy import Symbol, cos, exp, lambdify, log, sin

x, y, z = Symbol("x"), Symbol("y"), Symbol("z")


def best(f, repeat=3):
    t = min(timed(f) for _ in range(repeat))
    return t


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def big_expression():
    # The expression of the C++ side, built from the same text.
    return sympy.sympify(TEXT, locals={"x": x, "e": sympy.E})


TEXT = open(__file__.replace(".py", "_expr.txt")).read().strip()

print("expand30", best(lambda: sympy.expand(sympy.sympify("(x + y + z + 1)**30")), 1))
E = big_expression()
print("diff2000x10", best(lambda: [sympy.diff(E, x) for _ in range(10)]))
F = sympy.sympify("sin(x)*exp(x) + x**3 - log(1 + x**2) + cos(2*x)/(1 + x**2)")
pts = [i * 1e-5 for i in range(100000)]
print("eval1e5", best(lambda: [lambdify(x, F, "math")(p) for p in pts[:1]] and [g(p) for g in [lambdify(x, F, "math")] for p in pts]))
