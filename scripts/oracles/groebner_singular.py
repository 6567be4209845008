#!/usr/bin/env python3
"""Reduced Groebner bases modulo a prime from Singular, for the F4 tests and benchmarks.

Writes two files under engine/mpoly/tests/data/:
  groebner_systems.txt  the generators of every system (benchmark systems and random ones),
                        one system per block: "system NAME NVARS" then one generator per line
                        in the text form "e1,...,en:c;..." (integer coefficients);
  groebner_bases.txt    per (system, prime, order): the number of elements of the reduced
                        basis and either the whole basis (monic, coefficients in [0, p)) or,
                        for large bases, a 64-bit FNV-1a hash of its canonical text. Primes
                        32003 and 2^31 - 1 in dp and lp for every system but katsura-10 (a
                        benchmark only), also Dp for the random and the smallest systems, and
                        also the primes 2 and 3 for the first six random systems.

Canonical text of a basis: every element monic with coefficients in [0, p), its terms
"e1,...,en:c" sorted by exponent vector in decreasing lexicographic order and joined by ";";
the elements sorted as strings and joined by newlines.

Bases come from Singular: std with option(redSB), made monic by simplify(., 1). For lp the
zero-dimensional systems go through std in dp and fglm (std in lp directly takes hours on the
larger ones); the others (the positive-dimensional random systems) use std in lp.

Usage: scripts/oracles/groebner_singular.py   (needs Singular on PATH; a few minutes)
"""
import os
import random
import subprocess
import sys
import tempfile
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "engine", "mpoly", "tests", "data")
PRIMES = [32003, 2147483647]
# Also for the first random systems, where every coefficient collapses to few residues.
TINY_PRIMES = [2, 3]
# Named systems also computed in Dp (degree-lexicographic), besides the random ones.
SMALL = {"cyclic-5", "katsura-3", "katsura-4", "eco-5", "eco-6"}
# Bases with more terms than this are stored as a hash.
FULL_TERMS = 150


def add(poly, exps, c):
    exps = tuple(exps)
    poly[exps] = poly.get(exps, 0) + c
    if poly[exps] == 0:
        del poly[exps]


def cyclic(n):
    gens = []
    for k in range(1, n):
        f = {}
        for i in range(n):
            e = [0] * n
            for j in range(k):
                e[(i + j) % n] += 1
            add(f, e, 1)
        gens.append(f)
    f = {}
    add(f, [1] * n, 1)
    add(f, [0] * n, -1)
    gens.append(f)
    return n, gens


def katsura(n):
    v = n + 1
    gens = []
    for m in range(n):
        f = {}
        for l in range(-n, n + 1):
            a, b = abs(l), abs(m - l)
            if b > n:
                continue
            e = [0] * v
            e[a] += 1
            e[b] += 1
            add(f, e, 1)
        e = [0] * v
        e[m] += 1
        add(f, e, -1)
        gens.append(f)
    f = {}
    for l in range(v):
        e = [0] * v
        e[l] = 1
        add(f, e, 1 if l == 0 else 2)
    add(f, [0] * v, -1)
    gens.append(f)
    return v, gens


def eco(n):
    # Variables x1..xn at positions 0..n-1.
    gens = []
    for k in range(1, n):
        f = {}
        e = [0] * n
        e[k - 1] += 1
        e[n - 1] += 1
        add(f, e, 1)
        for i in range(1, n - k):
            e = [0] * n
            e[i - 1] += 1
            e[i + k - 1] += 1
            e[n - 1] += 1
            add(f, e, 1)
        add(f, [0] * n, -k)
        gens.append(f)
    f = {}
    add(f, [0] * n, 1)
    for i in range(1, n):
        e = [0] * n
        e[i - 1] = 1
        add(f, e, 1)
    gens.append(f)
    return n, gens


def random_systems(count):
    rng = random.Random(20240522)
    out = []
    for s in range(count):
        nvars = rng.randint(2, 5)
        # Square systems are zero-dimensional, one generator fewer leaves a curve, one more
        # mostly gives the unit ideal.
        # (curves only in up to 3 variables: their lexicographic bases grow fast).
        ngens = max(2, nvars + rng.choice([-1 if nvars <= 3 else 0, 0, 0, 0, 1]))
        maxdeg = rng.randint(2, 4 if nvars <= 3 else 3)
        gens = []
        for _ in range(ngens):
            f = {}
            for t in range(rng.randint(3, 6)):
                e = [0] * nvars
                # One term of the full degree, so that the degrees (and a square system's
                # number of solutions) are what they say.
                d = maxdeg if t == 0 else rng.randint(0, maxdeg)
                for _ in range(d):
                    e[rng.randrange(nvars)] += 1
                add(f, e, rng.randint(-100, 100) or 1)
            if f:
                gens.append(f)
        # A few systems with large exponents (wider packing) and a few with a zero
        # generator or a repeated one.
        if s % 7 == 3:
            f = {}
            e = [0] * nvars
            e[0] = 200 + s
            add(f, e, 1)
            add(f, [0] * nvars, -1)
            gens.append(f)
        if s % 5 == 1:
            gens.append(dict(gens[0]))
        out.append((f"random-{s}", nvars, gens))
    return out


def systems():
    out = []
    for n in range(5, 8):
        out.append((f"cyclic-{n}",) + cyclic(n))
    for n in range(3, 11):
        out.append((f"katsura-{n}",) + katsura(n))
    for n in range(5, 11):
        out.append((f"eco-{n}",) + eco(n))
    return out + random_systems(24)


