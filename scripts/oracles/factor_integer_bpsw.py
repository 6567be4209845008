"""Cross-checks the "p" lines of engine/bigint/tests/data/factor_integer.txt (PARI's isprime
below 2^64, ispseudoprime above) against SymPy's isprime, a second Baillie-PSW implementation
(strong test to base 2 and strong Lucas test with Selfridge's parameters):

    python3 scripts/oracles/factor_integer_bpsw.py engine/bigint/tests/data/factor_integer.txt
"""
import sys

from sympy import isprime

bad = 0
count = 0
for line in open(sys.argv[1]):
    t = line.split()
    if not t or t[0] != "p":
        continue
    n, verdict = int(t[1]), t[2] == "1"
    count += 1
    if (n >= 2 and isprime(n)) != verdict:
        bad += 1
        print("disagree:", n)
print(count, "values,", bad, "disagreements")
sys.exit(1 if bad else 0)
