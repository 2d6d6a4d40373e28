// Reading signatures from pictures: the library's own round-dot pictures at
// every module size through both decoders, a table of transformed pictures
// scored against the Data Matrix library's own reader, pictures without a
// symbol, and the geometry refusals.
#include "TarvikSDK.h"
#include "codec/image_reader.h"
#include "issuer.h"
#include "pictures.h"
#include "signed_pictures.h"

#include <dmtx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tarvik_test;
using namespace TarvikSDK;

namespace {

using SignaturePtr = std::unique_ptr<Signature>;

// Two records signed by root 3's 2048-bit key under a certificate that root
// `root` issued to it, at a fixed date: a block of 660 bytes from root 2, 788
// from root 0.
struct Signer {
    Bytes certificate;
    std::unique_ptr<Signature::ContentEdit> edit;
    Bytes block;
};

const Signer& signer(unsigned root) {
    static std::unique_ptr<Signer> signers[4];
    std::unique_ptr<Signer>& s = signers[root];
    if (!s) {
        s = std::make_unique<Signer>();
        CertificateFields f;
        f.uid = {1, 2, 3, 4};
        f.holderKey = rootPublic(3);
        f.issueDate = 1700000000;
        f.validity = 86400u * 3650u;
        s->certificate = issue(f, root);
        s->edit = std::make_unique<Signature::ContentEdit>(s->certificate.data(),
                                                           static_cast<unsigned short>(s->certificate.size()));
        const unsigned char id[] = "id", amount[] = "amount", v1[] = "4711", v2[] = "19.99";
        EXPECT_TRUE(s->edit->put(id, 2, v1, 4));
        EXPECT_TRUE(s->edit->put(amount, 6, v2, 5));
        s->block.resize(1556);
        s->block.resize(Signature::encode(*s->edit, signerKey(), s->block.data(),
                                          static_cast<unsigned short>(s->block.size())));
        // Signed at a fixed date, so that every run reads the same pictures.
        s->block = blockAt(s->block, f.issueDate + 86400, *s->edit, signerKey());
    }
    return *s;
}

const Bytes& signatureBlock(unsigned root) { return signer(root).block; }

SignaturePtr decodeImage(const Picture& p, uint32_t alphaSeed) {
    std::vector<unsigned int> buffer = imageBuffer(p, alphaSeed);
    return SignaturePtr(Signature::decode(buffer.data()));
}

SignaturePtr decodeGrey(const Picture& p) {
    std::vector<uint8_t> raster = p.grey;
    return SignaturePtr(Signature::decode(raster.data(), static_cast<unsigned>(p.width), static_cast<unsigned>(p.height)));
}

void expectRecords(const SignaturePtr& s) {
    ASSERT_TRUE(s);
    const Signature::Content& c = s->getContent();
    ASSERT_EQ(c.keyCount(), 2);
    unsigned char value[16];
    ASSERT_EQ(c.getValue(1, value, sizeof value), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 5), "19.99");
}

// Our reader on a grey raster: the symbol's bytes, or empty. The deadline
// is long here so that results do not depend on the machine's speed (the
// suite also runs under sanitizers and emulation).
constexpr int64_t kPatient = 20000;

Bytes readOurs(const Picture& p, ReadStats* stats = nullptr, int64_t milliseconds = kPatient) {
    ImageView view;
    if (!viewGreyRaster(p.grey.data(), static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), view)) {
        return {};
    }
    unsigned char message[kMaxSymbolMessage];
    const size_t n = readSymbol(view, message, sizeof message, stats, milliseconds);
    return Bytes(message, message + n);
}

struct Transformed {
    std::string name;
    std::function<Picture()> make;
};

