// The image half of Signature::encodeImage, reachable by tests so that the
// picture of known bytes (a short message, a block of known date) can be
// checked pixel for pixel.
#ifndef TARVIK_IMAGE_ENCODER_H
#define TARVIK_IMAGE_ENCODER_H

#include <cstddef>

namespace TarvikSDK {

// Largest signature block that goes into a picture. A 144 x 144 symbol holds
// 1558 data codewords (ISO/IEC 16022, table 7); Base256 adds a latch and two
// length bytes.
constexpr unsigned short kMaxImageBlock = 1556;
constexpr unsigned char kMaxModuleSize = 9;

// Pixels per module: 1..9 stay, 0 and anything above 9 become 9.
unsigned char clampModuleSize(unsigned char moduleSize);

// The image buffer of the smallest square Data Matrix symbol carrying the
// `length` bytes at `data` in Base256, drawn as round dots with a one-module
// quiet zone: a new malloc'd buffer the caller frees, or null when libdmtx
// cannot encode the bytes or memory is short.
unsigned int* encodeBlockImage(const unsigned char* data, unsigned short length, unsigned char moduleSize);

} // namespace TarvikSDK

#endif
