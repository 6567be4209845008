"""The root function `sym_call`: the symbolic call from Python, and the same replies
byte for byte through the C interface."""
import inspect
import math
import subprocess

import pytest

US = "\x1f"


def req(*parts):
    return US.join(parts)


CASES = [
    (req("add", "s1:x", "s1:y"), req("ok", "A2{s1:x}{s1:y}")),
    (req("parse", "sin(x)^2"), req("ok", "P{F3:sin1{s1:x}}{n2/1;}")),
    (req("diff", "P{F3:sin1{s1:x}}{n2/1;}", "x"), req("ok", "M3{n2/1;}{F3:sin1{s1:x}}{F3:cos1{s1:x}}")),
    (req("str", "M3{n2/1;}{F3:sin1{s1:x}}{F3:cos1{s1:x}}"), req("ok", "2*cos(x)*sin(x)")),
    (req("frobnicate"), req("err", "ValueError", "unknown operation frobnicate")),
    ("", req("err", "ValueError", "unknown operation ")),
    (req("div", "n1/1;", "n0/1;"), req("err", "ZeroDivisionError", "Symbolic division by zero")),
    (req("parse", "2x"), req("err", "ValueError", "cannot parse '2x' (at position 1)")),
    (req("n", "n1/4;"), req("ok", "2.5e-1", "0e0")),
    (req("latex", "P{s1:x}{n1/2;}"), req("ok", "\\sqrt{x}")),
    (req("factor", "A2{n-1/1;}{P{s1:x}{n2/1;}}"), req("ok", "M2{A2{n-1/1;}{s1:x}}{A2{n1/1;}{s1:x}}")),
    (req("simplify_rational", "M2{P{A2{n-1/1;}{s1:x}}{n-1/1;}}{A2{n-1/1;}{P{s1:x}{n2/1;}}}"),
     req("ok", "A2{n1/1;}{s1:x}")),
    (req("simplify_full", "A2{P{F3:sec1{s1:x}}{n2/1;}}{M2{n-1/1;}{P{F3:tan1{s1:x}}{n2/1;}}}"), req("ok", "n1/1;")),
    (req("degree", "A2{n-1/1;}{P{s1:x}{n2/1;}}", "x"), req("ok", "2")),
    (req("coefficients", "A2{n-1/1;}{P{s1:x}{n2/1;}}", "x"), req("ok", "n-1/1;", "n0/1;", "n1/1;")),
    (req("limit", "P{s1:x}{n-1/1;}", "x", "n0/1;", "-"), req("ok", "c-")),
    (req("limit", "P{s1:x}{n-1/1;}", "x", "n0/1;"), req("ok", "cu")),
    (req("limit", "F3:sin1{s1:x}", "x", "c+"), req("err", "ValueError", "limit does not exist (the function oscillates)")),
    (req("taylor", "P{s1:x}{n-1/1;}", "x", "n0/1;", "2"), req("ok", "P{s1:x}{n-1/1;}")),
    # the antiderivative of x*e^x is (x - 1)*e^x; e^x/x has none in elementary terms
    (req("integrate", "M2{s1:x}{P{ce}{s1:x}}", "x"), req("ok", "M2{P{ce}{s1:x}}{A2{n-1/1;}{s1:x}}")),
    (req("integrate", "M2{P{ce}{s1:x}}{P{s1:x}{n-1/1;}}", "x"),
     req("ok", "F9:integrate2{M2{P{ce}{s1:x}}{P{s1:x}{n-1/1;}}}{s1:x}")),
    (req("integrate_steps", "M2{P{ce}{s1:x}}{P{s1:x}{n-1/1;}}", "x"), "ok"),
    (req("integrate", "P{s1:x}{n2/1;}", "x", "n0/1;", "n1/1;"), req("ok", "n1/3;")),
    (req("integrate", "P{s1:x}{n-2/1;}", "x", "n-1/1;", "n1/1;"), req("err", "ValueError", "Integral is divergent.")),
    # x^2 = 4 has the roots -2 and 2; x + y = 3, x - y = 1 has the one solution x = 2, y = 1
    (req("solve", "1", "R={P{s1:x}{n2/1;}}{n4/1;}", "x"), req("ok", "2", "1", "R={s1:x}{n-2/1;}", "1", "R={s1:x}{n2/1;}")),
    (req("solve", "2", "R={A2{s1:x}{s1:y}}{n3/1;}", "R={A2{s1:x}{M2{n-1/1;}{s1:y}}}{n1/1;}", "x", "y"),
     req("ok", "1", "2", "R={s1:x}{n2/1;}", "R={s1:y}{n1/1;}")),
    (req("solve", "3", "s1:x"), req("err", "ValueError", "solve: missing argument")),
]


