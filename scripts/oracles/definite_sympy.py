#!/usr/bin/env python3
"""Definite integrals from SymPy, cross-checked by mpmath.quad, for
engine/sym/tests/data/definite.tsv.

Each line: integrand, lower limit, upper limit, an antiderivative (SymPy's, or the one
written beside the case where the test is about the form of the antiderivative), and the
expected outcome: SymPy's value in the engine's syntax, "divergent" where the integral does
not exist (a pole inside, or the antiderivative tends to an infinity at an end; decided by
mathematics, not by SymPy, whose answers there are oo, nan or -oo - I*pi), or "undecided"
where the engine proves neither (an antiderivative that oscillates at an infinite end).
Finite values are compared with mpmath.quad at 30 digits, split at the
given points; a difference above 1e-12 relative stops the script.
Run: python3 scripts/oracles/definite_sympy.py > engine/sym/tests/data/definite.tsv
"""
import sys

import mpmath
import sympy as sp
from sympy_text import text

x, t = sp.symbols('x t')
mpmath.mp.dps = 30


# (integrand, a, b, antiderivative or None for SymPy's, outcome override or None, split points)
CASES = [
    ('x*e^x', '0', '1', None, None, []),
    ('x^2', '3', '1', None, None, []),
    ('3*x^2', '0', 't', None, None, []),
    ('sin(x)', '0', 'pi', None, None, []),
    ('cos(x)', '0', 'pi/2', None, None, []),
    ('e^(-x)', '0', 'oo', None, None, []),
    ('e^(-x)*sin(x)', '0', 'oo', None, None, []),
    ('1/(1 + x^2)', '0', 'oo', None, None, []),
    ('1/(1 + x^2)', '-oo', 'oo', None, None, []),
    ('x*atan(x)', '0', '1', None, None, []),
    ('e^(-x^2)', '0', 'oo', None, None, []),
    ('e^(-x^2)', '-oo', 'oo', None, None, []),
    ('x^(-1/2)', '0', '1', None, None, []),
    ('log(x)', '0', '1', None, None, []),
    ('sec(x)^2', '0', 'pi/4', None, None, []),
    ('1/x^2', '-1', '1', None, 'divergent', []),
    ('1/(x - 1)', '0', '1', None, 'divergent', []),
    ('tan(x)', '0', 'pi', 'log(sec(x))', 'divergent', []),
    ('1/(x^3 - 2)', '0', '2', None, 'divergent', []),
    ('sin(x)', '0', 'oo', None, 'undecided', []),
    ('1/(2 + cos(x))', '0', '2*pi', '2/sqrt(3)*atan(sin(x)/(sqrt(3)*(1 + cos(x))))', None, ['pi']),
    ('1/x', '1', 'e', None, None, []),
    ('1/x', '1', 'oo', None, 'divergent', []),
    ('1/x^2', '1', 'oo', None, None, []),
    ('x^3 - 2*x', '-1', '2', None, None, []),
    ('sqrt(x)', '0', '4', None, None, []),
    ('1/sqrt(1 - x^2)', '-1', '1', 'asin(x)', None, []),
    ('sqrt(1 - x^2)', '-1', '1', 'x*sqrt(1 - x^2)/2 + asin(x)/2', None, []),
    ('x*e^(-x)', '0', 'oo', None, None, []),
    ('x^2*e^(-x)', '0', 'oo', None, None, []),
    ('log(x)/x^2', '1', 'oo', None, None, []),
    ('1/(x*(x + 1))', '1', 'oo', 'log(x) - log(x + 1)', None, []),
    ('1/(x^2 - 1)', '2', '3', 'log(x - 1)/2 - log(x + 1)/2', None, []),
    ('1/x', '-1', '1', None, 'divergent', []),
    ('x^(-1/2)', '0', '4', None, None, []),
    ('e^x', '-oo', '0', None, None, []),
    ('1/(x^2 + 4)', '-oo', 'oo', None, None, []),
    ('x/(x^2 + 1)', '0', '1', None, None, []),
    ('cos(x)^2', '0', 'pi', None, None, []),
    ('sin(x)^2', '0', '2*pi', None, None, []),
    ('x*sin(x)', '0', 'pi', None, None, []),
    ('1/(1 + x)^2', '0', 'oo', None, None, []),
    ('log(1 + x)', '0', '1', None, None, []),
    ('atan(x)', '0', '1', None, None, []),
    ('1/(x^2 + 2*x + 2)', '-oo', 'oo', None, None, []),
    ('e^(2*x)', '0', 'log(2)', None, None, []),
    ('1/x^3', '-1', '2', None, 'divergent', []),
    ('1/(x - 2)', '0', '1', None, None, []),
    ('x^(1/3)', '0', '8', None, None, []),
    ('log(x)^2', '0', '1', None, None, []),
    ('x^2', '0', '0', None, None, []),
    ('1/x^2', '1', '1', None, None, []),
    ('1/(4 - x^2)', '-1', '1', 'log(x + 2)/4 - log(2 - x)/4', None, []),
    ('e^(-x)*cos(x)', '0', 'oo', None, None, []),
    ('tanh(x)', '0', '1', 'log(cosh(x))', None, []),
    ('1/sqrt(x)', '0', 'oo', None, 'divergent', []),
    ('x^2', '-oo', '0', None, 'divergent', []),
    ('cos(x)', '0', 'oo', None, 'undecided', []),
    ('x*e^x', '-oo', '0', None, None, []),
    ('e^(-2*x)', '1', 'oo', None, None, []),
    ('1/(x^3 + 1)', '0', 'oo', None, None, []),
    ('x/(x^4 + 1)', '0', 'oo', None, None, []),
    ('1/((x + 1)*(x + 2))', '0', 'oo', None, None, []),
]


def main():
    loc = {'x': x, 't': t, 'e': sp.E, 'pi': sp.pi, 'oo': sp.oo}

    def S(s):
        return sp.sympify(s.replace('^', '**'), locals=loc)

    for f, a, b, F, outcome, splits in CASES:
        fe, ae, be = S(f), S(a), S(b)
        Fe = S(F) if F else sp.integrate(fe, x)
        if Fe.has(sp.Piecewise, sp.Integral):
            sys.exit(f'no plain antiderivative for {f}')
        if sp.simplify(sp.diff(Fe, x) - fe) != 0:
            sys.exit(f'antiderivative of {f} does not differentiate back')
        if outcome is None:
            val = sp.simplify(sp.hyperexpand(sp.integrate(fe, (x, ae, be))))
            if val.has(sp.meijerg):
                # SymPy leaves some values as Meijer G functions: take its own limits of F.
                val = sp.simplify(sp.limit(Fe, x, be, '-') - sp.limit(Fe, x, ae, '+'))
            if not val.free_symbols:
                g = sp.lambdify(x, fe, 'mpmath')
                def mp(p):
                    if p == sp.oo:
                        return mpmath.inf
                    if p == -sp.oo:
                        return -mpmath.inf
                    return mpmath.mpf(sp.N(p, 40))
                pts = [mp(p) for p in [ae] + [S(s) for s in splits] + [be]]
                lo, hi = (pts, False) if pts[0] <= pts[-1] else (pts[::-1], True)
                num = mpmath.quad(g, lo)
                num = -num if hi else num
                if abs(num - sp.N(val, 30)) > 1e-12 * (1 + abs(num)):
                    sys.exit(f'mpmath disagrees on {f} over [{a}, {b}]: {num} vs {val}')
            outcome = text(val)
        print(f'{f}\t{a}\t{b}\t{text(Fe)}\t{outcome}')


main()
