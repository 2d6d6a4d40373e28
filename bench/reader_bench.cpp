// Reading symbols from pictures: our two decoders beside the Data Matrix
// library's own reader and zxing-cpp's, on the same pictures in one run.
// Counter "read" is 1 where the reader returned the symbol's bytes.
#include "TarvikSDK.h"
#include "codec/image_reader.h"
#include "issuer.h"
#include "pictures.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>
#include <dmtx.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tarvik_test;
using namespace TarvikSDK;

namespace {

// A signature block by a certificate from root `root` for root `holder`'s
// key. A certificate block may carry bytes after its RSA block, which
// nothing reads; `certificateSize` pads it to that many bytes.
Bytes signatureBlock(unsigned root, unsigned holder, size_t certificateSize = 0) {
    // The certificate names the public key of `holder`, and the block is signed below with the
    // private key of that same root, so the two must keep using one index or the block will not
    // verify.
    CertificateFields f;
    f.uid = {1, 2, 3, 4};
    f.holderKey = rootPublic(holder);
    f.issueDate = 1700000000;
    f.validity = 86400u * 3650u;
    Bytes certificate = issue(f, root);
    // Taking the larger size means padding can only lengthen the certificate; the default of 0
    // leaves it as issued.
    certificate.resize(std::max(certificate.size(), certificateSize), 0xA5);
    Signature::ContentEdit edit(certificate.data(), static_cast<unsigned short>(certificate.size()));
    const unsigned char id[] = "id", v[] = "4711";
    edit.put(id, 2, v, 4);
    // The buffer starts at the largest block size and is then cut to the length that encode
    // returns.
    Bytes block(1556);
    const Bytes key = rootPrivate(holder);
    block.resize(Signature::encode(edit, key.data(), block.data(), static_cast<unsigned short>(block.size())));
    return block;
}

// One picture and the bytes its symbol carries. Empty data marks a picture without a symbol, for
// which run reports "read" as 0.
struct Case {
    std::string name;
    Picture picture;
    Bytes data;
};

// Builds the pictures on the first call and returns the same vector afterwards. The registered
// benchmarks keep pointers to its elements, so nothing may be added or removed once registration
// has begun.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    if (!all.empty()) {
        return all;
    }
    const Bytes b660 = signatureBlock(2, 3);  // 660 bytes
    const Bytes b788 = signatureBlock(0, 3);  // 788 bytes
    // 1500 bytes exceed the 1304 data codewords of a 132 x 132 symbol, which forces the 144 x 144
    // size.
    const Bytes big = randomBytes(1500, 1);   // the largest square symbol
    const Modules m660 = encodeModules(b660), m788 = encodeModules(b788);
    // Drawn once at 8 pixels a module and then resampled, so the scale 3.0 / 8 below gives 3
    // pixels a module and 2.5 / 8 gives 2.5.
    const Picture d8 = roundDots(m788, 8);
    all.push_back({"own 660 m3", roundDots(m660, 3), b660});
    all.push_back({"own 788 m2", roundDots(m788, 2), b788});
    all.push_back({"own 788 m4", roundDots(m788, 4), b788});
    all.push_back({"rotated 30 m3", rotateScale(d8, 30, 3.0 / 8, 20), b788});
    all.push_back({"perspective m3", perspective(rotateScale(d8, 0, 3.0 / 8, 0), 0.1, 1, 20), b788});
    all.push_back({"blurred noisy m3", addNoise(gaussianBlur(roundDots(m788, 3), 1.0), 12, 2), b788});
    all.push_back({"photo-like 640x480", clutterAround(lightGradient(rotateScale(d8, 12, 2.5 / 8, 0), 0.4), 640, 480,
                                                       150, 60, 8, 3), b788});
    all.push_back({"own 788 m9", roundDots(m788, 9), b788});
    all.push_back({"largest 144x144 m9", roundDots(encodeModules(big), 9), big});
    all.push_back({"no symbol 1600x1200 clutter", clutter(1600, 1200, 7), {}});
    all.push_back({"no symbol 1600x1200 noise", noise(1600, 1200, 8), {}});
    all.push_back({"frame 4000x3000 m3", clutterAround(roundDots(m788, 3), 4000, 3000, 2300, 1700, 12, 5), b788});
    return all;
}

// Reads from one grey byte a pixel. The result is cut to the count readSymbol returns, so a count
// of 0 becomes an empty vector.
Bytes readOurs(const Picture& p) {
    ImageView view;
    viewGreyRaster(p.grey.data(), static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), view);
    unsigned char message[kMaxSymbolMessage];
    const size_t n = readSymbol(view, message, sizeof message);
    return Bytes(message, message + n);
}

// The search alone: the first region the size choice accepts.
Bytes searchOurs(const Picture& p) {
    // Nothing is decoded here, so there are no bytes to compare; a found region is reported as the
    // single byte 1, which run accepts as success.
    ImageView view;
    viewGreyRaster(p.grey.data(), static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), view);
    RegionFinder finder(view, kSearchMilliseconds);
    DmtxRegion region;
    ReadStats stats;
    return finder.find(region, stats) ? Bytes{1} : Bytes{};
}

