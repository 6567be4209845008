"""The SymPy side of bench/sym_bench.cpp, each case timed here so that the interpreter's
start-up is not counted. Prints one line per case: name, seconds.

  sym_bench.py          parse + expand of (x + y + z + 1)^30 and evaluation at 10^5 points
  sym_bench.py fresh    ten differentiations of the big expression in this fresh process,
                        SymPy's cache as it is after building the expression, timed as a whole
  sym_bench.py diff     the same ten with the cache kept warm (best of five) and with the
                        cache cleared before every differentiation (one run)"""
import sys
import time

import sympy
from sympy import Symbol, lambdify
from sympy.core.cache import clear_cache

x, y, z = Symbol("x"), Symbol("y"), Symbol("z")


def best(f, repeat=3):
    return min(timed(f) for _ in range(repeat))


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


TEXT = open(__file__.replace(".py", "_expr.txt")).read().strip()


def big_expression():
    # The expression of the C++ side, built from the same text.
    return sympy.sympify(TEXT, locals={"x": x, "e": sympy.E})


def diff10(E):
    for _ in range(10):
        sympy.diff(E, x)


def diff10_cleared(E):
    # Each differentiation starts from an empty cache, as each of ours starts from nothing.
    for _ in range(10):
        clear_cache()
        sympy.diff(E, x)


mode = sys.argv[1] if len(sys.argv) > 1 else "other"
if mode == "fresh":
    E = big_expression()
    print("diff2000x10_fresh", timed(lambda: diff10(E)))
elif mode == "diff":
    E = big_expression()
    diff10(E)
    print("diff2000x10_warm", best(lambda: diff10(E), 5))
    print("diff2000x10_cleared", best(lambda: diff10_cleared(E), 1))
else:
    clear_cache()
    print("expand30", best(lambda: sympy.expand(sympy.sympify("(x + y + z + 1)**30")), 1))
    F = sympy.sympify("sin(x)*exp(x) + x**3 - log(1 + x**2) + cos(2*x)/(1 + x**2)")
    pts = [i * 1e-5 for i in range(100000)]

    def eval1e5():
        g = lambdify(x, F, "math")
        return [g(p) for p in pts]

    t = best(eval1e5)
    # One timing, two pairings: ours on the pool's workers and ours on one thread.
    print("eval1e5", t)
    print("eval1e5_serial", t)
