// The size choice at its own level: a module reader that answers from a
// table per size index, and one real region read from a picture.
#include "codec/size_choice.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <memory>

using namespace TarvikSDK;

namespace {

// Calibration colours per size index: on modules read `on`, off modules
// `off`; sizes not listed read 128 everywhere.
struct Calibration {
    int on[30];
    int off[30];
};

int readCalibration(const void* context, int size, int, int, int row, int col) {
    const Calibration* c = static_cast<const Calibration*>(context);
    const int rows = dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, size);
    const int cols = dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, size);
    // Top row: even columns on; right column: even rows on (row 0 at the bottom).
    const bool on = row == rows - 1 ? col % 2 == 0 : (col == cols - 1 && row % 2 == 0);
    return on ? c->on[size] : c->off[size];
}

Calibration flat() {
    Calibration c;
    for (int i = 0; i < 30; ++i) {
        c.on[i] = 128;
        c.off[i] = 128;
    }
    return c;
}

} // namespace

TEST(SizeChoice, ContrastAndOrder) {
    struct Case {
        const char* name;
        int expected; // the decoder's expected size
        std::vector<std::array<int, 3>> sizes; // size index, on, off
        bool accepted;
        int size, on, off;
    } cases[] = {
        {"contrast exactly 20", -1, {{3, 120, 100}}, true, 3, 120, 100},
        {"contrast 19 everywhere", -1, {{3, 119, 100}, {24, 100, 119}}, false, -1, 0, 0},
        {"the highest contrast wins", -1, {{3, 130, 100}, {7, 160, 100}, {12, 140, 100}}, true, 7, 160, 100},
        {"equal contrast keeps the lower index", -1, {{24, 150, 100}, {5, 150, 100}}, true, 5, 150, 100},
        {"a square before a rectangle of equal contrast", -1, {{23, 40, 200}, {29, 200, 40}}, true, 23, 40, 200},
        {"light symbol on dark ground", -1, {{0, 230, 30}}, true, 0, 230, 30},
        {"squares only", -2, {{25, 10, 250}, {2, 100, 60}}, true, 2, 100, 60},
        {"rectangles only", -3, {{25, 10, 250}, {2, 0, 255}}, true, 25, 10, 250},
        {"one size only", 9, {{9, 100, 130}, {10, 0, 255}}, true, 9, 100, 130},
        {"expected size -4", -4, {{3, 0, 255}}, false, -1, 0, 0},
        {"expected size 30", 30, {{3, 0, 255}}, false, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibration cal = flat();
        for (const auto& s : c.sizes) {
            cal.on[s[0]] = s[1];
            cal.off[s[0]] = s[2];
        }
        SizeChoice choice;
        ASSERT_EQ(chooseSize(c.expected, readCalibration, &cal, choice), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(choice.sizeIndex, c.size);
            EXPECT_EQ(choice.onColor, c.on);
            EXPECT_EQ(choice.offColor, c.off);
        }
    }
}

TEST(SizeChoice, AveragesDivideDownAndCountTheCornerTwice) {
    // 10 x 10: each sum holds ten readings. Top row col 9 (the corner) and
    // right column row 9 are the same module, read as off both times.
    struct Reader {
        static int read(const void*, int, int rows, int cols, int row, int col) {
            if (row == rows - 1 && col == cols - 1) {
                return 39; // the corner: two of the ten off readings
            }
            const bool on = row == rows - 1 ? col % 2 == 0 : row % 2 == 0;
            return on ? 101 : 0;
        }
    };
    SizeChoice choice;
    ASSERT_TRUE(chooseSize(0, Reader::read, nullptr, choice));
    EXPECT_EQ(choice.onColor, 101);
    EXPECT_EQ(choice.offColor, 7); // 78 / 10, rounded down
}

TEST(SizeChoice, RegionOfARealSymbolGetsItsSize) {
    using namespace tarvik_test;
    const Modules modules = encodeModules(randomBytes(40, 11));
    ASSERT_EQ(modules.rows, 26);
    const Picture picture = squareModules(modules, 4, 4);
    ImageView view;
    ASSERT_TRUE(viewGreyRaster(picture.grey.data(), static_cast<unsigned>(picture.width),
                               static_cast<unsigned>(picture.height), view));
    std::unique_ptr<DmtxImage, void (*)(DmtxImage*)> image(
        dmtxImageCreate(const_cast<uint8_t*>(picture.grey.data()), picture.width, picture.height, DmtxPack8bppK),
        [](DmtxImage* p) { dmtxImageDestroy(&p); });
    std::unique_ptr<DmtxDecode, void (*)(DmtxDecode*)> decoder(dmtxDecodeCreate(image.get(), 1),
                                                               [](DmtxDecode* p) { dmtxDecodeDestroy(&p); });
    // Modules of 4 pixels from pixel 4: the outer edges lie at 3.5 and 107.5.
    DmtxRegion region = {};
    const DmtxVector2 p00{3.5, 3.5}, p10{107.5, 3.5}, p11{107.5, 107.5}, p01{3.5, 107.5};
    ASSERT_EQ(dmtxRegionUpdateCorners(decoder.get(), &region, p00, p10, p11, p01), DmtxPass);
    region.flowBegin.plane = 0;
    ASSERT_TRUE(pickRegionSize(view, DmtxSymbolShapeAuto, region));
    EXPECT_EQ(region.sizeIdx, DmtxSymbol26x26);
    EXPECT_EQ(region.onColor, 0);
    EXPECT_EQ(region.offColor, 255);
    EXPECT_EQ(region.symbolRows, 26);
    EXPECT_EQ(region.mappingRows, 24);
    // A region of a blank picture is rejected and left as it was.
    const tarvik_test::Picture blank = plain(picture.width, picture.height, 200);
    ASSERT_TRUE(viewGreyRaster(blank.grey.data(), static_cast<unsigned>(blank.width),
                               static_cast<unsigned>(blank.height), view));
    DmtxRegion other = region;
    other.sizeIdx = -7;
    EXPECT_FALSE(pickRegionSize(view, DmtxSymbolShapeAuto, other));
    EXPECT_EQ(other.sizeIdx, -7);
}
