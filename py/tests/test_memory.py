"""Running out of memory is an error, never an abort: under an address-space limit, a request
too large for memory gets the error reply "out of memory" on the C interface and MemoryError
in Python, GMP prints nothing, and the process goes on answering. Each case runs in a child
process with its own limit."""
import os
import subprocess
import sys
import textwrap

import pytest

# An address-space limit is meaningless under AddressSanitizer, whose shadow memory and
# allocator map memory of their own.
pytestmark = pytest.mark.skipif(bool(os.environ.get("QN_SANITIZED")), reason="address-space limits under ASan")

# The limit: the child's address space when it starts the case, plus this much.
ROOM = 40 * 2**20

LIMIT = textwrap.dedent("""
    import resource
    def limit(room):
        kib = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmSize"))
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024 + room, kib * 1024 + room))
    # The product of two numbers of 10^7 digits, whose working space exceeds the room.
    BIG = '{"fn":"poly_mul","a":["%s"],"b":["%s"]}' % ("7" * 10**7, "9" * 10**7)
    SMALL = '{"fn":"poly_mul","a":[3],"b":[5]}'
""")

C_INTERFACE = LIMIT + textwrap.dedent("""
    import ctypes, sys
    lib = ctypes.CDLL(sys.argv[1])
    for export in (lib.qn_call, lib.qn_sym_call):
        export.restype = ctypes.POINTER(ctypes.c_ubyte)
    lib.qn_reply_len.restype = ctypes.c_size_t
    def call(text, export=lib.qn_call):
        data = text.encode()
        p = export(data, len(data))
        return ctypes.string_at(p, lib.qn_reply_len()).decode().replace("\x1f", "|")
    # The same product through the symbolic call.
    SYM_BIG = "mul\x1fn%s/1;\x1fn%s/1;" % ("7" * 10**7, "9" * 10**7)
    call(SMALL)
    limit(int(sys.argv[2]))
    print(call(BIG))
    print(call(SMALL))
    print(call(SYM_BIG, lib.qn_sym_call))
    print(call("mul\x1fn3/1;\x1fn5/1;", lib.qn_sym_call))
""")

PYTHON = LIMIT + textwrap.dedent("""
    import sys
    from quorlin import _native as nat
    curve = [0, 0, 1, -1, 0]
    nat.ap.aplist(curve, 100, threads=2)   # the pool's workers exist before the limit
    limit(int(sys.argv[1]))
    for f in [lambda: nat.call(BIG), lambda: nat.ap.aplist(curve, 10**8, threads=2)]:
        try:
            f()
            print("no failure")
        except MemoryError as e:
            print("MemoryError", *e.args)
    print(nat.call(SMALL), nat.ap.aplist(curve, 5))
""")


def run(*args):
    out = subprocess.run([sys.executable, "-c", *args], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert "GNU MP" not in out.stderr
    return out.stdout.splitlines()


def test_c_interface_replies_out_of_memory(qn_host):
    lib = os.path.join(os.path.dirname(qn_host), "libquorlin.so")
    assert run(C_INTERFACE, lib, str(ROOM)) == [
        '{"error":"out of memory"}',
        '{"ok":["15"]}',
        "err|MemoryError|out of memory",
        "ok|n15/1;",
    ]


def test_python_raises_memory_error():
    assert run(PYTHON, str(ROOM)) == [
        "MemoryError",
        "MemoryError",
        '{"ok":["15"]} [(2, -2), (3, -3), (5, -2)]',
    ]
