// Signature pictures from encodeImage: header words, geometry and every pixel
// at each module size against the reference drawing of libdmtx's own module
// placement, the clamping of the module size, and the refusals.
#include "codec/image_encoder.h"
#include "signed_pictures.h"

#include <gtest/gtest.h>

using namespace tarvik_test;
using TarvikSDK::Signature;

namespace {

class ImageEncode : public ::testing::Test {
protected:
    // Root 2 (3072 bits) is the smallest that certifies a 2048-bit holder
    // key: a 388-byte certificate block and a 660-byte signature block.
    static void SetUpTestSuite() {
        content = new Signature::ContentEdit(signerCertificate(2).data(),
                                             static_cast<unsigned short>(signerCertificate(2).size()));
        putRecords(*content);
    }
    void SetUp() override { ASSERT_EQ(signerCertificate(2).size(), 388u); }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }
    static const unsigned char* key() { return signerKey(); }
    static Signature::ContentEdit* content;
};
Signature::ContentEdit* ImageEncode::content = nullptr;

// Pixels of each kind in the square of one dark module's dot, by module size:
// m, then disc, rim and white (the four corners from m = 6 on).
struct DotCount {
    unsigned m, disc, rim, white;
};
constexpr DotCount kDotCounts[] = {{1, 1, 0, 0},   {2, 5, 4, 0},   {3, 5, 4, 0},   {4, 13, 12, 0}, {5, 13, 12, 0},
                                   {6, 29, 16, 4}, {7, 29, 16, 4}, {8, 49, 28, 4}, {9, 49, 28, 4}};

} // namespace

TEST_F(ImageEncode, EveryPixelAtEveryModuleSize) {
    for (const DotCount& row : kDotCounts) {
        const unsigned m = row.m;
        SCOPED_TRACE("module size " + std::to_string(m));
        const SignedPicture picture = signPicture(*content, key(), static_cast<unsigned char>(m));
        ASSERT_TRUE(picture.image);
        ASSERT_EQ(picture.block.size(), 388u + 256 + 16);
        const unsigned int* image = picture.image.get();
        const ModuleGrid modules = dmtxModules(picture.block);
        ASSERT_EQ(modules.rows, 96u);
        ASSERT_EQ(modules.cols, 96u);

        // Header: width and height; then exactly width x height pixel words,
        // all read here (the sanitizer build faults on a shorter buffer).
        const size_t side = m * (96 + 2);
        ASSERT_EQ(image[0], side);
        ASSERT_EQ(image[1], side);
        const std::vector<uint32_t> got = words(image);
        ASSERT_EQ(got.size(), side * side + 2);
        ASSERT_EQ(got, referencePicture(modules, m)) << ascii(image);

        // Each dark module's square, wherever its neighbours are: the table's
        // disc, rim and white pixels. The square starts at the module's
        // left column and bottom row, both m pixels from the picture's edge
        // plus m per module.
        const size_t r = m / 2;
        const auto pixel = [&](size_t x, size_t y) { return image[2 + (side - 1 - y) * side + x]; };
        for (size_t i = 0; i < modules.rows; ++i) {
            for (size_t j = 0; j < modules.cols; ++j) {
                if ((modules.at(i, j) & DmtxModuleOnRed) == 0) {
                    continue;
                }
                unsigned disc = 0, rim = 0, white = 0;
                for (size_t u = 0; u <= 2 * r; ++u) {
                    for (size_t v = 0; v <= 2 * r; ++v) {
                        const uint32_t w = pixel(m * (j + 1) + u, m * (i + 1) + v);
                        disc += w == kBlack;
                        rim += w == kGrey;
                        white += w == kWhite;
                    }
                }
                ASSERT_EQ(disc, row.disc) << "module " << i << "," << j;
                ASSERT_EQ(rim, row.rim) << "module " << i << "," << j;
                ASSERT_EQ(white, row.white) << "module " << i << "," << j;
            }
        }

        // Quiet zone: m white columns at the left, m white rows at the
        // bottom; at the right and top, an even dot reaches the inner pixel.
        unsigned reachedRight = 0, reachedTop = 0;
        for (size_t k = 0; k < side; ++k) {
            for (size_t q = 0; q < m; ++q) {
                ASSERT_EQ(pixel(q, k), kWhite);
                ASSERT_EQ(pixel(k, q), kWhite);
                if (q + 1 < m || m % 2 == 1) {
                    ASSERT_EQ(pixel(side - 1 - q, k), kWhite);
                    ASSERT_EQ(pixel(k, side - 1 - q), kWhite);
                }
            }
            reachedRight += pixel(side - m, k) != kWhite;
            reachedTop += pixel(k, side - m) != kWhite;
        }
        EXPECT_EQ(reachedRight != 0, m % 2 == 0);
        EXPECT_EQ(reachedTop != 0, m % 2 == 0);
    }
}

