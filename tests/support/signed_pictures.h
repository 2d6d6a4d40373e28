// Test-side picture tools: a signer generated once per run, libdmtx's own
// module placement and reader (independent peers of the library's drawing),
// and a reference drawing of round dots worked out pixel by pixel.
#ifndef TARVIK_TEST_SIGNED_PICTURES_H
#define TARVIK_TEST_SIGNED_PICTURES_H

#include "TarvikSDK.h"
#include "codec/image_encoder.h"
#include "codec/internal.h"
#include "issuer.h"
#include "pictures.h"

#include <dmtx.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tarvik_test {

struct FreeImage {
    void operator()(unsigned int* p) const { std::free(p); }
};
using Image = std::unique_ptr<unsigned int, FreeImage>;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGrey = 0xFF808080u;

// The signer's private key blob. Any 2048-bit pair whose private half the
// tests hold will do, and generating one in every test process would cost
// more than every picture test together: root 3's.
inline const unsigned char* signerKey() {
    static const Bytes key = rootPrivate(3);
    return key.data();
}

// A certificate for the signer issued under `root` 0, 1 or 2; its block is
// the root index and the root's RSA block: 516, 516 or 388 bytes. (Root 3,
// 2048 bits, cannot carry a 2048-bit holder key: empty.)
inline const Bytes& signerCertificate(unsigned root) {
    static Bytes issued[4];
    Bytes& c = issued[root & 3];
    if (c.empty()) {
        CertificateFields f;
        f.uid = {'s', 'i', 'g', 'n', 'e', 'r'};
        f.holderKey = rootPublic(3);
        f.issueDate = 1600000000;
        f.validity = 20u * 365 * 24 * 3600;
        c = issue(f, root & 3);
    }
    return c;
}

// Four records, as an application would sign them.
inline void putRecords(TarvikSDK::Signature::ContentEdit& content) {
    const auto put = [&](const std::string& key, const std::string& value) {
        content.put(reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned short>(key.size()),
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<unsigned short>(value.size()));
    };
    put("id", "4711");
    put("name", "Ada Example");
    put("amount", "12.50 EUR");
    put("hash", std::string(32, '\x5a'));
}

inline Bytes encodeBlock(const TarvikSDK::Signature::ContentEdit& content, const unsigned char* key) {
    Bytes out(2000);
    out.resize(TarvikSDK::Signature::encode(content, key, out.data(), static_cast<unsigned short>(out.size())));
    return out;
}

// The block that encode would have made at `date`: `block` with its RSA
// block signed anew over that date and the builder's records.
inline Bytes blockAt(const Bytes& block, uint64_t date, const TarvikSDK::Signature::ContentEdit& content,
                     const unsigned char* key) {
    const unsigned short k = TarvikSDK::getBlockLength(key);
    Bytes message(5 + size_t{TarvikSDK::Internals::recordLength(content)});
    for (size_t i = 0; i < 5; ++i) {
        message[i] = static_cast<uint8_t>(date >> (8 * i));
    }
    std::copy(TarvikSDK::Internals::records(content),
              TarvikSDK::Internals::records(content) + TarvikSDK::Internals::recordLength(content), message.begin() + 5);
    Bytes out = block;
    if (out.size() < k || TarvikSDK::signBlock(key, message.data(), static_cast<unsigned short>(message.size()),
                                               out.data() + (out.size() - k)) != k) {
        return {};
    }
    return out;
}

inline uint64_t dateOf(Bytes block) {
    const std::unique_ptr<TarvikSDK::Signature> s(
        TarvikSDK::Signature::decode(block.data(), static_cast<unsigned short>(block.size())));
    return s ? s->getDate() : 0;
}

// encodeImage together with the block it carries. The signing date counts
// whole seconds and is all that changes between calls, so the picture
// carries the block of one of the seconds from a block made just before to
// one made just after; the one whose picture it is, is the one.
struct SignedPicture {
    Bytes block;
    Image image;
};
inline SignedPicture signPicture(const TarvikSDK::Signature::ContentEdit& content, const unsigned char* key,
                                 unsigned char moduleSize) {
    const Bytes before = encodeBlock(content, key);
    Image image(TarvikSDK::Signature::encodeImage(content, key, moduleSize));
    const Bytes after = encodeBlock(content, key);
    const uint64_t first = dateOf(before);
    const uint64_t last = dateOf(after);
    if (!image || first == 0 || last < first || last - first > 600) {
        return {};
    }
    const std::vector<uint32_t> drawn(image.get(), image.get() + 2 + size_t{image.get()[0]} * image.get()[1]);
    for (uint64_t date = first; date <= last; ++date) {
        const Bytes block = date == last ? after : date == first ? before : blockAt(before, date, content, key);
        const Image candidate(
            TarvikSDK::encodeBlockImage(block.data(), static_cast<unsigned short>(block.size()), moduleSize));
        if (candidate && std::equal(drawn.begin(), drawn.end(), candidate.get())) {
            return {block, std::move(image)};
        }
    }
    return {};
}

