"""The engine's plain-text form of a SymPy expression, shared by the SymPy oracle scripts:
e for Euler's number, e^(...) for the exponential, ^ for powers."""
from sympy.printing.str import StrPrinter


class _Printer(StrPrinter):
    def _print_Exp1(self, e):
        return 'e'

    def _print_exp(self, e):
        return 'e^(' + self._print(e.args[0]) + ')'


def text(e):
    return _Printer().doprint(e).replace('**', '^')
