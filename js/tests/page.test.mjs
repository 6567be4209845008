// The page in headless Chromium: it loads the engine in its worker, runs two examples
// picked with the mouse and a typed request, and shows the native library's replies.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { launch, serve } from "./chromium.mjs";
import { WEB_DIR, nativeReplies } from "./harness.mjs";

let server, browser, page;

before(async () => {
    server = await serve(WEB_DIR);
    browser = await launch();
    page = await browser.open(`http://127.0.0.1:${server.address().port}/`);
    await page.until(`document.body.dataset.state === "ready"`);
});

after(async () => {
    if (page && process.env.QN_SCREENSHOT) writeFileSync(process.env.QN_SCREENSHOT, await page.screenshot());
    await browser?.close();
    server?.close();
});

// Runs the example whose button says `label` and returns its request and the reply shown.
async function example(label) {
    const selector = `#examples button:nth-child(${await page.evaluate(
        `[...document.querySelectorAll("#examples button")].findIndex((b) => b.textContent === ${JSON.stringify(label)}) + 1`)})`;
    await page.evaluate(`document.body.dataset.state = "clicked"`);
    await page.click(selector);
    await page.until(`document.body.dataset.state === "answered"`);
    return {
        request: await page.evaluate(`document.getElementById("request").value`),
        reply: await page.evaluate(`document.getElementById("reply").textContent`),
    };
}

test("two examples show the native replies", async () => {
    const shown = [await example("charpoly 11"), await example("permutation group M11")];
    const native = nativeReplies(shown.map((s) => s.request));
    for (let i = 0; i < shown.length; i++) assert.equal(shown[i].reply, native[i], shown[i].request);
    assert.match(shown[1].reply, /"order":"7920"/);
    assert.deepEqual(page.errors, []);
});

test("a typed request that is not JSON shows the engine's error", async () => {
    await page.evaluate(`document.getElementById("request").value = ""`);
    await page.click("#request");
    await page.type('{"fn":"charpoly","n":');
    await page.evaluate(`document.body.dataset.state = "clicked"`);
    await page.click("#run");
    await page.until(`document.body.dataset.state === "answered"`);
    const [native] = nativeReplies(['{"fn":"charpoly","n":']);
    assert.match(native, /^\{"error":"EOF while parsing/);
    assert.equal(await page.evaluate(`document.getElementById("reply").textContent`), native);
    assert.equal(await page.evaluate(`document.getElementById("reply").className`), "error");
});
