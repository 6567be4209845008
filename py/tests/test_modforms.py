"""The submodules modsym and mf, and the JSON modular-forms functions from Python: results,
key orders, errors, cancellation, thread counts, and the C interface giving the same replies."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from test_module import run_host

P = 67108859  # 2^26 - 5


def charpoly_hash(coeffs):
    h = 0
    for c in coeffs:
        h = (h * 1000003 + c) % (2**61 - 1)
    return h


def test_functions_signatures_and_docstrings(native):
    ms, mf = native.modsym, native.mf
    assert ms.__all__ == [
        "hecke_charpoly", "charpoly_exact", "batch_exact", "level_data", "commute", "estimate", "rational_newforms"
    ]
    assert mf.__all__ == ["characters", "dims", "charpoly_mod", "charpoly", "newspace", "newforms"]
    signatures = {
        ms.hecke_charpoly: "(n, q, p=67108859, threads=0)",
        ms.charpoly_exact: "(n, q, threads=0)",
        ms.batch_exact: "(levels, q, threads=0)",
        ms.level_data: "(n)",
        ms.commute: "(n, q, r, p=67108859, threads=0)",
        ms.estimate: "(n, q)",
        mf.characters: "(n)",
        mf.dims: "(n, k, chi=None)",
        mf.charpoly_mod: "(n, k, q, chi=None, sign=0, threads=0)",
        mf.charpoly: "(n, k, q, chi=None, sign=0, threads=0)",
        mf.newspace: "(n, k, factor, chi=None, threads=0)",
        mf.newforms: "(n, k, factor, chi=None, bound=100, threads=0)",
    }
    for f, sig in signatures.items():
        assert f.__text_signature__ == sig, f.__name__
    assert ms.batch_exact.__doc__ == (
        'charpoly_exact for many levels in parallel; failures are {"n", "error"} dicts.'
    )
    assert mf.characters.__doc__ == (
        "Galois-orbit representatives of the Dirichlet characters mod n, as\n"
        "dicts with order, conductor, parity and (gens, vals) for `chi=`."
    )
    assert mf.newspace.__doc__ == (
        "Galois orbits of newforms in S_k^new(N, [chi]): dimensions over Q and\n"
        "each orbit's charpoly over Q of the Hecke operator T = sum r T_q."
    )
    assert mf.newforms.__doc__ == (
        "newspace(...) plus the trace form tr a_1..a_B of each orbit; orbits in\n"
        "LMFDB order (by dimension, then trace form)."
    )


def test_hecke_charpoly(native):
    r = native.modsym.hecke_charpoly(11, 2)
    assert list(r) == ["symbols", "gens", "dim", "charpoly", "hash", "eisenstein_root", "ms"]
    # x^2 - x - 6 = (x - 3)(x + 2) modulo 2^26 - 5 (PARI/GP: charpoly(mshecke(msinit(11,2,1),2))).
    assert r["charpoly"] == [P - 6, P - 1, 1]
    assert (r["symbols"], r["dim"], r["eisenstein_root"]) == (12, 2, True)
    assert r["hash"] == charpoly_hash(r["charpoly"]) == 239875495584181673
    assert len(r["ms"]) == 3 and all(isinstance(t, float) and t >= 0.0 for t in r["ms"])
    assert native.modsym.hecke_charpoly(11, 2, 7)["charpoly"] == [1, 6, 1]
    assert native.modsym.hecke_charpoly(n=11, q=2, p=P, threads=1)["charpoly"] == r["charpoly"]
    r = native.modsym.hecke_charpoly(389, 2)
    assert len(r["charpoly"]) == r["dim"] + 1 == 34 and r["charpoly"][-1] == 1
    assert r["hash"] == charpoly_hash(r["charpoly"])


def test_exact_polynomials(native):
    r = native.modsym.charpoly_exact(11, 2)
    assert list(r) == ["n", "q", "genus", "cusps", "eisenstein", "dim", "charpoly", "primes_used", "bound_bits",
                       "status", "checks"]
    assert r["charpoly"] == [-6, -1, 1] and r["status"] == "proven"
    assert (r["n"], r["q"], r["genus"], r["cusps"], r["eisenstein"], r["dim"]) == (11, 2, 1, 2, 1, 2)
    assert isinstance(r["bound_bits"], float) and all(isinstance(c, str) for c in r["checks"])
    # Level 389 (PARI/GP): (x - 3)(x + 2)(x^2 - 2)(x^3 - 4x - 2) times irreducible factors of
    # degrees 6 and 20.
    r = native.modsym.charpoly_exact(389, 2)
    reply = json.loads(native.call(json.dumps({"fn": "factor", "f": [str(c) for c in r["charpoly"]]})))
    factors = {tuple(int(c) for c in f): m for f, m in reply["ok"]["factors"]}
    assert sorted(len(f) - 1 for f in factors) == [1, 1, 2, 3, 6, 20]
    for g in ((-3, 1), (2, 1), (-2, 0, 1), (-2, -4, 0, 1)):
        assert factors.get(g) == 1, g
    assert r["status"] == "proven"


def test_batch_exact(native):
    b = native.modsym.batch_exact
    assert b([], 2) == []
    got = b([37, 11, 2**31 + 1, 37], 2)
    assert [g.get("charpoly") for g in got] == [[0, -6, -1, 1], [-6, -1, 1], None, [0, -6, -1, 1]]
    assert got[2] == {"n": 2147483649, "error": "level N = 2147483649 out of range"}
    assert list(got[2]) == ["n", "error"]
    assert got[1] == native.modsym.charpoly_exact(11, 2)
    assert b((11, 37), 4) == [
        {"n": 11, "error": "q = 4 must be a prime below 2^30 not dividing N = 11"},
        {"n": 37, "error": "q = 4 must be a prime below 2^30 not dividing N = 37"},
    ]
    with pytest.raises(ValueError, match="^the level must be a positive integer$"):
        b([11, 0], 2)
    for bad in ("11", 11, [11, "x"], None):
        with pytest.raises(TypeError, match="levels"):
            b(bad, 2)
    with pytest.raises(OverflowError, match="levels"):
        b([-1], 2)


def test_quick_functions(native):
    ms = native.modsym
    assert ms.level_data(11) == {"psi": 12, "genus": 1, "cusps": 2, "eisenstein": 1, "dim": 2}
    assert list(ms.level_data(37)) == ["psi", "genus", "cusps", "eisenstein", "dim"]
    e = ms.estimate(11, 2)
    assert list(e) == ["symbols", "dim", "genus", "primes", "primes_max", "bytes_modp", "bytes_exact",
                       "seconds_modp", "seconds_exact"]
    assert (e["symbols"], e["dim"], e["genus"]) == (12, 2, 1)
    assert ms.commute(37, 2, 3) is True


ERRORS = [
    ("modsym.hecke_charpoly", (0, 2), ValueError, "the level must be a positive integer"),
    ("modsym.hecke_charpoly", (11, 2, 4), ValueError, "p = 4 must be an odd prime below 2^31"),
    ("modsym.hecke_charpoly", (11, 2, 2), ValueError, "p = 2 must be an odd prime below 2^31"),
    ("modsym.hecke_charpoly", (11, 11), ValueError, "q = 11 must be a prime below 2^30 not dividing N = 11"),
    ("modsym.hecke_charpoly", (2**32, 3), ValueError, "level N = 4294967296 out of range"),
    ("modsym.hecke_charpoly", (11, 2, None), TypeError, "argument 'p' must be int, not NoneType"),
    ("modsym.hecke_charpoly", ("11", 2), TypeError, "argument 'n' must be int, not str"),
    ("modsym.hecke_charpoly", (11, -2), OverflowError, "argument 'q'"),
    ("modsym.charpoly_exact", (0, 2), ValueError, "the level must be a positive integer"),
    ("modsym.charpoly_exact", (22, 2), ValueError, "q = 2 must be a prime below 2^30 not dividing N = 22"),
    ("modsym.charpoly_exact", (11, 2.0), TypeError, "argument 'q' must be int, not float"),
    ("modsym.level_data", (0,), ValueError, "the level must be a positive integer"),
    ("modsym.level_data", (2**31 + 1,), ValueError, "level N = 2147483649 out of range"),
    ("modsym.commute", (0, 2, 3), ValueError, "the level must be a positive integer"),
    ("modsym.commute", (37, 2, 37), ValueError, "q = 37 must be a prime below 2^30 not dividing N = 37"),
    ("modsym.estimate", (0, 2), ValueError, "level N = 0 out of range"),
    ("modsym.estimate", (22, 2), ValueError, "q = 2 must be a prime below 2^30 not dividing N = 22"),
    ("mf.characters", (0,), ValueError, "the level must be a positive integer"),
    ("mf.characters", (10**7 + 1,), ValueError, "characters: the modulus must be at most 10^7"),
    ("mf.dims", (0, 1), ValueError, "the level must be a positive integer"),
    ("mf.dims", (1, 2**31), ValueError, "the weight must be an integer 2 <= k < 2^31"),
    ("mf.dims", (10**7 + 1, 2), ValueError, "level N = 10000001 out of range"),
    ("mf.dims", (5, 2, (3, [2], [1])), ValueError, "zeta_3^1 is not a value of a character mod 5"),
    ("mf.dims", (5, 2, (4, [2, 2], [1, 2])), ValueError, "inconsistent values at 2"),
    ("mf.dims", (5, 2, (0, [], [])), ValueError, "a character is (order >= 1, gens, vals) with as many vals as gens"),
    ("mf.dims", (7, 2, (2, [3] * 33, [0] * 33)), ValueError, "a character is given by at most 32 generators: 33"),
    ("mf.dims", (5, 2, [4, [2], [1]]), TypeError, "argument 'chi'"),
    ("mf.dims", (5, 2, (4, [2])), ValueError, "argument 'chi'"),
    ("mf.dims", (5, 2, (4, "2", [1])), TypeError, "argument 'chi'"),
    ("mf.dims", (5, 2, (4, [-2], [1])), OverflowError, "argument 'chi'"),
    ("mf.charpoly", (11, 2, 2, None, 2), ValueError, "need k >= 2, a character mod N and sign in {-1, 0, 1}"),
    ("mf.charpoly", (11, 2, 2, None, 2**31), OverflowError, "argument 'sign'"),
    ("mf.charpoly", (11, 2, 4), ValueError, "q = 4 must be a prime below 2^30"),
    ("mf.charpoly", (11, 1, 2), ValueError, "the weight must be an integer 2 <= k < 2^31"),
    ("mf.charpoly", (11, 2, 2, [1, [], []]), TypeError, "argument 'chi'"),
    ("mf.charpoly_mod", (11, 2, 4), ValueError, "q = 4 must be a prime below 2^30"),
    ("mf.charpoly_mod", (0, 2, 2), ValueError, "the level must be a positive integer"),
    ("mf.charpoly_mod", (10**7 + 1, 2, 2), ValueError, "level N = 10000001 out of range"),
    ("mf.charpoly_mod", (11, 2, 2, None, 0, -1), OverflowError, "argument 'threads'"),
]


@pytest.mark.parametrize("name,args,kind,message", ERRORS)
def test_errors(native, name, args, kind, message):
    sub, fn = name.split(".")
    with pytest.raises(kind) as e:
        getattr(getattr(native, sub), fn)(*args)
    assert type(e.value) is kind
    if kind is ValueError and not message.startswith("argument"):
        assert str(e.value) == message
    else:
        assert message in str(e.value)


def test_characters_and_dims(native):
    mf = native.mf
    assert mf.characters(1) == [{"order": 1, "conductor": 1, "even": True, "gens": [], "vals": [], "chi": (1, [], [])}]
    five = mf.characters(5)
    assert [c["order"] for c in five] == [1, 4, 2]
    assert list(five[1]) == ["order", "conductor", "even", "gens", "vals", "chi"]
    assert five[1]["chi"] == (4, [2], [1]) and five[1]["even"] is False
    d = mf.dims(11, 2)
    assert d == {"order": 1, "conductor": 1, "cusp": 1, "eisenstein": 1, "modsym": 3, "new": 1}
    assert list(d) == ["order", "conductor", "cusp", "eisenstein", "modsym", "new"]
    # A quadratic character given with order 4 reports its exact order.
    assert mf.dims(5, 4, chi=(4, [2], [2]))["order"] == 2
    for n in (8, 63, 120):
        for c in mf.characters(n):
            got = mf.dims(n, 3, c["chi"])
            assert (got["order"], got["conductor"]) == (c["order"], c["conductor"])


def test_general_weight_and_character(native):
    mf = native.mf
    # T_2 on M_2(11), sign 0: x^3 + x^2 - 8x - 12 (PARI/GP).
    r = mf.charpoly(11, 2, 2)
    assert list(r) == ["m", "dim", "coeffs", "primes_used", "status", "checks"]
    assert (r["m"], r["dim"], r["coeffs"], r["status"]) == (1, 3, [[-12], [-8], [1], [1]], "proven")
    ell = 2**31 - 1
    r = mf.charpoly_mod(11, 2, 2)
    assert list(r) == ["dim", "ell", "zeta", "charpoly"]
    assert r == {"dim": 3, "ell": ell, "zeta": 1, "charpoly": [ell - 12, ell - 8, 1, 1]}
    # A character of order 6 mod 13: the exact polynomial over Z[zeta_6] reduces to the modular
    # one under zeta_6 -> zeta.
    chi = mf.characters(13)[-1]["chi"]
    exact = mf.charpoly(13, 2, 2, chi)
    mod = mf.charpoly_mod(13, 2, 2, chi=chi, sign=0)
    m, ell, zeta = exact["m"], mod["ell"], mod["zeta"]
    assert (ell - 1) % m == 0 and pow(zeta, m, ell) == 1
    assert all(pow(zeta, m // t, ell) != 1 for t in (2, 3) if m % t == 0)
    assert [sum(c * pow(zeta, i, ell) for i, c in enumerate(row)) % ell for row in exact["coeffs"]] == mod["charpoly"]


def test_thread_counts_give_identical_results(native):
    ms = native.modsym
    assert ms.charpoly_exact(389, 2, threads=1) == ms.charpoly_exact(389, 2, threads=4)
    assert ms.batch_exact([11, 37, 43], 3, threads=1) == ms.batch_exact([11, 37, 43], 3, 4)

    def strip(r):
        del r["ms"]
        return r

    assert strip(ms.hecke_charpoly(997, 5, threads=1)) == strip(ms.hecke_charpoly(997, 5, threads=4))
    assert ms.commute(389, 2, 3, threads=1) == ms.commute(389, 2, 3, threads=4) is True
    chi = (6, [8, 10], [0, 1])  # odd, of order 6 mod 21: M_3 has dimension 10
    assert native.mf.charpoly(21, 3, 2, chi, threads=1) == native.mf.charpoly(21, 3, 2, chi, threads=4)
    assert native.mf.charpoly_mod(21, 3, 5, chi, 1, 1) == native.mf.charpoly_mod(21, 3, 5, chi, 1, 4)
    with pytest.raises(ValueError, match="threads must be at most 1024"):
        ms.charpoly_exact(11, 2, threads=1025)


def test_json_functions_from_python(native):
    # The road of one request: JSON "charpoly" at level 11, q = 2.
    reply = json.loads(native.call('{"fn":"charpoly","n":11,"q":2}'))["ok"]
    assert reply["coeffs"] == [["-12"], ["-8"], ["1"], ["1"]]
    assert (reply["dim"], reply["m"], reply["status"]) == (3, 1, "proven")
    reply = json.loads(native.call('{"fn":"charpoly_exact","n":11,"q":2}'))["ok"]
    assert reply["charpoly"] == ["-6", "-1", "1"] and reply["status"] == "proven"
    assert native.call('{"fn":"weight2","n":11,"q":2}') == native.call('{"fn":"charpoly_exact","n":11,"q":2}')
    py = native.modsym.charpoly_exact(11, 2)
    assert [int(c) for c in reply["charpoly"]] == py["charpoly"]
    assert reply["checks"] == py["checks"] and reply["bound_bits"] == py["bound_bits"]


# Modular-forms requests whose replies the C interface must reproduce byte for byte.
HOST_REQUESTS = [
    '{"fn":"dims","n":11}',
    '{"fn":"dims","n":63,"k":3,"chi":[6,[10,29],[1,3]]}',
    '{"fn":"dims","n":10000001}',
    '{"fn":"characters","n":120}',
    '{"fn":"characters","n":10000001}',
    '{"fn":"level_data","n":37}',
    '{"fn":"charpoly_exact","n":389,"q":2}',
    '{"fn":"weight2","n":22,"q":2}',
    '{"fn":"batch_exact","levels":[11,0],"q":2}',
    '{"fn":"batch_exact","levels":[11,43,2147483649],"q":3}',
    '{"fn":"commute","n":37,"q":2,"r":3}',
    '{"fn":"commute","p":"x","q":2}',
    '{"fn":"estimate","n":389,"q":2}',
    '{"fn":"estimate_newforms","n":389,"k":4,"bound":50}',
    '{"fn":"charpoly","n":11,"q":2}',
    '{"fn":"charpoly","n":13,"q":2,"chi":[6,[2],[1]],"sign":1}',
    '{"fn":"charpoly_mod","n":21,"k":3,"q":5,"chi":[6,[8,10],[0,1]],"sign":-1}',
    '{"fn":"charpoly_mod","n":11,"q":2,"sign":2}',
    '{"fn":"hecke_charpoly","n":11,"q":2,"p":4}',
    '{"fn":"hecke_charpoly","n":389,"q":3}',
]


def without_ms(reply):
    j = json.loads(reply)
    if isinstance(j.get("ok"), dict):
        j["ok"].pop("ms", None)
    return j


def test_c_interface_gives_the_same_replies(native, qn_host):
    replies = run_host(qn_host, [r.encode() for r in HOST_REQUESTS])
    assert len(replies) == len(HOST_REQUESTS)
    for request, reply in zip(HOST_REQUESTS, replies):
        mine = native.call(request)
        if '"hecke_charpoly"' in request:
            # Phase times differ from run to run; everything else is identical.
            assert without_ms(reply.decode()) == without_ms(mine), request
        else:
            assert reply == mine.encode(), request


CHILD = textwrap.dedent(
    """
    import sys
    sys.path[:0] = %r
    from quorlin import _native
    print("go", flush=True)
    try:
        %s
        print("finished", flush=True)
    except KeyboardInterrupt as e:
        print("interrupted", repr(e.args), flush=True)
    print(_native.modsym.hecke_charpoly(11, 2)["charpoly"], flush=True)
    """
)


@pytest.mark.parametrize(
    "call",
    [
        "_native.modsym.hecke_charpoly(100003, 2, threads=4)",
        "_native.call('{\"fn\":\"charpoly_exact\",\"n\":30011,\"q\":2}')",
        "_native.mf.characters(9699690)",
    ],
)
def test_ctrl_c_cancels_a_long_call(call):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD % (sys.path, call)], stdout=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline() == "go\n"
        time.sleep(0.4)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    assert out.splitlines() == ["interrupted ()", "[%d, %d, 1]" % (P - 6, P - 1)]
