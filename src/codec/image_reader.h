// Reading a Data Matrix symbol's data from a picture, below the public
// decoders so that tests and benchmarks can reach the bytes themselves.
#ifndef TARVIK_IMAGE_READER_H
#define TARVIK_IMAGE_READER_H

#include "buffer.h"
#include "image_view.h"
#include "symbol_search.h"

#include <dmtx.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TarvikSDK {

// Largest symbol message the decoders accept.
constexpr size_t kMaxSymbolMessage = 2000;
// How long the search may go on (tested between candidates).
constexpr int64_t kSearchMilliseconds = 111;

// How a search ended, for tests and benchmarks.
struct ReadStats {
    int candidates = 0;    // regions the search proposed
    bool timedOut = false; // stopped by the deadline, not by running out
};

struct DmtxImageDeleter {
    void operator()(DmtxImage* p) const { dmtxImageDestroy(&p); }
};
struct DmtxDecodeDeleter {
    void operator()(DmtxDecode* p) const { dmtxDecodeDestroy(&p); }
};

// The search and the Data Matrix handles it needs: proposes regions until
// the size choice accepts one, the candidates run out, or 111 ms have passed
// at a check between candidates. The wrapper and the decoder are made at the
// first candidate, so a picture without one never reaches the library.
//
// Decoding samples every module twenty times at scattered places, so the
// library reads one byte a pixel: the search's grey plane where every
// pixel's colour bytes are equal (a grey raster, or an image buffer of a
// grey picture), else a copy of the region's colour plane over the region's
// bounding box, in a picture of the same size. Either way the same values
// at the same coordinates, from a quarter of an image buffer's memory.
class RegionFinder {
public:
    RegionFinder(const ImageView& view, int64_t searchMilliseconds);
    // The first accepted region, with its size and colours recorded.
    bool find(DmtxRegion& region, ReadStats& stats);
    // The decoder for a region that find() accepted, which may change the
    // region's colour plane to the one the decoder's picture has.
    DmtxDecode* decoderFor(DmtxRegion& region);

private:
    bool makeDecoder();
    void copyPlane(const DmtxRegion& region);

    const ImageView& view;
    int64_t milliseconds;
    SymbolSearch search;
    MallocPtr<unsigned char> plane; // colour pictures only
    std::unique_ptr<DmtxImage, DmtxImageDeleter> image;
    std::unique_ptr<DmtxDecode, DmtxDecodeDeleter> decode;
};

// Searches the picture for at most 111 ms and decodes the first region that
// the size choice accepts. Returns the message length (1..capacity) with the
// bytes in `message`, or 0: no region, a region that does not decode, or a
// message that is empty or longer than `capacity`.
size_t readSymbol(const ImageView& view, unsigned char* message, size_t capacity, ReadStats* stats = nullptr,
                  int64_t searchMilliseconds = kSearchMilliseconds);

} // namespace TarvikSDK

#endif
