/*
 * Maps fuzzer bytes to small pictures and pictures back to bytes, through a two-byte header that
 * both directions share. Any input of two bytes or more gives a full picture: missing pixels stay
 * light and surplus bytes are ignored.
 */
#include "picture_input.h"

namespace tarvik_fuzz {

namespace {

constexpr size_t kHeader = 2;
constexpr unsigned kLightWord = 0xFFFFFFFFu;
constexpr uint8_t kLight = 255;

Bytes header(const ImageBuffer& image) {
    // A byte holds the size less one, so 256 is stored as 255; a size outside 1 to 256 aborts.
    FUZZ_CHECK(image.size() >= 2 && image[0] >= 1 && image[0] <= 256 && image[1] >= 1 && image[1] <= 256);
    return {static_cast<uint8_t>(image[0] - 1), static_cast<uint8_t>(image[1] - 1)};
}

} // namespace

ImageBuffer imageFromInput(const uint8_t* data, size_t size) {
    if (size < kHeader) {
        return {};
    }
    const unsigned width = data[0] + 1u;
    const unsigned height = data[1] + 1u;
    // The braces make two words, the width and the height; parentheses would make `width` copies
    // of `height`.
    ImageBuffer image{width, height};
    image.resize(2 + size_t{width} * height, kLightWord);
    // One to three bytes left over at the end make no pixel.
    const size_t given = (size - kHeader) / 4;
    for (size_t i = 0; i < image.size() - 2 && i < given; ++i) {
        const uint8_t* p = data + kHeader + 4 * i;
        image[2 + i] = p[0] | unsigned{p[1]} << 8 | unsigned{p[2]} << 16 | unsigned{p[3]} << 24;
    }
    return image;
}

Raster rasterFromInput(const uint8_t* data, size_t size) {
    Raster r;
    if (size < kHeader) {
        // No pixels and zero sizes mark an input without a header.
        return r;
    }
    r.width = data[0] + 1u;
    r.height = data[1] + 1u;
    r.pixels.assign(size_t{r.width} * r.height, kLight);
    for (size_t i = 0; i < r.pixels.size() && kHeader + i < size; ++i) {
        r.pixels[i] = data[kHeader + i];
    }
    return r;
}

Bytes imageInput(const ImageBuffer& image) {
    Bytes input = header(image);
    for (size_t i = 2; i < image.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            // Lowest byte first, as imageFromInput reads it: 0xFF102030 becomes 30 20 10 FF.
            input.push_back(static_cast<uint8_t>(image[i] >> (8 * b)));
        }
    }
    return input;
}

Bytes rasterInput(const ImageBuffer& image) {
    Bytes input = header(image);
    for (size_t i = 2; i < image.size(); ++i) {
        input.push_back(static_cast<uint8_t>(image[i]));
    }
    return input;
}

} // namespace tarvik_fuzz
