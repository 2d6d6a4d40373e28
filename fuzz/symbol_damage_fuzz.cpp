// Real signature pictures from Signature::encodeImage with damaged modules.
// Byte 0 picks one of the pictures drawn at start-up; then every three bytes
// paint one module square of it (row, column, grey level; the quiet zone
// counts). Whatever the damage, a picture that still decodes must give
// exactly the original's date, certificate and records.
#include "codec/image_reader.h"
#include "real_blocks.h"

#include <algorithm>
#include <memory>

namespace {

constexpr unsigned char kModuleSize = 2;
// The originals are read without the decoders' deadline, so that a slow run
// (sanitizers, valgrind) reads them too.
constexpr int64_t kPatientMilliseconds = 60000;

struct Original {
    tarvik_fuzz::ImageBuffer image;
    tarvik_fuzz::Bytes description;
};

const std::vector<Original>& originals() {
    static const std::vector<Original> list = [] {
        std::vector<Original> made;
        for (auto& image : tarvik_fuzz::realSignaturePictures(kModuleSize)) {
            TarvikSDK::ImageView view;
            FUZZ_CHECK(TarvikSDK::viewImageBuffer(image.data(), view));
            unsigned char block[TarvikSDK::kMaxSymbolMessage];
            const size_t n = TarvikSDK::readSymbol(view, block, sizeof block, nullptr, kPatientMilliseconds);
            const std::unique_ptr<TarvikSDK::Signature> s(
                TarvikSDK::Signature::decode(block, static_cast<unsigned short>(n)));
            FUZZ_CHECK(s != nullptr);
            made.push_back({image, tarvik_fuzz::describeSignature(*s)});
        }
        return made;
    }();
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const Original& original = originals()[data[0] % originals().size()];
    tarvik_fuzz::ImageBuffer image = original.image;
    const unsigned width = image[0];
    const unsigned columns = width / kModuleSize;
    const unsigned rows = image[1] / kModuleSize;
    for (size_t i = 1; i + 3 <= size; i += 3) {
        const unsigned row = data[i] % rows;
        const unsigned column = data[i + 1] % columns;
        const unsigned pixel = 0xFF000000u | data[i + 2] * 0x010101u;
        for (unsigned y = row * kModuleSize; y < (row + 1) * kModuleSize; ++y) {
            std::fill_n(image.begin() + 2 + y * width + column * kModuleSize, kModuleSize, pixel);
        }
    }
    const std::unique_ptr<TarvikSDK::Signature> s(TarvikSDK::Signature::decode(image.data()));
    FUZZ_CHECK(s == nullptr || tarvik_fuzz::describeSignature(*s) == original.description);
    return 0;
}
