"""The root function `mpoly_call`: the binary polynomial call from Python, and the same
replies byte for byte through the C interface."""
import inspect
import subprocess

import pytest


def u32(n):
    return n.to_bytes(4, "little")


def frame(op, *args):
    out = u32(len(op)) + op.encode() + u32(len(args))
    for a in args:
        a = a.encode() if isinstance(a, str) else a
        out += u32(len(a)) + a
    return out


def items(reply):
    assert reply[:2] == b"ok", reply
    count, at, out = int.from_bytes(reply[2:6], "little"), 6, []
    for _ in range(count):
        n = int.from_bytes(reply[at : at + 4], "little")
        out.append(reply[at + 4 : at + 4 + n])
        at += 4 + n
    assert at == len(reply)
    return out


def poly(native, nvars, text):
    return items(native.mpoly_call(frame("new", str(nvars), text)))[0]


def text(native, p):
    return items(native.mpoly_call(frame("text", p)))[0].decode()


def test_arithmetic_through_the_call(native):
    x, y = poly(native, 2, "1,0:1"), poly(native, 2, "0,1:1/2")
    s = items(native.mpoly_call(frame("add", x, y)))[0]
    assert text(native, s) == "1,0:1;0,1:1/2"
    p = items(native.mpoly_call(frame("pow", s, "2")))[0]
    assert text(native, p) == "2,0:1;1,1:1;0,2:1/4"
    (q,) = items(native.mpoly_call(frame("divexact", p, s)))
    assert items(native.mpoly_call(frame("eq", q, s))) == [b"1"]
    assert native.mpoly_call(frame("eq", p, p)) == b"ok" + u32(1) + u32(1) + b"1"
    assert native.mpoly_call(request=frame("len", p)) == b"ok" + u32(1) + u32(1) + b"3"


def test_errors_are_replies(native):
    assert native.mpoly_call(b"") == b"ertruncated polynomial"
    assert native.mpoly_call(frame("frobnicate")) == b"erunknown polynomial operation frobnicate"
    assert native.mpoly_call(frame("add")) == b"eradd: missing argument"
    assert native.mpoly_call(frame("pow", poly(native, 1, "1:1"), "-1")) == b"erbad exponent"


def test_gcd_through_the_call(native):
    # (x+y)^2 (x^2+y^2+1) from (x+y)^3 (x-y) (x^2+y^2+1)^2 and (x+y)^2 (x+2y) (x^2+y^2+1) (Singular).
    f = items(native.mpoly_call(frame("mul", poly(native, 2, "1,0:1;0,1:1"), poly(native, 2, "1,0:1;0,1:2"))))[0]
    g = items(native.mpoly_call(frame("gcd", poly(native, 2, "2,1:6"), poly(native, 2, "1,3:4/7"))))[0]
    assert text(native, g) == "1,1:2"
    assert text(native, items(native.mpoly_call(frame("gcd", f, poly(native, 2, "1,0:2;0,1:2"))))[0]) == "1,0:1;0,1:1"
    small = items(native.mpoly_call(frame("newp", "1", "101", "1:1")))[0]
    assert text(native, items(native.mpoly_call(frame("gcd", small, small)))[0]) == "1:1"
    a = items(native.mpoly_call(frame("newp", "2", "1048583", "1,1:2;0,1:2")))[0]
    b = items(native.mpoly_call(frame("newp", "2", "1048583", "0,1:3")))[0]
    assert text(native, items(native.mpoly_call(frame("gcd", a, b)))[0]) == "0,1:1"


def test_factor_through_the_call(native):
    # (x+y)^2 (x-y) over Z (Singular): the unit, then each factor with its multiplicity.
    f = poly(native, 2, "3,0:1;2,1:1;1,2:-1;0,3:-1")
    reply = items(native.mpoly_call(frame("factor", f)))
    assert len(reply) == 5 and text(native, reply[0]) == "0,0:1"
    got = sorted((text(native, reply[i]), reply[i + 1]) for i in (1, 3))
    assert got == [("1,0:1;0,1:-1", b"1"), ("1,0:1;0,1:1", b"2")]
    # x^2 + y^2 = (x + y)^2 modulo 2.
    g = items(native.mpoly_call(frame("newp", "2", "2", "2,0:1;0,2:1")))[0]
    reply = items(native.mpoly_call(frame("factor", g)))
    assert [text(native, reply[1]), reply[2]] == ["1,0:1;0,1:1", b"2"]
    assert native.mpoly_call(frame("factor", poly(native, 2, ""))) == b"erfactor(0)"