// Every transform the quality bar names, on one symbol of 200 bytes
// (52 x 52 modules).
std::vector<Transformed> transformTable(const Bytes& data) {
    const Modules modules = encodeModules(data);
    const Picture dots8 = roundDots(modules, 8); // source for resampling
    const Picture dots3 = roundDots(modules, 3);
    std::vector<Transformed> t;
    for (int degrees = 0; degrees < 360; degrees += 15) {
        t.push_back({"rotated " + std::to_string(degrees), [=] { return rotateScale(dots8, degrees, 3.0 / 8, 8); }});
    }
    for (double degrees : {7.0, 33.0, 101.0, 222.0}) {
        t.push_back({"rotated " + std::to_string(degrees), [=] { return rotateScale(dots8, degrees, 2.5 / 8, 8); }});
    }
    for (double scale : {1.5, 2.0, 2.5, 3.0, 4.0}) {
        t.push_back({"scaled to " + std::to_string(scale), [=] { return rotateScale(dots8, 0, scale / 8, 6); }});
    }
    // Seeds 27 and 50: an alternating bar's edge turns away from the solid
    // bar it starts parallel to (one side, both); 86: a far side nearly a
    // third longer than the bar facing it; 25 and 29: a timing run that
    // misses its last dots; 85: far sides turned a quarter radian from the
    // bars facing them; 47: timing runs whose ends perspective bends off by
    // a pixel and more.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 27u, 50u, 86u, 25u, 29u, 85u, 47u}) {
        t.push_back({"perspective " + std::to_string(seed),
                     [=] { return perspective(rotateScale(dots8, 0, 3.0 / 8, 0), 0.1, seed, 8); }});
    }
    t.push_back({"blur a third of a module", [=] { return gaussianBlur(dots3, 1.0); }});
    t.push_back({"rotated and blurred", [=] { return gaussianBlur(rotateScale(dots8, 30, 3.0 / 8, 8), 0.8); }});
    t.push_back({"noise 20", [=] { return addNoise(dots3, 20, 5); }});
    // Seed 36: a solid bar that looks a third of its width, along whose
    // dots' rims the walk to its end finds gaps.
    for (uint32_t seed : {6u, 8u, 43u, 2u, 19u, 36u}) {
        t.push_back({"noise 40, seed " + std::to_string(seed), [=] { return addNoise(dots3, 40, seed); }});
    }
    t.push_back({"block compression", [=] { return blockCompress(rotateScale(dots8, 10, 3.0 / 8, 8), 30); }});
    t.push_back({"lighting gradient", [=] { return lightGradient(dots3, 0.6); }});
    t.push_back({"grey 100 on 160", [=] { return remapLevels(dots3, 100, 160); }});
    t.push_back({"inverted", [=] { return invert(dots3); }});
    t.push_back({"inverted and rotated", [=] { return invert(rotateScale(dots8, 60, 3.0 / 8, 8)); }});
    t.push_back({"square modules", [=] { return squareModules(modules, 3, 6); }});
    t.push_back({"square modules of one pixel", [=] { return squareModules(modules, 1, 2); }});
    t.push_back({"drawn by the Data Matrix library", [=] { return dmtxRendered(data, 3, 9); }});
    t.push_back({"in clutter", [=] { return clutterAround(dots3, 480, 360, 150, 90, 6, 9); }});
    return t;
}

} // namespace

TEST(ImageDecoder, EncodeImagePicturesAtEveryModuleSize) {
    ASSERT_EQ(signatureBlock(2).size(), 660u);
    for (unsigned char m = 1; m <= 9; ++m) {
        SCOPED_TRACE("module size " + std::to_string(m));
        const MallocPtr<unsigned int> image(Signature::encodeImage(*signer(2).edit, signerKey(), m));
        ASSERT_TRUE(image);
        const Picture p = fromImageBuffer(image.get());
        // Any alpha bytes: the readers look at the colour bytes only.
        const Bytes alpha = randomBytes(p.grey.size(), m);
        for (size_t i = 0; i < alpha.size(); ++i) {
            image.get()[2 + i] = (image.get()[2 + i] & 0xFFFFFFu) | uint32_t{alpha[i]} << 24;
        }
        expectRecords(SignaturePtr(Signature::decode(image.get())));
        expectRecords(decodeGrey(p));
    }
}

TEST(ImageDecoder, LargerBlocks) {
    const Bytes& block = signatureBlock(0);
    ASSERT_EQ(block.size(), 788u);
    for (int m : {1, 2, 5}) {
        SCOPED_TRACE("module size " + std::to_string(m));
        expectRecords(decodeImage(ownPicture(block, m), 3));
    }
}

TEST(ImageDecoder, ReadsTheStrongestColourPlane) {
    // The symbol lies in one colour byte only; the other two hold a flat
    // grey. Any of the three may carry it, also where the symbol covers a
    // small, turned part of the picture.
    const Picture own = ownPicture(signatureBlock(2), 3);
    for (const Picture& p : {own, clutterAround(rotateScale(own, 33, 1.2, 4), 900, 700, 350, 80, 10, 6)}) {
        for (int plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE("plane " + std::to_string(plane) + ", width " + std::to_string(p.width));
            std::vector<unsigned int> buffer = imageBuffer(p, 1);
            for (size_t i = 2; i < buffer.size(); ++i) {
                const unsigned int g = buffer[i] & 0xFF;
                buffer[i] = (0x707070u & ~(0xFFu << (8 * plane))) | (g << (8 * plane));
            }
            expectRecords(SignaturePtr(Signature::decode(buffer.data())));
        }
    }
}

