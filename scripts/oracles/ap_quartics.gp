\\ Oracle data for the quartic search: by brute force in PARI/GP, every integer quartic
\\ [a, b, c, d, e] with invariants I and J, 1 <= |a| <= 4, b even in [0, 2|a|], |c| <= 60,
\\ d even with |d| <= 60, and residues modulo 4 in the kept patterns.
\\ Run from the repository root:  gp -q scripts/oracles/ap_quartics.gp
\\ Writes engine/ap/tests/data/quartics.txt: per line I J, then the quartics as five integers.
f = "engine/ap/tests/data/quartics.txt";
pats = Set([[0,0,0,0,0],[0,0,0,0,1],[0,0,1,0,0],[0,0,1,2,1],[1,0,0,0,0],[1,0,2,0,1],[1,2,1,0,0],[1,2,3,2,1]]);
\\ (I, J) = (c4, 2 c6) of 11a1, 37a1, 389a1, 5077a1, and three more pairs.
pairs = [[48,0], [496,40016], [48,-432], [256,-3040], [336,-12528], [-15,34], [9,1]];
{
  system(Str("rm -f ", f));
  foreach(pairs, P,
    my(I = P[1], J = P[2], line = Str(I, " ", J));
    for (a = -4, 4, if (a == 0, next);
      forstep (b = 0, 2*abs(a), 2,
        for (c = -60, 60, forstep (d = -60, 60, 2,
          my(n = I - c^2 + 3*b*d, e);
          if (n % (12*a), next);
          e = n / (12*a);
          if (72*a*c*e + 9*b*c*d - 27*a*d^2 - 27*e*b^2 - 2*c^3 != J, next);
          if (!setsearch(pats, [a%4, b%4, c%4, d%4, e%4]), next);
          line = Str(line, " ", a, " ", b, " ", c, " ", d, " ", e)))));
    write(f, line));
}
