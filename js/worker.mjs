// The page's engine: quorlin.wasm in a Web Worker, so that a long request leaves the page
// responsive. Messages in: {id, request}; out: {ready} once, then {id, reply} or
// {id, error} for each request.
import { call } from "./quorlin.mjs";

self.onmessage = ({ data: { id, request } }) => {
    const started = performance.now();
    try {
        const reply = call(request);
        self.postMessage({ id, reply, ms: performance.now() - started });
    } catch (e) {
        self.postMessage({ id, error: e.message, ms: performance.now() - started });
    }
};

self.postMessage({ ready: true });
