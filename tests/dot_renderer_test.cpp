// The round-dot drawing on module grids made up for the purpose: the dot of
// every module size, the colour bits, and agreement with the reference
// drawing on random grids, where dots of different colours overlap.
#include "codec/dot_renderer.h"
#include "signed_pictures.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarvik_test;

namespace {

std::vector<uint32_t> draw(const ModuleGrid& grid, unsigned m) {
    std::vector<uint32_t> out(2 + TarvikSDK::pictureSide(grid.cols, m) * TarvikSDK::pictureSide(grid.rows, m));
    out[0] = static_cast<uint32_t>(TarvikSDK::pictureSide(grid.cols, m));
    out[1] = static_cast<uint32_t>(TarvikSDK::pictureSide(grid.rows, m));
    TarvikSDK::drawDots(grid.states.data(), grid.rows, grid.cols, m, out.data() + 2);
    return out;
}

ModuleGrid grid(size_t rows, size_t cols, std::vector<std::pair<size_t, uint8_t>> set = {}) {
    ModuleGrid g{rows, cols, Bytes(rows * cols, 0)};
    for (const auto& [index, state] : set) {
        g.states[index] = state;
    }
    return g;
}

// Word of picture pixel (x, y), y counted up from the bottom row.
uint32_t at(const std::vector<uint32_t>& p, size_t x, size_t y) { return p[2 + (p[1] - 1 - y) * p[0] + x]; }

} // namespace

// Per module size: the dot's radius, the side of the square it visits, and
// how many pixels of that square are disc, rim and left as they were.
struct DotRow {
    unsigned m, r, side, disc, rim, untouched;
};
constexpr DotRow kDots[] = {
    {1, 0, 1, 1, 0, 0},  {2, 1, 3, 5, 4, 0},  {3, 1, 3, 5, 4, 0},   {4, 2, 5, 13, 12, 0}, {5, 2, 5, 13, 12, 0},
    {6, 3, 7, 29, 16, 4}, {7, 3, 7, 29, 16, 4}, {8, 4, 9, 49, 28, 4}, {9, 4, 9, 49, 28, 4},
};

TEST(DotRenderer, OneDarkModuleIsTheDotOfItsSize) {
    for (const DotRow& row : kDots) {
        SCOPED_TRACE("module size " + std::to_string(row.m));
        // A 3 x 3 symbol with only its middle module dark.
        const std::vector<uint32_t> p = draw(grid(3, 3, {{4, DmtxModuleOnRGB}}), row.m);
        ASSERT_EQ(p[0], 5 * row.m);
        ASSERT_EQ(p[1], 5 * row.m);
        const size_t x0 = 2 * row.m; // the module's lower-left pixel
        const size_t y0 = 2 * row.m;
        unsigned disc = 0, rim = 0, white = 0, outside = 0;
        for (size_t y = 0; y < p[1]; ++y) {
            for (size_t x = 0; x < p[0]; ++x) {
                const uint32_t w = at(p, x, y);
                if (x < x0 || x >= x0 + row.side || y < y0 || y >= y0 + row.side) {
                    outside += w != kWhite;
                    continue;
                }
                disc += w == kBlack;
                rim += w == kGrey;
                white += w == kWhite;
                const long dx = static_cast<long>(x - x0) - static_cast<long>(row.r);
                const long dy = static_cast<long>(y - y0) - static_cast<long>(row.r);
                const DotClass c = dotClass(dx, dy, row.r);
                EXPECT_EQ(w, c == DotClass::Disc ? kBlack : c == DotClass::Rim ? kGrey : kWhite) << dx << "," << dy;
            }
        }
        EXPECT_EQ(disc, row.disc);
        EXPECT_EQ(rim, row.rim);
        EXPECT_EQ(white, row.untouched);
        EXPECT_EQ(outside, 0u);
        if (row.untouched != 0) {
            const size_t far = row.side - 1;
            EXPECT_EQ(at(p, x0, y0), kWhite);
            EXPECT_EQ(at(p, x0 + far, y0), kWhite);
            EXPECT_EQ(at(p, x0, y0 + far), kWhite);
            EXPECT_EQ(at(p, x0 + far, y0 + far), kWhite);
        }
        // An odd dot is its module; an even one also takes the left column of
        // the module to the right and the bottom row of the module above.
        const bool even = row.m % 2 == 0;
        EXPECT_EQ(row.side, row.m + (even ? 1 : 0));
        EXPECT_EQ(at(p, x0 + row.m, y0 + row.r) != kWhite, even);
        EXPECT_EQ(at(p, x0 + row.r, y0 + row.m) != kWhite, even);
        EXPECT_EQ(at(p, x0 - 1, y0 + row.r), kWhite);
        EXPECT_EQ(at(p, x0 + row.r, y0 - 1), kWhite);
    }
}

