// Real certificate bodies, certificate blocks, record runs and signature
// blocks, made the way an issuer and a signer make them, with the development
// roots. Deterministic but for the signing dates, so the seed generator and
// the targets build the same list in the same order.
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

} // namespace tarvik_fuzz

#endif
