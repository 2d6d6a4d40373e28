// One row of an image buffer as grey: the mean of each pixel's colour bytes
// 0 to 2 (byte 3 is never read), as (b0 + b1 + b2) * 21846 >> 16, which is
// the sum's third rounded down for every sum up to 765.
#ifndef TARVIK_GREY_ROW_H
#define TARVIK_GREY_ROW_H

#include <cstddef>
#include <cstdint>

namespace TarvikSDK {

// Writes `count` grey bytes from `count` 4-byte pixels; true when every
// pixel's three colour bytes are equal.
bool greyRow(const unsigned char* pixels, size_t count, uint8_t* out);

} // namespace TarvikSDK

#endif
