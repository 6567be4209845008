#!/usr/bin/env python3
"""Writes engine/mpoly/tests/data/mpoly_gcd_factor.txt: multivariate gcds and
factorisations over Z and GF(p), computed by Singular (gcd in the ring of integers or of
GF(p), factorize over Q or GF(p)).

Each line is one case:
    gcd|ring|nvars|a|b|=|g
    factor|ring|nvars|f|=|factor|multiplicity|factor|multiplicity|...
ring is Z or a prime p. Polynomials are in the engine's text form ("2,1:3;0,0:-1" is
3*x0^2*x1 - 1); over GF(p) coefficients are residues. The gcd is Singular's (up to a unit);
the factors are Singular's non-constant factors (up to units and order); the test
normalises both sides before comparing.

Factorisations too slow for the test suite go, in the same form, to
bench/mfactor_cases.txt, which bench/mfactor_bench.cpp times.

Usage: scripts/oracles/mpoly_gcd_factor.py [output]   (needs Singular)
"""
import os
import random
import subprocess
import sys
import tempfile

rng = random.Random(20261216)


def rpoly(n, terms, deg, cbits=5, p=None):
    d = {}
    for _ in range(terms):
        e = tuple(rng.randrange(0, deg + 1) for _ in range(n))
        if p:
            c = rng.randrange(1, p)
        else:
            c = rng.choice([1, -1]) * rng.randrange(1, 2 ** cbits)
        d[e] = c
    return d


def sing(n, d):
    if not d:
        return "0"
    out = []
    for e, c in d.items():
        mono = "*".join(f"x{i}^{k}" for i, k in enumerate(e) if k)
        out.append(f"({c})" + ("*" + mono if mono else ""))
    return "+".join(out)


def shifted(n, deg):
    """A dense-ish polynomial with a constant term, so it is not a monomial."""
    d = rpoly(n, rng.randrange(2, 5), deg)
    d[tuple([0] * n)] = rng.choice([1, -1, 2, 3])
    return d


GCD_CASES = []   # (ring, n, a-expr, b-expr)
FACTOR_CASES = []   # (ring, n, f-expr)
BENCH_CASES = []    # factorisations timed in bench/ (bench/mfactor_cases.txt), same form


def gcd_cases():
    # Over Z: common factor times cofactors, coprime inputs, content-only gcds, big
    # coefficients, common monomials.
    for k in range(36):
        n = 2 + k % 5
        deg = 3 if n <= 3 else 2
        kind = k % 6
        g = sing(n, shifted(n, deg))
        f1 = sing(n, shifted(n, deg))
        f2 = sing(n, shifted(n, deg))
        if kind == 0:   # coprime
            GCD_CASES.append(("Z", n, f1, f2))
        elif kind == 1:   # content only
            GCD_CASES.append(("Z", n, f"6*({f1})", f"10*({f2})"))
        elif kind == 2:   # large coefficients
            big = rng.getrandbits(90) + 1
            GCD_CASES.append(("Z", n, f"({g}+{big}*x0)*({f1})", f"({g}+{big}*x0)*({f2})*({rng.getrandbits(70)})"))
        elif kind == 3:   # common monomial and power
            GCD_CASES.append(("Z", n, f"x0^2*x1*({g})^2*({f1})", f"x0*x1^3*({g})*({f2})"))
        else:
            GCD_CASES.append(("Z", n, f"({g})*({f1})", f"({g})*({f2})"))
    # Over GF(p), word primes from 2^20 on (small fields: small_field_gcd_cases).
    for k, p in enumerate([1048583, 1073741789, 2147483647] * 10):
        n = 2 + k % 5
        deg = 3 if n <= 3 else 2
        g = sing(n, rpoly(n, 3, deg, p=p))
        f1 = sing(n, rpoly(n, 3, deg, p=p))
        f2 = sing(n, rpoly(n, 3, deg, p=p))
        if k % 5 == 0:
            GCD_CASES.append((p, n, f1, f2))
        elif k % 5 == 1:
            GCD_CASES.append((p, n, f"x1*({g})^2*({f1})", f"x1^2*({g})^3"))
        else:
            GCD_CASES.append((p, n, f"({g})*({f1})", f"({g})*({f2})"))


def small_field_gcd_cases():
    # Over small fields the engine takes its points from an extension field. A generator of
    # its own, so the cases above stay as they were.
    r = random.Random(20261217)
    for k, p in enumerate([2, 3, 5, 7, 101, 32003] * 3):
        n = 2 + k % 3
        def poly():
            d = {}
            for _ in range(3):
                d[tuple(r.randrange(0, 3) for _ in range(n))] = r.randrange(1, p)
            d[tuple([0] * n)] = 1
            return sing(n, d)
        g, f1, f2 = poly(), poly(), poly()
        GCD_CASES.append((p, n, f"({g})^2*({f1})", f"({g})*({f2})"))


