\\ Rational newforms of weight 2 on Gamma0(N) = isogeny classes of elliptic curves over Q of
\\ conductor N (modularity): for each class, a_p of its first curve (ellap) for the primes
\\ p <= B not dividing N. Curves from the Cremona tables shipped as pari-elldata (ellsearch).
\\ Output engine/modsym/tests/data/rational_newforms.txt, one line per level:
\\   "N B k f_1 | f_2 | ... | f_k", each f_i the a_p list (space separated, p ascending),
\\ the classes in PARI's order (the test sorts them). Levels 1..200 with B = 50, then a few
\\ larger levels with B = 100.
\\ Run from the repository root: gp -q < scripts/oracles/rational_newforms.gp
if (type(dir) == "t_POL", dir = "engine/modsym/tests/data");
F = Str(dir, "/rational_newforms.txt");
system(Str("rm -f ", F));
line(N, B) = {
  my(classes = [e | e <- ellsearch(N), ellconvertname(e[1])[3] == 1], s = Str(N, " ", B, " ", #classes));
  for (i = 1, #classes,
    my(E = ellinit(classes[i][2]));
    if (i > 1, s = Str(s, " |"));
    forprime(p = 2, B, if (N % p, s = Str(s, " ", ellap(E, p)))));
  s;
}
for (N = 1, 200, write(F, line(N, 50)));
foreach([389, 407, 5077, 210, 1001], N, write(F, line(N, 100)));
