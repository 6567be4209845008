// The C exports. No exception may cross into a C host: an unwinding failure that reaches
// an export ends the process, as does a request block that cannot be allocated. Running out
// of memory during a request is not such a failure: the reply is {"error":"out of memory"}.
#include "web/qn.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "mpoly/call.hpp"
#include "sym/api.hpp"
#include "sym/err.hpp"
#include "web/call.hpp"

namespace {

// The one reply buffer. Its previous contents are freed by the next call that replies.
std::string REPLY;

// An empty reply is the non-null dangling pointer 1, never to be read.
const uint8_t* reply_pointer() {
    return REPLY.empty() ? reinterpret_cast<const uint8_t*>(1) : reinterpret_cast<const uint8_t*>(REPLY.data());
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "quorlin: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

extern "C" {

uint8_t* qn_alloc(size_t len) {
    if (len == 0) return reinterpret_cast<uint8_t*>(1);
    if (len > static_cast<size_t>(PTRDIFF_MAX)) die("qn_alloc: length exceeds the largest object size");
    void* p = std::malloc(len);
    if (!p) die("qn_alloc: out of memory");
    return static_cast<uint8_t*>(p);
}

void qn_free(uint8_t* p, size_t len) {
    if (len == 0) return;
    std::free(p);
}

const uint8_t* qn_call(const uint8_t* p, size_t len) {
    // A call of its own: a Ctrl-C meant for a Python call in the same process leaves it alone.
    const interrupt::Token token;
    const interrupt::TokenScope scope(&token);
    try {
        std::string_view text;
        if (len != 0) text = std::string_view(reinterpret_cast<const char*>(p), len);
        // web::call answers text that is not UTF-8 as the empty request.
        REPLY = web::call(text);
        return reply_pointer();
    } catch (const std::bad_alloc&) {
        // The request needed more memory than there is: everything it built is freed by now.
        REPLY = R"({"error":"out of memory"})";
        return reply_pointer();
    } catch (const std::exception& e) {
        die(e.what());
    } catch (...) {
        die("qn_call: unexpected failure in the engine");
    }
}

const uint8_t* qn_mp_call(const uint8_t* p, size_t len) {
    const interrupt::Token token;
    const interrupt::TokenScope scope(&token);
    try {
        std::string_view bytes;
        if (len != 0) bytes = std::string_view(reinterpret_cast<const char*>(p), len);
        REPLY = mpoly::call_framed(bytes);
        return reply_pointer();
    } catch (const std::bad_alloc&) {
        REPLY = "erout of memory";
        return reply_pointer();
    } catch (const std::exception& e) {
        die(e.what());
    } catch (...) {
        die("qn_mp_call: unexpected failure in the engine");
    }
}

const uint8_t* qn_sym_call(const uint8_t* p, size_t len) {
    const interrupt::Token token;
    const interrupt::TokenScope scope(&token);
    try {
        std::string_view text;
        if (len != 0) text = std::string_view(reinterpret_cast<const char*>(p), len);
        // Bytes that are not UTF-8 are answered as the empty request.
        if (!qn::valid_utf8(text)) text = std::string_view();
        REPLY = sym::api::call(text);
        return reply_pointer();
    } catch (const std::bad_alloc&) {
        REPLY = "err";
        REPLY += sym::api::SEP;
        REPLY += "MemoryError";
        REPLY += sym::api::SEP;
        REPLY += "out of memory";
        return reply_pointer();
    } catch (const std::exception& e) {
        die(e.what());
    } catch (...) {
        die("qn_sym_call: unexpected failure in the engine");
    }
}

const uint8_t* qn_last_error(void) {
    try {
        auto last = sym::err::take_last();
        REPLY.clear();
        REPLY.shrink_to_fit();
        if (last) {
            REPLY = "err";
            REPLY += sym::api::SEP;
            REPLY += last->first;
            REPLY += sym::api::SEP;
            REPLY += last->second;
        }
        return reply_pointer();
    } catch (...) {
        die("qn_last_error: unexpected failure");
    }
}

size_t qn_reply_len(void) { return REPLY.size(); }

}  // extern "C"
