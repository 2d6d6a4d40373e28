// The grey of an image buffer row, vector steps and remainder alike: the
// exact third of each pixel's three colour bytes, byte 3 ignored, and the
// flag that every pixel's colour bytes are equal.
#include "codec/grey_row.h"
#include "pictures.h"

#include <gtest/gtest.h>

using namespace TarvikSDK;
using tarvik_test::randomBytes;

TEST(GreyRow, ThirdOfTheColourBytesAtEveryRowLength) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 100u}) {
        SCOPED_TRACE("count " + std::to_string(count));
        std::vector<uint8_t> pixels = randomBytes(4 * count, static_cast<uint32_t>(count + 1));
        // The extreme sums, 0 and 765, where a third is easiest to get wrong.
        if (count >= 2) {
            std::fill(pixels.begin(), pixels.begin() + 3, 0);
            std::fill(pixels.begin() + 4, pixels.begin() + 7, 255);
        }
        std::vector<uint8_t> grey(count + 1, 0xAB);
        greyRow(pixels.data(), count, grey.data());
        for (size_t x = 0; x < count; ++x) {
            const unsigned sum = pixels[4 * x] + pixels[4 * x + 1] + pixels[4 * x + 2];
            ASSERT_EQ(grey[x], sum / 3) << "pixel " << x;
        }
        EXPECT_EQ(grey[count], 0xAB) << "written past the row";
    }
}

TEST(GreyRow, EqualColourBytesAreReportedWhereverAPixelDiffers) {
    const size_t count = 37; // vector steps and a remainder
    for (size_t odd = 0; odd <= count; ++odd) {
        for (int byte = 0; byte < 4; ++byte) {
            SCOPED_TRACE("pixel " + std::to_string(odd) + ", byte " + std::to_string(byte));
            std::vector<uint8_t> pixels(4 * count);
            for (size_t x = 0; x < count; ++x) {
                const uint8_t g = static_cast<uint8_t>(7 * x);
                pixels[4 * x] = pixels[4 * x + 1] = pixels[4 * x + 2] = g;
                pixels[4 * x + 3] = static_cast<uint8_t>(x); // alpha varies freely
            }
            if (odd < count) {
                pixels[4 * odd + byte] ^= 0x10;
            }
            std::vector<uint8_t> grey(count);
            const bool differs = odd < count && byte < 3;
            EXPECT_EQ(greyRow(pixels.data(), count, grey.data()), !differs);
        }
    }
}
