#!/usr/bin/env python3
"""Limits from SymPy, cross-checked by mpmath's numerical limits, for
engine/sym/tests/data/limits.tsv.

Each line: expression, point, direction (0 two-sided, 1 from the right, 2 from the left),
expected value. The value is SymPy's limit (dir '+-', '+' or '-'), written in the engine's
syntax with oo, -oo and zoo for the infinities, or one of the engine's own outcomes where
its conventions differ from SymPy's: "undefined" (one-sided limits of an absolute value or
sign that differ), "error" (oscillation, a jump, an exponent tending to complex infinity).
Finite values are compared with mpmath.limit at 30 digits; a difference above 1e-6 is
reported on stderr (mpmath's extrapolation is itself inexact near x^x-like points, so this
is a warning for a human to look at, not a verdict).
Run: python3 scripts/oracles/limits_sympy.py > engine/sym/tests/data/limits.tsv
"""
import sys

import mpmath
import sympy as sp
from sympy_text import text

x = sp.Symbol('x')
mpmath.mp.dps = 30


CASES = [
    # at finite points, two-sided
    ('sin(x)/x', '0', 0), ('(1 - cos(x))/x^2', '0', 0), ('(e^x - 1 - x)/x^2', '0', 0),
    ('(tan(x) - x)/x^3', '0', 0), ('(1 + x)^(1/x)', '0', 0), ('x*sin(1/x)', '0', 0),
    ('1/x', '0', 0), ('1/x^2', '0', 0), ('(x^2 - 1)/(x - 1)', '1', 0), ('sin(3*x)/sin(2*x)', '0', 0),
    ('(sqrt(1 + x) - 1)/x', '0', 0), ('(x - sin(x))/x^3', '0', 0), ('log(1 + x)/x', '0', 0),
    ('(2^x - 1)/x', '0', 0), ('cos(x)', 'pi', 0), ('e^(-1/x^2)', '0', 0), ('(1 - cos(x))/x', '0', 0),
    ('sin(x)^2/x^2', '0', 0), ('(e^x - e^(-x))/x', '0', 0), ('x^2*sin(1/x)', '0', 0),
    ('1/(x - 1)', '1', 0), ('abs(x + I)', '0', 0), ('sqrt(x)', '-1', 0), ('log(x)', '-1', 0),
    ('(x^3 - 8)/(x - 2)', '2', 0), ('x/(sqrt(x + 4) - 2)', '0', 0), ('tan(x)/x', '0', 0),
    ('(cos(x) - 1)/sin(x)^2', '0', 0), ('atan(x)/x', '0', 0), ('(1 + 3*x)^(2/x)', '0', 0),
    ('x^2/(1 - cos(x))', '0', 0), ('(e^(2*x) - 1)/sin(x)', '0', 0), ('sinh(x)/x', '0', 0),
    ('abs(x)', '0', 0),
    # one-sided
    ('1/x', '0', 1), ('1/x', '0', 2), ('x^x', '0', 1), ('x*log(x)', '0', 1), ('log(x)', '0', 1),
    ('sqrt(-1 + I*x)', '0', 1), ('sqrt(-1 + I*x)', '0', 2), ('log(-1 + I*x)', '0', 1),
    ('log(-1 + I*x)', '0', 2), ('abs(x)/x', '0', 1), ('abs(x)/x', '0', 2), ('x^(-1000000000000000000)', '0', 1),
    ('tan(x)', 'pi/2', 1), ('tan(x)', 'pi/2', 2), ('sign(x - 2)', '2', 2), ('atan(1/x)', '0', 1),
    ('atan(1/x)', '0', 2), ('x^2*log(x)', '0', 1), ('e^(1/x)', '0', 2), ('sqrt(x)*log(x)', '0', 1),
    ('1/(x - 1)', '1', 2),
    # at infinity
    ('(1 + 1/x)^x', 'oo', 0), ('x^2/e^x', 'oo', 0), ('e^x/x^5', 'oo', 0), ('(2*e^x + x)/(e^x + 1)', 'oo', 0),
    ('x^3*e^(-x^2)', 'oo', 0), ('log(x)/x', 'oo', 0), ('x/log(x)', 'oo', 0), ('sqrt(x^2 + x) - x', 'oo', 0),
    ('atan(x)', '-oo', 0), ('tanh(x)', 'oo', 0), ('x^2', 'oo', 0), ('(3*x^2 + 1)/(2*x^2 - x)', 'oo', 0),
    ('(x + 1)/x^2', 'oo', 0), ('x*sin(1/x)', 'oo', 0), ('sin(x)/x', 'oo', 0), ('e^(-x)', 'oo', 0),
    ('x^(1/x)', 'oo', 0), ('(1 + 2/x)^x', 'oo', 0), ('x*(e^(1/x) - 1)', 'oo', 0), ('x^3', '-oo', 0),
    ('e^x', '-oo', 0), ('x*e^x', '-oo', 0), ('atan(x)', 'oo', 0), ('erf(x)', 'oo', 0),
    ('(x^2 + 1)/(x + 1) - x', 'oo', 0), ('sqrt(x)/log(x)', 'oo', 0), ('e^(x^2)/e^x', 'oo', 0),
    ('(x + 1)^2/(x^2 + 1)', 'oo', 0), ('x - sqrt(x^2 - 1)', 'oo', 0), ('log(x)^3/sqrt(x)', 'oo', 0),
    ('log(1/x)', 'oo', 0), ('(1/x)^(-1/2)', 'oo', 0), ('log(x) - log(x + 1)', 'oo', 0),
    ('log(x^2 + 1) - 2*log(x)', 'oo', 0), ('(x + 1)^2 - x^2', 'oo', 0),
    ('log(x)^2', '0', 1), ('x*log(x)^2', '0', 1), ('(1/x)^3', '0', 2),
    # a^x with a positive constant a grows as e^(x log a)
    ('2^x/x^2', 'oo', 0), ('log(2^x + 1)/x', 'oo', 0), ('(3^x + 2^x)^(1/x)', 'oo', 0),
    ('2^x*log(2)/(2^x + 1)', 'oo', 0), ('log(x)^2/3^x', 'oo', 0), ('2^x/(x*log(x))', 'oo', 0), ('2^x/x', 'oo', 0),
    ('2^x/(2^x + x)', 'oo', 0), ('2^x/(2^x + 1)', 'oo', 0), ('2^x/3^x', 'oo', 0), ('3^x/2^x', 'oo', 0),
    ('(2^x + 1)/2^x', 'oo', 0), ('log(2^x)/x', 'oo', 0), ('x*2^x/(2^x + 1)', 'oo', 0), ('3^x/e^(x/2)', 'oo', 0),
    ('2^x/2^x', 'oo', 0), ('-pi^x/x', 'oo', 0), ('(1/2)^x*x^3', 'oo', 0), ('x*2^(-3^x)', 'oo', 0),
    ('x^2*2^x', '-oo', 0),
    # a bounded term beside one that grows
    ('x + sin(x)', 'oo', 0), ('(x + sin(x))/x', 'oo', 0), ('x^2/(x + sin(x))', 'oo', 0), ('e^x + sin(x)', 'oo', 0),
    ('(x + cos(x))/(x + sin(x))', 'oo', 0), ('x - sin(x)', '-oo', 0), ('e^sin(x)/x', 'oo', 0),
    ('sin(1/x)*sin(x)', 'oo', 0),
    # equivalents, dominant terms, conjugates and exponentials of sums
    ('sinh(x)/e^x', 'oo', 0), ('e^x/sqrt(x^2 + 1)', 'oo', 0), ('x - sqrt(x)', 'oo', 0),
    ('sqrt(x + sqrt(x)) - sqrt(x)', 'oo', 0), ('log(1 + e^x) - x', 'oo', 0), ('log(x) - sqrt(x)', 'oo', 0),
    ('x^2 - log(x)', 'oo', 0), ('e^sqrt(x) - e^(2*x)', 'oo', 0), ('x - 3^(2^x)', 'oo', 0),
    ('log(3*x)/log(x)', 'oo', 0), ('2^log(x)/x^6', 'oo', 0), ('x/(x + 1)^1000000', 'oo', 0),
    ('sqrt(x^2 + x) - x', '-oo', 0),
    # poles from one side, powers that are costly to multiply out
    ('gamma(x)', '0', 1), ('gamma(x)', '0', 2), ('gamma(x)', '-1', 1), ('x^(-1/2)', '0', 0),
    ('sin(x)^1000/x^1000', '0', 0),
]
# The engine's own outcomes where SymPy answers differently (AccumBounds, a raise, '+' only),
# and values from mathematics where SymPy cannot give them.
SPECIAL = [
    ('abs(x)/x', '0', 0, 'undefined'), ('sin(x)', 'oo', 0, 'error'), ('floor(x)', '1', 0, 'error'),
    ('floor(x)', '1', 1, 'error'), ('e^(1/x)', '0', 0, 'error'), ('cos(1/x)', '0', 1, 'error'),
    ('sign(x)', '0', 0, 'undefined'),
    # SymPy keeps 2^10000000 unevaluated too, but its printer refuses the integer
    ('x^(10^7)', '2', 0, '2^10000000'),
    # SymPy 1.14 answers these three the wrong way round: at -oo, a^x/b^x = (a/b)^x tends
    # to 0 when a/b > 1 and to +oo when a/b < 1
    ('3^x/2^x', '-oo', 0, '0'), ('2^x/3^x', '-oo', 0, 'oo'), ('e^x/2^x', '-oo', 0, '0'),
    # from the left of 0, (1/2)^log(x) = |x|^(-log 2) e^(-I pi log 2) grows in a non-real
    # direction (SymPy says oo from either side)
    ('(1/2)^log(x)', '0', 0, 'zoo'), ('(1/2)^log(x)', '0', 1, 'oo'),
]


