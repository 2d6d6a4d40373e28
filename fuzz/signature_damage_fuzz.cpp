// Damaged real signature blocks. The input picks one of the blocks signed at
// start-up, a new length and an XOR mask; whatever the damage, a block that
// still decodes must give exactly the original's date, certificate and
// records, or the damage has forged a signature.
#include "fuzz_support.h"
#include "real_blocks.h"

#include <memory>

namespace {
struct Original {
    tarvik_fuzz::Bytes block;
    tarvik_fuzz::Bytes description;
};

const std::vector<Original>& originals() {
    static const std::vector<Original> list = [] {
        std::vector<Original> made;
        for (auto& block : tarvik_fuzz::realSignatures()) {
            const std::unique_ptr<TarvikSDK::Signature> s(
                TarvikSDK::Signature::decode(block.data(), static_cast<unsigned short>(block.size())));
            FUZZ_CHECK(s != nullptr);
            made.push_back({block, tarvik_fuzz::describeSignature(*s)});
        }
        return made;
    }();
    return list;
}
} // namespace

// Input: original index, new length (little-endian, taken modulo the
// original's length + 65), then the mask laid over the block from byte 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const Original& original = originals()[data[0] % originals().size()];
    const size_t length = (data[1] | size_t{data[2]} << 8) % (original.block.size() + 65);
    tarvik_fuzz::Bytes damaged(length);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t mask = i + 3 < size ? data[i + 3] : 0;
        damaged[i] = static_cast<uint8_t>((i < original.block.size() ? original.block[i] : 0) ^ mask);
    }
    const std::unique_ptr<TarvikSDK::Signature> s(
        TarvikSDK::Signature::decode(damaged.data(), static_cast<unsigned short>(length)));
    FUZZ_CHECK(s == nullptr || tarvik_fuzz::describeSignature(*s) == original.description);
    return 0;
}
