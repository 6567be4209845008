"""The JSON functions over integers, lattices, complex roots and prime ideals, through `call`.

Expected values from PARI/GP: factor, ispseudoprime, mathnf, matsnf, qflll, polroots and
idealprimedec.
"""
import json
import time



def ok(native, request):
    reply = json.loads(native.call(json.dumps(request)))
    assert "ok" in reply, reply
    return reply["ok"]


def test_factor_integer_and_is_prime(native):
    assert ok(native, {"fn": "factor_integer", "n": -12}) == [["2", 2], ["3", 1]]
    n = 2**128 + 1
    assert ok(native, {"fn": "factor_integer", "n": str(n)}) == [["59649589127497217", 1], ["5704689200685129054721", 1]]
    assert native.call('{"fn":"factor_integer","n":0}') == '{"error":"factor of 0"}'
    assert ok(native, {"fn": "is_prime", "n": str(2**89 - 1)}) is True
    assert ok(native, {"fn": "is_prime", "n": "1506334550815795554361"}) is False
    assert ok(native, {"fn": "is_prime", "n": -7}) is False


def test_matrices(native):
    assert ok(native, {"fn": "hermite_form", "m": [[2, 5], [0, 3]]}) == [["2", "2"], ["0", "3"]]
    assert ok(native, {"fn": "elementary_divisors", "m": [[2, 0], [0, 3]]}) == ["1", "6"]
    assert ok(native, {"fn": "lll", "m": [[1, 2, 3], [4, 5, 6], [7, 8, 10]]}) == [["0", "0", "1"], ["-1", "1", "0"], ["2", "1", "0"]]
    assert native.call('{"fn":"lll","m":[[1],[1,2]]}') == '{"error":"matrix rows of different lengths"}'


def test_complex_roots(native):
    roots = ok(native, {"fn": "complex_roots", "f": [-1, -1, 0, 0, 0, 1], "digits": 30})
    real = [r for r in roots if r[1] == "0"]
    assert len(roots) == 5 and len(real) == 1
    assert real[0][0] == "1.16730397826141868425604589985"
    assert ok(native, {"fn": "complex_roots", "f": [1, 2, 1]}) == [["-1.00000000000000", "0", 2]]


def test_primes_above(native):
    assert ok(native, {"fn": "primes_above", "f": [1, 0, 1], "p": 5}) == [
        {"e": 1, "f": 1, "p": 5, "pi": ["2", "1"], "pi_den": "1"},
        {"e": 1, "f": 1, "p": 5, "pi": ["-2", "1"], "pi_den": "1"},
    ]
    # x^3 - x^2 - 2x - 8: 2 divides every index, and splits into three primes of degree 1.
    ideals = ok(native, {"fn": "primes_above", "f": [-8, -2, -1, 1], "p": 2})
    assert sorted((i["e"], i["f"]) for i in ideals) == [(1, 1)] * 3
    assert json.loads(native.call('{"fn":"primes_above","f":[1,0,1],"p":4294967311}')) == {
        "error": "primes above p >= 2^32 are not supported (p = 4294967311)"}


def test_nf_data(native):
    # x^3 - x^2 - 2x - 8 (PARI nfinit): disc -503, index 2, basis 1, x, (x + x^2)/2.
    d = ok(native, {"fn": "nf_data", "f": [-8, -2, -1, 1]})
    assert (d["disc"], d["index"], d["den"], d["r1"], d["r2"], d["w"]) == ("-503", "2", "2", 1, 1, 2)
    assert d["basis"] == [["2", "0", "0"], ["0", "1", "1"], ["0", "0", "2"]]
    # The 5th cyclotomic field: w = 10, proven.
    d = ok(native, {"fn": "nf_data", "f": [1, 1, 1, 1, 1]})
    assert (d["w"], d["w_proven"], d["assumes"]) == (10, True, [])


def test_bnf(native):
    # x^3 - 11 (PARI bnfinit): h = 2, regulator 5.5872066260609078...
    b = ok(native, {"fn": "bnf", "f": [-11, 0, 0, 1]})
    assert (b["h"], b["cyc"], b["disc"], b["r1"], b["r2"], b["w"]) == ("2", ["2"], "-3267", 1, 1, 2)
    assert b["regulator"].startswith("5.587206626060")
    assert b["assumes"][0] == "GRH"
    r = ok(native, {"fn": "bnf_relations", "f": [-11, 0, 0, 1], "extra": [101]})
    assert len(r["rels"]) == len(r["elems"]) and [101, 1, 1] in r["fb"]
    assert native.call('{"fn":"bnf_relations","f":[0,1]}') == '{"error":"the degree must be at least 2"}'


def test_ctrl_c_stops_a_long_factorisation(native, ctrl_c):
    # Two 100-bit primes: the elliptic-curve method works for minutes; the interrupt ends it.
    n = 1267650600228229401496703205653 * 2535301200456458802993406410833
    start = time.monotonic()
    assert ctrl_c(lambda: native.call(json.dumps({"fn": "factor_integer", "n": str(n)})), 1.0) == "interrupted"
    assert time.monotonic() - start < 20
    assert ok(native, {"fn": "factor_integer", "n": 6}) == [["2", 1], ["3", 1]]


def test_ctrl_c_stops_a_class_group_computation(native, ctrl_c):
    # x^8 + 100000x + 1 runs for most of a minute (x^8 + 1000x + 1 can now end before the
    # signal); the interrupt ends it early.
    assert ctrl_c(lambda: native.call(json.dumps({"fn": "bnf", "f": [1, 100000, 0, 0, 0, 0, 0, 0, 1]})), 0.3) == "interrupted"
    assert ok(native, {"fn": "bnf", "f": [1, 0, 1]})["w"] == 4
