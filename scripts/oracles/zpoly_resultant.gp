\\ Oracle values for the resultant and real-root tests of arith (engine/arith/tests/zpoly_test.cpp),
\\ from PARI/GP's polresultant and polsturm. Run:  gp -q scripts/oracles/zpoly_resultant.gp
\\ Prints one line per case: coefficients (constant term first) and the value.
co(f) = Vecrev(f);
R = [[x^3 - 2, x^2 + x + 1], [2*x^2 + 1, 4*x], [x^5 - 3*x + 7, -6*x^4 + 11*x^2 - 1], \
     [x^2 - 2*x + 1, 2*x - 2], [(10^40 + 7)*x^3 - x + 5, 3*x^2 - (10^30 + 1)], \
     [x^8 - 17*x^3 + 2^70, x^7 + 1], [5, x^3 + x + 1], [-3*x + 6, 7]];
for (i = 1, #R, print("res ", co(R[i][1]), " ", co(R[i][2]), " ", polresultant(R[i][1], R[i][2])));
\\ Distinct real roots in [a, b] (endpoints not roots).
S = [[x^5 - 5*x^3 + 4*x + 1, -3, 3], [(x^2 - 2)^3 * (x + 5), -10, 10], [(x^2 - 2)^3 * (x + 5), 0, 10], \
     [x^4 + 1, -100, 100], [x^7 - 7*x + 3, -1/3, 1/2], [1000*x^3 - 1001*x^2 + x, -1/7, 1/2]];
for (i = 1, #S, print("sturm ", co(S[i][1]), " ", S[i][2], " ", S[i][3], " ", polsturm(S[i][1], [S[i][2], S[i][3]])));
