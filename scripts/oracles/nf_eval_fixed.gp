\\ Fixed-point Horner values, from PARI/GP's exact integers:
\\   gp -q scripts/oracles/nf_eval_fixed.gp > engine/nf/tests/data/eval_fixed.txt
\\ Lines "e p zre zim : c0 .. c(n-1) : re im": from (re, im) = (0, 0) and for i = n-1 down to 0,
\\ re <- floor((re zre - im zim) / 2^p) + c_i 2^p and im <- floor((re zim + im zre) / 2^p)
\\ (both from the previous pair), the point z = (zre + i zim) / 2^p.
ev(c, zr, zi, p) = {
  my(re = 0, im = 0, t, u);
  forstep (i = #c, 1, -1,
    t = re * zr - im * zi; u = re * zi + im * zr;
    re = floor(t / 2^p) + c[i] * 2^p; im = floor(u / 2^p));
  [re, im];
}
line(c, zr, zi, p) = {
  my(v = ev(c, zr, zi, p), s = Str("e ", p, " ", zr, " ", zi, " :"));
  for (i = 1, #c, s = Str(s, " ", c[i]));
  print(s, " : ", v[1], " ", v[2]);
}
default(realprecision, 1500)
pts = [-0.7 + 0.3*I, 1.3, -2.1 - 1.7*I, 0.001*I, 2^70 + I, -1/3];
polys = [[-2, 7, 0, -3, 0, 1], [5, 0, 0, 0, 0, 0, -1], [-9], [-123456789012345678901234567890, 2^100 + 1, -(2^64 - 1), 2^64]];
big = [1, 0, 0, -7^700, 1];
{
  foreach ([0, 1, 63, 64, 103, 156, 191, 192, 700, 1100], p,
    foreach (pts, z,
      my(zr = floor(real(z) * 2^p), zi = floor(imag(z) * 2^p));
      foreach (polys, c, line(c, zr, zi, p));
      if (p == 64 || p == 156 || p == 700, line(big, zr, zi, p))));
}
