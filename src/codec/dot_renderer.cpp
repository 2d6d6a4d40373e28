// Round-dot drawing. Modules go from the bottom symbol row up, each row left
// to right, and within a dot column by column, bottom to top; where the
// squares of two dots share pixels the later write stands. A light module is
// never drawn, so an even-sized dot's reach into it stays in the picture.
#include "dot_renderer.h"

#include <algorithm>
#include <cassert>

namespace TarvikSDK {

namespace {

constexpr uint32_t packPixel(unsigned red, unsigned green, unsigned blue) {
    return 0xFF000000u | (red & 0xFFu) << 16 | (green & 0xFFu) << 8 | (blue & 0xFFu);
}

} // namespace

void drawDots(const unsigned char* states, size_t rows, size_t cols, unsigned moduleSize, unsigned int* pixels) {
    assert(moduleSize >= 1);
    const size_t width = pictureSide(cols, moduleSize);
    const size_t height = pictureSide(rows, moduleSize);
    std::fill(pixels, pixels + width * height, kPixelWhite);

    const size_t m = moduleSize;
    const long r = static_cast<long>(m / 2);
    const size_t side = 2 * (m / 2) + 1;
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < cols; ++j) {
            const unsigned char s = states[i * cols + j];
            if ((s & kModuleOnRed) == 0) {
                continue;
            }
            // A channel whose bit is clear is 255 in the disc and 127 in the
            // rim: the rim adds 128 and keeps 8 bits.
            const unsigned green = (s & kModuleOnGreen) != 0 ? 0 : 255;
            const unsigned blue = (s & kModuleOnBlue) != 0 ? 0 : 255;
            const uint32_t disc = packPixel(0, green, blue);
            const uint32_t rim = packPixel(128, green + 128, blue + 128);
            // The dot's square starts at the module's lower-left pixel, in
            // picture coordinates with y counted up from the bottom row.
            const size_t x0 = m * (j + 1);
            const size_t y0 = m * (i + 1);
            for (size_t u = 0; u < side; ++u) {
                const long dx = static_cast<long>(u) - r;
                for (size_t v = 0; v < side; ++v) {
                    const long dy = static_cast<long>(v) - r;
                    const long d = dx * dx + dy * dy;
                    if (d > (r + 1) * (r + 1)) {
                        continue;
                    }
                    // The quiet zone is a whole module, so even the farthest
                    // reach of an even-sized dot stays inside.
                    assert(x0 + u < width && y0 + v < height);
                    pixels[(height - 1 - (y0 + v)) * width + (x0 + u)] = d <= r * r ? disc : rim;
                }
            }
        }
    }
}

} // namespace TarvikSDK
