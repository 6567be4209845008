# Oracle for the Galois-group engine, degrees 12 and 13: GAP's GaloisType (transgrp).
# Run: gap -q scripts/oracles/galois_gap.g > engine/galois/tests/data/galois_gap.txt
# Each line: coefficients from the constant term up ; n ; k ; source
SetPrintFormattingStatus("*stdout*", false);
LoadPackage("transgrp");
x := Indeterminate(Rationals, "x");
emit := function(f)
  local c;
  c := CoefficientsOfUnivariatePolynomial(f);
  Print(JoinStringsWithSeparator(List(c, String), " "), " ; ", DegreeOfUnivariateLaurentPolynomial(f),
        " ; ", GaloisType(f), " ; GaloisType\n");
end;
for f in [x^12 - 2, x^12 - x - 1, x^12 + 3, x^12 - x + 1, CyclotomicPolynomial(Rationals, 13),
          CyclotomicPolynomial(Rationals, 21), CyclotomicPolynomial(Rationals, 28),
          Value(x^6 - x - 1, x^2 - 3), Value(x^4 + x + 1, x^3 - 2),
          # polsubcyclo(53, 13); polredbest(polclass(-191)); x^13 - 2; x^13 - x - 1
          x^13 + x^12 - 24*x^11 - 19*x^10 + 190*x^9 + 116*x^8 - 601*x^7 - 246*x^6 + 738*x^5 + 215*x^4
            - 291*x^3 - 68*x^2 + 10*x + 1,
          x^13 - 4*x^12 + 4*x^11 - 4*x^10 + 24*x^9 - 75*x^8 + 146*x^7 - 197*x^6 + 191*x^5 - 138*x^4
            + 73*x^3 - 28*x^2 + 7*x - 1,
          x^13 - 2, x^13 - x - 1, x^13 + 3*x + 3] do
  emit(f);
od;
QUIT;
