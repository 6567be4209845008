\\ Fixture of "complex_roots": the roots of integer polynomials from PARI/GP's polroots, at
\\ twice the requested digits plus 40, each irreducible factor (factor over Q) separately so
\\ that repeated roots are as accurate as simple ones:
\\   gp -q scripts/oracles/complex_roots.gp > engine/nf/tests/data/complex_roots.txt
\\ Lines: "r digits n a0 .. an : k re1 im1 m1 .. rek imk mk" with the distinct roots and their
\\ multiplicities (im 0 for a real root).
default(parisize, 2*10^8)
setrand(777)
nospace(x) = strjoin(strsplit(Str(x), " "), "");
emit(f, d) = {
  my(n = poldegree(f), s = Str("r ", d, " ", n), F = factor(f), out = List(), t);
  for (i = 0, n, s = Str(s, " ", polcoef(f, i)));
  default(realprecision, 2 * d + 40);
  for (i = 1, #F~, my(g = F[i, 1], e = F[i, 2]);
    if (poldegree(g) > 0,
      my(r = polroots(g));
      for (j = 1, #r, my(re = real(r[j]), im = imag(r[j]));
        if (polsturm(g) > 0 && abs(im) < 10^(-d - 10) * max(1, abs(re)), im = 0);
        listput(out, [re, im, e]))));
  \\ polroots of a real polynomial gives real roots with a zero or tiny imaginary part; the
  \\ real ones are counted by Sturm, the smallest imaginary parts first.
  my(k = polsturm(f), idx = vector(#out, i, i));
  idx = vecsort(idx, (a, b) -> sign(abs(out[a][2]) - abs(out[b][2])));
  for (i = 1, #out, if (i <= k, out[idx[i]][2] = 0));
  s = Str(s, " : ", #out);
  for (i = 1, #out, s = Str(s, " ", nospace(out[i][1]), " ", nospace(out[i][2]), " ", out[i][3]));
  default(realprecision, 38);
  print(s);
}
{
emit(x^3 - 2, 15);
emit(x^5 - x - 1, 15);
emit((x + 1)^2, 15);
emit(x^2 - 1, 5);
emit(x^2 + 1, 15);
emit(x^2 - 2, 100);
emit(prod(i = 1, 20, x - i), 30);
emit((x - 1)^3 * (x + 2)^2 * (x^2 + 1), 20);
emit((10^10 * x - 10^10) * (10^10 * x - 10^10 - 1), 20);
emit(x^10 - 2 * (50 * x - 1)^2, 30);
emit(10^60 * x^2 - 1, 15);
emit(x * (x - 1) * (10^40 * x - 1), 25);
emit(x^2 - 10^80, 15);
emit(x^3 - 10^100 * x + 1, 20);
emit(polcyclo(15), 50);
emit(polchebyshev(20), 40);
emit(x^12 - 1, 60);
emit((x^2 + 1)^3 * (x^2 - 3), 25);
emit(x^4 + 1, 100);
emit(x^7 - 7 * x + 3, 10);
emit(x^2 + x + 1, 5);
emit(2 * x^3 - 3 * x + 7, 15);
for (i = 1, 6, my(n = 8 + 4 * i, f = sum(k = 0, n, (random(201) - 100) * x^k)); if (polcoef(f, n) == 0, f += x^n); emit(f, 5 + 15 * i));
emit(sum(k = 0, 30, (random(2^40) - 2^39) * x^k) + x^31, 50);
emit((x^3 - 2)^2 * (x^3 + 2), 40);
emit(x^6 - 6 * x^4 + 12 * x^2 - 8 + 10^-0 * 0 + x^0 * 1, 20);
\\ The random degree-60 polynomial of bench/nf_bench.cpp: one root near 534, the others near the
\\ unit circle, so that the mean of the roots (about 9) lies far from all of them and the
\\ coefficients shifted to it reach 1e58.
\\ Roots beyond the double range, and roots of widely different sizes.
emit(x^2 - 10^1400, 15);
emit(x^2 - 3^4001, 15);
emit(x^2 - 10^700 * x + 1, 15);
emit(x^5 + 3^500, 20);
emit(Pol([1,-535,275,-626,-548,589,570,590,-65,442,-206,724,-253,659,-810,357,326,626,-83,-574,716,573,-116,719,-170,517,401,-548,-549,-591,-284,-288,-213,-809,224,492,-541,-183,-851,8,-903,704,-600,725,339,599,6,-505,613,-219,-379,638,-24,327,595,659,727,-838,-434,-706,533]), 50);
}