TEST(ImageDecoder, OtherEncodationsReadAlike) {
    // At module size 8 the ASCII symbol (120 x 120 modules) puts an even
    // step of the bar test a whole number of modules apart.
    const Bytes& block = signatureBlock(2);
    for (int scheme : {DmtxSchemeAscii, DmtxSchemeC40, DmtxSchemeText}) {
        const Modules modules = encodeModules(block, scheme);
        ASSERT_GT(modules.rows, 0);
        for (int m : {2, 8}) {
            SCOPED_TRACE("scheme " + std::to_string(scheme) + ", module size " + std::to_string(m));
            expectRecords(decodeGrey(roundDots(modules, m)));
        }
    }
}

TEST(ImageDecoder, DataThatIsNoSignatureGivesNull) {
    Bytes damaged = signatureBlock(2);
    damaged[300] ^= 0x01; // inside the signer's RSA block
    for (const Bytes& data : {randomBytes(300, 4), damaged}) {
        const Picture p = ownPicture(data, 3);
        EXPECT_EQ(readOurs(p), data); // the symbol itself reads
        EXPECT_FALSE(decodeImage(p, 1));
        EXPECT_FALSE(decodeGrey(p));
    }
}

TEST(ImageDecoder, TransformedPicturesReadBack) {
    const Bytes data = randomBytes(200, 3);
    for (const Transformed& t : transformTable(data)) {
        SCOPED_TRACE(t.name);
        const Picture p = t.make();
        ReadStats stats;
        EXPECT_EQ(readOurs(p, &stats), data);
        EXPECT_FALSE(stats.timedOut);
    }
}

// Every picture that the Data Matrix library's own reader reads, ours reads
// too. Named Slow: the peer's exhaustive search is far too slow under
// emulation.
TEST(ImageDecoderPeerSlow, ReadsEveryPictureThePeerReads) {
    const Bytes data = randomBytes(200, 3);
    int peerReads = 0, oursReads = 0;
    for (const Transformed& t : transformTable(data)) {
        SCOPED_TRACE(t.name);
        const Picture p = t.make();
        const bool peer = peerRead(p, -1) == data;
        const bool ours = readOurs(p) == data;
        peerReads += peer;
        oursReads += ours;
        if (peer) {
            EXPECT_TRUE(ours);
        }
    }
    EXPECT_GE(oursReads, peerReads);
    // Where the peer fails and ours does not: one-pixel round dots.
    const Picture onePixel = ownPicture(signatureBlock(2), 1);
    EXPECT_EQ(readOurs(onePixel), signatureBlock(2));
}

