// Key blob routines on any blob and block. getBlockLength and verifyBlock
// trust a blob's length bytes, so they see only blobs that passed isKeyBlob
// with their true size; the blob and block sit in buffers of exactly their
// size, so any read past either is caught.
#include "codec/internal.h"
#include "fuzz_support.h"

#include <algorithm>

namespace {
// Exponent units times modulus units squared: past 2048 bits by 2048 bits
// one exponentiation alone outlasts the time limit under the sanitizers.
constexpr size_t kMaxCost = size_t{32} * 32 * 32;
constexpr unsigned short kMaxMessage = 300;
} // namespace

// Input: blob size (little-endian), the blob, then the block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65535) {
        return 0;
    }
    const size_t blobSize = std::min<size_t>(data[0] | size_t{data[1]} << 8, size - 2);
    const tarvik_fuzz::Bytes blob(data + 2, data + 2 + blobSize);
    tarvik_fuzz::Bytes block(data + 2 + blobSize, data + size);
    if (!TarvikSDK::isKeyBlob(blob.data(), static_cast<unsigned short>(blobSize))) {
        return 0;
    }
    const size_t modulusUnits = blob[1];
    const size_t exponentUnits = blob[2 + 8 * modulusUnits];
    const unsigned short k = TarvikSDK::getBlockLength(blob.data());
    FUZZ_CHECK(k <= 8 * modulusUnits);
    if (exponentUnits * modulusUnits * modulusUnits > kMaxCost) {
        return 0;
    }
    const tarvik_fuzz::Bytes message = block;
    const unsigned short recovered =
        TarvikSDK::verifyBlock(blob.data(), block.data(), static_cast<unsigned short>(block.size()));
    FUZZ_CHECK(recovered == 0 || (block.size() == k && recovered + 11u <= k));
    tarvik_fuzz::Bytes signature(k, 0xA5);
    const auto messageLength = static_cast<unsigned short>(std::min<size_t>(message.size(), kMaxMessage));
    const unsigned short signedLength =
        TarvikSDK::signBlock(blob.data(), message.data(), messageLength, signature.data());
    FUZZ_CHECK(signedLength == 0 || (signedLength == k && messageLength + 11u <= k));
    // A message too long for the key is refused before the block is touched.
    FUZZ_CHECK(messageLength + 11u <= k || signature == tarvik_fuzz::Bytes(k, 0xA5));
    return 0;
}
