// The two picture forms of Signature::decode: an image buffer and a grey
// raster. Geometry is checked once into an ImageView; the library's own
// search proposes regions, the size choice accepts or rejects each, and the
// first accepted region, and only that one, is decoded by the Data Matrix
// library. The search stops at the first check 111 ms after it began.
#include "../platform/clock.h"
#include "dmtx_guard.h"
#include "image_reader.h"
#include "internal.h"
#include "size_choice.h"
#include "symbol_search.h"

#include <dmtx.h>

#include <algorithm>
#include <memory>
#include <new>

namespace TarvikSDK {

namespace {


struct MessageDeleter {
    void operator()(DmtxMessage* p) const { dmtxMessageDestroy(&p); }
};

DmtxVector2 vector(const Point& p) {
    DmtxVector2 v;
    v.X = p.x;
    v.Y = p.y;
    return v;
}

} // namespace

bool viewImageBuffer(const unsigned int* image, ImageView& view) {
    if (image == nullptr) {
        return false;
    }
    const int32_t width = static_cast<int32_t>(image[0]);
    const int32_t height = static_cast<int32_t>(image[1]);
    if (width < 1 || height < 1 || 4 * uint64_t(width) * uint64_t(height) >= kMaxPixelBytes) {
        return false;
    }
    view.data = reinterpret_cast<const unsigned char*>(image + 2);
    view.width = width;
    view.height = height;
    view.planes = 3;
    view.pixelBytes = 4;
    view.stride = 4 * static_cast<size_t>(width);
    return true;
}

bool viewGreyRaster(const unsigned char* pixels, unsigned int width, unsigned int height, ImageView& view) {
    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    if (pixels == nullptr || w < 1 || h < 1 || uint64_t(w) * uint64_t(h) >= kMaxPixelBytes) {
        return false;
    }
    view.data = pixels;
    view.width = w;
    view.height = h;
    view.planes = 1;
    view.pixelBytes = 1;
    view.stride = static_cast<size_t>(w);
    return true;
}

RegionFinder::RegionFinder(const ImageView& v, int64_t searchMilliseconds)
    : view(v), milliseconds(searchMilliseconds), search(v) {}

bool RegionFinder::makeDecoder() {
    const unsigned char* pixels = search.greyPlane();
    if (pixels == nullptr) {
        // Zeroed, so that a sample outside the copied box reads 0, never an
        // unset byte; a large block comes as untouched pages.
        plane.reset(static_cast<unsigned char*>(
            std::calloc(static_cast<size_t>(view.width) * static_cast<size_t>(view.height), 1)));
        if (!plane) {
            return false;
        }
        pixels = plane.get();
    }
    image.reset(dmtxImageCreate(const_cast<unsigned char*>(pixels), view.width, view.height, DmtxPack8bppK));
    if (image) {
        decode.reset(dmtxDecodeCreate(image.get(), 1));
    }
    if (!decode) {
        return false;
    }
    // The library's own search area, unused here, also bounds the pixels
    // that decoding a region marks in its cache for that search: a pass over
    // the symbol and a tenth of its size around it, one call per pixel. An
    // area left of column 0 leaves them unmarked (the area must stay more
    // than one pixel long, or the library's scan grid asserts); the message
    // read is the same.
    dmtxDecodeSetProp(decode.get(), DmtxPropYmax, 2);
    dmtxDecodeSetProp(decode.get(), DmtxPropXmax, 0);
    return true;
}

bool RegionFinder::find(DmtxRegion& region, ReadStats& stats) {
    const int64_t deadline = monotonicMilliseconds() + milliseconds;
    Candidate candidate;
    while (search.next(candidate, deadline)) {
        ++stats.candidates;
        if (!decode && !makeDecoder()) {
            return false;
        }
        region = DmtxRegion{};
        region.flowBegin.plane = candidate.plane;
        if (dmtxRegionUpdateCorners(decode.get(), &region, vector(candidate.corner00), vector(candidate.corner10),
                                    vector(candidate.corner11), vector(candidate.corner01)) == DmtxPass &&
            pickRegionSize(view, dmtxDecodeGetProp(decode.get(), DmtxPropSymbolSize), region)) {
            return true;
        }
        if (monotonicMilliseconds() > deadline) {
            stats.timedOut = true;
            return false;
        }
    }
    stats.timedOut = search.timedOut();
    return false;
}

DmtxDecode* RegionFinder::decoderFor(DmtxRegion& region) {
    if (plane) {
        copyPlane(region);
    }
    region.flowBegin.plane = 0;
    return decode.get();
}

void RegionFinder::copyPlane(const DmtxRegion& region) {
    // The pixels the library reads, (int)(p + 0.5) of points inside the
    // mapped unit square, lie in the box of the mapped corners; a pixel of
    // margin covers rounding.
    double x0 = view.width, y0 = view.height, x1 = -1, y1 = -1;
    for (const Point& unit : {Point{0, 0}, Point{1, 0}, Point{0, 1}, Point{1, 1}}) {
        DmtxVector2 p = vector(unit), q;
        dmtxMatrix3VMultiply(&q, &p, const_cast<double(*)[3]>(region.fit2raw));
        x0 = std::min(x0, q.X);
        x1 = std::max(x1, q.X);
        y0 = std::min(y0, q.Y);
        y1 = std::max(y1, q.Y);
    }
    const int left = std::max(0, static_cast<int>(std::max(x0, 0.0)) - 1);
    const int right = std::min(view.width - 1, static_cast<int>(std::min(x1, double(view.width))) + 2);
    const int bottom = std::max(0, static_cast<int>(std::max(y0, 0.0)) - 1);
    const int top = std::min(view.height - 1, static_cast<int>(std::min(y1, double(view.height))) + 2);
    const int c = region.flowBegin.plane;
    for (int y = bottom; y <= top; ++y) {
        const int row = view.height - 1 - y;
        unsigned char* out = plane.get() + static_cast<size_t>(row) * static_cast<size_t>(view.width);
        for (int x = left; x <= right; ++x) {
            out[x] = view.at(x, row, c);
        }
    }
}

size_t readSymbol(const ImageView& view, unsigned char* message, size_t capacity, ReadStats* stats,
                  int64_t searchMilliseconds) {
    // The search's working memory grows with the picture, up to gigabytes
    // for the largest one accepted; running short of it is one more failure
    // to read, never an exception out of the library.
    try {
        ReadStats ignored;
        RegionFinder finder(view, searchMilliseconds);
        DmtxRegion region;
        if (!finder.find(region, stats != nullptr ? *stats : ignored)) {
            return 0;
        }
        // Only this region is decoded, without a deadline; malformed symbol
        // data gives null there, even where libdmtx's own assertions fail.
        std::unique_ptr<DmtxMessage, MessageDeleter> decoded(
            guardedDecodeMatrixRegion(finder.decoderFor(region), &region, DmtxUndefined));
        if (!decoded || decoded->outputIdx < 1 || static_cast<size_t>(decoded->outputIdx) > capacity) {
            return 0;
        }
        const size_t n = static_cast<size_t>(decoded->outputIdx);
        std::memcpy(message, decoded->output, n);
        return n;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

Signature* Signature::decode(unsigned int* image) {
    ImageView view;
    unsigned char message[kMaxSymbolMessage];
    const size_t n = viewImageBuffer(image, view) ? readSymbol(view, message, sizeof message) : 0;
    return decode(message, static_cast<unsigned short>(n));
}

Signature* Signature::decode(unsigned char* pixels, unsigned int width, unsigned int height) {
    ImageView view;
    unsigned char message[kMaxSymbolMessage];
    const size_t n = viewGreyRaster(pixels, width, height, view) ? readSymbol(view, message, sizeof message) : 0;
    return decode(message, static_cast<unsigned short>(n));
}

} // namespace TarvikSDK
