"""Oracle fixture for the symbolic engine's simplifiers and expression factorisation,
computed by SymPy and mpmath (30 digits).

    /usr/bin/python3 scripts/oracles/sym_simplify_fixture.py > engine/sym/tests/data/sym_simplify.tsv

Line kinds (tab-separated; expressions in the engine's syntax):
  val  TEXT  V1  V2  V3     the value of TEXT at the three points below, "re im" each, or
                            "none" where it has no finite value
  fac  TEXT  NUM  DEN       factor_list of the numerator and the denominator of cancel(TEXT):
                            NUM and DEN are "c;f1:m1;f2:m2..." (content, then irreducible
                            factors with multiplicities)
  can  TEXT  P  Q           cancel(TEXT) = P/Q
The engine's tests evaluate "factor", "together", "simplify_rational", "simplify_trig" and
"simplify_full" of every TEXT at the points, compare the factors of "factor" with NUM and DEN
up to sign, and check that "simplify_rational" is P/Q up to a sign shared by both sides.
"""
import random

import mpmath
import sympy
from sympy import Rational, Symbol

mpmath.mp.dps = 30
x, y, z = Symbol("x"), Symbol("y"), Symbol("z")
LOCALS = {"x": x, "y": y, "z": z, "E": sympy.E, "I": sympy.I, "pi": sympy.pi}
POINTS = [
    {x: complex(0.7, 0.3), y: complex(-1.3, 0.45), z: complex(2.1, -0.8)},
    {x: complex(-0.4, 1.1), y: complex(0.9, -0.6), z: complex(-1.7, 0.2)},
    {x: complex(0.37, 0), y: complex(1.83, 0), z: complex(-0.61, 0)},
]

HAND = [
    # factorisation
    "x^2 - 1", "2*x + 2", "(x^2 - 1)/(x + 1)", "(x + 1)/(x + 1)^3", "x^2 - y^2", "x^2 + 2*x*y + y^2",
    "x^2*y + x*y^2", "3*x^2*y", "x^4 - 1", "x^6 - y^6", "x^3 + y^3 + z^3 - 3*x*y*z", "x^8 - 1",
    "6*x^2 + 7*x*y - 3*y^2", "x^4 + 4", "x^4 + x^2 + 1", "(x^2 - 4)/(x^2 + 4*x + 4)", "x^5 - x",
    "x^2*y^2 - 1", "4*x^2 - 9*y^2*z^2", "x^3 - 3*x^2*y + 3*x*y^2 - y^3", "x^12 - y^12", "x^4*y - y^5",
    "(x*y + x + y + 1)/(x^2 - 1)", "1/2*x^2 - 1/2", "x/3 + y/6", "(6*x + 6)/(4*x^2 - 4)",
    # rational simplification
    "(x^2 - 1)/(x - 1)", "1/x + 1/y", "x/(2*y)", "(x^2 - 1)/(x^3 + 3*x^2 + 3*x + 1)",
    "((x + 1)^2 - x^2 - 2*x - 1)/(x + 2)", "6/4", "1/x + 1/(x*y)", "x/y + 1/y", "1/(x - 1) - 1/(x + 1)",
    "(x^3 - y^3)/(x - y)", "(x^2 + 2*x + 1)/(x^2 - 1) + 1/(x - 1)", "x/(x + 1) + 1/(x + 1)",
    "(x^2*y - x*y^2)/(x^2 - y^2)", "(1 + 1/x)/(1 - 1/x)", "(x + y)^3/(x^2 - y^2)", "1/(x*y) - 1/(x*z)",
    "(2*x^2 - 8)/(4*x + 8)", "(x^4 - y^4)/((x - y)*(x^2 + y^2))", "x^2/(x + 1) - 1/(x + 1)",
    # trigonometric
    "sin(x)^2 + cos(x)^2", "tan(x)*cos(x)", "sec(x)^2 - tan(x)^2", "sin(x)^4 - cos(x)^4",
    "csc(x)^2 - cot(x)^2", "sin(x)/tan(x)", "1 - sin(x)^2", "cos(x)^2 - 1", "sin(x)^3 + sin(x)*cos(x)^2",
    "tan(x)^2 + 1", "sin(2*x)^2 + cos(2*x)^2 + x", "sec(x)*cos(x)", "cot(x)*tan(x)", "(1 - cos(x)^2)/sin(x)",
    "sin(x)^2*cos(x)^2 + sin(x)^4", "tan(y)/sec(y)", "sin(x + y)^2 + cos(x + y)^2", "cos(x)^4 - sin(x)^4",
    "sin((x^2 - 1)/(x - 1))", "cos(x)/(1 - sin(x)^2)", "tan(x) + cot(x)", "sec(x)^2*cos(x)^2*y",
    # beyond polynomials: the fallbacks
    "1/x^(1/2) + 1", "(x - y)/(y - x)", "e^x + e^(2*x)", "sqrt(x)*(x + 1)/x", "x^y/x", "log(x)^2 - 1",
    "(e^x - 1)/(e^x + 1)", "2^x*2^y", "sqrt(x^2 + 2*x + 1)", "exp(x)/(exp(x) + exp(2*x))",
]


