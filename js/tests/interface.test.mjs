// The C interface as quorlin.wasm exports it, and quorlin.mjs over it: the buffer rules,
// bytes that are not UTF-8, malformed requests (error replies, never a trap), the absent
// binary call, and requests beyond what 32-bit memory holds.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { WEB_DIR, bareInstance, jsonRequests, mask, narrowMemory, nativeReplies } from "./harness.mjs";

const quorlin = await import(pathToFileURL(join(WEB_DIR, "quorlin.mjs")));
const EOF_REPLY = '{"error":"EOF while parsing a value at line 1 column 0"}';

test("the module imports a few host functions and exports the C interface", () => {
    const { module } = bareInstance();
    const allowed = new Set(["env.emscripten_notify_memory_growth", "env.__call_sighandler"].concat(
        ["proc_exit", "fd_write", "fd_close", "fd_seek", "environ_sizes_get", "environ_get", "clock_time_get"]
            .map((n) => `wasi_snapshot_preview1.${n}`)));
    for (const { module: m, name } of WebAssembly.Module.imports(module)) assert.ok(allowed.has(`${m}.${name}`), `${m}.${name}`);
    const exports = new Set(WebAssembly.Module.exports(module).map((e) => e.name));
    for (const name of ["memory", "qn_alloc", "qn_free", "qn_call", "qn_reply_len", "qn_sym_call", "qn_last_error"])
        assert.ok(exports.has(name), name);
});

test("the buffer rules of the C interface hold", () => {
    const { exports: x } = bareInstance();
    const send = (bytes, block = x.qn_alloc(bytes.length) >>> 0) => {
        new Uint8Array(x.memory.buffer, block, bytes.length).set(bytes);
        const reply = x.qn_call(block, bytes.length) >>> 0;
        return { block, text: Buffer.from(x.memory.buffer, reply, x.qn_reply_len() >>> 0).toString() };
    };
    assert.equal(x.qn_reply_len(), 0);
    assert.equal(x.qn_alloc(0), 1);
    x.qn_free(1, 0);
    assert.equal(x.qn_reply_len(), 0);
    assert.equal(send([]).text, EOF_REPLY);
    // Bytes that are not UTF-8 read as the empty request.
    assert.equal(send([0x7b, 0x22, 0xff, 0x22, 0x7d]).text, EOF_REPLY);
    assert.equal(send([0xc0, 0xaf]).text, EOF_REPLY);
    // One block, two calls: the second reply replaces the first.
    const block = x.qn_alloc(32) >>> 0;
    assert.equal(send(Buffer.from('{"fn":"x"}'), block).text, `{"error":"unknown fn 'x'"}`);
    assert.equal(send(Buffer.from('{"fn":"xyz"}'), block).text, `{"error":"unknown fn 'xyz'"}`);
    x.qn_free(block, 32);
    // The symbolic failure is handed out once.
    const div = Buffer.from("div\x1fn1/1;\x1fn0/1;");
    const at = x.qn_alloc(div.length) >>> 0;
    new Uint8Array(x.memory.buffer, at, div.length).set(div);
    x.qn_sym_call(at, div.length);
    const err = x.qn_last_error() >>> 0;
    assert.equal(Buffer.from(x.memory.buffer, err, x.qn_reply_len()).toString(),
                 "err\x1fZeroDivisionError\x1fSymbolic division by zero");
    assert.equal(x.qn_last_error(), 1);
    assert.equal(x.qn_reply_len(), 0);
});

test("quorlin.mjs: the calls check their arguments and name what the build lacks", () => {
    assert.throws(() => quorlin.call({ fn: "charpoly" }), /call takes a string/);
    assert.throws(() => quorlin.mpolyCall("add"), /mpolyCall takes a Uint8Array/);
    if (!WebAssembly.Module.exports(bareInstance().module).some((e) => e.name === "qn_mp_call"))
        assert.throws(() => quorlin.mpolyCall(new Uint8Array([1, 2, 3])), /this build of quorlin\.wasm has no qn_mp_call/);
    else
        assert.ok(quorlin.mpolyCall(new Uint8Array([1, 2, 3])) instanceof Uint8Array);
    assert.equal(quorlin.call(""), EOF_REPLY);
});

// A fixed-seed xorshift over the fixtures' requests: cuts, byte flips and splices, kept
// when the result is no longer JSON (a mutation that still reads could ask for anything,
// a long computation among them).
function mutations(requests, count) {
    let s = 0x9e3779b97f4a7c15n;
    const next = () => {
        s ^= (s << 13n) & 0xffffffffffffffffn;
        s ^= s >> 7n;
        s ^= (s << 17n) & 0xffffffffffffffffn;
        return Number(s & 0xffffffffn);
    };
    const pieces = '{}[]",:0123456789-.eE \\u"fn"nulltruefalse'.split("");
    const out = [];
    for (let i = 0; i < count; i++) {
        let r = requests[next() % requests.length];
        const at = next() % (r.length + 1);
        switch (next() % 4) {
            case 0: r = r.slice(0, at); break;
            case 1: r = r.slice(0, at) + pieces[next() % pieces.length] + r.slice(at + 1); break;
            case 2: r = r.slice(0, at) + r.slice(at + 1 + (next() % 8)); break;
            default: r = r.slice(0, at) + requests[next() % requests.length] + r.slice(at); break;
        }
        try {
            JSON.parse(r);
        } catch {
            out.push(r);
        }
    }
    return out;
}

test("malformed requests get the native error replies, never a trap", () => {
    const fast = jsonRequests().filter((r) => r.length < 300);
    const requests = mutations(fast, 3000);
    const native = nativeReplies(requests);
    for (let i = 0; i < requests.length; i++) assert.equal(mask(quorlin.call(requests[i])), mask(narrowMemory(native[i])), requests[i]);
});
