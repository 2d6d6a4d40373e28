// The certificate body parse, behind the RSA check that random bytes never
// pass: a parsed body gives its own uid, holder key, date and validity, and
// every accessor reads only what was kept.
#include "codec/internal.h"
#include "fuzz_support.h"

#include <algorithm>
#include <memory>

namespace {
// The longest body a 4096-bit root block can carry.
constexpr size_t kMaxBody = 512 - 11;

uint64_t littleEndian(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxBody) {
        return 0;
    }
    const std::unique_ptr<TarvikSDK::Certificate> c(TarvikSDK::Internals::parseCertificateBody(1, data, size));
    if (!c) {
        return 0;
    }
    tarvik_fuzz::describeCertificate(*c);
    const size_t uidLength = data[3];
    const uint8_t* key = data + 4 + uidLength;
    const size_t keyLength = 3 + 8 * size_t{key[1]} + 8 * size_t{key[2 + 8 * size_t{key[1]}]};
    uint8_t buffer[kMaxBody];
    FUZZ_CHECK(c->getUid(buffer, sizeof buffer) == uidLength && std::equal(buffer, buffer + uidLength, data + 4));
    FUZZ_CHECK(c->getKey(buffer, sizeof buffer) == keyLength && std::equal(buffer, buffer + keyLength, key));
    FUZZ_CHECK(c->getDate() == littleEndian(key + keyLength, 5));
    FUZZ_CHECK(c->getValidity() == littleEndian(key + keyLength + 5, 4));
    FUZZ_CHECK(TarvikSDK::Internals::rootIndexOf(*c) == 1);
    return 0;
}
