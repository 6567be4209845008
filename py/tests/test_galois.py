"""The JSON functions over Galois groups and the transitive-group catalogue, through `call`."""
import json
import time



def test_galois_group_and_catalogue_agree(native):
    # x^5 - 2 has group F(5) = 5T3 (PARI/GP polgalois); its reply carries the catalogue entry.
    reply = json.loads(native.call('{"fn":"galois_group","f":[-2,0,0,0,0,1]}'))["ok"]
    assert (reply["n"], reply["k"], reply["order"], reply["name"]) == (5, 3, "20", "F(5) = 5:4")
    assert reply["log"][0] == "discriminant is not a square"
    entry = json.loads(native.call('{"fn":"transitive_group","n":5,"k":3}'))["ok"]
    assert entry["gens"] == reply["gens"] and entry["order"] == reply["order"]
    assert native.call('{"fn":"transitive_group","n":12}') == '{"ok":301}'
    assert native.call('{"fn":"galois_group","f":[-1,0,1]}') == '{"error":"the polynomial must be irreducible"}'


def test_ctrl_c_stops_a_long_galois_proof(native, ctrl_c):
    # x^12 + 3^2000 + 2 with every step proven: the proofs need millions of p-adic digits and
    # run for minutes; the interrupt ends the call at once.
    f = [str(3**2000 + 2)] + [0] * 11 + [1]
    start = time.monotonic()
    assert ctrl_c(lambda: native.call(json.dumps({"fn": "galois_group", "f": f, "proof": True})), 1.0) == "interrupted"
    assert time.monotonic() - start < 20
    assert json.loads(native.call('{"fn":"galois_group","f":[1,0,1]}'))["ok"]["k"] == 1
