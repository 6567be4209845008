#!/usr/bin/env python3
"""Random limits against SymPy: how many the engine answers as SymPy does.

Draws expressions in x from exp, log, powers, a^x, sin and sqrt with a fixed seed, takes
each limit at +oo and at 0 (from the right, and from both sides) with SymPy and with the
engine, and sorts the outcomes:
  agree     the engine's value equals SymPy's (same infinity, or within 1e-10 numerically)
  decline   the engine raises an error (the limit stays unevaluated)
  weaker    the engine answers complex infinity where SymPy has +oo or -oo
  differ    the engine returns a value SymPy does not (a wrong answer, or a SymPy fault)
Cases where SymPy has no plain answer (a timeout, AccumBounds, NaN, an unevaluated Limit,
or a value that mpmath's numerical limit contradicts) are left out of the count.

  python3 scripts/oracles/limits_random.py [--seed S] [--count N] [--fixture FILE] [-v]

--fixture writes every agreeing case (expression, point, direction, SymPy's value) in the
format of engine/sym/tests/data/limits.tsv; engine/sym/tests/data/limits_random.tsv holds
such a subset (--seed 38 --count 400 --every 4). Needs the built extension module
(build/python) and SymPy with mpmath.
"""
import argparse
import os
import random
import signal
import sys
import time

import mpmath
import sympy as sp
from sympy_text import text

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'build', 'python'))
from quorlin import _native  # noqa: E402

SEP = '\x1f'
x = sp.Symbol('x')
LOC = {'x': x, 'e': sp.E, 'pi': sp.pi, 'oo': sp.oo, 'exp': sp.exp}


FUNCTIONS = ['exp', 'log', 'sqrt', 'sin']


class Gen:
    """Expressions as engine text, from a seeded generator."""

    def __init__(self, seed):
        self.r = random.Random(seed)

    def leaf(self):
        return self.r.choice(['x', 'x', 'x', 'x', '1', '2', '3', '1/2'])

    def atom(self, depth):
        """A function or power of a smaller expression."""
        r = self.r
        u = self.expr(depth - 1)
        k = r.randrange(8)
        if k < len(FUNCTIONS):
            return f'{FUNCTIONS[k]}({u})'
        if k == 4:
            return f'({u})^{r.choice(["2", "3", "(-1)", "(-2)", "(1/2)", "(1/3)"])}'
        if k == 5:
            return f'{r.choice(["2", "3", "(1/2)"])}^({u})'
        if k == 6:
            return f'x^{r.choice(["2", "3", "(-1)", "(1/2)"])}'
        return self.leaf()

    def expr(self, depth):
        r = self.r
        if depth <= 0:
            return self.leaf()
        k = r.randrange(6)
        if k <= 2:
            return self.atom(depth)
        a, b = self.expr(depth - 1), self.expr(depth - 1)
        op = r.choice(['+', '-', '*', '/'])
        return f'({a}) {op} ({b})'

    def case(self):
        r = self.r
        shape = r.randrange(4)
        if shape == 0:
            e = self.expr(r.choice([2, 3]))
        elif shape == 1:
            e = f'({self.atom(2)}) / ({self.atom(2)})'
        elif shape == 2:
            e = f'({self.atom(2)}) - ({self.atom(2)})'
        else:
            e = f'({self.atom(2)}) * ({self.atom(1)})'
        point, d = self.r.choice([('oo', 0), ('oo', 0), ('0', 1), ('0', 0)])
        return e, point, d


class Timeout(Exception):
    pass


def _alarm(signum, frame):
    raise Timeout()


def sympy_limit(ex, pt, d, seconds):
    signal.signal(signal.SIGALRM, _alarm)
    signal.alarm(seconds)
    try:
        return sp.limit(ex, x, pt, {0: '+-', 1: '+', 2: '-'}[d] if pt != sp.oo else '-')
    except Timeout:
        return None
    except Exception:  # SymPy's own failures (NotImplementedError, ValueError for +- disagreement)
        return None
    finally:
        signal.alarm(0)


def plain(val):
    """A value SymPy states plainly: a number, an expression of constants, or an infinity."""
    if val is None or val.has(sp.AccumBounds, sp.Limit, sp.nan) or val.free_symbols:
        return False
    return True


