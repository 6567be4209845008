#!/usr/bin/env python3
"""Writes engine/arith/tests/data/zmat_cases.txt: random integer matrices (full rank and
rank-deficient, 1x1 to 60x60, entries of 1 to 300 bits, some singular modulo the first word
primes the multimodular algorithms use) with their determinant, solution, rank, reduced echelon
form, kernel dimension, inverse and characteristic polynomial computed by PARI/GP (matdet,
matsolve, matrank, matker, charpoly; the echelon form from greedy pivots and matsolve), the
echelon form of the small cases cross-checked with SymPy's rref.

Large results are stored as fingerprints: h = 0, then h = (h * 1000003 + (v mod q)) mod q for
every value v in row-major order, with q = 2^61 - 1.

Usage: scripts/oracles/zmat_fixture.py [output]   (needs gp and python3-sympy)
"""
import math
import os
import random
import subprocess
import sys
import tempfile

Q = 2**61 - 1
# Results with at most this many values and characters are written in full.
FULL_LIMIT = 24
FULL_CHARS = 300


def fingerprint(values):
    h = 0
    for v in values:
        h = (h * 1000003 + v % Q) % Q
    return h


def primes_below(bound, count):
    out = []
    n = bound - 1
    while len(out) < count:
        if is_prime(n):
            out.append(n)
        n -= 1
    return out


