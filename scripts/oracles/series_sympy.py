#!/usr/bin/env python3
"""Taylor polynomials from SymPy for engine/sym/tests/data/series_taylor.tsv.

Each line: expression, point, degree n, expected polynomial (sympy.series(e, x, a, n + 1)
without its order term), or "error" where the expansion must fail. Expressions are written
in the engine's input syntax; the expected text uses e for Euler's number.
Run: python3 scripts/oracles/series_sympy.py > engine/sym/tests/data/series_taylor.tsv
"""
import sympy as sp
from sympy_text import text

x = sp.Symbol('x')
y = sp.Symbol('y')


CASES = [
    ('sin(x)', '0', 3), ('cos(x)', '0', 6), ('e^x', '1', 2), ('1/x', '0', 2),
    ('tan(x)', '0', 5), ('sqrt(1 + x)', '0', 3), ('e^(sin(x))', '0', 4), ('cos(x)^2', 'pi', 4),
    ('x/(e^x - 1)', '0', 4), ('(1 + x)^pi', '0', 2), ('cot(x)', '0', 3), ('log(1 + x)', '0', 5),
    ('atan(x)', '0', 7), ('asin(x)', '0', 5), ('sinh(x)', '0', 5), ('cosh(x)', '0', 4),
    ('tanh(x)', '0', 5), ('1/(1 - x)', '0', 6), ('1/(1 + x^2)', '0', 6), ('e^x*sin(x)', '0', 5),
    ('log(x)', '1', 4), ('sqrt(x)', '4', 3), ('1/x', '1', 3), ('sin(x)', 'pi/2', 4),
    ('e^(x^2)', '0', 6), ('x^3 - 2*x + 1', '2', 3), ('1/sin(x)', '0', 3), ('1/(x^2*(1 - x))', '0', 2),
    ('sin(x)/x^2', '0', 2), ('log(cos(x))', '0', 6), ('sqrt(1 - x^2)', '0', 4), ('(1 + x)^(1/3)', '0', 3),
    ('e^(y*x)', '0', 3), ('sin(y + x)', '0', 2), ('atan(x)', '1', 2), ('acos(x)', '0', 3),
    ('e^x/(1 - x)', '0', 3), ('sec(x)', '0', 4), ('x*cot(x)', '0', 4), ('log(2 + x)', '0', 3),
    ('2^x', '0', 3), ('sin(x)^2', '0', 6), ('asinh(x)', '0', 5), ('erf(x)', '0', 5),
]
ERRORS = [('x^x', '0', 3), ('sqrt(x)', '0', 3), ('abs(x)', '0', 3), ('log(x - 1)', '0', 3),
          ('e^(1/x)', '0', 3), ('x^pi', '0', 3), ('log(x)', '0', 2)]


def main():
    loc = {'x': x, 'y': y, 'e': sp.E, 'pi': sp.pi}
    for e, a, n in CASES:
        ex = sp.sympify(e.replace('^', '**'), locals=loc)
        pt = sp.sympify(a, locals=loc)
        s = sp.series(ex, x, pt, n + 1).removeO()
        print(f'{e}\t{a}\t{n}\t{text(s)}')
    for e, a, n in ERRORS:
        print(f'{e}\t{a}\t{n}\terror')


main()
