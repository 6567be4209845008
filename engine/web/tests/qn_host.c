/* A C host of the engine's C interface, linked to libquorlin.so and using its exports
 * only.
 *   qn_host selfcheck   checks the buffer rules; exit status 0 when all hold.
 *   qn_host serve       reads requests from stdin, each a little-endian u32 length and
 *                       that many bytes, and writes each reply the same way to stdout.
 *   qn_host serve-sym   the same with symbolic requests (qn_sym_call).
 *   qn_host serve-mp    the same with binary polynomial requests (qn_mp_call). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "web/qn.h"

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* Runs one request through a fresh block and compares the reply with `want`. */
static void expect_reply(const char* request, size_t len, const char* want) {
    uint8_t* block = qn_alloc(len);
    if (len) memcpy(block, request, len);
    const uint8_t* reply = qn_call(block, len);
    size_t n = qn_reply_len();
    int same = n == strlen(want) && memcmp(reply, want, n) == 0;
    if (!same) fprintf(stderr, "request %.*s: got %.*s, want %s\n", (int)len, request, (int)n, (const char*)reply, want);
    expect(same, "reply text");
    qn_free(block, len);
}

static int selfcheck(void) {
    expect(qn_reply_len() == 0, "no reply before the first call");
    uint8_t* empty = qn_alloc(0);
    expect(empty == (uint8_t*)1, "qn_alloc(0) is the pointer value 1");
    qn_free(empty, 0);
    expect(qn_reply_len() == 0, "qn_alloc and qn_free leave the reply alone");

    expect_reply("", 0, "{\"error\":\"EOF while parsing a value at line 1 column 0\"}");
    expect_reply("{\"fn\":\"nope\"}", 13, "{\"error\":\"unknown fn 'nope'\"}");
    expect_reply("[1,2]", 5, "{\"error\":\"missing fn\"}");
    /* Bytes that are not UTF-8 read as the empty request. */
    expect_reply("{\"fn\":\"\xff\"}", 9, "{\"error\":\"EOF while parsing a value at line 1 column 0\"}");
    expect_reply("\xc0\xaf", 2, "{\"error\":\"EOF while parsing a value at line 1 column 0\"}");
    /* A NUL byte is valid UTF-8 and a control character inside the string. */
    expect_reply("\"a\0\"", 4,
                 "{\"error\":\"control character (\\\\u0000-\\\\u001F) found while parsing a string at line 1 "
                 "column 3\"}");

    /* One block reused for two calls; the second reply replaces the first. */
    const char* r1 = "{\"fn\":\"x\"}";
    uint8_t* block = qn_alloc(32);
    memcpy(block, r1, strlen(r1));
    qn_call(block, strlen(r1));
    size_t first_len = qn_reply_len();
    expect(first_len == strlen("{\"error\":\"unknown fn 'x'\"}"), "first reply length");
    memcpy(block, "{\"fn\":\"xyz\"}", 12);
    const uint8_t* reply = qn_call(block, 12);
    expect(qn_reply_len() == first_len + 2, "second reply length");
    expect(memcmp(reply, "{\"error\":\"unknown fn 'xyz'\"}", qn_reply_len()) == 0, "second reply text");
    expect(qn_reply_len() == first_len + 2, "qn_reply_len changes nothing");
    qn_free(block, 32);

    /* The symbolic call and the last symbolic failure, handed out once. */
    const char neg[] = "neg\x1fs1:x";
    const uint8_t* r = qn_sym_call((const uint8_t*)neg, sizeof neg - 1);
    const char want_neg[] = "ok\x1fM2{n-1/1;}{s1:x}";
    expect(qn_reply_len() == sizeof want_neg - 1 && memcmp(r, want_neg, sizeof want_neg - 1) == 0, "neg reply");
    const char bad[] = "neg\x1f\xff";
    r = qn_sym_call((const uint8_t*)bad, sizeof bad - 1);
    const char want_bad[] = "err\x1fValueError\x1funknown operation ";
    expect(qn_reply_len() == sizeof want_bad - 1 && memcmp(r, want_bad, sizeof want_bad - 1) == 0,
           "invalid UTF-8 is the empty symbolic request");
    const char div[] = "div\x1fn1/1;\x1fn0/1;";
    qn_sym_call((const uint8_t*)div, sizeof div - 1);
    const char want_zero[] = "err\x1fZeroDivisionError\x1fSymbolic division by zero";
    expect(qn_reply_len() == sizeof want_zero - 1, "zero-division reply");
    r = qn_last_error();
    expect(qn_reply_len() == sizeof want_zero - 1 && memcmp(r, want_zero, sizeof want_zero - 1) == 0,
           "qn_last_error repeats the failure");
    expect(qn_reply_len() == sizeof want_zero - 1, "qn_reply_len changes nothing");
    r = qn_last_error();
    expect(qn_reply_len() == 0 && r == (const uint8_t*)1, "the failure is handed out once");

    /* The binary polynomial call: raw bytes in and out, its errors inside its reply. */
    const char want_short[] = "ertruncated polynomial";
    r = qn_mp_call((const uint8_t*)"abc", 3);
    expect(qn_reply_len() == sizeof want_short - 1 && memcmp(r, want_short, sizeof want_short - 1) == 0,
           "a request of three bytes is truncated");
    const uint8_t len_request[] = {3, 0, 0, 0, 'l', 'e', 'n', 1, 0, 0, 0, 32, 0, 0, 0, 'M', 'P', '1', 0, 1, 0, 0, 0,
                                   1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    r = qn_mp_call(len_request, sizeof len_request);
    const uint8_t want_len[] = {'o', 'k', 1, 0, 0, 0, 1, 0, 0, 0, '0'};
    expect(qn_reply_len() == sizeof want_len && memcmp(r, want_len, sizeof want_len) == 0, "len of the zero polynomial");
    if (failures == 0) printf("all C interface checks passed\n");
    return failures == 0 ? 0 : 1;
}

static int read_exact(uint8_t* p, size_t n) { return fread(p, 1, n, stdin) == n; }

static int serve(int kind) {
    uint8_t head[4];
    while (read_exact(head, 4)) {
        size_t len = (size_t)head[0] | (size_t)head[1] << 8 | (size_t)head[2] << 16 | (size_t)head[3] << 24;
        uint8_t* block = qn_alloc(len);
        if (len && !read_exact(block, len)) return 2;
        const uint8_t* reply = kind == 1 ? qn_sym_call(block, len) : kind == 2 ? qn_mp_call(block, len) : qn_call(block, len);
        size_t n = qn_reply_len();
        uint8_t out[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
        fwrite(out, 1, 4, stdout);
        fwrite(reply, 1, n, stdout);
        fflush(stdout);   /* a host that waits for each reply (the benchmark) gets it now */
        qn_free(block, len);
    }
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "selfcheck") == 0) return selfcheck();
    if (argc == 2 && strcmp(argv[1], "serve") == 0) return serve(0);
    if (argc == 2 && strcmp(argv[1], "serve-sym") == 0) return serve(1);
    if (argc == 2 && strcmp(argv[1], "serve-mp") == 0) return serve(2);
    fprintf(stderr, "usage: qn_host selfcheck | serve | serve-sym | serve-mp\n");
    return 2;
}
