// An outside check of the symbols themselves: libdmtx's own reader, which
// shares nothing with the library's dot drawing, reads the pictures back to
// exactly the bytes they carry. It reads round dots at module sizes 2 to 7
// and 9; it misses one-pixel modules and size 8, where the pixel-exact tests
// carry the proof.
#include "codec/image_encoder.h"
#include "signed_pictures.h"

#include <gtest/gtest.h>

using namespace tarvik_test;
using TarvikSDK::Signature;

namespace {

constexpr unsigned char kReadableSizes[] = {2, 3, 4, 5, 6, 7, 9};

Signature::ContentEdit* newContent(const Bytes& certificate) {
    auto* content = new Signature::ContentEdit(certificate.data(), static_cast<unsigned short>(certificate.size()));
    putRecords(*content);
    return content;
}

std::string text(const Signature::Content& content, unsigned short index) {
    unsigned char buffer[64];
    const unsigned short n = content.getValue(index, buffer, sizeof buffer);
    return std::string(buffer, buffer + n);
}

} // namespace

// One module size per test, so that the slow sizes read in parallel.
class ImageReadbackAtSize : public ::testing::TestWithParam<unsigned char> {};

TEST_P(ImageReadbackAtSize, SignaturePictureReadsBackToItsBlock) {
    // A 660-byte block (root 2) in a 96 x 96 symbol.
    const std::unique_ptr<Signature::ContentEdit> content(newContent(signerCertificate(2)));
    const SignedPicture picture = signPicture(*content, signerKey(), GetParam());
    ASSERT_TRUE(picture.image);
    ASSERT_EQ(picture.block.size(), 660u);
    Bytes read = readWithDmtx(picture.image.get());
    ASSERT_EQ(read, picture.block) << ascii(picture.image.get());

    const std::unique_ptr<Signature> signature(Signature::decode(read.data(), static_cast<unsigned short>(read.size())));
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->getContent().keyCount(), 4);
    EXPECT_EQ(text(signature->getContent(), 1), "Ada Example");
}

INSTANTIATE_TEST_SUITE_P(ReadableSizes, ImageReadbackAtSize, ::testing::ValuesIn(kReadableSizes),
                         [](const ::testing::TestParamInfo<unsigned char>& param) {
                             return "m" + std::to_string(param.param);
                         });

TEST(ImageReadback, LargestBlocksReadBack) {
    // A 788-byte block (root 0, 104 x 104 modules) and the 1556-byte limit,
    // which fills the largest symbol of 144 x 144 modules.
    Bytes padded = signerCertificate(0);
    padded.resize(1556 - 256 - 16, 0xA5);
    for (const Bytes& certificate : {signerCertificate(0), padded}) {
        const std::unique_ptr<Signature::ContentEdit> content(newContent(certificate));
        const SignedPicture picture = signPicture(*content, signerKey(), 3);
        SCOPED_TRACE("block of " + std::to_string(picture.block.size()) + " bytes");
        ASSERT_TRUE(picture.image);
        ASSERT_EQ(picture.block.size(), certificate.size() + 256 + 16);
        EXPECT_EQ(readWithDmtx(picture.image.get()), picture.block);
    }
}

TEST(ImageReadback, GoldenSymbolReadsBack) {
    const unsigned char data[] = {'T', 'S', '2'};
    for (unsigned char m : kReadableSizes) {
        SCOPED_TRACE("module size " + std::to_string(m));
        const Image image(TarvikSDK::encodeBlockImage(data, sizeof data, m));
        ASSERT_TRUE(image);
        EXPECT_EQ(readWithDmtx(image.get()), Bytes(data, data + sizeof data));
    }
}
