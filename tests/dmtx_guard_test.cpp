// The guarded region decoding: symbols built with chosen data codewords and
// correct error correction, found with libdmtx's own region search, so that
// their codewords reach libdmtx's data decoding as given. Malformed data
// gives null whether libdmtx fails or one of its assertions does; the
// sanitizer and valgrind stages show that nothing leaks on either path.
#include "codec/dmtx_guard.h"
#include "symbol_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using tarvik_test::Bytes;
using tarvik_test::Picture;

template <typename T, DmtxPassFail (*destroy)(T**)>
struct Destroy {
    void operator()(T* p) const { destroy(&p); }
};
using Image = std::unique_ptr<DmtxImage, Destroy<DmtxImage, dmtxImageDestroy>>;
using Decoder = std::unique_ptr<DmtxDecode, Destroy<DmtxDecode, dmtxDecodeDestroy>>;
using Region = std::unique_ptr<DmtxRegion, Destroy<DmtxRegion, dmtxRegionDestroy>>;
using Message = std::unique_ptr<DmtxMessage, Destroy<DmtxMessage, dmtxMessageDestroy>>;

constexpr int kModuleSize = 4;

// The picture of a symbol with these data codewords, wrapped for libdmtx,
// and the first region its search finds (without a deadline).
struct Found {
    Picture picture;
    Image image;
    Decoder decoder;
    Region region;

    Found(int sizeIdx, const Bytes& data)
        : picture(tarvik_test::squareModules(tarvik_test::symbolModules(sizeIdx, data), kModuleSize, 2 * kModuleSize)) {
        image.reset(dmtxImageCreate(picture.grey.data(), picture.width, picture.height, DmtxPack8bppK));
        if (image) {
            decoder.reset(dmtxDecodeCreate(image.get(), 1));
        }
        if (decoder) {
            region.reset(dmtxRegionFindNext(decoder.get(), nullptr));
        }
    }
    Message guarded() { return Message(TarvikSDK::guardedDecodeMatrixRegion(decoder.get(), region.get(), DmtxUndefined)); }
};

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Malformed {
    const char* what;
    int sizeIdx;
    Bytes data; // data codewords; the rest are pad
    bool asserts; // libdmtx's own call ends the process
};

// Base256 bytes are stored randomised (ISO/IEC 16022 Annex B.1): the length
// 200 at codeword position 2 is written as 200 + (149 * 2 mod 255) + 1.
const Malformed kMalformed[] = {
    // C40 latch, then a triplet that selects shift 1 and a pair 00 00 whose
    // third value is -1: "Assertion `value >= 0 && value < 256' failed".
    {"C40 value -1 in shift 1", 3, {0xE6, 0x90, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x10}, true},
    // C40 latch; values 1, 30 (upper shift), 2 (shift 3), then 39: 39 + 96
    // under upper shift: "Assertion `value < 128' failed".
    {"C40 upper shift of a value past 127", 1, {0xE6, 0x0A, 0xF3, 0xF3, 0xC1}, true},
    // libdmtx's own refusal, without an assertion.
    {"Base256 length past the end", 0, {0xE7, 200 + 43 + 1}, false},
    {"ASCII upper shift of a value past 255", 0, {235, 200}, false},
};

TEST(DmtxGuard, WellFormedSymbolsDecodeToTheirBytes) {
    const struct {
        int scheme;
        Bytes text;
    } cases[] = {
        {DmtxSchemeAscii, bytes("Tarvik 2")},
        {DmtxSchemeC40, bytes("TARVIK SIG 2")},
        {DmtxSchemeBase256, {0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        int sizeIdx = 0;
        Bytes data;
        ASSERT_TRUE(tarvik_test::encoderCodewords(c.text, c.scheme, sizeIdx, data));
        Found found(sizeIdx, data);
        ASSERT_NE(found.region, nullptr);
        const Message message = found.guarded();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(Bytes(message->output, message->output + message->outputIdx), c.text);
    }
}

TEST(DmtxGuard, MalformedSymbolDataGivesNull) {
    for (const Malformed& m : kMalformed) {
        SCOPED_TRACE(m.what);
        Found found(m.sizeIdx, m.data);
        ASSERT_NE(found.region, nullptr);
        EXPECT_EQ(found.guarded(), nullptr);
        // The same decoder and region serve again, and give the same.
        EXPECT_EQ(found.guarded(), nullptr);
    }
}

// Outside a guarded call a failed assertion is a bug of ours and still ends
// the process; so does the unguarded call on the asserting symbols, which
// shows that they reach an assertion at all. The guarded calls before leave
// no frame behind.
TEST(DmtxGuardDeathTest, AssertionOutsideAGuardAborts) {
    for (const Malformed& m : kMalformed) {
        if (!m.asserts) {
            continue;
        }
        SCOPED_TRACE(m.what);
        Found found(m.sizeIdx, m.data);
        ASSERT_NE(found.region, nullptr);
        EXPECT_EQ(found.guarded(), nullptr);
        EXPECT_DEATH(dmtxDecodeMatrixRegion(found.decoder.get(), found.region.get(), DmtxUndefined),
                     "Assertion `value");
    }
    EXPECT_DEATH(dmtxMessageCreate(0, 12345), "Assertion `symbolFormat == DmtxFormatMatrix");
}

} // namespace
