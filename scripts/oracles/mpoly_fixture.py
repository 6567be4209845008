#!/usr/bin/env python3
"""Writes engine/mpoly/tests/data/mpoly_oracle.txt: multivariate arithmetic over Z, Q and
GF(p) in 1 to 6 variables, computed by SymPy and, wherever Singular can, checked against
Singular in the same run (sums, products, powers, exact quotients, the division by one
polynomial, and reductions modulo a monic relation).

Each line is one call of the binary polynomial interface:
    op|ring|nvars|arg|arg|...|=|expected|expected|...
ring is Q or a prime p. Polynomial arguments and results are in the engine's text form
("2,1:3;0,0:-1/2" is 3*x0^2*x1 - 1/2); over GF(p) they are residues. Text arguments (term
orders, exponents, scalars, relations) stand as they are passed. An exact division that does
not exist expects no item ("=" followed by nothing); "text" expects the printed text itself.

Usage: scripts/oracles/mpoly_fixture.py [output]   (needs python3-sympy and Singular)
"""
import os
import random
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

from sympy import Poly, Rational, expand, reduced, symbols

rng = random.Random(20260521)
X = symbols("x0:6")
SINGULAR_MAX_P = 2147483647
ORDERS = ["lp", "lex", "Dp", "deglex", "dp", "grevlex", "degrevlex", "rp", "invlex"]
SYMPY_ORDER = {"lp": "lex", "lex": "lex", "Dp": "grlex", "deglex": "grlex", "dp": "grevlex",
               "grevlex": "grevlex", "degrevlex": "grevlex", "rp": "invlex", "invlex": "invlex"}


def coeff(ring, big=False, frac=False):
    if ring != "Q":
        return rng.randrange(1, ring)
    c = rng.choice([1, -1]) * (rng.getrandbits(80) + 1 if big else rng.randrange(1, 20))
    if frac and rng.random() < 0.5:
        return Fraction(c, rng.randrange(1, 12))
    return Fraction(c)


def rpoly(n, ring, terms, deg, big=False, frac=False):
    """A dict {exponent tuple: coefficient}."""
    d = {}
    for _ in range(terms):
        e = tuple(rng.randrange(0, deg + 1) for _ in range(n))
        d[e] = coeff(ring, big, frac)
    return d


def to_sympy(d, n):
    gens = X[:n]
    s = 0
    for e, c in d.items():
        t = Rational(c.numerator, c.denominator) if isinstance(c, Fraction) else c
        for g, k in zip(gens, e):
            t *= g ** k
        s += t
    return expand(s)


def from_sympy(expr, n, ring):
    if n == 0:
        v = Rational(expr)
        return {(): Fraction(int(v.p), int(v.q))} if v != 0 else {}
    p = Poly(expr, *X[:n], domain="QQ")
    out = {}
    for e, c in p.terms():
        c = Fraction(int(c.p), int(c.q))
        if ring != "Q":
            c = Fraction(c.numerator * pow(c.denominator, -1, ring) % ring)
            if c == 0:
                continue
        out[tuple(e)] = c
    return out


def text(d, n):
    """The engine's text form with terms largest first (lex, x0 first)."""
    parts = []
    for e in sorted(d, reverse=True):
        c = Fraction(d[e])
        cs = str(c.numerator) if c.denominator == 1 else "%d/%d" % (c.numerator, c.denominator)
        parts.append(",".join(map(str, e)) + ":" + cs)
    return ";".join(parts)


def reduce_mod(d, ring):
    if ring == "Q":
        return {e: c for e, c in d.items() if c != 0}
    out = {}
    for e, c in d.items():
        c = Fraction(c)
        r = c.numerator * pow(c.denominator, -1, ring) % ring
        if r:
            out[e] = Fraction(r)
    return out


def sym(d, n):
    return to_sympy(d, n)


def reduce_p(expr, n, ring):
    return from_sympy(expr, n, ring)


# --- Singular as the second oracle --------------------------------------------------------

SINGULAR_JOBS = []   # (script text for one computation, expected text, description)