TEST(DotRenderer, ColourBitsSetDiscAndRim) {
    // A clear colour bit is 255 in the disc and 127 (255 + 128, kept to 8
    // bits) in the rim; without the red bit nothing is drawn; other bits do
    // nothing.
    struct Case {
        uint8_t state;
        uint32_t disc, rim;
    };
    const Case cases[] = {
        {0x07, 0xFF000000, 0xFF808080}, {0x01, 0xFF00FFFF, 0xFF807F7F}, {0x03, 0xFF0000FF, 0xFF80807F},
        {0x05, 0xFF00FF00, 0xFF807F80}, {0xFF, 0xFF000000, 0xFF808080}, {0xF9, 0xFF00FFFF, 0xFF807F7F},
        {0x06, kWhite, kWhite},         {0x00, kWhite, kWhite},         {0xFE, kWhite, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        const std::vector<uint32_t> p = draw(grid(1, 1, {{0, c.state}}), 5);
        EXPECT_EQ(at(p, 7, 7), c.disc);   // centre
        EXPECT_EQ(at(p, 9, 7), c.disc);   // (2, 0): d = 4 = r²
        EXPECT_EQ(at(p, 9, 8), c.rim);    // (2, 1): d = 5
        EXPECT_EQ(at(p, 9, 9), c.rim);    // (2, 2): d = 8 <= 9
        EXPECT_EQ(at(p, 4, 7), kWhite);   // left quiet zone
    }
    EXPECT_EQ(draw(grid(1, 1, {{0, 0x01}}), 1)[2 + 4], 0xFF00FFFFu) << "one pixel: the disc alone";
}

TEST(DotRenderer, MatchesReferenceOnRandomGrids) {
    // Every state byte value, so neighbouring dots of different colours
    // overlap at even sizes and the later one must win.
    std::mt19937 random(20240501);
    for (unsigned m = 1; m <= 9; ++m) {
        for (size_t side : {1u, 2u, 7u, 12u}) {
            SCOPED_TRACE("module size " + std::to_string(m) + ", side " + std::to_string(side));
            ModuleGrid g = grid(side, side + 1);
            for (uint8_t& s : g.states) {
                s = static_cast<uint8_t>(random());
            }
            EXPECT_EQ(draw(g, m), referencePicture(g, m));
        }
    }
}

TEST(DotRenderer, QuietZoneIsWhiteButForTheReachOfEvenDots) {
    // All modules dark. Left and bottom stay white at every size; an even dot
    // reaches one pixel into the right and top quiet zones, and no further.
    for (unsigned m = 1; m <= 9; ++m) {
        SCOPED_TRACE("module size " + std::to_string(m));
        ModuleGrid g = grid(4, 4);
        std::fill(g.states.begin(), g.states.end(), DmtxModuleOnRGB);
        const std::vector<uint32_t> p = draw(g, m);
        const size_t side = p[0];
        const bool even = m % 2 == 0;
        unsigned reachedRight = 0, reachedTop = 0;
        for (size_t k = 0; k < side; ++k) {
            for (size_t q = 0; q < m; ++q) {
                EXPECT_EQ(at(p, q, k), kWhite);
                EXPECT_EQ(at(p, k, q), kWhite);
                const bool inner = q == m - 1;
                if (!(even && inner)) {
                    EXPECT_EQ(at(p, side - 1 - q, k), kWhite);
                    EXPECT_EQ(at(p, k, side - 1 - q), kWhite);
                }
                reachedRight += inner && at(p, side - 1 - q, k) != kWhite;
                reachedTop += inner && at(p, k, side - 1 - q) != kWhite;
            }
        }
        EXPECT_EQ(reachedRight != 0, even);
        EXPECT_EQ(reachedTop != 0, even);
    }
}
