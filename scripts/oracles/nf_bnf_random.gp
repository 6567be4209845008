\\ Fixture of class groups of random number fields of degree 2 to 8 with discriminants up to
\\ 10^30, in the line format of nf_bnf.gp:
\\   gp -q scripts/oracles/nf_bnf_random.gp > engine/nf/tests/data/nf_bnf_random.txt
\\ Quadratic fields x^2 + d from quadclassunit of their discriminant (bnfinit takes minutes
\\ from |d| = 10^27 on; both give the class group and the regulator of the maximal order), the
\\ others from bnfinit under GRH.
default(parisize, 10^9)
setrand(20240601);
coeffs(f) = my(n = poldegree(f), s = Str(n)); for (i = 0, n, s = Str(s, " ", polcoef(f, i))); s;
reg(R) = strjoin(strsplit(Strprintf("%.15g", R), " "), "");
line(f) = {
  my(n = poldegree(f), s, D, q, b, cyc, h, R, w, sig);
  if (n == 2,
    D = coredisc(-4 * polcoef(f, 0)); q = quadclassunit(D);
    h = q[1]; cyc = q[2]; R = if (D < 0, 1, q[4]); w = if (D == -4, 4, D == -3, 6, 2);
    sig = if (D > 0, [2, 0], [0, 1]),
    b = bnfinit(f, 1); D = b.disc; h = b.no; cyc = b.cyc; R = b.reg; w = b.tu[1]; sig = b.sign);
  s = Str("b ", coeffs(f), " : ", D, " ", sig[1], " ", sig[2], " ", w, " ", h, " ", #cyc);
  for (i = 1, #cyc, s = Str(s, " ", cyc[i]));
  print(Str(s, " ", reg(R)));
}
{
my(L = List());
for (i = 1, 14, my(d = random(10^(9 + 2*i)) + 10^(8 + 2*i)); if (d > 10^29, d = 10^29 - random(10^20)); listput(L, x^2 + d));
for (i = 1, 12, my(d = random(10^(9 + 2*i)) + 10^(8 + 2*i)); if (d > 10^29, d = 10^29 - random(10^20)); listput(L, x^2 - d));
for (i = 1, 10, my(b = random(10^(1 + i)) + 10^i, a = random(2000) - 1000); listput(L, x^3 + a*x + b));
for (i = 1, 8, my(b = random(10^(1 + i)) + 10^i, a = random(200) - 100); listput(L, x^4 + a*x + b));
for (i = 1, 6, my(b = random(10^(1 + i)) + 10^i, a = random(200) - 100); listput(L, x^5 + a*x + b));
for (i = 1, 5, my(b = random(10^(1 + i)) + 10^i, a = random(100) - 50); listput(L, x^6 + a*x + b));
for (i = 1, 4, my(b = random(10^(1 + i)) + 10^i, a = random(100) - 50); listput(L, x^7 + a*x + b));
for (i = 1, 3, my(b = random(10^(1 + i)) + 10^i, a = random(100) - 50); listput(L, x^8 + a*x + b));
for (i = 1, #L, my(f = L[i]); if (polisirreducible(f) && abs(poldisc(f)) < 10^30, line(f)));
}
