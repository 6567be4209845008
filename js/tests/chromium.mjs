// Headless Chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe:
// the browser reads commands on fd 3 and writes replies and events on fd 4, each a JSON
// text ending in a NUL byte), and a static file server on the loopback address.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

export const CHROMIUM = process.env.QN_CHROMIUM ?? "/usr/bin/chromium";

const TYPES = { ".html": "text/html", ".mjs": "text/javascript", ".js": "text/javascript", ".wasm": "application/wasm" };

// Serves the files of `dir` on 127.0.0.1 and a free port; resolves to the server.
export function serve(dir) {
    const server = createServer((req, res) => {
        let path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
        if (path.endsWith("/")) path += "index.html";
        try {
            const body = readFileSync(join(dir, path));
            res.writeHead(200, { "content-type": TYPES[extname(path)] ?? "application/octet-stream" });
            res.end(body);
        } catch {
            res.writeHead(404);
            res.end();
        }
    });
    return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

export async function launch() {
    const profile = mkdtempSync(join(tmpdir(), "qn-chromium-"));
    const proc = spawn(CHROMIUM, [
        "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        `--user-data-dir=${profile}`, "--remote-debugging-pipe", "about:blank",
    ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    let stderr = "";
    proc.stderr.on("data", (d) => { stderr += d; });
    const [toBrowser, fromBrowser] = [proc.stdio[3], proc.stdio[4]];
    const waiting = new Map(), listeners = new Set();
    let next = 0, pending = Buffer.alloc(0);
    const exited = new Promise((ok) => proc.on("exit", ok));
    fromBrowser.on("data", (chunk) => {
        pending = Buffer.concat([pending, chunk]);
        let end;
        while ((end = pending.indexOf(0)) >= 0) {
            const message = JSON.parse(pending.subarray(0, end).toString());
            if (process.env.QN_DEBUG) console.error("<-", JSON.stringify(message).slice(0, 300));
            pending = pending.subarray(end + 1);
            if (message.id !== undefined && waiting.has(message.id)) {
                const { ok, fail, method } = waiting.get(message.id);
                waiting.delete(message.id);
                if (message.error) fail(new Error(`${method}: ${message.error.message}`));
                else ok(message.result);
            } else {
                for (const l of listeners) l(message);
            }
        }
    });
    proc.on("exit", () => {
        for (const { fail, method } of waiting.values()) fail(new Error(`${method}: the browser exited\n${stderr}`));
        waiting.clear();
    });

    function send(method, params = {}, sessionId = undefined) {
        const id = ++next;
        return new Promise((ok, fail) => {
            waiting.set(id, { ok, fail, method });
            toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
        });
    }
    function event(method, sessionId, timeoutMs = 30000) {
        return new Promise((ok, fail) => {
            const timer = setTimeout(() => { listeners.delete(l); fail(new Error(`no ${method} within ${timeoutMs} ms`)); }, timeoutMs);
            const l = (m) => {
                if (m.method === method && m.sessionId === sessionId) {
                    clearTimeout(timer);
                    listeners.delete(l);
                    ok(m.params);
                }
            };
            listeners.add(l);
        });
    }

    // A page: navigation, evaluation, mouse clicks, typing and screenshots.
    async function open(url) {
        const { targetId } = await send("Target.createTarget", { url: "about:blank" });
        const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
        const errors = [];
        listeners.add((m) => {
            if (m.sessionId !== sessionId) return;
            if (m.method === "Runtime.exceptionThrown") errors.push(m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text);
            if (m.method === "Runtime.consoleAPICalled" && m.params.type === "error") errors.push(m.params.args.map((a) => a.value ?? a.description).join(" "));
        });
        await send("Page.enable", {}, sessionId);
        await send("Runtime.enable", {}, sessionId);
        const loaded = event("Page.loadEventFired", sessionId);
        const nav = await send("Page.navigate", { url }, sessionId);
        if (nav.errorText) throw new Error(`cannot open ${url}: ${nav.errorText}`);
        await loaded;
        const page = {
            errors,
            async evaluate(expression) {
                const r = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId);
                if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
                return r.result.value;
            },
            // Resolves when the expression is true, polling; fails after timeoutMs.
            async until(expression, timeoutMs = 60000) {
                const deadline = Date.now() + timeoutMs;
                while (!(await page.evaluate(expression))) {
                    if (Date.now() > deadline) throw new Error(`still false after ${timeoutMs} ms: ${expression}`);
                    await new Promise((ok) => setTimeout(ok, 50));
                }
            },
            async click(selector) {
                const box = await page.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
                    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
                for (const type of ["mousePressed", "mouseReleased"])
                    await send("Input.dispatchMouseEvent", { type, x: box.x, y: box.y, button: "left", clickCount: 1 }, sessionId);
            },
            async type(text) {
                await send("Input.insertText", { text }, sessionId);
            },
            async screenshot() {
                const { data } = await send("Page.captureScreenshot", { format: "png" }, sessionId);
                return Buffer.from(data, "base64");
            },
        };
        return page;
    }

    async function close() {
        try {
            await Promise.race([send("Browser.close"), new Promise((ok) => setTimeout(ok, 5000))]);
        } catch {
            // the browser may be gone already
        }
        if (proc.exitCode === null) proc.kill();
        await exited;
        try {
            rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        } catch {
            // a helper process may still be writing there; the folder is a temporary one
        }
    }

    return { open, close };
}
