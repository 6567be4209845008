/* The C calling interface of the engine, for hosts that are not Python (a WebAssembly
 * page, a C program). A request lives in memory from qn_alloc, filled by the host; the
 * reply lives in one buffer owned by the library, valid until the next call that
 * replies. Replies are not NUL-terminated: qn_reply_len gives their length. Calls must
 * come from one thread at a time. */
#ifndef QUORLIN_QN_H
#define QUORLIN_QN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__EMSCRIPTEN__)
/* `used` keeps the function and makes it an export of the .wasm. */
#define QN_EXPORT __attribute__((used, visibility("default")))
#elif defined(__GNUC__)
#define QN_EXPORT __attribute__((visibility("default")))
#else
#define QN_EXPORT
#endif

/* len bytes of request memory; len 0 allocates nothing and returns the pointer value 1. */
QN_EXPORT uint8_t* qn_alloc(size_t len);
/* Releases a block from qn_alloc; len is the length it was allocated with (0: nothing). */
QN_EXPORT void qn_free(uint8_t* p, size_t len);
/* One JSON request of len bytes of UTF-8 (invalid UTF-8 reads as the empty request);
 * returns the reply text. */
QN_EXPORT const uint8_t* qn_call(const uint8_t* p, size_t len);
/* One binary polynomial request of len bytes: the framed operation and its arguments,
 * passed on unchanged; returns the framed reply ("ok" and items, or "er" and a message). */
QN_EXPORT const uint8_t* qn_mp_call(const uint8_t* p, size_t len);
/* One symbolic request of len bytes of UTF-8 (invalid UTF-8 reads as the empty request):
 * the operation and its arguments separated by U+001F; returns the reply text. */
QN_EXPORT const uint8_t* qn_sym_call(const uint8_t* p, size_t len);
/* Takes the last symbolic failure: "err", U+001F, kind, U+001F, message; an empty reply
 * when none is recorded. Each failure is handed out once. */
QN_EXPORT const uint8_t* qn_last_error(void);
/* The length in bytes of the current reply; 0 before any call. */
QN_EXPORT size_t qn_reply_len(void);

#ifdef __cplusplus
}
#endif

#endif
