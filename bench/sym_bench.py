"""The SymPy side of bench/sym_bench.cpp: the same three cases, each timed here so that
the interpreter's start-up is not counted. Prints one line per case: name, seconds."""
import time

import sympy
from sympy import Symbol, lambdify
from sympy.core.cache import clear_cache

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

clear_cache()
print("expand30", best(lambda: sympy.expand(sympy.sympify("(x + y + z + 1)**30")), 1))
E = big_expression()

def diff10():
    # SymPy caches results: each differentiation starts from an empty cache, as ours does.
    for _ in range(10):
        clear_cache()
        sympy.diff(E, x)


def diff10_warm():
    # SymPy as a session uses it: the cache kept across the ten calls.
    for _ in range(10):
        sympy.diff(E, x)


print("diff2000x10", best(diff10))
clear_cache()
sympy.diff(E, x)
print("diff2000x10_warm", best(diff10_warm))
F = sympy.sympify("sin(x)*exp(x) + x**3 - log(1 + x**2) + cos(2*x)/(1 + x**2)")
pts = [i * 1e-5 for i in range(100000)]


def eval1e5():
    g = lambdify(x, F, "math")
    return [g(p) for p in pts]


t = best(eval1e5)
# One timing, two pairings: ours on the pool's workers and ours on one thread.
print("eval1e5", t)
print("eval1e5_serial", t)
