\\ Fixed-point Horner values and derivatives, from PARI/GP's exact integers:
\\   gp -q scripts/oracles/nf_horner_fixed.gp > engine/nf/tests/data/horner_fixed.txt
\\ Lines "h p zre zim : c0 .. c(n-1) : pre pim qre qim": from p = q = 0 and for i = n-1 down
\\ to 0, q <- floor(q z / 2^bits) + p, then p <- floor(p z / 2^bits) + c_i 2^bits (floors taken
\\ of the real and imaginary parts apart), the point z = (zre + i zim) / 2^bits.
fl(x, s) = floor(real(x) / 2^s) + I * floor(imag(x) / 2^s);
ev(c, z, s) = {
  my(p = 0, q = 0);
  forstep (i = #c, 1, -1,
    q = fl(q * z, s) + p;
    p = fl(p * z, s) + c[i] * 2^s);
  [p, q];
}
line(c, zr, zi, s) = {
  my(v = ev(c, zr + I * zi, s), t = Str("h ", s, " ", zr, " ", zi, " :"));
  for (i = 1, #c, t = Str(t, " ", c[i]));
  print(t, " : ", real(v[1]), " ", imag(v[1]), " ", real(v[2]), " ", imag(v[2]));
}
default(realprecision, 3000)
pts = [-0.7 + 0.3*I, 1.3, -2.1 - 1.7*I, 0.001*I, 2^70 + I, -1/3];
polys = [[7, 0, 0, -2, 0, 0, 1], [-2, 7, 0, -3, 0, 1], [5, 0, 0, 0, 0, 0, -1], [-9], [-123456789012345678901234567890, 2^100 + 1, -(2^64 - 1), 2^64]];
\\ A large coefficient below small ones: the steps start in words and go on in big integers.
big = [1, 0, 0, -7^700, 1, 3, -1];
{
  foreach ([0, 1, 63, 64, 156, 191, 192, 700, 2800, 2900], s,
    foreach (pts, z,
      my(zr = floor(real(z) * 2^s), zi = floor(imag(z) * 2^s));
      foreach (polys, c, line(c, zr, zi, s));
      if (s == 64 || s == 156 || s == 700, line(big, zr, zi, s))));
}
