\\ Oracle for the newspace orbit decomposition: for each space [N, k, chi] the Galois orbits
\\ of newforms over Q (the whole Galois orbit of chi at once), with the characteristic
\\ polynomials over Q of T1 = T_q1 + T_q2 and T2 = T_q1 + 3 T_q2 (q1 < q2 the two least
\\ primes not dividing N) on every orbit, and on a smaller grid the trace forms
\\ tr a_1 .. tr a_10 summed over all conjugates, in the labelled order (dimension, then
\\ traces). Output: engine/modsym/tests/data/newspace_orbits.txt
\\   gp -q scripts/oracles/newspace_orbits.gp > engine/modsym/tests/data/newspace_orbits.txt
default(parisizemax, 2*10^9);
TB = 10;

\\ the characteristic polynomial over Q of alpha in Q(chi)[y]/(P), Q(chi) = Q(t)/Phi_m(t)
abscharpoly(alpha, P, m) =
{
  my(A = liftall(alpha), Q = liftall(P), g);
  g = charpoly(Mod(A, Q), x);
  if (m <= 2, return(g));
  g = liftall(Mod(g, polcyclo(m, t)));
  polresultant(polcyclo(m, t), g, t);
}
coeffs(f) = my(v = Vecrev(f)); strjoin(apply(c -> Str(c), v), ",");
polys(L) = strjoin(apply(coeffs, L), ";");
cmpform(a, b) = if (a[1] != b[1], a[1] - b[1], lex(a[2], b[2]));

doit(N, k, c, withtraces) =
{
  my(G = znstar(N, 1), chi = znconreychar(G, c), m = charorder(G, chi), gens = G.gen, vals, mf, L, P, qs, out, forms);
  vals = vector(#gens, j, chareval(G, chi, gens[j]) * m);
  qs = List(); forprime(p = 2, oo, if (N % p, listput(qs, p)); if (#qs == 2, break));
  mf = mfinit([N, k, Mod(c, N)], 0);
  L = mfeigenbasis(mf); P = mffields(mf);
  out = vector(#L, i, my(a = mfcoefs(L[i], max(qs[2], TB)), pol = P[i],
      f1 = abscharpoly(a[qs[1]+1] + a[qs[2]+1], pol, m),
      f3 = abscharpoly(a[qs[1]+1] + 3*a[qs[2]+1], pol, m),
      tr = if (withtraces, vector(TB, n, my(f = abscharpoly(a[n+1], pol, m)); -polcoef(f, poldegree(f) - 1)), []));
      [poldegree(f1), tr, f1, f3]);
  out = vecsort(out, cmpform);
  print(N, " ", k, " ", m, " | ", strjoin(apply(g -> Str(lift(g)), gens), ","), " | ", strjoin(apply(v -> Str(v), vals), ","),
        " | ", strjoin(apply(v -> Str(v[1]), out), ","),
        " | ", polys(apply(v -> v[3], out)), " | ", polys(apply(v -> v[4], out)),
        " | ", if (withtraces, strjoin(apply(v -> strjoin(apply(z -> Str(z), v[2]), ","), out), ";"), "-"));
}
\\ trivial character, weight 2
for (N = 1, 60, doit(N, 2, 1, N <= 40));
\\ trivial character, weight 4
foreach ([5, 7, 11, 13, 17, 22], N, doit(N, 4, 1, 1));
\\ non-trivial characters: [N, k, Conrey label]
foreach ([[7, 3, 6], [13, 2, 4], [13, 4, 4], [9, 3, 2], [16, 2, 5], [21, 2, 4], [15, 3, 2], [28, 2, 9]], s, doit(s[1], s[2], s[3], 1));