// Takes the picture as an image buffer of words, width and height first, and otherwise follows
// readOurs; the difference between the two timings is the cost of the input form.
Bytes readOursImage(const std::vector<unsigned int>& buffer) {
    ImageView view;
    viewImageBuffer(buffer.data(), view);
    unsigned char message[kMaxSymbolMessage];
    const size_t n = readSymbol(view, message, sizeof message);
    return Bytes(message, message + n);
}

Bytes readZxing(const Picture& p) {
    ZXing::DecodeHints hints;
    // Limiting the formats to Data Matrix keeps the reader from spending time on other
    // symbologies, which would make the comparison unfair.
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    const ZXing::Result r =
        ZXing::ReadBarcode(ZXing::ImageView(p.grey.data(), p.width, p.height, ZXing::ImageFormat::Lum), hints);
    if (!r.isValid()) {
        return {};
    }
    // The raw bytes are compared, not the text, since a signature block is binary and a character
    // conversion could change it.
    return Bytes(r.bytes().begin(), r.bytes().end());
}

// Only the last iteration's result is judged, after the loop, so the comparison is not timed. The
// counter is 1 if that result equals the case's data or is the marker from searchOurs.
void run(benchmark::State& state, const Case& c, const std::function<Bytes()>& read) {
    Bytes got;
    for (auto _ : state) {
        got = read();
        benchmark::DoNotOptimize(got.data());
    }
    state.counters["read"] = !c.data.empty() && (got == c.data || got == Bytes{1}) ? 1 : 0;
}

// Registers five readers for each case, then the whole signature checks. The benchmarks run long
// after this function returns, so whatever their lambdas use must outlive it: cases sit in a
// static vector, and buffers are held through shared pointers.
void registerAll() {
    for (const Case& c : cases()) {
        const Case* pc = &c;
        // The conversion to image words happens here, outside the timed loops.
        auto buffer = std::make_shared<std::vector<unsigned int>>(imageBuffer(c.picture, 1));
        benchmark::RegisterBenchmark(("ours_search/" + c.name).c_str(), [pc](benchmark::State& s) {
            run(s, *pc, [pc] { return searchOurs(pc->picture); });
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_grey/" + c.name).c_str(), [pc](benchmark::State& s) {
            run(s, *pc, [pc] { return readOurs(pc->picture); });
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_image/" + c.name).c_str(), [pc, buffer](benchmark::State& s) {
            run(s, *pc, [buffer] { return readOursImage(*buffer); });
        })->Unit(benchmark::kMillisecond);
        // Fixed iteration counts keep the slow reader from being repeated at length: one pass for
        // the picture wider than 2000 pixels, the 4000 x 3000 frame, and three for the others.
        benchmark::RegisterBenchmark(("libdmtx/" + c.name).c_str(), [pc](benchmark::State& s) {
            run(s, *pc, [pc] { return peerRead(pc->picture, 2000); });
        })->Unit(benchmark::kMillisecond)->Iterations(c.picture.width > 2000 ? 1 : 3);
        benchmark::RegisterBenchmark(("zxing/" + c.name).c_str(), [pc](benchmark::State& s) {
            run(s, *pc, [pc] { return readZxing(pc->picture); });
        })->Unit(benchmark::kMillisecond);
    }
    // The whole check of a signature picture at module size 9: search,
    // decode and both RSA verifications (4096-bit root, 2048-bit signer),
    // for a 788-byte block and for the largest that encodeImage takes, 1556
    // bytes (a certificate block padded to 1284): a 144 x 144 symbol, 1314
    // pixels a side (counter "side").
    static const Bytes b788 = signatureBlock(0, 3);
    // Works back from the block size: 1556 less 256 bytes for the 2048-bit signer's RSA block and
    // 16 for the rest of the block leaves 1284 for the certificate.
    static const Bytes b1556 = signatureBlock(0, 3, 1556 - 256 - 16);
    for (const Bytes* block : {&b788, &b1556}) {
        auto image = std::make_shared<std::vector<unsigned int>>(imageBuffer(roundDots(encodeModules(*block), 9), 1));
        const std::string name = "signature_decode_image/own " + std::to_string(block->size()) + " m9";
        benchmark::RegisterBenchmark(name.c_str(), [image](benchmark::State& s) {
            int ok = 0;
            for (auto _ : s) {
                // The decoded signature is owned and destroyed within the iteration, so its
                // release is part of the time.
                std::unique_ptr<Signature> sig(Signature::decode(image->data()));
                ok = sig != nullptr;
            }
            s.counters["read"] = ok;
            // The buffer's first word is the width; these pictures are square, so it stands for
            // either side.
            s.counters["side"] = (*image)[0];
        })->Unit(benchmark::kMillisecond);
    }
    // The same check without search or symbol decoding, so its distance from the image run at 788
    // bytes shows what the picture costs. The lambda needs no capture because b788 is static.
    benchmark::RegisterBenchmark("signature_decode_bytes/788", [](benchmark::State& s) {
        Bytes copy = b788;
        for (auto _ : s) {
            std::unique_ptr<Signature> sig(Signature::decode(copy.data(), static_cast<unsigned short>(copy.size())));
            benchmark::DoNotOptimize(sig.get());
        }
    })->Unit(benchmark::kMillisecond);
}

// Initialising this constant performs the registration before main starts, so the benchmarks exist
// when the library looks for them. All pictures are built at that point, even if a filter later
// selects only a few benchmarks.
const int registered = (registerAll(), 0);

} // namespace
