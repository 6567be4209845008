"""The JSON function over quadratic class groups, through `call`."""
import json
import time



def test_quadratic_class_group(native):
    # h, cyc and R of PARI/GP's quadclassunit.
    reply = json.loads(native.call('{"fn":"quadratic_class_group","d":"-99999"}'))["ok"]
    assert (reply["h"], reply["cyc"], reply["regulator"], reply["certified"]) == ("224", ["112", "2"], None, True)
    assert reply["assumes"] == ["GRH"]
    real = json.loads(native.call('{"fn":"quadratic_class_group","d":1000000000001}'))["ok"]
    assert (real["h"], real["cyc"]) == ("50280", ["25140", "2"])
    assert abs(float(real["regulator"]) - 14.5086577385244694135) < 1e-12
    assert native.call('{"fn":"quadratic_class_group","d":1}') == '{"error":"1 is a square"}'


def test_ctrl_c_stops_a_long_class_group(native, ctrl_c):
    # A 60-digit discriminant takes minutes; the interrupt ends the call at once.
    d = -(10**60 + 7)
    start = time.monotonic()
    assert ctrl_c(lambda: native.call(json.dumps({"fn": "quadratic_class_group", "d": str(d)})), 1.0) == "interrupted"
    assert time.monotonic() - start < 20
    assert json.loads(native.call('{"fn":"quadratic_class_group","d":-23}'))["ok"]["h"] == "3"
