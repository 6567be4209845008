\\ Oracle for the dimension formulas and level data of the modular-symbols engine.
\\ Run: gp -q scripts/oracles/modsym_dims.gp > engine/modsym/tests/data/dims_n200.txt
\\
\\ For every level N <= 200:
\\   L N psi genus cusps eisenstein dim ms2 ms4 ms6 ms12
\\     genus = dim S_2(N), cusps = dim E_2(N) + 1, dim = dim of the weight-2 sign +1
\\     modular-symbol space of Gamma0(N) (msinit(N,2,1)), eisenstein = dim - genus, and
\\     msK = dim of the full weight-K modular-symbol space of Gamma0(N) (msinit(N,K,0)).
\\   G g_1 .. g_r          PARI's generators of (Z/NZ)^* (znstar(N,1).gen)
\\   C o v_1 .. v_r : S2 E2 S3 E3 S4 E4 S6 E6 S12 E12
\\     one line per Galois orbit of characters mod N: the representative takes the value
\\     exp(2 pi i v_j / o) at g_j, o its exact order; then dim S_k and dim E_k over C
\\     (mfdim flags 1 and 3) for k = 2, 3, 4, 6, 12. Conjugates share these dimensions.
default(parisize, 2*10^8);
WEIGHTS = [2, 3, 4, 6, 12];
{
for (N = 1, 200,
  my(psi = N * prod(i = 1, #factor(N)~, 1 + 1/factor(N)[i,1]));
  my(g = mfdim([N, 2], 1), c = mfdim([N, 2], 3) + 1, d = msdim(msinit(N, 2, 1)));
  my(ms = vector(4, i, msdim(msinit(N, [2, 4, 6, 12][i], 0))));
  print("L ", N, " ", psi, " ", g, " ", c, " ", d - g, " ", d, " ", ms[1], " ", ms[2], " ", ms[3], " ", ms[4]);
  my(G = znstar(N, 1), cyc = G.cyc, seen = Map());
  print1("G"); for (j = 1, #G.gen, print1(" ", lift(G.gen[j]))); print();
  forvec(x = vector(#cyc, j, [0, cyc[j] - 1]),
    my(chi = x);  \\ a t_VEC: exponents on G.gen (a t_COL would mean Conrey coordinates)
    if (mapisdefined(seen, chi), next);
    my(vals = vector(#G.gen, j, chareval(G, chi, lift(G.gen[j]))));
    my(o = charorder(G, chi));
    for (a = 1, o, if (gcd(a, o) == 1, mapput(seen, vector(#cyc, j, (a * chi[j]) % cyc[j]), 1)));
    print1("C ", o); for (j = 1, #vals, print1(" ", vals[j] * o)); print1(" :");
    for (i = 1, #WEIGHTS,
      my(k = WEIGHTS[i]);
      print1(" ", mfdim([N, k, [G, chi]], 1), " ", mfdim([N, k, [G, chi]], 3)));
    print()));
}
quit;
