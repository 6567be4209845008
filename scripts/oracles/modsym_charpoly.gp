\\ Characteristic polynomials of the Hecke operators T_q on weight-2 modular symbols for
\\ Gamma0(N), sign +1, Eisenstein part included, reduced modulo p = 67108859 (2^26 - 5).
\\ One line per case: "N q dim c_0 c_1 ... c_dim" with residues in [0, p), constant first.
\\ Run: gp -q scripts/oracles/modsym_charpoly.gp > engine/modsym/tests/data/hecke_charpoly_mod_p.txt
default(parisizemax, 4*10^9);
default(threadsizemax, 2*10^9);
default(debugmem, 0);
P = 67108859;
emit(N, q) = {
  my(f = charpoly(mshecke(msinit(N, 2, 1), q)), c = Vecrev(f), s);
  s = Str(N, " ", q, " ", poldegree(f));
  for (i = 1, #c, s = Str(s, " ", lift(Mod(c[i], P))));
  print(s);
}
for (N = 1, 300, foreach([2, 3, 5], q, if (N % q, emit(N, q))));
emit(389, 2); emit(389, 5); emit(997, 2); emit(1024, 3); emit(5077, 2);
quit;
