// One read-only view of a caller's picture, built once after every geometry
// check; the symbol search and the module samplers read pixels only through
// it. Rows are in memory order (top row of the picture first); byte `plane`
// of a pixel is its colour plane, as the Data Matrix library numbers them.
#ifndef TARVIK_IMAGE_VIEW_H
#define TARVIK_IMAGE_VIEW_H

#include <cstddef>
#include <cstdint>

namespace TarvikSDK {

struct ImageView {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int planes = 0;        // colour planes a reader may ask for: 3 or 1
    size_t pixelBytes = 0; // 4 for an image buffer, 1 for a grey raster
    size_t stride = 0;     // bytes from one memory row to the next

    // Byte of `plane` at column x of memory row `row`; both in range.
    unsigned char at(int x, int row, int plane) const {
        return data[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * pixelBytes +
                    static_cast<size_t>(plane)];
    }
};

// Pictures of 2^31 pixel bytes or more are refused: the Data Matrix library
// addresses pixels with signed 32-bit byte offsets.
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 31;

// Image buffer: word 0 width, word 1 height (signed, at least 1), then
// width x height pixel words. False for null, a bad size or too many bytes.
bool viewImageBuffer(const unsigned int* image, ImageView& view);

// Grey raster of width x height bytes (each taken as signed, at least 1).
bool viewGreyRaster(const unsigned char* pixels, unsigned int width, unsigned int height, ImageView& view);

} // namespace TarvikSDK

#endif
