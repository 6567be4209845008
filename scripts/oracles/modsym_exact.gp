\\ Characteristic polynomials over the integers of the Hecke operators T_q on weight-2 modular
\\ symbols for Gamma0(N), sign +1, Eisenstein part included: charpoly(mshecke(msinit(N,2,1),q)).
\\ Two files, written to the directory given as the gp variable `dir`:
\\  - modsym_exact_digest.txt, one line per case "N q dim bits h1 h2": every N <= 300 with q in
\\    {2, 3, 5} not dividing N, levels 389, 997, 1024 and 5077 (q = 2 and 97). bits is the
\\    largest bit length of a coefficient; h1 and h2 are f(1000003) and f(2^40 + 15) modulo
\\    2^61 - 1, a digest of the whole coefficient list.
\\  - modsym_exact_full.txt, one line per case "N q dim c_0 c_1 ... c_dim", constant term first:
\\    every N <= 60 with q = 2 or 3, the larger levels with q = 2, and 5077 with q = 2.
\\ Run from the repository root: gp -q < scripts/oracles/modsym_exact.gp
\\ (another directory: set dir = "..." on the first input line before the script).
default(parisizemax, 4*10^9);
default(threadsizemax, 2*10^9);
default(debugmem, 0);
if (type(dir) == "t_POL", dir = "engine/modsym/tests/data");
H = 2^61 - 1;
bitsof(c) = my(b = 0); for (i = 1, #c, b = max(b, if (c[i], #binary(abs(c[i])), 0))); b;
digest(N, q) = {
  my(f = charpoly(mshecke(msinit(N, 2, 1), q)), c = Vecrev(f));
  [f, c, Str(N, " ", q, " ", poldegree(f), " ", bitsof(c), " ",
             lift(subst(f, 'x, Mod(1000003, H))), " ", lift(subst(f, 'x, Mod(2^40 + 15, H))))];
}
full(N, q, c) = my(s = Str(N, " ", q, " ", #c - 1)); for (i = 1, #c, s = Str(s, " ", c[i])); s;
D = Str(dir, "/modsym_exact_digest.txt");
F = Str(dir, "/modsym_exact_full.txt");
system(Str("rm -f ", D, " ", F));
cases = List();
for (N = 1, 300, foreach([2, 3, 5], q, if (N % q, listput(cases, [N, q]))));
foreach([[389, 2], [389, 3], [389, 5], [997, 2], [997, 3], [997, 5], [1024, 3], [1024, 5], [5077, 2], [5077, 97]], c, listput(cases, c));
emit(N, q) = {
  my(r = digest(N, q));
  write(D, r[3]);
  if ((N <= 60 && q <= 3) || (N > 300 && q == 2) || (N == 1024 && q == 3), write(F, full(N, q, r[2])));
}
for (i = 1, #cases, emit(cases[i][1], cases[i][2]));
quit;
