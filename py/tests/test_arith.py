"""The JSON functions over the polynomial factoriser and the integer linear algebra, end to end:
through `call` and through the C interface, against the PARI/GP fixture of the engine tests."""
import pathlib
import random
import threading


from test_module import run_host

FIXTURE = pathlib.Path(__file__).resolve().parents[2] / "engine/web/tests/data/arith_gp.txt"


def fixture_cases():
    lines = FIXTURE.read_text().splitlines()
    assert len(lines) > 100
    return [tuple(line.split("\t")) for line in lines]


EXTRA = [
    ('{"fn":"factor","f":"-2,0,2"}', '{"ok":{"content":"2","factors":[[["-1","1"],1],[["1","1"],1]]}}'),
    ('{"fn":"factor","f":[0,0]}', '{"error":"factor of the zero polynomial"}'),
    ('{"fn":"factor_mod","f":[7,14],"p":7}', '{"error":"factor of the zero polynomial (modulo p)"}'),
    ('{"fn":"factor_mod","f":[1,1],"p":4294967311}',
     '{"error":"factor_mod needs a prime p < 2^32, not 4294967311"}'),
    ('{"fn":"mat_det","m":"1,2,3;4,5,6"}', '{"error":"mat_det of a non-square matrix"}'),
    ('{"fn":"mat_rref","m":"1,2;2,4","wire":"csv"}', '{"ok":{"den":"1","pivots":[0],"rows":"1,2"}}'),
    ('{"fn":"mat_mul","a":"1,2,3;4,5,6","b":"1,2,3;4,5,6"}', '{"error":"mat_mul: matrices of incompatible sizes"}'),
    ('{"fn":"poly_mul","a":[1],"b":[1]}', '{"ok":["1"]}'),
    ('{"fn":"poly_divexact","a":[-1,0,1],"b":[1,1],"wire":"csv"}', '{"ok":"-1,1"}'),
    ('{"fn":"poly_divexact","a":[1,0,1],"b":[1,1]}', '{"ok":null}'),
]


def test_call_agrees_with_pari_gp(native):
    for request, reply in fixture_cases() + EXTRA:
        assert native.call(request) == reply, request[:80]


def test_c_interface_gives_the_same_replies(qn_host):
    cases = fixture_cases() + EXTRA
    replies = run_host(qn_host, [request.encode() for request, _ in cases])
    assert replies == [reply.encode() for _, reply in cases]


def test_requests_from_many_threads(native):
    cases = fixture_cases()
    got = {}

    def work(k):
        got[k] = [native.call(request) for request, _ in cases[k::4]]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(4):
        assert got[k] == [reply for _, reply in cases[k::4]]


def test_ctrl_c_cancels_a_long_matrix_request(native, ctrl_c):
    rng = random.Random(5)
    m = ";".join(",".join(str(rng.randint(-999, 999)) for _ in range(400)) for _ in range(400))
    assert ctrl_c(lambda: native.call('{"fn":"mat_charpoly","m":"%s"}' % m), 0.3) == "interrupted"
    assert native.call('{"fn":"mat_det","m":"1,2;3,4"}') == '{"ok":"-2"}'
