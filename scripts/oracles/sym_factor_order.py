"""Oracle fixture for the symbolic engine's multivariate factorisation over the generators
x, y, z: the irreducible factors with their multiplicities from SymPy, and their order from
an independent implementation of the Kronecker search (this script, over SymPy's integer
polynomials) run without a candidate budget.

    /usr/bin/python3 scripts/oracles/sym_factor_order.py > engine/sym/tests/data/sym_factor_order.tsv

Line kinds (tab-separated; polynomials in the engine's syntax):
  order  TEXT  C  F1:M1  F2:M2 ...   the content and the factors in the order of the search
                                     (the budget-free order of the engine's factoriser)
  set    TEXT  C  F1:M1  F2:M2 ...   SymPy's factor_list (any order; factors up to sign) for
                                     polynomials whose search would be too long for this script
The order of the search: the polynomial without its common generator monomial (whose
generators come last, in generator order) is mapped to one variable t by x -> t, y -> t^bx,
z -> t^(bx*by) with b the degree bounds (degree + 1); the image's irreducible factors over
the integers, ordered by degree and then by their coefficients from the leading one down
(each listed as often as its multiplicity), are multiplied in subsets of increasing size,
lexicographically within a size; a product mapped back that is not constant and divides what
is left is split off, and the enumeration starts again at the same size. Factors are made
primitive with a positive leading coefficient in the lexicographic order x > y > z.
"""
import itertools

import sympy
from sympy import Poly, Rational, Symbol, ZZ

x, y, z, t = Symbol("x"), Symbol("y"), Symbol("z"), Symbol("t")
GENS = (x, y, z)
KRONECKER_BOUND = 4000


def ours(e):
    return str(e).replace("**", "^")


def parse(text):
    return sympy.expand(sympy.sympify(text.replace("^", "**"), locals={"x": x, "y": y, "z": z}, rational=True))


def lead_sign(p):
    """The sign of the leading coefficient in lex order x > y > z."""
    terms = Poly(p, *GENS).terms()          # sorted lex, leading first
    return 1 if terms[0][1] > 0 else -1


def primitive(p):
    c, q = Poly(p, *GENS, domain="QQ").clear_denoms()
    c = Rational(1, c) if c != 0 else Rational(1)
    content = sympy.gcd_list([sympy.Integer(v) for v in Poly(q.as_expr(), *GENS).coeffs()])
    prim = sympy.expand(q.as_expr() / content)
    s = lead_sign(prim)
    return c * content * s, sympy.expand(prim * s)


def image_factors(u):
    """The univariate factoriser's list: by degree, then coefficients from the top, each
    factor repeated by its multiplicity."""
    _, fl = sympy.factor_list(u, t)
    fl = [(Poly(f, t, domain=ZZ), m) for f, m in fl]
    fl = [((f if f.LC() > 0 else -f), m) for f, m in fl]
    fl.sort(key=lambda fm: (fm[0].degree(), [int(c) for c in fm[0].all_coeffs()]))
    flat = []
    for f, m in fl:
        flat += [f] * m
    return flat


def unkronecker(f, bounds):
    terms = {}
    for (j,), c in f.terms():
        e = []
        for b in bounds:
            e.append(j % b)
            j //= b
        terms[tuple(e)] = c
    return Poly.from_dict(terms, *GENS, domain="QQ")


def divides(R, cand):
    """R / cand when it is exact, else None; a degree or trailing-monomial mismatch rejects
    most candidates before the division."""
    if any(a > b for a, b in zip(cand.degree_list(), R.degree_list())):
        return None
    q, r = R.div(cand)
    return q if r.is_zero else None


def search(p, limit):
    """(content, [(factor, multiplicity)]) in the search's order, or None past `limit`
    candidates."""
    P = Poly(p, *GENS)
    low = [min(m[i] for m in P.monoms()) for i in range(3)]
    mono = x ** low[0] * y ** low[1] * z ** low[2]
    if len(P.terms()) >= 2 and mono != 1:
        r = search(sympy.expand(p / mono), limit)
        if r is None:
            return None
        return r[0], r[1] + [(v, k) for v, k in zip(GENS, low) if k > 0]
    bounds = [max(m[i] for m in P.monoms()) + 1 for i in range(3)]
    assert bounds[0] * bounds[1] * bounds[2] <= KRONECKER_BOUND
    w = [1, bounds[0], bounds[0] * bounds[1]]
    u = sympy.expand(p.subs({x: t ** w[0], y: t ** w[1], z: t ** w[2]}, simultaneous=True))
    flat = image_factors(u)
    R = Poly(p, *GENS, domain="QQ")
    found = []
    remaining = list(range(len(flat)))
    tried = 0
    s = 1
    while s <= len(remaining):
        for idx in itertools.combinations(range(len(remaining)), s):
            tried += 1
            if tried > limit:
                return None
            prod = Poly(1, t, domain=ZZ)
            for i in idx:
                prod = prod * flat[remaining[i]]
            cand = unkronecker(prod, bounds)
            if cand.total_degree() > 0:
                q = divides(R, cand)
                if q is not None:
                    found.append(cand.as_expr())
                    R = q
                    remaining = [j for k, j in enumerate(remaining) if k not in idx]
                    break
        else:
            s += 1
    assert R.total_degree() <= 0
    content = R.as_expr()
    out = []
    for f in found:
        c, g = primitive(f)
        content *= c
        for item in out:
            if sympy.expand(item[0] - g) == 0:
                item[1] += 1
                break
        else:
            out.append([g, 1])
    return content, [(g, m) for g, m in out]


ORDER = [
    "x^2 - y^2",
    "x^2 + 2*x*y + y^2",
    "x^2*y + x*y^2",
    "3*x^2*y",
    "2*x + 2",
    "-x",
    "x^4 - 1",
    "(x - y)^3*(x + y)*(x*y - 1)^2",
    "(x^2 + y^2)*(x - y)*(y - x^2)*(x - z)",
    "x^6*y^6 - 1",
    "(x*y^2 - 1)*(x^2*y - 1)*(x - 1)*(y + 1)",
    "(x^3 - y^3)*(x^3 + y^3)*(z^2 - x)",
    "6*x^2*y^3*z",
    "(2*x - 3*y)*(4*x*y + 6)/35",
    "(x + 3)*(x*y^52 - 1)",
    "(x + 3)*(y^5 - x^5)",
    "(x - y)^2*(x + y)^2*(x^2 + y)",
    "(x*y - z)*(x - y*z)*(x*z - y)",
    "x^12*y^12 - 1",
    # the search needs 120890 candidates here, far beyond a budget of 20000
    "(y*z^3 - 1)*(x*y - 3*x*z^2 - 2*z^2)^2*(3*x*y*z - 4*x + 5*y*z)",
]

SETS = [
    "x^30*y^30 - 1",
    "x^100*y^100 + 1",
    "2*x^100*y^100 + 2",
    "2*x^3*y^1000",
    "(x^2 + y^3*z)*(x*z^5 - y^7 + 2)^2*(x^41 - y)",
]


def fmt(c, fs):
    return [str(c)] + [f"{ours(f)}:{m}" for f, m in fs]


def main():
    for text in ORDER:
        r = search(parse(text), 2_000_000)
        assert r is not None, text
        print("\t".join(["order", text] + fmt(*r)))
    for text in SETS:
        c, fs = sympy.factor_list(parse(text), *GENS)
        print("\t".join(["set", text] + fmt(c, fs)))


main()