TEST_F(ImageEncode, PixelWordsAreWhiteDiscOrRim) {
    // Bits 24-31 are 0xFF, then red, green, blue: a dot's grey rim is 0x80 in
    // each colour byte.
    const Image image(Signature::encodeImage(*content, key(), 3));
    ASSERT_TRUE(image);
    size_t counts[3] = {0, 0, 0};
    for (size_t i = 2; i < 2 + size_t{image.get()[0]} * image.get()[1]; ++i) {
        const uint32_t w = image.get()[i];
        ASSERT_TRUE(w == 0xFFFFFFFFu || w == 0xFF000000u || w == 0xFF808080u) << std::hex << w;
        ++counts[w == 0xFFFFFFFFu ? 0 : w == 0xFF000000u ? 1 : 2];
    }
    EXPECT_GT(counts[1], 0u);
    EXPECT_GT(counts[2], 0u);
}

TEST_F(ImageEncode, ModuleSizeZeroAndAboveNineMeanNine) {
    const Bytes block = encodeBlock(*content, key());
    const unsigned short length = static_cast<unsigned short>(block.size());
    const Image nine(TarvikSDK::encodeBlockImage(block.data(), length, 9));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine.get()[0], 9u * 98);
    for (unsigned char m : {0, 10, 255}) {
        SCOPED_TRACE("module size " + std::to_string(m));
        EXPECT_EQ(TarvikSDK::clampModuleSize(m), 9);
        const Image same(TarvikSDK::encodeBlockImage(block.data(), length, m));
        ASSERT_TRUE(same);
        EXPECT_EQ(words(same.get()), words(nine.get()));
        const Image signedImage(Signature::encodeImage(*content, key(), m));
        ASSERT_TRUE(signedImage);
        EXPECT_EQ(signedImage.get()[0], 9u * 98);
        EXPECT_EQ(signedImage.get()[1], 9u * 98);
    }
    for (unsigned char m = 1; m <= 9; ++m) {
        EXPECT_EQ(TarvikSDK::clampModuleSize(m), m);
    }
}

TEST_F(ImageEncode, RefusedKeyGivesNull) {
    Bytes kindTwo = blobBytes(key());
    kindTwo[0] = 2;
    const Bytes tiny = makeBlob(1, {0xFF}, {0x03}); // modulus below 256: block length 0
    EXPECT_EQ(Signature::encodeImage(*content, nullptr, 4), nullptr);
    EXPECT_EQ(Signature::encodeImage(*content, kindTwo.data(), 4), nullptr);
    EXPECT_EQ(Signature::encodeImage(*content, tiny.data(), 4), nullptr);
}

TEST_F(ImageEncode, TooManyRecordsGiveNull) {
    Signature::ContentEdit full(signerCertificate(2).data(), static_cast<unsigned short>(signerCertificate(2).size()));
    const Bytes value(300, 'v');
    ASSERT_TRUE(full.put(reinterpret_cast<const unsigned char*>("note"), 4, value.data(), 300));
    ASSERT_LT(full.getFreeSpace(), 0);
    EXPECT_EQ(Signature::encodeImage(full, key(), 4), nullptr);
}

