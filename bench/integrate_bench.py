"""The SymPy side of bench/integrate_bench.cpp: SymPy's integrate on every integrand of the
indefinite-integration corpus (engine/sym/tests/data/integrate_corpus.txt), each from an
empty cache, timed here so that the interpreter's start-up and the parsing are not counted.
An integrand is stopped after CAP seconds (first argument, default 10) and counted at the time
it ran, which only flatters SymPy. Prints one line per integrand (index, seconds, 1 when
answered) and, last, "total <seconds>"."""
import os
import signal
import sys
import time

import sympy
from sympy import E, I, Integral, pi
from sympy.core.cache import clear_cache

CAP = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "sym", "tests", "data",
                      "integrate_corpus.txt")
x = sympy.Symbol("x")


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def main():
    texts = [line.rstrip("\n").split("\t")[1] for line in open(CORPUS) if line.strip() and not line.startswith("#")]
    signal.signal(signal.SIGALRM, on_alarm)
    total = 0.0
    for i, text in enumerate(texts):
        f = sympy.sympify(text, locals={"x": x, "e": E, "I": I, "pi": pi})
        clear_cache()
        signal.setitimer(signal.ITIMER_REAL, CAP)
        t0 = time.perf_counter()
        try:
            answered = int(not sympy.integrate(f, x).has(Integral))
        except Exception:
            answered = 0
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        secs = time.perf_counter() - t0
        total += secs
        print(i, f"{secs:.6f}", answered, flush=True)
    print("total", f"{total:.6f}", flush=True)


main()