def extension_field_cases():
    # Gcds and square-free parts over GF(2) to GF(7) of degrees that leave the prime field far
    # too few evaluation points: the extension field's road. A generator of its own.
    r = random.Random(20261218)
    def poly(p, n, terms, deg):
        d = {}
        for _ in range(terms):
            d[tuple(r.randrange(0, deg + 1) for _ in range(n))] = r.randrange(1, p)
        d[tuple([0] * n)] = 1
        return sing(n, d)
    for k, p in enumerate([2, 3, 5, 7] * 2):
        n = 3 + k % 2
        g, f1, f2 = poly(p, n, 4, 3), poly(p, n, 4, 3), poly(p, n, 3, 3)
        GCD_CASES.append((p, n, f"({g})^2*({f1})", f"({g})^3*({f2})"))
    for k, p in enumerate([2, 3, 5, 7]):
        n = 3 + k % 2
        a, b, c = poly(p, n, 3, 2), poly(p, n, 3, 2), poly(p, n, 3, 2)
        FACTOR_CASES.append((p, n, f"({a})^2*({b})*({c})^{p}"))


def factor_cases():
    fixed = [
        ("Z", 2, "-2*x0^2*x1-4*x0*x1"),
        ("Z", 2, "(x0+x1)^2*(x0-x1)"),
        ("Z", 2, "x0^4-x1^4"),
        ("Z", 3, "(x0+x1+x2+1)^10*(x0^2-x1*x2+1)^5*(x0*x1*x2+x0+x1+x2+3)^2"),
        ("Z", 4, "x3^6*(x3^6+1)*(x0^2*x1+x2^3+x3+5)^2"),
        ("Z", 3, "(3*x0^2*x1+x2)*(5*x0*x2^2-7*x1)*(2*x1*x2*x0+1)"),
        ("Z", 2, "(x0^2*x1^2+1)^3*(x0*x1-1)^4*(x0-x1)"),
        ("Z", 3, "(x0*x1+x1*x2+x2*x0)*(x0*x1*x2-1)*(x0+x1+x2)^2*(x0^2+x1^2+x2^2-1)"),
        (2, 2, "x0^2+x1^2"),
        (2, 2, "x0^4+x0*x1+x1^4+1"),
        (2, 2, "(x1^2+x1)*x0^2+x0+1"),
        (7, 2, "5*x0^2*x1"),
        (3, 3, "(x0+x1+x2)^3*(x0*x1+2)"),
        (5, 2, "(x0^5+x1)*(x0+x1^2+1)^2"),
        # Linear in x1: irreducible, whatever the degree in x0.
        ("Z", 2, "x0^10000+x1"),
        # Sparse bivariate polynomials modulo 32003: an irreducible one of degree 50 in each
        # variable, and one whose Newton polygon is a triangle with coprime edge lengths.
        (32003, 2, "x0^50+x1^50+x0*x1+1"),
        (32003, 2, "x0^300*x1+x0*x1^300+1"),
        # Binomials in x0 split modulo 101 into twelve factors in all: their recombination.
        (101, 2, "(x0^12+x1^13+3)*(x0^12+5*x1^14+2)*(x0^6+x1^7+1)"),
    ]
    FACTOR_CASES.extend(fixed)
    # Random products over Z: several factors, multiplicities, non-monic leading
    # coefficients in the main variable.
    for k in range(30):
        n = 2 + k % 3
        deg = 2
        parts = []
        for _ in range(2 + k % 3 if n < 4 else 2):
            d = shifted(n, deg)
            parts.append(f"({sing(n, d)})^{rng.choice([1, 1, 2, 3] if n < 4 else [1, 1, 2])}")
        FACTOR_CASES.append(("Z", n, "*".join(parts)))
    # Random products over GF(p), small and larger primes.
    for k, p in enumerate([2, 3, 5, 7, 101, 32003, 1048583, 536870909] * 3):
        n = 2 + k % 3
        parts = []
        for _ in range(2 + k % 2):
            d = rpoly(n, 3, 2, p=p)
            d[tuple([0] * n)] = 1
            parts.append(f"({sing(n, d)})^{rng.choice([1, 1, 2])}")
        # Modulo 3 in 4 variables the gcd of f and f' takes the subresultant road (too few
        # evaluation points) for seconds: a benchmark case, not a test case.
        (BENCH_CASES if (p, n) == (3, 4) else FACTOR_CASES).append((p, n, "*".join(parts)))
    # Sparse bivariate factorisations modulo 32003 whose images split into many factors.
    for d in (80, 100, 150):
        BENCH_CASES.append((32003, 2, f"x0^{d}+x1^{d}+x0*x1+1"))
    BENCH_CASES.append((32003, 2, "x0^300*x1+x0*x1^300+1"))
    BENCH_CASES.append((32003, 2, "(x0^100+x1^99+1)*(x0^99+x1^100+2)"))
    # Products in 4 variables modulo 2, 5 and 7 like the one modulo 3 above (a generator of
    # their own, so the cases above stay as they were).
    r = random.Random(20261219)
    for p in (2, 5, 7):
        parts = []
        for e in (1, 2, 1):
            d = {}
            for _ in range(3):
                d[tuple(r.randrange(0, 3) for _ in range(4))] = r.randrange(1, p)
            d[(0, 0, 0, 0)] = 1
            parts.append(f"({sing(4, d)})^{e}")
        BENCH_CASES.append((p, 4, "*".join(parts)))