def to_sympy(text):
    t = text.replace("^", "**").replace("exp(", "E**(").replace("e**", "E**")
    return sympy.sympify(t, locals=LOCALS, rational=True)


def ours(e):
    return str(e).replace("**", "^")


def rand_poly(rng, nvars):
    vs = [x, y, z][:nvars]
    terms = []
    for _ in range(rng.randint(2, 3)):
        m = sympy.Integer(rng.choice([1, -1, 2, -2, 3, 5, -7]))
        for v in vs:
            m *= v ** rng.randint(0, 2)
        terms.append(m)
    p = sympy.Add(*terms)
    return p if p.free_symbols else p + x


def generated(rng):
    texts = []
    while len(texts) < 70:
        nv = rng.choice([1, 1, 2, 2, 3])
        kind = rng.random()
        k = rng.randint(1, 3)
        fs = [rand_poly(rng, nv) ** (rng.choice([1, 1, 2]) if k < 3 else 1) for _ in range(k)]
        if kind < 0.45:
            e = sympy.expand(sympy.Mul(*fs) * rng.choice([1, 1, 2, -3, Rational(1, 2)]))
        elif kind < 0.8:
            common = rand_poly(rng, nv)
            num = sympy.expand(sympy.Mul(*fs) * common)
            den = sympy.expand(rand_poly(rng, nv) * common * rng.choice([1, 2, 3]))
            e = num / den
        else:
            e = sum(rng.choice([1, -1, 2]) / f for f in fs) + rand_poly(rng, nv)
        if e.is_number or e == 0:
            continue
        texts.append(ours(e))
    return texts


def value(e, pt):
    try:
        v = complex(sympy.N(e.subs({k: sympy.Float(c.real, 30) + sympy.I * sympy.Float(c.imag, 30)
                                    for k, c in pt.items()}), 30))
    except (TypeError, ValueError, ZeroDivisionError, OverflowError):
        return "none"
    if v != v or abs(v) == float("inf") or abs(v) > 1e100:
        return "none"
    return f"{v.real!r} {v.imag!r}"


def rational_function(e):
    # a quotient of polynomials in x, y, z over the rationals
    n, d = sympy.fraction(sympy.together(e))
    try:
        sympy.Poly(n, x, y, z, domain="QQ")
        sympy.Poly(d, x, y, z, domain="QQ")
    except sympy.PolynomialError:
        return False
    return True


def flist(p):
    c, fs = sympy.factor_list(p, x, y, z)
    return ";".join([str(c)] + [f"{ours(f)}:{m}" for f, m in fs])


def main():
    rng = random.Random(20260127)
    texts = HAND + generated(rng)
    for t in texts:
        e = to_sympy(t)
        print("\t".join(["val", t] + [value(e, pt) for pt in POINTS]))
        if rational_function(e):
            p, q = sympy.fraction(sympy.cancel(e))
            print("\t".join(["fac", t, flist(p), flist(q)]))
            print("\t".join(["can", t, ours(p), ours(q)]))


main()
