\\ Oracle for the Galois-group engine, degrees 2..11: PARI/GP polgalois (with the galdata
\\ package) in GAP's numbering, and by theorem for a few polynomials of degrees 17, 19, 23.
\\ Run: gp -q scripts/oracles/galois_gp.gp > engine/galois/tests/data/galois_gp.txt
\\ Each line: coefficients from the constant term up ; n ; k ; source
default(new_galois_format, 1);
default(parisizemax, 2^31);
emit(f, src) = {
  my(v = Vecrev(f), n = poldegree(f), s = "");
  for (i = 1, #v, s = concat(s, concat(Str(v[i]), if (i < #v, " ", ""))));
  print(s, " ; ", n, " ; ", src[1], " ; ", src[2]);
}
one(f) = { my(g = polgalois(f)); emit(f, [g[3], "polgalois"]); }
{
for (n = 2, 11,
  my(L = List(), seen = Map());
  listput(L, x^n - 2); listput(L, x^n - x - 1); listput(L, x^n + 3);
  listput(L, x^n + x + 1); listput(L, x^n - 3*x + 1); listput(L, x^n + 2*x^2 - 1);
  forprime (p = n + 1, 500, if ((p - 1) % n == 0, listput(L, polsubcyclo(p, n)); break));
  for (m = n + 1, 200, if (eulerphi(m) == n, listput(L, polcyclo(m)); break));
  if (n % 2 == 0, listput(L, polredbest(polcompositum(x^2 - 5, x^(n/2) - 3)[1])));
  if (n % 2 == 0, listput(L, subst(x^(n/2) - x - 1, x, x^2 - 3)));
  if (n % 3 == 0, listput(L, subst(x^(n/3) + x + 1, x, x^3 - 2)));
  if (n % 2 == 0 && n >= 6,
    forprime (p = n/2 + 1, 500, if ((p - 1) % (n/2) == 0, listput(L, subst(polsubcyclo(p, n/2), x, x^2 + 1)); break)));
  listput(L, x^n + x^(n-1) + 2*x + 5);
  foreach ([x^4 + 8*x + 12, x^5 - 5*x + 12, x^5 + 20*x + 16, x^7 - 7*x + 3, x^6 + 24*x - 20,
            x^9 - 9*x^7 + 27*x^5 - 30*x^3 + 9*x - 1, x^8 - 4*x^7 + 7*x^6 - 7*x^5 + 7*x^4 - 7*x^3 + 7*x^2 + 5*x + 1],
           f, if (poldegree(f) == n, listput(L, f)));
  for (i = 1, #L,
    my(f = L[i]);
    if (poldegree(f) == n && polisirreducible(f) && !mapisdefined(seen, f),
      mapput(seen, f, 1); one(f))));
\\ Theorems: x^p - 2 has group AGL(1, p); x^p - x - 1 has group S_p (Osada); the subfield of
\\ degree p of a cyclotomic field is cyclic; the class polynomial of a discriminant with
\\ prime class number p has the dihedral group D(p).
emit(x^17 - 2, [5, "AGL(1,17)"]); emit(x^19 - 2, [6, "AGL(1,19)"]); emit(x^23 - 2, [4, "AGL(1,23)"]);
emit(x^17 - x - 1, [10, "S17"]); emit(x^19 - x - 1, [8, "S19"]); emit(x^23 - x - 1, [7, "S23"]);
emit(polsubcyclo(103, 17), [1, "C17"]); emit(polsubcyclo(191, 19), [1, "C19"]); emit(polsubcyclo(47, 23), [1, "C23"]);
if (qfbclassno(-383) != 17 || qfbclassno(-311) != 19 || qfbclassno(-647) != 23, error("class numbers"));
emit(polredbest(polclass(-383)), [2, "D17"]); emit(polredbest(polclass(-311)), [2, "D19"]);
emit(polredbest(polclass(-647)), [2, "D23"]);
}
quit;