// Module states of libdmtx's own Base256 square symbol for `data`; symbol
// row 0 is the bottom row.
struct ModuleGrid {
    size_t rows = 0;
    size_t cols = 0;
    Bytes states; // states[row * cols + col]
    uint8_t at(size_t row, size_t col) const { return states[row * cols + col]; }
};
inline ModuleGrid dmtxModules(const Bytes& data) {
    struct Destroy {
        void operator()(DmtxEncode* e) const { dmtxEncodeDestroy(&e); }
    };
    const std::unique_ptr<DmtxEncode, Destroy> e(dmtxEncodeCreate());
    ModuleGrid m;
    Bytes copy = data;
    if (!e || dmtxEncodeSetProp(e.get(), DmtxPropScheme, DmtxSchemeBase256) != DmtxPass ||
        dmtxEncodeDataMatrix(e.get(), static_cast<int>(copy.size()), copy.data()) != DmtxPass) {
        return m;
    }
    m.rows = static_cast<size_t>(e->region.symbolRows);
    m.cols = static_cast<size_t>(e->region.symbolCols);
    for (int i = 0; i < e->region.symbolRows; ++i) {
        for (int j = 0; j < e->region.symbolCols; ++j) {
            m.states.push_back(static_cast<uint8_t>(dmtxSymbolModuleStatus(e->message, e->region.sizeIdx, i, j)));
        }
    }
    return m;
}

// What a dot does to a pixel at (dx, dy) from its centre.
enum class DotClass { Disc, Rim, Untouched };
inline DotClass dotClass(long dx, long dy, long r) {
    const long d = dx * dx + dy * dy;
    return d <= r * r ? DotClass::Disc : d <= (r + 1) * (r + 1) ? DotClass::Rim : DotClass::Untouched;
}

// The picture worked out pixel by pixel: of the dots whose square covers a
// pixel, the one drawn last (highest symbol row, then highest column) that
// does not leave the pixel as it was decides its word. Words 0 and 1 are the
// width and height, as in an image buffer.
inline std::vector<uint32_t> referencePicture(const ModuleGrid& mod, unsigned moduleSize) {
    const long m = moduleSize;
    const long r = m / 2;
    const long rows = static_cast<long>(mod.rows);
    const long cols = static_cast<long>(mod.cols);
    const long width = m * (cols + 2);
    const long height = m * (rows + 2);
    // A dot's square spans m * (k + 1) .. m * (k + 1) + 2r along each axis.
    const auto covers = [&](long k, long count, long p) {
        return k >= 0 && k < count && m * (k + 1) <= p && p <= m * (k + 1) + 2 * r;
    };
    const auto wordAt = [&](long x, long y) -> uint32_t {
        for (long i = y / m - 1; i >= y / m - 2; --i) {
            for (long j = x / m - 1; j >= x / m - 2; --j) {
                if (!covers(i, rows, y) || !covers(j, cols, x)) {
                    continue;
                }
                const uint8_t s = mod.at(static_cast<size_t>(i), static_cast<size_t>(j));
                const DotClass c = dotClass(x - (m * (j + 1) + r), y - (m * (i + 1) + r), r);
                if ((s & DmtxModuleOnRed) == 0 || c == DotClass::Untouched) {
                    continue;
                }
                const bool disc = c == DotClass::Disc;
                const auto channel = [&](int bit) -> uint32_t {
                    return (s & bit) != 0 ? (disc ? 0 : 128) : (disc ? 255 : 127);
                };
                return 0xFF000000u | channel(DmtxModuleOnRed) << 16 | channel(DmtxModuleOnGreen) << 8 |
                       channel(DmtxModuleOnBlue);
            }
        }
        return kWhite;
    };
    std::vector<uint32_t> out{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    for (long b = 0; b < height; ++b) {
        for (long x = 0; x < width; ++x) {
            out.push_back(wordAt(x, height - 1 - b));
        }
    }
    return out;
}

// The whole image buffer as words, header included.
inline std::vector<uint32_t> words(const unsigned int* image) {
    return std::vector<uint32_t>(image, image + 2 + size_t{image[0]} * image[1]);
}

// '#' disc, '+' rim, '.' white, '?' any other word; one line per pixel row.
inline std::string ascii(const unsigned int* image) {
    std::string s;
    for (size_t b = 0; b < image[1]; ++b) {
        for (size_t x = 0; x < image[0]; ++x) {
            const uint32_t w = image[2 + b * image[0] + x];
            s += w == kBlack ? '#' : w == kGrey ? '+' : w == kWhite ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

// Search deadline of the test reader, bounding a read that fails. Natively a
// read that succeeds takes at most about 2 s (module size 6 is the slowest)
// and a failing one ends its scan within some 15 s; under qemu both take
// about ten times as long, under valgrind some twenty times.
constexpr long kReadDeadlineMilliseconds = 120000;

// A 32-bit build of ours has a 64-bit time_t while the distribution's libdmtx
// may keep a 32-bit one, and then the two lay DmtxTime out differently: such
// a build never hands libdmtx a DmtxTime and searches without a deadline.
constexpr bool kDmtxTimeAgrees = sizeof(time_t) == sizeof(long);

// libdmtx's own reader on the picture's grey levels: the bytes of the first
// symbol region it finds before the deadline, or nothing.
inline Bytes readWithDmtx(const unsigned int* image) {
    return peerRead(fromImageBuffer(image), kDmtxTimeAgrees ? kReadDeadlineMilliseconds : -1);
}

} // namespace tarvik_test

#endif
