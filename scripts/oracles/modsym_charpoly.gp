\\ Characteristic polynomials of the Hecke operators T_q on weight-2 modular symbols for
\\ Gamma0(N), sign +1, Eisenstein part included, reduced modulo p: p = 67108859 (2^26 - 5,
\\ the default modulus) for every N <= 300 with q in {2, 3, 5} not dividing N and a few
\\ larger levels, and p = 2147483647 (2^31 - 1, the largest modulus) for a few levels.
\\ One line per case: "N q p dim c_0 c_1 ... c_dim" with residues in [0, p), constant first.
\\ Run: gp -q scripts/oracles/modsym_charpoly.gp > engine/modsym/tests/data/hecke_charpoly_mod_p.txt
default(parisizemax, 4*10^9);
default(threadsizemax, 2*10^9);
default(debugmem, 0);
emit(N, q, P) = {
  my(f = charpoly(mshecke(msinit(N, 2, 1), q)), c = Vecrev(f), s);
  s = Str(N, " ", q, " ", P, " ", poldegree(f));
  for (i = 1, #c, s = Str(s, " ", lift(Mod(c[i], P))));
  print(s);
}
P = 67108859;
for (N = 1, 300, foreach([2, 3, 5], q, if (N % q, emit(N, q, P))));
emit(389, 2, P); emit(389, 5, P); emit(997, 2, P); emit(1024, 3, P); emit(5077, 2, P);
P = 2147483647;
emit(389, 2, P); emit(997, 3, P); emit(1024, 5, P); emit(2310, 13, P);
quit;
