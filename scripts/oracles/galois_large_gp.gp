\\ Oracle for Galois groups of polynomials with coefficients of thousands of bits: PARI/GP
\\ polgalois in GAP's numbering. Run:
\\   gp -q scripts/oracles/galois_large_gp.gp > engine/galois/tests/data/galois_large.txt
\\ Each line: coefficients from the constant term up ; n ; k ; source
default(new_galois_format, 1);
emit(f) = {
  my(v = Vecrev(f), s = "");
  for (i = 1, #v, s = concat(s, concat(Str(v[i]), if (i < #v, " ", ""))));
  print(s, " ; ", poldegree(f), " ; ", polgalois(f)[3], " ; polgalois");
}
{
foreach([x^3 + x + 10^1300, -x^5 + 2*10^400, x^4 + 10^300, x^4 + 2*10^300, 3^900*x^4 + x + 1,
         x^4 + 2^1500*x + 2^1500, x^5 - x + 10^2000, x^6 + 2*7^1500, x^3 - 3*10^600*x - 10^900,
         (2^4000 + 1)*x^2 - 3, x^7 - 7*x + 10^1234], f, emit(f));
}
