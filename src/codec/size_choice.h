// The size choice of a candidate symbol region: the ECC 200 size whose two
// calibration bars show the highest contrast between their alternating
// modules, at least 20, decides the size and the on and off colours. It
// reads pixels only and allocates nothing.
#ifndef TARVIK_SIZE_CHOICE_H
#define TARVIK_SIZE_CHOICE_H

#include "image_view.h"

#include <dmtx.h>

namespace TarvikSDK {

// Colour of module (row, col) of a symbol of rows x cols modules at size index
// `sizeIndex`, as the region under test shows it.
using ModuleReader = int (*)(const void* context, int sizeIndex, int rows, int cols, int row, int col);

struct SizeChoice {
    int sizeIndex = -1;
    int onColor = 0;
    int offColor = 0;
    int contrast = 0;
};

// Tries the size indices that `expectedSize` allows (-1 every size, -2 the
// squares, -3 the rectangles, 0..29 that one size, anything else none).
// True, with the choice, when some size reaches a contrast of 20; a later
// size of equal contrast does not replace an earlier one.
bool chooseSize(int expectedSize, ModuleReader read, const void* context, SizeChoice& choice);

// Mean, by integer division, of five samples of a module of `region` in
// `plane`: the module's centre and four points a tenth of a module from it,
// each mapped through the region's fitted transform and read at the pixel
// whose coordinates are the integer parts of x + 0.5 and y + 0.5 (y = 0 is
// the bottom row). A sample outside the picture reads the nearest edge pixel.
int readModuleColor(const ImageView& view, const DmtxRegion& region, int plane, int rows, int cols, int row,
                    int col);

// The size choice on a region whose transforms are set: on acceptance records
// size index, on and off colours, symbol and mapping-matrix rows and columns
// in `region` and returns true; on rejection leaves `region` as it was.
bool pickRegionSize(const ImageView& view, int expectedSize, DmtxRegion& region);

} // namespace TarvikSDK

#endif
