# Oracle for the permutation-group component: orders, orbits, blocks through point 0,
# primitivity, transitivity, derived series, normal closures and membership, from GAP.
# Run: gap -q scripts/oracles/group_gap.g > engine/group/tests/data/groups_gap.txt
# Points are written 0-based, image lists joined by commas, lists of lists by '|'.
SetPrintFormattingStatus("*stdout*", false);
Reset(GlobalMersenneTwister, 12345);
Reset(GlobalRandomSource, 12345);
imgs := function(g, n) return JoinStringsWithSeparator(List(ListPerm(g, n), x -> String(x - 1)), ","); end;
pts := function(l) return JoinStringsWithSeparator(List(l, x -> String(x - 1)), ","); end;
lists := function(ll) return JoinStringsWithSeparator(List(ll, pts), "|"); end;
emit := function(label, G, n)
  local gens, orbs, blocks, trans, ds, x, nc, yes, no, s;
  gens := GeneratorsOfGroup(G);
  orbs := List(Orbits(G, [1..n]), o -> SortedList(o));
  Sort(orbs, function(a, b) return Minimum(a) < Minimum(b); end);
  if IsTransitive(G, [1..n]) and n > 1 then
    blocks := Set(List(Filtered(Set(Concatenation(List(AllBlocks(G), b -> Orbit(G, Set(b), OnSets)))), b -> 1 in b), Set));
    blocks := Filtered(blocks, b -> Size(b) > 1 and Size(b) < n);
    Sort(blocks, function(a, b) if Size(a) <> Size(b) then return Size(a) < Size(b); fi; return a < b; end);
    trans := Transitivity(G, [1..n]);
  else
    blocks := [];
    trans := 0;
  fi;
  ds := List(DerivedSeriesOfGroup(G), Size);
  x := Random(G);
  nc := Size(NormalClosure(G, Subgroup(G, [x])));
  yes := Random(G);
  no := ();
  if Size(G) < Factorial(n) then
    repeat no := Random(SymmetricGroup(n)); until not no in G;
  fi;
  s := Concatenation(label, ";", String(n), ";",
    JoinStringsWithSeparator(List(gens, g -> imgs(g, n)), "|"), ";",
    String(Size(G)), ";", lists(orbs), ";",
    String(IsPrimitive(G, [1..n])), ";", String(trans), ";", lists(blocks), ";",
    JoinStringsWithSeparator(List(ds, String), ","), ";",
    imgs(x, n), ";", String(nc), ";", imgs(yes, n), ";", imgs(no, n), ";",
    String(no in G));
  Print(s, "\n");
end;
for k in [1 .. NrTransitiveGroups(8)] do
  if k mod 5 = 1 then emit(Concatenation("T8_", String(k)), TransitiveGroup(8, k), 8); fi;
od;
for k in [1 .. NrTransitiveGroups(12)] do
  if k mod 37 = 3 then emit(Concatenation("T12_", String(k)), TransitiveGroup(12, k), 12); fi;
od;
emit("T9_20", TransitiveGroup(9, 20), 9);
emit("T10_30", TransitiveGroup(10, 30), 10);
emit("T15_10", TransitiveGroup(15, 10), 15);
emit("intrans", Group((1,2,3), (4,5), (6,7,8,9)), 10);
emit("wreath", Group((1,2), (1,3)(2,4), (1,5)(2,6)(3,7)(4,8)), 8);
emit("S4xS3", Group((1,2,3,4), (1,2), (5,6,7), (5,6)), 7);
emit("fixedpts", Group((2,4,6), (3,5)), 9);
emit("PGL2_11", PGL(2, 11), 12);
emit("M11", MathieuGroup(11), 11);
emit("M12", MathieuGroup(12), 12);
emit("dih16", DihedralGroup(IsPermGroup, 32), 16);
emit("S6_on_pairs", Action(SymmetricGroup(6), Combinations([1..6], 2), OnSets), 15);
# Orders of the classical families, for the named constructions.
for n in [1 .. 9] do
  Print("named;symmetric;", n, ";", Size(SymmetricGroup(n)), "\n");
  Print("named;alternating;", n, ";", Size(AlternatingGroup(n)), "\n");
  Print("named;cyclic;", n, ";", Size(CyclicGroup(n)), "\n");
  Print("named;dihedral;", n, ";", Size(DihedralGroup(2 * n)), "\n");
od;
for p in [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31] do
  Print("named;agl1;", p, ";", p * (p - 1), "\n");
  Print("named;psl2;", p, ";", Size(PSL(2, p)), "\n");
  Print("named;pgl2;", p, ";", Size(PGL(2, p)), "\n");
od;
for n in [11, 12, 22, 23, 24] do
  Print("named;mathieu;", n, ";", Size(MathieuGroup(n)), "\n");
od;
QUIT;
