"""Writes the inputs of bench/sym_simplify_bench.cpp and its SymPy side, one case per line:
name, operation and the expression in the engine's syntax (SymPy reads it after "^" becomes
"**"), tab-separated.

    python3 bench/sym_simplify_cases.py > bench/sym_simplify_cases.txt
"""
import sympy

x, y, z = sympy.symbols("x y z")


def expanded(e):
    return str(sympy.expand(e)).replace("**", "^")


# Three factors of total degree 10 each: the product has total degree 30. The Kronecker
# image of the product has degree (bound product - 1): 1330, 839 and 401 for the three.
BALANCED = (x**4*y**3*z**3 + 2*x**2*y - 3*z + 1) * (x**3*y**4*z**3 - x*z**2 + 2*y + 5) * \
    (x**3*y**3*z**4 + 3*x*y*z - y**2 - 7)
MID = (x**6*y**2*z**2 + 2*x**3*y - 3*z + 1) * (x**7*y*z**2 - x*z**2 + 2*y + 5) * \
    (x**6*y**2*z**2 + 3*x*y*z - y**2 - 7)
SKEWED = (x**8*y*z + 2*x**3*y - 3*z + 1) * (x**9 + x**8*y + x*z + 2*y + 5) * \
    (x**10 + x**9*z + 3*x*y*z - y - 7)
# Numerator and denominator of degree 40 sharing (x + 1)^15 (x - 2)^5.
NUM = (x + 1)**20 * (x - 2)**10 * (x**2 + 3)**5
DEN = (x + 1)**15 * (x - 2)**5 * (x**2 + x + 1)**10

CASES = [
    ("factor_x120", "factor", "x^120 - 1"),
    ("factor3_skewed", "factor", expanded(SKEWED)),
    ("factor3_mid", "factor", expanded(MID)),
    ("factor3_balanced", "factor", expanded(BALANCED)),
    ("simplify_rational40", "simplify_rational", f"({expanded(NUM)})/({expanded(DEN)})"),
]

if __name__ == "__main__":
    for case in CASES:
        print("\t".join(case))
