#!/usr/bin/env python3
"""Builds the factorisation fixture of engine/poly from PARI/GP's `factor` and `factormod`.

Each line of the output is one case, fields separated by spaces, polynomials written as
comma-separated coefficients from the constant term up:

    Z 0 <f> <content> <factor>^<multiplicity> ...     over the integers
    M <p> <f> - <factor>^<multiplicity> ...           modulo the prime p

The factors are re-sorted into the engine's orders: over the integers by degree, then by
coefficients from the leading one down as signed numbers; modulo p by degree, then by
coefficients from the constant term up as residues. The content over the integers is the gcd
of the coefficients with the sign of the leading coefficient.

Usage: scripts/oracles/poly_factor.py [output]   (default engine/poly/tests/data/factor_cases.txt)
"""
import os
import random
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "engine", "poly", "tests", "data", "factor_cases.txt")


def gp_poly(c):
    return "(" + "+".join("(%d)*x^%d" % (a, i) for i, a in enumerate(c) if a) + ")" if any(c) else "0"


def mul(a, b):
    r = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] += x * y
    return r


def power(a, e):
    r = [1]
    for _ in range(e):
        r = mul(r, a)
    return r


def integer_cases():
    """(name, gp expression or coefficient list)."""
    cases = [
        "x^4+4", "x^6-1", "-2*x^2+2", "x^4+1", "x^2+2*x+1", "6*x^2+5*x+1", "-x-1", "2*x+2",
        "x^8-40*x^6+352*x^4-960*x^2+576",                                   # Swinnerton-Dyer, degree 8
        "sd(4)", "sd(4)*sd(2)^2",                                          # Swinnerton-Dyer, degree 16
        "x^105-1", "x^210-1", "x^12-1", "x^30-1", "x^60-1", "x^64-1", "x^15+1", "x^32+1",
        "prod(i=1,20,x-i)", "prod(i=1,10,(x-i)*(x+i))",
        "(x+1)^10*(x^2+1)^7*(x-3)^3", "(2*x-1)^5*(x^3+x+1)^4", "x^5*(x+1)^20", "(x^2-2)^12",
        "(3*x^2+2)^6*(x^4+1)^2*(x-1)^9", "(x^3-x-1)^15", "-7*(5*x^4-3)^4*(x^2+x+1)^3*x^2",
        "polcyclo(15)*polcyclo(21)*polcyclo(35)", "polcyclo(105)*polcyclo(7)^2",
        "(x-2^64)*(x+3^50)*(x^2+10^30+1)", "(123456789*x^3-987654321*x+1)*(x^5+2^40)",
        "polchebyshev(12)", "polchebyshev(15)", "x^3*(x^2+1)", "12*x^4-12", "x^2", "-6",
        "x^16+x^8+1", "x^4-10*x^2+1", "x^6+x^3+1", "(x^4-10*x^2+1)*(x^4-2)*(x^2-3)",
        "polhermite(10)", "pollegendre(8)*2^7",
    ]
    rng = random.Random(20261216)
    for _ in range(25):
        f = [rng.choice([-3, -2, -1, 1, 2, 3])]
        for _ in range(rng.randint(2, 5)):
            bound = 10 ** rng.randint(1, 6)
            g = [rng.randint(-bound, bound) for _ in range(rng.randint(1, 8))] + [rng.randint(1, bound)]
            f = mul(f, power(g, rng.choice([1, 1, 1, 2, 3])))
        cases.append(f)
    return cases


