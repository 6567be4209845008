// quorlin in WebAssembly: the engine's C interface (qn_alloc, qn_call, qn_reply_len,
// qn_free, ...) from quorlin.wasm beside this module, as three calls that take and give
// the same texts and bytes as the native library:
//
//   import { call, mpolyCall, symCall } from "./quorlin.mjs";
//   call('{"fn":"charpoly","n":11,"q":2}')   // the JSON reply text
//   symCall("neg\x1fs1:x")                    // the symbolic call's reply text
//   mpolyCall(bytes)                          // the binary polynomial call's reply bytes
//
// Calls run on the calling thread and return when the engine has answered: a page runs
// long requests in a Web Worker (worker.mjs). The build is serial, so it needs no shared
// memory and no special server headers. Engine errors come back inside the replies; a
// JavaScript exception means the call could not be made (an export this build lacks, an
// argument of the wrong type) or the engine stopped, after which the next call starts a
// fresh instance.

const WASM_URL = new URL("./quorlin.wasm", import.meta.url);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

async function wasmBytes(url) {
    if (url.protocol === "file:") {
        const { readFile } = await import("node:fs/promises");
        return readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`quorlin: cannot load ${url}: HTTP ${response.status}`);
    return response.arrayBuffer();
}

const wasmModule = await WebAssembly.compile(await wasmBytes(WASM_URL));

// The few host functions the module imports: text written to stderr (the engine's last
// words before it stops), the end of the process, an empty environment and a clock.
// Anything else it might ask for fails loudly when called.
function hostImports(state) {
    const view = () => new DataView(state.memory.buffer);
    let pending = "";
    const wasi = {
        fd_write(fd, iovs, count, written) {
            const dv = view();
            let total = 0;
            for (let i = 0; i < count; i++) {
                const ptr = dv.getUint32(iovs + 8 * i, true);
                const len = dv.getUint32(iovs + 8 * i + 4, true);
                pending += decoder.decode(new Uint8Array(state.memory.buffer, ptr, len));
                total += len;
            }
            let nl;
            while ((nl = pending.indexOf("\n")) >= 0) {
                state.stderr.push(pending.slice(0, nl));
                pending = pending.slice(nl + 1);
            }
            dv.setUint32(written, total, true);
            return 0;
        },
        proc_exit(code) {
            throw new EngineStopped(`exit status ${code}`);
        },
        environ_sizes_get(count, size) {
            view().setUint32(count, 0, true);
            view().setUint32(size, 0, true);
            return 0;
        },
        environ_get() {
            return 0;
        },
        fd_close() {
            return 0;
        },
        fd_seek() {
            return 70;   // ESPIPE: the standard streams cannot seek
        },
        clock_time_get(id, precision, out) {
            view().setBigUint64(out, BigInt(Math.round(performance.now() * 1e6)), true);
            return 0;
        },
    };
    const env = {
        emscripten_notify_memory_growth() {},
    };
    const imports = { wasi_snapshot_preview1: wasi, env };
    for (const { module, name, kind } of WebAssembly.Module.imports(wasmModule)) {
        if (kind !== "function") continue;
        imports[module] ??= {};
        imports[module][name] ??= () => {
            throw new EngineStopped(`the module called the host function ${module}.${name}, which this page does not provide`);
        };
    }
    return imports;
}

class EngineStopped extends Error {}

let engine = null;

function instance() {
    if (engine) return engine;
    const state = { memory: null, stderr: [] };
    const inst = new WebAssembly.Instance(wasmModule, hostImports(state));
    state.memory = inst.exports.memory;
    inst.exports._initialize?.();
    engine = { exports: inst.exports, state };
    return engine;
}

// One request through qn_alloc, an entry point, qn_reply_len and qn_free; the reply is
// copied out before anything else runs.
function request(entry, bytes) {
    const { exports, state } = instance();
    const fn = exports[entry];
    if (typeof fn !== "function") {
        throw new Error(`quorlin: this build of quorlin.wasm has no ${entry}`);
    }
    try {
        const len = bytes.length;
        const block = exports.qn_alloc(len) >>> 0;
        if (len > 0) new Uint8Array(exports.memory.buffer, block, len).set(bytes);
        const reply = fn(block, len) >>> 0;
        const n = exports.qn_reply_len() >>> 0;
        const out = n === 0 ? new Uint8Array(0) : new Uint8Array(exports.memory.buffer, reply, n).slice();
        exports.qn_free(block, len);
        return out;
    } catch (e) {
        // A trap or an exit leaves the instance unusable: the next call starts a fresh one.
        engine = null;
        const said = state.stderr.length ? ` (${state.stderr.join("; ")})` : "";
        const why = e instanceof EngineStopped ? e.message : `${e.name}: ${e.message}`;
        throw new Error(`quorlin: the engine stopped: ${why}${said}`);
    }
}

function text(value, what) {
    if (typeof value !== "string") throw new TypeError(`quorlin: ${what} takes a string`);
    return encoder.encode(value);
}

// One JSON request; the reply text ({"ok": ...} or {"error": ...}).
export function call(json) {
    return decoder.decode(request("qn_call", text(json, "call")));
}

// One symbolic request; the reply text ("ok" or "err" and its fields).
export function symCall(request_) {
    return decoder.decode(request("qn_sym_call", text(request_, "symCall")));
}

// One framed binary polynomial request (a Uint8Array); the framed reply bytes.
export function mpolyCall(bytes) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError("quorlin: mpolyCall takes a Uint8Array");
    return request("qn_mp_call", bytes);
}
