// Small pictures from fuzzer bytes, for the targets of the two picture
// decoders, and the inverse for their seeds. Byte 0 is the width less one,
// byte 1 the height less one (1 to 256 pixels each), then the pixels, top
// row first: four bytes each (a little-endian word) for an image buffer, one
// grey byte for a raster. Pixels the input lacks are light.
#ifndef TARVIK_FUZZ_PICTURE_INPUT_H
#define TARVIK_FUZZ_PICTURE_INPUT_H

#include "real_blocks.h"

namespace tarvik_fuzz {

struct Raster {
    Bytes pixels;
    unsigned width = 0;
    unsigned height = 0;
};

// Empty when the input has no header.
ImageBuffer imageFromInput(const uint8_t* data, size_t size);
Raster rasterFromInput(const uint8_t* data, size_t size);

// The inputs that give this picture (width and height at most 256); the
// raster takes the low byte of each pixel, its blue level.
Bytes imageInput(const ImageBuffer& image);
Bytes rasterInput(const ImageBuffer& image);

} // namespace tarvik_fuzz

#endif