TEST(ImageDecoder, PicturesWithoutASymbolGiveNullByRunningOut) {
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {
        {"white", plain(640, 480, 255)},
        {"black", plain(640, 480, 0)},
        {"noise", noise(640, 480, 1)},
        {"clutter", clutter(640, 480, 2)},
        {"blurred noise", gaussianBlur(noise(320, 240, 3), 1.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadStats stats;
        EXPECT_TRUE(readOurs(c.picture, &stats).empty());
        EXPECT_FALSE(stats.timedOut);
        EXPECT_FALSE(decodeImage(c.picture, 1));
        EXPECT_FALSE(decodeGrey(c.picture));
    }
}

TEST(ImageDecoder, PixelFineTextureIsLeftOutOnlyWhereItIsWide) {
    // Modules of one or two pixels look like noise pixel by pixel; in a
    // large picture (searched at two levels) they still read, among lines,
    // boxes and text; noise over the whole picture gives null by running out.
    const Bytes& block = signatureBlock(2);
    const struct {
        const char* name;
        Picture picture;
        bool symbol;
    } cases[] = {
        {"one-pixel modules in clutter", clutterAround(ownPicture(block, 1), 1200, 900, 600, 300, 6, 4), true},
        {"two-pixel modules in clutter", clutterAround(ownPicture(block, 2), 1200, 900, 100, 500, 6, 5), true},
        {"noise everywhere", noise(1200, 900, 6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadStats stats;
        EXPECT_EQ(readOurs(c.picture, &stats), c.symbol ? block : Bytes{});
        EXPECT_FALSE(stats.timedOut);
    }
}

TEST(ImageDecoder, TheDeadlineEndsASearchAfterAFailedCandidate) {
    // A light symbol on a dark ground is found by the second polarity; with
    // no time left the search ends before it, or after the first L that
    // gives no candidate.
    const Picture p = invert(ownPicture(signatureBlock(2), 3));
    ReadStats patient, hurried;
    EXPECT_EQ(readOurs(p, &patient), signatureBlock(2));
    EXPECT_FALSE(patient.timedOut);
    EXPECT_TRUE(readOurs(p, &hurried, -1).empty());
    EXPECT_TRUE(hurried.timedOut);
    EXPECT_LE(hurried.candidates, 1);
}

TEST(ImageDecoder, GeometryIsRefusedBeforeAnyPixelIsRead) {
    EXPECT_FALSE(Signature::decode(static_cast<unsigned int*>(nullptr)));
    EXPECT_FALSE(Signature::decode(static_cast<unsigned char*>(nullptr), 10, 10));
    // Only the header words exist: nothing may read past them.
    const struct {
        unsigned int width, height;
    } refused[] = {
        {0, 10}, {10, 0}, {0x80000000u, 1}, {1, 0xFFFFFFFFu},
        {32768, 16384}, // 4 * W * H = 2^31 pixel bytes
        {65536, 65536},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height));
        unsigned int header[2] = {r.width, r.height};
        EXPECT_FALSE(Signature::decode(header));
        unsigned char pixel = 0;
        if (r.width == 0 || r.height == 0 || r.width >= 0x80000000u || r.height >= 0x80000000u) {
            EXPECT_FALSE(Signature::decode(&pixel, r.width, r.height));
        }
    }
    // A grey raster of 2^31 pixels is refused; one pixel less is not too many.
    ImageView view;
    unsigned char pixel = 0;
    EXPECT_FALSE(viewGreyRaster(&pixel, 65536, 32768, view));
    EXPECT_TRUE(viewGreyRaster(&pixel, 65535, 32768, view));
    unsigned int header[2] = {32767, 16384};
    EXPECT_TRUE(viewImageBuffer(header, view));
    EXPECT_EQ(view.width, 32767);
    EXPECT_EQ(view.stride, 4u * 32767);
}

#if defined(__linux__)
#if defined(__SANITIZE_ADDRESS__)
#define TARVIK_ADDRESS_LIMIT_WORKS 0 // the sanitizer's own memory
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIK_ADDRESS_LIMIT_WORKS 0
#endif
#endif
#ifndef TARVIK_ADDRESS_LIMIT_WORKS
#define TARVIK_ADDRESS_LIMIT_WORKS 1
#endif

// The largest grey raster accepted, as untouched zero pages, read in a
// child process whose address space ends 256 MB above what it uses, so that
// the search's first large buffer cannot be had. Exit codes below.
constexpr int kGaveNull = 0, kGaveSignature = 1, kNoLimitHere = 2;

[[noreturn]] void readShortOfMemory() {
    const unsigned side = 46340; // side * side < 2^31
    void* pixels = mmap(nullptr, size_t{side} * side, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (pixels == MAP_FAILED || statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
        std::_Exit(kNoLimitHere);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
    rlimit r;
    r.rlim_cur = r.rlim_max = limit;
    // Emulators and valgrind leave the limit unenforced.
    if (setrlimit(RLIMIT_AS, &r) != 0 || std::malloc(size_t{512} << 20) != nullptr) {
        std::_Exit(kNoLimitHere);
    }
    Signature* s = Signature::decode(static_cast<unsigned char*>(pixels), side, side);
    std::_Exit(s == nullptr ? kGaveNull : kGaveSignature);
}

bool gaveNullOrCouldNotTry(int status) {
    return WIFEXITED(status) && (WEXITSTATUS(status) == kGaveNull || WEXITSTATUS(status) == kNoLimitHere);
}

TEST(ImageDecoder, RunningShortOfMemoryGivesNull) {
    if (!TARVIK_ADDRESS_LIMIT_WORKS) {
        GTEST_SKIP() << "an address-space limit breaks the sanitizer";
    }
    EXPECT_EXIT(readShortOfMemory(), gaveNullOrCouldNotTry, "");
}
#endif

TEST(ImageDecoder, TinyPicturesGiveNull) {
    for (int side : {1, 2, 3, 8, 9, 12}) {
        SCOPED_TRACE(side);
        Picture p = noise(side, side, static_cast<uint32_t>(side));
        EXPECT_FALSE(decodeImage(p, 1));
        EXPECT_FALSE(decodeGrey(p));
        Picture q = plain(side, side, 0);
        EXPECT_FALSE(decodeGrey(q));
    }
}
