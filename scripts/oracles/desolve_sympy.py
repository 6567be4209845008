#!/usr/bin/env python3
"""First- and second-order differential equations with SymPy's dsolve, for
engine/sym/tests/data/desolve_cases.txt.

Each line, fields separated by tabs:
  equation     in the engine's syntax, y(x) the unknown function, diff(y(x), x[, 2]) its derivatives
  ics          the initial conditions x0;y0 or x0;y0;y'(x0), or "-" for the general solution
  order        the order of the equation
  reach        "solve" when the equation lies in the classes the solver handles (linear first
               order, separable, exact, homogeneous, Bernoulli; linear second order with constant
               or Cauchy-Euler coefficients and polynomial-exponential-sine-cosine forcing), "any"
               when an answer is welcome but a refusal is acceptable
  hint         the dsolve hint used, "default" for SymPy's own choice (its first choice for
               the exact equation, "factorable", does not finish)
  sympy        SymPy's solutions for y(x), separated by ";" (every branch it returns); for the
               general solution its constants are C1, C2
Run: python3 scripts/oracles/desolve_sympy.py > engine/sym/tests/data/desolve_cases.txt
"""
import sys
import time

import sympy as sp
from sympy_text import text

x = sp.Symbol('x')
y = sp.Function('y')
LOC = {'x': x, 'y': y, 'e': sp.E, 'I': sp.I, 'pi': sp.pi}


def S(t):
    return sp.sympify(t.replace('^', '**'), locals=LOC)


D1, D2 = 'diff(y(x), x)', 'diff(y(x), x, 2)'
CASES = [
    # first order, general solutions
    (f'{D1} == y(x)', '-', 'solve'),
    (f'{D1} + y(x) == x', '-', 'solve'),
    (f'{D1} == x*y(x)^2', '-', 'solve'),
    (f'{D1} == e^(x + y(x))', '-', 'solve'),
    (f'{D1} == (x^2 + y(x)^2)/(x*y(x))', '-', 'solve'),
    (f'2*x*y(x) + 1 + (x^2 + 2*y(x))*{D1} == 0', '-', 'solve', '1st_exact'),
    (f'{D1} == y(x) + x*y(x)^3', '-', 'solve'),
    (f'{D1} == y(x)/x + y(x)^2/x^2', '-', 'solve'),
    (f'{D1} == cos(x)', '-', 'solve'),
    # first order, initial-value problems
    (f'{D1} == y(x)', '0;1', 'solve'),
    (f'{D1} + 2*y(x) == 4', '0;0', 'solve'),
    (f'{D1} == x*y(x)', '0;2', 'solve'),
    (f'{D1} == -2*x*y(x)', '0;1', 'solve'),
    (f'{D1} == cos(x)*y(x)', '0;1', 'solve'),
    (f'{D1} == x^2', '1;0', 'solve'),
    (f'{D1} == y(x)*(1 - y(x))', '0;1', 'solve'),
    (f'{D1} + y(x)/x == x^2', '1;1', 'solve'),
    (f'{D1} - y(x) == e^(2*x)', '0;1', 'solve'),
    (f'{D1} == x*y(x)^2', '0;1', 'solve'),
    (f'{D1} == 1/y(x)', '0;1', 'solve'),
    (f'{D1} == y(x) + x*y(x)^2', '0;1', 'any'),
    # second order, general solutions
    (f'{D2} + y(x) == 0', '-', 'solve'),
    (f'{D2} - 3*{D1} + 2*y(x) == 0', '-', 'solve'),
    (f'{D2} - 2*{D1} + y(x) == 0', '-', 'solve'),
    (f'x^2*{D2} + x*{D1} - y(x) == 0', '-', 'solve'),
    (f'x^2*{D2} + 3*x*{D1} + y(x) == 0', '-', 'solve'),
    (f'{D2} + y(x) == -1', '-', 'solve'),
    (f'{D2} + y(x) == x + e^(2*x) + cos(3*x)', '-', 'solve'),
    (f'{D2} + y(x) == sec(x)', '-', 'any'),
    (f'{D2} + {D1} == x', '-', 'solve'),
    # second order, initial-value problems
    (f'{D2} + 4*y(x) == 0', '0;1;0', 'solve'),
    (f'{D2} + y(x) == x', '0;0;1', 'solve'),
    (f'{D2} - y(x) == e^x', '0;1;0', 'solve'),
    (f'{D2} + y(x) == sin(x)', '0;0;0', 'solve'),
    (f'{D2} - 2*{D1} + y(x) == e^x', '0;0;0', 'solve'),
    (f'{D2} + 2*{D1} + 5*y(x) == 0', '0;1;0', 'solve'),
    (f'{D2} + 3*{D1} + 2*y(x) == 4', '0;0;0', 'solve'),
    (f'{D2} == x', '0;0;0', 'solve'),
    (f'{D2} + 4*y(x) == cos(2*x)', '0;0;0', 'solve'),
    (f'{D2} - 4*y(x) == 8*x^2', '0;1;0', 'solve'),
    (f'x^2*{D2} - 2*y(x) == 0', '1;1;0', 'solve'),
    (f'{D2} + y(x) == x*e^x', '0;0;0', 'solve'),
]


def dsolve(eq, ics, hint):
    return sp.dsolve(eq, y(x), ics=ics, hint=hint)


def main():
    for case in CASES:
        eq_text, ics_text, reach = case[:3]
        hint = case[3] if len(case) > 3 else 'default'
        lhs, rhs = eq_text.split(' == ')
        eq = sp.Eq(S(lhs), S(rhs))
        order = 2 if ', 2)' in eq_text else 1
        ics = None
        if ics_text != '-':
            v = [S(t) for t in ics_text.split(';')]
            ics = {y(v[0]): v[1]}
            if order == 2:
                ics[y(x).diff(x).subs(x, v[0])] = v[2]
        t0 = time.perf_counter()
        sol = dsolve(eq, ics, hint)
        print(f'{time.perf_counter() - t0:.2f}s {eq_text} {ics_text}', file=sys.stderr, flush=True)
        sols = sol if isinstance(sol, list) else [sol]
        out = []
        for s in sols:
            if s.lhs == y(x):
                out.append(text(s.rhs))
            else:
                out.append(text(s.lhs) + ' == ' + text(s.rhs))
        print('\t'.join([eq_text, ics_text, str(order), reach, hint, ';'.join(out)]), flush=True)


main()