def numeric_agrees(ex, pt, d, val):
    """mpmath's extrapolated limit does not contradict a finite SymPy value."""
    if not val.is_finite:
        return True
    try:
        f = sp.lambdify(x, ex, 'mpmath')
        mpmath.mp.dps = 30
        num = mpmath.limit(f, mpmath.inf) if pt == sp.oo else mpmath.limit(f, 0, direction=1)
        want = complex(sp.N(val, 30))
        # mpmath extrapolates, and slowly converging limits (x log x at 0) come out rough.
        return abs(complex(num) - want) <= 0.05 * (1 + abs(want))
    except Exception:
        return True


def ours(e, point, d):
    def call(*a):
        return _native.sym_call(SEP.join(a)).split(SEP)
    pe = call('parse', e)
    if pe[0] != 'ok':
        return None, 'parse: ' + pe[-1]
    pp = call('parse', point)[1]
    r = call('limit', pe[1], 'x', pp, {0: '', 1: '+', 2: '-'}[d])
    if r[0] != 'ok':
        return None, r[-1]
    return call('str', r[1])[1], None


def directed_complex(val):
    """An infinity in a non-real direction (oo*I, oo*sign(z)), which the engine's values
    (+oo, -oo, complex infinity) can only state as complex infinity."""
    return val.is_infinite is True and val != sp.zoo and val.is_extended_real is not True


def compare(got, val):
    """'agree', 'weaker' (complex infinity where SymPy has +oo or -oo) or 'differ'."""
    loc = dict(LOC)
    loc['Infinity'] = sp.zoo
    g = sp.sympify(got.replace('+Infinity', 'oo').replace('-Infinity', '-oo').replace('^', '**'), locals=loc)
    if g == sp.zoo and directed_complex(val):
        return 'agree'
    if g == sp.zoo and val in (sp.oo, -sp.oo):
        return 'weaker'
    return 'agree' if same(g, val) else 'differ'


def same(g, val):
    if val in (sp.oo, -sp.oo, sp.zoo) or g in (sp.oo, -sp.oo, sp.zoo):
        return g == val
    try:
        a, b = complex(sp.N(g, 30)), complex(sp.N(val, 30))
    except (TypeError, ValueError):
        return False
    return abs(a - b) <= 1e-10 * (1 + abs(b))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--seed', type=int, default=38)
    ap.add_argument('--count', type=int, default=400)
    ap.add_argument('--timeout', type=int, default=20)
    ap.add_argument('--fixture')
    ap.add_argument('--every', type=int, default=1, help='write every k-th agreeing case')
    ap.add_argument('-v', action='store_true')
    args = ap.parse_args()
    g = Gen(args.seed)
    seen = set()
    tally = {'agree': 0, 'decline': 0, 'weaker': 0, 'differ': 0, 'no oracle': 0}
    rows = []
    slowest = (0.0, '')
    while len(seen) < args.count:
        e, point, d = g.case()
        if (e, point, d) in seen:
            continue
        ex = sp.sympify(e.replace('^', '**'), locals=LOC)
        if not ex.has(x):
            continue
        seen.add((e, point, d))
        pt = sp.oo if point == 'oo' else sp.Integer(0)
        val = sympy_limit(ex, pt, d, args.timeout)
        if not plain(val) or not numeric_agrees(ex, pt, d, val):
            tally['no oracle'] += 1
            if args.v:
                print(f'no oracle  {e}  at {point} ({d}): {val}')
            continue
        t0 = time.perf_counter()
        got, err = ours(e, point, d)
        spent = time.perf_counter() - t0
        if spent > slowest[0]:
            slowest = (spent, f'{e} at {point} ({d})')
        if got is None:
            kind = 'decline'
        else:
            kind = compare(got, val)
            if kind == 'agree' and not directed_complex(val):
                rows.append(f'{e}\t{point}\t{d}\t{text(val)}')
        tally[kind] += 1
        if args.v or kind in ('differ', 'weaker'):
            print(f'{kind:8s}  {e}  at {point} ({d}): sympy {text(val)}, ours {got if got is not None else err}')
    judged = tally['agree'] + tally['decline'] + tally['weaker'] + tally['differ']
    print(f'seed {args.seed}: {len(seen)} limits, {judged} with an oracle: {tally["agree"]} agree '
          f'({100.0 * tally["agree"] / max(judged, 1):.1f}%), {tally["decline"]} declined, '
          f'{tally["weaker"]} complex infinity for a signed one, {tally["differ"]} differ; '
          f'{tally["no oracle"]} without a plain SymPy answer; slowest {slowest[0]:.3f} s: {slowest[1]}')
    if args.fixture:
        with open(args.fixture, 'w') as f:
            for row in rows[::args.every]:
                f.write(row + '\n')


main()
