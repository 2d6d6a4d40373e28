// Platform clocks. Windows reads FILETIME; everything else POSIX calls with a
// 64-bit time_t (32-bit targets are built with _TIME_BITS=64).
#include "clock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/time.h>
#include <time.h>
#endif

namespace TarvikSDK {

#if defined(_WIN32)

int64_t wallClockSeconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const uint64_t f = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    return fileTimeToUnixSeconds(f);
}

int64_t monotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

#else

static_assert(sizeof(time_t) >= 8, "build with a 64-bit time_t (-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64)");

int64_t wallClockSeconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec);
}

int64_t monotonicMilliseconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

#endif

} // namespace TarvikSDK
