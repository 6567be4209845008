#!/usr/bin/python3
"""Equations and linear systems solved by SymPy (Debian's 1.11), for
engine/sym/tests/data/solve_sympy.txt.

Each line, tab-separated: kind, unknowns (comma-separated), equations ("; "-separated, in the
engine's syntax, "==" for an equation), SymPy's answer ("; "-separated).
Kinds, from the reach of the closed-form solver (rational factors of degree at most two,
binomials a + b*x^n, one function at a time inverted on its principal branch):
  all        one polynomial equation; every irreducible factor (SymPy's factor_list) is
             linear, quadratic or a binomial, so the root sets must be equal;
  part:N     one polynomial equation with N irreducible factors of degree 3 or more that are
             not binomials (no cubic or quartic formula): our roots are among SymPy's, and N
             factors come back unsolved;
  sub        one equation through exponentials, logarithms, powers and trigonometric
             functions: our principal roots are among SymPy's (which adds the other branches);
  unsolved   outside that reach: no roots and at least one unsolved entry;
  empty      SymPy finds no root either;
  sys        a linear system with one solution; the answer lists unknown=value;
  none       an inconsistent linear system;
  error      a system that is not linear, or has infinitely many solutions.
Run: /usr/bin/python3 scripts/oracles/solve_sympy.py > engine/sym/tests/data/solve_sympy.txt
"""
import sympy as sp
from sympy_text import text

x, y, z, w, a, b, c = sp.symbols('x y z w a b c')
LOC = {'x': x, 'y': y, 'z': z, 'w': w, 'a': a, 'b': b, 'c': c, 'e': sp.E, 'I': sp.I, 'pi': sp.pi}


def S(t):
    return sp.sympify(t.replace('^', '**'), locals=LOC)


def zero_form(t):
    if '==' in t:
        l, r = t.split('==')
        return S(l) - S(r)
    return S(t)


POLY = [
    'x^2 - 1', '(x - 1)^2', 'x^2 - 2', 'x^2 + 1', 'x^3 - 8', 'x^4 + 1', 'x^3 + x + 1', '(x - 1)^3',
    'x^2 - 5*x + 6', '2*x + 3', '3*x - 7 == 2', 'x^2 + x + 1', '4*x^2 - 4*x + 1',
    'x^3 - 6*x^2 + 11*x - 6', 'x^4 - 1', 'x^4 - 5*x^2 + 6', 'x^5 - 32', 'x^6 - 1', 'x^3 - 2',
    'x^5 - 3', 'x^4 - 10*x^2 + 1', 'x^3 - 3*x + 1', '2*x^3 - x^2 - 2*x + 1', 'x^3 + x^2 + x + 1',
    'x^4 + x^2 + 1', 'x^8 - 1', 'x^2/2 - 1/3', 'x^2 == 4', 'x^2 - 2*a*x + a^2 - 1', 'x^2 - a',
    'a*x^2 + b*x + c', 'x^3 - a^3', 'x*(x^2 - 3)*(x^3 - 5)', '(x^2 + 1)*(x^3 + 2*x + 2)',
    'x^2 - 4*I', '6*x^4 - 5*x^3 - 38*x^2 - 5*x + 6', 'x^2/(x - 1) == 1/(x - 1)', '1/x + 1/(x + 1) == 1',
    '(x^2 - 4)/(x - 2)', 'x/(x + 1) == 2', 'x^2 - 2.25', 'x^4 - 4*x^2 + 4', 'x^6 + 2*x^3 + 1',
]

TRANSCENDENTAL = [
    ('sub', 'e^x - 5'), ('sub', '2^x - 8'), ('sub', 'sin(2*x) - 1/2'), ('sub', 'cos(x) - 2'),
    ('sub', 'log(x) - 2'), ('sub', 'sqrt(x) - 3'), ('sub', 'e^(2*x) - 3'), ('sub', 'tan(x) - 1'),
    ('sub', 'sinh(x) - 1'), ('sub', 'atan(x) - 1'), ('sub', 'asin(x) - 1/2'), ('sub', 'log(2*x + 1) - 1'),
    ('sub', 'e^x + 1'), ('sub', '3*e^x - 6'), ('sub', 'sin(x)'), ('sub', 'x^(1/3) - 2'),
    ('sub', 'e^x - a'), ('sub', 'sin(x) == cos(pi/3)'), ('sub', 'e^(x^2) - e'),
    ('unsolved', 'x*e^x - 1'), ('unsolved', 'x^x - 2'), ('unsolved', 'cos(x) - sin(x)'),
    ('empty', '1/x'), ('empty', 'sqrt(x) + 1'), ('empty', 'e^x'),
]

SYSTEMS = [
    (['x + y == 3', 'x - y == 1'], 'x,y'),
    (['x + y == 1', '2*x + 2*y == 3'], 'x,y'),
    (['x + y == 1'], 'x,y'),
    (['x*y == 1', 'x + y == 2'], 'x,y'),
    (['x + y + z == 6', 'x - y == -1', '2*x + z == 5'], 'x,y,z'),
    (['a*x + y == 1', 'x - y == 2'], 'x,y'),
    (['2*x + 3*y == 5', '4*x - y == 3'], 'x,y'),
    (['x/2 + y/3 == 1', 'x - y == 1/6'], 'x,y'),
    (['x + y == 2', 'x - y == 0', '2*x + y == 3'], 'x,y'),
    (['x == 1', 'x == 2'], 'x'),
    (['2*x == 4'], 'x,y'),
    (['x + 2*y - z + w == 3', '2*x - y + z == 1', 'x + y + z + w == 4', 'y - w == 0'], 'x,y,z,w'),
    (['x + I*y == 1', 'x - I*y == 3'], 'x,y'),
    (['x + y == a', 'x - y == b'], 'x,y'),
    (['x + y - 1', 'x - 2*y'], 'x,y'),
    (['x^2 + y == 1', 'x - y == 0'], 'x,y'),
    (['y == 2*x + 1', 'y == 2*x + 3'], 'x,y'),
]


def polynomial_kind(t):
    num = sp.numer(sp.together(zero_form(t)))
    unsolved = 0
    for f, _ in sp.factor_list(sp.expand(num), x)[1]:
        p = sp.Poly(f, x)
        if p.degree() <= 2:
            continue
        terms = p.terms()
        if len(terms) == 2 and terms[1][0] == (0,):
            continue
        unsolved += 1
    return 'all' if unsolved == 0 else 'part:%d' % unsolved


def roots_text(t):
    sol = sp.solve(zero_form(t), x)
    return '; '.join(text(r) for r in sol)


def main():
    for t in POLY:
        print('%s\tx\t%s\t%s' % (polynomial_kind(t), t, roots_text(t)))
    for kind, t in TRANSCENDENTAL:
        print('%s\tx\t%s\t%s' % (kind, t, roots_text(t)))
    for eqs, unknowns in SYSTEMS:
        syms = [LOC[u] for u in unknowns.split(',')]
        forms = [zero_form(e) for e in eqs]
        linear = all(sp.Poly(f, *syms).total_degree() <= 1 for f in forms)
        sol = sp.solve(forms, syms, dict=True)
        if not sol:
            kind, answer = 'none', ''
        elif linear and len(sol) == 1 and all(s in sol[0] for s in syms):
            kind = 'sys'
            answer = '; '.join('%s=%s' % (s, text(sol[0][s])) for s in syms)
        else:
            kind, answer = 'error', '; '.join(str(s) for s in sol)
        print('%s\t%s\t%s\t%s' % (kind, unknowns, '; '.join(eqs), answer))


main()
