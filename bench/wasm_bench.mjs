// The WebAssembly build against the native library, single-threaded, on the same requests
// in one run: the best of a few runs each, every run in a fresh process and a fresh wasm
// instance (the engines keep caches), and the ratio wasm / native.
//   make build wasm && node bench/wasm_bench.mjs [build-dir]
// The native side is the C host qn_host on one processor (taskset -c 0: the pool then has
// one worker); the wasm side is quorlin.mjs in this node process (serial by construction).
import { spawn } from "node:child_process";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const build = resolve(process.argv[2] ?? "build");
const MODULE = pathToFileURL(join(build, "web/quorlin.mjs"));
const RUNS = 3;
let fresh = 0;
// A fresh instance of the module (and of its wasm) for each run.
const wasmCall = async () => (await import(`${MODULE}?run=${++fresh}`)).call;

const x105 = ["-1", ...Array(104).fill("0"), "1"];
const CASES = [
    ["charpoly_exact(389, 2)", { fn: "charpoly_exact", n: 389, q: 2 }],
    ["aplist of 11a1 to 10^6", { fn: "aplist", a: [0, -1, 1, -10, -20], n: 1000000 }],
    ["factor x^105 - 1", { fn: "factor", f: x105 }],
];

// One qn_host process; ask() sends one request and resolves to its reply.
function nativeHost() {
    const proc = spawn("taskset", ["-c", "0", join(build, "engine/web/qn_host"), "serve"], { stdio: ["pipe", "pipe", "inherit"] });
    let buf = Buffer.alloc(0), waiting = null;
    proc.stdout.on("data", (d) => {
        buf = Buffer.concat([buf, d]);
        if (waiting && buf.length >= 4 && buf.length >= 4 + buf.readUInt32LE(0)) {
            const n = buf.readUInt32LE(0);
            const reply = buf.subarray(4, 4 + n).toString();
            buf = buf.subarray(4 + n);
            const w = waiting;
            waiting = null;
            w(reply);
        }
    });
    return {
        ask(text) {
            const b = Buffer.from(text), head = Buffer.alloc(4);
            head.writeUInt32LE(b.length);
            return new Promise((ok) => {
                waiting = ok;
                proc.stdin.write(Buffer.concat([head, b]));
            });
        },
        close() { proc.stdin.end(); },
    };
}

const mask = (r) => r.replace(/"ms":\[[^\]]*\]/g, '"ms":[]');
const rows = [];
for (const [label, request] of CASES) {
    const text = JSON.stringify(request);
    let bestNative = Infinity, bestWasm = Infinity, nativeReply = "", wasmReply = "";
    for (let i = 0; i < RUNS; i++) {
        const native = nativeHost();
        await native.ask("{}");   // the process is up and the library loaded
        let t = performance.now();
        nativeReply = await native.ask(text);
        bestNative = Math.min(bestNative, performance.now() - t);
        native.close();
        const call = await wasmCall();
        call("{}");
        t = performance.now();
        wasmReply = call(text);
        bestWasm = Math.min(bestWasm, performance.now() - t);
    }
    rows.push([label, bestNative / 1000, bestWasm / 1000, bestWasm / bestNative, mask(nativeReply) === mask(wasmReply)]);
}
console.log("request                     native s    wasm s   wasm/native  same reply");
for (const [label, n, w, ratio, same] of rows)
    console.log(`${label.padEnd(26)} ${n.toFixed(3).padStart(9)} ${w.toFixed(3).padStart(9)} ${ratio.toFixed(2).padStart(12)}  ${same ? "yes" : "NO"}`);
