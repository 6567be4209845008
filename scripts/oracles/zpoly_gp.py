#!/usr/bin/env python3
"""Writes engine/arith/tests/data/zpoly_gp.txt: integer polynomial gcds and exact quotients
computed by PARI/GP.

Each line is `kind;a;b;result` with coefficient lists constant term first, separated by spaces
(an empty field is the zero polynomial). For `gcd` the result is PARI's gcd made to have a
positive leading coefficient (content included). For `div` the third field is the quotient
a / b when it is an integer polynomial (PARI's `\\` with a zero `%` and integral coefficients)
and is missing when b does not divide a over the integers.

Usage: scripts/oracles/zpoly_gp.py [output]   (needs gp)
"""
import os
import random
import subprocess
import sys
import tempfile

rng = random.Random(20261216)


def rpoly(length, bits, lead_sign=None):
    p = [rng.choice([-1, 1]) * rng.getrandbits(bits) for _ in range(length)]
    if length:
        if p[-1] == 0:
            p[-1] = 1
        if lead_sign is not None:
            p[-1] = abs(p[-1]) * lead_sign
    return p


def mul(a, b):
    if not a or not b:
        return []
    r = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] += x * y
    while r and r[-1] == 0:
        r.pop()
    return r


def scale(a, c):
    return [c * x for x in a]


gcd_cases = [
    ([], []), ([], [-2, -4]), ([6], [4, 2]), ([-1, 0, 1], [-1, 1]),
    ([-2, 0, 2], [-4, 4]),          # gcd(2(x^2 - 1), 4(x - 1))
    ([-2, 0, 2, 0], [-4, 4, 0, 0]),  # the same with trailing zeros
    (scale([1, 1], 6), scale([1, 0, 1], 4)),
    ([-1, -2, -1], [-1, 0, 1]),
]
for small, big, gl in [(8, 8, 3), (20, 30, 10), (60, 60, 40), (130, 130, 5), (140, 10, 8), (5, 200, 12)]:
    for _ in range(3):
        g = rpoly(gl, small, rng.choice([-1, 1]))
        u = rpoly(rng.randint(1, 12), big)
        v = rpoly(rng.randint(1, 12), small)
        cu, cv = rng.randint(1, 30), rng.randint(1, 30)
        gcd_cases.append((scale(mul(g, u), cu), scale(mul(g, v), cv)))
for _ in range(4):
    gcd_cases.append((rpoly(rng.randint(2, 15), 50), rpoly(rng.randint(2, 15), 50)))

div_cases = [([2, 2], [2]), ([1, 1], [2]), ([1, 0, 1], [1, 1]), ([], [1, 2]), ([1], [1, 2])]
for dl, ql, bits in [(3, 5, 20), (32, 40, 70), (33, 31, 70), (33, 33, 70), (40, 50, 100), (35, 40, 300)]:
    d = rpoly(dl, bits)
    q = rpoly(ql, bits // 2 + 1)
    a = mul(d, q)
    div_cases.append((a, d))
    b = list(a)
    b[dl // 2] += 1
    div_cases.append((b, d))
    div_cases.append((a, scale(d, 2)) if any(x % 2 for x in q) else (a, scale(d, 3)))


def gp_vec(p):
    return "Polrev([" + ",".join(str(x) for x in p) + "])" if p else "0"


lines = []
for a, b in gcd_cases:
    lines.append(f'g=gcd({gp_vec(a)},{gp_vec(b)}); if(g!=0 && pollead(g)<0, g=-g); '
                 f'print(if(g==0,"",strjoin(apply(x->Str(x),Vecrev(g))," ")));')
for a, d in div_cases:
    lines.append(f'A={gp_vec(a)}; D={gp_vec(d)}; Q=A\\D; '
                 f'ok=(A%D==0) && (Q==0 || #select(x->type(x)!="t_INT",Vecrev(Q))==0); '
                 f'print(if(!ok,"-",if(Q==0,"",strjoin(apply(x->Str(x),Vecrev(Q))," "))));')

with tempfile.NamedTemporaryFile("w", suffix=".gp", delete=False) as f:
    f.write("default(parisize, 100000000);\n" + "\n".join(lines) + "\nquit;\n")
    script = f.name
out = subprocess.run(["gp", "-q", "-f", script], capture_output=True, text=True, check=True).stdout
os.unlink(script)
results = out.split("\n")


def fmt(p):
    return " ".join(str(x) for x in p)


rows = ["# kind;a;b;result (PARI/GP); written by scripts/oracles/zpoly_gp.py"]
k = 0
for a, b in gcd_cases:
    rows.append(f"gcd;{fmt(a)};{fmt(b)};{results[k]}")
    k += 1
for a, d in div_cases:
    r = results[k]
    k += 1
    rows.append(f"div;{fmt(a)};{fmt(d)}" + ("" if r == "-" else f";{r}"))

path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "engine", "arith", "tests", "data", "zpoly_gp.txt")
with open(path, "w") as f:
    f.write("\n".join(rows) + "\n")
