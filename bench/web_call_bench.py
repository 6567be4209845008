#!/usr/bin/env python3
"""Round trip of the JSON call from Python, and the start of a per-call pool.

Run from the repository root after building:
    PYTHONPATH=build/python:build/python_test python3 bench/web_call_bench.py
Targets: a trivial request under 20 microseconds; building and dropping a per-call pool
under 1 millisecond (measured through the test-only module _frame_test, whose `where`
runs an empty job through the same guarded frame the pooled functions use)."""
import timeit

from quorlin import _native


def per_call_us(stmt, number):
    best = min(timeit.repeat(stmt, number=number, repeat=5))
    return best / number * 1e6


def main():
    rows = []
    trivial = '{"fn":"nope"}'
    rows.append(("call: unknown fn (parse, dispatch, write)", per_call_us(lambda: _native.call(trivial), 20000), 20))
    medium = '{"fn":"nope","x":[' + ",".join(str(i) for i in range(1000)) + "]}"
    rows.append(("call: 1000-element array request", per_call_us(lambda: _native.call(medium), 2000), None))
    try:
        import _frame_test
    except ImportError:
        _frame_test = None
    if _frame_test is not None:
        rows.append(("guarded frame, no pool", per_call_us(lambda: _frame_test.where(), 20000), 20))
        for t in (1, 4, 0):
            rows.append((f"per-call pool threads={t}", per_call_us(lambda: _frame_test.where(t), 500), 1000))
    for name, us, target in rows:
        verdict = "" if target is None else ("  ok" if us < target else f"  ABOVE TARGET {target} us")
        print(f"{name:45s} {us:10.2f} us{verdict}")


if __name__ == "__main__":
    main()
