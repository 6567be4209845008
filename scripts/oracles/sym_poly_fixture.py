"""Oracle fixture for the symbolic engine's polynomial views and univariate rational
polynomials, computed by SymPy.

    /usr/bin/python3 scripts/oracles/sym_poly_fixture.py > engine/sym/tests/data/sym_poly.tsv

Line kinds (tab-separated):
  coef  TEXT  VAR  DEGREE  C0  C1 ...   coefficients in VAR of the expression TEXT (engine
                                        syntax), constant term first; DEGREE -1 for zero
  nopoly TEXT VAR                       TEXT is not a polynomial in VAR
  res   F  G  R                         resultant of F and G (coefficient lists "c0,c1,...")
  sturm F  A  B  N                      distinct real roots of F strictly between A and B
  gcd   F  G  H                         monic gcd
  fac   F  H1:m1  H2:m2 ...             monic irreducible factors over Q with multiplicities
"""
import random

import sympy
from sympy import Poly, Rational, Symbol

x, y, a, b = Symbol("x"), Symbol("y"), Symbol("a"), Symbol("b")
LOCALS = {"x": x, "y": y, "a": a, "b": b}


def ours(e):
    return str(e).replace("**", "^")


def qstr(q):
    q = Rational(q)
    return str(q.p) if q.q == 1 else f"{q.p}/{q.q}"


def clist(p):
    return ",".join(qstr(c) for c in reversed(p.all_coeffs())) if not p.is_zero else ""


COEF_HAND = [
    "3*x^2 + 2*x + 1", "a*x^2 + b*x", "(x + 1)^2", "y", "5", "0", "sin(y)*x", "2*a*x^2*y",
    "(x - y)^3", "(a*x + b)^4 - a^4*x^4", "x^3 + x", "(x^2 + 1)*(x - 1) - x^3", "x/2 + 1",
    "(2*x + 3*y)^2*(x - 1)", "x*(x + y)*(x - a)", "(x + 1)^10", "7*x^12 - x^5/3 + 2/7",
    "(x + sin(y))^2", "x^2*y^2 + x*y + 1", "(y + 1)^2*x^0 + x", "(1 + x)^3 - (1 - x)^3",
]
NOPOLY = ["sin(x)", "1/x", "x^(1/2)", "x^n", "(x + 1)^(-1)", "x + 1/(x + 1)", "e^x", "sin(x)*x"]


def coef_lines(rng):
    lines = []
    texts = list(COEF_HAND)
    while len(texts) < 45:
        deg = rng.randint(0, 7)
        terms = []
        for k in range(deg + 1):
            c = rng.choice([0, 1, -1, 2, -3, 5, "1/2", "-2/3", "y", "a", "(a + 1)", "2*y^2"])
            if c != 0:
                terms.append(f"{c}*x^{k}")
        if terms:
            texts.append(" + ".join(terms))
    for t in texts:
        e = sympy.sympify(t.replace("^", "**"), locals=LOCALS, rational=True)
        p = Poly(sympy.expand(e), x)
        cs = list(reversed(p.all_coeffs())) if not p.is_zero else [sympy.Integer(0)]
        deg = -1 if p.is_zero else p.degree()
        lines.append("\t".join(["coef", t, "x", str(deg)] + [ours(c) for c in cs]))
    for t in NOPOLY:
        lines.append("\t".join(["nopoly", t, "x"]))
    return lines


def rand_poly(rng, deg, den=True):
    cs = [Rational(rng.randint(-9, 9), rng.choice([1, 1, 1, 2, 3]) if den else 1) for _ in range(deg + 1)]
    if cs[-1] == 0:
        cs[-1] = Rational(1)
    return Poly(list(reversed(cs)), x)


def sylvester_resultant(f, g):
    # The determinant of the Sylvester matrix (SymPy 1.11's resultant gets the sign wrong
    # for some operand orders, e.g. resultant(x, x**3 + 1) gives -1 both ways round).
    if f.is_zero or g.is_zero:
        return Rational(0)
    m, n = f.degree(), g.degree()
    if m == 0 or n == 0:
        return f.LC() ** n * g.LC() ** m
    F, G = f.all_coeffs(), g.all_coeffs()
    rows = [[0] * i + F + [0] * (n - 1 - i) for i in range(n)]
    rows += [[0] * i + G + [0] * (m - 1 - i) for i in range(m)]
    return sympy.Matrix(rows).det()


def roots_between(p, lo, hi):
    rs = set(sympy.real_roots(p))
    return sum(1 for r in rs if lo < r < hi)


def qpoly_lines(rng):
    lines = []
    for _ in range(40):
        f = rand_poly(rng, rng.randint(0, 6))
        g = rand_poly(rng, rng.randint(0, 6))
        if rng.random() < 0.25:
            h = rand_poly(rng, rng.randint(1, 2))
            f, g = f * h, g * h
        lines.append("\t".join(["res", clist(f), clist(g), qstr(sylvester_resultant(f, g))]))
        lines.append("\t".join(["gcd", clist(f), clist(g), clist(sympy.gcd(f, g).monic())]))
    for _ in range(40):
        # products of small factors, so that rational, repeated and clustered roots occur
        f = Poly(1, x)
        for _ in range(rng.randint(1, 4)):
            f = f * rand_poly(rng, rng.randint(1, 3), den=False)
        lo = Rational(rng.randint(-6, 2), rng.choice([1, 2]))
        hi = lo + Rational(rng.randint(0, 8), rng.choice([1, 2]))
        lines.append("\t".join(["sturm", clist(f), qstr(lo), qstr(hi), str(roots_between(f, lo, hi))]))
        _, fl = sympy.factor_list(f.as_expr(), x)
        facs = [(Poly(h, x).monic(), m) for h, m in fl]
        lines.append("\t".join(["fac", clist(f * Rational(rng.randint(1, 5), rng.randint(1, 5)))] +
                               [f"{clist(h)}:{m}" for h, m in facs]))
    return lines


def main():
    rng = random.Random(20260126)
    for line in coef_lines(rng) + qpoly_lines(rng):
        print(line)


main()
