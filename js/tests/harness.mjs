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
    for (const r of fixtureRequests()) out.add(r);
    for (const r of EDGE_REQUESTS) out.add(r);
    return [...out];
}

// The data lines of a fixture (comment lines left out).
function rows(path) {
    return lines(join(ROOT, path)).filter((l) => !l.startsWith("#"));
}

const words = (s) => s.trim().split(/\s+/);

// Requests of the engines over number fields, Galois groups, class groups, lattices and
// integer factorisation, made from the inputs of their oracle tables.
function fixtureRequests() {
    const out = [];
    const ask = (fn, args) => out.push(JSON.stringify({ fn, ...args }));
    // Sizes are kept to what both builds answer in a few milliseconds.
    for (const l of rows("engine/bigint/tests/data/factor_integer.txt")) {
        const n = words(l)[1];
        if (l.startsWith("p")) ask("is_prime", { n });
        else if (n.length <= 24) ask("factor_integer", { n });
    }
    // A polynomial as "d c0 c1 ... cd" (nf tables) or "c0 c1 ... ; ..." (Galois tables).
    const poly = (w, at) => w.slice(at + 1, at + 2 + Number(w[at]));
    for (const l of rows("engine/nf/tests/data/nf_orders.txt")) {
        const w = words(l.split(":")[0]);
        const f = poly(w, 1);
        if (w[0] === "o") ask("nf_data", { f });
        else ask("primes_above", { f, p: Number(w[w.length - 1]) });
    }
    const small = (f) => f.every((c) => Math.abs(Number(c)) < 1000);
    for (const l of rows("engine/nf/tests/data/nf_bnf.txt")) {
        const f = poly(words(l.split(":")[0]), 1);
        if (f.length <= 5 && small(f)) ask("bnf", { f });
        if (f.length === 3 && small(f)) ask("bnf_relations", { f, extra: [7] });
    }
    for (const l of rows("engine/nf/tests/data/complex_roots.txt")) {
        const w = words(l.split(":")[0]);
        const f = poly(w, 2);
        if (f.length <= 13 && small(f)) ask("complex_roots", { f, digits: Number(w[1]) });
    }
    for (const l of rows("engine/galois/tests/data/galois_gp.txt").concat(rows("engine/galois/tests/data/galois_gap.txt"))) {
        const f = words(l.split(";")[0]).map(Number);
        if (f.length <= 9) ask("galois_group", { f });
    }
    for (let n = 1; n <= 12; n++) for (let k = 1; k <= 6; k++) ask("transitive_group", { n, k });
    // Discriminants, the invalid ones among them.
    for (let d = -3; d >= -600; d--) if (d % 4 === 0 || d % 4 === -3) ask("quadratic_class_group", { d: String(d) });
    for (let d = 1000; d <= 1100; d += 5) ask("quadratic_class_group", { d: String(d) });
    for (const l of rows("engine/arith/tests/data/lattice_forms.txt")) {
        const w = words(l.split(":")[0]).map(Number);
        const [r, c] = [w[1], w[2]];
        const m = Array.from({ length: r }, (_, i) => w.slice(3 + i * c, 3 + (i + 1) * c));
        ask({ h: "hermite_form", s: "elementary_divisors", l: "lll" }[l[0]], { m });
    }
    return out;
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

// Calculus requests from the tables of the integrator, the limits, Taylor expansions and
// definite integrals: each an operation and its parts, an expression text to be parsed
// and encoded ({ e }) or a plain argument.
export function calculusCases() {
    const out = [];
    const tsv = (path) => rows(path).map((l) => l.split("\t"));
    for (const [tag, f] of tsv("engine/sym/tests/data/integrate_corpus.txt")) if (tag !== "out") out.push(["integrate", { e: f }, "x"]);
    for (const [f, a, b] of tsv("engine/sym/tests/data/definite.tsv")) out.push(["integrate", { e: f }, "x", { e: a }, { e: b }]);
    for (const [f, p, dir] of tsv("engine/sym/tests/data/limits.tsv"))
        out.push(["limit", { e: f }, "x", { e: p }].concat(dir === "1" ? ["+"] : dir === "2" ? ["-"] : []));
    for (const [f, a, n] of tsv("engine/sym/tests/data/series_taylor.tsv")) out.push(["taylor", { e: f }, "x", { e: a }, n]);
    return out;
}

// The requests of calculusCases, given the encoding of each expression text.
export function calculusRequests(cases, encode) {
    return cases.map(([op, ...parts]) => [op, ...parts.map((p) => (typeof p === "string" ? p : encode(p.e)))].join(US));
}

// A framed request of the binary polynomial call: the operation and its arguments, each a
// little-endian u32 length and its bytes.
export function mpFrame(op, args) {
    const u32 = (n) => {
        const b = Buffer.alloc(4);
        b.writeUInt32LE(n);
        return b;
    };
    const parts = [u32(Buffer.byteLength(op)), Buffer.from(op), u32(args.length)];
    for (const a of args) {
        const b = Buffer.isBuffer(a) ? a : Buffer.from(a, "utf8");
        parts.push(u32(b.length), b);
    }
    return Buffer.concat(parts);
}

// The items of an "ok" reply of the binary call (null for an "er" reply).
export function mpItems(reply) {
    const b = Buffer.from(reply);
    if (b.subarray(0, 2).toString() !== "ok") return null;
    const items = [];
    for (let k = 0, at = 6, n = b.readUInt32LE(2); k < n; k++) {
        const len = b.readUInt32LE(at);
        items.push(b.subarray(at + 4, at + 4 + len));
        at += 4 + len;
    }
    return items;
}

// The operations of the polynomial oracle tables, each an operation, a ring (a modulus, or
// 0 over Q and Z), the number of variables and its arguments: polynomial texts ({ p }),
// and plain texts (a term order, an exponent, a scalar, a relation).
export function mpolyCases() {
    const out = [];
    const plain = { divrem: (i) => i === 0, pow: (i) => i === 1, scale: (i) => i === 1, mulred: (i) => i === 2, powred: (i) => i >= 1 };
    for (const f of ["mpoly_oracle.txt", "mpoly_gcd_factor.txt"]) {
        for (const l of rows(`engine/mpoly/tests/data/${f}`)) {
            const w = l.split("|");
            const args = w.slice(3, w.indexOf("=")).map((a, i) => (plain[w[0]]?.(i) ? a : { p: a }));
            const [ring, n] = [/^[QZ]$/.test(w[1]) ? 0 : Number(w[1]), Number(w[2])];
            // Factoring over small fields in several variables takes seconds: left out.
            if (w[0] === "factor" && ring !== 0 && n >= 3) continue;
            out.push([w[0], ring, n, args]);
        }
    }
    // Groebner bases of the small systems in both orders over GF(32003), and of a few over Q
    // (the rational bases of the others grow large).
    const systems = [];
    for (const path of ["groebner_systems.txt", "groebner_q.txt"]) {
        let sys = null;
        for (const l of rows(`engine/mpoly/tests/data/${path}`)) {
            const w = words(l);
            if (w[0] === "system") systems.push((sys = { name: w[1], n: Number(w[2]), gens: [] }));
            else sys.gens.push(l.trim());
        }
    }
    systems.filter((s) => s.n <= 3 && s.gens.join("").length < 400).forEach((s, i) => {
        for (const order of ["dp", "lp"]) {
            out.push(["groebner", 32003, s.n, [order, ...s.gens.map((p) => ({ p }))]]);
            if (i % 8 === 0) out.push(["groebner", 0, s.n, [order, ...s.gens.map((p) => ({ p }))]]);
        }
    });
    return out;
}

// The frames that make the polynomials of mpolyCases ("new", "newp").
export function mpolyMakers(cases) {
    const seen = new Map();
    for (const [, ring, n, args] of cases)
        for (const a of args)
            if (typeof a === "object") {
                const key = `${ring}|${n}|${a.p}`;
                if (!seen.has(key)) seen.set(key, ring ? mpFrame("newp", [String(n), String(ring), a.p]) : mpFrame("new", [String(n), a.p]));
            }
    return seen;
}

// The frames of mpolyCases, given the polynomial bytes of each key of mpolyMakers.
export function mpolyRequests(cases, poly) {
    return cases.map(([op, ring, n, args]) => mpFrame(op, args.map((a) => (typeof a === "object" ? poly(`${ring}|${n}|${a.p}`) : a))));
}

function frame(texts) {
    const parts = [];
    for (const t of texts) {
        const b = Buffer.isBuffer(t) || t instanceof Uint8Array ? Buffer.from(t) : Buffer.from(t, "utf8");
        const head = Buffer.alloc(4);
        head.writeUInt32LE(b.length);
        parts.push(head, b);
    }
    return Buffer.concat(parts);
}

// The native library's replies to `texts`, in order, from one qn_host process (bytes for
// the binary call, texts for the others).
export function nativeReplies(texts, mode = "serve") {
    const run = spawnSync(QN_HOST, [mode], { input: frame(texts), maxBuffer: 1 << 30 });
    if (run.error) throw run.error;
    const out = [];
    const buf = run.stdout;
    let at = 0;
    while (at + 4 <= buf.length) {
        const n = buf.readUInt32LE(at);
        const reply = buf.subarray(at + 4, at + 4 + n);
        out.push(mode === "serve-mp" ? Buffer.from(reply) : reply.toString("utf8"));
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
