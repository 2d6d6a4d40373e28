// Signature::decode on the grey raster of any small picture (see
// picture_input.h): null or a signature whose accessors hold; the raster is
// only read.
#include "picture_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvik_fuzz::Raster raster = tarvik_fuzz::rasterFromInput(data, size);
    if (raster.pixels.empty()) {
        return 0;
    }
    const tarvik_fuzz::Bytes original = raster.pixels;
    const std::unique_ptr<TarvikSDK::Signature> s(
        TarvikSDK::Signature::decode(raster.pixels.data(), raster.width, raster.height));
    FUZZ_CHECK(raster.pixels == original);
    if (s) {
        tarvik_fuzz::describeSignature(*s);
    }
    return 0;
}
