\\ Fixtures of class groups, units and roots of unity of number fields, from PARI/GP (nfinit,
\\ bnfinit under GRH, nfrootsof1):
\\   gp -q scripts/oracles/nf_bnf.gp > engine/nf/tests/data/nf_bnf.txt
\\ Lines (coefficients constant term first, led by the degree):
\\   "b n a0 .. an : disc r1 r2 w h k c1 .. ck R" the discriminant, the signature, the number
\\     of roots of unity, the class number, the k cyclic factors (PARI's order, descending) and
\\     the regulator with 15 significant digits.
default(parisize, 10^9)
coeffs(f) = my(n = poldegree(f), s = Str(n)); for (i = 0, n, s = Str(s, " ", polcoef(f, i))); s;
line(f) = {
  my(b = bnfinit(f, 1), s);
  s = Str("b ", coeffs(f), " : ", b.disc, " ", b.sign[1], " ", b.sign[2], " ", b.tu[1], " ", b.no, " ", #b.cyc);
  for (i = 1, #b.cyc, s = Str(s, " ", b.cyc[i]));
  \\ %g writes a large regulator as "1.26289847705648 e18": the space is dropped.
  s = Str(s, " ", strjoin(strsplit(Strprintf("%.15g", b.reg), " "), ""));
  print(s);
}
{
F = [x^2 + 1, x^2 + x + 1, x^2 + 23, x^2 + 47, x^2 + 3299, x^2 + 5, x^2 + 14, x^2 + 971, x^2 - 10, x^2 - 79,
     x^2 - 3299, x^2 - 2, x^2 - 226, x^2 - 1000003,
     x^3 - 2, x^3 - 11, x^3 - 19, x^3 - x - 1, x^3 - 3*x - 1, x^3 - x^2 - 2*x - 8, x^3 - 1000003, x^3 + 5*x^2 - 7,
     x^3 - 175, x^3 - 3*x^2 - 65*x + 1,
     x^4 - 10*x^2 + 1, x^4 - 2, x^4 + x^3 + x^2 + x + 1, x^4 + 1, x^4 + 3*x^2 + 5*x + 11, x^4 - 2*x^3 + 1000003,
     x^4 - 6*x^2 - 11, x^4 + 4*x^2 + 2, x^4 - 17,
     x^5 - 2, x^5 - x + 1, x^5 + 12345*x + 678901,
     x^6 + 108, polcyclo(7), polcyclo(9), x^6 - 3, x^6 + 3*x^5 + 6*x^4 + x^3 - 3*x^2 + 12*x + 16, x^6 - 2*x^3 + 7,
     x^7 - 3, polcyclo(15), polcyclo(16), x^8 - 2, x^8 + 1000*x + 1,
     \\ Imaginary quadratic fields with |d| from 10^14 on, where the products of two small
     \\ prime ideals have no elements of small norm but rational integers.
     x^2 + 100000000000031, x^2 + 1000000000000037, x^2 + 304250263527210, x^2 + 100000000000000000039,
     x^2 + nextprime(10^16), x^2 + nextprime(10^17), x^2 + nextprime(10^18), x^2 + nextprime(10^19),
     \\ Real quadratic fields with large regulators, and fields of degree 7 and 8.
     x^2 - (10^23 + 117), x^2 - (10^24 + 7), x^2 - (10^26 + 67), x^7 + 7*x^3 + 1234567, x^8 + 1000003,
     \\ Defining polynomials whose roots pass the double range: Q(sqrt 3), Q(sqrt 2), Q(cbrt 7).
     x^2 - 3^2001, x^2 - 2*10^620, x^3 - 7*5^1500,
     \\ A quartic (regulator 7.4e12) whose first relations give units of rank 1 only, at any
     \\ precision: the relations must grow, not the precision.
     x^4 - 28202*x^3 + 27084*x^2 - 27646*x + 29061];
for (i = 1, #F, line(F[i]));
}
