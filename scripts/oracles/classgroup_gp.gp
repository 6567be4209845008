\\ Oracle data for the quadratic class-group tests, from PARI/GP quadclassunit (class group
\\ and regulator of the order of discriminant d, under GRH).
\\ Run from the repository root:  gp -q scripts/oracles/classgroup_gp.gp
\\ It writes engine/classgroup/tests/data/quadratic_small.txt and quadratic_large.txt.
default(parisize, 400000000)
default(realprecision, 50)

\\ A digest of the answers for every discriminant -99999 <= d <= -3, in blocks of 5000 values of
\\ |d|: over the discriminants of the block in order of decreasing d, H <- H*1000003 + h, then
\\ H <- H*1000003 + c for every invariant c (descending) and H <- H*1000003 once more, all
\\ modulo 2^61 - 1. Lines: "lo hi count digest" for the block lo <= |d| <= hi.
{
P = 2^61 - 1;
small = fileopen("engine/classgroup/tests/data/quadratic_small.txt", "w");
filewrite(small, "# |d| range, number of discriminants, digest of (h, cyc); see scripts/oracles/classgroup_gp.gp");
forstep (lo = 0, 99999, 5000,
  hi = min(lo + 4999, 99999);
  H = 0; cnt = 0;
  for (a = max(lo, 3), hi,
    d = -a;
    if (d % 4 != 0 && d % 4 != 1, next);
    q = quadclassunit(d);
    H = (H * 1000003 + q.no) % P;
    for (i = 1, #q.cyc, H = (H * 1000003 + q.cyc[i]) % P);
    H = (H * 1000003) % P;
    cnt++);
  filewrite(small, Str(lo, " ", hi, " ", cnt, " ", H)));
fileclose(small);
}

\\ Larger discriminants of both signs, fundamental or not: "d h cyc R", cyc comma-separated
\\ ("-" when trivial), R to 30 significant digits (0 for d < 0).
isdisc(d) = (d % 4 == 0 || d % 4 == 1) && !issquare(d);
nextdisc(d) = while (!isdisc(d), d++); d;
\\ The first negative discriminant -a' with a' >= a.
negdisc(a) = while (!isdisc(-a), a++); -a;
{
large = fileopen("engine/classgroup/tests/data/quadratic_large.txt", "w");
filewrite(large, "# d h cyc regulator (quadclassunit); see scripts/oracles/classgroup_gp.gp");
L = List();
\\ The spec's and the issue's examples.
foreach ([-100003, -1000003, -99991, -(10^20+3), -(10^25+3), -(10^30+3), 1000, 1001, 1009, 1020, 4001,
          10^6+1, 10^12+1, 4*(2^61-1), 10^20+1, 10^30+1, 1004, 1013, 1021, 1033, 1041, 1048], d, listput(L, d));
\\ Powers of ten, both signs.
for (k = 6, 30, listput(L, nextdisc(10^k + 1)); listput(L, negdisc(10^k + 3)));
\\ Non-fundamental discriminants: fundamental ones times squares of small and large conductors.
foreach ([[-23, 6], [-23, 101], [-4, 99991], [-3, 1000003], [-(10^15+3), 3], [-(10^20+3), 10], [-7, 10^9+7],
          [5, 1001], [13, 10^6+3], [8, 12345], [10^12+1, 4], [10^18+9, 7], [-(10^24+7), 5], [40009, 1000]], x,
  listput(L, x[1] * x[2]^2));
\\ Random discriminants of 6 to 30 digits.
setrand(20240618);
for (i = 1, 70,
  k = 6 + (i % 25);
  a = random(9 * 10^(k-1)) + 10^(k-1);
  listput(L, if (i % 2, negdisc(a), nextdisc(a))));
\\ Real fields with class number 1 (found by scanning primes p = 1 mod 4).
cnt = 0; forprime (p = 10^9, 10^9 + 10^5, if (p % 4 == 1 && quadclassunit(p).no == 1, listput(L, p); cnt++; if (cnt == 6, break)));
foreach (L, d,
  if (!isdisc(d), next);
  q = quadclassunit(d);
  c = if (#q.cyc, strjoin(apply(x -> Str(x), q.cyc), ","), "-");
  r = if (d > 0, Strprintf("%.30g", q.reg), "0");
  filewrite(large, Str(d, " ", q.no, " ", c, " ", r)));
fileclose(large);
}