def sympy_dir(d):
    return {0: '+-', 1: '+', 2: '-'}[d]


def check_numeric(ex, pt, d, val):
    if not val.is_finite:
        return
    f = sp.lambdify(x, ex, 'mpmath')
    if pt.is_infinite:
        num = mpmath.limit(f, mpmath.inf if pt == sp.oo else -mpmath.inf)
    else:
        p = mpmath.mpf(sp.N(pt, 40)) if pt.is_real else mpmath.mpc(sp.N(pt, 40))
        num = mpmath.limit(f, p, direction=1 if d != 2 else -1)
    want = complex(sp.N(val, 30))
    if abs(complex(num) - want) > 1e-6 * (1 + abs(want)):
        sys.stderr.write(f'mpmath disagrees on {ex} at {pt} ({d}): {num} vs {want}\n')


def main():
    loc = {'x': x, 'e': sp.E, 'pi': sp.pi, 'oo': sp.oo, 'I': sp.I, 'sign': sp.sign, 'floor': sp.floor}
    for e, a, d in CASES:
        ex = sp.sympify(e.replace('^', '**'), locals=loc)
        pt = sp.sympify(a, locals=loc)
        val = sp.limit(ex, x, pt, sympy_dir(d) if not pt.is_infinite else '-' if pt == sp.oo else '+')
        check_numeric(ex, pt, d, val)
        print(f'{e}\t{a}\t{d}\t{text(val)}')
    for e, a, d, want in SPECIAL:
        print(f'{e}\t{a}\t{d}\t{want}')


main()
