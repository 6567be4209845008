\\ Fixtures of the row Hermite form, the elementary divisors and LLL, from PARI/GP
\\ (mathnf, matsnf):
\\   gp -q scripts/oracles/lattice_forms.gp > engine/arith/tests/data/lattice_forms.txt
\\ Lines: "h r c a11 a12 ... : k b11 ..." with b the row-style Hermite form of the rows of a
\\ (k rows, PARI's column form turned into rows: reversed columns, transposed, reversed rows);
\\ "s r c a11 ... : d1 d2 ..." with the elementary divisors, non-zero ones ascending, then
\\ zeros up to min(r, c); "l r c a11 ... : k b11 ..." a lattice for LLL with its Hermite form.
default(parisize, 10^8)
setrand(4242)
rowhnf(A) = {
  my(r = #A~, c = #A, P = matrix(c, c, i, j, i + j == c + 1), H, k, Pk);
  if (r == 0 || A == 0, return(matrix(0, c)));
  H = mathnf(mattranspose(A * P)); k = #H;
  if (k == 0, return(matrix(0, c)));
  Pk = matrix(k, k, i, j, i + j == k + 1);
  Pk * mattranspose(H) * P;
}
flat(A) = my(s = ""); for (i = 1, #A~, for (j = 1, #A, s = Str(s, " ", A[i, j]))); s;
emit(tag, A, rest) = print(tag, " ", #A~, " ", #A, flat(A), " :", rest);
H(A) = my(B = rowhnf(A)); emit("h", A, Str(" ", #B~, flat(B)));
S(A) = {
  my(r = #A~, c = #A, n = max(r, c), M = matrix(n, n, i, j, if (i <= r && j <= c, A[i, j], 0)),
     d = matsnf(M), nz = [], s = "");
  for (i = 1, #d, if (d[i] != 0, nz = concat(nz, [d[i]])));
  nz = vecsort(nz);
  for (i = 1, #nz, s = Str(s, " ", nz[i]));
  for (i = #nz + 1, min(r, c), s = Str(s, " 0"));
  emit("s", A, s);
}
L(A) = my(B = rowhnf(A)); emit("l", A, Str(" ", #B~, flat(B)));
rnd(r, c, b) = matrix(r, c, i, j, random(2^(b + 1)) - 2^b);
\\ a random r x c matrix of rank k with entries of about b bits
lowrank(r, c, k, b) = rnd(r, k, b \ 2) * rnd(k, c, b \ 2);

\\ Hermite forms and elementary divisors of the same matrices
{
mats = List([[0, -3, 6], [2, 5; 0, 3], [1, -1; 0, 2], [4; 6], [1, 2; 2, 4], [2, 0; 0, 3], [4, 6], [0, 2; 0, 0],
             [0, 0, 0; 0, 0, 0], [1, 2, 3; 4, 5, 6; 7, 8, 10], [2, 4, 4; -6, 6, 12; 10, -4, -16],
             [0, 0; 0, 0; 3, 6], [6, 0; 0, 4], [12, 18, 30]]);
for (i = 1, 6, listput(mats, rnd(3 + i % 3, 2 + i % 4, 8)));
for (i = 1, 6, listput(mats, rnd(2 + i % 3, 4 + i % 3, 70)));
for (i = 1, 6, listput(mats, lowrank(4 + i % 3, 5, 2 + i % 2, 70)));
for (i = 1, 4, my(A = lowrank(5, 4, 2, 20)); A[2, ] = 0 * A[2, ]; listput(mats, A));
for (i = 1, 4, listput(mats, rnd(6, 6, 16)));
for (i = 1, 3, listput(mats, matrix(4, 4, r, c, 2^70 * (r == c) + random(5))));
for (i = 1, #mats, H(Mat(mats[i])); S(Mat(mats[i])));
}

\\ LLL lattices: small examples, random rank-deficient ones, and knapsack lattices of
\\ dimension 10 to 30 (rows e_i | N a_i)
{
lats = List([[1, 1; 1, 2], [1, 0, 0, 1345; 0, 1, 0, 35; 0, 0, 1, 154], [1, 2, 3; 4, 5, 6; 7, 8, 10], [2, 3; 2, 3]]);
for (i = 1, 8, listput(lats, rnd(3 + i % 4, 5 + i % 3, 20 + 5 * i)));
for (i = 1, 6, listput(lats, lowrank(6, 6, 3 + i % 3, 40)));
for (i = 1, 8, my(n = 10 + 2 * i, a = vector(n, j, random(2^(30 + 2 * i))));
  listput(lats, matrix(n, n + 1, r, c, if (c <= n, r == c, 2^10 * a[r]))));
for (i = 1, 4, my(n = 30, a = vector(n, j, random(2^60)));
  listput(lats, matrix(n, n + 1, r, c, if (c <= n, r == c, 2^20 * a[r]))));
for (i = 1, #lats, L(Mat(lats[i])));
}
