// The npm package that `make wasm` lays out in build/web: `npm pack` gives a tarball, a new
// project installs it with `npm install`, imports it by its name, and its three calls answer
// as the native library does.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { US, WEB_DIR, mpFrame, nativeReplies } from "./harness.mjs";

const scratch = mkdtempSync(join(tmpdir(), "quorlin-npm-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// npm and node with everything they print, failing the test on a non-zero status. npm
// reaches no registry: the tarball has no dependencies.
function run(cmd, args, cwd, input) {
    const env = { ...process.env, npm_config_cache: join(scratch, "npm-cache"), npm_config_update_notifier: "false" };
    const r = spawnSync(cmd, args, { cwd, input, env, encoding: "utf8", maxBuffer: 1 << 28 });
    assert.equal(r.status, 0, `${cmd} ${args.join(" ")} (status ${r.status}):\n${r.stdout}\n${r.stderr}`);
    return r.stdout;
}

test("the packed tarball installs into a new project and answers by its name", () => {
    const [packed] = JSON.parse(run("npm", ["pack", "--json", "--pack-destination", scratch, WEB_DIR], scratch));
    assert.equal(packed.name, "quorlin");
    assert.deepEqual(packed.files.map((f) => f.path).sort(),
                     ["package.json", "quorlin.d.ts", "quorlin.mjs", "quorlin.wasm", "worker.mjs"]);

    const project = join(scratch, "project");
    mkdirSync(project);
    writeFileSync(join(project, "package.json"), JSON.stringify({ name: "scratch", private: true, type: "module" }));
    run("npm", ["install", "--offline", "--no-audit", "--no-fund", join(scratch, packed.filename)], project);

    // One request of each kind, through the installed package only (the project's own
    // node_modules), by the package name.
    const json = ['{"fn":"charpoly","n":11,"q":2}', '{"fn":"factor_integer","n":"1000000016000000063"}', '{"fn":"nope"}'];
    const sym = [`parse${US}sin(x)^2 + x/3`, `parse${US}(`];
    const mp = [mpFrame("newp", ["2", "32003", "2,1:1;0,1:-3;0,0:1"]), mpFrame("text", ["x"])];
    const script = `
        import { call, symCall, mpolyCall } from "quorlin";
        const input = JSON.parse(await new Promise((done) => {
            let s = ""; process.stdin.on("data", (d) => (s += d)); process.stdin.on("end", () => done(s));
        }));
        const mp = input.mp.map((b) => Buffer.from(mpolyCall(Uint8Array.from(Buffer.from(b, "base64")))).toString("base64"));
        process.stdout.write(JSON.stringify({ json: input.json.map(call), sym: input.sym.map(symCall), mp }));`;
    const got = JSON.parse(run("node", ["--input-type=module", "-e", script], project,
                               JSON.stringify({ json, sym, mp: mp.map((b) => b.toString("base64")) })));
    assert.deepEqual(got.json, nativeReplies(json));
    assert.deepEqual(got.sym, nativeReplies(sym, "serve-sym"));
    assert.deepEqual(got.mp, nativeReplies(mp, "serve-mp").map((b) => b.toString("base64")));
});
