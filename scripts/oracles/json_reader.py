#!/usr/bin/env python3
"""Fixture for the JSON reader and writer, from an independent reader: serde_json 1.0.87
(Debian's librust-serde-json-dev), whose error texts and positions our reader reproduces.

    apt-get install librust-serde-json-dev
    python3 scripts/oracles/json_reader.py > engine/web/tests/data/json_reader_oracle.txt

Each output line is a request and the oracle's answer, both as JSON strings, separated by a
tab. The answer is "ok " + the compact key-sorted text of the value, or "error " + the
reader's message with its line and column. Requests are hand-picked cases plus fixed-seed
mutations of valid documents. Doubles are kept to values that serde_json (built without
its exact float parser) reads exactly: fewer than 16 significant digits and a power of
ten within 22."""
import json
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

SEEDS = [
    '{"fn":"charpoly","n":11,"q":2,"chi":[2,[3],[1]],"wire":"csv"}',
    '[1,-2,3.5,-0.25,1e3,2E-2,0,-0,18446744073709551615,-9223372036854775808]',
    '{"a":{"b":[true,false,null,{"c":"d\\u00e9\\n\\"\\\\\\/"}]},"a":"last"}',
    '{\n  "fn": "bnf",\n  "f": [23, 0, 1],\n\t"x": "\\ud834\\udd1e"\r\n}',
    '[[[[[]]]],{},[{}],"",""]',
    '"\\b\\f\\n\\r\\t\\u0001\\u001F"',
]

HAND = [
    "", " ", "\n", "\n\n  ", "x", "nul", "nulx", "tru", "trUe", "falsy", "null", "true", "false",
    "[", "[1", "[1,", "[1,]", "[1 2]", "[,1]", "{", '{"a"', '{"a":', '{"a":1', '{"a":1,', '{"a":1,}',
    '{"a" 1}', '{1:2}', '{"a":1,2}', '{"a":1 "b":2}', '{,}', '{"a":1}}', "[1]]", '"abc', '"ab\\',
    '"\\x"', '"\\u12"', '"\\u12G4"', '"\\uDC00"', '"\\uD800"', '"\\uD800\\n"', '"\\uD800\\u0041"',
    '"\\uD800', '"\\uD800\\', '"\\uDBFF\\uDFFF"', '"a\tb"', '"a\nb"', '"a\x1fb"', '"a\x7fb"', "01", "00",
    "-", "-a", "--1", "+1", ".5", "1.", "1.x", "[1.]", "1e", "1e+", "1e-", "1ex", "1e+x", "1E5", "1e400",
    "-1e400", "1e99999999999", "-1e99999999999", "1e-99999999999", "0e99999999999", "1.5e308",
    "123456789012345678901234567890", "-123456789012345678901234567890", "18446744073709551616",
    "-9223372036854775809", "-0", "-0.0", "0.1", "1e16", "1e15", "1.5e-7", "1e-5", "0.0001",
    "[" * 127 + "]" * 127, "[" * 128, "[" * 127 + "{", '{"a":' * 127 + "1" + "}" * 127,
    '{"a":' * 128, '{"fn":"ap"} x', '{\n"fn":"x"\n} y', "1x", "[1]\t\r\n ", '{"\\u00e9":1,"A":2,"a":3}',
    '"\u00e9\U0001d11e"', '"\\/"',
]

ALPHABET = list('[]{}",:\\ \n\t0123456789-+.eEtrufalsn') + ["\\u", "\\uD800", "1e9", '"x"']


def mutate(rng, text):
    s = text
    for _ in range(rng.randint(1, 3)):
        k = rng.randrange(len(s) + 1)
        op = rng.randrange(3)
        if op == 0 and s:
            s = s[:k] + s[k + 1 :]
        elif op == 1:
            s = s[:k] + rng.choice(ALPHABET) + s[k:]
        else:
            s = s[:k]
    return s


def main():
    rng = random.Random(20261216)
    cases = list(HAND)
    for seed in SEEDS:
        cases.append(seed)
        cases += [mutate(rng, seed) for _ in range(60)]
    # Doubles across the layouts of the writer (plain decimal, leading zeros, exponent form).
    for _ in range(20):
        nums = []
        for _ in range(10):
            digits = str(rng.randrange(1, 10 ** rng.randint(1, 15)))
            nums.append(("-" if rng.random() < 0.3 else "") + digits + "e" + str(rng.randint(-22, 22)))
        cases.append("[" + ",".join(nums) + "]")
    cases = list(dict.fromkeys(cases))
    oracle = os.environ.get("JSON_ORACLE", "/tmp/json_oracle_target/release/json_reader_oracle")
    if not os.path.exists(oracle):
        subprocess.run(
            ["cargo", "build", "--release", "-q"],
            cwd=os.path.join(HERE, "json_reader"),
            env=dict(os.environ, CARGO_TARGET_DIR=os.path.dirname(os.path.dirname(oracle))),
            check=True,
        )
    stdin = "".join(json.dumps(c) + "\n" for c in cases)
    out = subprocess.run([oracle], input=stdin.encode(), capture_output=True, check=True).stdout.decode()
    answers = [json.loads(line) for line in out.splitlines()]
    assert len(answers) == len(cases)
    for c, a in zip(cases, answers):
        sys.stdout.write(json.dumps(c) + "\t" + json.dumps(a) + "\n")


if __name__ == "__main__":
    main()
