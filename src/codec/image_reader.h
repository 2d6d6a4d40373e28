// Reading a Data Matrix symbol's data from a picture, below the public
// decoders so that tests and benchmarks can reach the bytes themselves.
#ifndef TARVIK_IMAGE_READER_H
#define TARVIK_IMAGE_READER_H

#include "image_view.h"

#include <cstddef>

namespace TarvikSDK {

// Largest symbol message the decoders accept.
constexpr size_t kMaxSymbolMessage = 2000;

// How a search ended, for tests and benchmarks.
struct ReadStats {
    int candidates = 0;    // regions the search proposed
    bool timedOut = false; // stopped by the deadline, not by running out
};

// Searches the picture for at most 111 ms and decodes the first region that
// the size choice accepts. Returns the message length (1..capacity) with the
// bytes in `message`, or 0: no region, a region that does not decode, or a
// message that is empty or longer than `capacity`.
size_t readSymbol(const ImageView& view, unsigned char* message, size_t capacity, ReadStats* stats = nullptr);

} // namespace TarvikSDK

#endif
