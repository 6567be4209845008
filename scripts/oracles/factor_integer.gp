\\ Fixtures of the integer factoriser and the primality test, from PARI/GP.
\\   gp -q scripts/oracles/factor_integer.gp > engine/bigint/tests/data/factor_integer.txt
\\ One line per value: "f n p1 e1 p2 e2 ..." (PARI's factor of |n|), and "p n b" with b the
\\ Baillie-PSW verdict of ispseudoprime (1 or 0) for n >= 2^64 and isprime below.
default(parisize, 10^8)
setrand(20240519)
rp(b) = randomprime([2^(b-1), 2^b]);
F(n) = my(f = factor(abs(n)), s = Str("f ", n)); for (i = 1, #f~, s = Str(s, " ", f[i,1], " ", f[i,2])); print(s);
P(n) = print("p ", n, " ", if (abs(n) < 2^64, isprime(n), ispseudoprime(n)));

\\ -- factor --
{vals = [-12, 1, -1, 2, 65521^2, 65537^2, 2^128+1, 2^64-1, 2^64+1, 2^67-1, 2^89-1, 2^101-1, 10^40+1, 10^39+3, 10^38-1,
        12!*13!, 30!, nextprime(2^64)^2, precprime(2^64)*nextprime(2^64), 1506334550815795554361,
        3^80, 2^130, 7^45, 101^19, nextprime(10^12)^3, 561*1105*1729, 18446744073709551629,
        (2^61-1)*(2^59-55), 340282366920938463463374607431768211457, 6553^7*65537];}
for (i = 1, #vals, F(vals[i]));
\\ semiprimes with two 60-bit primes (ECM)
for (i = 1, 5, F(rp(60) * rp(60)));
\\ two 40-bit primes (rho), a 40-bit and a 80-bit prime
for (i = 1, 5, F(rp(40) * rp(40)));
for (i = 1, 3, F(rp(40) * rp(80)));
\\ three and four primes of 30 to 34 bits, squares and cubes of 40-bit primes
for (i = 1, 4, F(rp(30) * rp(32) * rp(34)));
for (i = 1, 3, F(rp(24) * rp(28) * rp(32) * rp(34)));
for (i = 1, 3, F(rp(40)^2 * rp(30)));
for (i = 1, 2, F(rp(41)^3));
\\ random integers up to about 10^40
for (i = 1, 12, F(random(10^40)));
\\ smooth products of small primes times a large prime
for (i = 1, 4, F(prod(j = 1, 6, rp(12 + 2*j)) * rp(64)));

\\ -- is_prime --
{pvals = [0, 1, -1, 2, 3, -7, 4, 2^89-1, 2^64, 2^64-1, 2^64+1, nextprime(2^64), precprime(2^64), 18446744073709551557,
         18446744073709551629, 1506334550815795554361, 2^127-1, 2^128+1, nextprime(2^128), nextprime(2^64)^2,
         nextprime(2^33)^2, nextprime(2^40)^2, 3825123056546413051, 318665857834031151167461,
         3317044064679887385961981, 2^61-1, (2^61-1)^2, 2^31-1, 4294967291, 4294967291^2, 4294967291*4294967279];}
for (i = 1, #pvals, P(pvals[i]));
\\ strong pseudoprimes to base 2 below and above 2^64 (products (k+1)(2k+1) with both prime
\\ pass base 2 often); Carmichael numbers (6k+1)(12k+1)(18k+1) with all three prime
nsp = 0; k = 1; while (nsp < 25, k++; a = k+1; b = 2*k+1; if (isprime(a) && isprime(b), n = a*b; if (Mod(2, n)^((n-1)>>valuation(n-1,2)) == 1, P(n); nsp++)));
ncar = 0; k = 10^6; while (ncar < 25, k++; a = 6*k+1; b = 12*k+1; c = 18*k+1; if (isprime(a) && isprime(b) && isprime(c), P(a*b*c); ncar++));
ncar = 0; k = 1; while (ncar < 10, k++; a = 6*k+1; b = 12*k+1; c = 18*k+1; if (isprime(a) && isprime(b) && isprime(c), P(a*b*c); ncar++));
\\ strong Lucas pseudoprimes (Selfridge) from the OEIS list A217255, and their products
lucas = [5459, 5777, 10877, 16109, 18971, 22499, 24569, 25199, 40309, 58519, 75077, 97439, 100127, 113573, 115639, 130139];
for (i = 1, #lucas, P(lucas[i]));
for (i = 1, 8, P(lucas[i] * nextprime(2^60 + i)));
\\ the 2^64 edge: every n with |n - 2^64| <= 40, odd
for (d = -41, 41, if ((2^64 + d) % 2, P(2^64 + d)));
\\ random odd 65 to 300 bit numbers, and random primes
for (i = 1, 40, P(bitor(random(2^(65 + 6*i)), 1)));
for (i = 1, 40, P(rp(65 + 6*i)));
\\ primes times small primes above 71, and semiprimes of two 40-bit primes
for (i = 1, 10, P(rp(100) * prime(20 + i)));
for (i = 1, 10, P(rp(40) * rp(40)));
