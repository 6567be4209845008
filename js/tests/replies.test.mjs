// The wasm build answers every request of the test fixtures exactly as the native library
// does, byte for byte (the native replies come from the C host in the same run).
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { US, WEB_DIR, calculusCases, calculusRequests, jsonRequests, mask, mpItems, mpolyCases, mpolyMakers, mpolyRequests,
         narrowMemory, nativeReplies, symRequests, tableFunctions } from "./harness.mjs";

const quorlin = await import(pathToFileURL(join(WEB_DIR, "quorlin.mjs")));

function compare(requests, native, ask) {
    const differ = [];
    for (let i = 0; i < requests.length; i++) {
        const got = mask(ask(requests[i]));
        if (got !== mask(narrowMemory(native[i]))) differ.push(i);
    }
    const shown = differ.slice(0, 5).map((i) => {
        const cut = (s) => JSON.stringify(s).slice(0, 400);
        return `request ${cut(requests[i])}\n  native ${cut(native[i])}\n  wasm   ${cut(ask(requests[i]))}`;
    });
    assert.equal(differ.length, 0, `${differ.length} of ${requests.length} replies differ:\n${shown.join("\n")}`);
}

test("every JSON request of the fixtures gets the native reply", () => {
    const requests = jsonRequests();
    assert.ok(requests.length > 500, `only ${requests.length} requests found`);
    const asked = new Set();
    for (const r of requests) {
        try {
            asked.add(JSON.parse(r).fn);
        } catch {
            // a malformed request
        }
    }
    const table = tableFunctions();
    assert.ok(table.length > 40, `only ${table.length} functions found in the table`);
    assert.deepEqual(table.filter((fn) => !asked.has(fn)), [], "functions without a request");
    compare(requests, nativeReplies(requests), quorlin.call);
});

test("symbolic requests get the native replies", () => {
    const parses = symRequests();
    const parsed = nativeReplies(parses, "serve-sym");
    compare(parses, parsed, quorlin.symCall);
    const encodings = parsed.filter((r) => r.startsWith(`ok${US}`)).map((r) => r.slice(3));
    const requests = symRequests(encodings);
    compare(requests, nativeReplies(requests, "serve-sym"), quorlin.symCall);
});

test("integrals, limits and Taylor expansions get the native replies", () => {
    const cases = calculusCases();
    assert.ok(cases.length > 300, `only ${cases.length} calculus cases found`);
    const texts = [...new Set(cases.flatMap((c) => c.filter((p) => typeof p === "object").map((p) => p.e)))];
    const parses = texts.map((t) => `parse${US}${t}`);
    const parsed = nativeReplies(parses, "serve-sym");
    compare(parses, parsed, quorlin.symCall);
    const enc = new Map();
    texts.forEach((t, i) => {
        assert.ok(parsed[i].startsWith(`ok${US}`), `${t} does not parse: ${parsed[i]}`);
        enc.set(t, parsed[i].slice(3));
    });
    const requests = calculusRequests(cases, (t) => enc.get(t));
    compare(requests, nativeReplies(requests, "serve-sym"), quorlin.symCall);
});

test("binary polynomial requests get the native replies, byte for byte", () => {
    const cases = mpolyCases();
    assert.ok(cases.length > 400, `only ${cases.length} polynomial cases found`);
    const makers = mpolyMakers(cases);
    const keys = [...makers.keys()];
    const frames = keys.map((k) => makers.get(k));
    const made = nativeReplies(frames, "serve-mp");
    const polys = new Map();
    keys.forEach((k, i) => {
        const items = mpItems(made[i]);
        assert.ok(items, `${k}: ${made[i]}`);
        polys.set(k, items[0]);
    });
    const requests = frames.concat(mpolyRequests(cases, (k) => polys.get(k)));
    const native = made.concat(nativeReplies(requests.slice(frames.length), "serve-mp"));
    const differ = [];
    for (let i = 0; i < requests.length; i++)
        if (Buffer.compare(Buffer.from(quorlin.mpolyCall(requests[i])), native[i]) !== 0) differ.push(i);
    const shown = differ.slice(0, 5).map((i) => `request ${requests[i].toString("latin1").slice(0, 200)}\n  native ${native[i].toString("latin1").slice(0, 200)}`);
    assert.equal(differ.length, 0, `${differ.length} of ${requests.length} replies differ:\n${shown.join("\n")}`);
});
