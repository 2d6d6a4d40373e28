#include "codec/dmtx_guard.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// dmtxDecodeMatrixRegion holds at most six blocks at once: the message and
// its three buffers, and two scanline arrays while it marks the region.
constexpr size_t kTracked = 8;

// One guarded call. The table is written by the hooks between setjmp and a
// possible longjmp and read after it, hence volatile.
struct Frame {
    std::jmp_buf exit;
    void* volatile live[kTracked];
    volatile size_t count;
};

thread_local Frame* active = nullptr;

// A block that cannot be tracked is refused, so that no path can leak it;
// libdmtx handles a refused allocation as memory shortage.
void* track(void* block) {
    Frame* const frame = active;
    if (frame == nullptr || block == nullptr) {
        return block;
    }
    if (frame->count == kTracked) {
        std::free(block);
        return nullptr;
    }
    frame->live[frame->count] = block;
    frame->count = frame->count + 1;
    return block;
}

void untrack(void* block) {
    Frame* const frame = active;
    if (frame == nullptr || block == nullptr) {
        return;
    }
    for (size_t i = 0; i < frame->count; ++i) {
        if (frame->live[i] == block) {
            frame->count = frame->count - 1;
            frame->live[i] = frame->live[frame->count];
            return;
        }
    }
}

// A failed assertion: inside a guarded call it ends that call; elsewhere it
// reports and aborts, as the C library would.
[[noreturn]] void assertionFailed(const char* assertion, const char* file, unsigned int line) {
    if (Frame* const frame = active) {
        std::longjmp(frame->exit, 1);
    }
    std::fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", file, line, assertion);
    std::abort();
}

} // namespace

// What libdmtx's own copy calls instead of the C library's assertion
// handler and heap functions, and the stdout it names (cmake/GuardedDmtx.cmake
// renames them).
extern "C" {

extern FILE* const tarvik_dmtx_stdout;
FILE* const tarvik_dmtx_stdout = stdout;

// glibc's __assert_fail.
[[noreturn]] void tarvik_dmtx_assert_fail(const char* assertion, const char* file, unsigned int line,
                                          const char* /*function*/) {
    assertionFailed(assertion, file, line);
}

// The import pointer through which mingw's assert calls msvcrt's _assert.
extern void (*const tarvik_dmtx_assert_import)(const char*, const char*, unsigned int);
void (*const tarvik_dmtx_assert_import)(const char*, const char*, unsigned int) = assertionFailed;

void* tarvik_dmtx_malloc(size_t size) { return track(std::malloc(size)); }

void* tarvik_dmtx_calloc(size_t count, size_t size) { return track(std::calloc(count, size)); }

void tarvik_dmtx_free(void* block) {
    untrack(block);
    std::free(block);
}

} // extern "C"

namespace TarvikSDK {

// No object with a destructor lives in this function: the longjmp from the
// assertion hook passes over the frames of libdmtx only.
DmtxMessage* guardedDecodeMatrixRegion(DmtxDecode* decoder, DmtxRegion* region, int fix) {
    Frame frame;
    frame.count = 0;
    Frame* const outer = active;
    if (setjmp(frame.exit) == 0) {
        active = &frame;
        DmtxMessage* const message = dmtxDecodeMatrixRegion(decoder, region, fix);
        active = outer;
        return message;
    }
    active = outer;
    for (size_t i = 0; i < frame.count; ++i) {
        std::free(frame.live[i]);
    }
    return nullptr;
}

} // namespace TarvikSDK
