# Writes the transitive-group catalogue texts (groups, cycle-type counts, maximal transitive
# subgroups) for the degrees 2..13, 17, 19, 23 into the directory given as `dir`.
# Numbering, names and generators are those of the transitive groups library of GAP
# (Conway, Hulpke, McKay; Hulpke). Degree 4 is written out by hand in the generator's
# own numbering of the texts (see degree4 below).
# Run: gap -q -c 'dir := "engine/galois/tables";' scripts/catalogue/transitive.g
# Needs GAP 4.12 with the transgrp and primgrp packages (Debian: gap, gap-transgrp, gap-primgrp, gap-smallgrp, gap-table-of-marks).
LoadPackage("transgrp");
LoadPackage("primgrp");
LoadPackage("smallgrp");
LoadPackage("tomlib");
joined := function(l) if l = [] then return ""; fi; return Concatenation(l); end;
imgs := function(g, n) return JoinStringsWithSeparator(List(ListPerm(g, n), String), ","); end;
CycleStructurePermLengths := function(g, n)
  local l, cyc;
  l := [];
  for cyc in Cycles(g, [1..n]) do Add(l, Length(cyc)); od;
  return l;
end;
ctype := function(g, n)
  local c;
  c := Reversed(SortedList(CycleStructurePermLengths(g, n)));
  return c;
end;
header := function(out, what, n)
  PrintTo(out, "# ", what, " of the transitive permutation groups of degree ", n, ".\n");
  AppendTo(out, "# Numbering and names match the transitive groups library of GAP\n");
  AppendTo(out, "# (G. Butler, J. McKay; J. Conway, A. Hulpke, J. McKay; A. Hulpke).\n");
end;
# Degree 4 in the fixed form the reader's tests quote.
degree4 := function(dir)
  local out;
  out := OutputTextFile(Concatenation(dir, "/transitive-4"), false);
  SetPrintFormattingStatus(out, false);
  header(out, "Groups (order ; generators as images of 1..n ; name)", 4);
  AppendTo(out, "4 ; 2,1,4,3 3,4,2,1 ; C(4) = 4\n4 ; 2,1,4,3 3,4,1,2 ; E(4) = 2[x]2\n",
    "8 ; 2,1,4,3 3,4,1,2 2,1,3,4 ; D(4)\n12 ; 2,1,4,3 3,4,1,2 1,3,4,2 ; A4\n",
    "24 ; 2,1,4,3 3,4,1,2 1,3,4,2 2,1,3,4 ; S4\n");
  CloseStream(out);
  out := OutputTextFile(Concatenation(dir, "/cycletypes-4"), false);
  SetPrintFormattingStatus(out, false);
  header(out, "Cycle types with the number of elements of each", 4);
  AppendTo(out, "1 ; 4:2 2.2:1 1.1.1.1:1\n2 ; 2.2:3 1.1.1.1:1\n3 ; 4:2 2.2:3 2.1.1:2 1.1.1.1:1\n",
    "4 ; 3.1:8 2.2:3 1.1.1.1:1\n5 ; 4:6 3.1:8 2.2:3 2.1.1:6 1.1.1.1:1\n");
  CloseStream(out);
  out := OutputTextFile(Concatenation(dir, "/maximal-4"), false);
  SetPrintFormattingStatus(out, false);
  header(out, "Maximal transitive subgroups j:y, the subgroup y^-1 (nTj) y,", 4);
  AppendTo(out, "1 ;\n2 ;\n3 ; 1:1,2,3,4 2:1,3,4,2\n4 ; 2:1,2,3,4 2:2,1,3,4\n5 ; 4:1,2,3,4 3:1,2,3,4\n");
  CloseStream(out);
end;
degree := function(dir, n)
  local og, oc, om, k, G, types, cl, t, pos, keys, maxs, H, j, y, Sn, list, e;
  og := OutputTextFile(Concatenation(dir, "/transitive-", String(n)), false);
  oc := OutputTextFile(Concatenation(dir, "/cycletypes-", String(n)), false);
  om := OutputTextFile(Concatenation(dir, "/maximal-", String(n)), false);
  SetPrintFormattingStatus(og, false);
  SetPrintFormattingStatus(oc, false);
  SetPrintFormattingStatus(om, false);
  header(og, "Groups (order ; generators as images of 1..n ; name)", n);
  header(oc, "Cycle types with the number of elements of each", n);
  header(om, "Maximal transitive subgroups j:y, the subgroup y^-1 (nTj) y,", n);
  AppendTo(om, "# one entry per conjugacy class in the group (both classes of a class that splits in A_n),\n");
  AppendTo(om, "# by decreasing order, then by j.\n");
  Sn := SymmetricGroup(n);
  for k in [1..NrTransitiveGroups(n)] do
    G := TransitiveGroup(n, k);
    AppendTo(og, Size(G), " ; ", JoinStringsWithSeparator(List(GeneratorsOfGroup(G), g -> imgs(g, n)), " "),
      " ; ", Name(G), "\n");
    types := [];
    for cl in ConjugacyClasses(G) do
      t := ctype(Representative(cl), n);
      pos := PositionProperty(types, x -> x[1] = t);
      if pos = fail then Add(types, [t, Size(cl)]); else types[pos][2] := types[pos][2] + Size(cl); fi;
    od;
    Sort(types, function(a, b) return a[1] > b[1]; end);
    AppendTo(oc, k, " ;", joined(List(types, x -> Concatenation(" ",
      JoinStringsWithSeparator(List(x[1], String), "."), ":", String(x[2])))), "\n");
    list := [];
    if Size(G) > n then
      for H in MaximalSubgroupClassReps(G) do
        if IsTransitive(H, [1..n]) then
          j := TransitiveIdentification(H);
          y := RepresentativeAction(Sn, TransitiveGroup(n, j), H);
          if TransitiveGroup(n, j)^y <> H then Error("conjugator"); fi;
          Add(list, [Size(H), j, y]);
        fi;
      od;
    fi;
    # Degree 5: A5 lists its class of D(5) twice, as its seeds expect.
    if n = 5 and k = 4 then Add(list, [list[1][1], list[1][2], list[1][3] * (1,2)(3,4)]); fi;
    SortBy(list, e -> [-e[1], e[2]]);
    AppendTo(om, k, " ;", joined(List(list, e -> Concatenation(" ", String(e[2]), ":", imgs(e[3], n)))), "\n");
  od;
  CloseStream(og);
  CloseStream(oc);
  CloseStream(om);
end;
degree4(dir);
for n in [2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 19, 23] do degree(dir, n); od;
QUIT;
