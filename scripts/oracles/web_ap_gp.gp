\\ Oracle data for the JSON elliptic-curve functions, from PARI/GP's ellap.
\\ Run from the repository root:  gp -q scripts/oracles/web_ap_gp.gp
\\ Writes engine/web/tests/data/ap_calls.txt (a request, a tab, the expected reply text)
\\ and engine/web/tests/data/ap_moments.txt (a request, then the count and the means).
\\ a_p is null where p divides the discriminant of the model as given (not of a minimal
\\ model): the last curve is 11a1 scaled by u = 3, bad at 3 only as a model.
dir = "engine/web/tests/data/";
curves = [[0,-1,1,-10,-20], [0,0,1,-1,0], [0,1,1,-2,0], [1,-1,0,-1009,12345], [0,0,0,-1,0], \
          [1,1,1,-10,-10], [0,0,0,0,1], [0,-9,27,-810,-14580]];

js(v) = my(s = "["); for(i = 1, #v, s = Str(s, if(i > 1, ",", ""), v[i])); Str(s, "]");
apj(E, p) = if(E.disc % p, Str(ellap(E, p)), "null");
aplistj(E, n) = { my(s = "[", first = 1);
  forprime(p = 2, n, s = Str(s, if(first, "", ","), "[", p, ",", apj(E, p), "]"); first = 0);
  Str(s, "]"); }

f = Str(dir, "ap_calls.txt");
system(Str("rm -f ", f));
{
for(i = 1, #curves,
  my(c = curves[i], E = ellinit(c));
  write(f, Str("{\"fn\":\"aplist\",\"a\":", js(c), ",\"n\":300}\t{\"ok\":", aplistj(E, 300), "}")));
}
\\ Several curves at once, in the order given.
{
my(idx = [1, 8, 2], req = "[", rep = "[");
for(j = 1, #idx, req = Str(req, if(j > 1, ",", ""), js(curves[idx[j]]));
                 rep = Str(rep, if(j > 1, ",", ""), aplistj(ellinit(curves[idx[j]]), 100)));
write(f, Str("{\"fn\":\"aplist_many\",\"curves\":", req, "],\"n\":100}\t{\"ok\":", rep, "]}"));
}
\\ Single primes: the largest prime below 2^62, random primes of 20 to 62 bits, bad primes.
setrand(20261216);
{
for(i = 1, 24,
  my(c = curves[(i - 1) % #curves + 1], E = ellinit(c), p);
  p = if(i <= #curves, precprime(2^62 - 1), randomprime([2^(19 + i % 43), 2^(20 + i % 43) - 1]));
  write(f, Str("{\"fn\":\"ap\",\"a\":", js(c), ",\"p\":", p, "}\t{\"ok\":", apj(E, p), "}")));
}
{
for(i = 1, #curves,
  my(c = curves[i], E = ellinit(c), D = factor(abs(E.disc))[, 1]);
  for(j = 1, #D, write(f, Str("{\"fn\":\"ap\",\"a\":", js(c), ",\"p\":", D[j], "}\t{\"ok\":null}"))));
}

\\ Sato-Tate moments over the good primes up to 10^4: count, then mean (a_p^2/p)^k, k = 1..6.
f = Str(dir, "ap_moments.txt");
system(Str("rm -f ", f));
{
for(i = 1, #curves,
  my(c = curves[i], E = ellinit(c), k = 0, s = vector(6));
  forprime(p = 2, 10^4, if(E.disc % p, my(x = ellap(E, p)^2 / p); k++; for(j = 1, 6, s[j] += x^j)));
  my(line = Str("{\"fn\":\"moments\",\"a\":", js(c), ",\"n\":10000,\"kmax\":6}\t", k));
  for(j = 1, 6, line = Str(line, " ", Strprintf("%.15f", s[j] / k)));
  write(f, line));
}
