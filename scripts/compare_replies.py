#!/usr/bin/env python3
"""Byte-for-byte regression guard of the JSON call's replies.

    scripts/compare_replies.py check  [--lib build/engine/web/libquorlin.so]
    scripts/compare_replies.py update [--lib ...]   # retake the snapshot (review the diff!)

The snapshot (scripts/compare_replies.snapshot) holds a few thousand requests with the reply
that the library gave when the snapshot was taken: every request found in the JSON test
fixtures (raw strings of engine/web/tests, the fixture files of engine/web/tests/data, the
request literals of py/tests) and generated variants of them over every "fn" of the table:
each argument removed, each argument replaced by edge values (null, negative, zero, float,
string, list, object, values at 2^32 and 2^64), an unknown argument added, the csv wire. The
replies are our own output: the snapshot proves that a refactoring changes no reply, it says
nothing about whether a reply is right (the tests and their oracles do that).

`check` sends every request of the snapshot through qn_call (the C interface, in a child
process so that a crash is reported with its request) and compares the reply byte for byte.
Phase times ("ms" of hecke_charpoly) are masked, because they vary from run to run. `update`
collects and generates the requests afresh, keeps those answered within SLOW_SECONDS, runs
each twice to detect replies that vary, and writes the snapshot.
"""
import argparse
import ast
import ctypes
import glob
import hashlib
import json
import os
import re
import select
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SNAPSHOT = os.path.join(ROOT, "scripts", "compare_replies.snapshot")
DEFAULT_LIB = os.path.join(ROOT, "build", "engine", "web", "libquorlin.so")

# Requests slower than this when the snapshot is taken are left out, so `check` stays quick.
SLOW_SECONDS = 0.25
# Replies longer than this are kept as a digest.
INLINE_LIMIT = 600
# Generated variants start from at most this many requests of each "fn".
BASES_PER_FN = 4

EDGE_VALUES = [None, True, -1, 0, 1, 2, 3, 7, 2.5, "7", "x", "", [], [0], [[1, 0]], {}, 4294967311,
               18446744073709551615, 18446744073709551616, -9223372036854775809]

MASKS = [(re.compile(rb'"ms":\[[^\]]*\]'), b'"ms":[]')]


def mask(reply):
    for pattern, repl in MASKS:
        reply = pattern.sub(repl, reply)
    return reply


# ----------------------------------------------------------------------------- the worker
# A child process that loads the library and answers length-prefixed requests on its stdin.

def serve(lib_path):
    lib = ctypes.CDLL(lib_path)
    lib.qn_call.restype = ctypes.POINTER(ctypes.c_ubyte)
    lib.qn_call.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.qn_reply_len.restype = ctypes.c_size_t
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    while True:
        head = stdin.read(4)
        if len(head) < 4:
            return
        (n,) = struct.unpack("<I", head)
        request = stdin.read(n)
        p = lib.qn_call(request, len(request))
        reply = ctypes.string_at(p, lib.qn_reply_len()) if lib.qn_reply_len() else b""
        stdout.write(struct.pack("<I", len(reply)) + reply)
        stdout.flush()


class Worker:
    def __init__(self, lib):
        self.lib = lib
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", "--lib", self.lib],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def stop(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None

    def _read(self, n, deadline):
        out = b""
        fd = self.proc.stdout.fileno()
        while len(out) < n:
            wait = None if deadline is None else max(0.0, deadline - time.monotonic())
            ready, _, _ = select.select([fd], [], [], wait)
            if not ready:
                raise TimeoutError
            chunk = os.read(fd, n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out

    def ask(self, request, timeout=None):
        """The reply bytes; TimeoutError or EOFError (the worker died) otherwise."""
        if self.proc is None:
            self.start()
        try:
            self.proc.stdin.write(struct.pack("<I", len(request)) + request)
            self.proc.stdin.flush()
            deadline = None if timeout is None else time.monotonic() + timeout
            (n,) = struct.unpack("<I", self._read(4, deadline))
            return self._read(n, deadline)
        except (TimeoutError, EOFError, BrokenPipeError):
            self.stop()
            raise


# ------------------------------------------------------------------------- the collection

def raw_strings(path):
    text = open(path, encoding="utf-8").read()
    return re.findall(r'R"\((.*?)\)"', text, flags=re.S)


def python_requests(path):
    out = []
    tree = ast.parse(open(path, encoding="utf-8").read())
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant) and isinstance(node.value, str) and '"fn"' in node.value:
            out.append(node.value)
        elif isinstance(node, ast.Dict):
            try:
                value = ast.literal_eval(node)
            except (ValueError, SyntaxError):
                continue
            if isinstance(value, dict) and "fn" in value:
                out.append(json.dumps(value, separators=(",", ":")))
    return out


