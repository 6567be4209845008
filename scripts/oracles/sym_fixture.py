"""Oracle fixture for the symbolic engine: expressions in the engine's infix syntax with
their values and first derivatives at fixed complex points, computed by SymPy and mpmath
(30 digits). The engine's tests parse each text, evaluate it and its derivative at the
same points, and print and re-parse it.

    /usr/bin/python3 scripts/oracles/sym_fixture.py > engine/sym/tests/data/sym_oracle.tsv

Columns: the text, then for each point: re im of the point, re im of the value, re im of
the derivative ("none" where SymPy has no finite value).
"""
import random
import re

import mpmath
import sympy
from sympy import Symbol

mpmath.mp.dps = 30
x = Symbol("x")

HAND = [
    "x^2 + 2*x + 1", "sin(x)^2", "x^x", "2^x", "e^x", "sin(x^2)", "tan(x)", "cot(x)", "sec(x)", "csc(x)",
    "asin(x)", "acos(x)", "atan(x)", "acot(x)", "asec(x)", "acsc(x)", "sinh(x)", "cosh(x)", "tanh(x)",
    "coth(x)", "sech(x)", "csch(x)", "asinh(x)", "acosh(x)", "atanh(x)", "log(x)", "sqrt(x)", "x^(1/3)",
    "(x + 1)^(-2)", "sqrt(x^2 + 1)", "log(-x)", "sqrt(-x)", "asin(2*x)", "acos(x + 2)", "atanh(x + 1)",
    "atan(I*x)", "log(x)*log(1 - x)", "(1 + I)*x^3 - I/2", "x^(2/3)*(x - 1)", "e^(I*x) + e^(-I*x)",
    "1/(x^2 + 1)", "x/(x - 3/7)", "12345678901234567890123*x/98765432109876543210",
    "(2^100 + 1)/3^50*x^2", "sqrt(12)*x + 8^(2/3)", "sin(pi/6)*x + cos(pi/3)", "tan(pi/3)*x",
    "gamma(5)*x + gamma(1/2)", "binomial(10, 3)*x^2 + factorial(6)", "abs(3 + 4*I)*x", "atan2(1, 1)*x",
    "log(e^3)*x + log(-1)", "euler_gamma*x + pi", "x*e^(x^2)*sin(3*x)", "(x^2 - 1)/(x^3 + 3*x^2 + 3*x + 1)",
    "erf(x)", "x*sin(1/x)", "asinh(x^2 - 1)", "acosh(x^2)", "cos(x)^3 - sin(x)^3", "x^(-1/2) + x^(3/2)",
    "log(x^2 + 1)/x", "sqrt(x)*log(x)", "(x + I)^5", "sin(cos(tan(x)))", "e^(e^x)", "x^(x^2)",
    "log(sinh(x))", "atan(x)^2 + acot(x)^2", "2^(x^2) * 3^(-x)", "(-8)^(1/3)*x", "(-4)^(1/2)*x",
    "sqrt(2)*sqrt(3)*x", "18^(1/3)*x^2", "(12/5)^(1/2)*x",
]

UNARY = ["sin", "cos", "tan", "exp", "log", "sqrt", "atan", "asin", "acos", "sinh", "cosh", "tanh", "asinh",
         "acosh", "atanh", "cot", "sec", "csc", "acot", "coth"]


def atom(rng):
    r = rng.random()
    if r < 0.45:
        return "x"
    if r < 0.65:
        return str(rng.randint(1, 9))
    if r < 0.75:
        return f"{rng.randint(1, 9)}/{rng.randint(2, 9)}"
    if r < 0.82:
        return "pi"
    if r < 0.88:
        return "I"
    if r < 0.94:
        return "e"
    n = rng.randint(10**20, 10**21)
    return f"{n}/{n + rng.randint(1, 9)}"   # a big rational near 1, exact in doubles to 1e-16


def gen(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return atom(rng)
    r = rng.random()
    if r < 0.25:
        return f"({gen(rng, depth - 1)} + {gen(rng, depth - 1)})"
    if r < 0.4:
        return f"({gen(rng, depth - 1)} - {gen(rng, depth - 1)})"
    if r < 0.6:
        return f"({gen(rng, depth - 1)}*{gen(rng, depth - 1)})"
    if r < 0.7:
        return f"({gen(rng, depth - 1)}/{gen(rng, depth - 1)})"
    if r < 0.8:
        return f"({gen(rng, depth - 1)})^{rng.choice(['2', '3', '-1', '1/2', '-1/2', '3/2'])}"
    f = rng.choice(UNARY)
    return f"{f}({gen(rng, depth - 1)})"


def to_sympy(text):
    t = text.replace("^", "**")
    t = re.sub(r"\be\b", "E", t)
    t = t.replace("euler_gamma", "EulerGamma")
    return sympy.sympify(t, locals={"x": x, "E": sympy.E, "I": sympy.I, "pi": sympy.pi, "gamma": sympy.gamma,
                                    "erf": sympy.erf, "atan2": sympy.atan2, "binomial": sympy.binomial,
                                    "factorial": sympy.factorial, "abs": sympy.Abs}, rational=True)


def value(e, z):
    try:
        v = complex(sympy.N(e.subs(x, z), 30))
    except (TypeError, ValueError, ZeroDivisionError, OverflowError):
        return None
    if v != v or abs(v) == float("inf") or abs(v) > 1e150:
        return None
    return v


def fmt(v):
    return "none none" if v is None else f"{v.real!r} {v.imag!r}"


def main():
    rng = random.Random(20261216)
    texts = list(HAND)
    seen = set(texts)
    while len(texts) < 200:
        t = gen(rng, 3)
        if "x" in t and t not in seen and not to_sympy(t).has(sympy.zoo, sympy.nan, sympy.oo, -sympy.oo):
            seen.add(t)
            texts.append(t)
    points = [complex(0.7, 0.3), complex(-1.3, 0.45), complex(2.1, -0.8)]
    for t in texts:
        e = to_sympy(t)
        d = sympy.diff(e, x)
        cols = [t]
        for z in points:
            cols.append(fmt(z))
            cols.append(fmt(value(e, sympy.Float(z.real, 30) + sympy.I * sympy.Float(z.imag, 30))))
            cols.append(fmt(value(d, sympy.Float(z.real, 30) + sympy.I * sympy.Float(z.imag, 30))))
        print("\t".join(cols))


main()
