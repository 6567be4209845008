#!/usr/bin/env python3
"""a_p lists from Python, side by side with PARI/GP in the same run.

Run from the repository root after building:
    PYTHONPATH=build/python python3 bench/ap_py_bench.py [N]
Times ap.aplist (Python list of tuples), the JSON call "aplist" (reply text) and PARI's
loop forprime(p = 2, N, listput(v, [p, ellap(E, p)])) for 11a1, N = 10^7 by default.
PARI's time is its own wall clock around the loop, so gp's start-up is not counted.
Prints each of ours over PARI."""
import os
import shutil
import subprocess
import sys
import time

from quorlin import _native

E = [0, -1, 1, -10, -20]


def best_of(f, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def pari_seconds(n):
    if not shutil.which("gp"):
        return None
    script = (
        f"default(parisizemax, 4*10^9)\nE = ellinit({E}); t = getwalltime();"
        f" v = List(); forprime(p = 2, {n}, listput(v, [p, ellap(E, p)])); print(getwalltime() - t);\n"
    )
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, check=True).stdout
    return int(out.split()[-1]) / 1000.0


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else int(os.environ.get("AP_PY_BENCH_N", 10**7))
    request = '{"fn":"aplist","a":%s,"n":%d}' % (str(E).replace(" ", ""), n)
    rows = [
        ("ap.aplist, all threads", best_of(lambda: _native.ap.aplist(E, n))),
        ("ap.aplist, threads=1", best_of(lambda: _native.ap.aplist(E, n, threads=1))),
        ('call {"fn":"aplist"}', best_of(lambda: _native.call(request))),
    ]
    pari = pari_seconds(n)
    print(f"N = {n}, {os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f}")
    for name, seconds in rows:
        ratio = "" if pari is None else f"   ours / PARI {seconds / pari:6.3f}"
        print(f"{name:28s} {seconds:9.3f} s{ratio}")
    print(f"{'PARI ellap loop, 1 thread':28s} " + ("not installed" if pari is None else f"{pari:9.3f} s"))


if __name__ == "__main__":
    main()
