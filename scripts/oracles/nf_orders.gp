\\ Fixtures of maximal orders and prime decomposition, from PARI/GP (nfinit, nfbasis,
\\ idealprimedec):
\\   gp -q scripts/oracles/nf_orders.gp > engine/nf/tests/data/nf_orders.txt
\\ Lines (coefficients constant term first):
\\   "o n a0 .. an : disc index den b11 b12 .. bnn" the field discriminant, the index of
\\     Z[x]/(f) in the maximal order and an integral basis as numerator rows over den, in
\\     row Hermite form (PARI's column form turned into rows);
\\   "p n a0 .. an q : e1 f1 e2 f2 .." the (e, f) of the prime ideals above q, sorted.
default(parisize, 2*10^8)
setrand(1909)
rowhnf(A) = {
  my(c = #A, P = matrix(c, c, i, j, i + j == c + 1), H = mathnf(mattranspose(A * P)), k = #H,
     Pk = matrix(k, k, i, j, i + j == k + 1));
  Pk * mattranspose(H) * P;
}
coeffs(f) = my(n = poldegree(f), s = Str(n)); for (i = 0, n, s = Str(s, " ", polcoef(f, i))); s;
field(f) = {
  my(nf = nfinit(f), n = poldegree(f), B = nfbasis(f), L = 1, M, s);
  for (i = 1, n, L = lcm(L, denominator(content(B[i]))));
  M = matrix(n, n, i, j, polcoef(L * B[i], j - 1));
  M = rowhnf(M);
  s = Str("o ", coeffs(f), " : ", nf.disc, " ", nf.index, " ", L);
  for (i = 1, n, for (j = 1, n, s = Str(s, " ", M[i, j])));
  print(s);
}
decomp(f, q) = {
  my(nf = nfinit(f), P = idealprimedec(nf, q), v = vector(#P, i, [P[i].e, P[i].f]), s);
  v = vecsort(v);
  s = Str("p ", coeffs(f), " ", q, " :");
  for (i = 1, #v, s = Str(s, " ", v[i][1], " ", v[i][2]));
  print(s);
}
\\ Whether q divides the index of every element of the maximal order: more primes of some
\\ residue degree than monic irreducible polynomials of that degree over F_q.
irr(q, f) = sumdiv(f, d, moebius(d) * q^(f / d)) / f;
common_index_divisor(nf, q) = {
  my(P = idealprimedec(nf, q), cnt = vector(poldegree(nf.pol), i, 0));
  for (i = 1, #P, cnt[P[i].f]++);
  for (f = 1, #cnt, if (cnt[f] > irr(q, f), return(1)));
  0;
}

{
F = [x^2 - 5, x^2 + 3, x^2 + 1, x^2 - x - 1, x - 5, x^3 - x^2 - 2*x - 8, x^4 - 10*x^2 + 1, x^6 + 108, x^3 - x - 1,
     x^3 - 2, x^3 - 175, x^4 - 2, x^4 + 1, x^5 - 2, polcyclo(7), polcyclo(9), polcyclo(15), polcyclo(16),
     x^3 - 19, x^4 + 3*x^2 + 5*x + 11, x^4 - 2*x^3 + 1000003, x^5 + 12345*x + 678901, x^8 + 1000*x + 1,
     x^6 - 3, x^2 - 1237940039285380274899124191, x^3 - 3*x - 1, x^4 - 6*x^2 - 11, x^6 + 3*x^5 + 6*x^4 + x^3 - 3*x^2 + 12*x + 16,
     x^3 + 5*x^2 - 7, x^4 + 4*x^2 + 2, x^2 - 2*3^4*5^2, x^3 - 2^5*3^7, polcyclo(20), x^10 - 2,
     x^12 - 3, (x + 1)^4 - 5 * 2^8];
found = List();
\\ random quartic and quintic fields where 2 or 3 is a common index divisor
k = 0;
while (#found < 6 && k < 20000, k++;
  my(n = 3 + k % 3, f = x^n + sum(i = 0, n - 1, (random(41) - 20) * x^i));
  if (polisirreducible(f), my(nf = nfinit(f)); if (common_index_divisor(nf, 2) || common_index_divisor(nf, 3), listput(found, f))));
F = concat(F, Vec(found));
for (i = 1, #F, field(F[i]));
Q = [2, 3, 5, 7, 11, 13, 101, 65537];
for (i = 1, #F, for (j = 1, if (poldegree(F[i]) > 6, 3, 5), decomp(F[i], Q[j])));
for (i = 1, #found, decomp(found[i], 101); decomp(found[i], 65537));
}
