// Clocks, the one thing besides the random source that differs per platform.
#ifndef TARVIK_CLOCK_H
#define TARVIK_CLOCK_H

#include <cstdint>

namespace TarvikSDK {

// Wall clock: whole seconds since 1970-01-01 00:00 UTC, in 64 bits so that
// dates after January 2038 go on counting (negative before 1970).
int64_t wallClockSeconds();

// Windows FILETIME (100-ns intervals since 1601-01-01 UTC) to Unix seconds,
// in unsigned 64-bit arithmetic with truncating divisions.
constexpr uint64_t fileTimeToUnixSeconds(uint64_t fileTime) {
    return (fileTime / 10 - 11644473600000000ull) / 1000 / 1000;
}

// Monotonic milliseconds for deadlines; unaffected by changes of the wall clock.
int64_t monotonicMilliseconds();

} // namespace TarvikSDK

#endif
