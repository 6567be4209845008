\\ Oracle for the JSON functions over the polynomial factoriser and the integer linear algebra.
\\ Run: gp -q scripts/oracles/web_arith.gp > engine/web/tests/data/arith_gp.txt
\\
\\ One line per request: the request text, a tab, the expected reply text (compact JSON, keys
\\ in byte order, big integers as decimal strings). The values come from PARI/GP:
\\   factor        factor() over Z, content() with the sign of the leading coefficient; the
\\                 factors sorted by degree, then by coefficients from the leading one down
\\   factor_mod    factormod(), monic factors sorted by degree, then by residues from the
\\                 constant term up
\\   mat_det       matdet()          mat_rank      matrank()
\\   mat_rref      the reduced echelon form by exact Gauss-Jordan over Q (below), written as
\\                 its non-zero rows times their least common denominator
\\   mat_kernel    from that form: for each free column f, den e_f - sum_i N[i,f] e_pivot(i),
\\                 checked against matker() (same span, M v = 0)
\\   mat_inverse   M^-1 as (den * M^-1, den), den the least common denominator; singular: null
\\   mat_charpoly  charpoly()        mat_solve     matsolve(), written as mat_inverse
\\   mat_mul       the product
default(parisize, 10^8);

jq(s) = Str("\"", s, "\"");
\\ A vector of integers as an array of decimal strings, or as one csv text.
jzvec(v) = my(s = "["); for (i = 1, #v, s = Str(s, if (i > 1, ",", ""), jq(v[i]))); Str(s, "]");
csvvec(v) = my(s = ""); for (i = 1, #v, s = Str(s, if (i > 1, ",", ""), v[i])); s;
\\ A vector of small integers as JSON numbers.
jnums(v) = my(s = "["); for (i = 1, #v, s = Str(s, if (i > 1, ",", ""), v[i])); Str(s, "]");
\\ A matrix (t_MAT) as rows of decimal strings, or as one csv text.
jrows(M) = my(s = "["); for (i = 1, matsize(M)[1], s = Str(s, if (i > 1, ",", ""), jzvec(M[i,]))); Str(s, "]");
csvrows(M) = my(s = ""); for (i = 1, matsize(M)[1], s = Str(s, if (i > 1, ";", ""), csvvec(M[i,]))); s;
\\ A matrix as a request argument: rows of JSON numbers, decimal strings beyond 64-bit words.
jint(x) = if (abs(x) < 2^63, Str(x), jq(x));
jmat(M) = {
  my(s = "[");
  for (i = 1, matsize(M)[1],
    s = Str(s, if (i > 1, ",", ""), "[");
    for (j = 1, matsize(M)[2], s = Str(s, if (j > 1, ",", ""), jint(M[i, j])));
    s = Str(s, "]"));
  Str(s, "]");
}
\\ Coefficients, constant term first.
coeffs(f) = Vecrev(Vec(f));

emit(request, reply) = print(request, "\t", reply);

\\ --- factor ---
\\ Signed comparison of coefficient vectors from the top, after the degree.
cmpz(a, b) = if (#a != #b, sign(#a - #b), for (i = 0, #a - 1, my(x = a[#a - i], y = b[#b - i]); if (x != y, return(sign(x - y)))); 0);
factor_reply(f) = {
  my(c = content(f) * sign(pollead(f)), F = factor(f / c), L = vector(#F~, i, [coeffs(F[i,1]), F[i,2]]));
  L = vecsort(L, (u, v) -> cmpz(u[1], v[1]));
  my(s = Str("{\"content\":", jq(c), ",\"factors\":["));
  for (i = 1, #L, s = Str(s, if (i > 1, ",", ""), "[", jzvec(L[i][1]), ",", L[i][2], "]"));
  Str(s, "]}");
}
factor_case(f) = emit(Str("{\"fn\":\"factor\",\"f\":", jzvec(coeffs(f)), "}"), Str("{\"ok\":", factor_reply(f), "}"));

\\ --- factor_mod ---
cmpres(a, b) = if (#a != #b, sign(#a - #b), lex(a, b));
factor_mod_case(f, p) = {
  my(F = factormod(f, p), L = vector(#F~, i, [apply(lift, coeffs(F[i,1])), F[i,2]]));
  L = vecsort(L, (u, v) -> cmpres(u[1], v[1]));
  my(s = "[");
  for (i = 1, #L, s = Str(s, if (i > 1, ",", ""), "[", jnums(L[i][1]), ",", L[i][2], "]"));
  emit(Str("{\"fn\":\"factor_mod\",\"f\":", jzvec(coeffs(f)), ",\"p\":", p, "}"), Str("{\"ok\":", s, "]}"));
}

\\ --- matrices ---
\\ Reduced row echelon form over Q by Gauss-Jordan: [R (non-zero rows), pivot columns].
rref(M) = {
  my(A = M * 1, n = matsize(A)[1], c = matsize(A)[2], r = 0, piv = List());
  for (j = 1, c,
    my(k = 0); for (i = r + 1, n, if (A[i, j] != 0, k = i; break));
    if (!k, next);
    r++;
    my(t = A[k,]); A[k,] = A[r,]; A[r,] = t / t[j];
    for (i = 1, n, if (i != r && A[i, j] != 0, A[i,] -= A[i, j] * A[r,]));
    listput(piv, j));
  [if (r, matrix(r, c, i, j, A[i, j]), matrix(0, c)), Vec(piv)];
}
lcmden(M) = my(d = 1); for (i = 1, matsize(M)[1], for (j = 1, matsize(M)[2], d = lcm(d, denominator(M[i, j])))); d;
mat_request(fn, M) = Str("{\"fn\":\"", fn, "\",\"m\":", jmat(M), "}");
fraction_reply(X) = my(d = lcmden(X)); Str("{\"den\":", jq(d), ",\"rows\":", jrows(d * X), "}");

mat_cases(M) = {
  my(n = matsize(M)[1], c = matsize(M)[2], [R, piv] = rref(M), d = lcmden(R), N = d * R);
  emit(mat_request("mat_rank", M), Str("{\"ok\":", matrank(M), "}"));
  emit(mat_request("mat_rref", M),
       Str("{\"ok\":{\"den\":", jq(d), ",\"pivots\":", jnums(apply(j -> j - 1, piv)), ",\"rows\":", jrows(N), "}}"));
  my(free = setminus(vector(c, j, j), Set(piv)), K = matrix(#free, c));
  for (m = 1, #free, K[m, free[m]] = d; for (i = 1, #piv, K[m, piv[i]] = -N[i, free[m]]));
  if (#free, if (M * K~ != 0 || matrank(K) != #free || matrank(concat(K~, matker(M))) != #free, error("kernel")));
  emit(mat_request("mat_kernel", M), Str("{\"ok\":", jrows(K), "}"));
  if (n == c,
    emit(mat_request("mat_det", M), Str("{\"ok\":", jq(matdet(M)), "}"));
    emit(mat_request("mat_charpoly", M), Str("{\"ok\":", jzvec(coeffs(charpoly(M))), "}"));
    emit(mat_request("mat_inverse", M), Str("{\"ok\":", if (matdet(M), fraction_reply(M^-1), "null"), "}")));
}
solve_case(A, B) = {
  my(reply = if (matdet(A), fraction_reply(matsolve(A, B)), "null"));
  emit(Str("{\"fn\":\"mat_solve\",\"a\":", jmat(A), ",\"b\":", jmat(B), "}"), Str("{\"ok\":", reply, "}"));
}
mul_case(A, B) = emit(Str("{\"fn\":\"mat_mul\",\"a\":", jmat(A), ",\"b\":", jmat(B), "}"), Str("{\"ok\":", jrows(A * B), "}"));

{
  \\ factor
  factor_case(x^4 + 4);
  factor_case(x^6 - 1);
  factor_case(-2*x^2 + 2);
  factor_case(2*x^2 - 2);
  factor_case(x^12 - 1);
  factor_case(-6 * (x^2 + 1)^3 * (x - 2)^2 * (3*x + 5));
  factor_case((x - 10^30) * (x^2 + 3) * (7*x^3 - 2));
  factor_case(x^4 - 10*x^2 + 1);
  factor_case((x^2 - 2)*(x^2 - 3)*(x^2 - 5));
  factor_case(x^2 + x + 1);
  factor_case(-12 + 0*x);
  factor_case(x^5 - 5*x^4 + 10*x^3 - 10*x^2 + 5*x - 1);

  \\ factor_mod
  factor_mod_case(x^4 + 1, 17);
  factor_mod_case(3*x^5 + x + 5, 7);
  factor_mod_case((x^2 + 1)^2 * (x + 3)^3, 5);
  factor_mod_case(x^8 - x, 2);
  factor_mod_case(x^16 + x + 1, 2);
  factor_mod_case(7*x^3 - x + 1, 7);
  factor_mod_case(-x^6 + 2*x^3 - 10^25, 4294967291);
  factor_mod_case(x^10 - 1, 11);
  factor_mod_case(x^4 + 3*x + 2, 65537);

  \\ matrices: Hilbert (scaled to integers) and its integer inverse, Vandermonde, rank-deficient
  my(L = lcm(vector(9, i, i)));
  mat_cases(matrix(5, 5, i, j, L / (i + j - 1)));
  mat_cases(mathilbert(4)^-1);
  mat_cases(mathilbert(6)^-1);
  mat_cases(matrix(5, 5, i, j, [2, 3, 5, 7, 11][i]^(j - 1)));
  mat_cases(matrix(8, 8, i, j, (10^6 + 7*i)^(j - 1)));
  mat_cases([1, 2, 3; 4, 5, 6; 7, 8, 9]);
  mat_cases([1, 2, 3, 4; 2, 4, 6, 8]);
  mat_cases([0, 2, -4, 6; 0, 1, 1, 0; 0, 3, -1, 6]);
  mat_cases([2, 1; 1, 3]);
  mat_cases([1, 2; 2, 4]);
  mat_cases([2, -1, 0, 3; 1, 0, 4, -2; 5, 1, 1, 1; 0, 2, -3, 7]);
  mat_cases(matrix(14, 14, i, j, ((3*i + 5*j)^2 % 23) - 11));
  mat_cases([3, -6; 1, -2; 4, -8; 0, 0]);
  mat_cases(Mat(6));

  \\ mat_solve
  solve_case([2, 1, 1; 1, 3, 2; 1, 0, 0], [4, 1; 5, 2; 6, 3]);
  solve_case(mathilbert(5)^-1, matrix(5, 1, i, j, 1));
  solve_case([3, 1; 2, 5], [1; 0]);
  solve_case([1, 2; 2, 4], [1; 2]);
  solve_case(matrix(6, 6, i, j, (i + 2*j)^2 % 7 - 3), matrix(6, 2, i, j, i - 3*j));

  \\ mat_mul
  mul_case([1, 2, 3; 4, 5, 6], [7, 8; 9, 10; 11, 12]);
  mul_case([3037000499, -3037000500; 1, 2], [3037000499, 2; 3037000500, -1]);
  mul_case(Mat([1; 2; 3]), Mat([4, 5, 6]));
  mul_case(matrix(3, 4, i, j, (i - j)^3), matrix(4, 2, i, j, 2^60 + i*j));
}
quit;
