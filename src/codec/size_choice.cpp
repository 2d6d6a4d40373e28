// The size choice of a candidate region (see size_choice.h). The region's
// acceptance rests on its calibration contrast alone: no count of module
// transitions along any bar or the quiet zone is tested.
#include "size_choice.h"

#include <cstdlib>

namespace TarvikSDK {

namespace {

constexpr int kMinContrast = 20;
constexpr int kSizeCount = DmtxSymbolSquareCount + DmtxSymbolRectCount;

// Sample points inside a module, as fractions of the module (ISO/IEC 16022
// readers sample near the centre; these five are the Data Matrix library's).
constexpr double kSampleX[5] = {0.5, 0.4, 0.5, 0.6, 0.5};
constexpr double kSampleY[5] = {0.5, 0.5, 0.4, 0.5, 0.6};

// Integer part of v + 0.5, clamped into 0 .. limit - 1; NaN reads as 0.
int samplePosition(double v, int limit) {
    const double t = v + 0.5;
    if (!(t > 0.0)) {
        return 0;
    }
    if (t >= static_cast<double>(limit)) {
        return limit - 1;
    }
    return static_cast<int>(t);
}

struct RegionContext {
    const ImageView* view;
    const DmtxRegion* region;
    int plane;
};

int readRegionModule(const void* context, int, int rows, int cols, int row, int col) {
    const RegionContext* c = static_cast<const RegionContext*>(context);
    return readModuleColor(*c->view, *c->region, c->plane, rows, cols, row, col);
}

} // namespace

bool chooseSize(int expectedSize, ModuleReader read, const void* context, SizeChoice& choice) {
    int first = 0;
    int last = -1;
    if (expectedSize == DmtxSymbolShapeAuto) {
        first = 0;
        last = kSizeCount - 1;
    } else if (expectedSize == DmtxSymbolSquareAuto) {
        first = 0;
        last = DmtxSymbolSquareCount - 1;
    } else if (expectedSize == DmtxSymbolRectAuto) {
        first = DmtxSymbolSquareCount;
        last = kSizeCount - 1;
    } else if (expectedSize >= 0 && expectedSize < kSizeCount) {
        first = expectedSize;
        last = expectedSize;
    }
    SizeChoice best;
    for (int i = first; i <= last; ++i) {
        const int rows = dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, i);
        const int cols = dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, i);
        if (rows <= 0 || cols <= 0) {
            continue;
        }
        long onSum = 0;
        long offSum = 0;
        // Horizontal calibration bar (top row), then vertical (right column);
        // the top-right module is an off module of both and counts twice.
        for (int k = 0; k < cols; ++k) {
            (k % 2 == 0 ? onSum : offSum) += read(context, i, rows, cols, rows - 1, k);
        }
        for (int r = 0; r < rows; ++r) {
            (r % 2 == 0 ? onSum : offSum) += read(context, i, rows, cols, r, cols - 1);
        }
        const int onAverage = static_cast<int>((2 * onSum) / (rows + cols));
        const int offAverage = static_cast<int>((2 * offSum) / (rows + cols));
        const int contrast = std::abs(onAverage - offAverage);
        if (contrast >= kMinContrast && contrast > best.contrast) {
            best.sizeIndex = i;
            best.onColor = onAverage;
            best.offColor = offAverage;
            best.contrast = contrast;
        }
    }
    if (best.sizeIndex < 0) {
        return false;
    }
    choice = best;
    return true;
}

int readModuleColor(const ImageView& view, const DmtxRegion& region, int plane, int rows, int cols, int row,
                    int col) {
    int sum = 0;
    for (int i = 0; i < 5; ++i) {
        DmtxVector2 p;
        p.X = (1.0 / cols) * (col + kSampleX[i]);
        p.Y = (1.0 / rows) * (row + kSampleY[i]);
        DmtxVector2 q;
        // The library's own mapping; a degenerate point comes back far away
        // and is clamped like any other point outside the picture.
        dmtxMatrix3VMultiply(&q, &p, const_cast<double(*)[3]>(region.fit2raw));
        const int x = samplePosition(q.X, view.width);
        const int y = samplePosition(q.Y, view.height);
        sum += view.at(x, view.height - 1 - y, plane);
    }
    return sum / 5;
}

bool pickRegionSize(const ImageView& view, int expectedSize, DmtxRegion& region) {
    const RegionContext context{&view, &region, region.flowBegin.plane};
    SizeChoice choice;
    if (context.plane < 0 || context.plane >= view.planes ||
        !chooseSize(expectedSize, readRegionModule, &context, choice)) {
        return false;
    }
    region.sizeIdx = choice.sizeIndex;
    region.onColor = choice.onColor;
    region.offColor = choice.offColor;
    region.symbolRows = dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, choice.sizeIndex);
    region.symbolCols = dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, choice.sizeIndex);
    region.mappingRows = dmtxGetSymbolAttribute(DmtxSymAttribMappingMatrixRows, choice.sizeIndex);
    region.mappingCols = dmtxGetSymbolAttribute(DmtxSymAttribMappingMatrixCols, choice.sizeIndex);
    return true;
}

} // namespace TarvikSDK
