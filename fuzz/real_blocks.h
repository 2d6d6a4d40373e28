// Real certificate bodies, certificate blocks, record runs, signature
// blocks and their pictures, made the way an issuer and a signer make them,
// with the development roots. Deterministic but for the signing dates, so
// the seed generator and the targets build the same list in the same order.
#ifndef TARVIK_FUZZ_REAL_BLOCKS_H
#define TARVIK_FUZZ_REAL_BLOCKS_H

#include "fuzz_support.h"

namespace tarvik_fuzz {

// Bodies as issued, and a few whose property area is cut short or overrun.
std::vector<Bytes> realCertificateBodies();
// Certificate blocks issued over realCertificateBodies().
std::vector<Bytes> realCertificates();
// Record runs made by the content builder.
std::vector<Bytes> realRecordRuns();
// Signature blocks over realRecordRuns(), signed now; labelled and bare.
std::vector<Bytes> realSignatures();

// An image buffer: word 0 the width, word 1 the height, then the pixels.
using ImageBuffer = std::vector<unsigned int>;
// The pictures Signature::encodeImage draws at `moduleSize` over the
// contents of realSignatures(), one per labelled block, signed now.
std::vector<ImageBuffer> realSignaturePictures(unsigned char moduleSize);

} // namespace tarvik_fuzz

#endif