def test_request_conversions(native):
    assert str(inspect.signature(native.mpoly_call)) == "(request)"
    req = frame("text", poly(native, 1, "1:3;0:-1"))
    want = native.mpoly_call(req)
    assert want == b"ok" + u32(1) + u32(8) + b"1:3;0:-1"
    assert native.mpoly_call(bytearray(req)) == want
    assert native.mpoly_call(list(req)) == want
    assert native.mpoly_call(tuple(req)) == want

    class Sub(bytes):
        pass

    assert native.mpoly_call(Sub(req)) == want
    with pytest.raises(TypeError):
        native.mpoly_call(req.decode("latin-1"))
    with pytest.raises(OverflowError):
        native.mpoly_call([256])
    with pytest.raises(OverflowError):
        native.mpoly_call([-1])
    with pytest.raises(TypeError):
        native.mpoly_call([1.5])
    with pytest.raises(TypeError):
        native.mpoly_call(12)
    with pytest.raises(TypeError):
        native.mpoly_call()


def run_host(qn_host, requests):
    blob = b"".join(u32(len(r)) + r for r in requests)
    out = subprocess.run([qn_host, "serve-mp"], input=blob, capture_output=True, check=True).stdout
    replies, at = [], 0
    while at < len(out):
        n = int.from_bytes(out[at : at + 4], "little")
        replies.append(out[at + 4 : at + 4 + n])
        at += 4 + n
    return replies


def test_c_interface_matches_python(native, qn_host):
    a, b = poly(native, 3, "2,1,0:3;0,0,1:-1/2;0,0,0:7"), poly(native, 3, "1,0,0:1;0,1,0:-2")
    m = items(native.mpoly_call(frame("newp", "3", "101", "2,0,1:5;0,0,0:-1")))[0]
    # A composite modulus: the gcd answers with an error on both faces, where it once aborted.
    c = items(native.mpoly_call(frame("newp", "2", "1048576", "2,0:1;0,2:6")))[0]
    d = items(native.mpoly_call(frame("newp", "2", "1048576", "1,0:2;0,1:4")))[0]
    assert native.mpoly_call(frame("gcd", c, d)) == b"ergcd over GF(p) needs a prime modulus: 1048576"
    requests = [
        b"", b"ab", frame("mul", a, b), frame("sub", a, b), frame("pow", b, "5"), frame("neg", m),
        frame("divrem", "dp", a, b), frame("mulred", m, m, "1,0,1"), frame("powred", m, "7", "3,1"),
        frame("scale", a, "-3/7"), frame("divexact", a, b), frame("text", a), frame("new", "2", "1,x:1"),
        frame("groebner", "lp", a), frame("mul", a, b) + b"trailing", frame("gcd", a, b), frame("gcd", m, m),
        frame("factor", b), frame("factor", m), frame("gcd", c, d), frame("factor", c),
    ]
    assert run_host(qn_host, requests) == [native.mpoly_call(r) for r in requests]


def test_ctrl_c_cancels_a_long_product(native, ctrl_c):
    # (1 + x + y + z + t + u)^20 squared: seconds of work, cancelled after 0.3 s.
    f = items(native.mpoly_call(frame("pow", poly(native, 5, "1,0,0,0,0:1;0,1,0,0,0:1;0,0,1,0,0:1;0,0,0,1,0:1;"
                                                          "0,0,0,0,1:1;0,0,0,0,0:1"), "20")))[0]
    assert ctrl_c(lambda: native.mpoly_call(frame("mul", f, f)), 0.3) == "interrupted"
    assert native.mpoly_call(frame("len", f)) == b"ok" + u32(1) + u32(5) + b"53130"
