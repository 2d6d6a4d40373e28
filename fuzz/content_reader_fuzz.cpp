// The content reader over any record bytes: every getter at every index,
// each call inside the data and inside its buffer size.
#include "codec/internal.h"
#include "fuzz_support.h"

#include <memory>

namespace {
// The most record bytes a holder key of 255 units can sign (k - 16).
constexpr size_t kMaxRecords = 2040 - 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxRecords) {
        return 0;
    }
    const std::unique_ptr<TarvikSDK::Signature::Content> content(
        TarvikSDK::Internals::newContent(data, static_cast<unsigned short>(size)));
    tarvik_fuzz::describeContent(*content);
    return 0;
}
