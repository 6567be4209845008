"""The SymPy side of bench/sym_simplify_bench.cpp: the same cases from the same texts, each
timed here so that the interpreter's start-up is not counted: the median of REPETITIONS
runs (the statistic the C++ side takes for the products), every run from an empty cache.
Prints one line per case: name, seconds."""
import statistics
import time

import sympy
from sympy.core.cache import clear_cache

REPETITIONS = 5

CASES = [line.rstrip("\n").split("\t") for line in open(__file__.replace("_bench.py", "_cases.txt"))]


def timed(f):
    clear_cache()
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def main():
    x, y, z = sympy.symbols("x y z")
    for name, op, text in CASES:
        e = sympy.sympify(text.replace("^", "**"), locals={"x": x, "y": y, "z": z})
        f = {"factor": sympy.factor, "simplify_rational": sympy.cancel}[op]
        print(name, statistics.median(timed(lambda: f(e)) for _ in range(REPETITIONS)), flush=True)


main()
