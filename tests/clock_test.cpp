// The clocks: the Windows FILETIME conversion on its arithmetic alone (the
// Windows build cannot be made here), the 40-bit date field a signature
// block stores, and the two clocks of this build.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using TarvikSDK::fileTimeToUnixSeconds;
using TarvikSDK::signingDate;

constexpr uint64_t kTicksPerSecond = 10000000; // 100-ns intervals
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

TEST(FileTimeConversion, EpochsDatesAndTruncation) {
    const struct {
        const char* what;
        uint64_t fileTime;
        int64_t seconds;
    } cases[] = {
        {"1970-01-01 00:00:00", kUnixEpochTicks, 0},
        {"100 ns short of the first second", kUnixEpochTicks + kTicksPerSecond - 1, 0},
        {"the first second", kUnixEpochTicks + kTicksPerSecond, 1},
        {"0.9 microseconds: F / 10 truncates", kUnixEpochTicks + 9, 0},
        {"2038-01-19 03:14:07", kUnixEpochTicks + 2147483647 * kTicksPerSecond, 2147483647},
        {"2038-01-19 03:14:08, past 32 bits signed", kUnixEpochTicks + 2147483648 * kTicksPerSecond, 2147483648},
        {"2106-02-07 06:28:16, past 32 bits", kUnixEpochTicks + 4294967296 * kTicksPerSecond, 4294967296},
        {"2024-02-29 12:00:00", 133536816000000000ull, 1709208000},
        {"the largest FILETIME", UINT64_MAX, 1833029933770},
        // Before 1970 the count rounds toward the past, as gettimeofday's does.
        {"100 ns before 1970", kUnixEpochTicks - 1, -1},
        {"one second before 1970", kUnixEpochTicks - kTicksPerSecond, -1},
        {"1.5 s before 1970", kUnixEpochTicks - kTicksPerSecond * 3 / 2, -2},
        {"1601-01-01 00:00:00", 0, -11644473600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileTimeToUnixSeconds(c.fileTime), c.seconds);
    }
}

// The date field is the seconds count's low 40 bits, in both directions of
// the 32-bit limits.
TEST(SigningDateField, LowFortyBitsOfTheSecondsCount) {
    const struct {
        int64_t seconds;
        uint64_t field;
    } cases[] = {
        {0, 0},
        {1700000000, 1700000000},
        {2147483648, 2147483648},            // after 2038-01-19
        {4294967296, 4294967296},            // after 2106-02-07: byte 4 is 1
        {(int64_t{1} << 40) - 1, 0xFFFFFFFFFFull},
        {int64_t{1} << 40, 0},               // the year 36812 wraps
        {-1, 0xFFFFFFFFFFull},               // before 1970: byte 4 is 0xFF
        {-11644473600, 0xFD49EF6F00ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(signingDate(c.seconds), c.field);
    }
}

int64_t systemSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

TEST(Clocks, WallClockIsTheSystemTime) {
    const int64_t before = systemSeconds();
    const int64_t wall = TarvikSDK::wallClockSeconds();
    const int64_t after = systemSeconds();
    EXPECT_GE(wall, before);
    EXPECT_LE(wall, after);
    EXPECT_GT(wall, 1700000000); // a 64-bit count of this century, not a wrapped one
}

TEST(Clocks, MonotonicNeverGoesBack) {
    int64_t last = TarvikSDK::monotonicMilliseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t t = TarvikSDK::monotonicMilliseconds();
        EXPECT_GE(t, last);
        last = t;
    }
}

} // namespace