@pytest.mark.parametrize("request_text,reply", CASES)
def test_sym_call_replies(native, request_text, reply):
    assert native.sym_call(request_text) == reply
    assert native.sym_call(request=request_text) == reply


def test_sym_call_arguments(native):
    assert str(inspect.signature(native.sym_call)) == "(request)"
    with pytest.raises(TypeError):
        native.sym_call(b"neg")
    with pytest.raises(TypeError):
        native.sym_call()
    with pytest.raises(UnicodeEncodeError):
        native.sym_call("\ud800")


def test_pysrc_evaluates_to_the_value(native):
    """The Python source of an expression evaluates, with the names it relies on bound,
    to the engine's own numeric value."""
    env = {"_m": math, "_sgn": lambda v: (v > 0) - (v < 0), "_gamma": math.gamma, "_v_x": 0.7, "_v_y": 1.3}
    for text in ["x^2 + 2*x*y - 1/3", "sin(x)*cos(y)^2 + e^x", "sqrt(x + y) / atan2(y, x)", "sec(x) + acot(y)",
                 "factorial(y) + abs(x - y) + sgn(x - 1) + heaviside(x)", "log(y)^(3/2) + floor(y) * erf(x)"]:
        enc = native.sym_call(req("parse", text)).split(US)[1]
        src = native.sym_call(req("pysrc", enc)).split(US)[1]
        sub = native.sym_call(req("subs", enc, "s1:x", "f3fe6666666666666;", "s1:y", "f3ff4cccccccccccd;")).split(US)[1]
        re_, im_ = native.sym_call(req("n", sub)).split(US)[1:]
        assert float(im_) == 0.0
        assert math.isclose(eval(src, dict(env)), float(re_), rel_tol=1e-12), text


def run_host(qn_host, requests):
    blob = b"".join(len(r).to_bytes(4, "little") + r for r in requests)
    out = subprocess.run([qn_host, "serve-sym"], input=blob, capture_output=True, check=True).stdout
    replies, at = [], 0
    while at < len(out):
        n = int.from_bytes(out[at : at + 4], "little")
        replies.append(out[at + 4 : at + 4 + n])
        at += 4 + n
    return replies


def test_c_interface_matches_python(native, qn_host):
    texts = [t for t, _ in CASES] + [
        req("expand", "P{A3{s1:x}{s1:y}{n1/1;}}{n3/1;}"),
        req("pysrc", "P{s1:x}{n-1/2;}"),
        req("eval_many", "F3:sin1{s1:x}", "x", "0,1.5,abc"),
        req("neg", ""),
        req("subs", "s1:x", "s1:x"),
    ]
    replies = run_host(qn_host, [t.encode() for t in texts])
    assert replies == [native.sym_call(t).encode() for t in texts]
    assert run_host(qn_host, [b"neg\x1f\xff"]) == [native.sym_call("").encode()]


def test_ctrl_c_cancels_a_long_factorisation(native, ctrl_c):
    # an irreducible polynomial of degree 3000 with every term present: its distinct-degree
    # splits take seconds, far longer than the signal's delay
    dense = "+".join("%d*x^%d" % (k * 7919 % 97 + 1, k) for k in range(3001))
    enc = native.sym_call(req("parse", dense)).split(US)[1]
    assert ctrl_c(lambda: native.sym_call(req("factor", enc)), 0.3) == "interrupted"
    assert native.sym_call(req("neg", "s1:x")) == req("ok", "M2{n-1/1;}{s1:x}")


def test_ctrl_c_cancels_a_long_expansion(native, ctrl_c):
    factors = ["(a%d + b%d + c%d + d%d)" % (k, k, k, k) for k in range(10)]
    enc = native.sym_call(req("parse", "*".join(factors))).split(US)[1]
    assert ctrl_c(lambda: native.sym_call(req("expand", enc)), 0.3) == "interrupted"
    assert native.sym_call(req("neg", "s1:x")) == req("ok", "M2{n-1/1;}{s1:x}")


def test_desolve_initial_value_problem(native):
    """y'' + y = 0 with y(0) = 1, y'(0) = 0 is cos(x), by the symbolic call from Python."""
    enc = lambda text: native.sym_call(req("parse", text)).split(US)[1]
    reply = native.sym_call(req("desolve", enc("diff(y(x), x, 2) + y(x) == 0"), "y", "x", enc("0"), enc("1"), enc("0")))
    assert reply == req("ok", enc("cos(x)"))
    assert native.sym_call(req("desolve", enc("y(x)^2 == x"), "y", "x")) == req(
        "err", "ValueError", "desolve: no derivative of the function in the equation")