def modular_cases():
    cases = [
        ("x^4+x^3+3*x^2+2*x+2", 5), ("x^4+1", 2), ("x^8-40*x^6+352*x^4-960*x^2+576", 7),
        ("x^2+1", 2), ("x^2-1", 5), ("x^3-x", 3), ("x^7-x", 7), ("x^64-x", 2), ("x^105-1", 2),
        ("x^105-1", 11), ("x^210-1", 13), ("(x^2+x+1)^6*(x+2)^3", 3), ("(x+1)^8*(x^3+x+1)^2*x^5", 2),
        ("(x^5-x+1)^7", 5), ("prod(i=1,20,x-i)", 65537), ("x^4+1", 2147483647), ("x^4+1", 4294967291),
        ("x^3-2", 4294967291), ("-x^5+3*x-7", 4294967291), ("x^12+x^11-x^6+5", 101),
    ]
    rng = random.Random(5021)
    for p in [2, 3, 5, 7, 101, 65537, 2147483647, 4294967291]:
        for _ in range(2):
            f = [1]
            for _ in range(rng.randint(1, 4)):
                g = [rng.randrange(p) for _ in range(rng.randint(1, 6))] + [1]
                f = mul(f, power(g, rng.choice([1, 1, 2, 3])))
            f = [c * rng.choice([1, -1]) for c in f]
            if f[-1] % p == 0:
                f[-1] = 1
            cases.append((f, p))
    # Long inputs, where distinct-degree and equal-degree factorisation go through the
    # Frobenius matrix: products of random factors, equal-degree splittings of cyclotomic
    # polynomials (Phi_341 splits into factors of the order of p modulo 341) and many
    # quadratics of one degree.
    rng = random.Random(7103)
    for p in [101, 65537, 2147483647, 4294967291]:
        f = [1]
        for deg in (40, 40, 37):
            f = [c % p for c in mul(f, [rng.randrange(p) for _ in range(deg)] + [1])]
        cases.append((f, p))
        cases.append(("polcyclo(341)", p))
        cases.append(("prod(i=1,12,x^2+i)*(x^3+x+1)^2", p))
    return cases


GP_HELPERS = r"""
\\ Swinnerton-Dyer polynomial: prod (x +- sqrt 2 +- sqrt 3 +- ... ) over the first k primes.
sd(k) = my(f = x); forprime(q = 2, prime(k), f = polresultant(subst(f, x, x - y), y^2 - q, y)); f;
vz(f) = if(f == 0, "", my(v = Vecrev(f), s = ""); for(i = 1, #v, s = concat(s, Str(v[i], if(i < #v, ",", "")))); s);
pz(f) = {
  my(c = content(f) * sign(pollead(f)), F = factor(f / c), s = Str("Z 0 ", vz(f), " ", c));
  for(i = 1, #F~, if(poldegree(F[i, 1]) >= 1, s = concat(s, Str(" ", vz(F[i, 1]), "^", F[i, 2]))));
  print(s);
}
pm(f, p) = {
  my(F = factormod(f, p), s = Str("M ", p, " ", vz(f), " -"));
  for(i = 1, #F~, s = concat(s, Str(" ", vz(lift(F[i, 1])), "^", F[i, 2])));
  print(s);
}
"""


def parse_poly(s):
    return [int(t) for t in s.split(",")] if s else []


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    script = [GP_HELPERS, "default(parisize, 1 << 28);"]
    for f in integer_cases():
        script.append("pz(%s);" % (f if isinstance(f, str) else gp_poly(f)))
    for f, p in modular_cases():
        script.append("pm(%s, %d);" % (f if isinstance(f, str) else gp_poly(f), p))
    text = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=2000000000"], input="\n".join(script) + "\n",
                          capture_output=True, text=True, check=True).stdout
    lines = ["# Factorisations by PARI/GP (factor, factormod), made by scripts/oracles/poly_factor.py.",
             "# kind p f content factor^multiplicity ...; polynomials constant term first."]
    for line in text.split("\n"):
        line = " ".join(line.split())
        if not line:
            continue
        kind, p, f, content, *factors = line.split(" ")
        pairs = []
        for t in factors:
            q, m = t.rsplit("^", 1)
            pairs.append((parse_poly(q), int(m)))
        if kind == "Z":
            assert all(q[-1] > 0 for q, _ in pairs)
            pairs.sort(key=lambda qm: (len(qm[0]), qm[0][::-1]))
        else:
            pairs.sort(key=lambda qm: (len(qm[0]), qm[0]))
        body = " ".join("%s^%d" % (",".join(map(str, q)), m) for q, m in pairs)
        lines.append(" ".join(t for t in [kind, p, f, content, body] if t != ""))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as fh:
        fh.write("\n".join(lines) + "\n")
    print("%d cases written to %s" % (len(lines) - 2, out))


if __name__ == "__main__":
    main()
