// quorlin in WebAssembly: the same requests and replies as the native library.

/** One JSON request, e.g. '{"fn":"charpoly","n":11,"q":2}'; the reply text ({"ok": ...} or {"error": ...}). */
export function call(json: string): string;

/** One symbolic request: the operation and its arguments separated by U+001F; the reply text ("ok" or "err" and its fields). */
export function symCall(request: string): string;

/** One framed binary polynomial request (polynomials in the MP1 format); the framed reply bytes. */
export function mpolyCall(bytes: Uint8Array): Uint8Array;
