\\ Characteristic polynomials of Hecke operators on weight-k modular symbols with character,
\\ exactly over Z[zeta_m] (m the order of the character, zeta_m = e(1/m)).
\\ - trivial character, sign +1 or -1: charpoly(mshecke(msinit(N, k, sign), q));
\\ - sign 0 (every character): f_S^2 f_E with f_S, f_E the characteristic polynomials of
\\   mfheckemat on mfinit([N, k, chi], 1) (cusp forms) and mfinit([N, k, chi], 3)
\\   (Eisenstein series). This identity was checked against msinit(N, k, 0) for the trivial
\\   character, N <= 40, k in {2, 4, 6}, q in {2, 3, 5, 7} (q | N included); it differs only at
\\   N = 1, k = 4, where msinit leaves out the Eisenstein symbol.
\\ The character is Mod(c, N) in Conrey's numbering, written out by its values on the
\\ generators of znstar(N, 1): chi(g) = zeta_m^v.
\\ One line per case: "N k sign q m gens vals d c_0 ... c_d", gens and vals comma-separated
\\ ("-" for the trivial character), each c_j the phi(m) power-basis coordinates joined by ":"
\\ (one integer when m <= 2), constant term first.
\\ Run: gp -q scripts/oracles/modsym_general_charpoly.gp > engine/modsym/tests/data/general_charpoly.txt
default(parisizemax, 4*10^9);
coords(c, m) = {
  my(w = if(m <= 2, 1, eulerphi(m)), v);
  if (type(c) == "t_POLMOD", c = lift(c));
  v = if (type(c) == "t_POL", Vecrev(c), [c]);
  if (#v > w, error("coordinate vector too long"));
  while (#v < w, v = concat(v, [0]));
  if (m <= 2, Str(v[1]), strjoin(apply(x -> Str(x), v), ":"));
}
emit(N, k, s, q, m, gens, vals, f) = {
  my(c = Vecrev(f), out);
  out = Str(N, " ", k, " ", s, " ", q, " ", m, " ", gens, " ", vals, " ", poldegree(f));
  for (i = 1, #c, out = Str(out, " ", coords(c[i], m)));
  print(out);
}
\\ f_S^2 f_E for the character Mod(c, N); checks that PARI's coefficient field is Q(zeta_m).
mfpoly(N, k, c, q, m) = {
  my(S = mfinit([N, k, Mod(c, N)], 1), E = mfinit([N, k, Mod(c, N)], 3), fs = 1, fe = 1);
  if (m > 2 && mfparams(S)[5] != polcyclo(m, 't), error("coefficient field is not Q(zeta_m)"));
  if (mfdim(S), fs = charpoly(mfheckemat(S, q)));
  if (mfdim(E), fe = charpoly(mfheckemat(E, q)));
  fs^2 * fe;
}
trivial(N, k, q) = {
  emit(N, k, 0, q, 1, "-", "-", mfpoly(N, k, 1, q, 1));
  foreach([1, -1], s, emit(N, k, s, q, 1, "-", "-", charpoly(mshecke(msinit(N, k, s), q))));
}
\\ The character Mod(c, N) of order m: its values on znstar's generators.
withchar(N, k, c, q) = {
  my(G = znstar(N, 1), chi = znconreychar(G, c), m = charorder(G, chi), gens = G.gen, vals);
  vals = apply(g -> chareval(G, chi, g) * m, gens);
  emit(N, k, 0, q, m, strjoin(apply(x -> Str(lift(x)), gens), ","), strjoin(apply(x -> Str(x), vals), ","),
       mfpoly(N, k, c, q, m));
}
\\ The first Conrey label of order m modulo N.
label(N, m) = {
  my(G = znstar(N, 1));
  for (c = 1, N, if (gcd(c, N) == 1 && charorder(G, znconreychar(G, c)) == m, return(c)));
  error("no character of that order");
}
\\ Trivial character: every level up to 100 in weight 2, samples in weights 4, 6 and 12; T_2
\\ everywhere (U_2 at even levels), T_3 and U_p for a prime p | N on some levels.
for (N = 1, 100, trivial(N, 2, 2));
foreach([11, 15, 27, 35, 37, 49, 77, 91], N, trivial(N, 2, 3));
foreach([11, 15, 27, 35, 49, 77], N, trivial(N, 2, factor(N)[#factor(N)~, 1]));
foreach(concat([1..24], [27, 32, 36, 45, 50]), N, trivial(N, 4, 2));
foreach([5, 9, 21, 25], N, trivial(N, 4, 3));
foreach(concat([1..12], [16, 25, 29]), N, trivial(N, 6, 2));
foreach([7, 15], N, trivial(N, 6, 5));
foreach([1, 2, 3, 4, 5, 6, 11], N, trivial(N, 12, 2));
foreach([1, 3], N, trivial(N, 12, 3));
\\ Non-trivial characters: quadratic ones, orders 3 and 4 modulo 7, 9, 13, 16, and order 6
\\ modulo 13 with its conjugate (Conrey labels 4 and 10); weights of matching parity.
chars = [[5, 2], [7, 2], [8, 2], [12, 2], [15, 2], [21, 2], [7, 3], [9, 3], [13, 3], [13, 4], [16, 4], [13, 6], [9, 6], [14, 3], [28, 6]];
{
foreach(chars, nm,
  my(N = nm[1], c = label(N, nm[2]), G = znstar(N, 1), odd = zncharisodd(G, znconreychar(G, c)));
  foreach([2, 3, 4, 5, 6], k,
    if ((k % 2 == 1) == odd,
      withchar(N, k, c, 2);
      if (k <= 3, withchar(N, k, c, 3));
      if (k == 2 || k == 3, foreach(factor(N)[, 1], p, withchar(N, k, c, p))))));
withchar(13, 2, 10, 2);
withchar(13, 4, 10, 3);
}
quit;
