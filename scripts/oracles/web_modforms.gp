\\ Oracle for the JSON and Python modular-forms functions "dims" and "characters".
\\ Run: gp -q scripts/oracles/web_modforms.gp > engine/web/tests/data/modforms_dims.txt
\\
\\ For every level N <= 80, one line per Galois orbit of Dirichlet characters mod N:
\\   N o c e r g_1 .. g_r v_1 .. v_r : S2 E2 New2 S3 E3 New3 S4 E4 New4
\\ The representative takes the value exp(2 pi i v_j / o) at PARI's generator g_j of
\\ (Z/NZ)^* (znstar(N,1).gen), o its exact order, c its conductor, e = 1 when it is even;
\\ then dim S_k, dim E_k and dim S_k^new over C (mfdim flags 1, 3 and 0) for k = 2, 3, 4.
default(parisize, 2*10^8);
{
for (N = 1, 80,
  my(G = znstar(N, 1), cyc = G.cyc, seen = Map(), r = #G.gen);
  forvec(x = vector(#cyc, j, [0, cyc[j] - 1]),
    my(chi = x);
    if (mapisdefined(seen, chi), next);
    my(vals = vector(r, j, chareval(G, chi, lift(G.gen[j]))));
    my(o = charorder(G, chi));
    for (a = 1, o, if (gcd(a, o) == 1, mapput(seen, vector(#cyc, j, (a * chi[j]) % cyc[j]), 1)));
    my(c = zncharconductor(G, chi), e = if (zncharisodd(G, chi), 0, 1));
    print1(N, " ", o, " ", c, " ", e, " ", r);
    for (j = 1, r, print1(" ", lift(G.gen[j])));
    for (j = 1, r, print1(" ", vals[j] * o));
    print1(" :");
    for (k = 2, 4,
      print1(" ", mfdim([N, k, [G, chi]], 1), " ", mfdim([N, k, [G, chi]], 3), " ", mfdim([N, k, [G, chi]], 0)));
    print()));
}
quit;
