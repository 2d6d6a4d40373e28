// Signature::decode on the image buffer of any small picture (see
// picture_input.h): null or a signature whose accessors hold; the buffer is
// only read.
#include "picture_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvik_fuzz::ImageBuffer image = tarvik_fuzz::imageFromInput(data, size);
    if (image.empty()) {
        return 0;
    }
    const tarvik_fuzz::ImageBuffer original = image;
    const std::unique_ptr<TarvikSDK::Signature> s(TarvikSDK::Signature::decode(image.data()));
    FUZZ_CHECK(image == original);
    if (s) {
        tarvik_fuzz::describeSignature(*s);
    }
    return 0;
}