def is_prime(n):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in (2, 325, 9375, 28178, 450775, 9780504, 1795265022):
        x = pow(a % n, d, n)
        if x in (0, 1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def rand_entry(rng, bits, zero_frac=0.0):
    if rng.random() < zero_frac:
        return 0
    v = rng.getrandbits(bits)
    return -v if rng.random() < 0.5 else v


def rand_mat(rng, r, c, bits, zero_frac=0.0):
    return [[rand_entry(rng, bits, zero_frac) for _ in range(c)] for _ in range(r)]


def mul(a, b):
    return [[sum(a[i][t] * b[t][j] for t in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def low_rank(rng, r, c, k, bits):
    return mul(rand_mat(rng, r, k, bits), rand_mat(rng, k, c, bits))


def with_det_multiple(rng, n, factor, bits):
    """L * diag(1, ..., 1, factor) * U with unit triangular L, U: det = factor."""
    lo = [[(1 if i == j else rand_entry(rng, bits) if i > j else 0) for j in range(n)] for i in range(n)]
    up = [[(1 if i == j else rand_entry(rng, bits) if i < j else 0) for j in range(n)] for i in range(n)]
    d = [[(0 if i != j else factor if i == n - 1 else 1) for j in range(n)] for i in range(n)]
    return mul(mul(lo, d), up)


def cases():
    rng = random.Random(20261216)
    p62 = primes_below(2**62, 3)
    p31 = primes_below(2**31, 4)
    out = []
    # Full rank (generically) square and rectangular matrices of growing size.
    for (r, c, bits) in [(1, 1, 1), (1, 1, 300), (2, 2, 5), (3, 3, 300), (3, 5, 40), (5, 3, 40),
                         (6, 6, 64), (7, 7, 201), (7, 7, 200), (8, 8, 100), (12, 12, 30), (13, 13, 64),
                         (20, 20, 16), (25, 30, 8), (30, 25, 8), (40, 40, 8), (60, 60, 1)]:
        out.append(rand_mat(rng, r, c, bits))
    # Sparse-ish with zero rows or columns.
    m = rand_mat(rng, 9, 9, 10, 0.3)
    for i in range(9):
        m[i][4] = 0
    out.append(m)
    # Rank deficient.
    for (r, c, k, bits) in [(4, 4, 2, 20), (6, 9, 3, 10), (9, 6, 4, 10), (15, 15, 14, 6), (20, 30, 11, 4),
                            (45, 45, 44, 1), (60, 60, 30, 1)]:
        out.append(low_rank(rng, r, c, k, bits))
    # Singular modulo the first primes below 2^62 (every multimodular routine starts there)
    # and below 2^31 (the lifting primes of systems with entries of more than 62 bits).
    out.append(with_det_multiple(rng, 5, p62[0] * p62[1] * p62[2], 3))
    out.append(with_det_multiple(rng, 8, p31[0] * p31[1] * p31[2] * p31[3], 2))
    out.append([[1, 0], [0, p62[0]]])
    out.append(with_det_multiple(rng, 41, p62[0] * p62[1], 1))
    return out


GP_LIB = r"""
flat(M) = my(s = matsize(M)); vector(s[1] * s[2], k, M[(k - 1) \ s[2] + 1, (k - 1) % s[2] + 1]);
pr(tag, v) = print1(tag); for(i = 1, #v, print1(" ", v[i])); print("");
rref(A) = {
  my(s = matsize(A), P = [], cur = 0);
  for(j = 1, s[2], my(t = matrank(vecextract(A, vector(s[1], i, i), concat(P, [j])))); if(t > cur, P = concat(P, [j]); cur = t));
  if(#P == 0, return([[;], 1, []]));
  my(S = vecextract(A, vector(s[1], i, i), P), I = matindexrank(S)[1]);
  my(R = matsolve(vecextract(S, I, vector(#P, i, i)), vecextract(A, I, vector(s[2], i, i))));
  my(d = denominator(R));
  [R * d, d, P];
}
run(A, B) = {
  my(s = matsize(A), e = rref(A));
  pr("rank", [matrank(A)]);
  pr("rref", concat([e[2]], apply(x -> x - 1, e[3])));
  pr("rrefnum", flat(e[1]));
  pr("kerdim", [#matker(A)]);
  if(s[1] == s[2],
    my(d = matdet(A));
    pr("det", [d]);
    if(d == 0, pr("solve", []); pr("inverse", []),
      my(X = matsolve(A, B), den = denominator(X)); pr("solve", [den]); pr("solvenum", flat(X * den));
      my(Y = A^-1, di = denominator(Y)); pr("inverse", [di]); pr("inversenum", flat(Y * di)));
    pr("charpoly", Vecrev(charpoly(A))));
  print("end");
}
"""


def gp_matrix(m):
    r, c = len(m), len(m[0]) if m else 0
    flat = ",".join(str(x) for row in m for x in row)
    return "matrix(%d, %d, i, j, [%s][(i - 1) * %d + j])" % (r, c, flat, c)


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "engine", "arith", "tests", "data", "zmat_cases.txt")
    rng = random.Random(7)
    mats = cases()
    rhs = []
    script = [GP_LIB]
    for a in mats:
        n = len(a)
        b = [[rand_entry(rng, 20) for _ in range(2 if n < 10 else 1)] for _ in range(n)]
        rhs.append(b)
        script.append("run(%s, %s);" % (gp_matrix(a), gp_matrix(b)))
    with tempfile.NamedTemporaryFile("w", suffix=".gp", delete=False) as f:
        f.write("\n".join(script) + "\nquit;\n")
        name = f.name
    proc = subprocess.run(["gp", "-q", "-s", "200000000", name], capture_output=True, text=True, check=True)
    text = proc.stdout
    sys.stderr.write(proc.stderr)
    os.unlink(name)
    blocks = [blk.strip().splitlines() for blk in text.split("end") if blk.strip()]
    assert len(blocks) == len(mats), (len(blocks), len(mats))

    try:
        import sympy
    except ImportError:
        sympy = None

    lines = ["# Integer matrices with results from PARI/GP; see scripts/oracles/zmat_fixture.py.",
             "# fp = fingerprint: h = (h * 1000003 + (v mod q)) mod q over the values, q = 2^61 - 1."]
    for a, b, blk in zip(mats, rhs, blocks):
        res = {}
        for ln in blk:
            parts = ln.split()
            res[parts[0]] = [int(x) for x in parts[1:]]
        r, c = len(a), len(a[0])
        lines.append("matrix %d %d %s" % (r, c, " ".join(str(x) for row in a for x in row)))
        lines.append("rank %d" % res["rank"][0])
        lines.append("kerdim %d" % res["kerdim"][0])
        den, pivots = res["rref"][0], res["rref"][1:]
        num = res["rrefnum"]
        if sympy is not None and r * c <= 150:
            red, piv = sympy.Matrix(a).rref()
            assert list(piv) == pivots
            dd = 1
            for x in red:
                dd = sympy.ilcm(dd, sympy.Rational(x).q)
            assert int(dd) == den
            assert [int(x * dd) for x in red[:len(piv) * c]] == num
        lines.append("rref %d %s" % (den, " ".join(str(p) for p in pivots)))
        lines.append(encode("rrefnum", num))
        if r == c:
            lines.append("rhs %d %s" % (len(b[0]), " ".join(str(x) for row in b for x in row)))
            lines.append("det %d" % res["det"][0])
            if res["solve"]:
                lines.append("solve %d" % res["solve"][0])
                lines.append(encode("solvenum", res["solvenum"]))
                lines.append("inverse %d" % res["inverse"][0])
                lines.append(encode("inversenum", res["inversenum"]))
            else:
                lines.append("solve singular")
                lines.append("inverse singular")
            lines.append(encode("charpoly", res["charpoly"]))
        lines.append("end")
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", out_path, sum(len(x) + 1 for x in lines), "bytes")


def encode(tag, values):
    if len(values) <= FULL_LIMIT and sum(len(str(v)) + 1 for v in values) <= FULL_CHARS:
        return "%s full %s" % (tag, " ".join(str(v) for v in values))
    return "%s fp %d %d" % (tag, len(values), fingerprint(values))


if __name__ == "__main__":
    main()
