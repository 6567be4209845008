\\ Oracle data for the a_p tests, from PARI/GP's ellap.
\\ Run from the repository root:  gp -q scripts/oracles/ap_gp.gp
\\ Writes engine/ap/tests/data/ap_curves.txt, ap_full.txt and ap_large.txt.
default(parisizemax, 2*10^9);
dir = "engine/ap/tests/data/";

\\ Minimal models: ten without CM, ten with CM (j = 0, 1728, -3375, 8000, 54000,
\\ 287496, 16581375, and twists).
curves = [[0,-1,1,-10,-20], [0,0,1,-1,0], [0,1,1,-23,-50], [0,1,1,-2,0], [0,0,1,-7,6], \
          [1,0,1,4,-6], [1,1,1,-10,-10], [1,-1,1,-1,1], [1,-1,0,-1009,12345], [0,1,1,0,0], \
          [0,0,0,-1,0], [0,0,0,0,1], [0,0,1,0,-7], [1,-1,0,-2,-1], [0,0,0,-2,0], [0,0,0,0,-2]];
foreach([8000, 54000, 287496, 16581375], j, curves = concat(curves, [ellminimalmodel(ellinit(ellfromj(j)))[1..5]]));
if(#curves != 20, error("want 20 curves"));

\\ Per curve: coefficients, the number of good primes below 10^5, sum of a_p, sum of a_p^2
\\ and a polynomial hash of the sequence of a_p over good primes.
M = 2^61 - 1;
\\ The thirteen rational j-invariants of curves with complex multiplication.
cmj = Set([0, 1728, -3375, 8000, -32768, 54000, 287496, -884736, -12288000, 16581375, -884736000, -147197952000, -262537412640768000]);
f = Str(dir, "ap_curves.txt");
system(Str("rm -f ", f));
{
for(i = 1, #curves,
  my(c = curves[i], E = ellinit(c), D = E.disc, k = 0, s1 = 0, s2 = 0, hsh = 0);
  forprime(p = 2, 10^5, if(D % p,
    my(a = ellap(E, p)); k++; s1 += a; s2 += a^2; hsh = (hsh * 1000003 + a + 10^6) % M));
  write(f, Str(c[1], " ", c[2], " ", c[3], " ", c[4], " ", c[5], " ", (setsearch(cmj, E.j) > 0), " ", k, " ", s1, " ", s2, " ", hsh)));
}

\\ Full lists below 10^5 for 11a1 and 37a1: one line per curve, "x" at bad primes.
f = Str(dir, "ap_full.txt");
system(Str("rm -f ", f));
{
for(i = 1, 2,
  my(E = ellinit(curves[i]), v = List());
  forprime(p = 2, 10^5, listput(v, if(E.disc % p, Str(ellap(E, p)), "x")));
  my(s = v[1]); for(j = 2, #v, s = Str(s, ",", v[j])); write(f, s));
}

\\ 200 random primes of 10 to 62 bits, cycling through the curves: curve index, p, a_p.
setrand(20261216);
f = Str(dir, "ap_large.txt");
system(Str("rm -f ", f));
{
for(i = 1, 200,
  my(c = (i - 1) % #curves + 1, E = ellinit(curves[c]), b = 10 + random(53), p);
  until(E.disc % p, p = randomprime([2^(b-1), 2^b - 1]));
  if(p >= 2^62, p = precprime(2^62 - 1));
  write(f, Str(c - 1, " ", p, " ", ellap(E, p))));
}
