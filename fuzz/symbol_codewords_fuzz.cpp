// Symbols whose data codewords are the fuzzer's, with correct error
// correction, so that libdmtx's data decoding meets them as given: Base256
// lengths past the end, C40, Text, X12 and EDIFACT values out of range,
// latches and pads anywhere. Byte 0 picks the size (10 x 10 to 44 x 44
// modules), the rest are the data codewords, pad after them. The grey-raster
// decoder must give null: no signature block fits in the 174 data codewords
// of the largest of these symbols.
#include "fuzz_support.h"
#include "symbol_builder.h"

#include <memory>

namespace {
constexpr int kModuleSize = 2;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 + 174) {
        return 0;
    }
    const int sizeIdx = data[0] % tarvik_test::kSymbolSizes;
    tarvik_test::Picture picture = tarvik_test::squareModules(
        tarvik_test::symbolModules(sizeIdx, tarvik_fuzz::Bytes(data + 1, data + size)), kModuleSize,
        2 * kModuleSize);
    const std::unique_ptr<TarvikSDK::Signature> s(TarvikSDK::Signature::decode(
        picture.grey.data(), static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height)));
    FUZZ_CHECK(s == nullptr);
    return 0;
}
