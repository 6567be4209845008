\\ Products of two random primes of the same size, and a few of unequal sizes, from PARI/GP:
\\   gp -q scripts/oracles/factor_semiprimes.gp > engine/bigint/tests/data/factor_semiprimes.txt
\\ One line per product: "n p q" with p < q the two primes (PARI's factor of n).
default(parisize, 10^8)
setrand(20250601)
rp(b) = randomprime([2^(b-1), 2^b]);
S(n) = my(f = factor(n)); if (#f~ != 2 || f[1,2] != 1 || f[2,2] != 1, error("not a semiprime")); print(n, " ", f[1,1], " ", f[2,1]);
\\ two primes of b bits each, for products of 60 to 200 bits
forstep (b = 30, 100, 5, for (i = 1, 3, S(rp(b) * rp(b))));
\\ unequal sizes: a 30-bit or a 45-bit prime beside a larger one
for (i = 1, 3, S(rp(30) * rp(90)));
for (i = 1, 3, S(rp(45) * rp(75)));
