// Clocks, the one thing besides the random source that differs per platform.
// Every function here is a plain read or a pure conversion: no state, no
// failure. Seconds are 64-bit everywhere, so nothing wraps in January 2038.
#ifndef TARVIK_CLOCK_H
#define TARVIK_CLOCK_H

#include <cstdint>

namespace TarvikSDK {

// Wall clock: whole seconds since 1970-01-01 00:00 UTC, negative before 1970.
int64_t wallClockSeconds();

// Windows FILETIME (100-ns intervals since 1601-01-01 00:00 UTC) to whole
// seconds since 1970, each step truncating. From 1970 on this is
// (F / 10 - 11644473600000000) / 1000 / 1000 in unsigned 64-bit arithmetic;
// before 1970 it rounds toward the past, as the POSIX seconds field does,
// instead of wrapping to a date tens of thousands of years ahead.
constexpr uint64_t kMicrosecondsFrom1601To1970 = 11644473600000000ull;
constexpr int64_t fileTimeToUnixSeconds(uint64_t fileTime) {
    const uint64_t us = fileTime / 10;
    if (us >= kMicrosecondsFrom1601To1970) {
        return static_cast<int64_t>((us - kMicrosecondsFrom1601To1970) / 1000 / 1000);
    }
    return -static_cast<int64_t>((kMicrosecondsFrom1601To1970 - us + 999999) / 1000000);
}

// The signing date as a signature block stores it: the low 40 bits of the
// seconds count. Byte 4 is 0xFF for a clock set before 1970; after 2038 the
// count goes on (2^40 seconds are some 34,800 years).
constexpr uint64_t kDateMask = (uint64_t{1} << 40) - 1;
constexpr uint64_t signingDate(int64_t seconds) { return static_cast<uint64_t>(seconds) & kDateMask; }

// Monotonic milliseconds for deadlines; unaffected by changes of the wall clock.
int64_t monotonicMilliseconds();

} // namespace TarvikSDK

#endif