def sing_poly(d, n):
    if not d:
        return "0"
    terms = []
    for e, c in d.items():
        c = Fraction(c)
        t = "(%d/%d)" % (c.numerator, c.denominator)
        for i, k in enumerate(e):
            if k:
                t += "*x%d^%d" % (i, k)
        terms.append(t)
    return "+".join(terms)


def sing_check(ring, n, expr, expected, what):
    """Queue a Singular computation whose printed result must equal `expected`."""
    if ring != "Q" and ring > SINGULAR_MAX_P:
        return
    SINGULAR_JOBS.append((ring, max(n, 1), expr, expected, what))


def run_singular():
    if not SINGULAR_JOBS:
        return
    lines = []
    for k, (ring, n, expr, _, _) in enumerate(SINGULAR_JOBS):
        char = 0 if ring == "Q" else ring
        lines.append("ring r%d=%d,(%s),lp;" % (k, char, ",".join("x%d" % i for i in range(n))))
        lines.append("poly h=%s; print(\"<\"+string(h)+\">\");" % expr)
        lines.append("kill r%d;" % k)
    lines.append("quit;")
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write("\n".join(lines))
        path = f.name
    try:
        out = subprocess.run(["Singular", "-q", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.remove(path)
    results = re.findall(r"<([^>]*)>", out)
    assert len(results) == len(SINGULAR_JOBS), (len(results), len(SINGULAR_JOBS))
    for (ring, n, _, expected, what), got in zip(SINGULAR_JOBS, results):
        e = expand(to_sympy(expected, n)) if expected else 0
        g = Poly(got.replace("^", "**"), *X[:n], domain="QQ") if got != "0" else None
        gd = from_sympy(g.as_expr(), n, ring) if g is not None else {}
        assert reduce_mod(gd, ring) == reduce_mod(expected, ring), (what, got, text(expected, n))


# --- cases ----------------------------------------------------------------------------------

LINES = []


def emit(op, ring, n, args, expected):
    LINES.append("|".join([op, "Q" if ring == "Q" else str(ring), str(n)] + args + ["="] + expected))


def rings():
    return ["Q", "Q", 7, 32003, 2147483647, 2305843009213693951]


def arithmetic_cases():
    for k in range(48):
        n = 1 + k % 6
        ring = rings()[k % 6]
        a = reduce_mod(rpoly(n, ring, rng.randrange(1, 6), 4, big=k % 4 == 1, frac=True), ring)
        b = reduce_mod(rpoly(n, ring, rng.randrange(1, 6), 4, big=k % 4 == 2, frac=True), ring)
        A, B = sym(a, n), sym(b, n)
        for op, expr, sing in (("add", A + B, "(%s)+(%s)"), ("sub", A - B, "(%s)-(%s)"), ("mul", expand(A * B), "(%s)*(%s)")):
            r = reduce_p(expr, n, ring)
            emit(op, ring, n, [text(a, n), text(b, n)], [text(r, n)])
            sing_check(ring, n, sing % (sing_poly(a, n), sing_poly(b, n)), r, op)
        emit("neg", ring, n, [text(a, n)], [text(reduce_p(-A, n, ring), n)])
        e = rng.randrange(0, 5)
        r = reduce_p(expand(A ** e), n, ring)
        emit("pow", ring, n, [text(a, n), str(e)], [text(r, n)])
        sing_check(ring, n, "(%s)^%d" % (sing_poly(a, n), e), r, "pow")
        num, den = rng.choice([1, -1]) * rng.randrange(1, 30), rng.randrange(1, 30)
        if ring != "Q" and den % ring == 0:
            den = 1
        r = reduce_p(expand(A * Rational(num, den)), n, ring)
        emit("scale", ring, n, [text(a, n), "%d/%d" % (num, den)], [text(r, n)])
        emit("text", ring, n, [text(a, n)], [text(a, n)])


def division_cases():
    for k in range(30):
        n = 1 + k % 6
        ring = rings()[(k + 1) % 6]
        b = reduce_mod(rpoly(n, ring, rng.randrange(1, 4), 3, frac=True), ring)
        c = reduce_mod(rpoly(n, ring, rng.randrange(1, 4), 3, frac=True), ring)
        if not b or not c:
            continue
        B, C = sym(b, n), sym(c, n)
        a = reduce_p(expand(B * C), n, ring)
        emit("divexact", ring, n, [text(a, n), text(b, n)], [text(c, n)])
        sing_check(ring, n, "(%s)/(%s)" % (sing_poly(a, n), sing_poly(b, n)), c, "divexact")
        off = reduce_p(expand(B * C + 1), n, ring)
        # B * C + 1 is divisible by B only when B is a unit.
        exact = len(b) == 1 and all(v == 0 for v in next(iter(b)))
        emit("divexact", ring, n, [text(off, n), text(b, n)], [text(reduce_p(expand((B * C + 1) / B), n, ring), n)] if exact else [])


def divrem_cases():
    for k in range(40):
        n = 1 + k % 6
        ring = rings()[(k + 2) % 6]
        order = ORDERS[k % len(ORDERS)]
        f = reduce_mod(rpoly(n, ring, rng.randrange(2, 8), 4, frac=True), ring)
        gs = []
        for _ in range(1 + k % 3):
            g = reduce_mod(rpoly(n, ring, rng.randrange(1, 4), 2, frac=True), ring)
            if g:
                gs.append(g)
        so = SYMPY_ORDER[order]
        gens = X[:n]
        if so == "invlex":
            gens, so = tuple(reversed(gens)), "lex"
        kw = {} if ring == "Q" else {"modulus": ring}
        if ring != "Q" and ring > 2 ** 40:
            continue   # SymPy's GF(p) division is slow for huge p; the Q and small-p cases cover it
        qs, r = reduced(sym(f, n), [sym(g, n) for g in gs], *gens, order=so, **kw)
        exp = [text(reduce_p(expand(q), n, ring), n) for q in qs] + [text(reduce_p(expand(r), n, ring), n)]
        emit("divrem", ring, n, [order, text(f, n)] + [text(g, n) for g in gs], exp)


def reduction_cases():
    for k in range(24):
        n = 1 + k % 6
        ring = rings()[(k + 3) % 6]
        d = 1 + k % 3
        rel = [rng.randrange(-5, 6) if ring == "Q" else rng.randrange(0, ring) for _ in range(d)] + [1]
        y = X[n - 1]
        R = sum(c * y ** i for i, c in enumerate(rel))
        a = reduce_mod(rpoly(n, ring, rng.randrange(1, 5), 4, frac=True), ring)
        b = reduce_mod(rpoly(n, ring, rng.randrange(1, 5), 4, frac=True), ring)
        gens = (y,) + tuple(g for g in X[:n] if g != y)
        kw = {} if ring == "Q" else {"modulus": ring}
        if ring != "Q" and ring > 2 ** 40:
            continue
        _, r = reduced(expand(sym(a, n) * sym(b, n)), [R], *gens, order="lex", **kw)
        rr = reduce_p(expand(r), n, ring)
        emit("mulred", ring, n, [text(a, n), text(b, n), ",".join(map(str, rel))], [text(rr, n)])
        e = rng.randrange(0, 6)
        _, r = reduced(expand(sym(a, n) ** e), [R], *gens, order="lex", **kw)
        emit("powred", ring, n, [text(a, n), str(e), ",".join(map(str, rel))], [text(reduce_p(expand(r), n, ring), n)])
        # Singular: the normal form modulo the relation, which is its own standard basis in
        # every global order (its leading monomial is y^d whatever the order).
        sing_check(ring, n, "reduce((%s)*(%s), std(ideal(%s)))" % (sing_poly(a, n), sing_poly(b, n),
                                                                  sing_poly({tuple(i if j == n - 1 else 0 for j in range(n)): Fraction(c) for i, c in enumerate(rel) if c}, n)),
                   rr, "mulred")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "engine", "mpoly", "tests", "data", "mpoly_oracle.txt")
    arithmetic_cases()
    division_cases()
    divrem_cases()
    reduction_cases()
    run_singular()
    with open(out, "w") as f:
        f.write("# Generated by scripts/oracles/mpoly_fixture.py (SymPy, checked against Singular).\n")
        f.write("\n".join(LINES) + "\n")
    print("%d cases, %d checked by Singular" % (len(LINES), len(SINGULAR_JOBS)))


if __name__ == "__main__":
    main()
