// What the WebAssembly tests share: where the builds are, the requests of the test
// fixtures, the native library's replies (through the C host qn_host), and a bare instance
// of quorlin.wasm for the tests of the C interface itself.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// The page as `make wasm` lays it out (quorlin.wasm beside quorlin.mjs) and the native C
// host; ctest passes both, a run by hand finds them in build/.
export const WEB_DIR = resolve(process.env.QN_WEB_DIR ?? join(ROOT, "build/web"));
export const QN_HOST = resolve(process.env.QN_HOST ?? join(ROOT, "build/engine/web/qn_host"));

for (const [what, path] of [["the wasm build (make wasm)", join(WEB_DIR, "quorlin.wasm")],
                            ["the native C host (make build)", QN_HOST]]) {
    if (!existsSync(path)) throw new Error(`${what} is missing: ${path}`);
}

export const US = "\x1f";

// Replies that vary from run to run: the phase times of hecke_charpoly.
export function mask(reply) {
    return reply.replace(/"ms":\[[^\]]*\]/g, '"ms":[]');
}

// The native reply as a 32-bit build gives it: the limits that keep a request within memory
// are smaller there (core/limits.hpp), and the refusals name them.
export function narrowMemory(reply) {
    return reply.replace(/^\{"error":"a_p list bound above 10\^9: /, '{"error":"a_p list bound above 10^8: ')
        .replace(/^(\{"error":"a_p lists of \d+ curves above )10\^9( entries in all)/, "$110^8$2");
}

function lines(path) {
    return existsSync(path) ? readFileSync(path, "utf8").split("\n").filter((l) => l.length > 0) : [];
}

// Every JSON request of the test fixtures: the reply snapshot's requests (the fixtures'
// requests and generated variants of them over every function), the request files of the
// web tests, and a few requests that probe the edges of the wasm build.
export function jsonRequests() {
    const out = new Set();
    for (const l of lines(join(ROOT, "scripts/compare_replies.snapshot"))) out.add(JSON.parse(l.split("\t")[0]));
    const data = join(ROOT, "engine/web/tests/data");
    for (const f of ["ap_calls.txt", "ap_moments.txt", "arith_gp.txt"])
        for (const l of lines(join(data, f))) out.add(l.split("\t")[0]);
    for (const l of lines(join(data, "json_reader_oracle.txt"))) out.add(JSON.parse(l.split("\t")[0]));
    for (const r of testLiterals()) out.add(r);
    for (const r of EDGE_REQUESTS) out.add(r);
    return [...out];
}

// The request literals of the web tests: raw strings that hold a JSON object with an "fn".
function testLiterals() {
    const dir = join(ROOT, "engine/web/tests");
    const out = [];
    for (const f of readdirSync(dir).filter((f) => f.endsWith(".cpp")).sort()) {
        for (const [, , body] of readFileSync(join(dir, f), "utf8").matchAll(/R"([^(\s]*)\(([\s\S]*?)\)\1"/g)) {
            try {
                const v = JSON.parse(body);
                if (v && typeof v === "object" && typeof v.fn === "string") out.push(body);
            } catch {
                // not a request
            }
        }
    }
    return out;
}

// The "fn" names of the JSON call's dispatch table.
export function tableFunctions() {
    const src = readFileSync(join(ROOT, "engine/web/src/functions.cpp"), "utf8");
    return [...src.matchAll(/\{"([a-z0-9_]+)", *handlers::/g)].map((m) => m[1]);
}

// Inputs at the edges of a 32-bit build: sizes near 2^32 and 2^64, nesting, long texts,
// doubles at the ends of their range.
const EDGE_REQUESTS = [
    "[".repeat(200) + "]".repeat(200),
    '{"fn":"charpoly","n":4294967297,"q":2}',
    '{"fn":"charpoly","n":18446744073709551615,"q":2}',
    '{"fn":"aplist","a":[0,0,1,-1,0],"n":4294967296}',
    '{"fn":"aplist","a":[0,0,1,-1,0],"n":18446744073709551615}',
    '{"fn":"factor","f":["1","0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","1"]}',
    '{"fn":"factor","f":["' + "9".repeat(2000) + '","1"]}',
    '{"fn":"perm_group","n":4294967296,"gens":[]}',
    '{"fn":"perm_group","n":1048577,"gens":[]}',
    '{"fn":"x","v":[1e308,1e309,-1e-400,2.4703282292062328e-324,4.9e-324,0.1,123456789012345678901234567890]}',
    '{"fn":"' + "é".repeat(5000) + '"}',
];

// Symbolic requests: each expression of the symbolic oracle parsed, then printed, expanded
// and differentiated, and a few malformed ones.
export function symRequests(parsed) {
    const exprs = lines(join(ROOT, "engine/sym/tests/data/sym_oracle.tsv")).map((l) => l.split("\t")[0]);
    if (!parsed) return exprs.map((e) => `parse${US}${e}`).concat(["", "neg", `neg${US}`, `add${US}s1:x`, "\xff"]);
    const out = [];
    for (const enc of parsed) {
        for (const op of ["str", "latex", "pysrc", "expand", "variables"]) out.push(`${op}${US}${enc}`);
        out.push(`diff${US}${enc}${US}s1:x`);
    }
    return out;
}

function frame(texts) {
    const parts = [];
    for (const t of texts) {
        const b = Buffer.from(t, "utf8");
        const head = Buffer.alloc(4);
        head.writeUInt32LE(b.length);
        parts.push(head, b);
    }
    return Buffer.concat(parts);
}

// The native library's replies to `texts`, in order, from one qn_host process.
export function nativeReplies(texts, mode = "serve") {
    const run = spawnSync(QN_HOST, [mode], { input: frame(texts), maxBuffer: 1 << 30 });
    if (run.error) throw run.error;
    const out = [];
    const buf = run.stdout;
    let at = 0;
    while (at + 4 <= buf.length) {
        const n = buf.readUInt32LE(at);
        out.push(buf.subarray(at + 4, at + 4 + n).toString("utf8"));
        at += 4 + n;
    }
    if (out.length !== texts.length) {
        throw new Error(`the native host stopped (status ${run.status}, signal ${run.signal}) at request ` +
                        JSON.stringify(texts[out.length]).slice(0, 300));
    }
    return out;
}

// A bare instance of quorlin.wasm with the least host it needs; `stderr` collects what the
// engine writes there.
export function bareInstance() {
    const module = new WebAssembly.Module(readFileSync(join(WEB_DIR, "quorlin.wasm")));
    const state = { memory: null, stderr: "" };
    const dv = () => new DataView(state.memory.buffer);
    const imports = {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: {
            fd_write(fd, iovs, count, written) {
                let total = 0;
                for (let i = 0; i < count; i++) {
                    const p = dv().getUint32(iovs + 8 * i, true), n = dv().getUint32(iovs + 8 * i + 4, true);
                    state.stderr += Buffer.from(state.memory.buffer, p, n).toString();
                    total += n;
                }
                dv().setUint32(written, total, true);
                return 0;
            },
            proc_exit(code) { throw new Error(`exit ${code}`); },
            environ_sizes_get(c, s) { dv().setUint32(c, 0, true); dv().setUint32(s, 0, true); return 0; },
            environ_get() { return 0; },
            clock_time_get(id, prec, out) { dv().setBigUint64(out, 0n, true); return 0; },
            fd_close() { return 0; },
            fd_seek() { return 70; },
        },
    };
    for (const { module: m, name } of WebAssembly.Module.imports(module)) {
        imports[m] ??= {};
        imports[m][name] ??= () => { throw new Error(`unexpected import ${m}.${name}`); };
    }
    const inst = new WebAssembly.Instance(module, imports);
    state.memory = inst.exports.memory;
    inst.exports._initialize();
    return { module, exports: inst.exports, state };
}
