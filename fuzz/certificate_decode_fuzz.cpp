// Certificate::decode on raw bytes: null or a certificate whose accessors
// hold; the input is never written.
#include "fuzz_support.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) {
        return 0;
    }
    tarvik_fuzz::Bytes input(data, data + size);
    const std::unique_ptr<TarvikSDK::Certificate> c(
        TarvikSDK::Certificate::decode(input.data(), static_cast<unsigned short>(size)));
    FUZZ_CHECK(std::equal(input.begin(), input.end(), data));
    if (c) {
        tarvik_fuzz::describeCertificate(*c);
    }
    return 0;
}
