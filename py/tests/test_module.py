"""Import rules and the root function `call` of quorlin._native."""
import importlib
import inspect
import subprocess
import sys
import textwrap
import threading
import types

import pytest

CALL_DOC = (
    "One JSON request to the engines (the same dispatcher as the WebAssembly\n"
    "build, engine/web): `{\"fn\": name, ...}` -> `{\"ok\": ...}` or\n"
    "`{\"error\": ...}`.  The pure-Python modules built on it (quorlin.nf,\n"
    "quorlin.poly) are shared with the browser runtime."
)


def test_structure(native):
    assert native.__doc__ == (
        "The native extension, `quorlin._native`; each engine is a submodule,\n"
        "re-exported by the pure-Python package (python/quorlin)."
    )
    assert native.__all__ == ["modsym", "ap", "mf", "sym_call", "mpoly_call", "call"]
    for name in ("modsym", "ap", "mf"):
        sub = getattr(native, name)
        assert isinstance(sub, types.ModuleType)
        assert sub.__name__ == name
    assert "EngineFault" not in native.__all__


def test_text_signature_and_docstring(native):
    assert native.call.__text_signature__ == "(request)"
    assert native.call.__doc__ == CALL_DOC
    assert str(inspect.signature(native.call)) == "(request)"
    # The four characters of "\x1f" stand literally in the symbolic call's docstring.
    assert native.sym_call.__doc__ == (
        'One symbolic-engine call (engine/sym/src/api): "op\\x1fargs..." ->\n'
        '"ok\\x1fresults..." or "err\\x1fKind\\x1fmessage".'
    )
    assert native.mpoly_call.__doc__ == (
        "A multivariate polynomial call (engine/mpoly): the binary framing of\n"
        "mpoly::call_framed, shared with the WebAssembly build (qn_mp_call)."
    )
    for f in (native.sym_call, native.mpoly_call):
        assert f.__text_signature__ == "(request)"


def test_repeated_import_returns_the_same_module(native):
    del sys.modules["quorlin._native"]
    again = importlib.import_module("quorlin._native")
    assert again is native
    sys.modules["quorlin._native"] = native


def test_second_interpreter_is_refused(native):
    si = pytest.importorskip("_xxsubinterpreters")
    interp = si.create()
    try:
        code = textwrap.dedent(
            """
            import sys
            sys.path[:0] = %r
            try:
                import quorlin._native
            except ImportError as e:
                assert "sub-interpreters" in str(e)
            else:
                raise AssertionError("a second interpreter imported the module")
            """
            % (sys.path[:3],)
        )
        si.run_string(interp, code)
    finally:
        si.destroy(interp)
    assert native.call('{"fn":"nope"}') == '{"error":"unknown fn \'nope\'"}'


# The frame's examples: every request gets its reply text, nothing raises.
FRAME_CASES = [
    ("", '{"error":"EOF while parsing a value at line 1 column 0"}'),
    ('{"fn":"ap"} x', '{"error":"trailing characters at line 1 column 13"}'),
    ('{"fn":"nope"} \t\r\n', '{"error":"unknown fn \'nope\'"}'),
    ("[1,2]", '{"error":"missing fn"}'),
    ("{}", '{"error":"missing fn"}'),
    ('{"f":"ap"}', '{"error":"missing fn"}'),
    ('{"fn":5}', '{"error":"missing fn"}'),
    ('{"fn":"nope"}', '{"error":"unknown fn \'nope\'"}'),
    ('{"fn":"AP"}', '{"error":"unknown fn \'AP\'"}'),
    ('{"fn":""}', '{"error":"unknown fn \'\'"}'),
    ('{"fn":"x","fn":"y"}', '{"error":"unknown fn \'y\'"}'),
    ('{"fn":"\\u00e9\\ud834\\udd1e"}', '{"error":"unknown fn \'\u00e9\U0001d11e\'"}'),
    ("[" * 127 + "]" * 127, '{"error":"missing fn"}'),
    ("[" * 128, '{"error":"recursion limit exceeded at line 1 column 128"}'),
    ('{"a":1,}', '{"error":"trailing comma at line 1 column 8"}'),
    ('{"a"\n:1e999}', '{"error":"number out of range at line 2 column 6"}'),
    ('"\\uDC00"', '{"error":"lone leading surrogate in hex escape at line 1 column 7"}'),
]


@pytest.mark.parametrize("request_text,reply", FRAME_CASES)
def test_call_replies(native, request_text, reply):
    assert native.call(request_text) == reply


def test_call_arguments(native):
    assert native.call(request='{"fn":"nope"}') == '{"error":"unknown fn \'nope\'"}'
    for bad in (b'{"fn":"nope"}', bytearray(b"{}"), None, 5, ["{}"]):
        with pytest.raises(TypeError, match="request"):
            native.call(bad)
    with pytest.raises(TypeError):
        native.call()
    with pytest.raises(TypeError):
        native.call("{}", "{}")
    with pytest.raises(TypeError):
        native.call(req="{}")
    with pytest.raises(UnicodeEncodeError):
        native.call('{"fn":"\ud800"}')


def test_call_restores_the_frame_and_runs_on_any_thread(native):
    import _frame_test as ft

    before = ft.state()[2]  # the SIGINT action is process-wide
    assert native.call("[]") == '{"error":"missing fn"}'
    assert ft.state()[2] == before
    replies = []
    threads = [threading.Thread(target=lambda: replies.append(native.call('{"fn":"t"}'))) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert replies == ['{"error":"unknown fn \'t\'"}'] * 8


def fuzz_table():
    valid = '{"fn":"x","a":[1,-2,3.5e-3,"y\\u00e9",{"b":[true,false,null]}],"n":18446744073709551616}'
    table = [valid[:k] for k in range(len(valid))]
    table += [
        "[" * 100000,
        "{" * 100000,
        '{"a":' * 200,
        "[" + "9" * 100000 + "]",
        "[1e" + "9" * 1000 + "]",
        "[-1e-" + "9" * 1000 + "]",
        '"' + "\\" * 999,
        '"\\u',
        '"\\uD800\\u',
        "\x00",
        '{"fn":"x"}\x00',
        "\ufeff{}",
        "[" + ",".join(["1"] * 100000) + "]",
    ]
    return table


def test_malformed_requests_get_error_replies(native):
    for text in fuzz_table():
        reply = native.call(text)
        assert reply.startswith('{"error":'), (text[:40], reply[:80])


def run_host(qn_host, requests):
    """Sends each request (bytes) through the C interface; returns the replies (bytes)."""
    blob = b"".join(len(r).to_bytes(4, "little") + r for r in requests)
    out = subprocess.run([qn_host, "serve"], input=blob, capture_output=True, check=True).stdout
    replies, at = [], 0
    while at < len(out):
        n = int.from_bytes(out[at : at + 4], "little")
        replies.append(out[at + 4 : at + 4 + n])
        at += 4 + n
    return replies


def test_c_interface_matches_python(native, qn_host):
    texts = [t for t, _ in FRAME_CASES] + fuzz_table()
    replies = run_host(qn_host, [t.encode() for t in texts])
    assert len(replies) == len(texts)
    for text, reply in zip(texts, replies):
        assert reply == native.call(text).encode(), text[:40]


def test_c_interface_reads_invalid_utf8_as_the_empty_request(native, qn_host):
    invalid = [b"\xff", b'{"fn":"\xc0\xaf"}', b'{"fn":"\xed\xa0\x80"}', b"[\xf4\x90\x80\x80]", b'"\xe2\x82']
    empty = native.call("").encode()
    assert run_host(qn_host, invalid) == [empty] * len(invalid)