TEST_F(ImageEncode, BlockOfAtMost1556Bytes) {
    // A certificate block may carry bytes after its RSA block; they make the
    // signature block as long as wanted. 1556 bytes fill the largest symbol,
    // 144 x 144 modules; one byte more gives no picture.
    for (size_t total : {1556u, 1557u}) {
        SCOPED_TRACE("block of " + std::to_string(total) + " bytes");
        Bytes certificate = signerCertificate(0);
        certificate.resize(total - 256 - 16, 0xA5);
        Signature::ContentEdit padded(certificate.data(), static_cast<unsigned short>(certificate.size()));
        putRecords(padded);
        ASSERT_EQ(encodeBlock(padded, key()).size(), total) << "encode itself takes it";
        const Image image(Signature::encodeImage(padded, key(), 1));
        if (total <= TarvikSDK::kMaxImageBlock) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image.get()[0], 146u);
            EXPECT_EQ(image.get()[1], 146u);
        } else {
            EXPECT_EQ(image, nullptr);
        }
    }
}

TEST(ImageEncodeBlock, EmptyOrNullDataGivesNull) {
    const unsigned char byte = 1;
    EXPECT_EQ(TarvikSDK::encodeBlockImage(nullptr, 1, 4), nullptr);
    EXPECT_EQ(TarvikSDK::encodeBlockImage(&byte, 0, 4), nullptr);
}

TEST(ImageEncodeBlock, GoldenSmallSymbol) {
    // Three bytes fill a 12 x 12 symbol (Base256 latch, length, data: five
    // codewords). At two pixels a module each dot is a plus of five black
    // pixels with four grey corners, reaching one pixel right and up. The
    // finder bars run along the left and the bottom, the alternating timing
    // modules along the top and the right.
    const unsigned char data[] = {'T', 'S', '2'};
    const Image image(TarvikSDK::encodeBlockImage(data, sizeof data, 2));
    ASSERT_TRUE(image);
    const char* const golden = "............................\n"
                               "..+#+.+#+.+#+.+#+.+#+.+#+...\n"
                               "..###.###.###.###.###.###...\n"
                               "..+#+.+#+#+#+#+#+.+#+#+#+#+.\n"
                               "..###...###.#####.#########.\n"
                               "..+#+#+.+#+.+#+#+#+#+#+#+#+.\n"
                               "..#####.###.....###.###.....\n"
                               "..+#+#+#+#+.+#+#+#+.+#+#+#+.\n"
                               "..#########.#######.#######.\n"
                               "..+#+#+#+#+#+#+#+#+.+#+#+#+.\n"
                               "..###...#######.....#####...\n"
                               "..+#+#+.+#+#+#+#+#+#+#+#+#+.\n"
                               "..#####.###.###############.\n"
                               "..+#+#+#+#+.+#+#+#+#+#+#+#+.\n"
                               "..#########...###########...\n"
                               "..+#+#+#+#+.+#+#+#+#+#+#+#+.\n"
                               "..#######...#####...###.###.\n"
                               "..+#+#+#+#+#+#+#+#+#+#+.+#+.\n"
                               "..###########...#######.....\n"
                               "..+#+#+#+#+#+.+#+#+#+#+.+#+.\n"
                               "..###...###...###...###.###.\n"
                               "..+#+.+#+#+#+.+#+#+.+#+#+#+.\n"
                               "..###.###.###...###...###...\n"
                               "..+#+#+#+#+#+#+#+#+#+#+#+#+.\n"
                               "..#########################.\n"
                               "..+#+#+#+#+#+#+#+#+#+#+#+#+.\n"
                               "............................\n"
                               "............................\n";
    EXPECT_EQ(ascii(image.get()), golden) << ascii(image.get());
}
