"""LaTeX of the symbolic engine checked by KaTeX: the LaTeX text of every expression of
the oracle fixture (and of a few constructs the fixture lacks) is rendered by KaTeX with
throwOnError, in node. Writes the texts to engine/sym/tests/data/sym_latex.txt and prints
every text KaTeX refuses (none expected).

    apt-get install katex      # node and the KaTeX package
    PYTHONPATH=build/python python3 scripts/oracles/sym_latex_katex.py
"""
import json
import os
import subprocess

from quorlin import _native

US = "\x1f"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "engine", "sym", "tests", "data")

EXTRA = ["x < 1", "x != y", "x >= y", "alpha_max + Gamma*x_1 + xy", "abs(x) + sgn(x) + heaviside(x)",
         "f(x, y) + diff(f(x, y), x)", "euler_gamma + oo", "e^(x + 1) + (x^y)^z", "(1.5 - 2.5*I)*x",
         "floor(x) + ceil(x) + gamma(x) + factorial(x) + binomial(x, 2) + erf(x)",
         "real(x) + imag(x) + conjugate(x) + atan2(y, x) + asec(x) + acsch(x)"]


def latex_of(text):
    enc = _native.sym_call(US.join(["parse", text])).split(US)
    assert enc[0] == "ok", (text, enc)
    out = _native.sym_call(US.join(["latex", enc[1]])).split(US)
    assert out[0] == "ok", (text, out)
    return out[1]


def main():
    texts = [line.split("\t")[0] for line in open(os.path.join(DATA, "sym_oracle.tsv"))] + EXTRA
    latex = [latex_of(t) for t in texts]
    specials = ["+\\infty", "-\\infty", "\\infty", "\\text{NaN}", "\\mathit{a\\}\\backslash b}"]
    latex += specials
    with open(os.path.join(DATA, "sym_latex.txt"), "w") as f:
        for s in latex:
            f.write(s + "\n")
    script = """
const katex = require('/usr/share/nodejs/katex');
const texts = JSON.parse(require('fs').readFileSync(0, 'utf8'));
let bad = 0;
for (const t of texts) {
  try { katex.renderToString(t, {throwOnError: true}); }
  catch (e) { bad++; console.log('REFUSED ' + t + ' :: ' + e.message); }
}
console.log(texts.length + ' texts, ' + bad + ' refused');
"""
    r = subprocess.run(["node", "-e", script], input=json.dumps(latex), capture_output=True, text=True)
    print(r.stdout, r.stderr)


main()
