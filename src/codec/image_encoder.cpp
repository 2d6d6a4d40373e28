// Signature pictures: a signature block of at most 1556 bytes as the image
// buffer of a Data Matrix symbol drawn in round dots. Every libdmtx object and
// every buffer is owned by a handle, so each early return releases them; the
// result is the only allocation that outlives the call.
#include "image_encoder.h"

#include "buffer.h"
#include "dot_renderer.h"
#include "internal.h"

#include <dmtx.h>

#include <memory>

namespace TarvikSDK {

namespace {

struct EncodeDeleter {
    void operator()(DmtxEncode* e) const { dmtxEncodeDestroy(&e); }
};

using EncodePtr = std::unique_ptr<DmtxEncode, EncodeDeleter>;

// The largest square symbol, 144 x 144 modules (ISO/IEC 16022, table 7).
constexpr int kMaxSymbolSide = 144;
constexpr size_t kHeaderWords = 2;

} // namespace

unsigned char clampModuleSize(unsigned char moduleSize) {
    return moduleSize == 0 || moduleSize > kMaxModuleSize ? kMaxModuleSize : moduleSize;
}

unsigned int* encodeBlockImage(const unsigned char* data, unsigned short length, unsigned char moduleSize) {
    const unsigned m = clampModuleSize(moduleSize);
    if (data == nullptr || length == 0) {
        return nullptr;
    }
    const EncodePtr encoder(dmtxEncodeCreate());
    if (!encoder) {
        return nullptr;
    }
    // libdmtx paints square modules into an image of its own; only its module
    // placement is used, so it paints at one pixel a module, the cheapest, and
    // the dots are drawn straight into the image buffer at the asked size.
    if (dmtxEncodeSetProp(encoder.get(), DmtxPropScheme, DmtxSchemeBase256) != DmtxPass ||
        dmtxEncodeSetProp(encoder.get(), DmtxPropSizeRequest, DmtxSymbolSquareAuto) != DmtxPass ||
        dmtxEncodeSetProp(encoder.get(), DmtxPropMarginSize, 1) != DmtxPass ||
        dmtxEncodeSetProp(encoder.get(), DmtxPropModuleSize, 1) != DmtxPass ||
        dmtxEncodeSetProp(encoder.get(), DmtxPropPixelPacking, DmtxPack24bppRGB) != DmtxPass) {
        return nullptr;
    }
    // libdmtx only reads the message bytes.
    if (dmtxEncodeDataMatrix(encoder.get(), length, const_cast<unsigned char*>(data)) != DmtxPass) {
        return nullptr;
    }
    const int rows = encoder->region.symbolRows;
    const int cols = encoder->region.symbolCols;
    if (encoder->message == nullptr || rows < 1 || cols < 1 || rows > kMaxSymbolSide || cols > kMaxSymbolSide) {
        return nullptr;
    }
    const size_t moduleCount = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    const MallocPtr<unsigned char> states(static_cast<unsigned char*>(std::malloc(moduleCount)));
    if (!states) {
        return nullptr;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            states.get()[static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j)] =
                static_cast<unsigned char>(
                    dmtxSymbolModuleStatus(encoder->message, encoder->region.sizeIdx, i, j));
        }
    }
    const size_t width = pictureSide(static_cast<size_t>(cols), m);
    const size_t height = pictureSide(static_cast<size_t>(rows), m);
    MallocPtr<unsigned int> image(
        static_cast<unsigned int*>(std::malloc((width * height + kHeaderWords) * sizeof(unsigned int))));
    if (!image) {
        return nullptr;
    }
    image.get()[0] = static_cast<unsigned int>(width);
    image.get()[1] = static_cast<unsigned int>(height);
    drawDots(states.get(), static_cast<size_t>(rows), static_cast<size_t>(cols), m,
             image.get() + kHeaderWords);
    return image.release();
}

unsigned int* Signature::encodeImage(const ContentEdit& content, const unsigned char* privateKey,
                                     unsigned char moduleSize) {
    const MallocPtr<unsigned char> block(static_cast<unsigned char*>(std::malloc(kMaxImageBlock)));
    if (!block) {
        return nullptr;
    }
    const unsigned short length = encode(content, privateKey, block.get(), kMaxImageBlock);
    if (length == 0) {
        return nullptr;
    }
    return encodeBlockImage(block.get(), length, moduleSize);
}

} // namespace TarvikSDK
