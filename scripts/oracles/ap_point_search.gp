\\ Oracle data for the x-coordinate point search, from PARI/GP's ellratpoints.
\\ Run from the repository root:  gp -q scripts/oracles/ap_point_search.gp
\\ Writes engine/ap/tests/data/point_search.txt: per line the coefficients a1 a2 a3 a4 a6,
\\ the height h, then every x = r/s^2 of a point with |r| <= h and s^2 <= h, as "r s",
\\ sorted by s and then r.
f = "engine/ap/tests/data/point_search.txt";
curves = [[[0,-1,1,-10,-20], 10^4], [[0,0,1,-1,0], 10^4], [[0,1,1,-2,0], 10^4], [[0,0,1,-7,6], 10^4], \
          [[1,0,1,4,-6], 10^4], [[0,0,0,0,1], 10^4], [[0,1,1,0,0], 10^4], [[1,-1,1,-1,1], 10^4], \
          [[1,1,0,-2,0], 10^4], [[0,0,0,-2,0], 10^4]];
{
  system(Str("rm -f ", f));
  for (i = 1, #curves,
    my(a = curves[i][1], h = curves[i][2], E = ellinit(a), pts = ellratpoints(E, h), xs, line);
    xs = Set([P[1] | P <- pts, #P == 2]);
    xs = [[numerator(x), sqrtint(denominator(x))] | x <- xs, abs(numerator(x)) <= h && denominator(x) <= h];
    xs = vecsort(xs, (u, v) -> if (u[2] != v[2], u[2] - v[2], u[1] - v[1]));
    line = Str(a[1], " ", a[2], " ", a[3], " ", a[4], " ", a[5], " ", h);
    for (j = 1, #xs, line = Str(line, " ", xs[j][1], " ", xs[j][2]));
    write(f, line));
}