def ring_decl(ring, n, for_gcd):
    names = ",".join(f"x{i}" for i in range(n))
    if ring == "Z":
        return f"ring r = {'(integer)' if for_gcd else '0'},({names}),lp;"
    return f"ring r = {ring},({names}),lp;"


PRINT = r"""
proc qn_text(poly f, int n) {
  string s = ""; poly t = f; int i; intvec e;
  if (t == 0) { return(""); }
  while (t != 0) {
    e = leadexp(t);
    if (size(s) > 0) { s = s + ";"; }
    for (i = 1; i <= n; i++) { if (i > 1) { s = s + ","; } s = s + string(e[i]); }
    s = s + ":" + string(leadcoef(t));
    t = t - lead(t);
  }
  return(s);
}
"""


def run_singular():
    script = [PRINT]
    for ring, n, a, b in GCD_CASES:
        script.append(ring_decl(ring, n, True))
        script.append(f"poly a = {a}; poly b = {b};")
        script.append(f'print("gcd|{ring}|{n}|" + qn_text(a,{n}) + "|" + qn_text(b,{n}) + "|=|" + qn_text(gcd(a,b),{n}));')
        script.append("kill r;")
    for ring, n, f in FACTOR_CASES + BENCH_CASES:
        script.append(ring_decl(ring, n, False))
        script.append(f"poly f = {f}; list L = factorize(f); int j; string s;")
        script.append(f's = "factor|{ring}|{n}|" + qn_text(f,{n}) + "|=";')
        script.append(f'for (j = 1; j <= size(L[1]); j++) {{ if (deg(L[1][j]) > 0) {{ s = s + "|" + qn_text(L[1][j],{n}) + "|" + string(L[2][j]); }} }}')
        script.append("print(s); kill r;")
    script.append("quit;")
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as fh:
        fh.write("\n".join(script))
        path = fh.name
    try:
        out = subprocess.run(["Singular", "-q", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(path)
    return [line for line in out.splitlines() if line.startswith(("gcd|", "factor|"))]


def residues(line):
    """Singular prints GF(p) coefficients in (-p/2, p/2]; the engine's form is [0, p)."""
    parts = line.split("|")
    if parts[1] == "Z":
        return line
    p = int(parts[1])
    out = []
    for i, piece in enumerate(parts):
        if i >= 3 and ":" in piece:
            terms = []
            for t in piece.split(";"):
                e, c = t.split(":")
                terms.append(f"{e}:{int(c) % p}")
            piece = ";".join(terms)
        out.append(piece)
    return "|".join(out)


def main():
    gcd_cases()
    factor_cases()
    small_field_gcd_cases()
    extension_field_cases()
    lines = [residues(l) for l in run_singular()]
    tests = len(GCD_CASES) + len(FACTOR_CASES)
    assert len(lines) == tests + len(BENCH_CASES), (len(lines), len(GCD_CASES), len(FACTOR_CASES), len(BENCH_CASES))
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "engine", "mpoly", "tests", "data", "mpoly_gcd_factor.txt")
    for path, chosen in ((target, lines[:tests]), (os.path.join(root, "bench", "mfactor_cases.txt"), lines[tests:])):
        with open(path, "w") as fh:
            fh.write("# Generated by scripts/oracles/mpoly_gcd_factor.py (Singular gcd and factorize).\n")
            for l in chosen:
                fh.write(l + "\n")


if __name__ == "__main__":
    main()
