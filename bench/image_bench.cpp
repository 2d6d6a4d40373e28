// The cost of a signature picture beside the signature itself: encode alone,
// encodeImage, and the picture of a ready block alone, for a 660-byte block
// (2048-bit signer under root 2) and a 788-byte block (under root 0), at
// module sizes 4 and 9. For reference, libdmtx painting its own square
// modules at the same size, which the library avoids.
#include "codec/image_encoder.h"
#include "signed_pictures.h"

#include <benchmark/benchmark.h>

using namespace tarvik_test;
using TarvikSDK::Signature;

namespace {

// Builds the record set for one root on first use and hands the same builder to every later call,
// so certificate issuing and record filling happen once per root. The array has three slots, so
// root must be 0, 1 or 2. The builders live until the process ends.
Signature::ContentEdit& content(unsigned root) {
    static Signature::ContentEdit* builders[3] = {};
    Signature::ContentEdit*& c = builders[root];
    if (c == nullptr) {
        c = new Signature::ContentEdit(signerCertificate(root).data(),
                                       static_cast<unsigned short>(signerCertificate(root).size()));
        putRecords(*c);
    }
    return *c;
}

// Signs once more just to learn the block's length. Callers run it after their timed loop, so this
// extra signature stays out of the measurement.
void label(benchmark::State& state, unsigned root) {
    state.SetLabel(std::to_string(encodeBlock(content(root), signerKey()).size()) + "-byte block");
}

// The buffer of 2000 bytes leaves room for both block sizes, 660 and 788.
void BM_Encode(benchmark::State& state) {
    const unsigned root = static_cast<unsigned>(state.range(0));
    unsigned char out[2000];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Signature::encode(content(root), signerKey(), out, sizeof out));
    }
    label(state, root);
}

// Times signing and painting together; the Image is destroyed inside the loop, so releasing the
// picture counts too.
void BM_EncodeImage(benchmark::State& state) {
    const unsigned root = static_cast<unsigned>(state.range(0));
    const auto m = static_cast<unsigned char>(state.range(1));
    for (auto _ : state) {
        const Image image(Signature::encodeImage(content(root), signerKey(), m));
        if (!image) {
            // SkipWithError does not leave a range-for loop by itself, hence the break.
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(image.get());
    }
    label(state, root);
}

// The block is signed before the loop, so only symbol encoding and painting are timed.
void BM_BlockImage(benchmark::State& state) {
    const unsigned root = static_cast<unsigned>(state.range(0));
    const auto m = static_cast<unsigned char>(state.range(1));
    const Bytes block = encodeBlock(content(root), signerKey());
    for (auto _ : state) {
        const Image image(
            TarvikSDK::encodeBlockImage(block.data(), static_cast<unsigned short>(block.size()), m));
        benchmark::DoNotOptimize(image.get());
    }
    label(state, root);
}

// The encoder is created and destroyed in each iteration, because dmtxEncodeDestroy also frees the
// picture it painted; reusing it would measure something else.
void BM_DmtxSquares(benchmark::State& state) {
    const unsigned root = static_cast<unsigned>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    Bytes block = encodeBlock(content(root), signerKey());
    for (auto _ : state) {
        DmtxEncode* e = dmtxEncodeCreate();
        dmtxEncodeSetProp(e, DmtxPropScheme, DmtxSchemeBase256);
        // A margin of m pixels is one module wide.
        dmtxEncodeSetProp(e, DmtxPropMarginSize, m);
        dmtxEncodeSetProp(e, DmtxPropModuleSize, m);
        benchmark::DoNotOptimize(dmtxEncodeDataMatrix(e, static_cast<int>(block.size()), block.data()));
        dmtxEncodeDestroy(&e);
    }
    label(state, root);
}

} // namespace

BENCHMARK(BM_Encode)->ArgName("root")->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
// ArgsProduct pairs both roots with both module sizes, giving four runs; range(0) is the root and
// range(1) the module size.
BENCHMARK(BM_EncodeImage)->ArgNames({"root", "m"})->ArgsProduct({{2, 0}, {4, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockImage)->ArgNames({"root", "m"})->ArgsProduct({{2, 0}, {4, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmtxSquares)->ArgNames({"root", "m"})->ArgsProduct({{2, 0}, {4, 9}})->Unit(benchmark::kMillisecond);