def text(poly):
    terms = sorted(poly.items(), reverse=True)
    return ";".join(",".join(map(str, e)) + ":" + str(c) for e, c in terms)


def singular_poly(poly, nvars):
    parts = []
    for e, c in sorted(poly.items(), reverse=True):
        mono = "*".join(f"x({i + 1})^{k}" for i, k in enumerate(e) if k)
        parts.append(f"({c})" + ("*" + mono if mono else ""))
    return "+".join(parts) if parts else "0"


DUMP = r"""
proc dumpideal(ideal G)
{
  int i; poly f; string s;
  print("BEGIN " + string(size(G)));
  for (i = 1; i <= ncols(G); i++) {
    f = G[i];
    if (f != 0) {
      s = "";
      while (f != 0) { s = s + string(leadexp(f)) + ":" + string(leadcoef(f)) + ";"; f = f - lead(f); }
      print(s);
    }
  }
  print("END");
}
"""


def singular_basis(nvars, gens, p, order):
    """The reduced basis from Singular over GF(p), or over Q for p = 0, each element monic:
    a dict from exponent tuple to coefficient (a residue in [0, p), or a Fraction)."""
    gl = ",".join(singular_poly(g, nvars) for g in gens) or "0"
    ring = "Dp" if order == "Dp" else "dp"
    script = DUMP + f"ring r = {p}, (x(1..{nvars})), {ring};\nideal I = {gl};\noption(redSB);\n"
    if order in ("dp", "Dp"):
        script += "ideal G = simplify(std(I), 1);\ndumpideal(G);\n"
    else:
        script += (
            "ideal D = simplify(std(I), 1);\n"
            "if (dim(D) == -1) {\n"
            f"  ring s = {p}, (x(1..{nvars})), lp;\n"
            "  ideal G = 1;\n"
            "  dumpideal(G);\n"
            "} else { if (dim(D) == 0) {\n"
            f"  ring s = {p}, (x(1..{nvars})), lp;\n"
            "  ideal G = simplify(fglm(r, D), 1);\n"
            "  dumpideal(G);\n"
            "} else {\n"
            f"  ring s = {p}, (x(1..{nvars})), lp;\n"
            "  ideal J = imap(r, I);\n"
            "  option(redSB);\n"
            "  ideal G = simplify(std(J), 1);\n"
            "  dumpideal(G);\n"
            "}}\n"
        )
    script += "quit;\n"
    return run_dump(script, p)


def run_dump(script, p):
    """Runs a Singular script that prints one basis with dumpideal; returns its polynomials
    as dicts from exponent tuples to coefficients (modulo p, or Fractions when p is 0)."""
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        out = subprocess.run(["Singular", "-q", path], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(path)
    lines = out.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("BEGIN"))
    basis = []
    for l in lines[start + 1:]:
        if l == "END":
            break
        terms = []
        for t in l.strip().rstrip(";").split(";"):
            e, c = t.split(":")
            terms.append((tuple(int(x) for x in e.split(",")), int(c) % p if p else Fraction(c)))
        lead = terms[0][1]   # Singular lists the leading term first; 1 after simplify(., 1)
        basis.append({e: c if p else c / lead for e, c in terms})
    return basis


def canonical(basis):
    return "\n".join(sorted(text(b) for b in basis))


def fnv1a(s):
    h = 0xCBF29CE484222325
    for byte in s.encode():
        h ^= byte
        h = (h * 0x100000001B3) % (1 << 64)
    return h


def main():
    os.makedirs(DATA, exist_ok=True)
    sys_list = systems()
    with open(os.path.join(DATA, "groebner_systems.txt"), "w") as f:
        f.write("# Generated by scripts/oracles/groebner_singular.py.\n")
        for name, nvars, gens in sys_list:
            f.write(f"system {name} {nvars} {len(gens)}\n")
            for g in gens:
                f.write(text(g) + "\n")
    skip = {"katsura-10"}   # benchmark only
    with open(os.path.join(DATA, "groebner_bases.txt"), "w") as f:
        f.write("# Reduced Groebner bases from Singular (std, fglm for lp); generated by\n")
        f.write("# scripts/oracles/groebner_singular.py. 'full' lists the monic elements; 'hash' is\n")
        f.write("# the FNV-1a hash of the canonical text described in the script.\n")
        for name, nvars, gens in sys_list:
            if name in skip:
                continue
            small = name.startswith("random-") or name in SMALL
            cases = [(p, o) for p in PRIMES for o in ("dp", "lp")]
            if small:
                cases += [(p, "Dp") for p in PRIMES]
            if name.startswith("random-") and int(name.split("-")[1]) < 6:
                cases += [(p, o) for p in TINY_PRIMES for o in ("dp", "lp")]
            for p, order in cases:
                basis = singular_basis(nvars, gens, p, order)
                terms = sum(len(b) for b in basis)
                canon = canonical(basis)
                if terms <= FULL_TERMS:
                    f.write(f"basis {name} {p} {order} {len(basis)} full\n")
                    for line in canon.split("\n") if basis else []:
                        f.write(line + "\n")
                else:
                    f.write(f"basis {name} {p} {order} {len(basis)} hash {fnv1a(canon):016x}\n")
                print(name, p, order, len(basis), terms, file=sys.stderr, flush=True)

if __name__ == "__main__":
    main()
