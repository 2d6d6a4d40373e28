// Round-dot drawing of a Data Matrix symbol into the pixel words of an image
// buffer. Pure and bounded: no allocation, no failure, no libdmtx; every
// write lies inside the width x height words it is given.
#ifndef TARVIK_DOT_RENDERER_H
#define TARVIK_DOT_RENDERER_H

#include <cstddef>
#include <cstdint>

namespace TarvikSDK {

static_assert(sizeof(unsigned int) == 4, "image buffer words are 32 bits");

// Module state bits that the drawing reads (the colour bits of a libdmtx
// module state); every other bit is ignored.
constexpr unsigned char kModuleOnRed = 0x01;
constexpr unsigned char kModuleOnGreen = 0x02;
constexpr unsigned char kModuleOnBlue = 0x04;

// Pixel words: 0xFF, then red, green and blue, high byte to low.
constexpr uint32_t kPixelWhite = 0xFFFFFFFFu;
constexpr uint32_t kPixelDisc = 0xFF000000u;
constexpr uint32_t kPixelRim = 0xFF808080u;

// Side in pixels of a picture of `modules` modules with a one-module quiet
// zone on either side.
constexpr size_t pictureSide(size_t modules, unsigned moduleSize) { return size_t{moduleSize} * (modules + 2); }

// Paints `pixels` (pictureSide(cols) wide, pictureSide(rows) high, top row
// first) white, then each module whose state has the red bit as a dot of
// radius moduleSize / 2 centred r pixels right of and above the module's
// lower-left pixel: disc where dx² + dy² <= r², rim out to (r + 1)². Symbol
// row 0 is the bottom row; states[row * cols + col]. moduleSize >= 1.
void drawDots(const unsigned char* states, size_t rows, size_t cols, unsigned moduleSize, unsigned int* pixels);

} // namespace TarvikSDK

#endif