def fixture_requests():
    requests = []
    for path in sorted(glob.glob(os.path.join(ROOT, "engine", "web", "tests", "*.cpp"))):
        requests += raw_strings(path)
    for path in sorted(glob.glob(os.path.join(ROOT, "engine", "web", "tests", "data", "*.txt"))):
        for line in open(path, encoding="utf-8"):
            first = line.rstrip("\n").split("\t")[0]
            if os.path.basename(path) == "json_reader_oracle.txt":
                first = json.loads(first)
            if first.startswith("{") or os.path.basename(path) == "json_reader_oracle.txt":
                requests.append(first)
    for path in sorted(glob.glob(os.path.join(ROOT, "py", "tests", "*.py"))):
        requests += python_requests(path)
    return requests


def function_names():
    text = open(os.path.join(ROOT, "engine", "web", "src", "functions.cpp"), encoding="utf-8").read()
    return re.findall(r'\{"(\w+)",\s*[\w:]+\}', text)


def dumps(obj):
    return json.dumps(obj, separators=(",", ":"))


def variants(requests, names):
    """Requests derived from the parsed fixture requests of each function."""
    by_fn = {name: [] for name in names}
    for text in requests:
        try:
            obj = json.loads(text)
        except ValueError:
            continue
        if isinstance(obj, dict) and obj.get("fn") in by_fn and obj not in by_fn[obj["fn"]]:
            by_fn[obj["fn"]].append(obj)
    out = []
    for name in names:
        out.append(dumps({"fn": name}))
        out.append(dumps({"fn": name, "zz_unknown": 1}))
        for base in by_fn[name][:BASES_PER_FN]:
            out.append(dumps(dict(base, wire="csv")))
            out.append(dumps(dict(base, extra_key=[1, 2])))
            for key in base:
                if key == "fn":
                    continue
                out.append(dumps({k: v for k, v in base.items() if k != key}))
                for v in EDGE_VALUES:
                    out.append(dumps(dict(base, **{key: v})))
    return out


def collect():
    fixtures = fixture_requests()
    seen, unique = set(), []
    for text in fixtures + variants(fixtures, function_names()):
        if text not in seen:
            seen.add(text)
            unique.append(text)
    return unique


# --------------------------------------------------------------------------- the snapshot

def encode_request(text):
    return json.dumps(text)


def encode_reply(reply):
    if len(reply) <= INLINE_LIMIT:
        return json.dumps(reply.decode("utf-8"))
    return "sha256:%s:%d" % (hashlib.sha256(reply).hexdigest(), len(reply))


def update(lib):
    worker = Worker(lib)
    kept, slow, varying = [], 0, 0
    requests = collect()
    for text in requests:
        data = text.encode("utf-8", "surrogatepass")
        try:
            start = time.monotonic()
            first = worker.ask(data, timeout=SLOW_SECONDS)
            if time.monotonic() - start > SLOW_SECONDS:
                raise TimeoutError
            second = worker.ask(data, timeout=10 * SLOW_SECONDS)
        except TimeoutError:
            slow += 1
            continue
        except EOFError:
            sys.exit("the library died on %s" % encode_request(text))
        if mask(first) != mask(second):
            varying += 1
            continue
        kept.append((text, mask(first)))
    worker.stop()
    with open(SNAPSHOT, "w", encoding="utf-8") as f:
        for text, reply in kept:
            f.write(encode_request(text) + "\t" + encode_reply(reply) + "\n")
    print("%d requests kept, %d too slow, %d with varying replies" % (len(kept), slow, varying))


def check(lib, show):
    worker = Worker(lib)
    failures = 0
    total = 0
    for line in open(SNAPSHOT, encoding="utf-8"):
        request_field, expected = line.rstrip("\n").split("\t")
        text = json.loads(request_field)
        total += 1
        try:
            reply = mask(worker.ask(text.encode("utf-8", "surrogatepass"), timeout=120))
        except (TimeoutError, EOFError) as e:
            failures += 1
            print("FAIL %s: %s" % (request_field, "no reply within 120 s" if isinstance(e, TimeoutError)
                                   else "the library ended the process"))
            continue
        if encode_reply(reply) != expected:
            failures += 1
            if failures <= show:
                got = reply.decode("utf-8", "replace")
                print("DIFF %s\n  expected %s\n  got      %s" % (request_field, expected[:400], got[:400]))
    worker.stop()
    print("%d of %d replies differ" % (failures, total))
    return failures == 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["check", "update", "serve", "list"])
    ap.add_argument("--lib", default=DEFAULT_LIB)
    ap.add_argument("--show", type=int, default=20, help="differences printed in full")
    args = ap.parse_args()
    if args.mode == "serve":
        serve(args.lib)
    elif args.mode == "list":
        for text in collect():
            print(encode_request(text))
    elif args.mode == "update":
        update(args.lib)
    else:
        sys.exit(0 if check(args.lib, args.show) else 1)


if __name__ == "__main__":
    main()
